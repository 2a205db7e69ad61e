// What users read: the manual pages name every setting the programs' tables define, and
// the example settings files run as the manual pages say.

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <sstream>

#include "report/report_settings.hpp"
#include "runner/plan/settings.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

void expect_documented(const std::string& page, const std::vector<std::string>& names) {
    const std::string text = read_file_text(page);
    ASSERT_FALSE(text.empty()) << page;
    for (const std::string& name : names) {
        // Each setting is an entry of its own: ".TP", then ".B name" and its text.
        EXPECT_NE(text.find(".TP\n.B " + name + "\n("), std::string::npos)
            << name << " is not documented in " << page;
    }
}

void expect_in_help(const char* program, const std::vector<std::string>& names) {
    const auto r = run({program, "--help"}, ".");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (const std::string& name : names) {
        EXPECT_NE(r.out.find("\n  " + name + " "), std::string::npos)
            << name << " is not in the --help of " << program << ":\n"
            << r.out;
    }
}

}  // namespace

// The manual pages and --help name every setting of the programs' schemas, each with its
// type and default.
TEST(Documentation, ManualPagesAndHelpNameEverySetting) {
    const std::vector<std::string> runner_names = setting_names(runner_settings_schema());
    EXPECT_GE(runner_names.size(), 47u);
    expect_documented(KIT_BINARY_DIR "/man/vantrel.1", runner_names);
    expect_in_help(VANTREL_PATH, runner_names);
    const std::vector<std::string> report_names = setting_names(report_settings_schema());
    EXPECT_GE(report_names.size(), 31u);
    expect_documented(KIT_BINARY_DIR "/man/brevlin.1", report_names);
    expect_in_help(BREVLIN_PATH, report_names);
    // An entry gives its type and default: a number also its range, a text named by its
    // default's words.
    const std::string runner_page = read_file_text(KIT_BINARY_DIR "/man/vantrel.1");
    EXPECT_NE(runner_page.find(".B use_devices\n(flag, default 1) "), std::string::npos);
    EXPECT_NE(runner_page.find(".B jobs\n(integer, default 1) "), std::string::npos);
    const std::string report_page = read_file_text(KIT_BINARY_DIR "/man/brevlin.1");
    EXPECT_NE(report_page.find(".B history_passes\n(number from 1 to 1000000, default 30) "),
              std::string::npos);
    EXPECT_NE(
        report_page.find(".B pass_label\n(text, default the last name of \\fBxml_folder\\fR) "),
        std::string::npos);
}

TEST(Documentation, ExamplesRunAsTheManualPagesSay) {
    scoped_temp_dir dir;
    // The example names an emulator at its usual place; here the stand-in takes it.
    std::string settings = read_file_text(KIT_SOURCE_DIR "/examples/vantrel.xml");
    const std::string placeholder = "/usr/games/vemu";
    ASSERT_NE(settings.find(placeholder), std::string::npos);
    settings.replace(settings.find(placeholder), placeholder.size(), STANDIN_PATH);
    write_file(dir / "vantrel.xml", settings);
    write_file(dir / "brevlin.xml", read_file_text(KIT_SOURCE_DIR "/examples/brevlin.xml"));

    auto r = run({VANTREL_PATH, "nightly"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(exists(dir / "tonight/vtl_journal.txt"));
    // Last night's pass is tonight's of yesterday; then tonight's pass, and it resumes.
    ASSERT_EQ(std::rename((dir / "tonight").c_str(), (dir / "last-night").c_str()), 0);
    r = run({VANTREL_PATH, "nightly"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    r = run({VANTREL_PATH, "resume-nightly"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;

    r = run({BREVLIN_PATH, "errors"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(exists(dir / "errors.txt"));
    r = run({BREVLIN_PATH, "compare"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The stand-in draws the same pictures each night: nothing differs.
    EXPECT_EQ(read_file_text(dir / "compare.txt"), "");

    // The history sections: tonight recorded on two nights, here two time zones a day
    // apart, each night a pass of its own; then the history report and page.
    for (const char* zone : {"UTC+12", "UTC-14"}) {
        r = run({"/bin/sh", "-c", std::string("TZ=") + zone + " exec " BREVLIN_PATH " record"},
                dir.path());
        EXPECT_EQ(r.exit_code, 0) << zone << "\n" << r.out;
    }
    for (const char* section : {"history", "history_page"}) {
        r = run({BREVLIN_PATH, section}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << section << "\n" << r.out;
    }
    const std::string nights = read_file_text(dir / "history.txt");
    EXPECT_NE(nights.find("history of 2 passes\n"), std::string::npos) << nights;
    static const std::regex dated("'tonight [0-9]{4}-[0-9]{2}-[0-9]{2}' \\(build ");
    EXPECT_TRUE(std::regex_search(nights, dated)) << nights;
    EXPECT_TRUE(exists(dir / "history.html"));

    // Three nights of the nightly recipe in a folder of their own, keeping two output
    // folders: the history has all three nights, and each night its reports.
    const std::string night_dir = dir / "night";
    make_dirs(night_dir);
    write_file(night_dir + "/vantrel.xml", settings);
    const std::string path_with_kit =
        std::string("PATH=\"$(dirname " VANTREL_PATH "):$(dirname " BREVLIN_PATH "):$PATH\" ");
    // The third night's build breaks beta: the mail names it, with the builds to bisect.
    write_file(night_dir + "/broken.scenario", "beta exit 3\n");
    for (const char* night : {"n1", "n2", "n3"}) {
        const std::string broken =
            std::string(night) == "n3" ? "STANDIN_SCENARIO=" + night_dir + "/broken.scenario " : "";
        r = run({"/bin/sh", "-c",
                 path_with_kit + broken + "KEEP=2 NIGHT=" + night +
                     " exec sh " KIT_SOURCE_DIR "/examples/nightly.sh"},
                night_dir);
        // Only the night with a breakage has news to read.
        EXPECT_EQ(r.exit_code, broken.empty() ? 0 : 1) << night << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("news of 'pass-" + std::string(night) + "' (build "),
                  std::string::npos)
            << r.out;
        // The night's slower runs, as the history names them: none of the stand-in's.
        EXPECT_NE(r.out.find("slower or larger in 'pass-" + std::string(night) + "': 0 runs:\n"),
                  std::string::npos)
            << r.out;
        for (const char* report :
             {"errors.txt", "history.txt", "history.html", "report.html", "junit.xml"}) {
            EXPECT_TRUE(exists(night_dir + "/reports/" + night + "/" + report))
                << night << " " << report;
        }
    }
    EXPECT_FALSE(exists(night_dir + "/pass-n1"));
    EXPECT_TRUE(exists(night_dir + "/pass-n2") && exists(night_dir + "/pass-n3"));
    EXPECT_NE(r.out.find("newly failing in 'pass-n3': 1 run:\n1 run: exit code 3\n  builds: "
                         "last good 'pass-n2' (build "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  beta (beta.c)\n"), std::string::npos) << r.out;
    const std::string history = read_file_text(night_dir + "/reports/n3/history.txt");
    EXPECT_NE(history.find("history of 3 passes\n"), std::string::npos) << history;
    EXPECT_NE(history.find("'pass-n1' (build "), std::string::npos) << history;
    // The third night's page compares the second night with it, and its JUnit is red only
    // where it is new.
    const std::string third = read_file_text(night_dir + "/reports/n3/brevlin.xml");
    EXPECT_NE(third.find("pass-n2"), std::string::npos);
    EXPECT_NE(third.find("<option name=\"junit_new_only\" value=\"1\"/>"), std::string::npos)
        << third;

    // The recipe's settings from a file beside it, the environment over it; a misspelt name
    // stops the night before it runs.
    write_file(night_dir + "/nightly.conf",
               "# the build of tonight\nBUILD_LABEL=v1.0-4-gabc1234\nRERUNS=1\n"
               "UNSTABLE_CHANGES=5\nKEEP=1\n");
    r = run({"/bin/sh", "-c",
             path_with_kit + "KEEP=2 NIGHT=n4 NIGHTLY_SETTINGS=" + night_dir +
                 "/nightly.conf exec sh " KIT_SOURCE_DIR "/examples/nightly.sh"},
            night_dir);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // beta is fixed: news
    const std::string fourth = read_file_text(night_dir + "/reports/n4/brevlin.xml");
    for (const char* option : {"<option name=\"build_label\" value=\"v1.0-4-gabc1234\"/>",
                               "<option name=\"unstable_changes\" value=\"5\"/>"}) {
        EXPECT_NE(fourth.find(option), std::string::npos) << option << "\n" << fourth;
    }
    // The changed run ran once more, against the night before.
    EXPECT_NE(read_file_text(night_dir + "/pass-n4.log").find("\nreruns: "), std::string::npos)
        << read_file_text(night_dir + "/pass-n4.log");
    EXPECT_TRUE(exists(night_dir + "/pass-n3"));  // KEEP from the environment: 2
    write_file(night_dir + "/nightly.conf", "KEPE=2\n");
    r = run({"/bin/sh", "-c",
             path_with_kit + "NIGHT=n5 NIGHTLY_SETTINGS=" + night_dir +
                 "/nightly.conf exec sh " KIT_SOURCE_DIR "/examples/nightly.sh"},
            night_dir);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("nightly.conf' line 1: no setting 'KEPE'"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(night_dir + "/pass-n5"));

    // quessel's example lists the snapshots of a stored run folder.
    r = run({"/bin/sh", "-c",
             "PATH=\"$(dirname " QUESSEL_PATH "):$PATH\" exec " KIT_SOURCE_DIR
             "/examples/quessel.sh tonight/alpha_bios00000/snap/alpha snaps.xml"},
            dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(
        read_file_text(dir / "snaps.xml").find("<image src=\"tonight/alpha_bios00000/snap/alpha/"),
        std::string::npos)
        << read_file_text(dir / "snaps.xml");
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
    scoped_temp_dir dir;
    struct {
        const char* program;
        std::vector<std::string> args;
        int exit_code;
        std::string start;  // what the output begins with
    } cases[] = {
        {VANTREL_PATH,
         {"--help"},
         0,
         "usage: vantrel [--prepare | --shard K/N | --check-shards N | --against FOLDER]"},
        {BREVLIN_PATH, {"--help"}, 0, "usage: brevlin <report_name>\n"},
        {QUESSEL_PATH, {"--help"}, 0, "usage: quessel <path> <output> <type>\n"},
        {VANTREL_PATH, {"--version"}, 0, "vantrel " KIT_VERSION "\n"},
        {BREVLIN_PATH, {"--version"}, 0, "brevlin " KIT_VERSION "\n"},
        {QUESSEL_PATH, {"--version"}, 0, "quessel " KIT_VERSION "\n"},
        {VANTREL_PATH, {"--halp"}, 1, "vantrel: unknown option '--halp'\nusage: vantrel ["},
        {BREVLIN_PATH, {"--x"}, 1, "brevlin: unknown option '--x'\nusage: brevlin <report_name>\n"},
        {QUESSEL_PATH, {"a", "--b", "c"}, 1, "quessel: unknown option '--b'\n"},
        // A section name that is no option is still a section name.
        {VANTREL_PATH, {"nightly"}, 1, "vantrel " KIT_VERSION "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run(argv, dir.path());
        EXPECT_EQ(r.exit_code, c.exit_code) << c.program << " " << c.args[0];
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << r.out;
    }
    EXPECT_FALSE(exists(dir / "vtl_temp"));
    // brevlin's help names every report type there is.
    const std::string help = run({BREVLIN_PATH, "--help"}, dir.path()).out;
    for (const char* type :
         {"  0  the error report", "  1  the comparison", "  2  an HTML page", "  3  JUnit XML",
          "  4  the history report", "  5  the history page"}) {
        EXPECT_NE(help.find(type), std::string::npos) << type << "\n" << help;
    }
}

// The nightly recipe when nights overlap or fail: one night at a time, and a night that
// did not run through moves, records and removes nothing.
TEST(Documentation, TheNightlyRecipeTakesOneNightAtATime) {
    scoped_temp_dir dir;
    std::string settings = read_file_text(KIT_SOURCE_DIR "/examples/vantrel.xml");
    const std::string placeholder = "/usr/games/vemu";
    settings.replace(settings.find(placeholder), placeholder.size(), STANDIN_PATH);
    // A section whose emulator is not there: its pass is refused.
    settings.replace(settings.find("</vantrel>"), std::string("</vantrel>").size(),
                     "<broken><option name=\"executable\" value=\"/no/emulator\"/></broken>"
                     "</vantrel>");
    write_file(dir / "vantrel.xml", settings);
    // Slow enough runs that a second night starts while the first one's pass goes on.
    write_file(dir / "scenario", "* sleepms 1000\n");
    const std::string kit =
        std::string("PATH=\"$(dirname " VANTREL_PATH "):$(dirname " BREVLIN_PATH "):$PATH\" ");
    const auto night = [&](const std::string& name, const std::string& more) {
        return std::vector<std::string>{
            "/bin/sh", "-c",
            kit + "NIGHT=" + name + " " + more + " exec sh " KIT_SOURCE_DIR "/examples/nightly.sh"};
    };
    const std::vector<std::pair<std::string, std::string>> env = {
        {"STANDIN_SCENARIO", dir / "scenario"}, {"STANDIN_PIDS", dir / "standin.pids"}};
    // Whatever ends the test, no emulator of it is left.
    struct emulators_ended {
        std::string pids;
        ~emulators_ended() {
            std::istringstream in(read_file_text(pids));
            for (long pid; in >> pid;) {
                kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    } ended{dir / "standin.pids"};

    {
        background_program first(night("n1", ""), dir.path(), env, dir / "n1.out", dir / "n1.err");
        ASSERT_TRUE(wait_for_text(dir / "tonight.log", "creating 'dummy_root' INI"))
            << read_file_text(dir / "n1.out");
        const program_result second = run(night("n2", "WAIT=0"), dir.path(), env);
        EXPECT_EQ(second.exit_code, 2) << second.out << second.err;
        EXPECT_NE(second.out.find("night n2: the night before still runs in " + dir.path() +
                                  " - this night stops"),
                  std::string::npos)
            << second.out;
        EXPECT_EQ(first.wait(), 0)
            << read_file_text(dir / "n1.out") << read_file_text(dir / "n1.err");
    }
    EXPECT_TRUE(exists(dir / "pass-n1/vtl_journal.txt"));
    EXPECT_FALSE(exists(dir / "pass-n2"));
    EXPECT_FALSE(exists(dir / "tonight"));

    // A night that waits for the one before, and then runs.
    {
        background_program third(night("n3", ""), dir.path(), env, dir / "n3.out", dir / "n3.err");
        ASSERT_TRUE(wait_for_text(dir / "tonight.log", "creating 'dummy_root' INI"));
        const program_result fourth = run(night("n4", ""), dir.path(), env);
        EXPECT_EQ(fourth.exit_code, 0) << fourth.out << fourth.err;
        EXPECT_NE(fourth.out.find("night n4: the night before still runs in " + dir.path() +
                                  " - waiting for it to end"),
                  std::string::npos)
            << fourth.out;
        EXPECT_EQ(third.wait(), 0) << read_file_text(dir / "n3.out");
    }
    EXPECT_NE(read_file_text(dir / "reports/n4/history.txt").find("history of 3 passes\n"),
              std::string::npos)
        << read_file_text(dir / "reports/n4/history.txt");

    // A refused pass: nothing moved, recorded or removed, even with one folder to keep.
    const program_result refused = run(night("n5", "SECTION=broken KEEP=1"), dir.path(), env);
    EXPECT_EQ(refused.exit_code, 2) << refused.out;
    EXPECT_NE(refused.out.find("night n5: the pass did not run through (status 1) - nothing is "
                               "moved or recorded:"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(exists(dir / "pass-n5"));
    EXPECT_FALSE(exists(dir / "reports/n5"));
    // A night whose recording fails keeps every older night's folder.
    make_dirs(dir / "not-a-database");
    const program_result unrecorded =
        run(night("n6", "KEEP=1 DATABASE=" + (dir / "not-a-database")), dir.path(), env);
    EXPECT_EQ(unrecorded.exit_code, 2) << unrecorded.out;
    for (const char* kept : {"pass-n1", "pass-n3", "pass-n4", "pass-n6"}) {
        EXPECT_TRUE(exists(dir / kept)) << kept;
    }
}
