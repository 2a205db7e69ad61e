#pragma once

// The walk over the folder of result documents: each document read and handed to the
// report's writer, as the walk meets it (direct mode) or gathered by source file (grouped
// mode). The walk prints what it reads, as the report builder's progress.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/expected.hpp"
#include "common/walk.hpp"
#include "report/report_settings.hpp"
#include "report/report_writer.hpp"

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

// True for the entries of the walk that are result documents, whose names are printed;
// what the walk could not read is printed too.
bool is_result_document(const directory_entry& entry);

// Hands every document of `xml_folder` to the writer, in the order of the report's mode.
// A document that does not parse is told and counted in the options. A failure when the
// grouped report's spool fails.
status walk_documents(const report_settings& settings, report_options& options,
                      report_writer& writer);
