/*
 * Records one pass of result documents in the history database, inside a single writing
 * transaction. begin finds or creates the row of the pass and loads known ids; add then turns each
 * document into a run id and an outcome id and queues a row, which flush writes in batches. Texts,
 * outcomes, component sets and listings are recognised by digest, so what an earlier pass stored
 * is referred to again. commit has to come last: it writes the remaining rows and the totals,
 * sweeps out what a replaced pass left behind, and ends the transaction.
 */
#include "pass_recording.hpp"

#include <libxml/xmlreader.h>

#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>

#include "comparison.hpp"
#include "fingerprint.hpp"
#include "outcome.hpp"
#include "output_names.hpp"
#include "platform.hpp"
#include "report_writer.hpp"
#include "result_schema.hpp"
#include "variant_parts.hpp"
#include "xml_text.hpp"

namespace history {

namespace {

// The text takes 23 characters and its end mark, which fit in the 32. The parts run from year to
// second at fixed widths, so sorting these texts sorts them by time.
std::string now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// No text becomes NULL, while an empty text stays an empty string, so the two remain distinct in
// the database.
db_value value_of(const text& t) {
    return t ? db_value(*t) : db_value();
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}

// One result as it is stored; its captured texts by their digests.
struct stored_result {
    std::string variant;
    std::string parts;
    text exitcode, timeout;
    std::string findings;
    std::string snapshot_crcs;
    // These point into the result_record being stored, which spares copying captured output that
    // may be long. They hold only while that record lives unchanged, so a stored_result must not
    // outlast the call of outcome_id that made it.
    const text* out;
    const text* err;
    text out_digest, err_digest;
};

// The `build` attribute of the listing's root in the folder; none when there is none.
std::optional<std::string> listing_build(const std::string& folder) {
    const std::string path = join_path(folder, k_listing_file);
    const auto status = platform::stat_path(path);
    // A missing listing, or something of that name that is no regular file, counts as a folder
    // without a build.
    if (!status || !status->is_regular) {
        return std::nullopt;
    }
    // Only as far as the root: a listing can be hundreds of megabytes. Nothing is fetched.
    xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (reader == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> build;
    // The loop also stops at the end of the document and on an XML error, so an unreadable listing
    // gives no build, just as a missing one does. It leaves by break and not by return, so that
    // the reader is freed below.
    while (xmlTextReaderRead(reader) == 1) {
        if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
            build = take_xml_string(xmlTextReaderGetAttribute(reader, to_xml("build")));
            break;
        }
    }
    xmlFreeTextReader(reader);
    return build;
}

// The last name of the folder's path.
std::string last_name(std::string folder) {
    // With '/' as the separator, "/data/p5//" is cut to "/data/p5" and gives "p5". The size check
    // keeps the root folder "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == platform::k_separator) {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind(platform::k_separator);
    return slash == std::string::npos || folder.size() == 1 ? folder : folder.substr(slash + 1);
}

// Inserts the pending values, `columns` to a row, as one statement of many rows ("VALUES
// ($1, $2), ($3, $4)"), so that a server is asked once for a few hundred; and empties them.
status insert_rows(database& db, const std::string& insert, std::size_t columns,
                   std::vector<db_value>& pending, const char* tail = "") {
    if (pending.empty()) {
        return {};
    }
    std::string sql = insert + " VALUES ";
    // The place of a value in its row decides the punctuation. With two columns, value 2 starts
    // the second row and adds ", ($3", and value 3 ends it with ", $4)". The number of pending
    // values must be a multiple of columns, or the last row stays open.
    for (std::size_t value = 0; value < pending.size(); ++value) {
        const bool first = value % columns == 0;
        const bool last = value % columns == columns - 1;
        sql += std::string(first ? (value == 0 ? "(" : ", (") : ", ") + "$" +
               std::to_string(value + 1) + (last ? ")" : "");
    }
    status inserted = db.query(sql + tail, pending);
    // The values go even when the statement failed; they are not kept for another try, and the
    // caller gets the failure.
    pending.clear();
    return inserted;
}

}  // namespace

// What a recording keeps at hand: the ids of the runs and outcomes of the pass before,
// which most runs of this pass share.
struct pass_recording::caches {
    // The three maps differ in what a miss means. Runs are loaded in full, so a name not found
    // here is new. Outcomes start with those of the pass before and texts start empty, so a digest
    // not found may still be in the database, and the insert has to allow for that.
    std::unordered_map<std::string, std::int64_t> runs;
    std::unordered_map<std::string, std::int64_t> outcomes;
    std::unordered_map<std::string, std::int64_t> texts;
};

pass_recording::pass_recording(database& db, transaction writing, std::int64_t pass_id,
                               bool replaced)
    : db_(db),
      writing_(std::move(writing)),
      pass_id_(pass_id),
      replaced_(replaced),
      caches_(std::make_unique<caches>()) {}

pass_identity identify_pass(const report_settings& s) {
    // Names taken from the file system are bytes; the history keeps text, the same on
    // every engine, as result documents keep the names of files.
    pass_identity pass;
    // Only a label taken from the folder is converted; one from the settings is used as it is
    // given.
    pass.label = is_set(s.pass_label) ? *s.pass_label : to_xml_text(last_name(*s.xml_folder));
    if (is_set(s.build_label)) {
        pass.build = *s.build_label;
    } else {
        // A folder "/data/p5" without a listing, and with neither label set, gives "p5" for both
        // label and build.
        pass.build = listing_build(*s.xml_folder).value_or(pass.label);
    }
    // The resolved path is preferred; when it cannot be had, the absolute form of the setting
    // stands in.
    pass.folder = to_xml_text(
        platform::resolved_path(*s.xml_folder).value_or(platform::absolute_path(*s.xml_folder)));
    return pass;
}

status can_record(const report_settings& s) {
    const std::string& folder = *s.xml_folder;
    const auto found = platform::stat_path(folder);
    if (!found) {
        return fail("'xml_folder' '" + folder + "' does not exist - the pass is not recorded");
    }
    if (!found->is_folder) {
        return fail("'xml_folder' '" + folder + "' is not a folder - the pass is not recorded");
    }
    // The label is measured as it would be stored, after the default and the conversion to text,
    // because the conversion can change its length. The folder is checked first since the default
    // label and build come from it.
    const std::string label = identify_pass(s).label;
    // 1000 bytes still pass and 1001 are refused.
    if (label.size() > k_longest_label) {
        return fail("'pass_label' is " + std::to_string(label.size()) +
                    " bytes long - a pass's label may be " + std::to_string(k_longest_label) +
                    " bytes at most");
    }
    return {};
}

// Whatever was not committed is rolled back with the transaction.
pass_recording::~pass_recording() = default;

expected<std::unique_ptr<pass_recording>> pass_recording::begin(database& db,
                                                                const pass_identity& pass) {
    // The transaction starts before the label is looked up. Otherwise two recordings of the same
    // label could both find it missing and both try to add it. On an early return below, the
    // transaction goes out of scope uncommitted.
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
    // Starts as the id of the earlier pass, if there is one; only a new label replaces it with the
    // id of an inserted row.
    expected<std::optional<std::int64_t>> pass_id = earlier;
    if (earlier) {
        // A pass recorded again keeps its place among the passes, and the time it was first
        // recorded: its runs are replaced, its row stays.
        const db_value id[] = {*earlier};
        if (status removed = db.query("DELETE FROM pass_runs WHERE pass_id = $1", id); !removed) {
            return removed.failed();
        }
        const db_value row[] = {pass.build, pass.folder, *earlier};
        // The counts restart at zero here and get their real values in commit.
        if (status kept = db.query(
                "UPDATE passes SET build = $1, folder = $2, runs = 0, failing = 0 WHERE id = $3",
                row);
            !kept) {
            return kept.failed();
        }
    } else {
        const db_value row[] = {pass.label, pass.build, now_utc(), pass.folder};
        pass_id = db.insert(
            "INSERT INTO passes (label, build, recorded_at, folder) VALUES ($1, $2, $3, $4)", row);
        if (!pass_id) {
            return pass_id.failed();
        }
    }
    // Plain new is used because the constructor is private and make_unique could not reach it. The
    // transaction moves into the recording, which from then on decides by its lifetime whether the
    // work is kept.
    std::unique_ptr<pass_recording> recording(
        new pass_recording(db, std::move(*writing), pass_id->value_or(0), earlier.has_value()));
    // Every run there is, and the outcomes of the pass before, which most runs repeat; while
    // the recording holds its lock no one else adds any.
    const db_value id[] = {pass_id->value_or(0)};
    if (status read = db.stream("SELECT id, name FROM runs", {},
                                [&](const db_row& r) {
                                    recording->caches_->runs.emplace(std::string(r.text(1)),
                                                                     r.integer(0));
                                });
        !read) {
        return read.failed();
    }
    // The pass before is the one with the next lower id, not the latest. With passes 3, 7 and 9,
    // recording 7 again loads the outcomes of 3. For the first pass the inner query gives NULL,
    // which matches no row, and the cache starts empty.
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
    return recording;
}

expected<std::int64_t> pass_recording::run_id(const std::string& name) {
    const auto cached = caches_->runs.find(name);
    if (cached != caches_->runs.end()) {
        return cached->second;
    }
    // begin loaded every run name, and the writing transaction keeps others from adding any, so a
    // name missing from the cache can be inserted without a conflict clause.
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

// A body must come with its digest, which is read without a check once there is a body. An empty
// body is still a text and gets a row; only an absent one gives NULL.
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
    expected<std::optional<std::int64_t>> id =
        db_.insert("INSERT INTO texts (digest, body) VALUES ($1, $2) ON CONFLICT DO NOTHING", row);
    if (!id) {
        return id.failed();
    }
    // The insert gives no id when the digest is already there, so the id of the existing row is
    // read instead.
    if (!*id) {
        const db_value key[] = {*digest};
        if (status asked = db_.query("SELECT id FROM texts WHERE digest = $1", key,
                                     [&](const db_row& r) { *id = r.integer(0); });
            !asked) {
            return asked.failed();
        }
    }
    if (!*id) {
        return fail("a captured text could not be added");
    }
    caches_->texts.emplace(*digest, **id);
    return db_value(**id);
}

// Works with two digests. The whole one covers what is stored of the document and identifies the
// outcome row; the compared one covers only what the comparison looks at. Two outcomes can
// therefore be separate rows and still count as the same in a comparison.
expected<std::int64_t> pass_recording::outcome_id(const result_record& record,
                                                  const report_options& options, bool& failing) {
    std::vector<stored_result> results;
    failing = false;
    fingerprint whole;
    whole.add(record.name);
    whole.add(record.sourcefile);
    for (const result_entry& result : record.results) {
        // Judging comes before the cache is asked, so failing is set for a known outcome too; add
        // relies on it for the pass's count of failing runs.
        const findings f = judge(result, options.judged);
        failing = failing || f.any();
        stored_result stored{plain_variant_text(result.parts),
                             stored_variant_parts(result.parts),
                             result.exitcode,
                             result.timeout,
                             stored_findings(f),
                             joined(result.snapshot_crcs),
                             &result.out,
                             &result.err,
                             text_digest(result.out),
                             text_digest(result.err)};
        // Captured texts enter by their digests and the findings enter as stored, so settings that
        // lead to other findings make another outcome. The choice and order of the fields must
        // stay as they are: a change would alter the digests, and outcomes recorded earlier would
        // no longer be recognised.
        for (const text& field :
             {text(stored.variant), stored.exitcode, stored.timeout, text(stored.findings),
              text(stored.snapshot_crcs), stored.out_digest, stored.err_digest}) {
            whole.add(field);
        }
        results.push_back(std::move(stored));
    }
    // The same compared digest for outcomes that the comparison finds the same.
    const std::string compared = compared_fingerprint(record).hex();
    whole.add(record.snapshot_path);
    whole.add(std::string_view(compared));
    const std::string digest = whole.hex();

    const auto cached = caches_->outcomes.find(digest);
    if (cached != caches_->outcomes.end()) {
        return cached->second;
    }
    // The texts are stored ahead of the outcome because its row already refers to one of them. The
    // pairs keep the order of results, so texts[i] belongs to results[i] in the loop further down.
    std::vector<std::pair<db_value, db_value>> texts;
    for (const stored_result& r : results) {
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
    // The stderr_id of the outcome is that of its first result, or NULL for a document without
    // results. The order of the values has to match the column list of the insert.
    const db_value row[] = {digest,
                            value_of(record.name),
                            value_of(record.sourcefile),
                            std::int64_t{failing ? 1 : 0},
                            value_of(compared_value(record, result_schema::k_exitcode)),
                            value_of(compared_value(record, result_schema::k_timeout)),
                            texts.empty() ? db_value() : texts.front().second,
                            value_of(compared_value(record, result_schema::k_png_crc)),
                            value_of(record.snapshot_path),
                            compared};
    expected<std::optional<std::int64_t>> id = db_.insert(
        "INSERT INTO outcomes (digest, machine, sourcefile, failing, exitcode, timeout,"
        " stderr_id, png_crc, snapshot_path, compared_digest)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT DO NOTHING",
        row);
    if (!id) {
        return id.failed();
    }
    if (!*id) {
        // An earlier pass had this outcome: it is there with its results.
        const db_value key[] = {digest};
        if (status asked = db_.query("SELECT id FROM outcomes WHERE digest = $1", key,
                                     [&](const db_row& r) { *id = r.integer(0); });
            !asked) {
            return asked.failed();
        }
        // With the list emptied, the loop below adds nothing; otherwise the results of a known
        // outcome would be inserted a second time.
        results.clear();
    }
    if (!*id) {
        return fail("an outcome could not be added");
    }
    // The index is stored as the position, which keeps the order the results have in the document.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const stored_result& r = results[i];
        const db_value values[] = {**id,
                                   static_cast<std::int64_t>(i),
                                   r.variant,
                                   r.parts,
                                   value_of(r.exitcode),
                                   value_of(r.timeout),
                                   r.findings,
                                   r.snapshot_crcs,
                                   texts[i].first,
                                   texts[i].second};
        if (status added = db_.query(
                "INSERT INTO outcome_results (outcome_id, position, variant, parts, exitcode,"
                " timeout, findings, snapshot_crcs, stdout_id, stderr_id)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                values);
            !added) {
            return added.failed();
        }
    }
    caches_->outcomes.emplace(digest, **id);
    return **id;
}

expected<std::int64_t> pass_recording::unreadable_outcome_id() {
    // One outcome for every document that does not parse, with one result that says so.
    static const std::string k_digest = [] {
        fingerprint whole;
        whole.add(k_unreadable_finding);
        return whole.hex();
    }();
    const auto cached = caches_->outcomes.find(k_digest);
    if (cached != caches_->outcomes.end()) {
        return cached->second;
    }
    // Machine, source file and the compared values are left out and stay NULL, as there is no
    // record to take them from. The outcome is always failing.
    const db_value row[] = {k_digest, unreadable_outcome().compared.hex()};
    expected<std::optional<std::int64_t>> id = db_.insert(
        "INSERT INTO outcomes (digest, failing, compared_digest)"
        " VALUES ($1, 1, $2) ON CONFLICT DO NOTHING",
        row);
    if (!id) {
        return id.failed();
    }
    // The single result is written only along with a new outcome row. When the insert met an
    // existing row, its result is already there and only the id is needed.
    if (*id) {
        const db_value result[] = {**id, std::string(k_unreadable_finding)};
        if (status added =
                db_.query("INSERT INTO outcome_results (outcome_id, position, variant, findings,"
                          " snapshot_crcs) VALUES ($1, 0, '', $2, '')",
                          result);
            !added) {
            return added.failed();
        }
    } else {
        const db_value key[] = {k_digest};
        if (status asked = db_.query("SELECT id FROM outcomes WHERE digest = $1", key,
                                     [&](const db_row& r) { *id = r.integer(0); });
            !asked) {
            return asked.failed();
        }
    }
    if (!*id) {
        return fail("an outcome could not be added");
    }
    caches_->outcomes.emplace(k_digest, **id);
    return **id;
}

// Takes one document, readable or not, and queues one row for it. The run is named after the file,
// not after what the document says, so a document that cannot be parsed still counts under its
// run.
status pass_recording::add(const std::string& file_name, const std::optional<result_record>& record,
                           const report_options& options) {
    const expected<std::int64_t> run = run_id(to_xml_text(run_name_of(file_name)));
    if (!run) {
        return run.failed();
    }
    // Stays true for an unreadable document; for a readable one outcome_id sets it anew from the
    // findings.
    bool failing = true;
    const expected<std::int64_t> outcome =
        record ? outcome_id(*record, options, failing) : unreadable_outcome_id();
    if (!outcome) {
        return outcome.failed();
    }
    const run_figures* used = options.figures_of(file_name);
    // Picks one figure by a pointer to its member. A run without figures gets NULL in all three
    // columns, which keeps "not measured" apart from a measured 0.
    const auto figure = [used](std::int64_t run_figures::*value) {
        return used != nullptr ? db_value{used->*value} : db_value{};
    };
    // These six values must follow the column order that flush names in its statement.
    pending_.insert(pending_.end(), {pass_id_, *run, *outcome, figure(&run_figures::wall_ms),
                                     figure(&run_figures::cpu_ms), figure(&run_figures::peak_kib)});
    ++runs_;
    failing_ += failing ? 1 : 0;
    // Testing for equality is enough: values arrive in whole rows and flush empties the list, so
    // the size cannot step over the limit.
    if (pending_.size() == k_pass_run_columns * k_rows_at_once) {
        return flush();
    }
    return {};
}

status pass_recording::flush() {
    // With nothing pending this does no work and succeeds, so commit can call it regardless of how
    // the last batch ended.
    return insert_rows(db_,
                       "INSERT INTO pass_runs (pass_id, run_id, outcome_id, wall_ms, cpu_ms,"
                       " peak_kib)",
                       k_pass_run_columns, pending_);
}

status pass_recording::add_listing(const std::vector<machine_components>& machines) {
    // Each machine once, by name, with the digest of its set of components.
    std::map<std::string, std::string> digest_of_machine;
    // Machines with the same components share one entry: three machines of which two are alike
    // give three digests by machine but only two sets here.
    std::unordered_map<std::string, std::string> names_of_set;
    for (const machine_components& m : machines) {
        std::string names;
        // The digest depends on the order of the names, so the components must arrive sorted, as
        // read_listing_components leaves them.
        for (const std::string& component : m.components) {
            names += (names.empty() ? "" : "\n") + component;
        }
        const std::string digest = *text_digest(names);
        // A machine that occurs twice keeps the components of its first entry.
        digest_of_machine.emplace(m.machine, digest);
        names_of_set.emplace(digest, std::move(names));
    }
    fingerprint whole;
    // The map is sorted by machine, so the digest of the listing does not depend on the order of
    // the machines in the file.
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
    // A listing equal to one already stored needs no new rows; the pass is just pointed at it.
    if (!listing) {
        expected<std::int64_t> added =
            add_listing_rows(whole.hex(), digest_of_machine, names_of_set);
        if (!added) {
            return added.failed();
        }
        listing = *added;
    }
    const db_value row[] = {*listing, pass_id_};
    return db_.query("UPDATE passes SET listing_id = $1 WHERE id = $2", row);
}

expected<std::int64_t> pass_recording::add_listing_rows(
    const std::string& digest, const std::map<std::string, std::string>& digest_of_machine,
    const std::unordered_map<std::string, std::string>& names_of_set) {
    // The sets there are already, then the others added many at a time.
    std::unordered_map<std::string, std::int64_t> set_ids;
    // Called before and after the sets are added. The second reading supplies the ids of the new
    // sets, which the inserts of many rows do not hand back; emplace leaves the ids already known
    // untouched.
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
        // A set takes two values, its digest and its names, hence the factor 2; a machine row
        // further down takes three.
        if (pending.size() == 2 * k_rows_at_once) {
            if (status added = add_sets(); !added) {
                return added.failed();
            }
        }
    }
    // Writes the last, partly filled batch. It also leaves pending empty, which the machine rows
    // need because they reuse the list with another number of columns.
    if (status added = add_sets(); !added) {
        return added.failed();
    }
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
        // The lookup with at relies on the second reading: each digest in digest_of_machine was
        // also put into names_of_set, so its set has an id by now. A missing one would throw.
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

status pass_recording::commit() {
    // The waiting runs must be written before the sweeps below, which delete whatever no row of
    // pass_runs refers to. Outcomes of runs still in memory would be swept away.
    if (status flushed = flush(); !flushed) {
        return flushed;
    }
    const db_value totals[] = {runs_, failing_, pass_id_};
    if (status noted = db_.query("UPDATE passes SET runs = $1, failing = $2 WHERE id = $3", totals);
        !noted) {
        return noted;
    }
    // What only the replaced pass held goes with it.
    if (replaced_) {
        // The order matters. The texts are judged by the outcome_results that are left, and the
        // component sets by the listing_machines that are left, so those tables are swept first.
        // The IS NOT NULL filters are needed because NOT IN is never true against a list holding a
        // NULL, and nothing would be deleted.
        for (const char* sweep :
             {"DELETE FROM outcome_results WHERE outcome_id NOT IN"
              " (SELECT outcome_id FROM pass_runs)",
              "DELETE FROM outcomes WHERE id NOT IN (SELECT outcome_id FROM pass_runs)",
              "DELETE FROM runs WHERE id NOT IN (SELECT run_id FROM pass_runs)",
              "DELETE FROM texts WHERE id NOT IN (SELECT stdout_id FROM outcome_results"
              " WHERE stdout_id IS NOT NULL UNION SELECT stderr_id FROM outcome_results"
              " WHERE stderr_id IS NOT NULL)",
              "DELETE FROM listing_machines WHERE listing_id NOT IN"
              " (SELECT listing_id FROM passes WHERE listing_id IS NOT NULL)",
              "DELETE FROM listings WHERE id NOT IN"
              " (SELECT listing_id FROM passes WHERE listing_id IS NOT NULL)",
              "DELETE FROM component_sets WHERE id NOT IN (SELECT set_id FROM listing_machines)"}) {
            // A sweep that fails returns before the commit, so the earlier pass is still there
            // once the transaction is rolled back.
            if (status swept = db_.query(sweep, {}); !swept) {
                return swept;
            }
        }
    }
    // Only this makes the pass, its totals and the sweeps visible to others, all at once.
    return writing_.commit();
}

}  // namespace history
