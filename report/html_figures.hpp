#pragma once

// What the runs of the HTML report used, as the runner's figures files say: a run's wall and
// processor time and peak memory on its entry, and the pass's totals with the runs that took
// longest in the summary.

#include <cstddef>
#include <string>
#include <vector>

#include "results/run_figures.hpp"

// A document's figures, and the number of the entry it stands in (k_no_entry for none).
inline constexpr std::size_t k_no_entry = ~std::size_t{0};
struct measured_document {
    const run_figures* figures;  // of xml_folder's document; in a comparison the earlier pass
    std::size_t entry;
    const run_figures* other = nullptr;  // in a comparison, compare_folder's of the same name
};

// What the run used: in a comparison the earlier pass's (`now`, of xml_folder) beside this
// one's (`other`). Nothing when neither has figures.
std::string figures_line(const run_figures* now, const run_figures* other, bool comparing);
// The same words without their paragraph, for a run's line in a list.
std::string figures_words(const run_figures* now, const run_figures* other, bool comparing);
// The pass's totals and the runs that took longest, linked to their entries.
std::string figures_summary(const std::vector<measured_document>& measured);
// In a comparison: both passes' totals side by side, and the runs of the later pass
// (compare_folder's) that took longest, each with its time in the earlier.
std::string compared_figures_summary(const std::vector<measured_document>& measured);
