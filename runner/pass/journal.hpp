#pragma once

// The pass journal. It begins with the lines that say which pass it belongs to: what shapes
// the pass (its settings and its listing), each line starting with a word. Then one line per
// finished machine, in driver-list order, "<index> <name>", each on the disk before the next
// machine's line is written. A resumed pass takes only a journal of the same pass, and skips
// the machines it names.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expected.hpp"
#include "notes.hpp"
#include "pass_context.hpp"

inline constexpr const char* k_journal_name = "vtl_journal.txt";
// A shard's journal: this, then "<K>of<N>.txt".
inline constexpr std::string_view k_shard_journal_prefix = "vtl_journal.shard";

// The first line of every journal; the lines up to the first machine line say the rest.
inline constexpr const char* k_journal_heading = "vantrel journal 1";

class pass_journal {
  public:
    explicit pass_journal(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Reads the lines an earlier try of the pass wrote; none at all is fine. A failure when
    // the journal cannot be read: it is no plain file (a link is never followed), or why it
    // could not be read is told in `said`.
    status load(notes& said);
    // True when a journal was read that begins with the heading.
    bool has_identity() const { return has_identity_; }
    // The identity lines the loaded journal holds, after its heading.
    const std::vector<std::string>& identity() const { return identity_; }

    // Empties the journal of an earlier pass and writes this pass's heading and identity.
    status start(const std::vector<std::string>& identity);

    bool finished(std::size_t index, const std::string& name) const;
    std::size_t finished_count() const { return finished_.size(); }
    // Appends the machine's line.
    status record(std::size_t index, const std::string& name);

  private:
    std::string path_;
    bool has_identity_ = false;
    std::vector<std::string> identity_;
    std::set<std::pair<std::size_t, std::string>> finished_;
};

// The journal of the pass, or of shard K of a pass across hosts.
std::string journal_path(const pass_context& ctx, int shard_number);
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
