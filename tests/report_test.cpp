// brevlin on result documents as the runner writes them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "report/png_diff.hpp"
#include "results/run_figures.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

// Members are filled by position, so a case such as {"1", "o", "e"} depends on their order. A text
// set to nullopt leaves its attribute out of the document, while an empty string writes the
// attribute with an empty value; the tests need both, since the two can be told apart in a report.
struct result_spec {
    std::string exitcode = "0";
    std::optional<std::string> out = std::string("");
    std::optional<std::string> err = std::string("");
};

// A result document in the runner's form.
std::string document(const std::string& root_attributes, const std::vector<result_spec>& results,
                     const std::string& before = "", const std::string& after = "") {
    // The root attributes go in as given, without escaping, so the caller must pass well-formed
    // pairs such as name="m". What is in "before" stands ahead of the results and what is in
    // "after" behind them, which matters for devices elements.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<output " + root_attributes + ">\n" + before;
    for (const result_spec& r : results) {
        text += "  <result exitcode=\"" + r.exitcode + "\"";
        // A missing text is no attribute at all, which is how the tests reach the "(absent)"
        // forms. Captured texts are escaped here, so a case may hold quotes, angle brackets and
        // the like.
        if (r.out) {
            text += " stdout=\"" + xml_escape(*r.out) + "\"";
        }
        if (r.err) {
            text += " stderr=\"" + xml_escape(*r.err) + "\"";
        }
        text += "/>\n";
    }
    return text + after + "</output>\n";
}

}  // namespace

// The tests below follow one path: doc() fills the xml folder, report() writes the settings and
// runs the program in the test's folder, and the text of the report file comes back for
// comparison. Tests that need another command line, a memory limit or another output file write
// brevlin.xml themselves and call run() directly.
class ReportTest : public ::testing::Test {
  protected:
    // The folder must be there before the first doc() call, which writes straight into it. A test
    // that adds no document therefore runs on a folder that exists and is empty.
    void SetUp() override { make_dirs(dir / "xml"); }
    // Writing a name a second time replaces the earlier document, and tests use this to try
    // several contents within one folder. Documents under other names stay and are part of later
    // reports in the same test.
    void doc(const std::string& name, const std::string& content) {
        write_file(dir / ("xml/" + name), content);
    }
    // Runs brevlin with one section of the given options and gives the report.
    // A folder with a document that does not parse gives the report and status 1.
    std::string report(const std::vector<std::pair<std::string, std::string>>& options,
                       program_result* result = nullptr, int expected_exit = 0) {
        // The two options a report cannot do without come first, and the caller's follow in the
        // order given. Keys and values are put in unescaped, so they must not hold characters that
        // XML reserves.
        std::string settings =
            "<brevlin>\n  <r>\n    <option name=\"xml_folder\" value=\"xml\"/>\n"
            "    <option name=\"output_file\" value=\"report.txt\"/>\n";
        for (const auto& [key, value] : options) {
            settings += "    <option name=\"" + key + "\" value=\"" + value + "\"/>\n";
        }
        write_file(dir / "brevlin.xml", settings + "  </r>\n</brevlin>\n");
        // The program runs inside the temporary folder, so the relative names in the settings, and
        // brevlin.xml itself, are looked up there.
        const program_result r = run({BREVLIN_PATH, "r"}, dir.path());
        // An EXPECT is used because a fatal ASSERT needs a function that returns void, and this
        // one returns the report. After a wrong status the caller's comparison still runs, with
        // the program's output shown beside it.
        EXPECT_EQ(r.exit_code, expected_exit) << r.out;
        if (result != nullptr) {
            *result = r;
        }
        return read_file_text(dir / "report.txt");
    }

    // GoogleTest makes a new fixture object for each test, so each has a folder of its own and no
    // document or report carries over from one test to another.
    scoped_temp_dir dir;
};

// One result per case, to show which condition makes an entry and which texts the entry holds. A
// failing exit code brings both texts; with exit code 0 the text that carries the finding is shown
// alone, so the clipped case gives its standard output and drops "e". A count of 0% samples is no
// finding, and a print option on an empty or absent text gives nothing. A reset scope message
// makes an entry with a heading line and no text in this form.
TEST_F(ReportTest, FindingsWithTheirSettings) {
    const std::string root = "name=\"m\" sourcefile=\"m.c\"";
    struct {
        result_spec result;
        std::vector<std::pair<std::string, std::string>> options;
        std::string plain;  // the expected report, plain form
    } cases[] = {
        {{"0", "fine", "fine"}, {}, ""},
        {{"1", "o", "e"}, {}, "m.c: m (1)\no\ne\n"},
        {{"1", "", ""}, {}, "m.c: m (1)\n"},
        {{"4", "o", "e"}, {}, "m.c: m (4)\no\ne\n"},
        {{"4", "o", "e"}, {{"ignore_exitcode_4", "1"}}, ""},
        {{"0", "o", "x --- memory leak warning --- y"}, {}, ""},
        {{"0", "o", "x --- memory leak warning --- y"},
         {{"show_memleaks", "1"}},
         "m.c: m (0)\nx --- memory leak warning --- y\n"},
        {{"0", "sound: 3% samples clipped", "e"},
         {{"show_clipped", "1"}},
         "m.c: m (0)\nsound: 3% samples clipped\n"},
        {{"0", "sound: 0% samples clipped", "e"}, {{"show_clipped", "1"}}, ""},
        {{"0", "sound: 3% samples clipped", "e"}, {}, ""},
        {{"0", "o", "a called within reset scope by b"}, {}, "m.c: m (0)\n"},
        {{"0", "o", "e"}, {{"print_stdout", "1"}}, "m.c: m (0)\no\n"},
        {{"0", "o", "e"}, {{"print_stderr", "1"}}, "m.c: m (0)\ne\n"},
        {{"0", "", ""}, {{"print_stdout", "1"}, {"print_stderr", "1"}}, ""},
        {{"0", std::nullopt, std::nullopt}, {{"print_stdout", "1"}}, ""},
        {{"2", std::nullopt, std::nullopt}, {}, "m.c: m (2)\n"},
    };
    // The same m.xml is rewritten for each case, so the folder holds one document at a time and a
    // report can only speak of the current case. The label names the exit code and standard error,
    // with "-" for an absent one.
    for (const auto& c : cases) {
        doc("m.xml", document(root, {c.result}));
        EXPECT_EQ(report(c.options), c.plain)
            << c.result.exitcode << " " << c.result.err.value_or("-");
    }
}

// Fixes the order of the pieces in the heading line: bios, ramsize, dipswitch, configuration,
// devices, autosave, then the exit code. The three results share the root's settings, so the whole
// line is repeated for exit codes 3 and 5, while the middle result, with code 0 and empty texts,
// leaves no trace. For code 5 the empty standard output adds no blank line before "x".
TEST_F(ReportTest, PlainFormPieceByPiece) {
    doc("m_v.xml", document("name=\"m\" sourcefile=\"m.c\" autosave=\"yes\" bios=\"v2\" "
                            "ramsize=\"128\" dipswitch=\"Lives\" "
                            "dipvalue=\"5\" configuration=\"Display\" confsetting=\"Mono\"",
                            {{"3", "out\nline", "err"}, {"0", "", ""}, {"5", "", "x"}},
                            "  <devices cart=\"starfield\" flop=\"a b\"/>\n"));
    EXPECT_EQ(report({}),
              "m.c: m (bios v2) (ramsize 128) (dipswitch Lives value 5) (configuration Display "
              "value Mono) "
              "(cart starfield) (flop a b) (autosave) (3)\nout\nline\nerr\n"
              "m.c: m (bios v2) (ramsize 128) (dipswitch Lives value 5) (configuration Display "
              "value Mono) "
              "(cart starfield) (flop a b) (autosave) (5)\nx\n");
}

// The same settings as wiki mark-up, where each entry repeats its heading and list and closes with
// an empty line. The second result has exit code 0 and is there for its reset scope message:
// unlike the plain form, this form prints the standard error, and the standard output "o" is left
// out.
TEST_F(ReportTest, DokuWikiFormPieceByPiece) {
    doc("m_v.xml", document("name=\"m\" sourcefile=\"m.c\" autosave=\"yes\" bios=\"v2\" "
                            "ramsize=\"128\" dipswitch=\"Lives\" "
                            "dipvalue=\"5\" configuration=\"Display\" confsetting=\"Mono\"",
                            {{"3", "out", "err"}, {"0", "o", "called within reset scope by z"}},
                            "  <devices cart=\"starfield\"/>\n"));
    const std::string entry_body =
        "  * BIOS: ''v2''\n"
        "  * Ramsize: ''128''\n"
        "  * Dipswitch: ''Lives'' Value: ''5'' \n"
        "  * Configuration: ''Display'' Value: ''Mono'' \n"
        "  * Device: ''cart starfield''\n"
        "  * Autosave: ''yes''\n";
    EXPECT_EQ(report({{"dokuwiki_format", "1"}}),
              "===== m.c =====\n"
              "==== m ====\n" +
                  entry_body +
                  "  * Error code: ''3''\n"
                  "<code>\nout\n</code>\n"
                  "<code>\nerr\n</code>\n"
                  "\n"
                  "==== m ====\n" +
                  entry_body +
                  "  * Error code: ''0''\n"
                  "<code>\ncalled within reset scope by z\n</code>\n"
                  "\n");
}

// The position of a devices element decides which results it describes. In the first document it
// follows the only result, so nothing is shown. In the second, result 1 gets "a 1" and result 2
// gets "b 2" alone: a later devices element replaces the earlier one and does not add to it. The
// unknown element at the end changes nothing.
TEST_F(ReportTest, DevicesApplyToTheResultsAfterThem) {
    doc("m.xml", document("name=\"m\" sourcefile=\"m.c\"", {{"1", "", ""}}, "",
                          "  <devices cart=\"late\"/>\n"));
    EXPECT_EQ(report({}), "m.c: m (1)\n");
    doc("m.xml",
        "<output name=\"m\" sourcefile=\"m.c\"><devices a=\"1\"/><result exitcode=\"1\"/><devices "
        "b=\"2\"/>"
        "<result exitcode=\"2\"/><other/></output>");
    EXPECT_EQ(report({}), "m.c: m (a 1) (1)\nm.c: m (b 2) (2)\n");
}

// A dipswitch without its value and a configuration without its setting are left out whole, with
// no placeholder. A missing name, source file or exit code is written as "(absent)". The first
// result has no attributes and makes no entry, so an absent exit code is not a failure by itself;
// the second is reported for its reset scope message.
TEST_F(ReportTest, PiecesNeedBothHalvesAndAbsentValuesHaveAPlaceholder) {
    doc("m.xml",
        "<output dipswitch=\"D\" configuration=\"C\"><result/><result stderr=\"called within reset "
        "scope by x\"/></output>");
    EXPECT_EQ(report({}), "(absent): (absent) ((absent))\n");
    EXPECT_EQ(report({{"dokuwiki_format", "1"}}),
              "===== (absent) =====\n==== (absent) ====\n  * Error code: ''(absent)''\n"
              "<code>\ncalled within reset scope by x\n</code>\n\n");
}

// Most files here hold a document that would be reported if it were read, so a file wrongly taken
// in shows up as an extra entry. The one entry expected comes from run.xml.old: ".xml" may stand
// inside the name, but its case counts, so run.XML is passed over. A folder whose name ends in
// .xml is not entered, and names with listxml or listsoftware are skipped, also with a further
// ending.
TEST_F(ReportTest, WhichFilesAreResultDocuments) {
    const std::string failing = document("name=\"m\" sourcefile=\"m.c\"", {{"1", "", ""}});
    doc("listxml.xml", failing);
    // The runner's own files beside the documents: the selection, and software listings
    // that a real emulator writes as plain text or with a document type that is not valid.
    doc("xpath_results.xml", failing);
    doc("m_listsoftware.xml", "\"m\" has no software lists\n");
    doc("n_listsoftware.xml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelists [\n<!ELEMENT softwarelists ANY>\n"
        "<!ELEMENT softwarelists ANY>\n]>\n<softwarelists/>\n");
    doc("old_listxml.xml.bak", failing);
    doc("run.xml.old", failing);
    doc("run.XML", failing);
    doc("notes.txt", failing);
    make_dirs(dir / "xml/folder.xml");
    write_file(dir / "xml/folder.xml/inner.xml", failing);
    doc("broken.xml", "<output name=\"x\"");
    program_result r;
    EXPECT_EQ(report({}, &r, 1), "m.c: m (1)\n");
    // The console names a document before reading it, so the parse failure stands right after
    // broken.xml. The files that were passed over are not named at all, which makes this
    // comparison the stricter check of the selection. The broken document sets the exit status to
    // 1, yet the next one is still read and reported.
    EXPECT_EQ(r.out, "brevlin " KIT_VERSION
                     "\nusing configuration 'brevlin.xml'\nbroken.xml\n"
                     "could not parse 'xml/broken.xml'\nrun.xml.old\n");
}

// The documents alternate between two source files, so that grouping changes the order: c1 is read
// after b1 but moves up beside a2 under A.c. The passing a1 adds no entry. The broken d0 sets
// status 1 in all three runs without costing the others their place in the report.
TEST_F(ReportTest, GroupedModeOrdersByFirstSeenSourceFile) {
    doc("a1.xml", document("name=\"a1\" sourcefile=\"A.c\"", {{"0", "", ""}}));
    doc("a2.xml", document("name=\"a2\" sourcefile=\"A.c\"", {{"1", "", ""}}));
    doc("b1.xml", document("name=\"b1\" sourcefile=\"B.c\"", {{"1", "", ""}}));
    doc("c1.xml", document("name=\"c1\" sourcefile=\"A.c\"", {{"2", "", ""}}));
    doc("d0.xml", "<output name=\"d0\" sourcefile=\"B.c\"");
    program_result r;
    EXPECT_EQ(report({{"group_data", "1"}}, &r, 1), "A.c: a2 (1)\nA.c: c1 (2)\nB.c: b1 (1)\n");
    // Grouped mode collects the documents before it writes, which shows as the "creating
    // report..." line after the last document name. The direct mode's output in the test of file
    // selection has no such line.
    EXPECT_EQ(r.out, "brevlin " KIT_VERSION
                     "\nusing configuration "
                     "'brevlin.xml'\na1.xml\na2.xml\nb1.xml\nc1.xml\nd0.xml\n"
                     "could not parse 'xml/d0.xml'\ncreating report...\n");
    // The group heading stands before the group's first reported entry, once.
    EXPECT_EQ(report({{"group_data", "1"}, {"dokuwiki_format", "1"}}, nullptr, 1),
              "===== A.c =====\n==== a2 ====\n  * Error code: ''1''\n\n"
              "==== c1 ====\n  * Error code: ''2''\n\n"
              "===== B.c =====\n==== b1 ====\n  * Error code: ''1''\n\n");
    // Direct mode: every document gets its own heading.
    EXPECT_EQ(report({{"dokuwiki_format", "1"}}, nullptr, 1),
              "===== A.c =====\n==== a2 ====\n  * Error code: ''1''\n\n"
              "===== B.c =====\n==== b1 ====\n  * Error code: ''1''\n\n"
              "===== A.c =====\n==== c1 ====\n  * Error code: ''2''\n\n");
}

// A folder without documents is no error: the status is 0 and the report file is made, empty. The
// existence check is separate because the text alone may not tell an empty file from one that was
// not written. A folder that does not exist ends the same way.
TEST_F(ReportTest, EmptyFolder) {
    program_result r;
    EXPECT_EQ(report({{"group_data", "1"}}, &r), "");
    EXPECT_TRUE(exists(dir / "report.txt"));
    EXPECT_NE(r.out.find("creating report...\n"), std::string::npos);
    EXPECT_EQ(report({{"xml_folder", "missing"}}), "");
}

TEST_F(ReportTest, ComparisonReport) {
    make_dirs(dir / "new");
    // An empty new_doc means that the other folder gets no file of that name, which is the
    // "missing" case. The old document goes to the xml folder, whose files the comparison walks
    // through.
    auto pair = [&](const std::string& name, const std::string& old_doc,
                    const std::string& new_doc) {
        doc(name, old_doc);
        if (!new_doc.empty()) {
            write_file(dir / ("new/" + name), new_doc);
        }
    };
    // The two snapshot results differ in their second picture alone, bb against cc. As equal.xml
    // is expected to give no difference, this pins that the comparison looks at a document's first
    // png_crc and not at the later ones.
    const std::string snap_a =
        "  <result exitcode=\"0\" stderr=\"\"><dir name=\"snap\"><dir name=\"m\">"
        "<file name=\"0000.png\" png_crc=\"aa\"/><file name=\"0001.png\" "
        "png_crc=\"bb\"/></dir></dir></result>\n";
    const std::string snap_b =
        "  <result exitcode=\"0\" stderr=\"\"><dir name=\"snap\"><dir name=\"m\">"
        "<file name=\"0000.png\" png_crc=\"aa\"/><file name=\"0001.png\" "
        "png_crc=\"cc\"/></dir></dir></result>\n";
    pair("equal.xml", "<output name=\"e\" sourcefile=\"e.c\">" + snap_a + "</output>",
         "<output name=\"e\" sourcefile=\"e.c\">" + snap_b + "</output>");
    pair("gone.xml", "<output name=\"g\" sourcefile=\"g.c\"/>", "");
    // The exit code is taken from the first result, 0 against 1, so the second results' 9 against
    // 0 is not reported. The picture value is sought through the whole document: the new one has
    // its first picture in the second result, and "aa" is found there against an absent old value.
    pair("moved.xml",
         "<output name=\"m\" sourcefile=\"m.c\"><result exitcode=\"0\" stderr=\"\"/><result "
         "exitcode=\"9\"/></output>",
         "<output name=\"m\" sourcefile=\"m.c\"><result exitcode=\"1\" stderr=\"\"/>" + snap_a +
             "</output>");
    pair("text.xml",
         "<output name=\"t\" sourcefile=\"t.c\"><result exitcode=\"0\" stderr=\"a\"/></output>",
         "<output name=\"t\" sourcefile=\"t.c\"><result exitcode=\"0\"/></output>");
    // When the old document does not parse, its values count as absent and are compared all the
    // same. The heading names the old document's machine, so it reads "(absent)" although the new
    // one is named "u". This document is also why the run is expected to end with status 1.
    pair("unparsable.xml", "<output", "<output name=\"u\"><result exitcode=\"0\"/></output>");
    // A document that exists in the other folder alone is not part of the comparison, and the
    // expected report has no line for it. The dokuwiki_format option below likewise leaves this
    // report type's form unchanged.
    write_file(dir / "new/only_new.xml", "<output/>");
    EXPECT_EQ(report({{"report_type", "1"}, {"compare_folder", "new"}, {"dokuwiki_format", "1"}},
                     nullptr, 1),
              "gone.xml - missing\n"
              "m.c: m\n"
              "'exitcode' differs\n\told: 0\n\tnew: 1\n"
              "'png_crc' differs\n\told: (absent)\n\tnew: aa\n"
              "t.c: t\n"
              "'stderr' differs\n\told: a\n\tnew: (absent)\n"
              "(absent): (absent)\n"
              "'exitcode' differs\n\told: (absent)\n\tnew: 0\n");
}

// A real build's pass, where nearly every run fails naming its own missing files: the runs
// whose texts end alike are one entry, its first run whole and the others by name, each
// with the lines of its own on a click (a line that only names the run's machine is not
// its own); a run that failed otherwise stands in its source file's section as before.
TEST_F(ReportTest, TheHtmlReportGivesRunsThatFailedAlikeOneEntry) {
    const std::string last = "Required files are missing, the machine cannot be run.\n";
    // The five runs spread over s0.c and s1.c, so the shared entry must reach across source files.
    // Each error text has a line common to all, a line that differs by the machine's name alone, a
    // line with a number of its own, such as 102-77.bin for m2, and the common last line by which
    // the runs are joined.
    for (int i = 1; i <= 5; ++i) {
        const std::string m = "m" + std::to_string(i);
        doc(m + ".xml",
            document("name=\"" + m + "\" sourcefile=\"s" + std::to_string(i % 2) + ".c\"",
                     {{"2", "",
                       "sound: no device\n" + m + ".1a NOT FOUND (tried in " + m + ")\n" +
                           std::to_string(100 + i) + "-77.bin NOT FOUND (tried in " + m + ")\n" +
                           last}}));
    }
    doc("lone.xml", document("name=\"lone\" sourcefile=\"l.c\"", {{"139", "", "crashed\n"}}));
    doc("fine.xml", document("name=\"fine\" sourcefile=\"l.c\"", {{"0", "", ""}}));
    // What each run used: every joined run's line says its own.
    std::string figures = std::string(k_figures_heading) + "\n";
    for (int i = 1; i <= 5; ++i) {
        // One tab-separated line per run: machine, document, wall seconds, processor seconds, peak
        // memory and how it ended. The document name ties the line to its run. The peak of 2048 is
        // shown on the page as 2.0 MiB.
        figures += "m" + std::to_string(i) + "\tm" + std::to_string(i) + ".xml\t" +
                   std::to_string(i) + ".000\t0.500\t2048\texited\n";
    }
    write_file(dir / "xml/vtl_figures.txt", figures);
    report({{"report_type", "2"}, {"group_data", "1"}});
    const std::string page = read_file_text(dir / "report.txt");
    const std::size_t alike = page.find("<section id=\"alike\">");
    // The searches that follow start at this position, so the test stops here when the section is
    // missing instead of reporting a string of failures that follow from it.
    ASSERT_NE(alike, std::string::npos) << page;
    EXPECT_NE(page.find("<h3>5 runs: exit code - standard error: &quot;Required files are "
                        "missing, the machine cannot be run.&quot;</h3>",
                        alike),
              std::string::npos);
    EXPECT_NE(page.find("<h3>m1 <small>m1.xml</small></h3>", alike), std::string::npos);
    for (int i = 2; i <= 5; ++i) {
        const std::string m = "m" + std::to_string(i);
        // The expected item is built up to the start of its details, for m2: its name, s0.c, a
        // wall time of 2.000 s and the summary's first words. The loop starts at 2 because m1 is
        // the run shown whole.
        const std::size_t item =
            page.find("<li>" + m + " <small>s" + std::to_string(i % 2) +
                      ".c</small> <span class=\"figures\">wall " + std::to_string(i) +
                      ".000 s, processor 0.500 s, peak 2.0 MiB</span><details><summary>its "
                      "standard error");
        ASSERT_NE(item, std::string::npos) << m << "\n" << page;
        // The item is cut at its next line break, so the checks below speak of this run's own part
        // and not of m1's full text or a neighbour's item. Its number line must be there; the .1a
        // line, which differs by machine name alone, and the shared sound line must not.
        const std::string own = page.substr(item, page.find('\n', item) - item);
        EXPECT_NE(own.find(std::to_string(100 + i) + "-77.bin NOT FOUND (tried in " + m + ")"),
                  std::string::npos)
            << own;
        EXPECT_EQ(own.find(".1a NOT FOUND"), std::string::npos) << own;
        EXPECT_EQ(own.find("sound: no device"), std::string::npos) << own;
    }
    // The crash alone keeps its entry in its section; the summary counts every run.
    const std::size_t lone = page.find("<h3>lone <small>lone.xml</small></h3>");
    EXPECT_GT(lone, page.find("<h2>l.c</h2>"));
    EXPECT_NE(page.find("id=\"alike\">5<"), std::string::npos);
    // Joining runs does not lower the count of findings: five alike and the lone crash make 6,
    // while fine.xml adds none.
    EXPECT_NE(page.find("id=\"findings\">6<"), std::string::npos);

    // Runs that fail by what they print alone are headed as they have it.
    for (int i = 1; i <= 3; ++i) {
        // With exit code 0 and no error text, these three become findings through print_stdout
        // alone. Their speeds, 91 to 93%, differ in the number, which the shared heading writes as
        // an escaped <n>, so the runs still count as alike.
        const std::string m = "p" + std::to_string(i);
        doc(m + ".xml", document("name=\"" + m + "\" sourcefile=\"p.c\"",
                                 {{"0", "Average speed: " + std::to_string(90 + i) + "%\n", ""}}));
    }
    const std::string printed =
        report({{"report_type", "2"}, {"group_data", "1"}, {"print_stdout", "1"}});
    static const std::regex heading("<h3>3 runs: ([^<]*)</h3>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(printed, m, heading)) << printed;
    // The heading joins its parts with " - ". These runs have no exit code part, so the heading
    // must start with the next part and not with a leftover separator.
    EXPECT_EQ(m[1].str().rfind(" - ", 0), std::string::npos) << m[1];
    EXPECT_NE(m[1].str().find("standard output: &quot;Average speed: &lt;n&gt;%&quot;"),
              std::string::npos)
        << m[1];
}

// A text one run alone has is shown against the nearest text: its machine's other variant
// before it, rather than another machine's text that begins alike.
TEST_F(ReportTest, ATextIsShownAgainstItsOwnMachinesVariantFirst) {
    // Twenty lines that all the texts share make the other machine's text a plausible nearest
    // match. The variants of m have one more line in common, "m.rom NOT FOUND", and differ in the
    // last two.
    std::string start;
    for (int line = 0; line < 20; ++line) {
        start += "ALSA lib pcm.c:" + std::to_string(2600 + line) + " Unknown PCM default\n";
    }
    // Two runs of another machine share a text that begins alike.
    for (const char* other : {"o1", "o2"}) {
        doc(std::string(other) + ".xml",
            document("name=\"other\" sourcefile=\"o.c\"",
                     {{"2", "", start + "other.rom NOT FOUND\nother: cannot run\n"}}));
    }
    const std::vector<std::string> bioses = {"alpha", "beta", "gamma"};
    for (const std::string& bios : bioses) {
        doc("m_" + bios + ".xml", document("name=\"m\" sourcefile=\"m.c\"",
                                           {{"2", "",
                                             start + "m.rom NOT FOUND\nm_" + bios +
                                                 ".rom NOT FOUND\nm: " + bios + " cannot run\n"}}));
    }
    const std::string page = report({{"report_type", "2"}});
    // alpha is not checked here: it comes first by file name, so no earlier variant of its machine
    // exists for it to be shown against. beta and gamma each have one.
    for (const std::string& bios : {std::string("beta"), std::string("gamma")}) {
        const std::size_t entry = page.find("<small>m_" + bios + ".xml</small>");
        ASSERT_NE(entry, std::string::npos) << page;
        // The entry is cut at the end of its article, so the negative checks below are about this
        // run alone. The shared PCM lines do stand elsewhere on the page, in the text that the
        // link leads to.
        const std::string own = page.substr(entry, page.find("</article>", entry) - entry);
        EXPECT_NE(own.find("the text of <a href=\"#t"), std::string::npos) << own;
        EXPECT_NE(own.find("\">another variant of this machine</a> but for these lines"),
                  std::string::npos)
            << own;
        EXPECT_NE(own.find("<ins>+ m_" + bios + ".rom NOT FOUND</ins>"), std::string::npos) << own;
        EXPECT_EQ(own.find("other.rom"), std::string::npos) << own;
        EXPECT_EQ(own.find("Unknown PCM default"), std::string::npos) << own;
    }
    // Every link leads to an anchor in the page.
    static const std::regex link("href=\"#(t[0-9]+)\"");
    // The iterator keeps pointers into the page and to the expression, so both have to be named
    // objects that outlive the loop.
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it) {
        EXPECT_NE(page.find("id=\"" + (*it)[1].str() + "\""), std::string::npos) << (*it)[1];
    }
}

// The HTML comparison says newly failing and fixed as every report does, by the judging
// settings, and names a document of the other folder that does not parse as such.
// Every finding is said in every report: a run that fails only by its standard output
// (print_stdout) or its standard error (print_stderr) is named so in the HTML report.
TEST_F(ReportTest, TheHtmlReportNamesEveryFinding) {
    // Both runs exit with 0 and hold nothing but a text, so their findings exist through the two
    // print options alone. The summary's id contains the finding's name unchanged, with its space.
    doc("o.xml", document("name=\"o\" sourcefile=\"o.c\"", {{"0", "hello", ""}}));
    doc("e.xml", document("name=\"e\" sourcefile=\"e.c\"", {{"0", "", "oops"}}));
    const std::string page =
        report({{"report_type", "2"}, {"print_stdout", "1"}, {"print_stderr", "1"}});
    EXPECT_NE(page.find("<p class=\"finding\">standard output</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p class=\"finding\">standard error</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("id=\"finding-standard output\""), std::string::npos) << page;
}

TEST_F(ReportTest, TheHtmlComparisonJudgesAsEveryReportDoes) {
    make_dirs(dir / "new");
    const auto pair = [&](const std::string& name, const std::string& old_code,
                          const std::string& new_doc) {
        doc(name + ".xml",
            document("name=\"" + name + "\" sourcefile=\"s.c\"", {{old_code, "", ""}}));
        write_file(dir / ("new/" + name + ".xml"), new_doc);
    };
    const auto exiting = [](const std::string& name, const std::string& code) {
        return document("name=\"" + name + "\" sourcefile=\"s.c\"", {{code, "", ""}});
    };
    // Four changes, one for each way of counting: "four" fails newly unless exit code 4 is
    // ignored, "broke" fails newly in either case, "mended" is fixed, and "garbled" cannot be read
    // in the other folder.
    pair("four", "0", exiting("four", "4"));
    pair("broke", "0", exiting("broke", "1"));
    pair("mended", "1", exiting("mended", "0"));
    pair("garbled", "1", "<output name=");
    // The outer value is the ignore_exitcode_4 setting and the other the expected count of newly
    // failing runs: with "0" both "four" and "broke" count, giving 2, and with "1" only "broke"
    // does. The fixed and unreadable counts stay at 1 either way, so the garbled document is not
    // taken for a fixed run although its old code was 1.
    for (const auto& [ignore, newly] : {std::pair{"0", "2"}, std::pair{"1", "1"}}) {
        report({{"report_type", "2"}, {"compare_folder", "new"}, {"ignore_exitcode_4", ignore}});
        const std::string page = read_file_text(dir / "report.txt");
        EXPECT_NE(page.find("id=\"newly-failing\">" + std::string(newly) + "<"), std::string::npos)
            << "ignore_exitcode_4 " << ignore;
        EXPECT_NE(page.find("id=\"newly-passing\">1<"), std::string::npos);
        EXPECT_NE(page.find("id=\"unreadable\">1<"), std::string::npos);
        EXPECT_NE(page.find("does not parse in the other folder"), std::string::npos);
    }
}

TEST_F(ReportTest, StartUpFailures) {
    // The cases run in the order of the program's own start-up checks: argument count, settings
    // file, root element, section, required options, and last the output file. compare_folder is
    // asked for once report_type is 1. The version stands in these texts as a literal, not as
    // KIT_VERSION, so a new version number has to be entered here too.
    struct {
        std::vector<std::string> args;
        std::string settings;
        std::string out;
    } cases[] = {
        {{}, "", "brevlin 0.71\nusage: brevlin <report_name>\n"},
        {{"a", "b"}, "", "brevlin 0.71\nusage: brevlin <report_name>\n"},
        {{"r"}, "", "brevlin 0.71\n'brevlin.xml' does not exist\naborting\n"},
        {{"r"},
         "<vantrel/>",
         "brevlin 0.71\nusing configuration 'brevlin.xml'\ninvalid configuration - no 'brevlin' "
         "element\naborting\n"},
        {{"x"},
         "<brevlin><r/></brevlin>",
         "brevlin 0.71\nusing configuration 'brevlin.xml'\ncould not find configuration "
         "'x'\naborting\n"},
        {{"r"},
         "<brevlin><r><option name=\"output_file\" value=\"o\"/></r></brevlin>",
         "brevlin 0.71\nusing configuration 'brevlin.xml'\n'xml_folder' is empty or "
         "missing\naborting\n"},
        {{"r"},
         "<brevlin><r><option name=\"xml_folder\" value=\"x\"/></r></brevlin>",
         "brevlin 0.71\nusing configuration 'brevlin.xml'\n'output_file' is empty or "
         "missing\naborting\n"},
        {{"r"},
         "<brevlin><r><option name=\"xml_folder\" value=\"x\"/><option name=\"output_file\" "
         "value=\"o\"/>"
         "<option name=\"report_type\" value=\"1\"/></r></brevlin>",
         "brevlin 0.71\nusing configuration 'brevlin.xml'\n'compare_folder' is empty or "
         "missing\naborting\n"},
        {{"r"},
         "<brevlin><r><option name=\"xml_folder\" value=\"x\"/><option name=\"output_file\" "
         "value=\"no/o\"/></r></brevlin>",
         "brevlin 0.71\nusing configuration 'brevlin.xml'\ncould not create 'no/o': could not "
         "create 'no/.o.partial': No such file or directory\naborting\n"},
    };
    for (const auto& c : cases) {
        // A case without settings writes no file, and the third one expects that brevlin.xml does
        // not exist. Such cases must stay ahead of the first case with settings, because the file
        // it writes remains in the folder for the rest of the loop.
        if (!c.settings.empty()) {
            write_file(dir / "brevlin.xml", c.settings);
        }
        std::vector<std::string> argv{BREVLIN_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run(argv, dir.path());
        EXPECT_EQ(r.exit_code, 1);
        // The whole output is compared, so a further message or a changed order fails as well. In
        // the last case it also shows that the output is first created under a temporary name,
        // .o.partial, in the folder of the report.
        EXPECT_EQ(r.out, c.out);
    }
}

// A misspelt setting, and a report type no report has, are said before the report is
// written; the report is the one the Part's settings make of them.
TEST_F(ReportTest, AMisspeltSettingOrReportTypeIsNamed) {
    doc("m.xml", document("name=\"m\" sourcefile=\"m.c\"", {{"3"}}));
    program_result r;
    // The plain report is made first as the measure, and r is then overwritten by the second run,
    // so the messages checked below are those of the misspelt settings. Both runs must end with
    // status 0: the two mistakes are warnings.
    const std::string plain = report({}, &r);
    const std::string misspelt = report({{"shwo_memleaks", "1"}, {"report_type", "9"}}, &r);
    EXPECT_EQ(misspelt, plain);
    // The expected text is one unbroken piece, from the configuration line to the first document's
    // name. This proves that the warnings come before the documents are read, and in this order.
    EXPECT_NE(r.out.find("using configuration 'brevlin.xml'\n"
                         "unknown setting 'shwo_memleaks' in section 'r' of 'brevlin.xml' (did "
                         "you mean 'show_memleaks'?)\n"
                         "unknown report_type '9' in section 'r' of 'brevlin.xml' (the report "
                         "types are 0 to 7): the error report is written\n"
                         "m.xml\n"),
              std::string::npos)
        << r.out;
}

// The HTML report keeps a bounded key per group of runs that failed alike, whatever the
// length of their failure lines: 120 runs, each ending with a line of 1 MiB of its own, fit
// in 256 MiB of address space.
TEST_F(ReportTest, TheHtmlReportOfLongFailureLinesFitsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The skip returns from the test at once, so in a sanitizer build the documents below are not
    // even written.
    GTEST_SKIP() << "a sanitizer needs more address space than the limit";
#endif
    for (int i = 0; i < 120; ++i) {
        std::string line(1 << 20, 'x');
        // Moving the single 'y' to position i gives 120 different lines of equal length, so each
        // run's failure line is its own and none can share a stored copy. Together they come to
        // 120 MiB of the 256 MiB allowed.
        line[static_cast<std::size_t>(i)] = 'y';
        doc("m" + std::to_string(i) + ".xml",
            document("name=\"m" + std::to_string(i) + "\" sourcefile=\"s.c\"",
                     {{"1", "", "start\n" + line + "\n"}}));
    }
    std::string settings =
        "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" "
        "value=\"r.html\"/><option name=\"report_type\" value=\"2\"/></r></brevlin>";
    write_file(dir / "brevlin.xml", settings);
    // The shell counts the limit in KiB, and 262144 KiB are 256 MiB. It sets the limit on itself
    // and then becomes the program through exec, so the limit covers the program without touching
    // the test's own process.
    const program_result r =
        run({"/bin/sh", "-c", "ulimit -v 262144 && exec " BREVLIN_PATH " r"}, dir.path());
    // The last 300 characters are shown on failure. The comparison comes before the subtraction
    // because the sizes are unsigned and a shorter output would otherwise wrap to a huge start
    // position.
    EXPECT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_TRUE(exists(dir / "r.html"));
}

TEST_F(ReportTest, WriteErrorsFailTheReport) {
    // On Linux, /dev/full accepts being opened and refuses writes with "No space left on device",
    // so this tests an error in writing and not one in creating the file. Systems without the
    // device skip the test.
    if (!exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    doc("m.xml", document("name=\"m\" sourcefile=\"m.c\"", {{"1", std::string(100000, 'x'), ""}}));
    write_file(dir / "brevlin.xml",
               "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"/dev/full\"/></r></brevlin>");
    const auto r = run({BREVLIN_PATH, "r"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("could not write to '/dev/full': No space left on device\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ReportTest, LargeCapturedTextsAreRead) {
    const std::string big(50 * 1000 * 1000, 'y');
    doc("m.xml", document("name=\"m\" sourcefile=\"m.c\"", {{"1", big, ""}}));
    // Only the sizes are compared, so that a failure does not print fifty million characters. The
    // heading line has 11, the text 50,000,000, and one line break follows it, 50,000,012 in all.
    EXPECT_EQ(report({}).size(), std::string("m.c: m (1)\n").size() + big.size() + 1);
}

TEST_F(ReportTest, TimedOutRunsInEveryForm) {
    // The time-out is an attribute of the result beside the exit code, and its value appears in
    // the reports as the number of seconds. It is written by hand because document() has no place
    // for it.
    const std::string timed_out =
        "<output name=\"h\" sourcefile=\"h.c\">\n"
        "  <result exitcode=\"143\" timeout=\"30\" stdout=\"so far\" stderr=\"\"/>\n"
        "</output>\n";
    doc("h.xml", timed_out);
    EXPECT_EQ(report({}), "h.c: h (143)\nTimed out after 30 seconds\nso far\n");
    EXPECT_EQ(report({{"dokuwiki_format", "1"}}),
              "===== h.c =====\n==== h ====\n  * Error code: ''143''\n"
              "  * Timed out after 30 seconds\n<code>\nso far\n</code>\n\n");
    // A time-out is a finding of its own, also with an exit code that is ignored.
    doc("h.xml",
        "<output name=\"h\" sourcefile=\"h.c\"><result exitcode=\"4\" timeout=\"5\" stdout=\"\" "
        "stderr=\"\"/></output>");
    EXPECT_EQ(report({{"ignore_exitcode_4", "1"}}), "h.c: h (4)\nTimed out after 5 seconds\n");

    // In the comparison a changed limit is a difference; the same limit is none.
    make_dirs(dir / "new");
    // The first document is put back, since the step before replaced h.xml. Its counterpart
    // differs in the missing timeout alone, so no other line may appear; same.xml has equal copies
    // on both sides and adds nothing.
    doc("h.xml", timed_out);
    write_file(dir / "new/h.xml",
               "<output name=\"h\" sourcefile=\"h.c\"><result exitcode=\"143\" stdout=\"so far\" "
               "stderr=\"\"/></output>");
    doc("same.xml", timed_out);
    write_file(dir / "new/same.xml", timed_out);
    EXPECT_EQ(report({{"report_type", "1"}, {"compare_folder", "new"}}),
              "h.c: h\n'timeout' differs\n\told: 30\n\tnew: (absent)\n");
}

// A captured text that holds the code block's end tag stays inside the block: the tag is
// written so that DokuWiki does not read it as the end, and everything after it is still
// the text, not mark-up.
TEST_F(ReportTest, ACodeBlockHoldsATextThatNamesItsEnd) {
    doc("m.xml", document("name=\"m\" sourcefile=\"m.c\"",
                          {{"1", "before </code> **after**", "e </code>"}}));
    // The end tag gets a space before its bracket in both texts, while the real closing tags of
    // the two blocks stay as they are. The asterisks pass through unchanged, being plain text
    // within the block.
    EXPECT_EQ(report({{"dokuwiki_format", "1"}}),
              "===== m.c =====\n==== m ====\n  * Error code: ''1''\n"
              "<code>\nbefore </code > **after**\n</code>\n<code>\ne </code >\n</code>\n\n");
}

// The runner's figures files as the reports read them: a file named like one that is none,
// however large, costs no more than its first line; figures lines that no run could have
// are refused; and the totals count the folder's own runs alone, in a sum that cannot wrap.
TEST_F(ReportTest, FiguresFilesAreReadAsTheyShouldBe) {
    doc("a.xml", document("name=\"a\" sourcefile=\"s.c\"", {{"0", "", ""}}));
    doc("b.xml", document("name=\"b\" sourcefile=\"s.c\"", {{"1", "", ""}}));
    // Two lines are honest figures of the folder's runs, and they alone make up the totals
    // expected below: 1.000 + 2.000 = 3.000 s of wall time and 0.500 + 0.250 = 0.750 s of
    // processor time.
    std::string figures = std::string(k_figures_heading) + "\n" +
                          "a\ta.xml\t1.000\t0.500\t2048\texited\n" +
                          "b\tb.xml\t2.000\t0.250\t1024\texited\n" +
                          // A document the folder does not hold.
                          "gone\tgone.xml\t100.000\t100.000\t1024\texited\n";
    // Twelve-digit seconds, of a document the folder holds and of many it does not.
    figures += "a\ta.xml\t999999999999.000\t999999999999.000\t1024\texited\n";
    // The number of lines is chosen by the sum: 10001 times nearly 10^12 seconds is about 10^19
    // milliseconds, more than the roughly 9.22 * 10^18 that a signed 64-bit number can hold. A
    // total that took them in would wrap.
    for (int i = 0; i < 10001; ++i) {
        figures +=
            "x\tx" + std::to_string(i) + ".xml\t999999999999.000\t999999999999.000\t1024\texited\n";
    }
    write_file(dir / "xml/vtl_figures.txt", figures);
    // 2 GiB of nothing, and no heading.
    const std::string huge = dir / "xml/vtl_figures.shard1of2.txt";
    write_file(huge, "");
    // truncate() lengthens the empty file without writing its contents, so the test itself needs
    // neither the time nor, on a file system with sparse files, the room for 2 GiB. The 64-bit
    // type is needed because 2 << 30 does not fit in a 32-bit int.
    ASSERT_EQ(truncate(huge.c_str(), std::int64_t{2} << 30), 0);
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
    } cases[] = {
        {"HTML", {{"report_type", "2"}}},
        {"JUnit", {{"report_type", "3"}}},
        {"the error report recorded", {{"database", dir / "history.db"}}},
    };
    // report() is not used here, because the command has to be wrapped in a memory limit.
    // history.db lies outside the xml folder, so it does not mix with the documents.
    for (const auto& c : cases) {
        std::string settings =
            "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
            "<option name=\"output_file\" value=\"report.out\"/>";
        for (const auto& [key, value] : c.options) {
            settings += "<option name=\"" + key + "\" value=\"" + value + "\"/>";
        }
        write_file(dir / "brevlin.xml", settings + "</r></brevlin>");
        // The limit is below the size of the large file, so a report that took the file in whole
        // would fail here. For the JUnit and recorded cases this exit status is the entire check;
        // the totals are looked up in the HTML page.
        const program_result r =
            run(within_address_space({BREVLIN_PATH, "r"}, 1048576), dir.path());
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.out << r.err;
        if (std::string(c.name) == "HTML") {
            const std::string page = read_file_text(dir / "report.out");
            EXPECT_NE(page.find("<th>wall time of the runs</th><td>3.000 s</td>"),
                      std::string::npos)
                << page.substr(0, 3000);
            EXPECT_NE(page.find("<th>processor time of the runs</th><td>0.750 s</td>"),
                      std::string::npos);
            // A line whose document the folder does not hold must leave no mark on the page,
            // neither in the totals nor by its name.
            EXPECT_EQ(page.find("gone"), std::string::npos);
        }
    }
}

TEST_F(ReportTest, TheReportAppearsWholeOrNotAtAll) {
    doc("m.xml", document("name=\"m\" sourcefile=\"m.c\"", {{"1", "o", "e"}}));
    // An earlier report of that name has to give way completely; comparing the whole text shows
    // that nothing of the old line remains.
    write_file(dir / "report.txt", "last night's report\n");
    EXPECT_EQ(report({}), "m.c: m (1)\no\ne\n");
    // No temporary file is left beside it.
    EXPECT_FALSE(exists(dir / ".report.txt.partial"));
}

TEST_F(ReportTest, OptionsWrittenAsElementsAreShown) {
    doc("m.xml",
        "<output name=\"m\" sourcefile=\"m.c\"><devices flop=\"disk\">"
        "<option name=\"cart 1\" value=\"game1\"/></devices>"
        "<result exitcode=\"1\" stdout=\"\" stderr=\"\"/></output>");
    // A device may be an attribute or an option element with a name and a value. Attributes come
    // first, and an option's name may hold a space, so "cart 1" and "game1" become one piece,
    // "cart 1 game1".
    EXPECT_EQ(report({}), "m.c: m (flop disk) (cart 1 game1) (1)\n");
    EXPECT_EQ(report({{"dokuwiki_format", "1"}}),
              "===== m.c =====\n==== m ====\n  * Device: ''flop disk''\n"
              "  * Device: ''cart 1 game1''\n  * Error code: ''1''\n\n");
}

// Every report type, and the history's database, on a disk that is full and on one that
// is read-only: status 1, a message with the system's reason, and nothing left behind.
TEST_F(ReportTest, AFullOrReadOnlyDiskFailsEveryReportCleanly) {
    // The disk is mounted inside the test's folder. As a local object it is destroyed before the
    // fixture's dir, so it goes before the folder that holds its mount point does.
    const scoped_tmpfs disk(dir / "disk", "64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a file system here (needs root)";
    }
    // Far more than the disk holds, in texts every report type writes.
    for (int i = 0; i < 40; ++i) {
        doc("m" + std::to_string(i) + ".xml",
            document("name=\"m" + std::to_string(i) + "\" sourcefile=\"s" + std::to_string(i % 5) +
                         ".c\"",
                     {{"1", std::string(20000, 'o'),
                       std::string(20000, static_cast<char>('a' + i % 26))}}));
    }
    make_dirs(dir / "other");
    // The first history cases keep the database outside the small disk, so it is the report file
    // that cannot be written. The last case puts the database on it as well. The folder "other" is
    // empty, so the comparison has one short "missing" line for each of the documents.
    struct report_case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
    } cases[] = {
        {"plain", {}},
        {"DokuWiki grouped", {{"dokuwiki_format", "1"}, {"group_data", "1"}}},
        {"comparison", {{"report_type", "1"}, {"compare_folder", "other"}}},
        {"HTML", {{"report_type", "2"}}},
        {"JUnit", {{"report_type", "3"}, {"print_stdout", "1"}}},
        {"history report", {{"report_type", "4"}, {"database", dir / "history.db"}}},
        {"history page", {{"report_type", "5"}, {"database", dir / "history.db"}}},
        {"history in the full disk", {{"database", dir / "disk/history.db"}}},
    };
    // The disk is full to its last page, so that even the smallest report cannot be written.
    write_file(dir / "disk/filler", std::string(64 * 1024, 'f'));
    // Lists what a failed run left, hidden names included, since a directory iterator reports
    // those too; a forgotten .partial file would be seen. The filler is the test's own, and the
    // database and its journal may stay, as they are not part of a report.
    const auto left_on_disk = [&] {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "disk")) {
            const std::string name = entry.path().filename();
            if (name != "filler" && name != "history.db" && name != "history.db-journal") {
                names += name + " ";
            }
        }
        return names;
    };
    for (const bool read_only : {false, true}) {
        // The full disk comes first and is then made read-only with the filler still on it. If the
        // remount fails, the cases after it would test the wrong state, so the test stops.
        ASSERT_TRUE(disk.remount(read_only)) << "read-only " << read_only;
        for (const report_case& c : cases) {
            auto options = c.options;
            std::string settings =
                "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
                "<option name=\"output_file\" value=\"disk/report.out\"/>";
            for (const auto& [key, value] : options) {
                settings += "<option name=\"" + key + "\" value=\"" + value + "\"/>";
            }
            write_file(dir / "brevlin.xml", settings + "</r></brevlin>");
            const program_result r = run({BREVLIN_PATH, "r"}, dir.path());
            const std::string label = std::string(c.name) + (read_only ? ", read-only" : ", full");
            EXPECT_EQ(r.exit_code, 1) << label << "\n" << r.out << r.err;
            // The first two texts are the operating system's reasons for a file, the other three
            // come from the database library. Any of them is accepted, because whether the report
            // or the database fails first depends on the case and the state of the disk.
            EXPECT_TRUE(r.out.find("No space left on device") != std::string::npos ||
                        r.out.find("Read-only file system") != std::string::npos ||
                        r.out.find("database or disk is full") != std::string::npos ||
                        r.out.find("attempt to write a readonly database") != std::string::npos ||
                        r.out.find("unable to open database file") != std::string::npos)
                << label << "\n"
                << r.out;
            // The C++ runtime prints this word when an exception is caught by nobody. A status of
            // 1 alone would not show that the program reported the error by its own means.
            EXPECT_EQ(r.err.find("terminate"), std::string::npos) << label << "\n" << r.err;
            EXPECT_EQ(left_on_disk(), "") << label;
        }
    }
}

// The HTML comparison's pictures of runs whose names a link's address must encode.
TEST_F(ReportTest, SnapshotLinksOfTheHtmlReportLeadToTheirFiles) {
    make_dirs(dir / "other");
    std::size_t expected_images = 0;
    // In a link's address '#' would start a fragment, '?' a query, and a space is not allowed. A
    // bare "%41" would be decoded to "A", so the percent sign itself has to be encoded as well.
    for (const std::string name : {"h#ash", "q?uery", "pct%41x", "sp ace"}) {
        for (const auto& [folder, grey] : {std::pair{"xml", 100}, std::pair{"other", 200}}) {
            // The pictures of a document lie in a folder with the document's name without .xml,
            // here xml/h#ash/snap/m. It is this part of the path that brings the special
            // characters into the links.
            const std::string stored = dir / (std::string(folder) + "/" + name + "/snap/m");
            make_dirs(stored);
            rgba_image image;
            image.width = 4;
            image.height = 2;
            // Four bytes per pixel for 4 by 2 pixels, 32 bytes of one value. The value is 100 in
            // one folder and 200 in the other, so the pictures really differ and a difference
            // picture is due.
            image.pixels.assign(4 * 2 * 4, static_cast<std::uint8_t>(grey));
            ASSERT_TRUE(write_png(stored + "/0000.png", image));
            // png_crc holds the grey value as text and not a computed checksum. For the comparison
            // to see a changed picture, it is enough that the two folders' values differ.
            write_file(dir / (std::string(folder) + "/" + name + ".xml"),
                       "<output name=\"m\" sourcefile=\"m.c\"><result exitcode=\"0\" stderr=\"\">"
                       "<dir name=\"snap\"><dir name=\"m\"><file name=\"0000.png\" png_crc=\"" +
                           std::to_string(grey) + "\"/></dir></dir></result></output>\n");
        }
        expected_images += 3;  // before, now and their difference
    }
    report({{"report_type", "2"}, {"compare_folder", "other"}});
    const std::string page = read_file_text(dir / "report.txt");
    std::size_t images = 0;
    // The step of one moves past the match just handled, so the next search finds the following
    // image. The opening text is 10 characters long, hence the offset to the address, which ends
    // at the next quote.
    for (std::size_t at = 0; (at = page.find("<img src=\"", at)) != std::string::npos; ++at) {
        const std::size_t from = at + 10;
        const std::string address = page.substr(from, page.find('"', from) - from);
        EXPECT_EQ(address.find_first_of("#? "), std::string::npos) << address;
        std::string path;
        for (std::size_t i = 0; i < address.size(); ++i) {
            if (address[i] == '%') {
                // Undoes the encoding as a browser would: "h%23ash" gives "h#ash", and "pct%2541x"
                // gives "pct%41x", decoded once and not again to "pctAx". The two digits are
                // skipped here and the percent sign by the loop's own step.
                path += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                path += address[i];
            }
        }
        // The report lies directly in dir, so a relative address is resolved from there. This also
        // demands that the difference picture exists as a file, although the test did not make it.
        EXPECT_TRUE(exists(dir / path)) << address;
        ++images;
    }
    // Four names with three pictures each make 12. Without this count a page that had no images
    // would pass, as the loop would check nothing.
    EXPECT_EQ(images, expected_images);
}
