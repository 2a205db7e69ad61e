#pragma once

// The one shape of a failure in the kit: a function that can fail gives `expected<T>`, which
// holds either its value or the reason it failed, in the words the programs print; one with
// no value to give gives `status`. Both are [[nodiscard]], so the compiler sees a failure
// that is dropped. The reason travels up to the program's top, which prints it.
//
//   expected<std::string> read_file(const std::string& path);
//   if (const auto text = read_file(path)) { use(*text); } else { said.add(text.error()); }
//   return fail("could not open file: " + path);   // in a function that gives either

#include <cassert>
#include <string>
#include <utility>
#include <variant>

// What kind of failure it is, for the few callers that act on it: words are for people,
// kinds for programs and scripts. Most failures are of no kind of their own.
enum class failure_kind {
    none,
    not_found,    // what was asked for is not there
    in_use,       // another process holds it: trying again later may do
    interrupted,  // an interrupt or terminate signal ended it
};

// Why something failed; made by `fail`, taken by `expected` and `status`.
struct failure {
    std::string reason;
    failure_kind kind = failure_kind::none;
};

inline failure fail(std::string reason, failure_kind kind = failure_kind::none) {
    return failure{std::move(reason), kind};
}

template <typename T>
class [[nodiscard]] expected {
  public:
    expected(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    expected(failure why) : held_(std::in_place_index<1>, std::move(why)) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& operator*() & {
        assert(has_value());
        return std::get<0>(held_);
    }
    const T& operator*() const& {
        assert(has_value());
        return std::get<0>(held_);
    }
    T&& operator*() && {
        assert(has_value());
        return std::get<0>(std::move(held_));
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

    // The value, or `other` when there is none.
    template <typename U>
    T value_or(U&& other) const& {
        return has_value() ? std::get<0>(held_) : static_cast<T>(std::forward<U>(other));
    }
    template <typename U>
    T value_or(U&& other) && {
        return has_value() ? std::get<0>(std::move(held_)) : static_cast<T>(std::forward<U>(other));
    }

    // The reason; only when there is no value.
    const std::string& error() const {
        assert(!has_value());
        return std::get<1>(held_).reason;
    }
    failure_kind kind() const {
        assert(!has_value());
        return std::get<1>(held_).kind;
    }
    // The failure again, for handing on from a function of another value type.
    failure failed() const { return std::get<1>(held_); }

    // Equal to a value when it holds an equal one.
    template <typename U>
    friend bool operator==(const expected& e, const U& value) {
        return e.has_value() && *e == value;
    }

  private:
    std::variant<T, failure> held_;
};

template <>
class [[nodiscard]] expected<void> {
  public:
    expected() = default;
    expected(failure why) : why_(std::move(why)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }

    const std::string& error() const {
        assert(failed_);
        return why_.reason;
    }
    failure_kind kind() const {
        assert(failed_);
        return why_.kind;
    }
    failure failed() const { return why_; }

  private:
    failure why_;
    bool failed_ = false;
};

// What a function gives that has no value to give: done, or the reason it was not.
using status = expected<void>;
