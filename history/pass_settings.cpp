/*
 * Moves a pass's settings between three forms: the journal record of its folder, the pass_settings
 * struct, and rows of the pass_settings table. Storing flattens the struct into named values under
 * three program names, and loading sorts the rows back by those same names. The judging rules
 * cross as "1" or "0" texts, converted both ways through k_judging_rules, which also drives the
 * comparison of two passes. Database failures are returned to the caller, while a journal that
 * gives no record just leaves the settings empty.
 */
#include "history/pass_settings.hpp"

#include <algorithm>

#include "common/output_names.hpp"
#include "common/pass_record.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "history/history_rows.hpp"

namespace history {

namespace {

// The programs whose settings a pass keeps, as the table names them; the start folder is the
// pass's own.
constexpr const char* k_runner = "vantrel";
// These texts are written into the rows and compared again on load, so changing one would make
// rows already stored under it be passed over.
constexpr const char* k_judging = "judging";
constexpr const char* k_place = "pass";
constexpr const char* k_start_folder = "start_folder";

}  // namespace

// Leaves judged unset, as the record supplies only the runner's part. The leading :: in the call
// reaches the global function of the same name; without it, lookup would stop at this one.
pass_settings read_pass_record(const std::string& folder) {
    pass_settings settings;
    // A folder without a journal that records them is kept without its settings.
    if (expected<pass_record> record = ::read_pass_record(folder)) {
        settings.runner = std::move(record->settings);
        settings.start_folder = std::move(record->start_folder);
    }
    return settings;
}

named_values judging_values(const judging& rules) {
    named_values values;
    for (const judging_rule& rule : k_judging_rules) {
        values.emplace_back(rule.name, rules.*rule.on ? "1" : "0");
    }
    return values;
}

// A rule that the values don't mention keeps what a fresh judging gives it, and a name given twice
// takes its last value.
std::optional<judging> judging_of(const named_values& values) {
    judging rules;
    for (const auto& [name, value] : values) {
        const auto rule = std::find_if(std::begin(k_judging_rules), std::end(k_judging_rules),
                                       [&](const judging_rule& r) { return name == r.name; });
        if (rule == std::end(k_judging_rules)) {
            return std::nullopt;
        }
        // A null value turns the rule off; any text other than "0", even an empty one, turns it
        // on.
        rules.*rule->on = value && *value != "0";
    }
    return rules;
}

// The delete and the inserts are separate statements and no transaction is begun here, so keeping
// them all or none rests on the caller's.
status store_pass_settings(database& db, std::int64_t pass_id, const pass_settings& settings) {
    const db_value id[] = {pass_id};
    if (status removed = db.query("DELETE FROM pass_settings WHERE pass_id = $1", id); !removed) {
        return removed;
    }
    named_values place;
    if (settings.start_folder) {
        place.emplace_back(k_start_folder, *settings.start_folder);
    }
    named_values judged;
    if (settings.judged) {
        judged = judging_values(*settings.judged);
    }
    // The first pair is spelled out to fix the element type for the other two. Pointers spare
    // copying the lists, and an empty list adds no rows.
    for (const auto& [program, values] :
         {std::pair{k_runner, &settings.runner}, {k_judging, &judged}, {k_place, &place}}) {
        for (std::size_t i = 0; i < values->size(); ++i) {
            const auto& [name, value] = (*values)[i];
            // The position restarts at 0 for each program: two runner settings and a start folder
            // get 0, 1 and 0.
            const db_value row[] = {pass_id, std::string(program), static_cast<std::int64_t>(i),
                                    name, value_of(value)};
            if (status added =
                    db.query("INSERT INTO pass_settings (pass_id, program, position, name, value)"
                             " VALUES ($1, $2, $3, $4, $5)",
                             row);
                !added) {
                return added;
            }
        }
    }
    return {};
}

expected<pass_settings> load_pass_settings(database& db, std::int64_t pass_id) {
    pass_settings settings;
    named_values judged;
    const db_value id[] = {pass_id};
    if (status read = db.query("SELECT program, name, value FROM pass_settings WHERE pass_id = $1"
                               " ORDER BY program, position",
                               id,
                               [&](const db_row& row) {
                                   const std::string_view program = row.text(0);
                                   std::string name(row.text(1));
                                   std::optional<std::string> value = row.optional_text(2);
                                   if (program == k_runner) {
                                       settings.runner.emplace_back(std::move(name),
                                                                    std::move(value));
                                   } else if (program == k_judging) {
                                       // Gathered first, because judging_of needs the whole list
                                       // to decide whether every name is known.
                                       judged.emplace_back(std::move(name), std::move(value));
                                   } else if (program == k_place && name == k_start_folder) {
                                       settings.start_folder = std::move(value);
                                   }
                               });
        !read) {
        return read.failed();
    }
    // Without judging rows the rules stay unknown instead of becoming defaults. An unknown rule
    // name also leaves them unset, and the load still succeeds.
    if (!judged.empty()) {
        settings.judged = judging_of(judged);
    }
    return settings;
}

std::vector<std::string> judging_changes(const std::optional<judging>& before,
                                         const std::optional<judging>& now) {
    std::vector<std::string> changes;
    if (!before || !now) {
        return changes;
    }
    for (const judging_rule& rule : k_judging_rules) {
        // The dot binds tighter than .*, so rule.on is read first and then selects that member in
        // each pass's rules.
        if ((*before).*rule.on != (*now).*rule.on) {
            changes.push_back(std::string(rule.name) + " " + ((*before).*rule.on ? "1" : "0") +
                              " -> " + ((*now).*rule.on ? "1" : "0"));
        }
    }
    return changes;
}

}  // namespace history
