#pragma once

// The captured texts an HTML report shows, each kept once however many runs have it: a
// text is told by its hash and length and then compared whole, and kept in a spool of its
// own, so that memory holds only a few numbers per text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spool.hpp"

class shared_texts {
  public:
    explicit shared_texts(report_spool spool) : spool_(std::move(spool)) {}

    // The number of the text, counted once more; texts are numbered from 0 in the order
    // they were first met.
    std::uint32_t add(std::string_view text);
    std::size_t size() const { return texts_.size(); }
    // How many times the text was added.
    std::uint32_t count(std::uint32_t id) const { return texts_[id].count; }
    // The text itself, read back from the spool.
    expected<std::string> text(std::uint32_t id) const;
    // Done while every text reached the spool.
    status failure() const { return spool_.failure(); }

  private:
    struct entry {
        std::uint64_t hash;
        std::uint64_t offset;
        std::uint64_t length;
        std::uint32_t count;
    };
    void grow();

    report_spool spool_;
    std::vector<entry> texts_;
    std::vector<std::uint32_t> slots_;  // open addressing: the text's number + 1, 0 when free
};
