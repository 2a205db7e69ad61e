/*
 * Keeps each distinct text once in the spool and finds it again through an in-memory hash table of
 * text numbers. Adding probes that table and compares spooled bytes before counting a repeat; a
 * new text is appended and indexed by its owner. The lookups of related texts use only the stored
 * hashes and numbers.
 */
#include "report/shared_texts.hpp"

#include <algorithm>

namespace {

// FNV-1a over the bytes, folded with the length.
std::uint64_t hash_of(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash ^ (static_cast<std::uint64_t>(text.size()) * 0x9e3779b97f4a7c15ull);
}

}  // namespace

// Doubling from 1024 keeps the size a power of two, which the mask needs. Stored hashes place the
// texts again without reading the spool, and their numbers stay the same.
void shared_texts::grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < texts_.size(); ++id) {
        std::size_t at = texts_[id].hash & mask;
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
        slots[at] = id + 1;
    }
    slots_ = std::move(slots);
}

std::uint32_t shared_texts::add(std::string_view text, std::string_view owner) {
    // At most half the slots are used, so every probe meets a free one: with 1024 slots and 512
    // texts, 513 * 2 exceeds 1024 and the table grows first.
    if ((texts_.size() + 1) * 2 > slots_.size()) {
        grow();
    }
    const std::uint64_t hash = hash_of(text);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        entry& known = texts_[slots_[at] - 1];
        if (known.hash != hash || known.length != text.size()) {
            continue;
        }
        std::string stored;
        // A failed read counts as no match, so the text is then stored anew.
        if (spool_.read_at(known.offset, text.size(), stored) && stored == text) {
            ++known.count;
            return slots_[at] - 1;
        }
    }
    const std::uint64_t offset = spool_.position();
    std::fwrite(text.data(), 1, text.size(), spool_.file());
    // The low bit is set so that a named owner never hashes to 0, which means none.
    const std::uint64_t owned = owner.empty() ? 0 : hash_of(owner) | 1;
    texts_.push_back(
        {hash, offset, text.size(), 1, hash_of(text.substr(0, text.find('\n'))), owned});
    const auto id = static_cast<std::uint32_t>(texts_.size() - 1);
    slots_[at] = id + 1;
    // Numbers only rise, so each owner's list stays sorted for the binary search in
    // owners_earlier.
    if (owned != 0) {
        by_owner_[owned].push_back(id);
    }
    return id;
}

expected<std::string> shared_texts::text(std::uint32_t id) const {
    std::string text;
    if (status read =
            spool_.read_at(texts_[id].offset, static_cast<std::size_t>(texts_[id].length), text);
        !read) {
        return read.failed();
    }
    return text;
}

std::vector<std::uint32_t> shared_texts::shared_alike(std::uint32_t id, std::size_t most) {
    // Built once: a text first repeated after this call would be missing.
    if (!indexed_) {
        for (std::uint32_t t = 0; t < texts_.size(); ++t) {
            if (texts_[t].count > 1) {
                shared_by_first_line_.emplace(texts_[t].first_line, t);
            }
        }
        indexed_ = true;
    }
    std::vector<std::uint32_t> alike;
    const auto [from, to] = shared_by_first_line_.equal_range(texts_[id].first_line);
    for (auto at = from; at != to; ++at) {
        if (at->second != id) {
            alike.push_back(at->second);
        }
    }
    // The multimap promises no useful order, so sorting must precede the cut to `most`.
    std::sort(alike.begin(), alike.end());
    if (alike.size() > most) {
        alike.resize(most);
    }
    return alike;
}

std::vector<std::uint32_t> shared_texts::owners_earlier(std::uint32_t id, std::size_t most) const {
    std::vector<std::uint32_t> earlier;
    const auto found = by_owner_.find(texts_[id].owner);
    if (texts_[id].owner == 0 || found == by_owner_.end()) {
        return earlier;
    }
    const std::vector<std::uint32_t>& ids = found->second;
    // The search lands on id itself and steps back: from {2, 5, 9} with id 9 and most 1 it gives
    // 5.
    for (auto at = std::lower_bound(ids.begin(), ids.end(), id);
         at != ids.begin() && earlier.size() < most;) {
        earlier.push_back(*--at);
    }
    return earlier;
}
