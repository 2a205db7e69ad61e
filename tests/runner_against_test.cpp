// The bisect step as `git bisect run` uses it: a small pass compared with a reference folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

const char* const k_listing = R"(<?xml version="1.0"?>
<nolt build="1.0" debug="no" vemuconfig="10">
  <machine name="a" sourcefile="a.c"/>
  <machine name="b" sourcefile="b.c"/>
</nolt>
)";

}  // namespace

class RunnerAgainstTest : public runner_test {
  protected:
    void SetUp() override {
        write_file(path("listing.xml"), k_listing);
        env.emplace_back("STANDIN_LISTXML", path("listing.xml"));
        mark_runs = false;
        // The known good pass.
        const auto reference = run_runner(with_output("ref"));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test
        // compares with a reference that was not made.
        ASSERT_EQ(reference.exit_code, 0) << reference.out;
    }
    // The value is changed in place, which keeps the order of the options. Tests rely on that
    // order, as they reach the executable through the first entry. Clearing is allowed so that the
    // same folder can be used for one pass after another.
    static option_list with_output(const std::string& folder) {
        option_list options = base_options();
        for (auto& [name, value] : options) {
            if (name == "output_folder") {
                value = folder;
            }
        }
        options.emplace_back("clear_output_folder", "1");
        return options;
    }
};

TEST_F(RunnerAgainstTest, ExitTellsGitBisectWhatThePassFound) {
    struct bisect_case {
        const char* name;
        std::string scenario;    // how the build under test behaves
        std::string missing;     // a document taken from the reference
        std::string executable;  // instead of the stand-in
        int exit_code;
        std::string printed;  // what the output must hold
    };
    const std::string not_executable = path("not-executable");
    // Proper script text, so that the missing execute permission set on the next line is the one
    // reason it cannot start.
    write_file(not_executable, "#!/bin/sh\n");
    chmod(not_executable.c_str(), 0644);
    // The first three cases reach a comparison and end in 0 or 1. The last two never get an
    // emulator running, and 125 tells git bisect to skip the commit and not to call it bad.
    const bisect_case cases[] = {
        {"the same", "", "", "", 0,
         "\ncomparing 'now' (build 1.0) with the reference 'ref' (build 1.0)\nsame\n"},
        {"changed", "b exit 3\n", "", "", 1,
         "with the reference 'ref' (build 1.0)\nb.c: b\n'exitcode' differs\n\told: 0\n\tnew: "
         "3\ndiffers\n"},
        {"missing", "", "a.xml", "", 1,
         "with the reference 'ref' (build 1.0)\na.xml - missing\ndiffers\n"},
        {"not startable", "", "", not_executable, 125,
         "the emulator could not be started\nuntestable\n"},
        {"not there", "", "", path("no-emulator"), 125,
         "the emulator could not be started\nuntestable\n"},
    };
    for (const bisect_case& c : cases) {
        // Written for every case, also when empty, so that the scenario of the case before does
        // not carry over.
        write_file(path("scenario"), c.scenario);
        env = {{"STANDIN_LISTXML", path("listing.xml")}, {"STANDIN_SCENARIO", path("scenario")}};
        if (!c.missing.empty()) {
            // Takes the document out of the reference for this case only. The checks that follow
            // are not fatal, so the rename back at the end of the round is reached even when they
            // fail, and later cases find a whole reference.
            std::rename(path("ref/" + c.missing).c_str(), path("aside.xml").c_str());
        }
        option_list options = with_output("now");
        if (!c.executable.empty()) {
            options.front().second = c.executable;
        }
        const auto r = run_runner(options, {"--against", "ref"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_TRUE(leftovers().empty()) << c.name;
        if (!c.missing.empty()) {
            std::rename(path("aside.xml").c_str(), path("ref/" + c.missing).c_str());
        }
    }
}

// The step judges as the report builder's settings of the same names judge: a run whose
// standard output now tells of clipped samples fails with show_clipped, and passes without
// it, though the comparison looks at no standard output.
TEST_F(RunnerAgainstTest, TheStepJudgesByItsJudgingSettings) {
    write_file(path("scenario"), "b stdout 12% samples clipped\n");
    env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    const auto plain = run_runner(with_output("now"), {"--against", "ref"});
    EXPECT_EQ(plain.exit_code, 0) << plain.out;
    option_list judged = with_output("now");
    judged.emplace_back("show_clipped", "1");
    const auto strict = run_runner(judged, {"--against", "ref"});
    EXPECT_EQ(strict.exit_code, 1) << strict.out;
    EXPECT_NE(strict.out.find("\nb.xml - newly failing\ndiffers\n"), std::string::npos)
        << strict.out;
}

// The step says which two builds it compares, and names each run that differs with its
// variant in words, as a bisect's log is read.
TEST_F(RunnerAgainstTest, TheStepNamesBothBuildsAndEachRunsVariant) {
    // Two BIOS sets on one machine give two runs of it, and the build text is a parameter so that
    // reference and pass can be told apart in the output.
    const auto listing = [](const char* build) {
        return std::string("<?xml version=\"1.0\"?>\n<nolt build=\"") + build +
               "\" debug=\"no\" vemuconfig=\"10\">\n  <machine name=\"b\" sourcefile=\"b.c\">"
               "<biosset name=\"v1\" description=\"BIOS v1\" default=\"yes\"/>"
               "<biosset name=\"v2\" description=\"BIOS v2\"/></machine>\n</nolt>\n";
    };
    option_list options = with_output("good");
    // The reference must be made with the same variants as the pass below, otherwise the documents
    // of the two folders would not match by name.
    options.emplace_back("use_bios", "1");
    write_file(path("good.xml"), listing("0.70"));
    env = {{"STANDIN_LISTXML", path("good.xml")}};
    ASSERT_EQ(run_runner(options).exit_code, 0);
    write_file(path("bad.xml"), listing("0.71-3-gabc1234"));
    // The scenario names the machine and not a variant, so both runs of b fail and both have to be
    // listed.
    write_file(path("scenario"), "b exit 3\n");
    env = {{"STANDIN_LISTXML", path("bad.xml")}, {"STANDIN_SCENARIO", path("scenario")}};
    options = with_output("now");
    options.emplace_back("use_bios", "1");
    const auto r = run_runner(options, {"--against", "good"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The variants appear by their descriptions, BIOS v1 and BIOS v2, and not by the short names
    // v1 and v2. The build texts come from the two listings.
    EXPECT_NE(r.out.find("comparing 'now' (build 0.71-3-gabc1234) with the reference 'good' "
                         "(build 0.70)\nb.c: b (BIOS v1)\n'exitcode' differs\n\told: 0\n\tnew: "
                         "3\nb.c: b (BIOS v2)\n'exitcode' differs\n"),
              std::string::npos)
        << r.out;
}

TEST_F(RunnerAgainstTest, APassThatSavesNothingCannotBeJudged) {
    // The selection asks for a machine name that the listing does not have, so nothing is run.
    // Comparing nothing would find no difference, and a 0 would wrongly mark the build as good.
    const auto r = run_runner(with_output("now"), {"--against", "ref", "none"},
                              {{"none", {{"xpath_expr", "DRIVER_ROOT[@name='zzz']"}}}});
    EXPECT_EQ(r.exit_code, 125) << r.out;
    EXPECT_NE(r.out.find("the pass saved no result document to compare\nuntestable\n"),
              std::string::npos)
        << r.out;
}

TEST_F(RunnerAgainstTest, AReferenceThatCannotBeComparedStopsTheBisect) {
    write_file(path("a-file"), "no folder\n");
    struct reference_case {
        const char* name;
        std::string folder;
        std::string printed;
        bool pass_runs;  // whether the pass is made before the status is known
    } cases[] = {
        {"missing", "gone", "the reference folder 'gone' does not exist\naborting\n", false},
        {"a file", "a-file", "the reference folder 'a-file' is not a folder\naborting\n", false},
        {"the pass's own", "now",
         "the reference folder 'now' is the pass's own output folder - it would be compared "
         "with itself\naborting\n",
         false},
    };
    // The folder has to exist, or the third case could be refused for being absent and not for
    // being the pass's own.
    make_dirs(path("now"));
    for (const reference_case& c : cases) {
        // The count of runs must be the same afterwards: these references are refused before any
        // machine is started, so no time is spent on a pass that cannot be judged.
        const std::size_t runs_before = test_runs().size();
        const auto r = run_runner(with_output("now"), {"--against", c.folder});
        EXPECT_EQ(r.exit_code, 128) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(test_runs().size(), runs_before) << c.name;
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
    // A reference document that does not parse is named, not compared as absent values.
    write_file(path("ref/b.xml"), "<output name=\"b\"");
    // This fault lies inside the folder, so the reference is accepted at the start and the damaged
    // document is named in the comparison. The status is 128 all the same.
    const auto r = run_runner(with_output("now"), {"--against", "ref"});
    EXPECT_EQ(r.exit_code, 128) << r.out;
    EXPECT_NE(r.out.find("b.xml - does not parse in the reference folder\nno reference\n"),
              std::string::npos)
        << r.out;
    // The placeholder would mean that the broken document had been compared as one without values,
    // which could end in a false verdict about the build.
    EXPECT_EQ(r.out.find("(absent)"), std::string::npos) << r.out;
}

// Only a comparison says good or bad: a refusal of the settings or of the folders, which
// says nothing about the build, stops the bisect as a reference that cannot be compared
// with does, and a build that cannot be started is skipped.
TEST_F(RunnerAgainstTest, EveryRefusalOfTheStartUpStopsTheBisect) {
    make_dirs(path("kept"));
    write_file(path("kept/earlier"), "an earlier pass\n");
    const auto with = [&](option_list options, const option_list& more) {
        for (const auto& [key, value] : more) {
            std::erase_if(options, [&key](const auto& option) { return option.first == key; });
            options.emplace_back(key, value);
        }
        return options;
    };
    struct refusal {
        const char* name;
        option_list options;
        std::vector<std::string> arguments;
        std::string printed;
    } cases[] = {
        {"an output folder that is there and may not be cleared",
         with(base_options(), {{"output_folder", "kept"}}),
         {},
         "output folder 'kept' found\n"},
        {"no str", with(with_output("now"), {{"str", ""}}), {}, "'str' value cannot be empty\n"},
        {"too many jobs",
         with(with_output("now"), {{"jobs", "100000"}}),
         {},
         "'jobs' cannot be more than 1024\n"},
        {"no number of jobs",
         with_output("now"),
         {"--jobs", "many"},
         "'many' is not a number of jobs\n"},
        {"no executable named",
         with(with_output("now"), {{"executable", ""}}),
         {},
         "'executable' is empty or missing\n"},
    };
    for (const refusal& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--against", "ref"});
        const auto r = run_runner(c.options, arguments);
        EXPECT_EQ(r.exit_code, 128) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.printed + "aborting\n"), std::string::npos) << c.name << r.out;
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
    EXPECT_EQ(read_file_text(path("kept/earlier")), "an earlier pass\n");

    // Refused before any setting is known: no settings file, one that does not parse, a
    // section that is not there, a command line that cannot be read.
    const struct {
        const char* name;
        std::optional<std::string> settings;
        std::vector<std::string> arguments;
        std::string printed;
    } unread[] = {
        {"no settings file",
         std::nullopt,
         {"--against", "ref"},
         "'vantrel.xml' does not exist\naborting\n"},
        {"a settings file that does not parse",
         std::string("<vantrel><global>"),
         {"--against", "ref"},
         "could not load configuration\n"},
        {"no such section",
         settings_file(with_output("now")),
         {"--against", "ref", "nightly"},
         "could not find configuration 'nightly'\naborting\n"},
        {"no folder", settings_file(with_output("now")), {"--against"}, "usage: vantrel"},
    };
    for (const auto& c : unread) {
        std::remove(path("vantrel.xml").c_str());
        if (c.settings) {
            write_file(path("vantrel.xml"), *c.settings);
        }
        std::vector<std::string> argv{VANTREL_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto r = run(argv, dir.path(), env);
        EXPECT_EQ(r.exit_code, 128) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.name << "\n" << r.out;
    }
}

TEST_F(RunnerAgainstTest, ABuildThatIsNotThereIsSkipped) {
    // The commonest case of a bisect: the commit did not build, so there is no emulator, or
    // what is there is no program.
    make_dirs(path("a-folder"));
    for (const std::string& executable : {path("no-emulator"), path("a-folder")}) {
        // A ready listing takes away the need to ask the emulator for one, so the failed start can
        // show at a different point. Both ways have to end in a skip.
        for (const bool ready_listing : {false, true}) {
            option_list options = with_output("now");
            // The first entry of the options is the executable.
            options.front().second = executable;
            if (ready_listing) {
                options.emplace_back("listxml_file", "listing.xml");
            }
            const auto r = run_runner(options, {"--against", "ref"});
            // 125 and not 128: a commit that did not build says nothing about good or bad, but the
            // bisect can go on with another one.
            EXPECT_EQ(r.exit_code, 125) << executable << " " << ready_listing << "\n" << r.out;
            EXPECT_NE(r.out.find("untestable\n"), std::string::npos) << r.out;
        }
    }
}
