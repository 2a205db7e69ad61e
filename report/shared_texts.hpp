#pragma once

// The captured texts an HTML report shows, each kept once however many runs have it: a
// text is told by its hash and length and then compared whole, and kept in a spool of its
// own, so that memory holds only a few numbers per text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/spool.hpp"

class shared_texts {
  public:
    explicit shared_texts(report_spool spool) : spool_(std::move(spool)) {}

    // The number of the text, counted once more; texts are numbered from 0 in the order
    // they were first met. `owner` (a machine's name) is whose runs the text is first met
    // in.
    std::uint32_t add(std::string_view text, std::string_view owner = {});
    std::size_t size() const { return texts_.size(); }
    // How many times the text was added.
    std::uint32_t count(std::uint32_t id) const { return texts_[id].count; }
    // The text itself, read back from the spool.
    expected<std::string> text(std::uint32_t id) const;
    // The texts that several runs have whose first line is the text's, at most `most` of
    // them, the first met first; asked once every text is added.
    std::vector<std::uint32_t> shared_alike(std::uint32_t id, std::size_t most);
    // The texts first met in runs of the text's owner before it, the latest first, at most
    // `most` of them: a machine's variants, whose texts are nearest each other.
    std::vector<std::uint32_t> owners_earlier(std::uint32_t id, std::size_t most) const;
    // Done while every text reached the spool.
    status failure() const { return spool_.failure(); }

  private:
    struct entry {
        std::uint64_t hash;
        std::uint64_t offset;
        std::uint64_t length;
        std::uint32_t count;
        std::uint64_t first_line;  // the hash of its first line
        std::uint64_t owner;       // the hash of its first owner's name, 0 for none
    };
    void grow();

    report_spool spool_;
    std::vector<entry> texts_;
    std::vector<std::uint32_t> slots_;  // open addressing: the text's number + 1, 0 when free
    // The texts several runs have, by the hash of their first line; made when first asked.
    std::unordered_multimap<std::uint64_t, std::uint32_t> shared_by_first_line_;
    bool indexed_ = false;
    // The texts by the owner they were first met in, in the order they were.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_owner_;
};
