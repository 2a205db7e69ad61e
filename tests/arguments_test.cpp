/*
 * Checks the way from the runner's command line to its role, mostly as tables of cases. Parsing
 * comes first and keeps shard, jobs and shard count as text. The arguments are then laid over the
 * settings, and the role is settled from the result; a failure of the first of these two steps is
 * passed on in place of a role. The settled role in turn decides how the runner's place is named.
 */
#include "runner/arguments.hpp"

#include <gtest/gtest.h>

#include "runner/plan/pass_plan.hpp"

TEST(RunnerArguments, CommandLinesAndWhatTheyAskFor) {
    struct {
        std::vector<std::string> arguments;
        // When this is false the loop ends at the error text, so the columns after it stay empty
        // and are not compared.
        bool valid;
        // Parsing hands these on as text: "--jobs 0" gives "0" here, with no judgement on the
        // number.
        std::optional<std::string> section, shard, jobs, shards, against;
        bool prepare, resume;
    } cases[] = {
        {{}, true, {}, {}, {}, {}, {}, false, false},
        {{"night"}, true, "night", {}, {}, {}, {}, false, false},
        {{"--shard", "2/4", "night"}, true, "night", "2/4", {}, {}, {}, false, false},
        {{"--jobs", "8", "--resume"}, true, {}, {}, "8", {}, {}, false, true},
        {{"--check-shards", "4"}, true, {}, {}, {}, "4", {}, false, false},
        {{"--against", "ref", "--jobs", "0"}, true, {}, {}, "0", {}, "ref", false, false},
        {{"--prepare", "night"}, true, "night", {}, {}, {}, {}, true, false},
        // A section given twice, an option without its value, two roles at once.
        {{"a", "b"}, false, {}, {}, {}, {}, {}, false, false},
        {{"--jobs"}, false, {}, {}, {}, {}, {}, false, false},
        {{"--pass", "p"}, false, {}, {}, {}, {}, {}, false, false},
        {{"--against"}, false, {}, {}, {}, {}, {}, false, false},
        {{"--prepare", "--shard", "1/2"}, false, {}, {}, {}, {}, {}, false, false},
        {{"--against", "ref", "--check-shards", "2"}, false, {}, {}, {}, {}, {}, false, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) {
            shown += a + " ";
        }
        const expected<runner_arguments> parsed = parse_arguments(c.arguments);
        // ASSERT ends the test on a mismatch, so the lines below never read an error from a
        // success or a value from a failure.
        ASSERT_EQ(parsed.has_value(), c.valid) << shown;
        if (!parsed) {
            // The usage line stays first; what is wrong and the whole usage follow it.
            EXPECT_EQ(parsed.error().rfind("usage: vantrel <configname>\n", 0), 0) << shown;
            // The leading line break makes this a later line than the short usage checked above.
            EXPECT_NE(parsed.error().find("\nusage: vantrel [--prepare"), std::string::npos);
            continue;
        }
        EXPECT_EQ(parsed->section, c.section) << shown;
        EXPECT_EQ(parsed->shard, c.shard) << shown;
        EXPECT_EQ(parsed->jobs, c.jobs) << shown;
        EXPECT_EQ(parsed->shards, c.shards) << shown;
        EXPECT_EQ(parsed->against, c.against) << shown;
        EXPECT_EQ(parsed->prepare, c.prepare) << shown;
        EXPECT_EQ(parsed->resume, c.resume) << shown;
    }
}

TEST(RunnerArguments, NumbersAndShards) {
    EXPECT_EQ(whole_number("0"), 0);
    EXPECT_EQ(whole_number("999999"), 999999);
    // Digits alone are accepted, up to 999999: a sign, a space, a trailing letter or one more than
    // that gives no number.
    for (const char* refused : {"", "-1", "+1", "1x", " 1", "1000000", "0x10"}) {
        EXPECT_EQ(whole_number(refused), std::nullopt) << refused;
    }
    const auto shard = parse_shard("3/4");
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->number, 3);
    EXPECT_EQ(shard->count, 4);
    // The first two break the range, as K runs from 1 to N; the others break the K/N form.
    for (const char* refused : {"0/4", "5/4", "4", "/4", "1/", "a/b", "1/4/5"}) {
        EXPECT_FALSE(parse_shard(refused)) << refused;
    }
}

TEST(RunnerArguments, TheRoleOfTheRunner) {
    struct {
        runner_arguments arguments;
        std::optional<std::string> shard_setting;
        // Not compared in rows that expect a failure.
        pass_role role;
        std::string failure;
    } cases[] = {
        {{}, {}, pass_role::whole, ""},
        {{{}, {}, {}, {}, {}, true, false}, {}, pass_role::prepare, ""},
        {{{}, {}, {}, "3", {}, false, false}, {}, pass_role::check, ""},
        {{{}, "2/3", {}, {}, {}, false, false}, {}, pass_role::shard, ""},
        {{}, "1/2", pass_role::shard, ""},
        {{{}, {}, "many", {}, {}, false, false},
         {},
         pass_role::whole,
         "'many' is not a number of jobs"},
        {{{}, {}, {}, "0", {}, false, false},
         {},
         pass_role::check,
         "'0' is not a number of shards"},
        {{}, "3/2", pass_role::shard, "'3/2' is not a shard: give K/N, K from 1 to N"},
    };
    for (const auto& c : cases) {
        runner_settings settings;
        settings.shard = c.shard_setting;
        expected<runner_settings> given = with_arguments(settings, c.arguments);
        const expected<runner_role> settled =
            given ? settle_role(*given, c.arguments) : expected<runner_role>(given.failed());
        // Success counts as an empty error text, so this one comparison covers both outcomes.
        EXPECT_EQ(settled ? std::string() : settled.error(), c.failure);
        if (settled) {
            EXPECT_EQ(settled->role, c.role);
            // Runners of a pass across hosts are named by their host too.
            const runner_place place = placed({"42", "42", "/", ""}, settled->role);
            // Comparing two truths checks both directions: a whole pass keeps "42", and any other
            // role here must change it, while the pause file stays the same.
            EXPECT_EQ(place.instance == "42", c.role == pass_role::whole);
            EXPECT_EQ(place.pause_file, "pause.42");
        }
    }
}
