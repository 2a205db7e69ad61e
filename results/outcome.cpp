/*
 * Turns the attributes of a parsed result into finding flags, and a pair of run outcomes into the
 * kind of change between them. Findings come either straight from judge under the given settings,
 * or in two steps: facts_of keeps everything the settings could turn on, and judged_by narrows
 * that later without the captured texts. One name table serves both writing the flags to a stored
 * list and reading them back. An outcome joins the failing flag with a fingerprint of the compared
 * values, and classify needs nothing more than those two.
 */
#include "results/outcome.hpp"

#include "results/comparison.hpp"
#include "results/result_schema.hpp"

namespace {

bool contains(const text& haystack, const char* needle) {
    return haystack && haystack->find(needle) != std::string::npos;
}

bool non_empty(const text& t) {
    return t && !t->empty();
}

// The stored name of each finding, in the order the history keeps them.
struct finding_name {
    bool findings::*on;
    const char* name;
};
// stored_findings writes these names and findings_of_stored matches them exactly, so a name
// altered here no longer finds its flag in lists written before.
constexpr finding_name k_finding_names[] = {
    {&findings::exit_failure, "exit_failure"},
    {&findings::memory_leak, "memory_leak"},
    {&findings::clipped, "clipped"},
    {&findings::reset_scope, "reset_scope"},
    {&findings::output_wanted, "output_wanted"},
    {&findings::errors_wanted, "errors_wanted"},
};
// Kept out of the table because timed_out is a text and not a bool, so no member pointer of that
// type can reach it.
constexpr const char* k_timed_out_name = "timed_out";

}  // namespace

findings judge(const result_entry& result, const judging& rules) {
    findings f;
    const text& exitcode = result.exitcode;
    const text& out = result.out;
    const text& err = result.err;
    f.timed_out = result.timeout;
    // The code is compared as text. An absent one is no failure, "0" is none either, and "4" is
    // one unless ignore_exitcode_4 is set.
    f.exit_failure = exitcode && *exitcode != "0" && !(*exitcode == "4" && rules.ignore_exitcode_4);
    f.memory_leak = rules.show_memleaks && contains(err, "--- memory leak warning ---");
    // The blank before "0%" matters: without it "10% samples clipped" would match too and lose its
    // finding.
    f.clipped =
        rules.show_clipped && contains(out, "clipped") && !contains(out, " 0% samples clipped");
    f.reset_scope = contains(err, "called within reset scope by");
    f.output_wanted = rules.print_stdout && non_empty(out);
    f.errors_wanted = rules.print_stderr && non_empty(err);
    return f;
}

findings facts_of(const result_entry& result) {
    judging every;
    for (const judging_rule& rule : k_judging_rules) {
        // The other settings each let a finding through, while ignore_exitcode_4 takes one away.
        // Leaving it off keeps an exit code of 4 among the facts, so that judged_by can still
        // decide about it.
        every.*rule.on = rule.on != &judging::ignore_exitcode_4;
    }
    return judge(result, every);
}

findings judged_by(const findings& facts, const text& exitcode, const judging& rules) {
    // The copy carries reset_scope and timed_out over unchanged, since no setting governs them.
    findings f = facts;
    // The flag alone does not tell 4 from 3, so the code is needed again here; absent and "0" were
    // already ruled out when the facts were made.
    f.exit_failure = facts.exit_failure && !(exitcode == "4" && rules.ignore_exitcode_4);
    f.memory_leak = facts.memory_leak && rules.show_memleaks;
    f.clipped = facts.clipped && rules.show_clipped;
    f.output_wanted = facts.output_wanted && rules.print_stdout;
    f.errors_wanted = facts.errors_wanted && rules.print_stderr;
    return f;
}

std::string stored_findings(const findings& f) {
    std::string out;
    auto add = [&out](bool on, const char* name) {
        if (on) {
            out += (out.empty() ? "" : " ") + std::string(name);
        }
    };
    for (const finding_name& n : k_finding_names) {
        add(f.*n.on, n.name);
    }
    // Just the name is stored, not the limit, which is why findings_of_stored has to be given the
    // time-out separately.
    add(f.timed_out.has_value(), k_timed_out_name);
    return out;
}

findings findings_of_stored(std::string_view stored, const text& timeout, bool* unreadable) {
    findings f;
    // For "exit_failure timed_out" the first name ends at 12 and the next starts at 13; that one
    // ends at 22, the size, so from becomes 23 and the loop stops.
    for (std::size_t from = 0; from < stored.size();) {
        std::size_t end = stored.find(' ', from);
        end = end == std::string_view::npos ? stored.size() : end;
        const std::string_view name = stored.substr(from, end - from);
        from = end + 1;
        for (const finding_name& n : k_finding_names) {
            if (name == n.name) {
                f.*n.on = true;
            }
        }
        if (name == k_timed_out_name) {
            // An unknown limit still needs some value, because it is the presence of timed_out
            // that makes it a finding.
            f.timed_out = timeout.value_or(k_absent_value);
        }
        // The flag is set here but not cleared, so the caller has to start it at false.
        if (name == k_unreadable_finding && unreadable != nullptr) {
            *unreadable = true;
        }
    }
    return f;
}

std::vector<std::string> finding_kinds(const findings& f) {
    std::vector<std::string> kinds;
    // The time-out comes second here but last in the stored list; the two orders are independent.
    for (const auto& [on, word] : {std::pair{f.exit_failure, "exit code"},
                                   {f.timed_out.has_value(), "time-out"},
                                   {f.memory_leak, "memory leak"},
                                   {f.clipped, "clipped samples"},
                                   {f.reset_scope, "reset scope"},
                                   {f.output_wanted, "standard output"},
                                   {f.errors_wanted, "standard error"}}) {
        if (on) {
            kinds.emplace_back(word);
        }
    }
    return kinds;
}

std::string finding_words(const findings& f, const text& exitcode) {
    std::string words;
    for (const std::string& kind : finding_kinds(f)) {
        // The two kinds that carry a value are recognised by their spelling in finding_kinds, so
        // both places must change together. The limit can be dereferenced because "time-out" is
        // listed only when it is present.
        const std::string word =
            kind == "exit code"  ? "exit code " + exitcode.value_or(k_absent_value)
            : kind == "time-out" ? "timed out after " + *f.timed_out + " seconds"
                                 : kind;
        words += (words.empty() ? "" : ", ") + word;
    }
    return words;
}

void add_words(std::string& words, const std::string& more) {
    for (std::size_t from = 0; from < more.size();) {
        std::size_t end = more.find(", ", from);
        end = end == std::string::npos ? more.size() : end;
        const std::string word = more.substr(from, end - from);
        from = end + 2;
        if (words.find(word) == std::string::npos) {
            words += (words.empty() ? "" : ", ") + word;
        }
    }
}

fingerprint_value compared_fingerprint(const result_record& record) {
    fingerprint compared;
    for (const char* property : result_schema::k_compared) {
        const text& value = compared_value(record, property);
        // Comparing through string_view compares the characters, not the addresses of the two
        // literals.
        compared.add(std::string_view(property) == result_schema::k_stderr ? text_digest(value)
                                                                           : value);
    }
    return compared.value();
}

judged_results judge_results(const result_record& record, const judging& rules) {
    judged_results judged;
    for (const result_entry& result : record.results) {
        // One entry per result, in step with record.results, so both can be walked by the same
        // index. A record without results is not failing.
        judged.each.push_back(judge(result, rules));
        judged.outcome.failing = judged.outcome.failing || judged.each.back().any();
    }
    judged.outcome.compared = compared_fingerprint(record);
    return judged;
}

judged_outcome judge_record(const result_record& record, const judging& rules) {
    return judge_results(record, rules).outcome;
}

judged_outcome unreadable_outcome() {
    // One field where a document's values are four: no document's values come to it.
    fingerprint marker;
    marker.add(k_unreadable_finding);
    // The marker is constant, so classify finds two unreadable outcomes in a row to be the same.
    return {true, true, marker.value()};
}

run_change classify(const judged_outcome* before, const judged_outcome* now) {
    if (now == nullptr) {
        return before == nullptr ? run_change::same : run_change::missing;
    }
    if (before == nullptr) {
        return now->failing ? run_change::newly_failing : run_change::added;
    }
    // The failing flag is looked at before the values: a run that starts to fail is newly failing
    // whatever else differs, while one that failed with exit code 3 and now fails with 5 is
    // changed.
    if (now->failing != before->failing) {
        return now->failing ? run_change::newly_failing : run_change::fixed;
    }
    return now->compared == before->compared ? run_change::same : run_change::changed;
}

const char* change_words(run_change change) {
    switch (change) {
        case run_change::same:
            return "the same";
        case run_change::newly_failing:
            return "newly failing";
        case run_change::fixed:
            return "fixed";
        case run_change::changed:
            return "changed";
        case run_change::added:
            return "added";
        case run_change::missing:
            return "missing";
    }
    return "";
}
