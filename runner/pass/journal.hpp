#pragma once

// The pass journal, a file of lines (line_file.hpp). It begins with the lines that say which
// pass it belongs to: what shapes the pass (its settings and its listing), each line starting
// with a word; then those that record what else a later look at the pass needs (the
// settings a bisect step takes, the start folder). Then one line per finished machine, "<index>
// <name>", in the order they were done, each written whole once the machine's documents are on the
// disk; a shard's journal ends with "complete". A resumed pass takes only a journal of the same
// pass, and skips the machines it names.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/line_file.hpp"
#include "common/notes.hpp"
#include "common/output_names.hpp"
#include "runner/plan/pass_plan.hpp"

class pass_journal {
  public:
    // The shard's last line; it is no machine line and no identity line.
    static constexpr const char* k_complete_line = "complete";

    explicit pass_journal(std::string path) : file_(std::move(path), k_journal_heading) {}
    pass_journal(const pass_journal&) = delete;
    pass_journal& operator=(const pass_journal&) = delete;
    ~pass_journal();  // syncs what is not on the disk yet

    const std::string& path() const { return file_.path(); }

    // Reads the lines an earlier try of the pass wrote; none at all is fine. A failure when
    // the journal cannot be read: it is no plain file (a link is never followed), or the
    // system's reason.
    status load();
    // True when a journal was read that begins with the heading.
    bool has_identity() const { return has_identity_; }
    // True when a journal was there that names no pass: another file, or one cut short.
    bool names_no_pass() const { return names_no_pass_; }
    // The identity lines the loaded journal holds, after its heading.
    const std::vector<std::string>& identity() const { return identity_; }

    // Empties the journal of an earlier pass and writes this pass's heading and identity,
    // then the lines of its record (journal_identity.hpp), which name no pass.
    status start(const std::vector<std::string>& identity,
                 const std::vector<std::string>& record = {});

    bool finished(std::size_t index, const std::string& name) const;
    std::size_t finished_count() const { return finished_.size(); }
    // Appends the machine's line in one write, which a kill cannot cut. Its documents are
    // on the disk already: syncing the line too would double what a machine's end costs on
    // the pass's one thread, so it goes to the disk at most a second later (and at the end),
    // and a crash of the system makes a resume test the last second's machines again.
    status record(std::size_t index, const std::string& name);
    // Puts what was recorded on the disk.
    status sync();
    // Appends the shard's last line, once all its machines are finished, on the disk with
    // every line before it.
    status complete();

    // The reruns after the pass (rerun_changed): each rerun's document, once it is saved, is
    // a line "rerun <document>", so that a resumed pass neither loses nor repeats one.
    status record_rerun(const std::string& document);
    bool rerun_done(const std::string& document) const { return reruns_.count(document) != 0; }
    static constexpr std::string_view k_rerun_word = "rerun";

  private:
    line_file file_;
    bool has_identity_ = false;
    bool names_no_pass_ = false;
    std::vector<std::string> identity_;
    std::set<std::pair<std::size_t, std::string>> finished_;
    std::set<std::string> reruns_;
};

// The journal of the pass, or of shard K of a pass across hosts.
std::string journal_path(const pass_plan& pass, int shard_number);
// True for the name of a shard's journal.
bool is_shard_journal(std::string_view name);

// The index of a machine line, read strictly: digits only, no more than an index can hold.
std::optional<std::size_t> journal_index(const std::string& digits);

// The names of the identity lines that differ between two journals' identities ("setting
// use_bios" gives "use_bios", "listing" gives "the listing"), in the order they first appear.
std::vector<std::string> identity_differences(const std::vector<std::string>& recorded,
                                              const std::vector<std::string>& current);

// A value written on one journal line: backslashes, line feeds and carriage returns escaped.
std::string journal_escape(const std::string& text);
