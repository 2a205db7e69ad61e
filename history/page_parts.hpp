#pragma once

// What the writers of the history page's sections share: the view and its facts, the
// pictures found before the page is written, the runs the page gives a history of their
// own, and the page's text, written out a piece at a time.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "history/commit_links.hpp"
#include "history/history_facts.hpp"
#include "history/page_pictures.hpp"

namespace history {

// Rows of the grid, and runs' histories, drawn by the browser a block at a time as they
// come into view.
inline constexpr std::size_t k_block_rows = 250;

// Every run the page names in its news, its changes, its regressions, its unstable runs and
// its grid has a history of its own on the page; those whose figures changed show every
// pass there on a line of its own (`each_pass`).
struct named_runs {
    std::vector<bool> with_history;
    std::vector<bool> each_pass;
};
named_runs runs_named_on_the_page(const history_view& v, const history_facts& f);

struct page_parts {
    page_parts(const history_view& view, const history_facts& facts, const named_runs& runs,
               const page_pictures& pictures, const commit_links& links, std::FILE* file,
               bool served)
        : v(view),
          f(facts),
          has_history(runs.with_history),
          each_pass(runs.each_pass),
          pictures(pictures),
          links(links),
          file(file),
          served(served) {}

    const history_view& v;
    const history_facts& f;
    const std::vector<bool>& has_history;  // by run
    const std::vector<bool>& each_pass;    // by run
    const page_pictures& pictures;
    const commit_links& links;
    std::FILE* file;
    // Served, every run's history is a page of the server's, and the runs are paged there.
    bool served;
    std::string out;  // what is not written out yet

    // Writes out what is there, or once a piece is long.
    void flush();
    void flush_when_long();

    // The latest pass's label, escaped.
    std::string latest_label() const;
    // The run by name, linked to its history (on the page, or the server's page of it), and
    // its source file.
    std::string run_link(std::size_t run) const;
    // "'p5' (build b5)", the build a link to its revision's page.
    std::string pass_html(const pass_info& pass) const;
    // The builds a group is to be bisected between, as builds_words says them, with links.
    std::string builds_html(const build_range& b) const;
    // A bisection's answer, its commit a link.
    std::string bisected_html(const bisect_answer& a) const;
    // "'p3'", or "'p3' to 'p7'".
    std::string passes_words(std::size_t first, std::size_t last) const;
    // The link of the run's snapshot in the pass; none when none was kept.
    const std::string* snapshot(std::size_t run, std::size_t pass) const {
        return pictures.snapshot(run, pass);
    }
    // A block of rows the browser draws once it comes into view; its height until then.
    std::string block_start(std::size_t rows, double row_em) const;
};

// The mark of a cell or a line whose compared values changed.
inline constexpr const char* k_changed_mark = "\u25C6";

// Runs folded into one line each that opens, on a click, into their names; `id` and the
// line's index, counted from `first`, are its anchor.
void folded_lines(page_parts& p, const std::vector<folded_cause>& causes, const char* id,
                  std::string_view what, std::size_t first = 0);

// The page's headline: the latest pass, its date and build, its counts in large, and each
// new group with its age and its bisection.
void write_headline(page_parts& p);

// The grid of the runs whose outcome or values changed, and each named run's own history.
void write_grid(page_parts& p);
// Served: how many runs moved, and where the server pages the pass's runs.
void write_grid_pages(page_parts& p);
void write_histories(page_parts& p);
// The machines' components, for the page's filter box.
void write_components(page_parts& p);

}  // namespace history
