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
    const run_figures* figures;
    std::size_t entry;
};

// What the run used: in a comparison the earlier pass's (`now`, of xml_folder) beside this
// one's (`other`). Nothing when neither has figures.
std::string figures_line(const run_figures* now, const run_figures* other, bool comparing);
// The pass's totals and the runs that took longest, linked to their entries.
std::string figures_summary(const std::vector<measured_document>& measured);
