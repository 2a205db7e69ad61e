/*
 * Estimates how long the pass still takes and keeps one status line on standard error up to date.
 * draw() feeds the average of the machines done into milliseconds_left(), fits the text to the
 * terminal and overwrites the line before. Without a terminal draw() does nothing, so erase()
 * finds nothing to wipe.
 */
#include "runner/pass/progress_line.hpp"

#include <algorithm>
#include <cstdio>

#include "common/platform.hpp"

namespace {

// 3725 seconds give "1:02:05"; the hours are not wrapped into days.
std::string clock_text(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

std::optional<std::int64_t> milliseconds_left(const work_left& w, std::int64_t now,
                                              std::optional<std::int64_t> average_ms) {
    std::int64_t longest = 0, at_work = 0;
    for (const machine_at_work& m : w.running) {
        const std::optional<std::int64_t> expected = m.expected ? m.expected : average_ms;
        if (!expected) {
            return std::nullopt;
        }
        const std::int64_t ran = std::max<std::int64_t>(now - m.started_at, 0);
        // With 60000 ms expected, 20000 ms run leave 40000; after 80000 ms the guess is a quarter
        // of that, 20000.
        const std::int64_t left = ran < *expected ? *expected - ran : ran / 4;
        longest = std::max(longest, left);
        at_work += left;
    }
    if (w.waiting_unknown > 0 && !average_ms) {
        return std::nullopt;
    }
    const std::int64_t waiting =
        w.waiting_known_ms + static_cast<std::int64_t>(w.waiting_unknown) * average_ms.value_or(0);
    // With two slots, 40000 and 10000 ms left at work and 20000 waiting, the share is 35000, so
    // the longest machine decides: 40000. The lower bound of 1 keeps the division from meeting
    // zero slots.
    return std::max(longest, (at_work + waiting) / std::max(w.slots, 1));
}

std::string fitted_progress_text(const std::string& text, int columns) {
    if (columns <= 0 || text.size() < static_cast<std::size_t>(columns)) {
        return text;
    }
    // For 20 columns the room is 19, and "3/10 machines, 12 runs, 0 failed" is cut at the last
    // separator within it, to "3/10 machines".
    const auto room = static_cast<std::size_t>(columns - 1);
    // Whole parts, as many as fit; the first one cut when even it does not.
    const std::size_t cut = text.rfind(", ", room);
    return cut != std::string::npos && cut > 0 ? text.substr(0, cut) : text.substr(0, room);
}

progress_line::progress_line(std::size_t machines)
    : machines_(machines),
      shown_(platform::error_is_terminal()),
      started_(platform::monotonic_ms()) {}

void progress_line::draw(std::size_t done, long runs, long failed, const work_left& w) {
    if (!shown_) {
        return;
    }
    const std::int64_t now = platform::monotonic_ms();
    const std::optional<std::int64_t> average =
        done_timed_ > 0 ? std::optional(done_wall_ms_ / done_timed_) : std::nullopt;
    const std::optional<std::int64_t> left = milliseconds_left(w, now, average);
    char text[256];
    // The time left is rounded up, so 0:00:00 shows only when nothing is left.
    std::snprintf(text, sizeof text, "%zu/%zu machines, %ld runs, %ld failed, %s elapsed, %s left",
                  done, machines_, runs, failed, clock_text((now - started_) / 1000).c_str(),
                  left ? clock_text((*left + 999) / 1000).c_str() : "?");
    // The terminal's width is asked at every drawing, so the line follows its resizing.
    const std::string line = fitted_progress_text(text, platform::error_columns());
    // Returns to the first column and clears the line, so a shorter text leaves no tail of the
    // longer one.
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
