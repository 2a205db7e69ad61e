#pragma once

// The terminal: whether there is one, keys read one at a time, and its width.

#include <vector>

namespace platform {

// True when standard input is a terminal a key can be read from.
bool console_is_terminal();
// Reads one key without echo; returns at once when there is no terminal, and early when a
// watched signal ends the wait.
void wait_for_key();

// While alive, the terminal gives keys one at a time without echo, and wait_for_events
// also ends when a key is typed; without a terminal it does nothing.
class key_watch {
  public:
    key_watch();
    ~key_watch();
    key_watch(const key_watch&) = delete;
    key_watch& operator=(const key_watch&) = delete;

    bool active() const { return active_; }
    // True when a key was typed and is not taken yet.
    bool pending() const;
    // Reads a key typed since the last look; true when there was one.
    bool take_key();
    // Waits for a key, with the watched signals let through.
    void wait() const;

  private:
    bool active_ = false;
    std::vector<unsigned char> saved_;  // the terminal's settings before
};
// True when standard error is a terminal.
bool error_is_terminal();
// The width of the terminal that standard error is, in columns; 0 when it cannot be told.
int error_columns();

}  // namespace platform
