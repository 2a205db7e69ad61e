#pragma once

// Report text written as the documents are read, in pieces that belong to groups, and
// given out at the end group by group, each group's pieces in the order they were written.
// The pieces wait in a temporary file beside the report, removed as soon as it is made,
// so that a report of any size of pass holds only where each piece lies in memory.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/platform.hpp"

class report_spool {
  public:
    // A spool in the folder of `beside`.
    static expected<report_spool> create(const std::string& beside);
    report_spool(report_spool&&) noexcept = default;
    report_spool& operator=(report_spool&&) noexcept = default;
    ~report_spool() = default;

    // Where the pieces are written. A write there that fails is found at the next look at
    // the position, and from then on the spool holds no more pieces and gives that failure.
    std::FILE* file() const { return file_.get(); }
    // Done while every write so far reached the spool; else the first failure, with the
    // system's reason.
    status failure() const { return failed_; }
    // What was written since the last piece ended is a piece of the group; the spool's
    // failure when it holds no more pieces.
    status end_piece(std::size_t group);
    // The bytes at `offset` are a piece of the group; what was written up to now is done.
    status add_piece(std::size_t group, std::uint64_t offset, std::uint64_t length);
    std::size_t groups() const { return groups_.size(); }
    // Each piece of the group, in order, handed to `take` as it is read back; the first
    // failure of a read or of `take` ends it.
    status read_group(std::size_t group,
                      const std::function<status(std::string_view piece)>& take) const;
    // Copies the group's pieces to `out`.
    status copy_group(std::size_t group, std::FILE* out) const;
    // Reads back `length` bytes from `offset`.
    status read_at(std::uint64_t offset, std::size_t length, std::string& into) const;
    // Where the next byte written goes; once a write failed, where the last good one ended.
    std::uint64_t position() const;

  private:
    struct piece {
        std::uint64_t offset;
        std::uint64_t length;
    };
    explicit report_spool(platform::file_ptr file) : file_(std::move(file)) {}

    platform::file_ptr file_;
    mutable status failed_;
    mutable std::uint64_t good_end_ = 0;
    std::uint64_t piece_start_ = 0;
    std::vector<std::vector<piece>> groups_;
};
