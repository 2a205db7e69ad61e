#pragma once

// An outcome as the history stores it, worked out from its document before anything is
// written: the digest that names it, the same for every document that gives the same
// outcome; its judged failing and compared values by the outcome model; and each result as
// its row holds it, its captured texts by their digests.

#include <string>
#include <vector>

#include "results/outcome.hpp"
#include "results/result_record.hpp"

namespace history {

// One result as it is stored.
struct stored_result {
    std::string variant;
    std::string parts;
    text exitcode, timeout;
    std::string findings;  // stored_findings
    std::string facts;     // stored_findings of facts_of: to judge it again by other rules
    std::string snapshot_crcs;
    const text* out = nullptr;  // the record's, while it lives
    const text* err = nullptr;
    text out_digest, err_digest;
};

struct stored_outcome {
    std::string digest;
    judged_outcome judged;
    std::string compared_digest;
    text machine, sourcefile;
    // Of the first result, as the comparison reads them.
    text exitcode, timeout, png_crc, snapshot_path;
    std::vector<stored_result> results;
};

// The outcome of the document by the judging settings; it borrows the record's texts.
stored_outcome stored_outcome_of(const result_record& record, const judging& rules);

// The one outcome of every document that does not parse, with one result that says so.
const stored_outcome& unreadable_stored_outcome();

}  // namespace history
