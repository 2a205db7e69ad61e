// Files made to harm the kit: entity bombs and documents that reach for other files. Each
// is refused at once through the usual failure path, and nothing else is touched.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// Nested entities that expand to 10^12 bytes.
std::string entity_bomb(const std::string& root) {
    // Entity e0 holds 10 bytes and each later one names its predecessor ten times, so entity i
    // stands for 10^(i+1) bytes: e1 for 100, e11 for 10^12. The text itself stays under 1 KB for
    // the short root names used here. No root element is written; the caller appends one that
    // refers to &e11;, without which nothing would be expanded.
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n";
    text += "<!ENTITY e0 \"xxxxxxxxxx\">\n";
    for (int i = 1; i <= 11; ++i) {
        std::string ten;
        for (int j = 0; j < 10; ++j) {
            ten += "&e" + std::to_string(i - 1) + ";";
        }
        text += "<!ENTITY e" + std::to_string(i) + " \"" + ten + "\">\n";
    }
    return text + "]>\n";
}

// Gives -1 when stat fails, so a missing file cannot be taken for an empty one. The size comes
// from the file system, which spares reading a 70 MB file into memory just to measure it.
std::int64_t platform_size(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Uses the steady clock, so a change of the system time during a run cannot upset the time limits
// checked below.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

class HostileInputTest : public runner_test {
  protected:
    // GoogleTest calls this after each test, also when an ASSERT has ended the test body early, so
    // emulators are ended on that path too.
    void TearDown() override { end_emulators(); }
};

// The same bomb is fed to three readers: the runner's settings, a result document read by the
// report builder, and the listing. The reactions differ: the settings end the run, the report goes
// on without the bad document, and the listing ends the pass before a machine is started.
TEST_F(HostileInputTest, EntityBombsAreRefusedAtOnce) {
    // In the runner's settings file.
    write_file(path("vantrel.xml"), entity_bomb("vantrel") +
                                        "<vantrel><global><option name=\"str\" value=\"&e11;\"/>"
                                        "</global></vantrel>\n");
    auto start = std::chrono::steady_clock::now();
    auto r = run({VANTREL_PATH}, dir.path());
    // The message expected next names e0, the first entity declared, and not e11, the one the
    // option uses. The refusal therefore comes at the declaration, before a reference is expanded.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("could not load configuration\ncould not parse 'vantrel.xml': entity 'e0' "
                         "declared in a file that has no entities - refused\naborting\n"),
              std::string::npos)
        << r.out;
    // The bound is generous for a slow machine, yet writing out 10^12 bytes within it would take
    // 100 GB a second, so a real expansion cannot pass.
    EXPECT_LT(seconds_since(start), 10.0);

    // In a result document: the report is written without it, and says so.
    make_dirs(path("xml"));
    write_file(path("xml/bomb.xml"),
               entity_bomb("output") +
                   "<output name=\"b\" sourcefile=\"b.c\"><result exitcode=\"1\" stdout=\"&e11;\" "
                   "stderr=\"\"/></output>\n");
    // A sound document next to the bomb shows that one refused file does not cost the others their
    // place in the report.
    write_file(path("xml/fine.xml"),
               "<output name=\"f\" sourcefile=\"f.c\"><result exitcode=\"2\" stdout=\"\" "
               "stderr=\"\"/></output>\n");
    write_file(path("brevlin.xml"),
               "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"report.txt\"/></r></brevlin>\n");
    start = std::chrono::steady_clock::now();
    r = run({BREVLIN_PATH, "r"}, dir.path());
    EXPECT_LT(seconds_since(start), 10.0);
    // The line is built as source file, name and exit code. The exact comparison also proves that
    // nothing of the bomb got into the report, while the exit code of 1 below still tells the
    // caller that a document was left out.
    EXPECT_EQ(read_file_text(path("report.txt")), "f.c: f (2)\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("could not parse 'xml/bomb.xml'\n"), std::string::npos) << r.out;

    // In the listing the parser's own guard stops the expansion.
    write_file(path("bomb_listing.xml"),
               entity_bomb("vemu") + "<vemu><game name=\"m\" sourcefile=\"&e11;\"/></vemu>\n");
    option_list options = base_options();
    options.emplace_back("listxml_file", "bomb_listing.xml");
    options.emplace_back("clear_output_folder", "1");
    start = std::chrono::steady_clock::now();
    r = run_runner(options);
    EXPECT_LT(seconds_since(start), 10.0);
    // A listing that does not parse ends the pass as ever: no build is known.
    EXPECT_NE(r.out.find("could not parse -listxml output\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("invalid application type\naborting\n"), std::string::npos) << r.out;
    EXPECT_TRUE(test_runs().empty());
}

// Each listing names another file in a different way, and one run per case shows whether the
// machine is still tested. What must hold throughout is that the text of "secret" reaches neither
// standard error nor the result document, and that a pipe does not hold up the run.
TEST_F(HostileInputTest, TheListingLoadsNoFileButItsOwnDocumentType) {
    write_file(path("secret"), "the password file");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A runner that opened it would hang rather than fail, which is why each run below
    // is timed.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    write_file(path("listing.dtd"),
               "<!ELEMENT vemu (game*)>\n<!ELEMENT game EMPTY>\n"
               "<!ATTLIST game name CDATA #REQUIRED sourcefile CDATA #IMPLIED>\n");
    option_list options = base_options();
    options.emplace_back("listxml_file", "listing.xml");
    options.emplace_back("clear_output_folder", "1");
    // The name is more than a label: the checks below search it for "entity of" to decide whether
    // a "not loaded" message is due. Renaming a case can therefore drop or add a check.
    struct {
        const char* name;
        std::string listing;
        bool runs;  // whether the machine is tested (with its source file as written)
    } cases[] = {
        {"own external subset",
         "<!DOCTYPE vemu SYSTEM \"listing.dtd\">\n<vemu><game name=\"m\" "
         "sourcefile=\"m.c\"/></vemu>",
         true},
        {"general entity of a local file",
         "<!DOCTYPE vemu [<!ENTITY s SYSTEM \"secret\">]>\n"
         "<vemu><game name=\"m\" sourcefile=\"m.c\">&s;</game></vemu>",
         true},
        {"parameter entity of a local file",
         "<!DOCTYPE vemu [<!ENTITY % p SYSTEM \"secret\"> %p;]>\n"
         "<vemu><game name=\"m\" sourcefile=\"m.c\"/></vemu>",
         true},
        {"entity of a pipe",
         "<!DOCTYPE vemu [<!ENTITY s SYSTEM \"fifo\">]>\n"
         "<vemu><game name=\"m\" sourcefile=\"m.c\">&s;</game></vemu>",
         true},
        {"entity of a file in an attribute",
         "<!DOCTYPE vemu [<!ENTITY s SYSTEM \"secret\">]>\n"
         "<vemu><game name=\"m\" sourcefile=\"&s;\"/></vemu>",
         false},
        {"document type that is a pipe",
         "<!DOCTYPE vemu SYSTEM \"fifo\">\n<vemu><game name=\"m\" sourcefile=\"m.c\"/></vemu>",
         true},
    };
    for (const auto& c : cases) {
        write_file(path("listing.xml"), c.listing);
        // The log of the previous case has to go first, so that the count of test runs below is 1
        // or 0 for this case alone.
        std::remove(path("standin.log").c_str());
        const auto start = std::chrono::steady_clock::now();
        const auto r = run_runner(options);
        EXPECT_LT(seconds_since(start), 10.0) << c.name;
        EXPECT_EQ(r.exit_code, c.runs ? 0 : 1) << c.name;
        // XML forbids a reference to an external entity inside an attribute value, so that listing
        // is not well-formed and the whole of it is rejected. In element content the same
        // reference is merely left unloaded and the machine still runs.
        if (!c.runs) {
            EXPECT_NE(r.out.find("could not parse -listxml output\n"), std::string::npos) << c.name;
        }
        // Three cases get here: the general entity, the parameter entity and the pipe. The
        // attribute case also has "entity of" in its name, but is kept out by its runs value, as
        // its listing does not parse.
        if (std::string(c.name).find("entity of") != std::string::npos && c.runs) {
            EXPECT_NE(r.err.find("not loaded"), std::string::npos) << c.name << r.err;
        }
        EXPECT_EQ(r.err.find("the password file"), std::string::npos) << c.name;
        EXPECT_EQ(test_runs().size(), c.runs ? 1u : 0u) << c.name << "\n" << r.out << r.err;
        if (c.runs) {
            const std::string doc = read_file_text(path("out/m.xml"));
            EXPECT_NE(doc.find("sourcefile=\"m.c\""), std::string::npos) << c.name;
        }
        // Looked for in both outcomes and with a shorter text than the one in "secret", so that
        // even a fragment of it would be noticed.
        EXPECT_EQ(read_file_text(path("out/m.xml")).find("password"), std::string::npos) << c.name;
        // The settings are emptied and the document is removed, so the next case cannot pass its
        // check for the source file on a document left by this one.
        write_file(path("vantrel.xml"), "");
        std::remove(path("out/m.xml").c_str());
    }
}

// One pipe stands among the documents to report and another where the comparison expects a
// counterpart. Both runs must end with exit code 0, so a pipe counts as no document rather than as
// an error.
TEST_F(HostileInputTest, TheReportBuilderReadsPlainFilesOnly) {
    make_dirs(path("xml"));
    make_dirs(path("new"));
    // The pipe's name sorts between a.xml and c.xml, and both of these must still be reported.
    ASSERT_EQ(mkfifo(path("xml/b.xml").c_str(), 0644), 0);
    // Both files get the same text. The plain report takes its names from inside the documents,
    // hence two equal lines, while the comparison goes by file name and tells a.xml from c.xml.
    const std::string doc =
        "<output name=\"a\" sourcefile=\"a.c\"><result exitcode=\"3\" stdout=\"\" "
        "stderr=\"\"/></output>\n";
    write_file(path("xml/a.xml"), doc);
    write_file(path("xml/c.xml"), doc);
    ASSERT_EQ(mkfifo(path("new/c.xml").c_str(), 0644), 0);
    // The section is picked by the argument given to the report builder: "r" writes the plain
    // report, "c" compares the folder "xml" with "new".
    write_file(path("brevlin.xml"),
               "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"report.txt\"/></r>"
               "<c><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"compare.txt\"/>"
               "<option name=\"report_type\" value=\"1\"/>"
               "<option name=\"compare_folder\" value=\"new\"/></c></brevlin>\n");
    const auto start = std::chrono::steady_clock::now();
    auto r = run({BREVLIN_PATH, "r"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(read_file_text(path("report.txt")), "a.c: a (3)\na.c: a (3)\n");
    // A pipe on the other side of a comparison is no document there either.
    r = run({BREVLIN_PATH, "c"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The two lines have different causes: new/a.xml does not exist at all, and new/c.xml exists
    // but is a pipe. Both have to read as missing.
    EXPECT_EQ(read_file_text(path("compare.txt")), "a.xml - missing\nc.xml - missing\n");
    EXPECT_LT(seconds_since(start), 10.0);
}

TEST_F(HostileInputTest, AnOutputFolderThatHoldsTheStartFolderIsNeverCleared) {
    make_dirs(path("start"));
    // The runner starts in "start". The values name that folder itself, the root, its parent as a
    // relative and as an absolute path, and the folder again by a detour through "..". The last
    // one shows that comparing the paths as text would not do. The root is the real one, so the
    // refusal has to come before the first deletion.
    for (const std::string& output : {std::string("."), std::string("/"), std::string(".."),
                                      dir.path(), path("start") + "/../start"}) {
        option_list options = base_options();
        // This counts on base_options() keeping the output folder at index 2. If the order there
        // changes, another option is dropped and the settings name two output folders.
        options.erase(options.begin() + 2);  // the output folder comes next
        options.emplace_back("output_folder", output);
        options.emplace_back("clear_output_folder", "1");
        write_file(path("start/vantrel.xml"), settings_file(options));
        const auto r = run({VANTREL_PATH}, path("start"));
        EXPECT_EQ(r.exit_code, 1) << output;
        EXPECT_NE(r.out.find("output folder '" + output +
                             "' holds the start folder - it cannot be cleared\naborting\n"),
                  std::string::npos)
            << r.out;
        // The settings file lies inside every one of the five folders, so it would be among the
        // first losses if clearing had begun. It is written anew for each value, so the check
        // speaks for this run only.
        EXPECT_TRUE(exists(path("start/vantrel.xml")));
    }
}

// One document out of two cannot be saved. The pass still goes on to the second machine and prints
// "finished", but it counts the loss and ends with exit code 1, so a script does not take the
// results for complete.
TEST_F(HostileInputTest, DocumentsThatCouldNotBeSavedFailThePass) {
    write_file(path("given.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" "
               "sourcefile=\"b.c\"/></vemu>");
    // A folder where the document of "a" would go: it cannot be renamed into place.
    make_dirs(path("out/a.xml"));
    option_list options = base_options();
    options.emplace_back("listxml_file", "given.xml");
    // The pass resumes instead of clearing the output folder, since clearing would remove the
    // folder "a.xml" made above and with it the obstacle.
    options.emplace_back("resume", "1");
    const auto r = run_runner(options);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("could not save 'out/a.xml': could not create 'out/a.xml': Is a "
                         "directory\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n1 result documents could not be saved\nfinished\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(exists(path("out/b.xml")));
    // A document is first written under a hidden temporary name and then renamed. When the rename
    // fails, that temporary file has to be removed as well.
    EXPECT_FALSE(exists(path("out/.a.xml.partial")));
}

// Names with a line break, quotes, SQL, format directives, markup and extreme length go through
// the whole chain: listing, run, file name, result document and three kinds of report. None of
// them contains a slash, so each is still a single file name.
TEST_F(HostileInputTest, MachineNamesOfEveryKindAreSavedAndKeepToTheirLineInEveryReport) {
    // A document name of 254 bytes fits a name's 255; one of 4 KB does not, and says why.
    const std::string longest(250, 'l');
    const std::string too_long(4096, 't');
    // The first name is shaped so that its second half would pass for a report line about a
    // machine "fake" if the line break were written out raw.
    const std::vector<std::string> saved = {
        "nl\nfake (z.c): failing in every recorded pass",
        "q\"uo'te",
        "x'); DROP TABLE runs; --",
        "%n%s%x",
        "[[x]] **b** {{i}}",
        longest,
    };
    std::string listing = "<vemu>";
    for (const std::string& name : saved) {
        listing += "<game name=\"" + xml_escape(name) + "\" sourcefile=\"z.c\"/>";
    }
    listing += "<game name=\"" + too_long + "\" sourcefile=\"z.c\"/></vemu>";
    // Replaced by the XML reference, as a listing writes a line break in an attribute.
    std::string::size_type at;
    // An XML parser turns a raw line break in an attribute value into a space, so the name would
    // arrive changed; a character reference survives. The loop ends because the replacement holds
    // no line break itself.
    while ((at = listing.find('\n')) != std::string::npos) {
        listing.replace(at, 1, "&#10;");
    }
    write_file(path("given.xml"), listing);
    // Exit code 2 is the "(2)" awaited in the plain report. With no output and no snapshots there
    // is nothing to add further lines to a run, which the line counts below depend on.
    write_file(path("scenario"), "* exit 2\n* stdout\n* snapshots 0\n");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    option_list options = base_options();
    options.emplace_back("listxml_file", "given.xml");
    const auto r = run_runner(options);
    // The failure comes from the one name that is too long; the exit code 2 of the machines is a
    // result and does not fail the pass.
    EXPECT_EQ(r.exit_code, 1) << r.out;
    for (const std::string& name : saved) {
        EXPECT_TRUE(exists(path("out/" + name + ".xml"))) << name;
    }
    // The message is matched by its two ends, on either side of the temporary file's name. That
    // name cannot hold the whole machine name, which would be over the limit before a rename was
    // tried.
    EXPECT_NE(r.out.find("could not save 'out/" + too_long + ".xml': could not rename 'out/."),
              std::string::npos)
        << r.out.substr(r.out.size() - 200);
    EXPECT_NE(r.out.find(".partial' to 'out/" + too_long + ".xml': File name too long\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n1 result documents could not be saved\nfinished\n"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());

    // Each report tells each run on a line of its own, the line break shown as "\n".
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
            lines.push_back(text.substr(from, end - from));
        }
        return lines;
    };
    // An empty folder to compare with makes every document "missing", so the comparison prints one
    // line for each of the six runs.
    make_dirs(path("empty"));
    // The options are pasted unescaped into the "r" section, so they have to be XML already. The
    // line to find must match a whole line, not a part of one. Six runs are expected and not
    // seven, because the document of the longest name was not saved; the wiki format takes four
    // lines a run, 24 in all.
    struct report_case {
        std::string options;
        std::size_t lines;  // for the six runs
        std::string escaped_line;
    } reports[] = {
        {"", 6, "z.c: nl\\nfake (z.c): failing in every recorded pass (2)"},
        {"<option name=\"report_type\" value=\"1\"/>"
         "<option name=\"compare_folder\" value=\"empty\"/>",
         6, "nl\\nfake (z.c): failing in every recorded pass.xml - missing"},
        {"<option name=\"dokuwiki_format\" value=\"1\"/>", 6 * 4,
         "==== nl\\nfake (z.c): failing in every recorded pass ===="},
    };
    for (const report_case& c : reports) {
        write_file(path("brevlin.xml"),
                   "<brevlin><r><option name=\"xml_folder\" value=\"out\"/>"
                   "<option name=\"output_file\" value=\"report.txt\"/>" +
                       c.options + "</r></brevlin>");
        const auto report = run({BREVLIN_PATH, "r"}, dir.path());
        EXPECT_EQ(report.exit_code, 0) << report.out;
        const std::vector<std::string> lines = lines_of(read_file_text(path("report.txt")));
        EXPECT_EQ(lines.size(), c.lines) << c.options << "\n" << read_file_text(path("report.txt"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.escaped_line), lines.end())
            << c.escaped_line << "\n"
            << read_file_text(path("report.txt"));
        for (const std::string& line : lines) {
            // With a start position of 0, rfind can match only at the beginning of the line, so
            // this reads as "does not start with fake". The word itself may well stand later in a
            // line.
            EXPECT_NE(line.rfind("fake", 0), 0u) << line;
        }
    }
}

// The runner keeps files of its own in the output folder, where a result is saved under its
// machine's name. Names that would meet there are skipped with a message, and as a skip is no
// failure the exit code stays 0.
TEST_F(HostileInputTest, MachineNamesThatCollideWithTheRunnersFilesAreSkipped) {
    write_file(path("scenario"), "");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    // The emulator writes this listing itself, so it lands as out/listxml.xml.
    write_file(path("listing.xml"),
               "<nolt><machine name=\"listxml\" sourcefile=\"a.c\"/>"
               "<machine name=\"xpath_results\" sourcefile=\"a.c\"/>"
               "<machine name=\"sys\" sourcefile=\"a.c\"><softwarelist name=\"l\"/></machine>"
               "<machine name=\"sys_listsoftware\" sourcefile=\"a.c\"/>"
               "<machine name=\"-listxml\" sourcefile=\"a.c\"/>"
               "<machine name=\"ok\" sourcefile=\"a.c\"/></nolt>");
    env.emplace_back("STANDIN_LISTXML", path("listing.xml"));
    make_dirs(path("hash"));
    option_list options = base_options();
    // With software lists in use, the machine "sys" makes the runner store
    // out/sys_listsoftware.xml. That is the file the machine "sys_listsoftware" would overwrite,
    // so this clash depends on another machine of the same listing.
    options.emplace_back("use_softwarelist", "1");
    options.emplace_back("hashpath", "hash");
    const auto r = run_runner(options);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (const char* name : {"listxml", "xpath_results", "sys_listsoftware"}) {
        EXPECT_NE(r.out.find("machine name '" + std::string(name) +
                             "' would overwrite one of the runner's own files - skipped\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_NE(r.out.find("machine name '-listxml' would reach the emulator as an option - "
                         "skipped\n"),
              std::string::npos);
    std::vector<std::string> machines;
    for (const invocation& call : test_runs()) {
        // The machine name is the first argument of a test run. A name such as "-listxml" would
        // stand in that place and be read as an option, which is why it is skipped with a message
        // of its own.
        machines.push_back(call.args.at(0));
    }
    EXPECT_EQ(machines, (std::vector<std::string>{"sys", "ok"}));
    // The listing and the software listing are the emulator's, untouched by any result.
    EXPECT_EQ(read_file_text(path("out/listxml.xml")), read_file_text(path("listing.xml")));
    EXPECT_NE(read_file_text(path("out/sys_listsoftware.xml")).find("<softwarelists>"),
              std::string::npos);
}

// The first machine destroys the folder the runner works in. In the first pass the runner can make
// it again and all three machines run; in the second that is blocked, and the pass must stop
// instead of recording the later machines as failures.
TEST_F(HostileInputTest, ARemovedTemporaryFolderIsMadeAgainOrEndsThePass) {
    write_file(path("given.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"b.c\"/>"
               "<game name=\"c\" sourcefile=\"c.c\"/></vemu>");
    option_list options = base_options();
    options.emplace_back("listxml_file", "given.xml");
    options.emplace_back("clear_output_folder", "1");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));

    write_file(path("scenario"), "a dropini 1\n");
    auto r = run_runner(options);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The later machines ran with their INI, and none is recorded as not started.
    const auto runs = test_runs();
    ASSERT_EQ(runs.size(), 3u);
    // The last of the three runs is examined, so the INI file must have been put back and must
    // have stayed there for the machines after the loss.
    EXPECT_EQ(runs[2].files.count("ini vemu.ini"), 1u);
    EXPECT_NE(read_file_text(path("out/b.xml")).find("exitcode=\"0\""), std::string::npos);
    EXPECT_TRUE(leftovers().empty());

    // Both passes share this log, so it is removed to make the single run counted below belong to
    // the second pass.
    std::remove(path("standin.log").c_str());
    // In driver-list order, which the first pass's figures would change.
    std::remove(path("out/vtl_figures.txt").c_str());
    // The environment variable still points to this file, so writing it again is enough to change
    // what the machines do.
    write_file(path("scenario"), "a blockini 1\n");
    r = run_runner(options);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("could not create folder '"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\naborted\n"), std::string::npos) << r.out;
    // Exactly one run is expected because "a", which does the blocking, comes first. In another
    // order, machines ahead of it would be counted too.
    EXPECT_EQ(test_runs().size(), 1u);
    // The first pass did write this document, so its absence also depends on the output folder
    // having been cleared at the start of the second.
    EXPECT_FALSE(exists(path("out/b.xml")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(HostileInputTest, FoldersDeeperThanAnyPathAreDescribedAndCleared) {
    write_file(path("given.xml"),
               "<vemu><game name=\"deep\" sourcefile=\"a.c\"/><game name=\"next\" "
               "sourcefile=\"b.c\"/></vemu>");
    // 3000 nested folders named "d" make a path of about 6000 bytes, more than the 4096 that Linux
    // accepts in one call, so the tree cannot be read or deleted by full paths. Snapshots are
    // turned off because their folder would spoil the count and the check for an empty folder in
    // the second document.
    write_file(path("scenario"), "deep deep 3000\ndeep snapshots 0\nnext snapshots 0\n");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    option_list options = base_options();
    options.emplace_back("listxml_file", "given.xml");
    const auto r = run_runner(options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("could not stat"), std::string::npos);
    EXPECT_EQ(r.out.find("could not open"), std::string::npos);
    const std::string deep = read_file_text(path("out/deep.xml"));
    std::size_t folders = 0;
    // Stepping one character on after each hit keeps the search from finding the same folder
    // again. The document is searched as text and not parsed.
    for (std::size_t at = 0; (at = deep.find("<dir name=\"d\">", at)) != std::string::npos; ++at) {
        ++folders;
    }
    EXPECT_EQ(folders, 3000u);
    EXPECT_NE(deep.find("<file name=\"bottom\" size=\"5\""), std::string::npos);
    // The next machine starts in an empty folder, and nothing is left after the pass.
    EXPECT_EQ(read_file_text(path("out/next.xml")).find("<dir"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

// The machine replaces its run folder with a link to "victim". Describing, storing and deleting
// the run folder would each go through the link if it were followed, so the test checks the
// document, the output folder and the victim's files.
TEST_F(HostileInputTest, ARunFolderSwappedForALinkIsNeverFollowed) {
    // There is one file at the top and one a level below, so a shallow deletion is noticed as well
    // as a deep one.
    make_dirs(path("victim/inner"));
    write_file(path("victim/precious"), "keep me");
    write_file(path("victim/inner/also"), "and me");
    write_file(path("given.xml"),
               "<vemu><game name=\"swap\" sourcefile=\"a.c\"/><game name=\"next\" "
               "sourcefile=\"b.c\"/></vemu>");
    write_file(path("scenario"), "swap swaplink " + path("victim") + "\n");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    // Each value of store_output treats the files of a run in its own way after the machine ends,
    // so the link is tried against all three.
    for (const char* store : {"0", "1", "2"}) {
        option_list options = base_options();
        options.emplace_back("listxml_file", "given.xml");
        options.emplace_back("clear_output_folder", "1");
        options.emplace_back("store_output", store);
        const auto r = run_runner(options);
        EXPECT_EQ(r.exit_code, 0) << store;
        EXPECT_NE(r.out.find("was replaced by a link - not described\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(read_file_text(path("victim/precious")), "keep me") << store;
        EXPECT_EQ(read_file_text(path("victim/inner/also")), "and me") << store;
        EXPECT_EQ(read_file_text(path("out/swap.xml")).find("precious"), std::string::npos);
        // Also when output is to be stored, nothing may be moved or copied out of the link's
        // target.
        EXPECT_FALSE(exists(path("out/swap")));
        // The next machine had a folder of its own again.
        EXPECT_NE(read_file_text(path("out/next.xml")).find("<dir name=\"snap\">"),
                  std::string::npos);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(HostileInputTest, CapturedOutputBeyondTheLimitIsCutButKeptWhole) {
    write_file(path("given.xml"), "<vemu><game name=\"loud\" sourcefile=\"a.c\"/></vemu>");
    // 70 MB on standard output, and a failure that the report must show.
    write_file(path("scenario"), "loud stdout BEGIN\nloud flood 70000000\nloud exit 3\n");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    option_list options = base_options();
    options.emplace_back("listxml_file", "given.xml");
    options.emplace_back("store_output", "1");
    const auto r = run_runner(options);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string doc = read_file_text(path("out/loud.xml"));
    const std::int64_t whole = 5 + 70000000;
    const std::int64_t limit = 64 * 1024 * 1024;
    // The bytes kept and the bytes cut must add up to the whole: 70000005 - 67108864 = 2891141 is
    // the value expected in stdout_cut.
    EXPECT_NE(doc.find("stdout=\"BEGINxxxx"), std::string::npos);
    EXPECT_NE(doc.find("&#10;\" stdout_cut=\"" + std::to_string(whole - limit) + "\""),
              std::string::npos);
    // Escaped line feeds make the text a little longer than the bytes it holds.
    EXPECT_LT(doc.size(), static_cast<std::size_t>(limit + limit / 10));
    const auto kept = platform_size(path("out/loud/vtl_stdout_full.txt"));
    // The document is cut, but the stored file must hold all 70000005 bytes. A missing file would
    // show up here as -1.
    EXPECT_EQ(kept, whole);

    // The report builder reads the document back and shows the failure.
    write_file(path("brevlin.xml"),
               "<brevlin><r><option name=\"xml_folder\" value=\"out\"/>"
               "<option name=\"output_file\" value=\"report.txt\"/></r></brevlin>\n");
    const auto report = run({BREVLIN_PATH, "r"}, dir.path());
    EXPECT_EQ(report.exit_code, 0) << report.out;
    // Searching backwards from position 0 tests only the start of the report, so the heading must
    // come first and the captured text on the line after it.
    EXPECT_EQ(read_file_text(path("report.txt")).rfind("a.c: loud (3)\nBEGINxxx", 0), 0u);
}
