/*
 * Stores one bisection answer per group of a pass, reads a pass's answers back into a map, and
 * puts an answer into a line of text. The kind travels through the database as a word, translated
 * by one table in both directions, and empty texts travel as NULL. Writing replaces the group's
 * old row inside a single transaction, so a failure on the way leaves the earlier answer in place.
 */
#include "history/bisections.hpp"

#include <utility>

#include "history/history_schema.hpp"

namespace history {

namespace {

// These words are stored data as well as display text: after a change to one, rows holding the old
// word are no longer recognised by answer_kind, and read_bisections passes over them. A new kind
// needs a row here, or answer_word gives an empty string for it.
constexpr std::pair<bisect_answer::kind, const char*> k_words[] = {
    {bisect_answer::kind::found, "found"},
    {bisect_answer::kind::did_not_reproduce, "did not reproduce"},
    {bisect_answer::kind::not_bisectable, "not bisectable"},
    {bisect_answer::kind::no_single_commit, "no single commit"},
    {bisect_answer::kind::stopped, "stopped"},
    {bisect_answer::kind::could_not_confirm, "could not confirm"},
};

// With builds 5 and skips 1 this gives "5 builds, 1 skipped"; with 1 and 0 just "1 build".
std::string builds_words(const bisect_answer& a) {
    return std::to_string(a.builds) + (a.builds == 1 ? " build" : " builds") +
           (a.skips > 0 ? ", " + std::to_string(a.skips) + " skipped" : "");
}

}  // namespace

const char* answer_word(bisect_answer::kind what) {
    for (const auto& [kind, word] : k_words) {
        if (kind == what) {
            return word;
        }
    }
    return "";
}

std::optional<bisect_answer::kind> answer_kind(std::string_view word) {
    for (const auto& [kind, known] : k_words) {
        if (word == known) {
            return kind;
        }
    }
    return std::nullopt;
}

expected<std::map<std::string, bisect_answer>> read_bisections(database& db, std::int64_t pass_id) {
    std::map<std::string, bisect_answer> answers;
    const db_value pass[] = {pass_id};
    // The handler reads columns by their position in the SELECT list, counted from 0, so the list
    // and the numbers below must change together.
    const status read = db.query(
        "SELECT group_key, run_name, answer, commit_hash, subject, author, commit_date, builds,"
        " skips, reason, log FROM bisections WHERE pass_id = $1",
        pass, [&](const db_row& row) {
            const std::optional<bisect_answer::kind> what = answer_kind(row.text(2));
            if (!what) {
                return;  // of a later build's kinds: not shown
            }
            bisect_answer a;
            a.what = *what;
            a.run_name = std::string(row.text(1));
            // NULL comes back as an empty string, the reverse of what record_bisection does when
            // it writes.
            a.commit_hash = row.optional_text(3).value_or("");
            a.subject = row.optional_text(4).value_or("");
            a.author = row.optional_text(5).value_or("");
            a.commit_date = row.optional_text(6).value_or("");
            a.builds = row.integer(7);
            a.skips = row.integer(8);
            a.reason = row.optional_text(9).value_or("");
            a.log = row.optional_text(10).value_or("");
            // emplace would keep the first of two rows with the same key; record_bisection deletes
            // before it inserts, so it leaves one row for each group of a pass.
            answers.emplace(std::string(row.text(0)), std::move(a));
        });
    // When the query fails partway, the answers gathered so far are dropped rather than returned
    // as if complete.
    if (!read) {
        return read.failed();
    }
    return answers;
}

status record_bisection(database& db, std::int64_t pass_id, const std::string& group_key,
                        const bisect_answer& a) {
    // Each early return below destroys this transaction without a commit, which rolls back the
    // delete along with whatever followed it.
    expected<transaction> writing = transaction::begin(db, transaction::kind::writing);
    if (!writing) {
        return writing.failed();
    }
    const db_value key[] = {pass_id, group_key};
    if (status removed =
            db.query("DELETE FROM bisections WHERE pass_id = $1 AND group_key = $2", key);
        !removed) {
        return removed;
    }
    // An empty text is bound as NULL, so an absent value and an empty one cannot be told apart
    // afterwards.
    const auto optional = [](const std::string& text) {
        return text.empty() ? db_value() : db_value(text);
    };
    // The order must match the column list of the INSERT, since the values are bound by position
    // as $1 to $12.
    const db_value row[] = {pass_id,
                            group_key,
                            a.run_name,
                            std::string(answer_word(a.what)),
                            optional(a.commit_hash),
                            optional(a.subject),
                            optional(a.author),
                            optional(a.commit_date),
                            a.builds,
                            a.skips,
                            optional(a.reason),
                            optional(a.log)};
    if (status added = db.query(
            "INSERT INTO bisections (pass_id, group_key, run_name, answer, commit_hash, subject,"
            " author, commit_date, builds, skips, reason, log)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
            row);
        !added) {
        return added;
    }
    // Called before the commit, so what it writes through db stands or falls together with the new
    // row.
    if (status noted = note_change(db); !noted) {
        return noted;
    }
    return writing->commit();
}

std::string bisect_answer_words(const bisect_answer& a) {
    switch (a.what) {
        case bisect_answer::kind::found:
            // Only the first 12 characters of the hash are shown; a shorter hash is shown whole.
            return "first bad commit " + a.commit_hash.substr(0, 12) + " \"" + a.subject +
                   "\" by " + a.author + ", " + a.commit_date + " (" + builds_words(a) + ")";
        case bisect_answer::kind::no_single_commit:
            return "no single first bad commit: " + a.reason + " (" + builds_words(a) + ")";
        case bisect_answer::kind::stopped:
            return "bisection stopped: " + a.reason + " (" + builds_words(a) + ")";
        case bisect_answer::kind::could_not_confirm:
            return "could not confirm: " + a.reason + " (" + builds_words(a) + ")";
        // Reached by did_not_reproduce and not_bisectable, which are told without a count of
        // builds: the stored word, then the reason after a colon if there is one.
        default:
            break;
    }
    return std::string(answer_word(a.what)) + (a.reason.empty() ? "" : ": " + a.reason);
}

}  // namespace history
