#pragma once

// The pass journal: one line per finished machine, in driver-list order, "<index> <name>",
// each line on the disk before the next machine's line is written. A resumed pass skips
// the machines it names.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

inline constexpr const char* k_journal_name = "vtl_journal.txt";

class pass_journal {
  public:
    explicit pass_journal(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // Reads the lines an earlier try of the pass wrote; none is fine.
    void load();
    bool finished(std::size_t index, const std::string& name) const;
    std::size_t finished_count() const { return finished_.size(); }
    // Appends the machine's line; the reason when it could not be written.
    std::optional<std::string> record(std::size_t index, const std::string& name);

  private:
    std::string path_;
    std::set<std::pair<std::size_t, std::string>> finished_;
};
