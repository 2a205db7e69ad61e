// The history page's states and lines read apart by readers with the common colour-vision
// deficiencies: their colours stay apart when seen as a protanope, a deuteranope or a
// tritanope sees them, and every state but "passed" carries a mark that needs no colour.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <regex>
#include <string>

#include "history/page_assets.hpp"

namespace {

using matrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes' simulations of full dichromacy, on linear RGB.
const std::map<std::string, matrix> k_visions = {
    {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia",
     {{{0.152286, 1.052583, -0.204868},
       {0.114503, 0.786281, 0.099216},
       {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia",
     {{{0.367322, 0.860646, -0.227968},
       {0.280085, 0.672501, 0.047413},
       {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia",
     {{{1.255528, -0.076749, -0.178779},
       {-0.078411, 0.930809, 0.147602},
       {0.004733, 0.691367, 0.303900}}}},
};

using lab = std::array<double, 3>;

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The colour "#rrggbb" as seen with the vision, in CIELAB under D65.
lab seen(const std::string& hex, const matrix& vision) {
    const std::array<double, 3> rgb = {linear(std::stoi(hex.substr(1, 2), nullptr, 16)),
                                       linear(std::stoi(hex.substr(3, 2), nullptr, 16)),
                                       linear(std::stoi(hex.substr(5, 2), nullptr, 16))};
    std::array<double, 3> s{};
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k < 3; ++k) {
            s[row] += vision[row][k] * rgb[k];
        }
        s[row] = std::clamp(s[row], 0.0, 1.0);
    }
    const double x = (0.4124 * s[0] + 0.3576 * s[1] + 0.1805 * s[2]) / 0.95047;
    const double y = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
    const double z = (0.0193 * s[0] + 0.1192 * s[1] + 0.9505 * s[2]) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double difference(const lab& a, const lab& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The colour a rule of the page's style gives: "selector { property: #rrggbb".
std::string colour_of(const std::string& selector, const std::string& property) {
    const std::string style = history::k_history_page_style;
    const std::regex rule("(^|\\n|\\} )" + std::regex_replace(selector, std::regex("\\."), "\\.") +
                          " \\{ " + property + ": (#[0-9a-f]{6})");
    std::smatch m;
    if (!std::regex_search(style, m, rule)) {
        ADD_FAILURE() << "no " << property << " for " << selector;
        return "#000000";
    }
    return m[2];
}

// Two colours that must read apart are at least this far apart (CIE76) for every vision:
// about four times what a reader just notices side by side.
constexpr double k_apart = 15.0;

void expect_apart(const std::map<std::string, std::string>& colours) {
    for (const auto& [vision, m] : k_visions) {
        for (auto a = colours.begin(); a != colours.end(); ++a) {
            for (auto b = std::next(a); b != colours.end(); ++b) {
                EXPECT_GE(difference(seen(a->second, m), seen(b->second, m)), k_apart)
                    << a->first << " (" << a->second << ") and " << b->first << " (" << b->second
                    << ") as seen with " << vision;
            }
        }
    }
}

TEST(PageColours, TheGridsStatesReadApartWithEveryCommonDeficiency) {
    expect_apart({{"passed", colour_of(".p", "background")},
                  {"failed", colour_of(".f", "background")},
                  {"passed with other values", colour_of(".c", "background")},
                  {"missing", colour_of(".m", "background")}});
    // Each but "passed" also has a mark, with words for a screen reader where it is drawn
    // by the style; "passed with other values" is marked by the grid itself.
    const std::string style = history::k_history_page_style;
    EXPECT_NE(style.find("td.f:empty::before { content: \"\\2715\" / \"failed\""),
              std::string::npos);
    EXPECT_NE(style.find("td.m:empty::before { content: \"\\2013\" / \"missing\""),
              std::string::npos);
    EXPECT_NE(style.find(".f { background: #"), std::string::npos);
    EXPECT_NE(style.find("repeating-linear-gradient"), std::string::npos);
}

TEST(PageColours, ThePlotsLinesReadApartAndDifferByTheirStrokeToo) {
    const std::string style = history::k_history_page_style;
    const auto line_colour = [&](const std::string& kind) {
        const std::regex rule("svg \\." + kind + "[^{]*\\{ color: (#[0-9a-f]{6})");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(style, m, rule)) << kind;
        return m.empty() ? std::string("#000000") : m[1].str();
    };
    // The lines drawn in one plot.
    expect_apart({{"newly failing", line_colour("newly")}, {"fixed", line_colour("fixed")}});
    expect_apart(
        {{"processor time", line_colour("processor")}, {"wall time", line_colour("wall")}});
    // And the second of each is dashed with open marks.
    EXPECT_NE(style.find("svg g.fixed line, svg g.wall line"), std::string::npos);
    EXPECT_NE(style.find("stroke-dasharray"), std::string::npos);
}

}  // namespace
