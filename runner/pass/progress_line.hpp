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

// The line's text cut to whole parts that fit `columns` (0: no limit), never into the
// last column, where a terminal would wrap.
std::string fitted_progress_text(const std::string& text, int columns);
