/*
 * Builds the view behind the history page from the database: the covered passes oldest first, the
 * runs in name order, and a grid that says which outcome each run had in each pass. read_history
 * drives it through read_view, which loads passes, outcomes, cells and reruns in that order
 * because each later query looks its ids up in maps filled by the earlier ones. The grid and the
 * reruns refer to outcomes by place in the view's outcome list plus one, so 0 means none. Judging
 * again comes last, since it walks the finished grid and changes outcomes in place. Two smaller
 * reads give a pass's component listing and the number of passes in an id range.
 */
#include "history/history_reads.hpp"

#include <algorithm>
#include <climits>
#include <numeric>
#include <span>
#include <unordered_map>

#include "history/db_queries.hpp"
#include "history/pass_settings.hpp"
#include "results/comparison.hpp"
#include "results/result_schema.hpp"

namespace history {

// Takes the columns by position, so a query whose rows come here must select them in this order. A
// null in column 5 stays an empty optional rather than turning into a number.
pass_info pass_of(const db_row& row) {
    return {
        row.integer(0),           std::string(row.text(1)),
        std::string(row.text(2)), std::string(row.text(3)),
        std::string(row.text(4)), row.is_null(5) ? std::optional<std::int64_t>() : row.integer(5),
        row.optional_text(6),     std::nullopt};
}

namespace {

// A fingerprint as the history stores it; a text that is none (not written by this kit)
// stands for the values of its own.
fingerprint_value stored_fingerprint(std::string_view text) {
    if (const auto value = fingerprint_value::from_hex(text)) {
        return *value;
    }
    // Hashing the text keeps comparison meaningful: equal texts still get equal fingerprints.
    fingerprint of;
    of.add(text);
    return of.value();
}

// Adds the words of one result's findings, as the history keeps them ("exit_failure
// timed_out"), to those of its outcome, each kind of finding once.
void add_finding_words(std::string& words, const std::optional<std::string>& exitcode,
                       const std::optional<std::string>& timeout, std::string_view stored) {
    // Findings that can't be read are named by fixed words of their own, so the outcome doesn't
    // look as if it had found nothing.
    bool unreadable = false;
    const findings f = findings_of_stored(stored, timeout, &unreadable);
    add_words(words, unreadable ? std::string(k_unreadable_words) : finding_words(f, exitcode));
}

// Each pass's judging settings, as its recording kept them.
status read_judging(database& db, history_view& view) {
    // Loads the settings pass by pass and stops at the first failure. judge_alike depends on them,
    // so this must run before it.
    for (pass_info& p : view.passes) {
        expected<pass_settings> kept = load_pass_settings(db, p.id);
        if (!kept) {
            return kept.failed();
        }
        p.judged = kept->judged;
    }
    return {};
}

// The outcomes of passes recorded with other judging settings than the latest pass's,
// judged again by the latest's from their results' facts: failing, and their findings in
// words. An outcome recorded before the history kept facts stays as it was judged.
status judge_alike(database& db, history_view& view) {
    // Passes stand oldest first, so the last one is the latest covered, which need not be the
    // latest in the database. Without settings of its own there is nothing to judge the others by.
    if (view.passes.empty() || !view.passes.back().judged) {
        return {};
    }
    const judging& rules = *view.passes.back().judged;
    const std::size_t passes = view.passes.size();
    std::vector<bool> other(passes, false);
    bool any = false;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        // A pass that kept no settings isn't marked: whether its rules differed can't be told, so
        // its outcomes stay as they are.
        other[pass] = view.passes[pass].judged && !(*view.passes[pass].judged == rules);
        any = any || other[pass];
    }
    if (!any) {
        return {};
    }
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, std::size_t> index_of;
    const auto take = [&](std::int32_t at) {
        const auto i = static_cast<std::size_t>(at - 1);
        // Several cells and reruns may share one outcome; it is queried once, and its index is
        // kept to write the new verdict back.
        if (index_of.emplace(view.outcomes[i].id, i).second) {
            ids.push_back(view.outcomes[i].id);
        }
    };
    for (std::size_t run = 0; run < view.run_names.size(); ++run) {
        for (std::size_t pass = 0; pass < passes; ++pass) {
            // Cells lie run by run, one per pass: with 3 passes, run 2 in pass 1 is at 2 * 3 + 1 =
            // 7.
            const std::int32_t at = view.cells[run * passes + pass];
            if (other[pass] && at != 0) {
                take(at);
            }
        }
    }
    // Reruns are keyed by run and pass, so the second half of the key picks the pass whose
    // settings count.
    for (const auto& [where, reruns] : view.reruns) {
        if (other[where.second]) {
            for (const std::int32_t at : reruns) {
                take(at);
            }
        }
    }
    struct judged_again {
        bool failing = false;
        bool complete = true;  // every result has its facts
        std::string words;
    };
    // Gathers the rows of each outcome by id, as one outcome may have several results. An outcome
    // without result rows gets no entry here and so keeps its verdict.
    std::unordered_map<std::int64_t, judged_again> again;
    if (status read = query_in_chunks(
            db, ids,
            "SELECT outcome_id, exitcode, timeout, facts FROM outcome_results WHERE "
            "outcome_id IN ",
            "",
            [&](const db_row& row) {
                judged_again& j = again[row.integer(0)];
                // One result without facts is enough to leave the whole outcome alone, since a
                // verdict from the remaining results could miss a failure.
                if (row.is_null(3)) {
                    j.complete = false;
                    return;
                }
                bool unreadable = false;
                const findings facts =
                    findings_of_stored(row.text(3), row.optional_text(2), &unreadable);
                const findings f = judged_by(facts, row.optional_text(1), rules);
                // One failing result makes the outcome fail, and facts that can't be read count as
                // failing too.
                j.failing = j.failing || unreadable || f.any();
                add_words(j.words, unreadable ? std::string(k_unreadable_words)
                                              : finding_words(f, row.optional_text(1)));
            });
        !read) {
        return read;
    }
    for (const auto& [id, j] : again) {
        if (!j.complete) {
            continue;
        }
        outcome_info& o = view.outcomes[index_of.at(id)];
        o.judged.failing = j.failing;
        // An outcome that passes under the latest rules must also lose the words of its former
        // findings.
        o.findings = j.failing ? j.words : std::string();
    }
    return {};
}

// Fills an empty view step by step. On failure the view may be left half filled, so the caller
// must discard it.
status read_view(database& db, int count, std::optional<std::int64_t> last, history_view& view) {
    // One pass more than asked for is read, to serve as the baseline the oldest wanted pass is
    // compared with. The count is widened before the addition so that the largest int can't
    // overflow. Without a last pass the bound admits any id.
    const db_value limit[] = {std::int64_t{count} + 1, last.value_or(INT64_MAX)};
    if (status read =
            db.query(std::string(k_pass_columns) + " WHERE id <= $2 ORDER BY id DESC LIMIT $1",
                     limit, [&](const db_row& row) { view.passes.push_back(pass_of(row)); });
        !read) {
        return read;
    }
    // The query runs newest first so that its limit keeps the latest passes; the view needs them
    // oldest first. With a count of 5 and 8 passes stored, 6 come back and there is a baseline;
    // with 4 stored, all 4 come and there is none.
    std::reverse(view.passes.begin(), view.passes.end());
    view.baseline = view.passes.size() > static_cast<std::size_t>(count);
    // No passes is a valid, empty view. Returning here also lets the code below take the first and
    // last pass without a check.
    if (view.passes.empty()) {
        return {};
    }
    if (status read = read_judging(db, view); !read) {
        return read;
    }
    std::unordered_map<std::int64_t, std::size_t> pass_at;
    for (std::size_t i = 0; i < view.passes.size(); ++i) {
        pass_at.emplace(view.passes[i].id, i);
    }

    // From an outcome's id to its place plus one, the form the cells store.
    std::unordered_map<std::int64_t, std::int32_t> outcome_at;
    static const judged_outcome k_unreadable = unreadable_outcome();
    if (status read = db.stream(
            "SELECT id, failing, compared_digest, sourcefile, snapshot_path, machine, exitcode"
            " FROM outcomes",
            {},
            [&](const db_row& row) {
                outcome_info o;
                o.id = row.integer(0);
                o.judged.failing = row.integer(1) != 0;
                o.judged.compared = stored_fingerprint(row.text(2));
                // An unreadable outcome has no flag of its own in the row; it is known by its
                // digest equalling the one such outcomes are given.
                o.judged.unreadable = o.judged.compared == k_unreadable.compared;
                o.sourcefile = std::string(row.text(3));
                o.snapshot_path = row.optional_text(4);
                o.machine = std::string(row.text(5));
                o.exitcode = row.optional_text(6);
                view.outcomes.push_back(std::move(o));
                outcome_at.emplace(view.outcomes.back().id,
                                   static_cast<std::int32_t>(view.outcomes.size()));
            });
        !read) {
        return read;
    }
    // What each failing outcome's results find, in words.
    if (status read = db.stream(
            "SELECT r.outcome_id, r.exitcode, r.timeout, r.findings FROM outcome_results r"
            " JOIN outcomes o ON o.id = r.outcome_id WHERE o.failing = 1",
            {},
            [&](const db_row& row) {
                const auto at = outcome_at.find(row.integer(0));
                if (at != outcome_at.end()) {
                    add_finding_words(
                        view.outcomes[static_cast<std::size_t>(at->second - 1)].findings,
                        row.optional_text(1), row.optional_text(2), row.text(3));
                }
            });
        !read) {
        return read;
    }

    // Runs numbered as they are first met; their rows of cells grow with them.
    const std::size_t passes = view.passes.size();
    // These numbers hold only until the sort by name below; the final places are mapped afresh
    // after it.
    std::unordered_map<std::int64_t, std::size_t> run_at;
    std::vector<std::int32_t> cells;
    std::vector<cell_figures> figures;
    // Those of the covered passes alone: a view that ends before the latest pass reads no
    // later one.
    const db_value covered[] = {view.passes.front().id, view.passes.back().id};
    // A figure kept as a 32-bit number: 24 days of time, 2 TiB of memory.
    const auto figure = [](const db_row& row, int column) {
        // Missing figures become -1. Stored values are clamped to 0 or more, so a negative one
        // can't be taken for missing; 3000000000 would be kept as 2147483647.
        return row.is_null(column) ? -1
                                   : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                         row.integer(column), 0, INT32_MAX));
    };
    if (status read =
            db.stream("SELECT pass_id, run_id, outcome_id, wall_ms, cpu_ms, peak_kib FROM pass_runs"
                      " WHERE pass_id >= $1 AND pass_id <= $2",
                      covered,
                      [&](const db_row& row) {
                          const auto pass = pass_at.find(row.integer(0));
                          const auto outcome = outcome_at.find(row.integer(2));
                          // Skipped before the run is numbered, so such a row can't add a run with
                          // no cells filled.
                          if (pass == pass_at.end() || outcome == outcome_at.end()) {
                              return;
                          }
                          // The map's size before the insertion is the next free number, so new
                          // runs are numbered 0, 1, 2 without gaps.
                          const auto [run, added] = run_at.emplace(row.integer(1), run_at.size());
                          if (added) {
                              // A new run gets a full row of zeros, which leaves passes it took no
                              // part in without an outcome.
                              cells.resize(cells.size() + passes, 0);
                              figures.resize(figures.size() + passes);
                              view.run_ids.push_back(row.integer(1));
                          }
                          cells[run->second * passes + pass->second] = outcome->second;
                          // Wall time decides whether a cell has figures at all; with it present,
                          // processor time or memory may still be missing singly.
                          if (!row.is_null(3)) {
                              figures[run->second * passes + pass->second] = {
                                  figure(row, 3), figure(row, 4), figure(row, 5)};
                          }
                      });
        !read) {
        return read;
    }

    // A run whose id has no row in the table of runs keeps an empty name and so sorts to the
    // front.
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
    // Sorts places, not the runs themselves, so that one order can rearrange names, ids, cells and
    // figures alike. Names "b", "a" give the order 1, 0: new row 0 is then copied from old row 1,
    // which with 3 passes is cells 3 to 5.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    view.cells.resize(cells.size());
    view.figures.resize(figures.size());
    std::vector<std::int64_t> ids(order.size());
    view.run_names.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(order[i] * passes), passes,
                    view.cells.begin() + static_cast<std::ptrdiff_t>(i * passes));
        std::copy_n(figures.begin() + static_cast<std::ptrdiff_t>(order[i] * passes), passes,
                    view.figures.begin() + static_cast<std::ptrdiff_t>(i * passes));
        view.run_names[i] = std::move(names[order[i]]);
        ids[i] = view.run_ids[order[i]];
    }
    view.run_ids = std::move(ids);
    // The reruns of the covered passes, by the runs' places in the view.
    std::unordered_map<std::int64_t, std::size_t> index_of_run;
    // The earlier run numbers are out of date after the sort, so reruns need this map of the new
    // places.
    for (std::size_t i = 0; i < view.run_ids.size(); ++i) {
        index_of_run.emplace(view.run_ids[i], i);
    }
    view.rerun_passes.assign(passes, false);
    if (status read =
            db.stream("SELECT pass_id, run_id, outcome_id FROM pass_reruns WHERE pass_id >= $1"
                      " AND pass_id <= $2 ORDER BY pass_id, run_id, position",
                      covered,
                      [&](const db_row& row) {
                          const auto pass = pass_at.find(row.integer(0));
                          const auto run = index_of_run.find(row.integer(1));
                          const auto outcome = outcome_at.find(row.integer(2));
                          if (pass != pass_at.end() && run != index_of_run.end() &&
                              outcome != outcome_at.end()) {
                              // Rows arrive sorted by position, so appending keeps a run's reruns
                              // in their recorded order.
                              view.reruns[{run->second, pass->second}].push_back(outcome->second);
                              view.rerun_passes[pass->second] = true;
                          }
                      });
        !read) {
        return read;
    }
    // Needs the passes' settings, the cells and the reruns all in place, and replaces findings
    // read above where the verdict is judged again.
    return judge_alike(db, view);
}

}  // namespace

// A count below 1 is raised to 1; a negative one would turn into a huge number when read_view
// compares it with the passes found.
expected<history_view> read_history(database& db, int count, std::optional<std::int64_t> last) {
    history_view view;
    if (status read = read_view(db, count < 1 ? 1 : count, last, view); !read) {
        return read.failed();
    }
    return view;
}

// Gives an empty optional both for a pass that doesn't exist and for one without a listing, which
// differs from a listing that has no machines.
expected<std::optional<listing_map>> read_listing(database& db, std::int64_t pass) {
    std::optional<std::int64_t> listing;
    const db_value key[] = {pass};
    if (status read = db.query("SELECT listing_id FROM passes WHERE id = $1", key,
                               [&](const db_row& row) {
                                   if (!row.is_null(0)) {
                                       listing = row.integer(0);
                                   }
                               });
        !read) {
        return read.failed();
    }
    if (!listing) {
        return std::optional<listing_map>();
    }
    // The sets the listing uses, then its machines.
    std::unordered_map<std::int64_t, std::vector<std::string>> sets;
    const db_value id[] = {*listing};
    if (status read = db.stream("SELECT s.id, s.names FROM component_sets s WHERE s.id IN"
                                " (SELECT set_id FROM listing_machines WHERE listing_id = $1)",
                                id,
                                [&](const db_row& row) {
                                    std::vector<std::string>& names = sets[row.integer(0)];
                                    const std::string_view text = row.text(1);
                                    // Splits the names at line breaks: "a\nb" and "a\nb\n" both
                                    // give a and b, as a closing break starts no further name.
                                    for (std::size_t from = 0; from < text.size();) {
                                        std::size_t end = text.find('\n', from);
                                        end = end == std::string_view::npos ? text.size() : end;
                                        names.emplace_back(text.substr(from, end - from));
                                        from = end + 1;
                                    }
                                });
        !read) {
        return read.failed();
    }
    listing_map machines;
    if (status read =
            db.stream("SELECT machine, set_id FROM listing_machines WHERE listing_id = $1", id,
                      [&](const db_row& row) {
                          // The sets must have been read by now. A set id that wasn't found gives
                          // the machine an empty list of names instead of an error.
                          machines.emplace(std::string(row.text(0)), sets[row.integer(1)]);
                      });
        !read) {
        return read.failed();
    }
    return std::optional<listing_map>(std::move(machines));
}

// Counts the passes with both ends included; a first id above the last gives 0.
expected<std::size_t> passes_from(database& db, std::int64_t first, std::int64_t last) {
    const db_value range[] = {first, last};
    const expected<std::optional<std::int64_t>> count =
        single_number(db, "SELECT count(*) FROM passes WHERE id >= $1 AND id <= $2", range);
    if (!count) {
        return count.failed();
    }
    return static_cast<std::size_t>(count->value_or(0));
}

}  // namespace history
