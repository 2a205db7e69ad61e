/*
 * Records one pass into the history within a single write transaction. begin finds or makes the
 * pass's row and loads the ids already known; add then turns each document into a run id and an
 * outcome id and queues the pair, and commit writes what is still queued, the totals and, for a
 * replaced pass, the cleanup. Outcomes, texts and component sets are found by digest, so equal
 * content shares one row. The caches spare most of the lookups, and the pending queue lets runs
 * wait for figures that come later.
 */
#include "history/pass_recording.hpp"

#include <map>
#include <unordered_map>

#include "common/xml_text.hpp"
#include "history/history_rows.hpp"
#include "history/history_schema.hpp"
#include "history/stored_outcome.hpp"
#include "results/fingerprint.hpp"
#include "results/reruns.hpp"

namespace history {

// What a recording keeps at hand: the ids of the runs and outcomes of the pass before,
// which most runs of this pass share.
struct pass_recording::caches {
    // Ids by run name here, and by digest in the two maps below. begin fills the runs and
    // outcomes, while the texts start empty and gather as outcomes are added.
    std::unordered_map<std::string, std::int64_t> runs;
    std::unordered_map<std::string, std::int64_t> outcomes;
    std::unordered_map<std::string, std::int64_t> texts;
    // The listings kept, by the key of the file each was read from.
    std::unordered_map<std::string, std::int64_t> listing_keys;
};

// keeps_reruns_ is worked out from the member folder_, as the parameter has been moved from by
// then. This needs folder_ to stay declared before keeps_reruns_ in the class, since members are
// initialized in that order.
pass_recording::pass_recording(database& db, transaction writing, std::int64_t pass_id,
                               bool replaced, std::string folder)
    : db_(db),
      writing_(std::move(writing)),
      pass_id_(pass_id),
      replaced_(replaced),
      folder_(std::move(folder)),
      keeps_reruns_(keeps_reruns(folder_)),
      summaries_(pass_id),
      caches_(std::make_unique<caches>()) {}

// Whatever was not committed is rolled back with the transaction.
pass_recording::~pass_recording() = default;

expected<std::unique_ptr<pass_recording>> pass_recording::begin(database& db,
                                                                const pass_identity& pass) {
    // Taken before the label is looked up, so that no other recording can add or replace the same
    // pass between the question and the writing.
    expected<transaction> writing = transaction::begin(db, transaction::kind::writing);
    if (!writing) {
        return writing.failed();
    }
    std::optional<std::int64_t> earlier;
    const db_value label[] = {pass.label};
    if (status asked = db.query("SELECT id FROM passes WHERE label = $1", label,
                                [&](const db_row& row) { earlier = row.integer(0); });
        !asked) {
        return asked.failed();
    }
    expected<std::optional<std::int64_t>> pass_id = earlier;
    if (earlier) {
        // A pass recorded again keeps its place among the passes, and the time it was first
        // recorded: its runs are replaced, its row stays.
        const db_value id[] = {*earlier};
        for (const char* removal : {"DELETE FROM pass_runs WHERE pass_id = $1",
                                    "DELETE FROM pass_reruns WHERE pass_id = $1"}) {
            if (status removed = db.query(removal, id); !removed) {
                return removed.failed();
            }
        }
        // The totals go back to zero here and are set again by commit. The outcomes and texts of
        // the removed runs stay for now, so a repeated outcome is found again instead of being
        // rebuilt; commit sweeps those left unused.
        const db_value row[] = {pass.build, pass.folder, value_of(pass.revision), *earlier};
        if (status kept = db.query("UPDATE passes SET build = $1, folder = $2, revision = $3,"
                                   " runs = 0, failing = 0 WHERE id = $4",
                                   row);
            !kept) {
            return kept.failed();
        }
    } else {
        const db_value row[] = {pass.label, pass.build,
                                now_in("%Y-%m-%d %H:%M:%S UTC", clock_zone::utc), pass.folder,
                                value_of(pass.revision)};
        pass_id = db.insert(
            "INSERT INTO passes (label, build, recorded_at, folder, revision)"
            " VALUES ($1, $2, $3, $4, $5)",
            row);
        if (!pass_id) {
            return pass_id.failed();
        }
    }
    if (status kept = store_pass_settings(db, pass_id->value_or(0), pass.settings); !kept) {
        return kept.failed();
    }
    std::unique_ptr<pass_recording> recording(new pass_recording(
        db, std::move(*writing), pass_id->value_or(0), earlier.has_value(), pass.folder));
    // Every run there is with whether it failed when last recorded, and the outcomes of the
    // pass before, which most runs repeat; while the recording holds its lock no one else
    // adds any.
    const db_value id[] = {pass_id->value_or(0)};
    // The left join also gives runs that have no summary, with a NULL run_id. Their ids are cached
    // like the others, but summaries_ hears just of runs with a summary, as failing when
    // failing_since is set.
    if (status read = db.stream(
            "SELECT r.id, r.name, s.run_id, s.failing_since FROM runs r LEFT JOIN run_summaries s"
            " ON s.run_id = r.id",
            {},
            [&](const db_row& r) {
                recording->caches_->runs.emplace(std::string(r.text(1)), r.integer(0));
                if (!r.is_null(2)) {
                    recording->summaries_.known(r.integer(0), !r.is_null(3));
                }
            });
        !read) {
        return read.failed();
    }
    // The pass before is the one with the next lower id, not the latest: with passes 3, 5 and 9,
    // recording 5 again loads the outcomes of 3. For the first pass max(id) is NULL and no row
    // matches. An outcome missed here costs a lookup in outcome_id, not a second row.
    if (status read =
            db.query("SELECT o.id, o.digest FROM pass_runs p JOIN outcomes o ON o.id = p.outcome_id"
                     " WHERE p.pass_id = (SELECT max(id) FROM passes WHERE id < $1)",
                     id,
                     [&](const db_row& r) {
                         recording->caches_->outcomes.emplace(std::string(r.text(1)), r.integer(0));
                     });
        !read) {
        return read.failed();
    }
    if (status read = db.query(
            "SELECT id, source_key FROM listings WHERE source_key IS NOT NULL", {},
            [&](const db_row& r) {
                recording->caches_->listing_keys.emplace(std::string(r.text(1)), r.integer(0));
            });
        !read) {
        return read.failed();
    }
    return recording;
}

// add_listing does not put its new key in this map, which therefore stays as begin left it;
// reading it from another thread depends on that.
std::optional<std::int64_t> pass_recording::listing_of_key(const std::string& key) const {
    const auto found = caches_->listing_keys.find(key);
    return found != caches_->listing_keys.end() ? std::optional(found->second) : std::nullopt;
}

status pass_recording::use_listing(std::int64_t listing) {
    const db_value row[] = {listing, pass_id_};
    return db_.query("UPDATE passes SET listing_id = $1 WHERE id = $2", row);
}

// begin cached every run in the history and the lock keeps others from adding more, so a name not
// in the cache is new. That is why a plain INSERT is enough here, where texts and outcomes need
// insert_or_find.
expected<std::int64_t> pass_recording::run_id(const std::string& name) {
    const auto cached = caches_->runs.find(name);
    if (cached != caches_->runs.end()) {
        return cached->second;
    }
    const db_value values[] = {name};
    const expected<std::optional<std::int64_t>> id =
        db_.insert("INSERT INTO runs (name) VALUES ($1)", values);
    if (!id) {
        return id.failed();
    }
    if (!*id) {
        return fail("the run '" + name + "' could not be added");
    }
    caches_->runs.emplace(name, **id);
    return **id;
}

// A body must come with its digest, which is read without a test. No body gives a NULL id, while
// an empty body is still a text with a row of its own.
expected<db_value> pass_recording::text_id(const text& body, const text& digest) {
    if (!body) {
        return db_value();
    }
    const auto cached = caches_->texts.find(*digest);
    if (cached != caches_->texts.end()) {
        return db_value(cached->second);
    }
    // Added, unless an earlier pass has it.
    const db_value row[] = {*digest, *body};
    const expected<found_row> found = insert_or_find(
        db_, "INSERT INTO texts (digest, body) VALUES ($1, $2) ON CONFLICT DO NOTHING", row,
        "SELECT id FROM texts WHERE digest = $1", *digest, "a captured text");
    if (!found) {
        return found.failed();
    }
    caches_->texts.emplace(*digest, found->id);
    return db_value(found->id);
}

expected<std::int64_t> pass_recording::outcome_id(const stored_outcome& o) {
    const auto cached = caches_->outcomes.find(o.digest);
    if (cached != caches_->outcomes.end()) {
        return cached->second;
    }
    // The texts are stored first because the outcome's row and its results' rows refer to them by
    // id. Entry i holds the stdout and stderr ids of result i.
    std::vector<std::pair<db_value, db_value>> texts;
    for (const stored_result& r : o.results) {
        expected<db_value> out = text_id(*r.out, r.out_digest);
        if (!out) {
            return out.failed();
        }
        expected<db_value> err = text_id(*r.err, r.err_digest);
        if (!err) {
            return err.failed();
        }
        texts.emplace_back(std::move(*out), std::move(*err));
    }
    const db_value row[] = {o.digest,
                            value_of(o.machine),
                            value_of(o.sourcefile),
                            std::int64_t{o.judged.failing ? 1 : 0},
                            value_of(o.exitcode),
                            value_of(o.timeout),
                            texts.empty() ? db_value() : texts.front().second,
                            value_of(o.png_crc),
                            value_of(o.snapshot_path),
                            o.compared_digest};
    const expected<found_row> found =
        insert_or_find(db_,
                       "INSERT INTO outcomes (digest, machine, sourcefile, failing, exitcode,"
                       " timeout, stderr_id, png_crc, snapshot_path, compared_digest)"
                       " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT DO NOTHING",
                       row, "SELECT id FROM outcomes WHERE digest = $1", o.digest, "an outcome");
    if (!found) {
        return found.failed();
    }
    // An outcome an earlier pass had is there with its results.
    for (std::size_t i = 0; found->inserted && i < o.results.size(); ++i) {
        const stored_result& r = o.results[i];
        const db_value values[] = {found->id,
                                   static_cast<std::int64_t>(i),
                                   r.variant,
                                   r.parts,
                                   value_of(r.exitcode),
                                   value_of(r.timeout),
                                   r.findings,
                                   r.snapshot_crcs,
                                   texts[i].first,
                                   texts[i].second,
                                   r.facts};
        if (status added = db_.query(
                "INSERT INTO outcome_results (outcome_id, position, variant, parts, exitcode,"
                " timeout, findings, snapshot_crcs, stdout_id, stderr_id, facts)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                values);
            !added) {
            return added.failed();
        }
    }
    // Cached last, so that an outcome whose results could not be written is never handed out as
    // complete.
    caches_->outcomes.emplace(o.digest, found->id);
    return found->id;
}

// Resolves the document to ids at once but leaves its pass_runs row in pending_, since the figures
// may not be there yet. A document that did not parse still counts as a run, with the outcome made
// for unreadable ones.
status pass_recording::add(const std::string& file_name, const std::optional<result_record>& record,
                           const report_options& options) {
    const expected<std::int64_t> run = run_id(to_xml_text(run_name_of(file_name)));
    if (!run) {
        return run.failed();
    }
    const stored_outcome stored =
        record ? stored_outcome_of(*record, options.judged) : unreadable_stored_outcome();
    const expected<std::int64_t> outcome = outcome_id(stored);
    if (!outcome) {
        return outcome.failed();
    }
    pending_.push_back({*run, *outcome, file_name});
    ++runs_;
    failing_ += stored.judged.failing ? 1 : 0;
    // For a replaced pass the summaries cannot simply be carried forward, as later passes may
    // already be in them; commit rebuilds them all instead.
    if (!replaced_) {
        if (status kept = summaries_.add(db_, *run, stored.judged.failing); !kept) {
            return kept;
        }
    }
    if (record && keeps_reruns_) {
        // The rerun files are looked for by the name as the file system has it, not by the
        // converted text that names the run in the database.
        if (status kept = add_reruns(*run, run_name_of(file_name), options); !kept) {
            return kept;
        }
    }
    // Without figures the queue just grows, past 300 if need be. Once the options hold them, the
    // next add writes the whole queue.
    if (pending_.size() >= k_rows_at_once && options.figures != nullptr) {
        return flush(options);
    }
    return {};
}

// Reruns share outcomes with the ordinary runs through outcome_id, and their position is their
// order in what read_reruns gives. They are written directly, without figures, and do not count in
// runs_ or failing_.
status pass_recording::add_reruns(std::int64_t run, const std::string& run_name,
                                  const report_options& options) {
    const std::vector<result_record> reruns =
        read_reruns(folder_, run_name, record_reading::with_compared);
    for (std::size_t i = 0; i < reruns.size(); ++i) {
        const expected<std::int64_t> outcome =
            outcome_id(stored_outcome_of(reruns[i], options.judged));
        if (!outcome) {
            return outcome.failed();
        }
        const db_value row[] = {pass_id_, run, static_cast<std::int64_t>(i), *outcome};
        if (status added =
                db_.query("INSERT INTO pass_reruns (pass_id, run_id, position, outcome_id)"
                          " VALUES ($1, $2, $3, $4)",
                          row);
            !added) {
            return added;
        }
    }
    return {};
}

// Writes the queue in statements of up to 300 runs: 700 waiting runs go as 300, 300 and 100. This
// relies on insert_rows emptying values after a write and accepting an empty list, which is what
// the last write gets when the count is a multiple of 300.
status pass_recording::flush(const report_options& options) {
    std::vector<db_value> values;
    const auto write = [&] {
        return insert_rows(db_,
                           "INSERT INTO pass_runs (pass_id, run_id, outcome_id, wall_ms, cpu_ms,"
                           " peak_kib)",
                           k_pass_run_columns, values);
    };
    for (const pending_run& p : pending_) {
        const run_figures* used = options.figures_of(p.file_name);
        // A run without figures gets NULL in all three columns, which keeps it apart from one that
        // measured zero.
        const auto figure = [used](std::int64_t run_figures::*value) {
            return used != nullptr ? db_value{used->*value} : db_value{};
        };
        values.insert(values.end(), {pass_id_, p.run, p.outcome, figure(&run_figures::wall_ms),
                                     figure(&run_figures::cpu_ms), figure(&run_figures::peak_kib)});
        // Each run adds six values, so the size meets 6 * 300 = 1800 exactly. A change to the
        // columns must change k_pass_run_columns too, or this equality could be stepped over.
        if (values.size() == k_pass_run_columns * k_rows_at_once) {
            if (status written = write(); !written) {
                return written;
            }
        }
    }
    pending_.clear();
    return write();
}

// Reduces the listing to one digest so that passes with the same machines and components share its
// rows. The machines are sorted by the map, so their order in the input does not matter; the order
// of components within a machine does, as their names are joined in the order given.
status pass_recording::add_listing(const std::vector<machine_components>& machines,
                                   const std::optional<std::string>& source_key) {
    // Each machine once, by name, with the digest of its set of components.
    std::map<std::string, std::string> digest_of_machine;
    std::unordered_map<std::string, std::string> names_of_set;
    for (const machine_components& m : machines) {
        std::string names;
        for (const std::string& component : m.components) {
            names += (names.empty() ? "" : "\n") + component;
        }
        const std::string digest = *text_digest(names);
        // A machine listed twice keeps its first set, since emplace does not overwrite. The digest
        // is taken before names is moved into the other map.
        digest_of_machine.emplace(m.machine, digest);
        names_of_set.emplace(digest, std::move(names));
    }
    fingerprint whole;
    // Name and digest alternate, so two machines that exchange their sets make another listing.
    for (const auto& [machine, digest] : digest_of_machine) {
        whole.add(std::string_view(machine));
        whole.add(std::string_view(digest));
    }
    const db_value key[] = {whole.hex()};
    std::optional<std::int64_t> listing;
    if (status read = db_.query("SELECT id FROM listings WHERE digest = $1", key,
                                [&](const db_row& r) { listing = r.integer(0); });
        !read) {
        return read;
    }
    if (!listing) {
        expected<std::int64_t> added =
            add_listing_rows(whole.hex(), digest_of_machine, names_of_set);
        if (!added) {
            return added.failed();
        }
        listing = *added;
    }
    // The next pass with the same file takes this listing without reading it.
    if (source_key) {
        // A listing holds one key, so the latest file's key replaces an earlier one. This also
        // runs for a listing that was already there, as a different file may say the same thing.
        const db_value row[] = {*source_key, *listing};
        if (status kept = db_.query("UPDATE listings SET source_key = $1 WHERE id = $2", row);
            !kept) {
            return kept;
        }
    }
    return use_listing(*listing);
}

// Works in the order the ids are needed: the sets, then the listing's row, then the machines that
// refer to both. Machines with equal components share one set, so 500 machines with 40 different
// sets need at most 40 new set rows.
expected<std::int64_t> pass_recording::add_listing_rows(
    const std::string& digest, const std::map<std::string, std::string>& digest_of_machine,
    const std::unordered_map<std::string, std::string>& names_of_set) {
    // The sets there are already, then the others added many at a time.
    std::unordered_map<std::string, std::int64_t> set_ids;
    auto read_sets = [&] {
        return db_.stream("SELECT id, digest FROM component_sets", {}, [&](const db_row& r) {
            set_ids.emplace(std::string(r.text(1)), r.integer(0));
        });
    };
    if (status read = read_sets(); !read) {
        return read.failed();
    }
    std::vector<db_value> pending;
    auto add_sets = [&] {
        return insert_rows(db_, "INSERT INTO component_sets (digest, names)", 2, pending,
                           " ON CONFLICT DO NOTHING");
    };
    for (const auto& [set_digest, names] : names_of_set) {
        if (set_ids.count(set_digest) != 0) {
            continue;
        }
        pending.insert(pending.end(), {set_digest, names});
        // Two values a set, so this is 300 sets a statement. The same vector later carries
        // machines with three values each, so it has to be empty by then.
        if (pending.size() == 2 * k_rows_at_once) {
            if (status added = add_sets(); !added) {
                return added.failed();
            }
        }
    }
    if (status added = add_sets(); !added) {
        return added.failed();
    }
    // Read again to learn the ids of the sets just added, which a statement of many rows does not
    // give back. Those known from the first reading stay, as emplace leaves them alone.
    if (status read = read_sets(); !read) {
        return read.failed();
    }
    const db_value row[] = {digest};
    const expected<std::optional<std::int64_t>> listing =
        db_.insert("INSERT INTO listings (digest) VALUES ($1)", row);
    if (!listing) {
        return listing.failed();
    }
    if (!*listing) {
        return fail("the listing could not be added");
    }
    auto add_machines = [&] {
        return insert_rows(db_, "INSERT INTO listing_machines (listing_id, machine, set_id)", 3,
                           pending);
    };
    for (const auto& [machine, set_digest] : digest_of_machine) {
        // at() finds every digest, because add_listing enters each one in names_of_set as well,
        // and those sets were either there before or have just been added.
        pending.insert(pending.end(), {**listing, machine, set_ids.at(set_digest)});
        if (pending.size() == 3 * k_rows_at_once) {
            if (status added = add_machines(); !added) {
                return added.failed();
            }
        }
    }
    if (status added = add_machines(); !added) {
        return added.failed();
    }
    return **listing;
}

// Nothing can be seen by other connections until the last line. The queue must be written before
// the sweep below, which judges by pass_runs what is in use and would otherwise delete the
// outcomes of runs still waiting.
status pass_recording::commit(const report_options& options) {
    if (status flushed = flush(options); !flushed) {
        return flushed;
    }
    if (status flushed = summaries_.flush(db_); !flushed) {
        return flushed;
    }
    const db_value totals[] = {runs_, failing_, pass_id_};
    if (status noted = db_.query("UPDATE passes SET runs = $1, failing = $2 WHERE id = $3", totals);
        !noted) {
        return noted;
    }
    // What only the replaced pass held goes with it.
    if (replaced_) {
        // The order matters: texts are judged by the outcome_results that are left, and component
        // sets by the listing_machines that are left, so those go first. The IS NOT NULL tests are
        // needed because 7 NOT IN (3, NULL) is unknown in SQL, and a single NULL would keep every
        // row. An outcome's own stderr needs no test, being also that of its first result.
        for (const char* sweep :
             {"DELETE FROM outcome_results WHERE outcome_id NOT IN"
              " (SELECT outcome_id FROM pass_runs UNION SELECT outcome_id FROM pass_reruns)",
              "DELETE FROM outcomes WHERE id NOT IN"
              " (SELECT outcome_id FROM pass_runs UNION SELECT outcome_id FROM pass_reruns)",
              "DELETE FROM runs WHERE id NOT IN"
              " (SELECT run_id FROM pass_runs UNION SELECT run_id FROM pass_reruns)",
              "DELETE FROM texts WHERE id NOT IN (SELECT stdout_id FROM outcome_results"
              " WHERE stdout_id IS NOT NULL UNION SELECT stderr_id FROM outcome_results"
              " WHERE stderr_id IS NOT NULL)",
              "DELETE FROM listing_machines WHERE listing_id NOT IN"
              " (SELECT listing_id FROM passes WHERE listing_id IS NOT NULL)",
              "DELETE FROM listings WHERE id NOT IN"
              " (SELECT listing_id FROM passes WHERE listing_id IS NOT NULL)",
              "DELETE FROM component_sets WHERE id NOT IN (SELECT set_id FROM listing_machines)"}) {
            if (status swept = db_.query(sweep, {}); !swept) {
                return swept;
            }
        }
        // Runs after the sweep, so the summaries are made from the runs and outcomes that remain.
        if (status rebuilt = rebuild_run_summaries(db_); !rebuilt) {
            return rebuilt;
        }
    }
    // Noted inside the transaction, so the note is kept or rolled back together with the pass.
    if (status noted = note_change(db_); !noted) {
        return noted;
    }
    return writing_.commit();
}

}  // namespace history
