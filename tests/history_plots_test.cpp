// What the history page's plots say on their axes.

#include "history/history_plots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> axis_of(const std::vector<std::string>& labels,
                                 const std::vector<std::string>& recorded_at) {
    std::vector<std::string> axis;
    for (const history::plot_pass& p : history::plot_passes(labels, recorded_at)) {
        axis.push_back(p.axis);
    }
    return axis;
}

TEST(HistoryPlots, PassesAreSaidByWhatTellsTheirLabelsApart) {
    const std::vector<std::string> two_days = {"2027-01-02 10:00:00 UTC",
                                               "2027-01-03 10:00:00 UTC"};
    const struct {
        std::vector<std::string> labels, recorded_at, axis;
    } cases[] = {
        // Nightly labels: their dates, without the year they share.
        {{"pass-2027-01-02", "pass-2027-01-03"}, two_days, {"01-02", "01-03"}},
        {{"pass-2026-12-31", "pass-2027-01-01"}, two_days, {"2026-12-31", "2027-01-01"}},
        // What differs between the common beginning and end.
        {{"night 9 (x)", "night 10 (x)"}, two_days, {"9", "10"}},
        {{"build-0.71-3-g1a2b", "build-0.71-4-g5d6e"}, two_days, {"3-g1a2b", "4-g5d6e"}},
        // Labels alike but for a date in them that is the same: the recording's date.
        {{"a 2027-01-03", "b 2027-01-03"}, two_days, {"a", "b"}},
        {{"same", "same"}, two_days, {"01-02", "01-03"}},
        // Nothing tells them apart but their labels, cut short.
        {{"a-very-long-label", "a-very-long-label"},
         {"2027-01-03 10:00:00 UTC", "2027-01-03 11:00:00 UTC"},
         {"a-very-lo\u2026", "a-very-lo\u2026"}},
        {{"only"}, {"2027-01-03 10:00:00 UTC"}, {"only"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(axis_of(c.labels, c.recorded_at), c.axis) << c.labels.front();
    }
}

TEST(HistoryPlots, TheValueAxisSaysItsUnitAndItsScale) {
    const std::vector<history::plot_pass> passes =
        history::plot_passes({"p1", "p2", "p3"}, {"", "", ""});
    const std::string news =
        history::svg_plot(passes, "news", {{"newly", "newly failing", {std::nullopt, 3, 250}}},
                          history::plot_scale::logarithmic, history::k_runs_unit);
    EXPECT_NE(news.find(">runs, on a logarithmic scale</text>"), std::string::npos) << news;
    for (const char* tick :
         {">0</text>", ">1</text>", ">10</text>", ">100</text>", ">1,000</text>"}) {
        EXPECT_NE(news.find(tick), std::string::npos) << tick;
    }
    // A pass without a figure has no mark; the others say their pass and value.
    EXPECT_EQ(news.find("<title>p1:"), std::string::npos);
    EXPECT_NE(news.find("<title>p3: 250 newly failing</title>"), std::string::npos) << news;

    const std::string times =
        history::svg_plot(passes, "time", {{"wall", "wall time", {2000, 2100, 2400}}},
                          history::plot_scale::fitted, history::k_seconds_unit);
    EXPECT_NE(times.find(">seconds</text>"), std::string::npos) << times;
    EXPECT_NE(times.find("<title>p2: 2.10 s wall time</title>"), std::string::npos) << times;
    // Figures far above nought: the scale spans their band, and begins and ends on a tick.
    EXPECT_EQ(times.find(">0</text>"), std::string::npos) << times;
    EXPECT_NE(times.find(">1.8</text>"), std::string::npos) << times;
    EXPECT_NE(times.find(">2.6</text>"), std::string::npos) << times;
    // Drawn to the width of the page.
    EXPECT_NE(times.find("width=\"100%\""), std::string::npos);
}

}  // namespace
