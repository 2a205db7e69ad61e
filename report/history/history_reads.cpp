/*
 * Loads the recorded passes from the database into memory, then works out which runs fail in the
 * latest pass and since when. The view built by read_history is a table of runs by passes whose
 * cells are numbers into one list of outcomes. The regression search walks those cells and returns
 * to the database only when a failing streak reaches past the oldest pass held. Full compared
 * values are fetched separately, one outcome id at a time. No function here opens a transaction,
 * so a caller that needs all the reads to see one state must hold one around them.
 */
#include "history_reads.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "result_schema.hpp"

namespace history {

namespace {

// Reads columns by position, so k_pass_columns must keep the order id, label, build, recorded_at,
// folder.
pass_info pass_of(const db_row& row) {
    return {row.integer(0), std::string(row.text(1)), std::string(row.text(2)),
            std::string(row.text(3)), std::string(row.text(4))};
}

constexpr const char* k_pass_columns = "SELECT id, label, build, recorded_at, folder FROM passes";

// Fills the view in dependent steps: passes first, then outcomes, then the cells that join the
// two, and last the names that fix the order of the runs. On a failed query the view is left
// partly filled.
status read_view(database& db, int count, history_view& view) {
    // One pass more than asked for, to serve as the baseline the oldest covered pass is compared
    // with. Widening before the addition keeps the largest int from overflowing. With a count of
    // 10 and 25 recorded passes, 11 are read.
    const db_value limit[] = {std::int64_t{count} + 1};
    if (status read = db.query(std::string(k_pass_columns) + " ORDER BY id DESC LIMIT $1", limit,
                               [&](const db_row& row) { view.passes.push_back(pass_of(row)); });
        !read) {
        return read;
    }
    // The query takes the newest passes by descending id; from here on index 0 is the oldest and
    // the last index the latest.
    std::reverse(view.passes.begin(), view.passes.end());
    view.baseline = view.passes.size() > static_cast<std::size_t>(count);
    // The cell query below takes the id of the front pass, so it needs at least one.
    if (view.passes.empty()) {
        return {};
    }
    std::unordered_map<std::int64_t, std::size_t> pass_at;
    for (std::size_t i = 0; i < view.passes.size(); ++i) {
        pass_at.emplace(view.passes[i].id, i);
    }

    // Maps an outcome's id to its position counted from 1, which leaves 0 in a cell to mean that
    // the run was missing from the pass.
    std::unordered_map<std::int64_t, std::int32_t> outcome_at;
    std::unordered_map<std::string, int> compared_numbers;
    if (status read = db.stream(
            "SELECT id, failing, compared_digest, sourcefile, snapshot_path FROM outcomes", {},
            [&](const db_row& row) {
                outcome_info o;
                o.id = row.integer(0);
                o.failing = row.integer(1) != 0;
                // Equal digests get the same small number, so later comparisons are of ints
                // instead of strings. Digests met as a, b, a give 0, 1, 0, since emplace keeps the
                // number an existing key already has.
                o.compared = compared_numbers
                                 .emplace(std::string(row.text(2)),
                                          static_cast<int>(compared_numbers.size()))
                                 .first->second;
                o.sourcefile = std::string(row.text(3));
                o.snapshot_path = row.optional_text(4);
                view.outcomes.push_back(std::move(o));
                // The size is taken after the push, so the first outcome gets 1. The id is read
                // from the stored element because o has been moved from.
                outcome_at.emplace(view.outcomes.back().id,
                                   static_cast<std::int32_t>(view.outcomes.size()));
            });
        !read) {
        return read;
    }

    // Runs numbered as they are first met; their rows of cells grow with them.
    const std::size_t passes = view.passes.size();
    std::unordered_map<std::int64_t, std::size_t> run_at;
    std::vector<std::int32_t> cells;
    const db_value first[] = {view.passes.front().id};
    if (status read = db.stream(
            "SELECT pass_id, run_id, outcome_id FROM pass_runs WHERE pass_id >= $1", first,
            [&](const db_row& row) {
                const auto pass = pass_at.find(row.integer(0));
                const auto outcome = outcome_at.find(row.integer(2));
                // A row naming a pass or an outcome that was not loaded has no place in the table
                // and is skipped.
                if (pass == pass_at.end() || outcome == outcome_at.end()) {
                    return;
                }
                // The size is evaluated before the insertion, so a new run gets the next free row
                // number, starting at 0.
                const auto [run, added] = run_at.emplace(row.integer(1), run_at.size());
                if (added) {
                    cells.resize(cells.size() + passes, 0);
                    view.run_ids.push_back(row.integer(1));
                }
                // Cells lie row by row, one row per run. With 4 passes, run 2 in pass 1 is cell 2
                // * 4 + 1 = 9.
                cells[run->second * passes + pass->second] = outcome->second;
            });
        !read) {
        return read;
    }

    // Indexed like run_ids, in the order of first meeting. A run without a row in the runs table
    // keeps an empty name.
    std::vector<std::string> names(view.run_ids.size());
    if (status read = db.stream("SELECT id, name FROM runs", {},
                                [&](const db_row& row) {
                                    const auto run = run_at.find(row.integer(0));
                                    if (run != run_at.end()) {
                                        names[run->second] = std::string(row.text(1));
                                    }
                                });
        !read) {
        return read;
    }
    // Runs in byte-wise order of their names, as a folder lists their documents.
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    // Whole rows move to their sorted places, and names and ids are permuted by the same order, so
    // one run index stays valid for all three.
    view.cells.resize(cells.size());
    std::vector<std::int64_t> ids(order.size());
    view.run_names.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(order[i] * passes), passes,
                    view.cells.begin() + static_cast<std::ptrdiff_t>(i * passes));
        view.run_names[i] = std::move(names[order[i]]);
        ids[i] = view.run_ids[order[i]];
    }
    view.run_ids = std::move(ids);
    return {};
}

// The one value of a query of one row and column; none for no row or NULL.
expected<std::optional<std::int64_t>> single_number(database& db, std::string_view sql,
                                                    std::span<const db_value> values) {
    // An aggregate such as max or min over no rows still yields one row, holding NULL, so the row
    // callback alone does not prove that there is a value.
    std::optional<std::int64_t> number;
    if (status read = db.query(sql, values,
                               [&](const db_row& row) {
                                   if (!row.is_null(0)) {
                                       number = row.integer(0);
                                   }
                               });
        !read) {
        return read.failed();
    }
    return number;
}

}  // namespace

expected<history_view> read_history(database& db, int count) {
    history_view view;
    if (status read = read_view(db, count < 1 ? 1 : count, view); !read) {
        return read.failed();
    }
    return view;
}

// Finds the runs failing in the latest pass, in the view's run order. A run missing from that pass
// is left out even if it failed in the one before.
expected<std::vector<regression>> read_regressions(database& db, const history_view& view) {
    std::vector<regression> found;
    const std::size_t passes = view.pass_count();
    if (passes == 0) {
        return found;
    }
    // Seeded with the view's passes and extended by pass_by_id, so runs that share an older pass
    // cost one query for it.
    std::unordered_map<std::int64_t, pass_info> known;
    for (const pass_info& p : view.passes) {
        known.emplace(p.id, p);
    }
    auto pass_by_id = [&](std::int64_t id) -> expected<std::optional<pass_info>> {
        if (const auto hit = known.find(id); hit != known.end()) {
            return std::optional<pass_info>(hit->second);
        }
        std::optional<pass_info> info;
        const db_value key[] = {id};
        if (status read = db.query(std::string(k_pass_columns) + " WHERE id = $1", key,
                                   [&](const db_row& row) { info = pass_of(row); });
            !read) {
            return read.failed();
        }
        if (info) {
            known.emplace(id, *info);
        }
        return info;
    };
    for (std::size_t run = 0; run < view.run_names.size(); ++run) {
        const outcome_info* latest = view.cell(run, passes - 1);
        if (latest == nullptr || !latest->failing) {
            continue;
        }
        regression r;
        r.run = run;
        // Back from the latest pass to the last one it passed in; passes it was missing
        // from neither end nor continue a streak.
        std::size_t since = passes - 1;
        std::optional<std::size_t> last_passed;
        // Counts down without letting the unsigned index wrap. For passed, failed, missing,
        // failed, the walk sets since to 3 and then 1, and stops with last_passed at 0.
        for (std::size_t pass = passes; pass-- > 0;) {
            const outcome_info* o = view.cell(run, pass);
            if (o == nullptr) {
                continue;
            }
            if (!o->failing) {
                last_passed = pass;
                break;
            }
            since = pass;
        }
        // Without a baseline the view already holds all recorded passes, so an absent last_passed
        // is final and no older pass needs to be asked for.
        if (last_passed || !view.baseline) {
            r.since = view.passes[since];
            if (last_passed) {
                r.last_passed = view.passes[*last_passed];
            }
            found.push_back(std::move(r));
            continue;
        }
        // It failed in every pass the view holds: the last pass it passed in is older.
        const db_value before[] = {view.run_ids[run], view.passes.front().id};
        const expected<std::optional<std::int64_t>> last = single_number(
            db,
            "SELECT max(p.pass_id) FROM pass_runs p JOIN outcomes o ON o.id = p.outcome_id"
            " WHERE p.run_id = $1 AND p.pass_id < $2 AND o.failing = 0",
            before);
        if (!last) {
            return last.failed();
        }
        if (*last) {
            expected<std::optional<pass_info>> passed = pass_by_id(**last);
            if (!passed) {
                return passed.failed();
            }
            r.last_passed = std::move(*passed);
            const db_value after[] = {view.run_ids[run], **last};
            // The run's first recorded pass after its last passed one is where the streak began.
            // It may lie before the view, and passes the run was missing from have no row to be
            // found.
            const expected<std::optional<std::int64_t>> first = single_number(
                db, "SELECT min(pass_id) FROM pass_runs WHERE run_id = $1 AND pass_id > $2", after);
            if (!first) {
                return first.failed();
            }
            if (*first) {
                expected<std::optional<pass_info>> began = pass_by_id(**first);
                if (!began) {
                    return began.failed();
                }
                r.since = std::move(*began);
            }
        } else {
            // Before the view too: its failing began with its first recorded pass.
            r.since = view.passes[since];
        }
        found.push_back(std::move(r));
    }
    return found;
}

expected<result_record> read_compared(database& db, std::int64_t outcome) {
    result_record record;
    const db_value key[] = {outcome};
    // The left join keeps the outcome when no stderr text belongs to it. The selected columns and
    // the names in the array below are paired by position, so both lists must change together.
    if (status read = db.query(
            "SELECT o.exitcode, o.timeout, t.body, o.png_crc, o.sourcefile, o.machine"
            " FROM outcomes o LEFT JOIN texts t ON t.id = o.stderr_id WHERE o.id = $1",
            key,
            [&](const db_row& row) {
                const char* const columns[] = {
                    result_schema::k_exitcode, result_schema::k_timeout,    result_schema::k_stderr,
                    result_schema::k_png_crc,  result_schema::k_sourcefile, result_schema::k_name};
                for (int i = 0; i < 6; ++i) {
                    record.compared[columns[i]] = row.optional_text(i);
                }
            });
        !read) {
        return read.failed();
    }
    return record;
}

}  // namespace history
