// What users read: the manual pages name every setting the programs' tables define, and
// the example settings files run as the manual pages say.

#include <gtest/gtest.h>

#include "report_settings.hpp"
#include "settings.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

// The names a settings table defines, read from the table itself: a new setting without
// its entry in the manual page fails here.
std::vector<std::string> names_of(const config_table& table) {
    std::vector<std::string> names;
    for (const config_entry& row : table) {
        names.emplace_back(row.name);
    }
    return names;
}

void expect_documented(const std::string& page, const std::vector<std::string>& names) {
    const std::string text = read_file_text(page);
    ASSERT_FALSE(text.empty()) << page;
    for (const std::string& name : names) {
        // Each setting is an entry of its own: ".TP", then ".B name" and its text.
        EXPECT_NE(text.find(".TP\n.B " + name + "\n("), std::string::npos)
            << name << " is not documented in " << page;
    }
}

}  // namespace

TEST(Documentation, ManualPagesNameEverySetting) {
    runner_settings runner;
    const std::vector<std::string> runner_names = names_of(runner_settings_table(runner));
    EXPECT_GE(runner_names.size(), 40u);
    expect_documented(KIT_SOURCE_DIR "/docs/man/vantrel.1.in", runner_names);
    report_settings report;
    const std::vector<std::string> report_names = names_of(report_settings_table(report));
    EXPECT_EQ(report_names.size(), 15u);
    expect_documented(KIT_SOURCE_DIR "/docs/man/brevlin.1.in", report_names);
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

    // The history sections: tonight recorded, then its history report and page.
    for (const char* section : {"record", "history", "history_page"}) {
        r = run({BREVLIN_PATH, section}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << section << "\n" << r.out;
    }
    EXPECT_NE(read_file_text(dir / "history.txt").find("'tonight' (build "), std::string::npos)
        << read_file_text(dir / "history.txt");
    EXPECT_TRUE(exists(dir / "history.html"));

    // Three nights of the nightly recipe in a folder of their own, keeping two output
    // folders: the history has all three nights, and each night its reports.
    const std::string night_dir = dir / "night";
    make_dirs(night_dir);
    write_file(night_dir + "/vantrel.xml", settings);
    const std::string path_with_kit = std::string("PATH=\"$(dirname " VANTREL_PATH
                                                  "):$(dirname " BREVLIN_PATH "):$PATH\" ");
    for (const char* night : {"n1", "n2", "n3"}) {
        r = run({"/bin/sh", "-c",
                 path_with_kit + "KEEP=2 NIGHT=" + night + " exec sh " KIT_SOURCE_DIR
                                 "/examples/nightly.sh"},
                night_dir);
        EXPECT_EQ(r.exit_code, 0) << night << "\n" << r.out << r.err;
        for (const char* report :
             {"errors.txt", "history.txt", "history.html", "report.html", "junit.xml"}) {
            EXPECT_TRUE(exists(night_dir + "/reports/" + night + "/" + report))
                << night << " " << report;
        }
    }
    EXPECT_FALSE(exists(night_dir + "/pass-n1"));
    EXPECT_TRUE(exists(night_dir + "/pass-n2") && exists(night_dir + "/pass-n3"));
    const std::string history = read_file_text(night_dir + "/reports/n3/history.txt");
    EXPECT_NE(history.find("history of 3 passes\n"), std::string::npos) << history;
    EXPECT_NE(history.find("'pass-n1' (build "), std::string::npos) << history;
    // The third night's page compares the second night with it.
    EXPECT_NE(read_file_text(night_dir + "/reports/n3/brevlin.xml").find("pass-n2"),
              std::string::npos);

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
    for (const char* type : {"  0  the error report", "  1  the comparison", "  2  an HTML page",
                             "  3  JUnit XML", "  4  the history report", "  5  the history page"}) {
        EXPECT_NE(help.find(type), std::string::npos) << type << "\n" << help;
    }
}
