#pragma once

// The line on standard error, rewritten in place, while that is a terminal: machines done
// (printed or not), runs, failures, time spent and an estimate of the time left. It is
// drawn only while the pass waits for emulators and wiped before anything else is printed,
// so it never mixes with the log when both go to the same terminal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What is left of the pass at a moment: the machines at work, since when and how long
// each took in the pass before where that is known, and those not yet started.
struct machine_at_work {
    std::int64_t started_at = 0;           // monotonic milliseconds
    std::optional<std::int64_t> expected;  // its wall time in the pass before
};
struct work_left {
    std::vector<machine_at_work> running;
    std::int64_t waiting_known_ms = 0;  // the pass before's wall time of the waiting ones it had
    std::size_t waiting_unknown = 0;    // waiting machines the pass before did not have
    int slots = 1;
};

// The time left: each machine at work takes what it took in the pass before, else what a
// machine of this pass took on average, and one that has run past that a quarter again of
// what it has run so far; the machines waiting share the slots with what those have left,
// and the pass lasts at least as long as the longest of them. None before anything is
// known to estimate from.
std::optional<std::int64_t> milliseconds_left(const work_left& w, std::int64_t now,
                                              std::optional<std::int64_t> average_ms);

class progress_line {
  public:
    explicit progress_line(std::size_t machines);
    ~progress_line() { erase(); }
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    void draw(std::size_t done, long runs, long failed, const work_left& left);
    void erase();
    // A machine done in this pass, in `wall_ms`: the average the estimate falls back on.
    void count_done(std::int64_t wall_ms) {
        done_wall_ms_ += wall_ms;
        ++done_timed_;
    }

  private:
    std::size_t machines_;
    bool shown_;
    std::int64_t started_;
    bool drawn_ = false;
    std::int64_t done_wall_ms_ = 0;
    std::int64_t done_timed_ = 0;
};

// The line's text cut to whole parts that fit `columns` (0: no limit), never into the
// last column, where a terminal would wrap.
std::string fitted_progress_text(const std::string& text, int columns);
