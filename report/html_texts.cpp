#include "report/html_texts.hpp"

#include <algorithm>

#include "common/strings.hpp"
#include "report/html_blocks.hpp"
#include "report/html_text.hpp"

std::string text_marks::mark(char which, const text& t, std::vector<std::uint32_t>& marked,
                             std::string_view owner) {
    if (!t || t->empty()) {
        return "";
    }
    const std::uint32_t id = texts_.add(*t, owner);
    marked.push_back(id);
    return std::string(1, k_mark_start) + which + std::to_string(id) + k_mark_end;
}

std::string text_marks::joined_mark(char which, std::uint32_t id, const std::string& own) {
    return std::string(1, k_joined_start) + which + std::to_string(id) + k_mark_end + own +
           k_joined_end;
}

// Copies spooled text to the report with each of its marks that begin with `start`
// replaced by its block; `own_end`, where given, ends the lines that follow a mark's
// number. A failure when a text cannot be read back.
status text_marks::copy_marked(std::string_view piece, char start, std::optional<char> own_end,
                               const mark_block& block_of) {
    std::FILE* out = out_;
    for (;;) {
        const std::size_t mark = piece.find(start);
        std::fwrite(piece.data(), 1, std::min(mark, piece.size()), out);
        if (mark == std::string_view::npos) {
            return {};
        }
        const std::size_t id_end = piece.find(k_mark_end, mark);
        const std::size_t end = own_end ? piece.find(*own_end, id_end) : id_end;
        const char* title = piece[mark + 1] == 'o' ? "standard output" : "standard error";
        const auto id = static_cast<std::uint32_t>(
            std::stoul(std::string(piece.substr(mark + 2, id_end - mark - 2))));
        const expected<std::string> block =
            block_of(title, id, piece.substr(id_end + 1, end - id_end - 1));
        if (!block) {
            return block.failed();
        }
        std::fwrite(block->data(), 1, block->size(), out);
        piece.remove_prefix(end + 1);
    }
}

// Copies entries to the report, each text a link where several runs have it, else
// the run's own.
status text_marks::write_entries(std::string_view piece) {
    return copy_marked(
        piece, k_mark_start, std::nullopt,
        [this](const char* title, std::uint32_t id, std::string_view) -> expected<std::string> {
            if (texts_.count(id) > 1) {
                return "<p>" + std::string(title) + ": <a href=\"#t" + std::to_string(id) + "\">" +
                       grouped(std::size_t{texts_.count(id)}) + " runs</a></p>";
            }
            const expected<std::string> t = texts_.text(id);
            if (!t) {
                return t.failed();
            }
            return own_text_block(title, id, *t);
        });
}

// A text that one run alone has: as the nearest text it mostly is and the lines where it
// differs from it, when there is one; else whole. Either is the text's anchor, for the
// texts that are set against it.
expected<std::string> text_marks::own_text_block(const char* title, std::uint32_t id,
                                                 const std::string& own) {
    expected<std::optional<std::string>> alike = alike_text_block(title, id, own);
    if (!alike) {
        return alike.failed();
    }
    shown_whole_.insert(id);
    return "<span id=\"t" + std::to_string(id) + "\"></span>" +
           (alike->has_value() ? **alike : text_block(title, own));
}

// The texts a text is set against, nearest first: its machine's other variants met before
// it, where the page shows them whole or as a text near them, with their anchors (one shown
// as the lines the runs above it lack has none), then the texts several runs have that
// begin as it does.
std::vector<std::uint32_t> text_marks::near_candidates(std::uint32_t id, std::size_t most) {
    std::vector<std::uint32_t> tried;
    for (const std::uint32_t variant : texts_.owners_earlier(id, most)) {
        if (texts_.count(variant) > 1 || shown_whole_.count(variant) != 0) {
            tried.push_back(variant);
        }
    }
    for (const std::uint32_t shared : texts_.shared_alike(id, most)) {
        tried.push_back(shared);
    }
    return tried;
}

bool text_marks::has_near_candidates(std::uint32_t id) {
    return !near_candidates(id, 1).empty();
}

// As the nearest text it mostly is and the lines where it differs from it: its machine's
// other variants met before it first, then the texts several runs have that begin as it
// does; none when none is near.
expected<std::optional<std::string>> text_marks::alike_text_block(const char* title,
                                                                  std::uint32_t id,
                                                                  const std::string& own) {
    // The texts tried against it: few, so that a pass of many texts stays fast.
    // A variant's text is tried where the page shows it whole or as a text near it, with
    // its anchor; one shown as the lines the runs above it lack is not.
    const std::vector<std::uint32_t> tried = near_candidates(id, k_most_tried);
    std::optional<std::string> best;
    std::uint32_t best_base = 0;
    for (const std::uint32_t base : tried) {
        const expected<std::string> shared = texts_.text(base);
        if (!shared) {
            return shared.failed();
        }
        std::optional<std::string> lines = differing_lines(*shared, own);
        if (lines && (!best || lines->size() < best->size())) {
            best = std::move(lines);
            best_base = base;
        }
    }
    if (!best) {
        return std::optional<std::string>();
    }
    const std::string whose = texts_.count(best_base) > 1
                                  ? grouped(std::size_t{texts_.count(best_base)}) + " runs"
                                  : std::string("another variant of this machine");
    return std::optional<std::string>("<div class=\"text\"><p>" + std::string(title) +
                                      ": the text of <a href=\"#t" + std::to_string(best_base) +
                                      "\">" + whose + "</a> but for these lines</p>" + *best +
                                      "</div>\n");
}

// Copies the runs that joined an entry to the report, each text of theirs as a link
// when several runs have it, else as the lines the runs before it lack, or as the nearest
// text and the lines where it differs from it where that says it in not much more.
status text_marks::write_joined(std::string_view piece) {
    return copy_marked(
        piece, k_joined_start, k_joined_end,
        [this](const char* title, std::uint32_t id, std::string_view own) -> expected<std::string> {
            // A text several runs have is a link beside the name; the run's own, on a
            // click.
            if (texts_.count(id) > 1) {
                return " &middot; <a href=\"#t" + std::to_string(id) + "\">" + title + " of " +
                       grouped(std::size_t{texts_.count(id)}) + " runs</a>";
            }
            // The lines the runs above it lack, unless the text nearest it and the lines
            // where it differs say it in not much more.
            const std::string lacked =
                own.empty() ? " &middot; " + std::string(title) + " as above"
                            : "<details><summary>its " + std::string(title) +
                                  "</summary><p>the lines the runs above lack:</p><pre>" +
                                  std::string(own) + "</pre></details>";
            if (!has_near_candidates(id)) {
                return lacked;
            }
            const expected<std::string> t = texts_.text(id);
            if (!t) {
                return t.failed();
            }
            expected<std::optional<std::string>> alike = alike_text_block(title, id, *t);
            if (!alike) {
                return alike.failed();
            }
            // Where it is, and against what, is worth some bytes more; not a whole other text.
            if (!alike->has_value() || (*alike)->size() > 2 * lacked.size() + 256) {
                return lacked;
            }
            shown_whole_.insert(id);
            return "<details><summary>its " + std::string(title) + "</summary><span id=\"t" +
                   std::to_string(id) + "\"></span>" + **alike + "</details>";
        });
}

status text_marks::write_shared_texts() {
    std::FILE* out = out_;
    bool any = false;
    for (std::uint32_t id = 0; id < texts_.size(); ++id) {
        if (texts_.count(id) < 2) {
            continue;
        }
        if (!any) {
            std::fputs("<section id=\"shared-texts\">\n<h2>Texts that several runs have</h2>\n",
                       out);
            any = true;
        }
        const expected<std::string> t = texts_.text(id);
        if (!t) {
            return t.failed();
        }
        const std::string block = "<div class=\"text\" id=\"t" + std::to_string(id) + "\"><h4>" +
                                  grouped(std::size_t{texts_.count(id)}) +
                                  " runs have this text</h4><pre>" + escaped(*t) + "</pre></div>\n";
        std::fwrite(block.data(), 1, block.size(), out);
    }
    if (any) {
        std::fputs("</section>\n", out);
    }
    return {};
}

std::size_t text_marks::shared_count() const {
    std::size_t shared = 0;
    for (std::uint32_t id = 0; id < texts_.size(); ++id) {
        shared += texts_.count(id) > 1 ? 1 : 0;
    }
    return shared;
}
