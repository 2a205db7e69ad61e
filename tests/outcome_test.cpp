// The one outcome model: the compared values' fingerprint, the judged failing and the
// classifier of a run's move from one outcome to the next.

#include "results/outcome.hpp"

#include <gtest/gtest.h>

#include "results/comparison.hpp"
#include "results/result_schema.hpp"

namespace {

// A record with the compared values given; an empty text is "absent" only when written so.
result_record record_of(text exitcode, text timeout, text err, text png_crc) {
    result_record r;
    r.compared[result_schema::k_exitcode] = std::move(exitcode);
    r.compared[result_schema::k_timeout] = std::move(timeout);
    r.compared[result_schema::k_stderr] = std::move(err);
    r.compared[result_schema::k_png_crc] = std::move(png_crc);
    r.results.push_back({r.compared[result_schema::k_exitcode],
                         std::string(""),
                         r.compared[result_schema::k_stderr],
                         r.compared[result_schema::k_timeout],
                         {},
                         {}});
    return r;
}

}  // namespace

// Two records have the same fingerprint exactly when the comparison finds them the same,
// whatever kind of difference there is.
TEST(OutcomeTest, TheFingerprintAgreesWithTheComparison) {
    const result_record base = record_of("0", std::nullopt, "start\nok\n", "1a2b");
    struct {
        const char* what;
        result_record other;
    } cases[] = {
        {"the same values", record_of("0", std::nullopt, "start\nok\n", "1a2b")},
        {"another exit code", record_of("1", std::nullopt, "start\nok\n", "1a2b")},
        {"an exit code now absent", record_of(std::nullopt, std::nullopt, "start\nok\n", "1a2b")},
        {"a time limit", record_of("0", "30", "start\nok\n", "1a2b")},
        {"another standard error", record_of("0", std::nullopt, "start\nok!\n", "1a2b")},
        {"an empty standard error", record_of("0", std::nullopt, "", "1a2b")},
        {"no standard error", record_of("0", std::nullopt, std::nullopt, "1a2b")},
        {"another snapshot", record_of("0", std::nullopt, "start\nok\n", "1a2c")},
        {"no snapshot", record_of("0", std::nullopt, "start\nok\n", std::nullopt)},
        // Values that run together when joined differ all the same.
        {"a value moved across fields", record_of("01", std::nullopt, "start\nok\n", "a2b")},
        {"an absent value against an empty one", record_of("0", "", "start\nok\n", "1a2b")},
    };
    for (const auto& c : cases) {
        const bool same = compare_records(base, c.other).empty();
        EXPECT_EQ(compared_fingerprint(base) == compared_fingerprint(c.other), same) << c.what;
        EXPECT_EQ(same, std::string(c.what) == "the same values") << c.what;
    }
    // The standard output is no compared value.
    result_record louder = base;
    louder.results.front().out = "more";
    EXPECT_EQ(compared_fingerprint(base), compared_fingerprint(louder));
    // The stored form gives the same value back.
    const fingerprint_value value = compared_fingerprint(base);
    EXPECT_EQ(fingerprint_value::from_hex(value.hex()), value);
    EXPECT_FALSE(fingerprint_value::from_hex("not hex"));
}

// Failing is any finding of any result, by every judging setting.
TEST(OutcomeTest, FailingIsJudgedByEverySetting) {
    const auto failing = [](const result_record& r, const judging& rules) {
        return judge_record(r, rules).failing;
    };
    EXPECT_FALSE(failing(record_of("0", std::nullopt, "", std::nullopt), {}));
    EXPECT_TRUE(failing(record_of("4", std::nullopt, "", std::nullopt), {}));
    EXPECT_FALSE(
        failing(record_of("4", std::nullopt, "", std::nullopt), {.ignore_exitcode_4 = true}));
    EXPECT_TRUE(failing(record_of("0", "30", "", std::nullopt), {}));
    const result_record leak = record_of("0", std::nullopt, "--- memory leak warning ---", {});
    EXPECT_FALSE(failing(leak, {}));
    EXPECT_TRUE(failing(leak, {.show_memleaks = true}));
    // A second start that fails fails the run, though only the first is compared.
    result_record second = record_of("0", std::nullopt, "", std::nullopt);
    second.results.push_back({std::string("3"), std::string(""), std::string(""), {}, {}, {}});
    EXPECT_TRUE(failing(second, {}));
    EXPECT_TRUE(unreadable_outcome().failing);
    EXPECT_NE(unreadable_outcome().compared,
              compared_fingerprint(record_of(std::nullopt, std::nullopt, std::nullopt, {})));
}

TEST(OutcomeTest, EveryMoveOfARunIsClassifiedOnce) {
    const judged_outcome passing{false, false, {1, 1}};
    const judged_outcome passing_other{false, false, {2, 2}};
    const judged_outcome failing{true, false, {3, 3}};
    const judged_outcome failing_other{true, false, {4, 4}};
    const judged_outcome unreadable = unreadable_outcome();
    struct {
        const judged_outcome* before;
        const judged_outcome* now;
        run_change change;
    } cases[] = {
        {&passing, &passing, run_change::same},
        {&failing, &failing, run_change::same},
        {&passing, &passing_other, run_change::changed},
        {&failing, &failing_other, run_change::changed},
        {&passing, &failing, run_change::newly_failing},
        {&passing, &unreadable, run_change::newly_failing},
        {&failing, &passing, run_change::fixed},
        {&unreadable, &passing, run_change::fixed},
        {&failing, &unreadable, run_change::changed},
        {nullptr, &failing, run_change::newly_failing},
        {nullptr, &passing, run_change::added},
        {&passing, nullptr, run_change::missing},
        {nullptr, nullptr, run_change::same},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify(c.before, c.now), c.change) << change_words(c.change);
    }
}
