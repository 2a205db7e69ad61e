/*
 * Finds the runs that fail in the last pass of a view, with the pass each has failed since and the
 * one it last passed in, and reads parts of stored outcomes in bulk. Regressions are worked out in
 * two steps: first from the view's cells alone, then, for runs that fail throughout the view, from
 * run_summaries, or from the passes themselves where a summary doesn't fit the view. The readers
 * at the end hand read_by_outcome a SELECT and a row handler, and return maps keyed by outcome id.
 */
#include <string>
#include <unordered_map>

#include "history/db_queries.hpp"
#include "history/history_reads.hpp"
#include "history/run_summaries.hpp"
#include "results/result_schema.hpp"

namespace history {

// A view without passes gives an empty list, and one failed read gives up the whole result. The
// list keeps the order of view.run_names, and each r.run is an index into it, not a run id.
expected<std::vector<regression>> read_regressions(database& db, const history_view& view) {
    std::vector<regression> found;
    const std::size_t passes = view.pass_count();
    if (passes == 0) {
        return found;
    }
    std::unordered_map<std::int64_t, pass_info> known;
    for (const pass_info& p : view.passes) {
        known.emplace(p.id, p);
    }
    // Looks in the view's passes first and asks the database only for others, keeping each pass it
    // finds, since many runs can share one. An id without a row gives an empty optional, not a
    // failure.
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
    // Runs that fail in every pass the view holds, whose last pass passed is older.
    std::vector<std::size_t> older;
    for (std::size_t run = 0; run < view.run_names.size(); ++run) {
        const outcome_info* latest = view.cell(run, passes - 1);
        if (latest == nullptr || !latest->judged.failing) {
            continue;
        }
        regression r;
        r.run = run;
        // Back from the latest pass to the last one it passed in; passes it was missing
        // from neither end nor continue a streak.
        std::size_t since = passes - 1;
        std::optional<std::size_t> last_passed;
        // The test lowers the index before the body uses it, so the unsigned count goes from
        // passes - 1 down to 0 without wrapping. Example: a run that passed in pass 10, is missing
        // from 11 and failed in 12 and 13 ends with since at 12 and last_passed at 10.
        for (std::size_t pass = passes; pass-- > 0;) {
            const outcome_info* o = view.cell(run, pass);
            if (o == nullptr) {
                continue;
            }
            if (!o->judged.failing) {
                last_passed = pass;
                break;
            }
            since = pass;
        }
        r.since = view.passes[since];
        if (last_passed) {
            r.last_passed = view.passes[*last_passed];
        } else if (view.baseline) {
            // The size is the index r gets from the push_back below, so it has to be taken before
            // it. Without view.baseline the run keeps what the cells gave: since within the view
            // and no last_passed.
            older.push_back(found.size());
        }
        found.push_back(std::move(r));
    }
    // For those, where they last passed before the view and since when they fail, from
    // their summaries, asked for many runs at once: a run without such a pass failed in
    // every recorded pass, from its first.
    std::vector<std::int64_t> run_ids;
    std::unordered_map<std::int64_t, std::size_t> regression_of;
    for (const std::size_t at : older) {
        run_ids.push_back(view.run_ids[found[at].run]);
        regression_of.emplace(run_ids.back(), at);
    }
    const std::int64_t first = view.passes.front().id;
    struct before_view {
        std::size_t at;
        run_summary summary;
    };
    // Filled during the read and worked through after it, as the loop below makes queries of its
    // own. A run without a summary row gets no entry and keeps the since found in the view.
    std::vector<before_view> befores;
    if (status read = query_in_chunks(
            db, run_ids,
            "SELECT run_id, first_pass, last_passed, failing_since FROM run_summaries"
            " WHERE run_id IN ",
            "",
            [&](const db_row& row) {
                const auto pass = [&](int c) { return row.is_null(c) ? 0 : row.integer(c); };
                // run_summary declares failing_since before last_passed while the SELECT has them
                // the other way round, hence column 3 before column 2. NULL becomes 0, the
                // summary's sign for no pass.
                befores.push_back(
                    {regression_of.at(row.integer(0)), {row.integer(1), pass(3), pass(2)}});
            });
        !read) {
        return read.failed();
    }
    for (before_view& b : befores) {
        regression& r = found[b.at];
        std::int64_t last = b.summary.last_passed;
        std::int64_t since = b.summary.failing_since;
        // Example: the view holds passes 10 to 12, and the run failed from 8 on, passed in 13 and
        // fails again since 14. Its summary says 14 and 13, both too late; the two queries find 7
        // as the last pass before 10 and 8 as the first after 7. A run absent from the view's
        // first pass can also come here, and gets its answer the same way.
        if (since == 0 || since > first) {
            // It passed after the view: a view that ends before the latest pass. Its passes
            // before the view are asked one by one, by pass.
            const db_value run_before[] = {view.run_ids[r.run], first};
            const expected<std::optional<std::int64_t>> passed = single_number(
                db,
                "SELECT max(p.id) FROM passes p CROSS JOIN pass_runs pr JOIN outcomes o ON"
                " o.id = pr.outcome_id WHERE pr.pass_id = p.id AND pr.run_id = $1 AND p.id < $2"
                " AND o.failing = 0",
                run_before);
            if (!passed) {
                return passed.failed();
            }
            // With no earlier pass this is 0, so the next query takes the run's very first
            // recorded pass.
            last = passed->value_or(0);
            const db_value run_after[] = {view.run_ids[r.run], last};
            const expected<std::optional<std::int64_t>> began =
                single_number(db,
                              "SELECT min(p.id) FROM passes p CROSS JOIN pass_runs pr WHERE"
                              " pr.pass_id = p.id AND pr.run_id = $1 AND p.id > $2",
                              run_after);
            if (!began) {
                return began.failed();
            }
            since = began->value_or(0);
        }
        if (last != 0) {
            expected<std::optional<pass_info>> passed = pass_by_id(last);
            if (!passed) {
                return passed.failed();
            }
            r.last_passed = std::move(*passed);
        }
        if (since != 0) {
            expected<std::optional<pass_info>> began = pass_by_id(since);
            if (!began) {
                return began.failed();
            }
            // If the pass has no row, the since taken from the view stays.
            if (*began) {
                r.since = std::move(*began);
            }
        }
    }
    return found;
}

expected<std::unordered_map<std::int64_t, result_record>> read_compared(
    database& db, const std::vector<std::int64_t>& outcomes) {
    return read_by_outcome<result_record>(
        db, outcomes,
        "SELECT o.id, o.exitcode, o.timeout, t.body, o.png_crc, o.sourcefile, o.machine"
        " FROM outcomes o LEFT JOIN texts t ON t.id = o.stderr_id WHERE o.id IN ",
        [](const db_row& row, result_record& record) {
            const char* const columns[] = {result_schema::k_exitcode,   result_schema::k_timeout,
                                           result_schema::k_stderr,     result_schema::k_png_crc,
                                           result_schema::k_sourcefile, result_schema::k_name};
            // Column 0 is the outcome's id, so columns[i] pairs with column i + 1 of the SELECT;
            // the two lists have to change together.
            for (int i = 0; i < 6; ++i) {
                record.compared[columns[i]] = row.optional_text(i + 1);
            }
        });
}

expected<std::unordered_map<std::int64_t, captured_texts>> read_texts(
    database& db, const std::vector<std::int64_t>& outcomes) {
    // Only the result at position 0 is read. The left joins keep an outcome that has just one of
    // the two texts, or neither.
    return read_by_outcome<captured_texts>(
        db, outcomes,
        "SELECT r.outcome_id, o.body, e.body FROM outcome_results r"
        " LEFT JOIN texts o ON o.id = r.stdout_id LEFT JOIN texts e ON e.id = r.stderr_id"
        " WHERE r.position = 0 AND r.outcome_id IN ",
        [](const db_row& row, captured_texts& texts) {
            texts = {row.optional_text(1), row.optional_text(2)};
        });
}

expected<std::unordered_map<std::int64_t, variant_parts>> read_parts(
    database& db, const std::vector<std::int64_t>& outcomes) {
    // A result whose parts are NULL yields no row, so parts_from_stored is given stored values
    // only.
    return read_by_outcome<variant_parts>(
        db, outcomes,
        "SELECT outcome_id, parts FROM outcome_results WHERE position = 0 AND parts IS NOT NULL"
        " AND outcome_id IN ",
        [](const db_row& row, variant_parts& parts) { parts = parts_from_stored(row.text(1)); });
}

}  // namespace history
