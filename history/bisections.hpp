#pragma once

// What the bisection of a group of a pass's news found, as the history keeps it beside the
// pass: the first bad commit, or why there is none.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "history/database.hpp"

namespace history {

struct bisect_answer {
    enum class kind {
        found,
        did_not_reproduce,
        not_bisectable,
        no_single_commit,
        stopped,
        could_not_confirm,
    };
    kind what = kind::found;
    std::string run_name;  // the run bisected, for the group
    // The first bad commit, when found.
    std::string commit_hash, subject, author, commit_date;
    std::int64_t builds = 0;  // the builds of the steps, skipped ones among them
    std::int64_t skips = 0;
    std::string reason;  // why there is no commit; the commits left, when several are
    std::string log;     // where every step is told
};

// The word the history stores for each kind, and back; none for a word of no kind.
const char* answer_word(bisect_answer::kind what);
std::optional<bisect_answer::kind> answer_kind(std::string_view word);

// The answers recorded for the pass, by the key of their group.
expected<std::map<std::string, bisect_answer>> read_bisections(database& db, std::int64_t pass_id);

// Keeps the answer for the group of the pass; one recorded before for it is replaced.
status record_bisection(database& db, std::int64_t pass_id, const std::string& group_key,
                        const bisect_answer& answer);

// "commit 1a2b3c4 \"subject\" by Author <a@b>, 2026-12-24 (5 builds, 1 skipped)", "did not
// reproduce: …", "not bisectable: …": the group's line in the history's forms.
std::string bisect_answer_words(const bisect_answer& answer);

}  // namespace history
