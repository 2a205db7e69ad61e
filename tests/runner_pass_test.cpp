// Whole test passes of vantrel against the stand-in emulator: the listing, the selection,
// the emulator's environment, the variants and what reached the emulator.

#include <algorithm>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// Adds the test's entries after the base ones and replaces nothing: a name that base_options()
// already holds is then in the list twice, with the test's entry last.
option_list options_with(const option_list& more) {
    option_list options = base_options();
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The options of a test that looks at the run names, which the result documents tell.
option_list named(const option_list& more) {
    return options_with(more);
}

// Gives one name for each run, in the order of the runs, so a machine run in two variants is in
// the result twice. The machine name is the first argument of a run; at() throws on a run without
// arguments, which fails the test instead of reading past the end.
std::vector<std::string> machines_run(const std::vector<invocation>& runs) {
    std::vector<std::string> names;
    for (const invocation& run : runs) {
        names.push_back(run.args.at(0));
    }
    return names;
}

// Each entry stands for a rule of the selection: a and b run by default, c needs use_nonrunnable,
// d needs use_isbios, and e is a <game> under a <nolt> root, which stays out even with both flags
// set. Tests compare the kept listing with this text byte for byte, so a change here also changes
// the machines, nodes and build line they expect.
const char* const k_nolt_listing = R"(<?xml version="1.0"?>
<nolt build="1.0" debug="yes" vemuconfig="10">
  <!-- machines -->
  <machine name="a" sourcefile="a.c"><driver savestate="supported"/></machine>
  <machine name="b" sourcefile="b.c"/>
  <machine name="c" sourcefile="c.c" runnable="no"/>
  <machine name="d" sourcefile="d.c" isbios="yes"/>
  <game name="e" sourcefile="e.c"/>
</nolt>
)";

}  // namespace

class RunnerPassTest : public runner_test {
  protected:
    void listing(const std::string& text) {
        write_file(path("listing.xml"), text);
        env.emplace_back("STANDIN_LISTXML", path("listing.xml"));
    }
};

TEST_F(RunnerPassTest, EmulatorListingIsWrittenParsedAndFiltered) {
    listing(k_nolt_listing);
    const auto r = run_runner(options_with({{"verbose", "1"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // STANDIN_PATH is a string literal that the compiler joins with its neighbours, so the whole
    // command line is checked as one piece, quotes and redirection included.
    EXPECT_NE(r.out.find("writing -listxml output\nsystem call: \"" STANDIN_PATH
                         "\" -listxml > out/listxml.xml\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("build: 1.0 (debug)\n"), std::string::npos);
    EXPECT_EQ(read_file_text(path("out/listxml.xml")), k_nolt_listing);
    EXPECT_EQ(machines_run(test_runs()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(exists(path("out/a.xml")));
    EXPECT_TRUE(exists(path("out/b.xml")));
    // The name of the ini file follows the root element of the listing: nolt.ini here, vemu.ini
    // for the <vemu> listing further down.
    EXPECT_TRUE(exists(path("out/nolt.ini")));
    EXPECT_TRUE(leftovers().empty());

    // all_calls() also holds the calls that ask the emulator for information, which test_runs()
    // leaves out; the check of a and b above relies on that.
    const auto calls = all_calls();
    // An ASSERT, because the lines below index into the vector and must not be reached when it is
    // shorter.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-listxml"}));
    // The listing call runs in the test's own folder, which lets the relative out/listxml.xml of
    // its redirection land in the output folder. Test runs have a folder of their own, as
    // TestRunArgumentsInOrder checks.
    EXPECT_EQ(calls[0].cwd, dir.path());
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-showconfig"}));
}

TEST_F(RunnerPassTest, ListingFlagsLetNonRunnableAndBiosMachinesIn) {
    listing(k_nolt_listing);
    run_runner(options_with({{"use_nonrunnable", "1"}, {"use_isbios", "1"}}));
    // The machines let in keep their place in the listing, and e is still missing: the flags lift
    // the runnable and BIOS rules but not the one about the element name.
    EXPECT_EQ(machines_run(test_runs()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(RunnerPassTest, VemuListingGivenAsAFile) {
    write_file(path("given.xml"),
               "<vemu><game name=\"g1\" sourcefile=\"g.c\"/><machine name=\"m\" "
               "sourcefile=\"m.c\"/></vemu>");
    // hack_strell is on although the kept listing must equal the given one: the text has no
    // sampleof attribute and no rom line, the things that StrellListingIsFixedUp sees removed.
    const auto r = run_runner(options_with({{"listxml_file", "given.xml"}, {"hack_strell", "1"}}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("writing -listxml output"), std::string::npos);
    // The listing is kept in the output folder as the emulator's would be, as it was given.
    EXPECT_EQ(read_file_text(path("out/listxml.xml")), read_file_text(path("given.xml")));
    // A copy: the given file rewritten in place afterwards (as a shell's ">" does) leaves the
    // pass's listing as it was.
    const std::string given = read_file_text(path("given.xml"));
    {
        // Opening with "w" empties the existing file and keeps it the same file on disk. If
        // out/listxml.xml were a link to it, the new text would show there as well; putting a new
        // file in its place would not reveal a hard link.
        std::FILE* rewritten = std::fopen(path("given.xml").c_str(), "w");
        ASSERT_NE(rewritten, nullptr);
        std::fputs("<vemu><machine name=\"other\" sourcefile=\"o.c\"/></vemu>", rewritten);
        std::fclose(rewritten);
    }
    EXPECT_EQ(read_file_text(path("out/listxml.xml")), given);
    // The reverse of the <nolt> listing: under a <vemu> root the <game> is run and the <machine>
    // is not.
    EXPECT_EQ(machines_run(test_runs()), (std::vector<std::string>{"g1"}));
    EXPECT_TRUE(exists(path("out/vemu.ini")));
    EXPECT_NE(r.out.find("writing 'vemu.ini'\n"), std::string::npos);
}

TEST_F(RunnerPassTest, UnusableListings) {
    // The first text is not well-formed XML, the second is well-formed but has a root element that
    // is neither nolt nor vemu. Both leave the runner without an application type, by different
    // messages.
    struct {
        const char* listing;
        const char* message;
    } cases[] = {
        {"<nolt><machine", "could not parse -listxml output\n"},
        {"<other/>", "Unknown -listxml output\n"},
    };
    // The loop makes four passes in one test folder, so each of them sets clear_output_folder to
    // cope with the output of the pass before.
    for (const auto& c : cases) {
        write_file(path("given.xml"), c.listing);
        auto r =
            run_runner(options_with({{"listxml_file", "given.xml"}, {"clear_output_folder", "1"}}));
        EXPECT_EQ(r.exit_code, 1);
        // The message is turned into a std::string first because two C strings can't be joined
        // with +. The text after it shows that nothing else is printed between the message and the
        // abort.
        EXPECT_NE(r.out.find(std::string(c.message) + "\ninvalid application type\naborting\n"),
                  std::string::npos)
            << r.out;
        // The same listing with test_createconfig off is no reason to abort: the message is still
        // printed, but the pass reaches its end and returns 0.
        r = run_runner(options_with({{"listxml_file", "given.xml"},
                                     {"test_createconfig", "0"},
                                     {"clear_output_folder", "1"}}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find(std::string(c.message) + "\nfinished\n"), std::string::npos);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(RunnerPassTest, XPathSelection) {
    listing(k_nolt_listing);
    // DRIVER_ROOT is replaced by the path of the machine elements, /nolt/machine for this listing,
    // at both places in the expression. The expression names b before a on purpose, so that the
    // order of the runs below proves something.
    auto r =
        run_runner(options_with({{"xpath_expr", "DRIVER_ROOT[@name='b'] | DRIVER_ROOT[@name='a']"},
                                 {"print_xpath_results", "1"}}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(
        r.out.find("using XPath expression: /nolt/machine[@name='b'] | /nolt/machine[@name='a']\n"
                   "XPath found 2 nodes\n"),
        std::string::npos);
    // Node sets come in document order.
    EXPECT_EQ(machines_run(test_runs()), (std::vector<std::string>{"a", "b"}));
    // The nodes are written out anew, not copied from the listing: the driver of machine a gets a
    // line of its own with two blanks before it, though the listing has it on the machine's line.
    EXPECT_EQ(read_file_text(path("out/xpath_results.xml")),
              "<xpath_result>\n"
              "\t<machine name=\"a\" sourcefile=\"a.c\">\n  <driver "
              "savestate=\"supported\"/>\n</machine>\n"
              "\t<machine name=\"b\" sourcefile=\"b.c\"/>\n"
              "</xpath_result>\n");

    // The log outlives a pass. Without removing it, the runs of a and b from the first pass would
    // still be there when test_runs() is expected to be empty.
    unlink(path("standin.log").c_str());
    r = run_runner(
        options_with({{"xpath_expr", "count(DRIVER_ROOT)"}, {"clear_output_folder", "1"}}));
    EXPECT_EQ(r.exit_code, 0);
    // count() gives a number and not a set of nodes. That is no error: the line about found nodes
    // is missing, no machine runs, and nolt.ini is written all the same.
    EXPECT_NE(r.out.find(
                  "using XPath expression: count(/nolt/machine)\n\nwriting 'nolt.ini'\nfinished\n"),
              std::string::npos);
    EXPECT_TRUE(test_runs().empty());

    r = run_runner(options_with({{"xpath_expr", "DRIVER_ROOT[@name='zz']"},
                                 {"print_xpath_results", "1"},
                                 {"clear_output_folder", "1"}}));
    EXPECT_NE(r.out.find("XPath found 0 nodes\n"), std::string::npos);
    // An empty node set still produces a complete result document, with nothing inside its root
    // element.
    EXPECT_EQ(read_file_text(path("out/xpath_results.xml")), "<xpath_result>\n</xpath_result>\n");

    // An expression that can't be parsed is reported but does not change the exit code.
    r = run_runner(options_with({{"xpath_expr", "DRIVER_ROOT[["}, {"clear_output_folder", "1"}}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("could not evaluate XPath expression\n"), std::string::npos);
}

TEST_F(RunnerPassTest, StrellListingIsFixedUp) {
    // As it stands this is not well-formed XML: p2 has the same attribute twice, the rom line has
    // a bare ampersand and an unfinished <bad tag. The machines can run only if the text is mended
    // before it is parsed.
    listing(
        "<?xml version=\"1.0\"?>\n"
        "<nolt>\n"
        "  <machine name=\"p1\" sampleof=\"strell\" sourcefile=\"p.c\"/>\n"
        "  <machine name=\"p2\" sampleof=\"strell\" x=\"y\" sampleof=\"strell\"/>\n"
        "  <rom name=\"x&os2732.u2\"/> <bad\n"
        "</nolt>\n");
    const auto r = run_runner(options_with({{"hack_strell", "1"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // One sampleof goes from each machine: p1 loses its single one, p2 loses the first of two and
    // keeps the second, which is then no longer a duplicate. The rom line goes as a whole,
    // together with the <bad behind the rom element.
    EXPECT_EQ(read_file_text(path("out/listxml.xml")),
              "<?xml version=\"1.0\"?>\n"
              "<nolt>\n"
              "  <machine name=\"p1\" sourcefile=\"p.c\"/>\n"
              "  <machine name=\"p2\" x=\"y\" sampleof=\"strell\"/>\n"
              "</nolt>\n");
    // p2 has no source file: with the fix-ups on it gets "strell.c".
    EXPECT_EQ(machines_run(test_runs()), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(exists(path("out/p2.xml")));
    // The source file name is filled in for the result document; the kept listing checked above
    // still shows p2 without one.
    EXPECT_NE(read_file_text(path("out/p2.xml")).find("sourcefile=\"strell.c\""),
              std::string::npos);
}

TEST_F(RunnerPassTest, EmulatorIniDebugAndEnvironment) {
    listing(k_nolt_listing);
    // The expression narrows the pass to machine b, so there is exactly one run whose folder and
    // environment can be looked at.
    run_runner(options_with({{"xpath_expr", "DRIVER_ROOT[@name='b']"},
                             {"rompath", "/roms"},
                             {"hashpath", "/hash"},
                             {"osdprocessors", "4"},
                             {"use_debug", "1"},
                             {"test_softreset", "1"}}));
    const auto runs = test_runs();
    ASSERT_EQ(runs.size(), 1u);
    // This setting reaches the emulator outside the ini file: the complete ini text below has no
    // line for it.
    EXPECT_EQ(runs[0].osdprocessors, "4");
    // The ini is the one file reported for the run; a run without a DIP switch or configuration
    // variant gets no cfg file.
    ASSERT_EQ(runs[0].files.size(), 1u);
    // Works out the temporary folder from the run folder, as both sit side by side and end in the
    // same process id. For example /t/dummy_root.123 gives /t up to the last slash and 123 after
    // the last dot, so /t/vtl_temp.123.
    const std::string temp = runs[0].cwd.substr(0, runs[0].cwd.rfind('/')) + "/vtl_temp." +
                             runs[0].cwd.substr(runs[0].cwd.rfind('.') + 1);
    // The whole text is compared, so the order of the lines and the number of blanks count too.
    // The hashpath value starts one column further right than the others, since twelve blanks
    // follow its name as they follow the shorter rompath.
    EXPECT_EQ(runs[0].files.at("ini nolt.ini"),
              "video              none\n"
              "sound              0\n"
              "throttle           0\n"
              "debug              1\n"
              "debugscript        " +
                  temp +
                  "/vtl_debugscript\n"
                  "mouse              0\n"
                  "window             1\n"
                  "seconds_to_run     30\n"
                  "rompath            /roms\n"
                  "hashpath            /hash\n");
}

TEST_F(RunnerPassTest, TestRunArgumentsInOrder) {
    write_file(path("given.xml"),
               "<nolt><machine name=\"m1\" sourcefile=\"m.c\"><biosset name=\"b1\"/>"
               "<ramoption>64k</ramoption><ramoption>128k</ramoption>"
               "<driver savestate=\"supported\"/></machine></nolt>");
    // The additional options are written to show how they are split: two blanks in a row, a quoted
    // part joined to a plain letter, and a quoted dollar sign and semicolon that would mean
    // something to a shell.
    const auto r = run_runner(
        options_with({{"listxml_file", "given.xml"},
                      {"use_bios", "1"},
                      {"use_ramsize", "1"},
                      {"use_autosave", "1"},
                      {"write_mng", "1"},
                      {"write_avi", "1"},
                      {"write_wav", "1"},
                      {"hack_strell", "1"},
                      {"verbose", "1"},
                      {"xpath_expr", "DRIVER_ROOT"},
                      {"additional_options", "-video  none -name \"a b\"x \"$HOME;\""}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const auto runs = test_runs();
    // ram00000 and ram00001 twice each (autosave), then bios00000ram0000N twice each.
    ASSERT_EQ(runs.size(), 8u);
    const std::string pid = process_of(r.out);
    const std::string ini = path("vtl_temp." + pid + "/dummy_ini");
    // The machine name comes first, then the runner's own options, then the additional ones, then
    // the ini path and the skip options. The option 64k is passed as 64. "a b"x arrives as the
    // single argument a bx, and $HOME; arrives as typed, not expanded.
    const std::vector<std::string> expected{"m1",
                                            "-autosave",
                                            "-ramsize",
                                            "64",
                                            "-mngwrite",
                                            "m1_ram00000.mng",
                                            "-aviwrite",
                                            "m1_ram00000.avi",
                                            "-wavwrite",
                                            "m1_ram00000.wav",
                                            "-video",
                                            "none",
                                            "-name",
                                            "a bx",
                                            "$HOME;",
                                            "-inipath",
                                            ini,
                                            "-skip_disclaimer",
                                            "-skip_gameinfo"};
    EXPECT_EQ(runs[0].args, expected);
    // Both runs of an autosave pair get the same command line, down to the names of the files they
    // record to.
    EXPECT_EQ(runs[1].args, expected);
    EXPECT_EQ(runs[0].cwd, path("dummy_root." + pid));
    // Runs 0 to 3 are the two RAM sizes twice each, so run 4 is the first with a BIOS. Its
    // arguments start m1, -autosave, -bios, b1, -ramsize, 64, which puts the BIOS name at 3 and
    // the size at 5.
    EXPECT_EQ(runs[4].args[2], "-bios");
    EXPECT_EQ(runs[4].args[3], "b1");
    EXPECT_EQ(runs[4].args[5], "64");
    // The printed command keeps the additional options as they were given, with both blanks and
    // the quotes, while the arguments checked above are the split form.
    EXPECT_NE(r.out.find("m.c: m1 (ramsize 64) (autosave)\n"
                         "system call: \"" STANDIN_PATH
                         "\" m1 -autosave -ramsize 64 -mngwrite m1_ram00000.mng "
                         "-aviwrite m1_ram00000.avi -wavwrite m1_ram00000.wav -video  none -name "
                         "\"a b\"x \"$HOME;\" "
                         "-inipath \"" +
                         ini + "\" -skip_disclaimer -skip_gameinfo > \"" + path("vtl_temp." + pid) +
                         "/tmp_stdout\" 2> \"" + path("vtl_temp." + pid) + "/tmp_stderr\"\n"),
              std::string::npos)
        << r.out;
}

TEST_F(RunnerPassTest, VariantOrderAndNames) {
    // Machine two holds the cases that get no variant: a BIOS set without a name, a switch D0
    // whose single value is the default, and the value w, which has no default attribute. Machine
    // one has a single BIOS set but two RAM sizes, and plain has one of each.
    write_file(path("given.xml"), R"(<nolt>
  <machine name="two" sourcefile="t.c">
    <biosset name="b0"/><biosset name="b1"/><biosset/>
    <ramoption>1</ramoption><ramoption>2</ramoption><ramoption>3</ramoption>
    <dipswitch name="D0" tag="T" mask="1"><dipvalue name="on" value="1" default="yes"/></dipswitch>
    <dipswitch name="D1" tag="T" mask="6">
      <dipvalue name="x" value="0" default="yes"/><dipvalue name="y" value="2" default="no"/>
      <dipvalue name="z" value="4" default="no"/><dipvalue name="w" value="6"/>
    </dipswitch>
    <configuration name="C0" tag="K" mask="1"><confsetting name="p" value="1" default="no"/></configuration>
  </machine>
  <machine name="one" sourcefile="o.c"><biosset name="only"/><ramoption>8</ramoption><ramoption>16</ramoption></machine>
  <machine name="plain" sourcefile="p.c"><biosset name="only"/><ramoption>8</ramoption></machine>
</nolt>)");
    run_runner(named({{"listxml_file", "given.xml"},
                      {"use_bios", "1"},
                      {"use_ramsize", "1"},
                      {"use_dipswitches", "1"},
                      {"use_configurations", "1"}}));
    // Single settings come first, in the order BIOS, RAM, DIP switch, configuration, and then each
    // BIOS with each RAM size. D0 gets no run but keeps its number, so D1 is dip00001; values are
    // counted among those marked default="no", so y is val00000 and z is val00001. One BIOS set
    // alone makes no run of its own, yet it still takes part in the combinations, as machine one
    // shows.
    EXPECT_EQ(run_names(),
              (std::vector<std::string>{
                  "two_bios00000", "two_bios00001", "two_ram00000", "two_ram00001", "two_ram00002",
                  "two_dip00001val00000", "two_dip00001val00001", "two_cfg00000val00000",
                  "two_bios00000ram00000", "two_bios00000ram00001", "two_bios00000ram00002",
                  "two_bios00001ram00000", "two_bios00001ram00001", "two_bios00001ram00002",
                  "one_ram00000", "one_ram00001", "one_bios00000ram00000", "one_bios00000ram00001",
                  "plain"}));
    const auto runs = test_runs();
    // The plain run of a machine with one BIOS set and one RAM size asks for neither.
    EXPECT_EQ(runs.back().args[1], "-inipath");
    // A DIP switch variant has its cfg file in the run folder.
    EXPECT_EQ(runs[5].files.at("cfg cfg/two.cfg"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<vemuconfig version=\"10\">\n"
              "  <system name=\"two\">\n"
              "    <input>\n"
              "      <port tag=\"T\" type=\"DIPSWITCH\" mask=\"6\" defvalue=\"0\" value=\"2\"/>\n"
              "    </input>\n"
              "  </system>\n"
              "</vemuconfig>\n");
    // Run 7 is the configuration variant, after two BIOS, three RAM and two DIP switch runs. C0
    // has no default setting, and the default value is then written as 0.
    EXPECT_NE(runs[7]
                  .files.at("cfg cfg/two.cfg")
                  .find("<port tag=\"K\" type=\"CONFIG\" mask=\"1\" defvalue=\"0\" value=\"1\"/>"),
              std::string::npos);
    // Run 0 is a BIOS variant, which needs no cfg file.
    EXPECT_EQ(runs[0].files.count("cfg cfg/two.cfg"), 0u);
    const std::string doc = read_file_text(path("out/two_dip00001val00001.xml"));
    EXPECT_NE(doc.find("<output name=\"two\" sourcefile=\"t.c\" dipswitch=\"D1\" dipvalue=\"z\">"),
              std::string::npos);
}

TEST_F(RunnerPassTest, UnknownConfigVersionRunsWithoutCfg) {
    // The version has to be one the runner knows for it to write a cfg file. A listing with no
    // vemuconfig attribute does get one, with version 10, as VariantOrderAndNames shows.
    write_file(path("given.xml"), R"(<nolt vemuconfig="9"><machine name="m" sourcefile="m.c">
    <dipswitch name="D" tag="T" mask="1"><dipvalue name="y" value="1" default="no"/></dipswitch></machine></nolt>)");
    const auto r = run_runner(named({{"listxml_file", "given.xml"}, {"use_dipswitches", "1"}}));
    EXPECT_NE(r.out.find("unknown 'vemuconfig' version\n"), std::string::npos);
    const auto runs = test_runs();
    // The switch variant is still run beside the plain machine; what it lacks is the cfg file.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].files.count("cfg cfg/m.cfg"), 0u);
}

TEST_F(RunnerPassTest, SoftwareAndDeviceFileRuns) {
    make_dirs(path("hash"));
    // s0 fits the cart devices, s1 has a tape part before its cart part, and s2 asks for an
    // interface that no device of the machine has, so it leads to no run.
    write_file(path("hash/l1.xml"), R"(<softwarelist name="l1">
  <software name="s0"><part interface="cart"/></software>
  <software name="s1"><part interface="tape"/><part interface="cart"/></software>
  <software name="s2"><part interface="nothing"/></software>
</softwarelist>)");
    // Two devices share the cart interface. The software is expected on the later one, cart2, and
    // that also holds for s1, although its first part would fit the cassette.
    listing(R"(<nolt><machine name="m" sourcefile="m.c">
  <biosset name="b0"/><biosset name="b1"/>
  <device type="a" interface="cart"><instance name="cartridge" briefname="cart1"/></device>
  <device type="b" interface="cart"><instance name="cartridge2" briefname="cart2"/></device>
  <device type="c" interface="tape" mandatory="0"><instance name="cassette" briefname="cass"/></device>
  <softwarelist name="l1"/>
</machine></nolt>)");
    write_file(path("vtl_m.xml"), R"(<?xml version="1.0"?>
<runs>
  <!-- a comment takes no number -->
  text
  <run cass="with blank &amp; $HOME; &quot;q&quot;"/>
  <run/>
  <run cart1="" cass="x"/>
</runs>)");
    const auto r = run_runner(named({{"use_bios", "1"},
                                     {"use_softwarelist", "1"},
                                     {"hashpath", path("hash")},
                                     {"skip_mandatory", "1"},
                                     {"verbose", "1"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The numbers run on through all sources within one BIOS set and start again for the next: 0
    // and 1 are s0 and s1, 2 is the run marked mandatory, and 3 to 5 are the three run elements of
    // the device file. Its comment and its loose text are not counted.
    EXPECT_EQ(run_names(),
              (std::vector<std::string>{
                  "m_bios00000sfw00000", "m_bios00000sfw00001", "m_bios00000sfw00002",
                  "m_bios00000sfw00003", "m_bios00000sfw00004", "m_bios00000sfw00005",
                  "m_bios00001sfw00000", "m_bios00001sfw00001", "m_bios00001sfw00002",
                  "m_bios00001sfw00003", "m_bios00001sfw00004", "m_bios00001sfw00005"}));
    const auto runs = test_runs();
    // Picks out the device options of a run. The first three arguments are the machine name, -bios
    // and the BIOS name, so it starts at 3, and it stops at -inipath, where the fixed options
    // begin. The size check ends the loop if -inipath is absent.
    auto option_of = [](const invocation& run) {
        std::vector<std::string> pieces;
        for (std::size_t i = 3; i < run.args.size() && run.args[i] != "-inipath"; ++i) {
            pieces.push_back(run.args[i]);
        }
        return pieces;
    };
    EXPECT_EQ(option_of(runs[0]), (std::vector<std::string>{"-cart2", "s0"}));
    EXPECT_EQ(option_of(runs[1]), (std::vector<std::string>{"-cart2", "s1"}));
    EXPECT_EQ(option_of(runs[2]), (std::vector<std::string>{}));
    // The XML entities are decoded, and the value then arrives as one argument with its blanks,
    // quotes and dollar sign intact.
    EXPECT_EQ(option_of(runs[3]), (std::vector<std::string>{"-cass", "with blank & $HOME; \"q\""}));
    EXPECT_EQ(option_of(runs[4]), (std::vector<std::string>{}));
    // The run element also has an empty cart1. An attribute without a value is left out, both of
    // the command line and of the result document checked below.
    EXPECT_EQ(option_of(runs[5]), (std::vector<std::string>{"-cass", "x"}));
    EXPECT_NE(r.out.find("found device file: vtl_m.xml\n"), std::string::npos);
    EXPECT_NE(r.out.find("\"" STANDIN_PATH "\" -hashpath " + path("hash") +
                         " m -listsoftware > out/m_listsoftware.xml\n"),
              std::string::npos);

    // The mandatory run has an empty devices element, while the empty run element of the device
    // file, number 4, has none at all. This is how the two runs without device options can be told
    // apart in the results.
    const std::string mandatory_doc = read_file_text(path("out/m_bios00000sfw00002.xml"));
    EXPECT_NE(
        mandatory_doc.find(
            "<output name=\"m\" sourcefile=\"m.c\" bios=\"b0\" mandatory=\"yes\">\n  <devices/>"),
        std::string::npos);
    EXPECT_NE(read_file_text(path("out/m_bios00000sfw00005.xml")).find("<devices cass=\"x\"/>"),
              std::string::npos);
    EXPECT_EQ(read_file_text(path("out/m_bios00000sfw00004.xml")).find("<devices"),
              std::string::npos);
}

TEST_F(RunnerPassTest, MissingSoftwareListingAndNoSkip) {
    // The stand-in's own listing does not know "m", so it writes no software listing.
    write_file(path("given.xml"), R"(<nolt><machine name="m" sourcefile="m.c">
  <device type="c" interface="tape" mandatory="1"><instance name="cassette" briefname="cass"/></device>
  <softwarelist name="l1"/>
</machine></nolt>)");
    write_file(path("vtl_m.xml"), "<runs><run cass=\"t\"/></runs>");
    const auto r = run_runner(
        named({{"use_softwarelist", "1"}, {"hashpath", ""}, {"listxml_file", "given.xml"}}));
    // A software listing that can't be read costs the runs made from it and nothing more: the
    // plain run and the one from the device file still follow.
    EXPECT_NE(r.out.find("could not read 'out/m_listsoftware.xml'\n"), std::string::npos);
    EXPECT_EQ(run_names(), (std::vector<std::string>{"m", "m_sfw00000"}));
}

TEST_F(RunnerPassTest, LoopStopsAfterAMachineWithAnEmptySourceFile) {
    // Machine b ends the loop rather than being passed over, so neither c nor the nameless entry
    // after it is reached. The pass still finishes in the normal way with exit code 0.
    write_file(path("given.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"\"/>"
               "<game name=\"c\" sourcefile=\"c.c\"/><game sourcefile=\"x.c\"/></vemu>");
    const auto r = run_runner(named({{"listxml_file", "given.xml"}}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("empty sourcefile\n\nfinished\n"), std::string::npos) << r.out;
    EXPECT_EQ(run_names(), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerPassTest, UnsafeMachineNamesAreSkipped) {
    write_file(
        path("given.xml"),
        "<vemu><game name=\"../x\" sourcefile=\"a.c\"/><game name=\"..\" sourcefile=\"a.c\"/>"
        "<game name=\"ok_1\" sourcefile=\"c.c\"/></vemu>");
    // Machine names become parts of file names such as out/NAME.xml, so a name that would lead out
    // of the folder is passed over. Unlike an empty source file, this does not end the loop: ok_1
    // comes after both and is run.
    const auto r = run_runner(named({{"listxml_file", "given.xml"}}));
    EXPECT_NE(r.out.find("machine name '../x' is not usable as a file name - skipped\n"
                         "machine name '..' is not usable as a file name - skipped\n"),
              std::string::npos);
    EXPECT_EQ(run_names(), (std::vector<std::string>{"ok_1"}));
    // out/../x.xml is x.xml in the test folder, the place where a result document for the first
    // name would have ended up.
    EXPECT_FALSE(exists(path("x.xml")));
}

TEST_F(RunnerPassTest, OneDeviceFileForEveryMachine) {
    listing(R"(<nolt>
  <machine name="a" sourcefile="a.c"><biosset name="x"/><biosset name="y"/><device interface="i"/></machine>
  <machine name="b" sourcefile="b.c"><device interface="i"/></machine>
  <machine name="c" sourcefile="c.c"/>
</nolt>)");
    write_file(path("shared.xml"), "<runs><run flop=\"disk\"/></runs>");
    // With device_file set, the file named after the machine is not looked at. If it were, its
    // name would turn up in place of one of the three messages for shared.xml counted below.
    write_file(path("vtl_c.xml"), "<runs><run flop=\"never\"/></runs>");
    const auto r = run_runner(named({{"device_file", "shared.xml"}, {"use_bios", "1"}}));
    // Machine c has no device, so the shared file gives it no run beyond its plain one. For a, the
    // run from the file is repeated under each BIOS set.
    EXPECT_EQ(run_names(),
              (std::vector<std::string>{"a_bios00000", "a_bios00000sfw00000", "a_bios00001",
                                        "a_bios00001sfw00000", "b", "b_sfw00000", "c"}));
    std::size_t found = 0;
    // Moving on by one after a match keeps find() from returning the same place again, which would
    // make the loop endless.
    for (std::size_t at = 0;
         (at = r.out.find("found device file: shared.xml\n", at)) != std::string::npos; ++at) {
        ++found;
    }
    // One message for each machine: a looks for its file once although it has two BIOS variants,
    // which would otherwise make four, and c reports the file even though it makes no run from it.
    EXPECT_EQ(found, 3u);
}
