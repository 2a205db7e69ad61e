#pragma once

// The news's groups: the runs of the latest pass that failed alike, by their findings, what
// changed in them and the shape of their failure line; where each group was last good; what
// the listing says its machines share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/history_facts.hpp"
#include "history/history_reads.hpp"
#include "results/result_record.hpp"

namespace history {

// What groups a run of the latest pass beside its findings: what changed in it, and the
// first line of its captured text that is new against when it was last seen, in its shape.
struct run_line {
    std::string properties;
    std::string stream;
    std::string line;   // as it is
    std::string shape;  // normalised
};

// The lines of the runs, by run: against the outcome each had before, or for a run seen the
// first time the line it ended with.
std::unordered_map<std::size_t, run_line> lines_of(
    const history_view& v, const std::vector<std::size_t>& runs,
    const std::unordered_map<std::int64_t, captured_texts>& texts,
    const std::unordered_map<std::int64_t, result_record>& compared);

// The runs grouped by their findings, what changed in them and the shape of their failure
// line, the largest group first.
std::vector<run_group> grouped(const history_view& v, const std::vector<std::size_t>& runs,
                               const std::unordered_map<std::size_t, run_line>& lines);

// Where each group's runs were last good, the pass of the outcome each had before.
void find_builds(const history_view& v, std::vector<run_group>& groups);

// What the listing says the groups' machines share far more often than the pass's.
void name_suspects(const history_view& v, const listing_map& listing,
                   std::vector<run_group>& groups);

}  // namespace history
