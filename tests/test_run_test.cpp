#include "runner/run/test_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/console.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/xml.hpp"
#include "common/xml_text.hpp"
#include "runner/pass/machine_job.hpp"
#include "runner/pass/pause.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/run/emulator.hpp"
#include "test_support.hpp"

using namespace test_support;

class TestRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Several paths below are relative, so the process moves into the temporary folder and
        // must remember where it came from.
        saved_cwd_ = *platform::current_directory();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        pass = pass_plan{};
        pass.settings.executable = STANDIN_PATH;
        pass.settings.output_folder = "out";
        pass.settings.str = "30";
        make_dirs(dir / "out");
        make_dirs(dir / "tmp/dummy_ini");
        pass.place.start_directory = dir.path();
        slot.run_folder = "dummy_root.1";
        pass.place.pause_file = "pause.1";
        pass.temp_folder = dir / "tmp";
        // The captured streams lie outside the run folder, so they are not listed among the files
        // a run left there.
        slot.stdout_capture = dir / "tmp/tmp_stdout";
        slot.stderr_capture = dir / "tmp/tmp_stderr";
        pass.ini_folder = dir / "tmp/dummy_ini";
        environment.ini_folder = pass.ini_folder;
        environment.ini_name = "vemu.ini";
        environment.listing.app_type = flavour::vemu;
        ASSERT_TRUE(platform::set_environment("STANDIN_SCENARIO", dir / "scenario"));
        ASSERT_TRUE(platform::set_environment("STANDIN_LOG", dir / "log"));
        write_file(dir / "scenario", "");
        // The run points at the fixture's members, so a test can change name or sourcefile
        // afterwards and the next test() sees it.
        run.name = &name;
        run.sourcefile = &sourcefile;
    }
    void TearDown() override {
        // Leave the temporary folder before the fixture's destructor removes it.
        ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
        unsetenv("STANDIN_SCENARIO");
        unsetenv("STANDIN_LOG");
    }
    // Carries the run out as a pass of one machine at a time does, its job given the run
    // as its plan and the supervisor starting what it asks for, and gives what it printed.
    std::string test(int wanted = 1) {
        int result = -1;
        const std::string out = capture_stdout([&] {
            machine_plan plan;
            planned_run planned{run, std::nullopt};
            // The plan holds the device options by value, while the run only points at them.
            if (run.devices != nullptr) {
                planned.options = *run.devices;
            }
            plan.steps.push_back({"", std::move(planned)});
            driver_info driver;
            driver.name = name;
            machine_job job(pass, environment, driver, std::move(plan), slot, true);
            // The first call has no outcome to hand in. Each later one gets the outcome of the
            // request before and gives the next request, or none when the machine is done; a run
            // with save states makes two requests this way.
            for (auto request = job.advance(nullptr); request;) {
                // Stays at its defaults when the start fails, and the job is told so through it.
                process_outcome outcome;
                if (const status started =
                        supervisor.start(0, request->call, request->timeout_seconds);
                    !started) {
                    // As the pass does: a run that could not be started goes on as such.
                    console::line(started.error());
                } else {
                    std::vector<process_supervisor::ended> ended;
                    // wait() can come back with nothing ended, so it is asked again until
                    // something has.
                    while ((ended = supervisor.wait()).empty()) {
                    }
                    // One program runs at a time, so the first entry is the one just started.
                    outcome = ended.front().outcome;
                }
                request = job.advance(&outcome);
            }
            // A run refused before its start, such as one without a name, is not in the tally and
            // gives 0.
            result = job.tally.runs > 0 ? 1 : 0;
        });
        EXPECT_EQ(result, wanted);
        return out;
    }
    xml_doc document(const std::string& run_name) {
        // A document that is missing or cannot be parsed becomes a null pointer, which the tests
        // check for.
        return read_xml_file(dir / ("out/" + run_name + ".xml")).value_or(nullptr);
    }
    std::string document_text(const std::string& run_name) {
        return read_file_text(dir / ("out/" + run_name + ".xml"));
    }

    scoped_temp_dir dir;
    std::string saved_cwd_;
    std::optional<std::string> name = std::string("m1");
    std::string sourcefile = "m.c";
    run_info run;
    pass_plan pass;
    run_environment environment;
    run_slot slot;
    // Declared last and so destroyed first: whatever it still runs is ended before the temporary
    // folder goes.
    process_supervisor supervisor;
};

TEST_F(TestRunTest, PlainRunDocument) {
    pass.settings.store_output = 1;
    EXPECT_EQ(test(), "m.c: m1\n");
    // The stand-in draws the same 32x24 picture for the same machine every time.
    EXPECT_EQ(document_text("m1"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<output name=\"m1\" sourcefile=\"m.c\">\n"
              "  <result exitcode=\"0\" stdout=\"Average speed: 100.00% (30 seconds)&#10;\" "
              "stderr=\"\">\n"
              "    <dir name=\"snap\">\n"
              "      <dir name=\"m1\">\n"
              "        <file name=\"0000.png\" size=\"283\" crc=\"aea9aaea\" png_width=\"32\" "
              "png_height=\"24\" png_size=\"226\" png_crc=\"733eb749\"/>\n"
              "      </dir>\n"
              "    </dir>\n"
              "  </result>\n"
              "</output>\n");
    // Storing moves the whole run folder to out/m1, so nothing is left under its old name.
    EXPECT_TRUE(exists(dir / "out/m1/snap/m1/0000.png"));
    EXPECT_FALSE(exists(dir / "dummy_root.1"));
}

TEST_F(TestRunTest, MissingNameOrSourceFile) {
    name = "";
    EXPECT_EQ(test(0), "empty game name\n");
    // An absent name is treated like an empty one.
    name = std::nullopt;
    EXPECT_EQ(test(0), "empty game name\n");
    name = "m1";
    sourcefile = "";
    EXPECT_EQ(test(0), "empty sourcefile\n");
    EXPECT_FALSE(exists(dir / "out/m1.xml"));
    EXPECT_FALSE(exists(dir / "log"));
}

TEST_F(TestRunTest, EveryRootAttributeAndTheDevices) {
    const std::string bios = "v2";
    const switch_info dip{std::string("Lives"), std::string("T"), 3, 1, {}};
    const switch_value dip_value{std::string("5"), 2};
    // A switch without a name appears neither in the printed line nor in the document, although a
    // value is set for it.
    const switch_info unnamed{std::nullopt, std::string("T"), 3, 1, {}};
    // Only the first of these has both a name and a value; the other two are left out everywhere.
    const std::vector<device_option> options{
        {std::string("cart"), std::string("a \"b\" <c>"), std::nullopt},
        {std::string("flop"), std::string(""), std::nullopt},
        {std::nullopt, std::string("x"), std::nullopt}};
    run.bios = &bios;
    run.ramsize = 128;
    run.autosave = 1;
    run.mandatory = 1;
    run.dipswitch = &dip;
    run.dipvalue = &dip_value;
    run.configuration = &unnamed;
    run.confsetting = &dip_value;
    run.devices = &options;
    set_variant(run, "v");
    // The printed line shows the quotes and angle brackets as they are; only the document escapes
    // them. It does not say "(autosave)" either, because the setting is off, though the document
    // still records the machine's attribute.
    EXPECT_EQ(test(),
              "m.c: m1 (bios v2) (ramsize 128) (dipswitch Lives value 5) (cart a \"b\" <c>)\n");
    const std::string text = document_text("m1_v");
    EXPECT_NE(
        text.find(
            "<output name=\"m1\" sourcefile=\"m.c\" autosave=\"yes\" bios=\"v2\" ramsize=\"128\" "
            "dipswitch=\"Lives\" dipvalue=\"5\" mandatory=\"yes\">\n"
            "  <devices cart=\"a &quot;b&quot; &lt;c&gt;\"/>\n"
            "  <result "),
        std::string::npos)
        << text;
    // One result only: save states are not tested without use_autosave.
    EXPECT_EQ(text.find("<result", text.find("<result") + 1), std::string::npos);
}

// A blank or a leading digit is not allowed in an XML attribute name, and a colon would be read as
// a namespace prefix. Such options become child elements in their given order, while "flop" stays
// an attribute although it comes third.
TEST_F(TestRunTest, OptionNamesThatAreNoAttributeNamesStayReadable) {
    const std::vector<device_option> options{
        {std::string("cart 1"), std::string("game1"), std::nullopt},
        {std::string("1<x"), std::string("v&w"), std::nullopt},
        {std::string("flop"), std::string("disk"), std::nullopt},
        {std::string("a:b"), std::string("c"), std::nullopt}};
    run.devices = &options;
    set_variant(run, "sfw00000");
    EXPECT_EQ(test(), "m.c: m1 (cart 1 game1) (1<x v&w) (flop disk) (a:b c)\n");
    const std::string text = document_text("m1_sfw00000");
    EXPECT_NE(text.find("  <devices flop=\"disk\">\n"
                        "    <option name=\"cart 1\" value=\"game1\"/>\n"
                        "    <option name=\"1&lt;x\" value=\"v&amp;w\"/>\n"
                        "    <option name=\"a:b\" value=\"c\"/>\n"
                        "  </devices>\n"),
              std::string::npos)
        << text;
    // The text compared above must also be a document the parser accepts.
    EXPECT_TRUE(document("m1_sfw00000"));
}

TEST_F(TestRunTest, AutosaveRunsTwiceWithTheSameCommand) {
    pass.settings.use_autosave = 1;
    run.autosave = 1;
    EXPECT_EQ(test(), "m.c: m1 (autosave)\nm.c: m1 (autosave)\n");
    const std::string log = read_file_text(dir / "log");
    // The log closes each start with "end" and a line break, four characters, so this cuts out the
    // first start complete. The log must then be that block twice, which shows that both commands
    // were the same.
    const std::string first = log.substr(0, log.find("end\n") + 4);
    EXPECT_EQ(log, first + first);
    EXPECT_NE(first.find("arg -autosave\n"), std::string::npos);
    const std::string text = document_text("m1");
    const auto second = text.find("<result", text.find("<result") + 1);
    ASSERT_NE(second, std::string::npos);
    // The second description lists what the first run left too: the same snapshot name.
    EXPECT_NE(text.find("0000.png", second), std::string::npos);
}

TEST_F(TestRunTest, CrashesAndMissingProgramsAreNonZeroExitCodes) {
    // Signal 11 is reported as 128 + 11 = 139, as a shell does. What was printed before the crash
    // is kept.
    write_file(dir / "scenario", "m1 signal 11\nm1 stderr dying\\n\n");
    test();
    EXPECT_NE(document_text("m1").find("exitcode=\"139\" stdout=\"Average speed: 100.00% (30 "
                                       "seconds)&#10;\" stderr=\"dying&#10;\""),
              std::string::npos);
    pass.settings.executable = dir.path();  // exists, but cannot be started
    // The failed start still counts as a run, and its document replaces the one from the crash.
    test();
    EXPECT_NE(document_text("m1").find("<result exitcode=\"127\" stdout=\"\" stderr=\"\"/>"),
              std::string::npos);
}

// Control characters, broken UTF-8 and markup in a program's output must neither spoil the
// document nor change on the way back, apart from what XML cannot hold.
TEST_F(TestRunTest, HostileOutputReadsBack) {
    write_file(dir / "scenario", "m1 badbytes 1\nm1 stdout <&>\\\"'\\t\\r\\n]]>\n");
    test();
    const xml_doc doc = document("m1");
    ASSERT_TRUE(doc);
    const xmlNode* result = xmlDocGetRootElement(doc.get())->children;
    // The indentation is read as text nodes, so the first child need not be the element looked
    // for.
    while (result != nullptr && !is_element(result, "result")) {
        result = result->next;
    }
    ASSERT_NE(result, nullptr);
    // The length is given because the text holds a NUL, at which a plain literal would end: 33
    // counts every byte up to the line break. The \xc3 near the end starts a UTF-8 sequence that
    // is never finished.
    const std::string bad("bad \xff\xfe bytes \x01\x02\x1b[0m nul:\0: end \xc3\n", 33);
    // Tabs and line breaks survive only if they were written as character references, since a
    // parser turns bare ones in an attribute into blanks. The expected text goes through
    // to_xml_text because XML has no way to hold a NUL or most control characters.
    EXPECT_EQ(get_attribute(result, "stdout"), to_xml_text("<&>\"'\t\r\n]]>" + bad));
    EXPECT_EQ(get_attribute(result, "stderr"), to_xml_text(bad));
}

TEST_F(TestRunTest, FiftyMegabytesOfOutputReadBack) {
    // The empty stdout line switches off the usual speed line, so the size is exactly that of the
    // flood.
    write_file(dir / "scenario", "m1 flood 50000000\nm1 stdout \n");
    test();
    // By default libxml2 refuses a single text of more than ten million characters, so this also
    // shows that the reader lifts that limit.
    const xml_doc doc = document("m1");
    ASSERT_TRUE(doc);
    xmlNode* result = xmlDocGetRootElement(doc.get())->children;
    while (!is_element(result, "result")) {
        result = result->next;
    }
    const auto out = get_attribute(result, "stdout");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 50000000u);
}

TEST_F(TestRunTest, StoreAndPrune) {
    // The star applies a line to whatever machine runs. The files lie at several depths, with a
    // "snap" folder inside another one, to show what pruning looks at.
    write_file(
        dir / "scenario",
        "* file cfg/m1.cfg\n* file top.txt\n* file nv/deep/snap/keep.bin\n* file nv/other.bin\n");
    // 0 and -1 store nothing, 1 and 3 keep files of every kind listed here, and 2 keeps only what
    // lies under a folder named "snap", at whatever depth: nv/deep/snap/keep.bin stays and
    // nv/other.bin goes.
    struct {
        int store_output;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {0, {}, {"out/m1"}},
        {-1, {}, {"out/m1"}},
        {1, {"out/m1/top.txt", "out/m1/cfg/m1.cfg", "out/m1/snap/m1/0000.png"}, {}},
        {3, {"out/m1/top.txt", "out/m1/nv/other.bin"}, {}},
        {2,
         {"out/m1/snap/m1/0000.png", "out/m1/nv/deep/snap/keep.bin"},
         {"out/m1/top.txt", "out/m1/cfg", "out/m1/nv/other.bin"}},
    };
    for (const auto& c : cases) {
        pass.settings.store_output = c.store_output;
        test();
        for (const auto& p : c.present) {
            EXPECT_TRUE(exists(dir / p)) << c.store_output << " " << p;
        }
        for (const auto& p : c.absent) {
            EXPECT_FALSE(exists(dir / p)) << c.store_output << " " << p;
        }
        // The document is saved whether or not the files are.
        EXPECT_TRUE(exists(dir / "out/m1.xml"));
        // The next case stores to the same place, and storing onto a folder that exists is
        // refused, so it is cleared first. An empty result means that nothing went wrong.
        EXPECT_TRUE(clear_folder(dir / "out/m1", clearing::folder_too).empty());
        EXPECT_TRUE(clear_folder(dir / "dummy_root.1", clearing::folder_too).empty());
    }
    // Nothing under "snap": an empty stored folder.
    write_file(dir / "scenario", "* snapshots 0\n* file a/b.txt\n");
    pass.settings.store_output = 2;
    test();
    EXPECT_TRUE(exists(dir / "out/m1"));
    EXPECT_FALSE(exists(dir / "out/m1/a"));
}

TEST_F(TestRunTest, FailedStoreSavesNoDocumentAndLeavesTheRunFolderEmpty) {
    pass.settings.store_output = 1;
    // The target folder is taken before the run starts, with a file in it that must survive.
    make_dirs(dir / "out/m1");
    write_file(dir / "out/m1/earlier", "kept\n");
    EXPECT_EQ(test(),
              "m.c: m1\ncould not rename 'dummy_root.1' to 'out/m1': it is there already\n");
    // What was stored before stays as it was, and no document describes what is not there.
    EXPECT_EQ(read_file_text(dir / "out/m1/earlier"), "kept\n");
    EXPECT_FALSE(exists(dir / "out/m1.xml"));
    // The files could not be moved, so they are cleared away; otherwise the next run would list
    // them as its own.
    EXPECT_FALSE(exists(dir / "dummy_root.1/snap"));
    // The next run sees nothing of this one.
    write_file(dir / "scenario", "* snapshots 0\n");
    pass.settings.store_output = 0;
    test();
    // This run draws no picture, so a snapshot in its document could only come from the run
    // before.
    EXPECT_EQ(document_text("m1").find("0000.png"), std::string::npos);
}

TEST_F(TestRunTest, UnsavableDocumentIsReported) {
    // The run itself goes ahead and is counted; only saving fails. The message names the partial
    // file because the document is written under that name first.
    pass.settings.output_folder = "missing";
    EXPECT_EQ(test(),
              "m.c: m1\ncould not save 'missing/m1.xml': could not create "
              "'missing/.m1.xml.partial': No such file or directory\n");
}

TEST_F(TestRunTest, PauseFileWithoutATerminalDoesNotWait) {
    write_file(dir / "pause.1", "");
    // Standard input is /dev/null in these tests, so the prompt is printed and the run goes on at
    // once. The pause file is left for the user to remove.
    EXPECT_EQ(test(), "\nfound pause file\nplease press any key to continue\n\nm.c: m1\n");
    EXPECT_TRUE(exists(dir / "pause.1"));
}

TEST_F(TestRunTest, CommandLinePieces) {
    pass.settings.write_mng = 1;
    pass.settings.hack_mngwrite = 1;
    pass.settings.additional_options = "-a \"b c\"";
    pass.settings.verbose = 1;
    const std::vector<device_option> options{
        {std::string("cart"), std::string("x y"), std::nullopt}};
    run.devices = &options;
    set_variant(run, "sfw00000");
    // Only builds the command; nothing is started, so the folders and files named in it need not
    // exist.
    const emulator_command command = test_run_command(pass, slot, run);
    // These are the arguments as the program receives them, without quotes: "b c" from the
    // additional options is one argument. The name of the mng file includes the variant, so
    // variants of a machine do not overwrite each other's file.
    EXPECT_EQ(command.call.arguments,
              (std::vector<std::string>{STANDIN_PATH, "m1", "-cart", "x y", "-mngwrite",
                                        "mng/m1_sfw00000.mng", "-a", "b c", "-inipath",
                                        dir / "tmp/dummy_ini"}));
    EXPECT_EQ(command.call.working_directory, "dummy_root.1");
    EXPECT_EQ(command.call.stdout_path, dir / "tmp/tmp_stdout");
    EXPECT_EQ(command.call.stderr_path, dir / "tmp/tmp_stderr");
    // The same command as text for a reader, with the redirections added. Paths to the program,
    // the ini folder and the captures are quoted even without blanks in them; a value such as m1
    // is not.
    EXPECT_EQ(command.text,
              "\"" STANDIN_PATH
              "\" m1 -cart \"x y\" -mngwrite mng/m1_sfw00000.mng -a \"b c\" -inipath \"" +
                  (dir / "tmp/dummy_ini") + "\" > \"" + (dir / "tmp/tmp_stdout") + "\" 2> \"" +
                  (dir / "tmp/tmp_stderr") + "\"");
}

// Quotes group but do not end a word, so x"y z"w is the one option "xy zw", and an empty pair
// gives one empty option. A quote left open runs to the end of the text. Nothing is expanded as a
// shell would: $HOME;rm stays a single plain word.
TEST(SplitOptions, BlanksSeparateAndQuotesGroup) {
    struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        {"-a b", {"-a", "b"}},
        {"  -a\t\tb  ", {"-a", "b"}},
        {"-n \"a b\"", {"-n", "a b"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"$HOME;rm", {"$HOME;rm"}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_options(c.text), c.expected) << c.text;
    }
}

TEST(RunName, MachineAndVariant) {
    const std::optional<std::string> name = std::string("m1");
    run_info run;
    run.name = &name;
    EXPECT_EQ(run_name(run), "m1");
    set_variant(run, "bios00001");
    EXPECT_EQ(run_name(run), "m1_bios00001");
    // An overlong variant is cut to the limit without an error, so two that differ only beyond it
    // would give the same run name.
    set_variant(run, std::string(2000, 'v'));
    EXPECT_EQ(run.variant.size(), k_max_variant_length);
}
