#include "spool.hpp"

std::optional<report_spool> report_spool::create(const std::string& beside, std::string& error) {
    const std::size_t slash = beside.rfind(platform::k_separator);
    const std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash + 1);
    platform::file_ptr file = platform::anonymous_file(folder, error);
    if (!file) {
        return std::nullopt;
    }
    return report_spool(std::move(file));
}

std::uint64_t report_spool::position() const {
    std::fflush(file_.get());
    const long at = std::ftell(file_.get());
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

void report_spool::end_piece(std::size_t group) {
    const std::uint64_t end = position();
    if (groups_.size() <= group) {
        groups_.resize(group + 1);
    }
    if (end > piece_start_) {
        groups_[group].push_back({piece_start_, end - piece_start_});
    }
    piece_start_ = end;
}

void report_spool::add_piece(std::size_t group, std::uint64_t offset, std::uint64_t length) {
    if (groups_.size() <= group) {
        groups_.resize(group + 1);
    }
    groups_[group].push_back({offset, length});
    piece_start_ = position();
}

bool report_spool::read_at(std::uint64_t offset, std::size_t length, std::string& into) const {
    std::fflush(file_.get());
    into.resize(length);
    return platform::read_at(fileno(file_.get()), offset, into.data(), length);
}

bool report_spool::read_group(std::size_t group,
                              const std::function<void(std::string_view piece)>& take) const {
    if (group >= groups_.size()) {
        return true;
    }
    std::fflush(file_.get());
    std::string buffer;
    for (const piece& p : groups_[group]) {
        if (!read_at(p.offset, static_cast<std::size_t>(p.length), buffer)) {
            return false;
        }
        take(buffer);
    }
    return true;
}

bool report_spool::copy_group(std::size_t group, std::FILE* out) const {
    bool written = true;
    const bool read = read_group(group, [&](std::string_view piece) {
        written = std::fwrite(piece.data(), 1, piece.size(), out) == piece.size() && written;
    });
    return read && written;
}
