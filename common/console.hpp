#pragma once

// The kit's progress lines on standard output. While a machine is being tested alongside
// others, what its runs print is kept in that machine's buffer and shown as one block when
// it is its turn; everything goes through here so that nothing slips past the buffer.

#include <span>
#include <string>
#include <string_view>

namespace console {

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text and a line feed, as puts writes it.
void line(std::string_view text);
// Each text as a line of its own.
void lines(std::span<const std::string> texts);
void write(std::string_view text);

// While alive, what is printed is appended to `buffer` instead of standard output.
class capture {
  public:
    explicit capture(std::string& buffer);
    // With no buffer, printing goes where it went before.
    explicit capture(std::string* buffer);
    ~capture();
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

  private:
    std::string* previous_;
};

}  // namespace console
