#include <algorithm>

#include "history_plots.hpp"
#include "history_words.hpp"
#include "html_text.hpp"
#include "page_parts.hpp"
#include "run_figures.hpp"

namespace history {

namespace {

enum class cell_state { missing, passed, failed, changed, failed_changed };

const char* class_of(cell_state s) {
    switch (s) {
        case cell_state::missing:
            return "missing";
        case cell_state::passed:
            return "passed";
        case cell_state::failed:
            return "failed";
        case cell_state::changed:
            return "changed";
        case cell_state::failed_changed:
            return "failed changed";
    }
    return "";
}

bool is_changed(cell_state s) {
    return s == cell_state::changed || s == cell_state::failed_changed;
}

// The same outcome in the words of a run's history.
bool same_outcome(const outcome_info* a, const outcome_info* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return classify(&a->judged, &b->judged) == run_change::same && a->findings == b->findings &&
           a->exitcode == b->exitcode;
}

// How a run's cell of the grid shows it in the pass.
cell_state state_of(const history_view& v, std::size_t run, std::size_t pass) {
    const outcome_info* o = v.cell(run, pass);
    if (o == nullptr) {
        return cell_state::missing;
    }
    const outcome_info* before = previous_outcome(v, run, pass);
    const bool changed = before != nullptr && !same_values(before->judged, o->judged);
    if (o->judged.failing) {
        return changed ? cell_state::failed_changed : cell_state::failed;
    }
    return changed ? cell_state::changed : cell_state::passed;
}

std::string grid_table(const page_parts& p, bool with_head) {
    const std::size_t covered = p.f.totals.size();
    std::string table =
        "<table class=\"grid\"><colgroup><col class=\"name\"><col class=\"pass\" span=\"" +
        std::to_string(covered) + "\"></colgroup>";
    if (with_head) {
        table += "<thead><tr><th>run</th>";
        for (std::size_t pass = p.f.first; pass < p.v.pass_count(); ++pass) {
            table += "<th>" + escaped(p.v.passes[pass].label) + "</th>";
        }
        table += "</tr></thead>";
    }
    return table + "\n<tbody>\n";
}

std::string run_link_name(const page_parts& p, std::size_t run) {
    return "<a href=\"#r" + std::to_string(run) + "\">" + escaped(p.v.run_names[run]) + "</a>";
}

// One run's row: cells with the same state and no link stand as one, so that a run
// failing in every pass is one cell, not thirty. A cell whose values changed is marked
// inside, and links to that pass's snapshot where it was kept.
void grid_row(page_parts& p, std::size_t run) {
    p.out += "<tr><th>" + run_link_name(p, run);
    for (std::size_t pass = p.f.first; pass < p.v.pass_count();) {
        const cell_state state = state_of(p.v, run, pass);
        const std::string* link = is_changed(state) ? p.snapshot(run, pass) : nullptr;
        std::size_t last = pass;
        while (!link && !is_changed(state) && last + 1 < p.v.pass_count() &&
               state_of(p.v, run, last + 1) == state) {
            ++last;
        }
        // The grid is most of a long history's page: its cells have no end tags, and a
        // cell's pass is told by its column.
        p.out += "<td class=\"" + std::string(class_of(state)) + "\"";
        if (last > pass) {
            p.out += " colspan=\"" + std::to_string(last - pass + 1) + "\"";
        }
        p.out += ">";
        if (link) {
            p.out += "<a href=\"" + escaped(*link) + "\">&#9670;</a>";
        } else if (is_changed(state)) {
            p.out += "&#9670;";
        }
        pass = last + 1;
    }
    p.out += "</tr>\n";
}

// What the run used in the passes, its processor time and peak memory, each as one value
// or the range of them: "; 1.20-1.31 s, 45 MiB", short, since there is a line for every
// run the page names; nothing where no pass has figures.
std::string figures_words(const page_parts& p, std::size_t run, std::size_t first,
                          std::size_t last) {
    std::int64_t cpu[2] = {-1, -1}, peak[2] = {-1, -1};
    for (std::size_t pass = first; pass <= last; ++pass) {
        if (const cell_figures* used = p.v.figures_of(run, pass)) {
            cpu[0] = cpu[0] < 0 ? used->cpu_ms : std::min<std::int64_t>(cpu[0], used->cpu_ms);
            cpu[1] = std::max<std::int64_t>(cpu[1], used->cpu_ms);
            peak[0] =
                peak[0] < 0 ? used->peak_kib : std::min<std::int64_t>(peak[0], used->peak_kib);
            peak[1] = std::max<std::int64_t>(peak[1], used->peak_kib);
        }
    }
    if (cpu[0] < 0) {
        return "";
    }
    const auto range = [](std::string low, const std::string& high) {
        return low == high ? low : low + "-" + high;
    };
    return "; " + range(short_seconds(cpu[0]), short_seconds(cpu[1])) + " s, " +
           range(short_mib(peak[0]), short_mib(peak[1])) + " MiB";
}

std::string outcome_words(const outcome_info* o) {
    if (o == nullptr) {
        return "missing";
    }
    std::string words = o->judged.failing ? "failed" : "passed";
    if (o->exitcode) {
        words += ", exit code " + escaped(*o->exitcode);
    }
    if (!o->findings.empty() && o->findings != "exit code " + o->exitcode.value_or("")) {
        words += ": " + escaped(o->findings);
    }
    return words;
}

// The run's processor time over the covered passes as a small plot; nothing when no pass
// has figures. Its lines below give the values.
std::string processor_time_plot(const page_parts& p, std::size_t run) {
    std::vector<std::optional<double>> times;
    for (std::size_t pass = p.f.first; pass < p.v.pass_count(); ++pass) {
        const cell_figures* used = p.v.figures_of(run, pass);
        times.push_back(used ? std::optional(seconds_of(used->cpu_ms)) : std::nullopt);
    }
    return sparkline(times);
}

// The run's history: every covered pass, those with the same outcome and no snapshot
// kept as one line.
void history_of(page_parts& p, std::size_t run) {
    p.out += "<h3 id=\"r" + std::to_string(run) + "\">" + escaped(run_words(p.v, run, as_is)) +
             "</h3>" + processor_time_plot(p, run) + "<ul>";
    for (std::size_t pass = p.f.first; pass < p.v.pass_count();) {
        const outcome_info* o = p.v.cell(run, pass);
        const std::string* link = p.snapshot(run, pass);
        std::size_t last = pass;
        while (!link && !p.each_pass[run] && last + 1 < p.v.pass_count() &&
               same_outcome(p.v.cell(run, last + 1), o) && !p.snapshot(run, last + 1)) {
            ++last;
        }
        // As the grid's cells, the lines have no end tags.
        p.out += "<li>" + p.passes_words(pass, last) + ": " + outcome_words(o);
        if (is_changed(state_of(p.v, run, pass))) {
            p.out += " &#9670;";
        }
        p.out += figures_words(p, run, pass, last);
        if (link) {
            p.out += " <a href=\"" + escaped(*link) + "\">snapshot</a>";
        }
        pass = last + 1;
    }
    p.out += "</ul>\n";
}

}  // namespace

void write_grid(page_parts& p) {
    std::vector<std::size_t> rows;
    for (std::size_t run = 0; run < p.v.run_names.size(); ++run) {
        if (p.f.moved[run]) {
            rows.push_back(run);
        }
    }
    p.out += "<h2 id=\"moved\">Runs whose outcome or values changed: " + runs_words(rows.size()) +
             "</h2>\n<p class=\"legend\"><span class=\"swatch passed\"></span>passed "
             "<span class=\"swatch failed\"></span>failed <span class=\"swatch changed\"></span>"
             "passed with other values; &#9670; its values changed (linked to the snapshot where "
             "the pass kept one) <span class=\"swatch missing\"></span>missing</p>\n<div "
             "id=\"grid\">";
    p.out += grid_table(p, true);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && i % k_block_rows == 0) {
            p.out += "</tbody></table></div>\n" +
                     p.block_start(std::min(k_block_rows, rows.size() - i), 1.4) +
                     grid_table(p, false);
        }
        grid_row(p, rows[i]);
        p.flush_when_long();
    }
    p.out += "</tbody></table>\n";
    // The runs folded by their findings, each a row of their own.
    if (!p.f.always_failing.empty()) {
        p.out +=
            "<table class=\"grid folded\"><colgroup><col class=\"name\"><col class=\"pass\" "
            "span=\"" +
            std::to_string(p.f.totals.size()) + "\"></colgroup>\n<tbody>\n";
        for (std::size_t i = 0; i < p.f.always_failing.size(); ++i) {
            const std::string words =
                escaped(folded_words(p.f.always_failing[i], "failing in every covered pass"));
            p.out += "<tr class=\"folded\"><th title=\"" + words + "\"><a href=\"#fold" +
                     std::to_string(i) + "\">" + words + "</a><td class=\"failed\" colspan=\"" +
                     std::to_string(p.f.totals.size()) + "\"></tr>\n";
        }
        p.out += "</tbody></table>\n";
    }
    p.out += "</div>\n";
    if (!p.f.always_failing.empty()) {
        p.out += "<h3 id=\"always\">Failing in every covered pass: " +
                 runs_words(runs_in(p.f.always_failing)) + "</h3>\n";
        folded_lines(p, p.f.always_failing, "fold", "failing in every covered pass");
    }
    p.flush();
}

void write_histories(page_parts& p) {
    std::vector<std::size_t> runs;
    for (std::size_t run = 0; run < p.v.run_names.size(); ++run) {
        if (p.has_history[run]) {
            runs.push_back(run);
        }
    }
    if (runs.empty()) {
        return;
    }
    p.out +=
        "<h2 id=\"histories\">The runs' histories</h2>\n<p class=\"legend\">Every covered "
        "pass of each run, passes with the same outcome as one line; &#9670; its compared "
        "values changed in that pass; then its processor time and peak memory, over the "
        "line's passes.</p>\n<div class=\"histories\">\n";
    for (std::size_t i = 0; i < runs.size(); i += k_block_rows) {
        const std::size_t end = std::min(runs.size(), i + k_block_rows);
        p.out += p.block_start(end - i, 4.5);
        for (std::size_t at = i; at < end; ++at) {
            history_of(p, runs[at]);
            p.flush_when_long();
        }
        p.out += "</div>\n";
    }
    p.out += "</div>\n";
    p.flush();
}

}  // namespace history
