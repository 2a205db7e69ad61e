// vantrel from its banner to the verified settings, run as a user runs it.

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// What every run that reads its settings prints first.
std::string opening(const std::string& pid, const std::string& folder) {
    // The process number is cut out of the very output under test by process_of, so a comparison
    // with this text pins where the number stands, not its value.
    return "vantrel 0.71\n\nprocess: " + pid + "\n\ncurrent path: " + folder +
           "\n\ninitializing configuration\nusing configuration 'vantrel.xml'\nreading "
           "configuration 'global'\n";
}

// Works on its own copy of the list, so base_options() can be varied case by case. A key already
// there keeps its place and takes the new value; a new key goes to the end, in the order given.
// The misspelt-setting test relies on that order for its two messages.
option_list with(option_list options, const option_list& more) {
    for (const auto& [key, value] : more) {
        bool replaced = false;
        for (auto& option : options) {
            if (option.first == key) {
                option.second = value;
                // The loop goes on after a match, so a key that stands twice in the list gets the
                // new value in both places.
                replaced = true;
            }
        }
        if (!replaced) {
            options.emplace_back(key, value);
        }
    }
    return options;
}

}  // namespace

class RunnerStartupTest : public runner_test {};

TEST_F(RunnerStartupTest, TooManyArgumentsIsAUsageFailure) {
    // One section name is the most the runner takes. The message has to name both arguments in the
    // order given, so a user sees which one was too many.
    const auto r = run_runner(base_options(), {"a", "b"});
    // rfind with position 0 matches at the very start or not at all: the output must begin with
    // this text, while the rest of the usage text is left open.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind("vantrel 0.71\nusage: vantrel <configname>\none section only: 'a', then "
                          "'b'\nusage: vantrel [--prepare",
                          0),
              0)
        << r.out;
    // '--jobs' comes last, so there is nothing after it to take as its value.
    const auto lacking = run_runner(base_options(), {"--jobs"});
    EXPECT_EQ(lacking.exit_code, 1);
    EXPECT_NE(lacking.out.find("usage: vantrel <configname>\n'--jobs' needs a value after it\n"),
              std::string::npos)
        << lacking.out;
    EXPECT_TRUE(leftovers().empty());
}

// The three contents fail one step later each: XML that does not parse, a root that is not
// 'vantrel', and a good root without a 'global' section. Only the last gets as far as "reading
// configuration 'global'", so that line is part of its message and opening(), which ends with it,
// cannot be used here.
TEST_F(RunnerStartupTest, SettingsFileFailures) {
    struct {
        const char* content;
        const char* message;
    } cases[] = {
        {"<vantrel><global>",
         "could not load configuration\ncould not parse 'vantrel.xml': line 1: Premature end of "
         "data in tag global line 1\n"},
        {"<brevlin/>", "invalid configuration - no 'vantrel' element\n"},
        {"<vantrel><nightly/></vantrel>",
         "reading configuration 'global'\ncould not find configuration 'global'\n"},
    };
    for (const auto& c : cases) {
        write_file(path("vantrel.xml"), c.content);
        const auto r = run({VANTREL_PATH}, dir.path());
        const std::string pid = process_of(r.out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "vantrel 0.71\n\nprocess: " + pid + "\n\ncurrent path: " + dir.path() +
                             "\n\ninitializing configuration\nusing configuration 'vantrel.xml'\n" +
                             c.message + "aborting\n")
            << c.content;
        EXPECT_TRUE(leftovers().empty());
    }
    // The last case left its file behind; without this the runner would find it and never report a
    // missing one.
    unlink(path("vantrel.xml").c_str());
    const auto r = run({VANTREL_PATH}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("initializing configuration\n'vantrel.xml' does not exist\naborting\n"),
              std::string::npos);
}

// Each case spoils one setting, or a pair that only fails together, and the whole output is
// compared: the opening, an empty line, the message and "aborting", with nothing in between. A
// 'str' of "abc" is refused beside 'hack_ftr' just as "1" is, since it does not count as at least
// 2.
TEST_F(RunnerStartupTest, VerificationFailuresAbortAndLeaveNothingBehind) {
    // Has to be there before the loop, for the case whose output folder is refused because it
    // exists.
    make_dirs(path("existing"));
    struct {
        option_list options;
        std::string message;  // after the empty line that follows the settings
    } cases[] = {
        {with(base_options(), {{"executable", ""}}), "'executable' is empty or missing\n"},
        {with(base_options(), {{"executable", "emu/emu"}}),
         "'" + path("emu/emu") +
             "' does not exist\nthe setting 'executable' names it: give the emulator's path, "
             "absolute or from the folder the runner starts in\n"},
        {with(base_options(), {{"output_folder", "existing"}}), "output folder 'existing' found\n"},
        {with(base_options(), {{"output_folder", "a/b"}}),
         "could not create folder 'a/b': No such file or directory\n"},
        {with(base_options(), {{"output_folder", ""}}),
         "could not create folder '': No such file or directory\n"},
        {with(base_options(), {{"str", ""}}), "'str' value cannot be empty\n"},
        {with(base_options(), {{"str", "1"}, {"hack_ftr", "1"}}),
         "'str' value has to be at least '2' when used with 'hack_ftr'\n"},
        {with(base_options(), {{"str", "abc"}, {"hack_ftr", "1"}}),
         "'str' value has to be at least '2' when used with 'hack_ftr'\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_runner(c.options);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, opening(process_of(r.out), dir.path()) + "\n" + c.message + "aborting\n");
        EXPECT_TRUE(leftovers().empty());
        // For the output folder "a/b": creating it must fail without making the missing parent 'a'
        // on the way.
        EXPECT_FALSE(exists(path("a")));
        // Each case starts from a clean folder. An 'out' left by one case would make the next end
        // with "output folder 'out' found" instead of its own message. The results are ignored
        // because a case may have made neither; rmdir also removes the folder only if it is empty.
        unlink(path("standin.log").c_str());
        rmdir(path("out").c_str());
    }
}

// The section gives an empty 'xpath_expr', which must replace the global expression and not count
// as absent. 'str' is not in the section and so stays at the global 30. 'verbose' is on because
// the values are read from the settings listing.
TEST_F(RunnerStartupTest, NamedSectionOverridesGlobal) {
    const auto r = run_runner(with(base_options(), {{"xpath_expr", "DRIVER_ROOT[@name='none']"}}),
                              {"nightly"}, {{"nightly", {{"xpath_expr", ""}, {"verbose", "1"}}}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("reading configuration 'nightly'\n\nexecutable: "), std::string::npos);
    EXPECT_NE(r.out.find("str: 30\n"), std::string::npos);
    EXPECT_NE(r.out.find("xpath_expr: \n"), std::string::npos);
    EXPECT_EQ(r.out.find("using XPath expression"), std::string::npos);

    // The file has a 'global' section, yet a named section that is not found ends the run; it does
    // not fall back to the global settings.
    const auto missing = run_runner(base_options(), {"weekly"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(
        missing.out.find(
            "reading configuration 'weekly'\ncould not find configuration 'weekly'\naborting\n"),
        std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

// A setting no schema row names is said with the name it most likely means, each time its
// section is read, and the pass goes on as it would without it.
TEST_F(RunnerStartupTest, AMisspeltSettingIsNamedWithItsLikelyMeaning) {
    // 'use_bois' and 'jbos' are each close to a real name and get a suggestion; 'colour' is close
    // to none and is reported without one.
    const auto r = run_runner(with(base_options(), {{"use_bois", "1"}, {"colour", "red"}}),
                              {"nightly"}, {{"nightly", {{"jbos", "4"}}}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // One search over the joined lines also pins the order: each report follows the line of its
    // own section, before the next section is read.
    EXPECT_NE(r.out.find("reading configuration 'global'\n"
                         "unknown setting 'use_bois' in section 'global' of 'vantrel.xml' (did "
                         "you mean 'use_bios'?)\n"
                         "unknown setting 'colour' in section 'global' of 'vantrel.xml'\n"
                         "reading configuration 'nightly'\n"
                         "unknown setting 'jbos' in section 'nightly' of 'vantrel.xml' (did you "
                         "mean 'jobs'?)\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nfinished\n"), std::string::npos) << r.out;
}

// Settings given on the command line go over the file's, by the same rules; a name no
// setting has ends the runner before anything runs.
TEST_F(RunnerStartupTest, SettingsGivenOnTheCommandLineGoOverTheFiles) {
    // Three values compete for 'str': 10 in 'global', 20 in 'nightly' and 30 on the command line.
    // base_options() has 30 already, so it is first set to 10; otherwise a 30 in the listing would
    // prove nothing. 'verbose=1' turns that listing on.
    const auto r = run_runner(with(base_options(), {{"str", "10"}}),
                              {"--set", "str=30", "--set", "verbose=1", "nightly"},
                              {{"nightly", {{"str", "20"}}}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("str: 30\n"), std::string::npos) << r.out;

    const auto misspelt = run_runner(base_options(), {"--set", "rerun_chnged=2"});
    EXPECT_EQ(misspelt.exit_code, 1);
    EXPECT_NE(misspelt.out.find("--set rerun_chnged=2: no setting 'rerun_chnged', did you mean "
                                "'rerun_changed'?\naborting\n"),
              std::string::npos)
        << misspelt.out;
    // A known setting name, but without '=' there is no value to take, which is reported apart
    // from an unknown name.
    const auto unpaired = run_runner(base_options(), {"--set", "jobs"});
    EXPECT_EQ(unpaired.exit_code, 1);
    EXPECT_NE(unpaired.out.find("--set jobs: give it as NAME=VALUE\n"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

// The full output is compared, so a setting added to the listing, renamed or moved needs the same
// change here. The machine list is empty, which keeps the text free of lines about single
// machines: after the parsing only 'nolt.ini' is written.
TEST_F(RunnerStartupTest, VerboseListingShowsEverySettingInOrder) {
    write_file(path("empty.xml"), "<nolt/>\n");
    // 'hashpath' is given along with 'use_softwarelist' because the warning about an empty one
    // would otherwise stand in the output.
    const option_list options = with(base_options(), {{"executable", "emu"},
                                                      {"verbose", "1"},
                                                      {"listxml_file", "empty.xml"},
                                                      {"rompath", "roms"},
                                                      {"device_file", "dev.xml"},
                                                      {"additional_options", ""},
                                                      {"hashpath", "hash"},
                                                      {"use_valgrind", "1"},
                                                      {"use_softwarelist", "1"},
                                                      {"write_mng", "1"}});
    // There is no 'emu' in the start folder yet, so this run has to fail; the link made next is
    // what lets the second one pass.
    const auto r = run_runner(options);
    // A relative executable is made absolute against the start folder.
    symlink(STANDIN_PATH, path("emu").c_str());
    const auto again = run_runner(with(options, {{"clear_output_folder", "1"}}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(again.exit_code, 0);
    // The listing must show the full path of 'emu' although the setting is relative. The valgrind
    // lines expect a platform on which the runner does not support it: the setting is still shown
    // as 1, followed by the notice.
    const std::string expected =
        opening(process_of(again.out), dir.path()) + "\n" + "executable: " + path("emu") +
        "\n"
        "using output folder: out\n"
        "str: 30\n"
        "using custom list: empty.xml\n"
        "autosave: 0\n"
        "ramsize: 0\n"
        "write mng: 1\n"
        "valgrind: 1\n"
        "valgrind support not available on this platform\n"
        "using rompath folder: roms\n"
        "bios: 0\nsound: 0\nthrottle: 0\ndebug: 0\n"
        "xpath_expr: \n"
        "use_devices: 1\nuse_nonrunnable: 0\n"
        "using device_file: dev.xml\n"
        "use_isbios: 0\nstore_output: 0\nclear_output_folder: 1\ntest_createconfig: 1\n"
        "additional_options: \n"
        "skip_mandatory: 0\nosdprocessors: 1\nprint_xpath_results: 0\ntest_softreset: 0\n"
        "write_avi: 0\nverbose: 1\nwrite_wav: 0\nuse_dipswitches: 0\n"
        "use_configurations: 0\n"
        "using hashpath folder: hash\n"
        "use_softwarelist: 1\nhack_ftr: 0\nhack_biospath: 0\nhack_mngwrite: 0\n"
        "hack_strell: 0\n\n"
        "clearing existing output folder\n"
        "clearing existing temp folder\n\n"
        "\nparsing -listxml output\n\n"
        "writing 'nolt.ini'\n"
        "finished\n";
    EXPECT_EQ(again.out, expected);
    EXPECT_TRUE(exists(path("out/nolt.ini")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerStartupTest, MngFolderThatExistsDisablesMovies) {
    // The folder is made beforehand so that the runner's own attempt to create 'mng' fails.
    make_dirs(path("mng"));
    write_file(path("list.xml"), "<vemu><game name=\"m\" sourcefile=\"m.c\"/></vemu>\n");
    const auto r = run_runner(
        with(base_options(),
             {{"write_mng", "1"}, {"hack_mngwrite", "1"}, {"listxml_file", "list.xml"}}));
    // Losing the movies does not fail the pass: the machine is still run, only without '-mngwrite'
    // among its arguments.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("could not create folder 'mng' - disabling MNG writing\n"),
              std::string::npos);
    const auto runs = test_runs();
    // Has to be an ASSERT: with no run recorded, runs[0] below would read past the end of an empty
    // vector.
    ASSERT_EQ(runs.size(), 1u);
    for (const auto& arg : runs[0].args) {
        EXPECT_NE(arg, "-mngwrite");
    }
}

TEST_F(RunnerStartupTest, SoftwareListWithoutHashpathIsAWarning) {
    write_file(path("list.xml"), "<vemu/>\n");
    const auto r =
        run_runner(with(base_options(), {{"use_softwarelist", "1"}, {"listxml_file", "list.xml"}}));
    EXPECT_EQ(r.exit_code, 0);
    // The line about the temp folder comes straight after the warning, which shows that the runner
    // carries on with its preparations instead of aborting.
    EXPECT_NE(r.out.find("\n'hashpath' is empty - no software lists available for "
                         "testing\nclearing existing temp folder\n"),
              std::string::npos);
}
