#pragma once

// The captured texts of the HTML report's entries. While the entries are spooled, each text
// stands as a mark (which text of the run, and its number among the report's texts); at the
// end, once it is known how many runs have each text, every mark becomes the text itself, a
// link to the one copy of a text several runs have, or the lines where it differs from such
// a text. The texts several runs have stand once, in a section of their own.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/expected.hpp"
#include "report/shared_texts.hpp"
#include "results/result_record.hpp"

class text_marks {
  public:
    text_marks(shared_texts& texts, std::FILE* out) : texts_(texts), out_(out) {}

    // The mark of the text in an entry, which of the run's two texts it is (`which` 'o' or
    // 'e'), the text kept with the others; nothing for an empty text. Its number is added to
    // `marked`.
    std::string mark(char which, const text& t, std::vector<std::uint32_t>& marked,
                     std::string_view owner = {});
    // The mark of a text of a run that joined an entry: which text, its number, and the
    // lines of it that the runs above lack (escaped).
    static std::string joined_mark(char which, std::uint32_t id, const std::string& own);

    // Copies spooled entries to the report, each text a link where several runs have it,
    // else the run's own.
    status write_entries(std::string_view piece);
    // Copies the runs that joined an entry to the report, each text of theirs as a link
    // when several runs have it, else as the lines the runs before it lack, or as the nearest
    // text and the lines where it differs from it where that says it in not much more.
    status write_joined(std::string_view piece);
    // The section of the texts several runs have.
    status write_shared_texts();
    // How many texts several runs have.
    std::size_t shared_count() const;

  private:
    using mark_block = std::function<expected<std::string>(const char* title, std::uint32_t id,
                                                           std::string_view own)>;
    status copy_marked(std::string_view piece, char start, std::optional<char> own_end,
                       const mark_block& block_of);
    expected<std::string> own_text_block(const char* title, std::uint32_t id,
                                         const std::string& own);
    expected<std::optional<std::string>> alike_text_block(const char* title, std::uint32_t id,
                                                          const std::string& own);
    std::vector<std::uint32_t> near_candidates(std::uint32_t id, std::size_t most);
    bool has_near_candidates(std::uint32_t id);
    // The texts tried against a text: few, so that a pass of many texts stays fast.
    static constexpr std::size_t k_most_tried = 4;

    // Marks of a captured text in a spooled entry; neither byte can stand in XML text.
    static constexpr char k_mark_start = '\x01';
    static constexpr char k_mark_end = '\x02';
    // A text of a run that joined an entry: which text, its number, the lines the entry's
    // run lacks, and the end.
    static constexpr char k_joined_start = '\x03';
    static constexpr char k_joined_end = '\x04';
    // The texts one run alone has that the page shows so far with their anchors.
    std::unordered_set<std::uint32_t> shown_whole_;

    shared_texts& texts_;
    std::FILE* out_;
};
