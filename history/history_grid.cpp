#include <algorithm>
#include <map>

#include "common/strings.hpp"
#include "history/history_plots.hpp"
#include "history/history_words.hpp"
#include "history/page_parts.hpp"
#include "report/html_text.hpp"
#include "results/failure_lines.hpp"
#include "results/run_figures.hpp"

namespace history {

namespace {

std::string base36(std::size_t n) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        n /= 36;
    } while (n > 0);
    return digits;
}

enum class cell_state { missing, passed, failed, changed, failed_changed };

// The grid is most of a long history's page: its cells' classes are a letter, their
// attributes unquoted, and they have no end tags; a cell's pass is told by its column.
const char* class_of(cell_state s) {
    switch (s) {
        case cell_state::missing:
            return "m";
        case cell_state::passed:
            return "p";
        case cell_state::failed:
        case cell_state::failed_changed:
            return "f";
        case cell_state::changed:
            return "c";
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
    // A run that began or ceased to fail shows that alone: a run fixed tonight is drawn
    // passed, whatever its values were while it failed.
    const outcome_info* before = previous_outcome(v, run, pass);
    const bool changed =
        before != nullptr && classify(&before->judged, &o->judged) == run_change::changed;
    if (o->judged.failing) {
        return changed ? cell_state::failed_changed : cell_state::failed;
    }
    return changed ? cell_state::changed : cell_state::passed;
}

std::string grid_table(const page_parts& p, bool with_head) {
    const std::size_t covered = p.f.totals.size();
    std::string table =
        "<table class=\"grid\"><colgroup><col class=\"name\"><col class=\"pass\" span=\"" +
        std::to_string(covered) + "\"><col class=\"age\"></colgroup>";
    if (with_head) {
        table += "<thead><tr><th>run</th>";
        for (std::size_t pass = p.f.first; pass < p.v.pass_count(); ++pass) {
            table += "<th>" + escaped(p.v.passes[pass].label) + "</th>";
        }
        table += "<th class=\"age\">failing for</th></tr></thead>";
    }
    return table + "\n<tbody>\n";
}

// One run's row: cells with the same state and no link stand as one, so that a run
// failing in every pass is one cell, not thirty. A cell whose values changed while its
// outcome stayed is marked inside, and links to that pass's snapshot where it was kept.
void grid_row(page_parts& p, std::size_t run) {
    p.out +=
        "<tr><th><a href=#r" + std::to_string(run) + ">" + escaped(p.v.run_names[run]) + "</a>";
    for (std::size_t pass = p.f.first; pass < p.v.pass_count();) {
        const cell_state state = state_of(p.v, run, pass);
        const std::string* link = is_changed(state) ? p.snapshot(run, pass) : nullptr;
        std::size_t last = pass;
        while (!link && !is_changed(state) && last + 1 < p.v.pass_count() &&
               state_of(p.v, run, last + 1) == state) {
            ++last;
        }
        p.out += "<td class=" + std::string(class_of(state));
        if (last > pass) {
            p.out += " colspan=" + std::to_string(last - pass + 1);
        }
        p.out += ">";
        if (link) {
            p.out += "<a href=\"" + escaped(*link) + "\">" + std::string(k_changed_mark) + "</a>";
        } else if (is_changed(state)) {
            p.out += k_changed_mark;
        }
        pass = last + 1;
    }
    if (const std::optional<failing_age>& age = p.f.age[run]) {
        p.out += "<td class=age title=\"" + escaped(age_words(*age, as_is)) + "\">" +
                 escaped(short_age_words(*age));
    }
    p.out += "\n";
}

// A heading row of the grid, across it.
void grid_part(page_parts& p, const std::string& words) {
    p.out +=
        "<tr class=part><th colspan=" + std::to_string(p.f.totals.size() + 2) + ">" + words + "\n";
}

// The grid's rows in parts: tonight's news first, newly failing, fixed, changed and
// unstable, then the known runs, then the other runs, in the order of their names.
struct grid_rows {
    std::string heading;
    std::vector<std::size_t> runs;
};

std::vector<grid_rows> grid_parts(const page_parts& p) {
    const history_facts& f = p.f;
    std::vector<bool> placed(p.v.run_names.size(), false);
    std::vector<grid_rows> parts;
    const auto part = [&](std::string heading, const auto& runs) {
        grid_rows rows{std::move(heading), {}};
        for (const std::size_t run : runs) {
            if (f.moved[run] && !placed[run]) {
                placed[run] = true;
                rows.runs.push_back(run);
            }
        }
        if (!rows.runs.empty()) {
            rows.heading += ": " + runs_words(rows.runs.size());
            parts.push_back(std::move(rows));
        }
    };
    const auto runs_of = [](const std::vector<run_group>& groups) {
        std::vector<std::size_t> runs;
        for (const run_group& g : groups) {
            runs.insert(runs.end(), g.runs.begin(), g.runs.end());
        }
        return runs;
    };
    const std::string tonight = " in '" + p.latest_label() + "'";
    part("newly failing" + tonight, runs_of(f.newly_failing));
    part("fixed" + tonight, f.fixed);
    part("changed" + tonight, runs_of(f.changed));
    part("flaky" + tonight, f.flaky_now);
    part("unstable" + tonight, f.unstable_now);
    std::vector<std::size_t> known;
    for (const known_group& k : f.known) {
        const std::vector<std::size_t> runs = runs_of(k.groups);
        known.insert(known.end(), runs.begin(), runs.end());
    }
    part("known" + tonight, known);
    std::vector<std::size_t> others(p.v.run_names.size());
    for (std::size_t run = 0; run < others.size(); ++run) {
        others[run] = run;
    }
    part(parts.empty() ? std::string("every run") : std::string("the others"), others);
    return parts;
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
    return "; " + range(grouped(short_seconds(cpu[0])), grouped(short_seconds(cpu[1]))) + " s, " +
           range(grouped(short_mib(peak[0])), grouped(short_mib(peak[1]))) + " MiB";
}

std::string outcome_words(const outcome_info* o) {
    if (o == nullptr) {
        return "missing";
    }
    std::string words = o->judged.failing ? "failed" : "passed";
    // A run that passed ended well, unless it says otherwise.
    if (o->exitcode && (o->judged.failing || *o->exitcode != "0")) {
        words += ", exit code " + escaped(*o->exitcode);
    }
    if (!o->findings.empty() && o->findings != "exit code " + o->exitcode.value_or("")) {
        words += ": " + escaped(o->findings);
    }
    return words;
}

// The run's processor time over the covered passes as a small plot, the heading's
// attribute that the page's script draws it from; nothing when no pass has figures. Its
// lines below give the values.
std::string processor_time_plot(const page_parts& p, std::size_t run) {
    std::vector<std::optional<double>> times;
    std::int64_t least = -1, most = -1;
    for (std::size_t pass = p.f.first; pass < p.v.pass_count(); ++pass) {
        const cell_figures* used = p.v.figures_of(run, pass);
        times.push_back(used ? std::optional(seconds_of(used->cpu_ms)) : std::nullopt);
        if (used) {
            least = least < 0 ? used->cpu_ms : std::min<std::int64_t>(least, used->cpu_ms);
            most = std::max<std::int64_t>(most, used->cpu_ms);
        }
    }
    const std::string heights = spark_heights(times);
    if (heights.empty()) {
        return "";
    }
    // Its lowest and highest time, which the plot says at its ends.
    return " data-t=" + heights + " data-r=\"" + grouped(short_seconds(least)) + " " +
           grouped(short_seconds(most)) + "\"";
}

// The run's history: every covered pass, those with the same outcome and no snapshot
// kept as one line.
void history_of(page_parts& p, std::size_t run) {
    p.out += "<h3 id=r" + std::to_string(run) + processor_time_plot(p, run) + ">" +
             escaped(run_words(p.v, run, as_is)) + "</h3>";
    // The line that tells its failure tonight, which the filter box finds it by.
    if (const std::optional<failure_line>& line = p.f.failure[run]) {
        p.out += "<p class=\"failure\">" + escaped(line->stream) + ": <q>" +
                 escaped(shown_line(line->line)) + "</q>" +
                 (p.f.age[run] ? ", failing " + escaped(age_words(*p.f.age[run], as_is)) : "") +
                 "</p>";
    }
    p.out += "<ul>";
    for (std::size_t pass = p.f.first; pass < p.v.pass_count();) {
        const outcome_info* o = p.v.cell(run, pass);
        const std::string* link = p.snapshot(run, pass);
        std::size_t last = pass;
        // A pass that ran the run again stands alone, with what its reruns gave.
        const std::vector<const outcome_info*> reruns = p.v.reruns_of(run, pass);
        while (!link && !p.each_pass[run] && reruns.empty() && last + 1 < p.v.pass_count() &&
               same_outcome(p.v.cell(run, last + 1), o) && !p.snapshot(run, last + 1) &&
               p.v.reruns_of(run, last + 1).empty()) {
            ++last;
        }
        // As the grid's cells, the lines have no end tags.
        p.out += "<li>" + p.passes_words(pass, last) + ": " + outcome_words(o);
        if (!reruns.empty()) {
            std::string again;
            for (const outcome_info* r : reruns) {
                again += (again.empty() ? "" : "; ") + outcome_words(r);
            }
            p.out += " (run again: " + again + ")";
        }
        if (is_changed(state_of(p.v, run, pass))) {
            p.out += std::string(" ") + k_changed_mark;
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

// The runs failing in every covered pass, by findings; where all of a line's runs are
// among those that never passed, named there, the line says so rather than name them again.
void always_failing_lines(page_parts& p) {
    std::vector<bool> never(p.v.run_names.size(), false);
    for (const folded_cause& c : p.f.never_passed) {
        for (const std::size_t run : c.runs) {
            never[run] = true;
        }
    }
    for (std::size_t i = 0; i < p.f.always_failing.size(); ++i) {
        const folded_cause& cause = p.f.always_failing[i];
        const bool named = std::all_of(cause.runs.begin(), cause.runs.end(),
                                       [&never](std::size_t run) { return never[run]; });
        if (!named) {
            folded_lines(p, {cause}, "fold", "failing in every covered pass", i);
            continue;
        }
        p.out += "<details class=\"fold\" id=\"fold" + std::to_string(i) + "\"><summary>" +
                 escaped(folded_words(cause, "failing in every covered pass", as_is)) +
                 "</summary><p>Each of them <a href=\"#never\">never passed</a>, and is "
                 "named there.</p></details>\n";
    }
}

void write_grid_pages(page_parts& p) {
    std::size_t total = 0;
    for (const grid_rows& part : grid_parts(p)) {
        total += part.runs.size();
    }
    const std::string runs = escaped("/grid?pass=" + query_value(p.v.passes.back().label));
    p.out += "<h2 id=\"moved\">Runs whose outcome or values changed: " + runs_words(total) +
             "</h2>\n<p>Each run's history is a page of its own, its name the link to it. "
             "Every run of '" +
             p.latest_label() + "' is among <a href=\"" + runs +
             "\">its runs</a>, the failing ones among <a href=\"" + runs +
             escaped("&show=failing") + "\">its failing runs</a>, found by their words.</p>\n";
}

void write_grid(page_parts& p) {
    const std::vector<grid_rows> parts = grid_parts(p);
    std::size_t total = 0;
    for (const grid_rows& part : parts) {
        total += part.runs.size();
    }
    p.out += "<h2 id=\"moved\">Runs whose outcome or values changed: " + runs_words(total) +
             "</h2>\n<p class=\"legend\"><span class=\"swatch p\"></span>passed "
             "<span class=\"swatch f\"></span>failed <span class=\"swatch c\"></span>"
             "passed with other values; " +
             std::string(k_changed_mark) +
             " its values changed (linked to the snapshot where the pass kept one) "
             "<span class=\"swatch m\"></span>missing</p>\n"
             "<p class=\"filter\"><input id=\"filter\" type=\"search\" size=\"40\" "
             "placeholder=\"run, source file, component, finding or error text\" "
             "aria-label=\"show the runs whose name, source file, component, findings or "
             "error text hold these words\"> "
             "<span id=\"shown\"></span></p>\n<div id=\"grid\">";
    p.out += grid_table(p, true);
    std::size_t rows = 0;
    for (const grid_rows& part : parts) {
        for (std::size_t i = 0; i < part.runs.size(); ++i, ++rows) {
            if (rows > 0 && rows % k_block_rows == 0) {
                // The first block is the grid's own, with the head; the others come into
                // view as blocks.
                p.out += rows > k_block_rows ? "</tbody></table></div>\n" : "</tbody></table>\n";
                p.out +=
                    p.block_start(std::min(k_block_rows, total - rows), 1.4) + grid_table(p, false);
            }
            if (i == 0) {
                grid_part(p, escaped(part.heading));
            }
            grid_row(p, part.runs[i]);
            p.flush_when_long();
        }
    }
    // The runs folded by their findings, each a row of its own, in the same columns.
    if (!p.f.always_failing.empty()) {
        p.out += "</tbody><tbody class=\"folded\">\n";
        for (std::size_t i = 0; i < p.f.always_failing.size(); ++i) {
            const std::string words = escaped(
                folded_words(p.f.always_failing[i], "failing in every covered pass", as_is));
            const folded_cause& cause = p.f.always_failing[i];
            p.out += "<tr class=\"folded\"><th title=\"" + words + "\"><a href=\"#fold" +
                     std::to_string(i) + "\">" + words +
                     "</a><td class=f colspan=" + std::to_string(p.f.totals.size()) + ">" +
                     (cause.oldest ? "<td class=age>" + escaped(short_age_words(*cause.oldest))
                                   : std::string()) +
                     "\n";
        }
    }
    p.out += "</tbody></table>\n";
    if (rows > k_block_rows) {
        p.out += "</div>\n";  // the last block
    }
    p.out += "</div>\n";
    if (!p.f.always_failing.empty()) {
        p.out += "<h3 id=\"always\">Failing in every covered pass: " +
                 runs_words(runs_in(p.f.always_failing)) + "</h3>\n";
        always_failing_lines(p);
    }
    p.flush();
}

// What the filter box matches beside the names and the runs' histories: the components of
// each run's machine in the latest pass, a line for each component, the component and the
// grid's runs built with it in base 36, each the distance from the one before; "*" for
// every run of the grid.
void write_components(page_parts& p) {
    if (p.f.listing.empty()) {
        return;
    }
    std::map<std::string, std::vector<std::size_t>> runs_with;
    std::size_t rows = 0;
    const std::size_t latest = p.v.pass_count() - 1;
    for (std::size_t run = 0; run < p.v.run_names.size(); ++run) {
        if (!p.f.moved[run]) {
            continue;
        }
        ++rows;
        const outcome_info* o = p.v.cell(run, latest);
        const auto machine = o != nullptr ? p.f.listing.find(o->machine) : p.f.listing.end();
        if (machine == p.f.listing.end()) {
            continue;
        }
        for (const std::string& component : machine->second) {
            std::vector<std::size_t>& runs = runs_with[component];
            if (runs.empty() || runs.back() != run) {
                runs.push_back(run);
            }
        }
    }
    std::string lines;
    for (const auto& [component, runs] : runs_with) {
        std::string name = component;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
        lines += name + "\t";
        if (runs.size() == rows) {
            lines += "*";
        } else {
            std::size_t before = 0;
            for (const std::size_t run : runs) {
                lines += base36(run - before) + " ";
                before = run;
            }
        }
        lines += "\n";
    }
    p.out += "<pre id=\"components\" hidden>" + escaped(lines) + "</pre>\n";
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
