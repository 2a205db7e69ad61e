#include "runner/pass/progress_line.hpp"

#include <algorithm>
#include <cstdio>

#include "common/platform.hpp"

namespace {

std::string clock_text(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

std::int64_t milliseconds_left(std::int64_t started, std::int64_t last_done_at, std::int64_t now,
                               std::size_t done, std::size_t left) {
    const std::int64_t spent = last_done_at - started;
    const std::int64_t end =
        last_done_at + spent * static_cast<std::int64_t>(left) / static_cast<std::int64_t>(done);
    return std::max<std::int64_t>(end - now, 0);
}

std::string fitted_progress_text(const std::string& text, int columns) {
    if (columns <= 0 || text.size() < static_cast<std::size_t>(columns)) {
        return text;
    }
    const auto room = static_cast<std::size_t>(columns - 1);
    // Whole parts, as many as fit; the first one cut when even it does not.
    const std::size_t cut = text.rfind(", ", room);
    return cut != std::string::npos && cut > 0 ? text.substr(0, cut) : text.substr(0, room);
}

progress_line::progress_line(std::size_t machines)
    : machines_(machines),
      shown_(platform::error_is_terminal()),
      started_(platform::monotonic_ms()),
      last_done_at_(started_) {}

void progress_line::draw(std::size_t done, long runs, long failed) {
    if (!shown_) {
        return;
    }
    const std::int64_t now = platform::monotonic_ms();
    if (done != last_done_) {
        last_done_ = done;
        last_done_at_ = now;
    }
    std::string left = "?";
    if (done > done_at_start_ && done <= machines_) {
        left = clock_text(milliseconds_left(started_, last_done_at_, now, done - done_at_start_,
                                            machines_ - done) /
                          1000);
    }
    char text[256];
    std::snprintf(text, sizeof text, "%zu/%zu machines, %ld runs, %ld failed, %s elapsed, %s left",
                  done, machines_, runs, failed, clock_text((now - started_) / 1000).c_str(),
                  left.c_str());
    // The terminal's width is asked at every drawing, so the line follows its resizing.
    const std::string line = fitted_progress_text(text, platform::error_columns());
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void progress_line::erase() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}
