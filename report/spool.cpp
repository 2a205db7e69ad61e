/*
 * Keeps text in one anonymous file and remembers, by group, the offset and length of its
 * stretches, so that it can be given out in another order than it was written. Text goes to the
 * stream first, then end_piece closes the stretch, or add_piece points at bytes already there.
 * `failed_` tests true while all is well, and once it holds a failure no more pieces are taken.
 */
#include "report/spool.hpp"

#include <cerrno>
#include <cstring>

expected<report_spool> report_spool::create(const std::string& beside) {
    const std::size_t slash = beside.rfind(platform::k_separator);
    const std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash + 1);
    expected<platform::file_ptr> file = platform::anonymous_file(folder);
    if (!file) {
        return file.failed();
    }
    return report_spool(std::move(*file));
}

// The stream is flushed before it is measured, so that buffered bytes which cannot be written show
// up here. After a failure the last good end is returned without asking the stream again.
std::uint64_t report_spool::position() const {
    if (!failed_) {
        return good_end_;
    }
    // A full disk shows at the flush of what was buffered, or as the stream's error.
    const bool flushed = std::fflush(file_.get()) == 0;
    const long at = std::ftell(file_.get());
    if (!flushed || std::ferror(file_.get()) != 0 || at < 0) {
        failed_ = fail(std::string("could not write the report's spool: ") + std::strerror(errno));
        return good_end_;
    }
    good_end_ = static_cast<std::uint64_t>(at);
    return good_end_;
}

status report_spool::end_piece(std::size_t group) {
    const std::uint64_t end = position();
    // Ten bytes closed as group 0 and then five as group 2 give {0, 10} and {10, 5}, with group 1
    // there but empty.
    if (groups_.size() <= group) {
        groups_.resize(group + 1);
    }
    if (failed_ && end > piece_start_) {
        groups_[group].push_back({piece_start_, end - piece_start_});
    }
    piece_start_ = end;
    return failed_;
}

status report_spool::add_piece(std::size_t group, std::uint64_t offset, std::uint64_t length) {
    if (groups_.size() <= group) {
        groups_.resize(group + 1);
    }
    const std::uint64_t end = position();
    // Checking the offset first keeps `end - offset` from wrapping, and setting the length against
    // that rest avoids a sum that could overflow.
    if (failed_ && offset <= end && length <= end - offset) {
        groups_[group].push_back({offset, length});
    }
    piece_start_ = end;
    return failed_;
}

status report_spool::read_at(std::uint64_t offset, std::size_t length, std::string& into) const {
    // The read goes to the descriptor beneath the stream, which does not see bytes still in the
    // stream's buffer.
    std::fflush(file_.get());
    into.resize(length);
    if (status read = platform::read_at(fileno(file_.get()), offset, into.data(), length); !read) {
        return fail("could not read the report's spool back: " + read.error());
    }
    return {};
}

status report_spool::read_group(std::size_t group,
                                const std::function<status(std::string_view piece)>& take) const {
    if (!failed_) {
        return failed_;
    }
    if (group >= groups_.size()) {
        return {};
    }
    std::fflush(file_.get());
    std::string buffer;
    for (const piece& p : groups_[group]) {
        if (status read = read_at(p.offset, static_cast<std::size_t>(p.length), buffer); !read) {
            return read;
        }
        // The view lies in a buffer the next piece overwrites, so `take` must use or copy it
        // before it returns.
        if (status taken = take(buffer); !taken) {
            return taken;
        }
    }
    return {};
}

status report_spool::copy_group(std::size_t group, std::FILE* out) const {
    return read_group(group, [&](std::string_view piece) -> status {
        // A short write leaves the report's error flag set, which its commit tells.
        std::fwrite(piece.data(), 1, piece.size(), out);
        return {};
    });
}
