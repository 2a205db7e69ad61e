/*
 * Asks the terminal for its width and presence, and reads single keys from standard input. A
 * key_watch switches the terminal out of line mode while it lives and puts the saved settings back
 * when destroyed. Whether the switch worked decides what its other methods do: without it they
 * report no key and do not wait.
 */
#include "common/platform_console.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/platform_internal.hpp"

namespace platform {

using namespace detail;

int error_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool console_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

void wait_for_key() {
    // The key is waited for with the watched signals let through, so an interrupt ends the
    // wait instead of waiting behind it.
    key_watch keys;
    keys.wait();
    keys.take_key();
}

key_watch::key_watch() {
    termios saved{};
    if (!console_is_terminal() || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    termios raw = saved;
    // Without ICANON a key arrives before Enter is pressed. ISIG stays as it was, so an interrupt
    // key still raises its signal.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Text still buffered, such as a prompt, has to be on the screen before a key is waited for.
    std::fflush(stdout);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&saved);
        saved_.assign(bytes, bytes + sizeof saved);
        active_ = true;
        g_keys_watched = true;
    }
}

key_watch::~key_watch() {
    if (active_) {
        termios saved{};
        std::memcpy(&saved, saved_.data(), sizeof saved);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        g_keys_watched = false;
    }
}

bool key_watch::pending() const {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 makes this a look that does not block. End of input also counts as ready;
    // take_key then reads 0 bytes and returns false.
    return active_ && ::poll(&input, 1, 0) > 0;
}

bool key_watch::take_key() {
    if (!pending()) {
        return false;
    }
    char key;
    return ::read(STDIN_FILENO, &key, 1) == 1;
}

void key_watch::wait() const {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // A signal makes ppoll fail, and the loop then looks at termination_signal again. ppoll sets
    // the mask and starts waiting in one step, leaving no gap between the two.
    while (active_ && termination_signal() == 0) {
        if (::ppoll(&input, 1, nullptr, g_watching ? &g_wait_mask : nullptr) > 0) {
            return;
        }
    }
}

}  // namespace platform
