/*
 * Sends printed text to standard output or, where one is set, to a string chosen separately for
 * each thread. A capture swaps the target in and puts back the one it found, so captures nest but
 * must end in the reverse order of their making, on the thread that made them.
 */
#include "common/console.hpp"

#include <cstdarg>
#include <cstdio>

namespace console {

namespace {

// Where printing goes on this thread; none: standard output. Threads that work for the
// main one keep what they print for it to show.
thread_local std::string* g_target = nullptr;

}  // namespace

void write(std::string_view text) {
    if (g_target != nullptr) {
        g_target->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void line(std::string_view text) {
    write(text);
    write("\n");
}

void lines(std::span<const std::string> texts) {
    for (const std::string& text : texts) {
        line(text);
    }
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (g_target == nullptr) {
        std::vfprintf(stdout, format, args);
        va_end(args);
        return;
    }
    // Measuring uses up a va_list, so it runs on a copy and `args` stays fresh for the writing
    // pass.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size > 0) {
        const std::size_t at = g_target->size();
        // Room for the closing zero byte that vsnprintf writes, cut off again below: "ab" grows
        // the string by 3, then leaves 2.
        g_target->resize(at + static_cast<std::size_t>(size) + 1);
        std::vsnprintf(g_target->data() + at, static_cast<std::size_t>(size) + 1, format, args);
        g_target->resize(at + static_cast<std::size_t>(size));
    }
    va_end(args);
}

capture::capture(std::string& buffer) : previous_(g_target) {
    g_target = &buffer;
}

capture::capture(std::string* buffer) : previous_(g_target) {
    if (buffer != nullptr) {
        g_target = buffer;
    }
}

capture::~capture() {
    g_target = previous_;
}

}  // namespace console
