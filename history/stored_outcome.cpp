/*
 * Turns a result record into the form the history stores, with a digest that names the whole
 * outcome. stored_outcome_of judges the record once, then builds each stored result and feeds the
 * same values into the digest as it goes. Records that can't be parsed share a single fixed
 * outcome instead.
 */
#include "history/stored_outcome.hpp"

#include "common/strings.hpp"
#include "common/variant_parts.hpp"
#include "results/comparison.hpp"
#include "results/fingerprint.hpp"
#include "results/result_schema.hpp"

namespace history {

// The results point at the texts inside record, so record has to outlive what is returned.
// Findings are part of the digest, so the same record can get another digest under other rules.
stored_outcome stored_outcome_of(const result_record& record, const judging& rules) {
    stored_outcome o;
    fingerprint whole;
    whole.add(record.name);
    whole.add(record.sourcefile);
    const judged_results judged = judge_results(record, rules);
    o.judged = judged.outcome;
    for (std::size_t i = 0; i < record.results.size(); ++i) {
        const result_entry& result = record.results[i];
        const findings& f = judged.each[i];
        stored_result stored{plain_variant_text(result.parts),
                             stored_variant_parts(result.parts),
                             result.exitcode,
                             result.timeout,
                             stored_findings(f),
                             stored_findings(facts_of(result)),
                             joined(result.snapshot_crcs),
                             &result.out,
                             &result.err,
                             text_digest(result.out),
                             text_digest(result.err)};
        // The order of these fields and of every other add is part of the digest: changing it
        // gives known outcomes new names. The captured texts enter by their digests; parts and
        // facts are stored but left out.
        for (const text& field :
             {text(stored.variant), stored.exitcode, stored.timeout, text(stored.findings),
              text(stored.snapshot_crcs), stored.out_digest, stored.err_digest}) {
            whole.add(field);
        }
        o.results.push_back(std::move(stored));
    }
    // The same compared digest for outcomes that the comparison finds the same.
    o.compared_digest = o.judged.compared.hex();
    whole.add(record.snapshot_path);
    whole.add(std::string_view(o.compared_digest));
    o.digest = whole.hex();
    o.machine = record.name;
    o.sourcefile = record.sourcefile;
    o.exitcode = compared_value(record, result_schema::k_exitcode);
    o.timeout = compared_value(record, result_schema::k_timeout);
    o.png_crc = compared_value(record, result_schema::k_png_crc);
    o.snapshot_path = record.snapshot_path;
    return o;
}

const stored_outcome& unreadable_stored_outcome() {
    // Built at the first call and shared by all later ones. Its digest comes from the marker
    // finding alone, so it is the same for every unreadable document.
    static const stored_outcome k_unreadable = [] {
        stored_outcome o;
        fingerprint whole;
        whole.add(k_unreadable_finding);
        o.digest = whole.hex();
        o.judged = unreadable_outcome();
        o.compared_digest = o.judged.compared.hex();
        // Static, because the stored result keeps pointers to it after this function returns.
        static const text k_none;
        stored_result result;
        result.findings = std::string(k_unreadable_finding);
        result.facts = result.findings;
        result.out = &k_none;
        result.err = &k_none;
        o.results.push_back(std::move(result));
        return o;
    }();
    return k_unreadable;
}

}  // namespace history
