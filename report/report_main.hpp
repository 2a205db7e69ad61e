#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report_settings.hpp"
#include "report_writer.hpp"
#include "walk.hpp"

// The groups of grouped mode: one per source file, in the order the files were first met
// (documents without a source file make one group too).
class source_groups {
  public:
    // The group of the source file, a new one when it is the first of its file.
    std::size_t of(const std::optional<std::string>& sourcefile);
    std::size_t size() const { return count_; }

  private:
    std::unordered_map<std::string, std::size_t> by_sourcefile_;
    std::optional<std::size_t> without_sourcefile_;
    std::size_t count_ = 0;
};

// True for the entries of the walk that are result documents.
bool is_result_document(const directory_entry& entry);

// The whole program; gives its exit status.
int report_main(int argc, char** argv);
