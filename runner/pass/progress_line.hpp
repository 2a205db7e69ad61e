#pragma once

// The line on standard error, rewritten in place, while that is a terminal: machines done
// (printed or not), runs, failures, time spent and an estimate of the time left. It is
// drawn only while the pass waits for emulators and wiped before anything else is printed,
// so it never mixes with the log when both go to the same terminal.

#include <cstddef>
#include <cstdint>
#include <string>

class progress_line {
  public:
    explicit progress_line(std::size_t machines);
    ~progress_line() { erase(); }
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    void draw(std::size_t done, long runs, long failed);
    void erase();
    // A machine a resumed pass skipped does not count into the estimate.
    void count_skipped() { ++done_at_start_; }

  private:
    std::size_t machines_;
    bool shown_;
    std::int64_t started_;
    bool drawn_ = false;
    std::size_t done_at_start_ = 0;
    // When the count of machines done last grew, and to what: the estimate follows the
    // pass's rate up to then and counts down until the next machine is done.
    std::size_t last_done_ = 0;
    std::int64_t last_done_at_ = 0;
};

// The time left once `left` machines more are done: at the pass's rate up to the moment the
// last of the `done` machines (not counting those a resume skipped) was done, counted down
// from then on, so that the estimate does not grow while nothing is done.
std::int64_t milliseconds_left(std::int64_t started, std::int64_t last_done_at, std::int64_t now,
                               std::size_t done, std::size_t left);

// The line's text cut to whole parts that fit `columns` (0: no limit), never into the
// last column, where a terminal would wrap.
std::string fitted_progress_text(const std::string& text, int columns);
