#include "history/history_page.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "common/strings.hpp"
#include "history/history_plots.hpp"
#include "history/history_words.hpp"
#include "history/page_parts.hpp"
#include "history/page_pictures.hpp"
#include "report/html_text.hpp"
#include "results/result_schema.hpp"
#include "results/run_figures.hpp"

namespace history {

namespace {

const char* const k_page_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; } h3 { font-size: 1em; margin: 0.8em 0 0.2em; }
.news { font-size: 1.1em; background: #f3f3f3; padding: 0.5em; }
table { border-collapse: collapse; } td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
.suspects { margin: 0.2em 0; } .suspects li { color: #a00; }
.runs { font-family: monospace; } p.runs { word-spacing: 0.5em; }
.note { color: #666; font-style: italic; }
.builds { margin: 0.2em 0; } .bisected { margin: 0.2em 0; color: #a00; font-weight: bold; } pre.bisect { background: #f6f6f6; padding: 0.3em; margin: 0.2em 0; white-space: pre-wrap; }
.known h3 { color: #666; } svg.spark { vertical-align: middle; margin-left: 0.5em; } svg.spark path { fill: none; stroke: #06c; stroke-width: 1.5; stroke-linecap: round; }
table.changes td.value { font-family: monospace; white-space: pre-wrap; }
.snapshots { display: flex; gap: 1em; flex-wrap: wrap; } .snapshots figure { margin: 0; }
.snapshots img { image-rendering: pixelated; min-width: 160px; border: 1px solid #999; }
.chunk { content-visibility: auto; }
table.grid { table-layout: fixed; } table.grid col.name { width: 22em; } table.grid col.pass { width: 1.2em; }
table.grid td { padding: 0; height: 1.1em; text-align: center; font-size: 0.8em; }
table.grid tbody th { font-family: monospace; font-weight: normal; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
table.grid thead th { writing-mode: vertical-rl; font-weight: normal; font-size: 0.8em; }
table.grid thead th:first-child { writing-mode: horizontal-tb; vertical-align: bottom; }
.p { background: #cfc; } .c { background: #fc6; } .f { background: #f99; } .m { background: #eee; }
.swatch { display: inline-block; width: 1em; height: 1em; vertical-align: middle; margin: 0 0.3em 0 0.8em; border: 1px solid #bbb; }
table.grid tr.part th { font-family: sans-serif; font-weight: bold; background: #f3f3f3; padding: 0.3em; }
table.grid tr.folded th { font-family: sans-serif; } p.filter input { font-size: 1em; padding: 0.2em; }
td a { color: #000; text-decoration: none; display: block; }
.histories ul { margin: 0.2em 0; }
svg .failing, .legend .failing b { color: #c00; } svg .newly, .legend .newly b { color: #f80; }
svg .fixed, .legend .fixed b { color: #080; } svg .processor, .legend .processor b { color: #06c; }
svg .wall, .legend .wall b { color: #999; }
svg polyline { fill: none; stroke: currentColor; stroke-width: 2; } svg circle { fill: currentColor; stroke: none; }
svg text { font-size: 11px; fill: #444; } .legend span { padding: 0 0.5em; }
)";

// What the page does in the browser: it draws each run's processor time plot as its block
// of histories comes near the view, and shows in the grid only the runs the filter box
// matches: every word typed is in the run's name, its history (its source file and
// findings), or its machine's components.
const char* const k_page_script = R"(
(() => {
  const spark = t => {
    let d = '', last = null;
    for (let i = 0; i < t.length; ++i) {
      if (t[i] === '-') { last = null; continue; }
      const at = 17 - (t.charCodeAt(i) - 97);
      if (last === null) d += 'M' + (i * 4 + 1) + ' ' + at + 'h0l';
      else { const rise = at - last; d += '4' + (rise < 0 ? '' : ' ') + rise + ' '; }
      last = at;
    }
    return '<svg class="spark" width="' + Math.max(2, t.length * 4) + '" height="18"><path d="' + d + '"/></svg>';
  };
  const draw = block => { for (const h of block.querySelectorAll('h3[data-t]')) h.insertAdjacentHTML('afterend', spark(h.dataset.t)); };
  const blocks = document.querySelectorAll('.histories .chunk');
  if ('IntersectionObserver' in window) {
    const seen = new IntersectionObserver(entries => {
      for (const e of entries) if (e.isIntersecting) { seen.unobserve(e.target); draw(e.target); }
    }, { rootMargin: '1500px' });
    blocks.forEach(b => seen.observe(b));
  } else blocks.forEach(draw);

  const box = document.getElementById('filter');
  if (!box) return;
  const rows = Array.from(document.querySelectorAll('#grid tbody tr'));
  const shown = document.getElementById('shown');
  let texts = null;
  const read = () => {
    const components = new Map();
    const listed = document.getElementById('components');
    for (const line of (listed ? listed.textContent : '').split('\n')) {
      const tab = line.indexOf('\t');
      if (tab < 0) continue;
      const name = line.slice(0, tab), runs = line.slice(tab + 1);
      if (runs === '*') { components.set('*', (components.get('*') || '') + ' ' + name); continue; }
      let run = 0;
      for (const step of runs.split(' ')) {
        if (!step) continue;
        run += parseInt(step, 36);
        components.set(String(run), (components.get(String(run)) || '') + ' ' + name);
      }
    }
    const every = components.get('*') || '';
    return rows.map(row => {
      let text = row.cells[0].textContent;
      const link = row.querySelector('th a[href^="#r"]');
      if (link && !row.classList.contains('folded')) {
        const run = link.getAttribute('href').slice(2);
        const own = document.getElementById('r' + run);
        for (let e = own; e; e = e.nextElementSibling) {
          if (e !== own && e.tagName === 'H3') break;
          text += ' ' + e.textContent;
        }
        text += every + (components.get(run) || '');
      }
      return text.toLowerCase();
    });
  };
  const apply = () => {
    const words = box.value.toLowerCase().split(/\s+/).filter(w => w);
    texts = texts || read();
    let part = null, any = false, count = 0, runs = 0;
    const close = () => { if (part) part.hidden = !any; };
    rows.forEach((row, i) => {
      if (row.classList.contains('part')) { close(); part = row; any = false; return; }
      const match = words.every(w => texts[i].includes(w));
      row.hidden = !match;
      if (!row.classList.contains('folded')) { ++runs; if (match) ++count; }
      any = any || match;
    });
    close();
    shown.textContent = words.length ? count.toLocaleString('en-US') + ' of ' + runs.toLocaleString('en-US') + ' runs shown' : '';
  };
  let waiting = 0;
  box.addEventListener('input', () => { clearTimeout(waiting); waiting = setTimeout(apply, 150); });
  if (box.value) apply();
})();
)";

// The page is written out a piece at a time, once a piece is this long.
constexpr std::size_t k_piece_bytes = 1 << 16;
// A change table of more runs than this is folded.
constexpr std::size_t k_longest_open_table = 100;

void groups(page_parts& p, const std::vector<run_group>& of, bool with_builds = true) {
    for (const run_group& g : of) {
        p.out += "<div class=\"group\"><h3>" + escaped(group_words(g, as_is)) + "</h3>\n";
        if (with_builds && g.builds) {
            p.out += "<p class=\"builds\">" + escaped(builds_words(p.v, *g.builds, as_is)) +
                     "</p>\n<pre class=\"bisect\">" +
                     escaped(bisect_words(p.v, g, p.f.bisect, as_is)) + "</pre>\n";
        }
        if (g.confirmed) {
            p.out +=
                "<p class=\"builds\">confirmed: every run of it gave its result again on its "
                "reruns</p>\n";
        }
        if (g.bisected) {
            // The commit on the group's line, and the log of every step beside it.
            p.out +=
                "<p class=\"bisected\">bisected: " + escaped(bisect_answer_words(*g.bisected)) +
                (g.bisected->log.empty()
                     ? std::string()
                     : " <a href=\"" + escaped(link_path(g.bisected->log)) + "\">log</a>") +
                "</p>\n";
        }
        if (!g.suspects.empty()) {
            p.out += "<ul class=\"suspects\">";
            for (const suspect& s : g.suspects) {
                p.out += "<li>" + escaped(suspect_words(s, as_is)) + "</li>";
            }
            p.out += "</ul>\n";
        }
        p.out += std::string("<details") + (g.runs.size() <= k_listed_runs ? " open" : "") +
                 "><summary>" +
                 (g.runs.size() == 1 ? "the run" : "the " + runs_words(g.runs.size())) +
                 "</summary><ul class=\"runs\">";
        for (const std::size_t run : g.runs) {
            p.out += "<li>" + p.run_link(run) + escaped(flakiness_words(p.f, run)) + "</li>";
            p.flush_when_long();
        }
        p.out += "</ul></details></div>\n";
    }
}

}  // namespace

void folded_lines(page_parts& p, const std::vector<folded_cause>& causes, const char* id,
                  std::string_view what, std::size_t first) {
    for (std::size_t i = 0; i < causes.size(); ++i) {
        // A few runs are named as every run the page names; many, by their names alone.
        const bool few = causes[i].runs.size() <= k_named_fold;
        p.out += "<details class=\"fold\" id=\"" + std::string(id) + std::to_string(first + i) +
                 "\"" + (few ? " open" : "") + "><summary>" +
                 escaped(folded_words(causes[i], what)) + "</summary><p class=\"runs\">";
        for (const std::size_t run : causes[i].runs) {
            p.out += (few ? p.run_link(run) + escaped(flakiness_words(p.f, run))
                          : escaped(p.v.run_names[run])) +
                     " ";
            p.flush_when_long();
        }
        p.out += "</p></details>\n";
    }
}

namespace {

// The runs of a list as links, on a click when they are many.
void run_list(page_parts& p, const std::vector<std::size_t>& runs) {
    const bool many = runs.size() > k_listed_runs;
    if (many) {
        p.out += "<details><summary>the " + runs_words(runs.size()) + "</summary>";
    }
    p.out += "<ul class=\"runs\">";
    for (const std::size_t run : runs) {
        p.out += "<li>" + p.run_link(run) + escaped(flakiness_words(p.f, run)) + "</li>";
        p.flush_when_long();
    }
    p.out += many ? "</ul></details>\n" : "</ul>\n";
}

// The latest pass's news, every run of it in one place: what broke, was fixed or changed,
// grouped; what was known; the unstable runs; what fails as before, folded.
void news(page_parts& p) {
    p.out += "<p class=\"news\" id=\"news\">" + escaped(news_words(p.v, p.f, as_is));
    if (!p.f.judging_changed.empty()) {
        p.out += "<br>" + escaped(judging_words(p.v, p.f, as_is));
    }
    if (!p.f.unstable_now.empty()) {
        p.out += "<br>" + escaped(unstable_words(p.f));
    }
    if (!p.f.flaky_now.empty()) {
        p.out += "<br>" + escaped(flaky_words(p.v, p.f, as_is));
    }
    p.out += "</p>\n";
    const std::size_t newly = runs_in(p.f.newly_failing);
    if (!p.f.listing_known && (newly > 0 || !p.f.changed.empty())) {
        p.out += "<p class=\"note\">" + std::string(k_no_listing_words) + "</p>\n";
    }
    p.out += "<h2 id=\"newly\">Newly failing in '" + p.latest_label() + "': " + runs_words(newly) +
             "</h2>\n";
    if (newly == 0) {
        p.out += "<p>No run is newly failing.</p>\n";
    }
    groups(p, p.f.newly_failing);
    if (!p.f.changed.empty()) {
        p.out += "<h2 id=\"changed\">Changed in '" + p.latest_label() +
                 "': " + runs_words(runs_in(p.f.changed)) + "</h2>\n";
        groups(p, p.f.changed);
    }
    if (!p.f.fixed.empty()) {
        p.out += "<h2 id=\"fixed\">Fixed in '" + p.latest_label() +
                 "': " + runs_words(p.f.fixed.size()) + "</h2>\n";
        run_list(p, p.f.fixed);
    }
    if (!p.f.known.empty()) {
        p.out += "<h2 id=\"known\">Known in '" + p.latest_label() +
                 "': " + runs_words(p.f.sorting.known) + "</h2>\n";
        for (const known_group& k : p.f.known) {
            // A note that is an address, as a bug's mostly is, links to it.
            std::string heading = escaped(known_words(k, as_is));
            const bool address =
                k.note.rfind("https://", 0) == 0 || k.note.rfind("http://", 0) == 0;
            if (address) {
                const std::string note = escaped(k.note);
                heading.replace(heading.find(note), note.size(),
                                "<a href=\"" + note + "\">" + note + "</a>");
            }
            p.out += "<div class=\"known\"><h3>" + heading + "</h3>\n";
            groups(p, k.groups, false);
            p.out += "</div>\n";
        }
    }
    if (!p.f.flaky_now.empty()) {
        p.out += "<h2 id=\"flaky\">Flaky in '" + p.latest_label() +
                 "': " + runs_words(p.f.flaky_now.size()) + "</h2>\n<ul class=\"runs\">";
        for (const std::size_t run : p.f.flaky_now) {
            const std::string words = flaky_run_words(p.v, p.f, run, as_is);
            const std::string named = run_words(p.v, run, as_is);
            p.out += "<li>" + p.run_link(run) + escaped(words.substr(named.size())) + "</li>";
            p.flush_when_long();
        }
        p.out += "</ul>\n";
    }
    if (!p.f.unstable_now.empty()) {
        p.out += "<h2 id=\"unstable\">Unstable in '" + p.latest_label() +
                 "': " + runs_words(p.f.unstable_now.size()) + "</h2>\n<ul class=\"runs\">";
        for (const std::size_t run : p.f.unstable_now) {
            const std::string words = unstable_run_words(p.v, p.f, run, as_is);
            const std::string named = run_words(p.v, run, as_is);
            p.out += "<li>" + p.run_link(run) + escaped(words.substr(named.size())) + "</li>";
            p.flush_when_long();
        }
        p.out += "</ul>\n";
    }
    if (!p.f.failing_since.empty()) {
        p.out += "<h2 id=\"since\">Failing since an earlier pass: " +
                 runs_words(runs_in(p.f.failing_since)) + "</h2>\n";
        folded_lines(p, p.f.failing_since, "since", "");
    }
    if (!p.f.never_passed.empty()) {
        p.out += "<h2 id=\"never\">Never passed in the recorded history: " +
                 runs_words(runs_in(p.f.never_passed)) + "</h2>\n";
        folded_lines(p, p.f.never_passed, "never", "");
    }
    p.flush();
}

// The changes between the last two passes, a row per property, with the pictures of a
// snapshot that changed where both passes kept their run folders.
void changes(page_parts& p) {
    const std::size_t passes = p.v.pass_count();
    if (passes < 2) {
        return;
    }
    p.out += "<h2 id=\"changes\">Changed between '" + escaped(p.v.passes[passes - 2].label) +
             "' and '" + p.latest_label() + "'</h2>\n";
    if (p.f.change_rows.empty()) {
        p.out += "<p>Nothing changed.</p>\n";
        return;
    }
    // A long table opens on a click, so that the passes and plots stay near the top.
    const bool long_table = p.f.change_rows.size() > k_longest_open_table;
    if (long_table) {
        p.out += "<details><summary>the changes of " + runs_words(p.f.change_rows.size()) +
                 "</summary>\n";
    }
    p.out +=
        "<table class=\"changes\" id=\"change-table\">\n<thead><tr><th>run</th><th>variant</th>"
        "<th>property</th><th>before</th><th>now</th></tr></thead>\n<tbody>\n";
    for (std::size_t at = 0; at < p.f.change_rows.size(); ++at) {
        const change_row& row = p.f.change_rows[at];
        const std::string variant = spelled_variant_text(row.parts);
        if (row.what != change_row::kind::changed) {
            p.out += "<tr><td>" + p.run_link(row.run) + "</td><td>" + escaped(variant) +
                     "</td><td colspan=\"3\">" +
                     (row.what == change_row::kind::missing ? "missing from '" : "new in '") +
                     p.latest_label() + "'</td></tr>\n";
            continue;
        }
        const auto value = [](const text& t) {
            return t ? escaped(*t) : std::string(k_absent_value);
        };
        for (std::size_t i = 0; i < row.differences.size(); ++i) {
            const property_difference& d = row.differences[i];
            p.out += "<tr>";
            if (i == 0) {
                const std::size_t rows = row.differences.size();
                const std::string span =
                    rows > 1 ? " rowspan=\"" + std::to_string(rows) + "\"" : "";
                p.out += "<td" + span + ">" + p.run_link(row.run) + "</td><td" + span + ">" +
                         escaped(variant) + "</td>";
            }
            p.out += "<td>" + std::string(d.property) + "</td><td class=\"value\">" +
                     value(d.old_value) + "</td><td class=\"value\">" + value(d.new_value) +
                     "</td></tr>\n";
        }
        if (const std::string& pictures = p.pictures.change_pictures(at); !pictures.empty()) {
            p.out += "<tr><td colspan=\"5\">" + pictures + "</td></tr>\n";
        }
        p.flush_when_long();
    }
    p.out += long_table ? "</tbody>\n</table>\n</details>\n" : "</tbody>\n</table>\n";
    p.flush();
}

void passes(page_parts& p) {
    const bool measured = p.f.measured;
    p.out += std::string(
                 "<h2 id=\"passes\">Passes</h2>\n<table class=\"passes\" "
                 "id=\"pass-table\">\n<tr><th>pass</th>"
                 "<th>build</th><th>recorded</th><th>runs</th><th>failing</th><th>newly "
                 "failing</th><th>fixed</th><th>changed</th>") +
             (measured ? "<th>processor time</th><th>wall time</th>" : "") + "</tr>\n";
    plot_line failing{"failing", "failing", {}};
    plot_line newly{"newly", "newly failing", {}};
    plot_line fixed{"fixed", "fixed", {}};
    plot_line processor{"processor", "ms processor time", {}};
    plot_line wall{"wall", "ms wall time", {}};
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < p.f.totals.size(); ++i) {
        labels.push_back(p.v.passes[p.f.first + i].label);
        const pass_info& pass = p.v.passes[p.f.first + i];
        const pass_totals& t = p.f.totals[i];
        // The latest pass's counts say what the news tells apart.
        const bool latest = i + 1 == p.f.totals.size();
        const pass_sorting& s = p.f.sorting;
        const auto apart = [&](std::size_t known, std::size_t unstable, std::size_t flaky) {
            return latest ? set_apart_words(known, unstable, flaky) : std::string();
        };
        p.out += "<tr><td>" + escaped(pass.label) + "</td><td>" + escaped(pass.build) +
                 "</td><td>" + escaped(pass.recorded_at) + "</td><td>" + count_words(t.runs) +
                 "</td><td>" + count_words(t.failing) + "</td><td>" + count_words(t.newly_failing) +
                 apart(s.newly_known, s.newly_unstable, s.newly_flaky) + "</td><td>" +
                 count_words(t.fixed) + apart(0, s.fixed_unstable, s.fixed_flaky) + "</td><td>" +
                 count_words(t.changed) + "</td>";
        if (measured) {
            const bool any = t.measured > 0;
            p.out += "<td>" + (any ? grouped(seconds_text(t.cpu_ms)) + " s" : std::string("-")) +
                     "</td><td>" +
                     (any ? grouped(seconds_text(t.wall_ms)) + " s" : std::string("-")) + "</td>";
            processor.figures.push_back(any ? std::optional(static_cast<std::size_t>(t.cpu_ms))
                                            : std::nullopt);
            wall.figures.push_back(any ? std::optional(static_cast<std::size_t>(t.wall_ms))
                                       : std::nullopt);
        }
        p.out += "</tr>\n";
        failing.figures.emplace_back(t.failing);
        // The first recorded pass has nothing before it: all it fails is "new".
        const bool first_recorded = i == 0 && !p.v.baseline;
        newly.figures.push_back(first_recorded ? std::nullopt : std::optional(t.newly_failing));
        fixed.figures.push_back(first_recorded ? std::nullopt : std::optional(t.fixed));
    }
    p.out += "</table>\n<h2>Failing runs per pass</h2>\n" +
             svg_plot(labels, "plot", {failing}, plot_scale::fitted);
    p.out += "<h2>Newly failing and fixed runs per pass</h2>\n" +
             svg_plot(labels, "news-plot", {newly, fixed}, plot_scale::logarithmic);
    if (!p.v.baseline) {
        p.out +=
            "<p class=\"note\">The first recorded pass has no pass before it, so "
            "nothing in it is newly failing or fixed.</p>\n";
    }
    if (measured) {
        p.out += "<h2>Processor and wall time of the runs per pass</h2>\n" +
                 svg_plot(labels, "time-plot", {processor, wall}, plot_scale::fitted);
    }
    p.flush();
}

// The runs whose processor time or peak memory changed in the latest pass, then those
// still changed since an earlier pass, folded by that pass.
void figure_changes(page_parts& p) {
    if (!p.f.measured) {
        return;
    }
    // The run's name and source as a link, then the words after them.
    const auto change_item = [&p](const figure_change& c) {
        const std::string words = figure_change_words(p.v, c, as_is);
        const std::string named = run_words(p.v, c.run, as_is);
        return "<li>" + p.run_link(c.run) + escaped(words.substr(named.size())) + "</li>";
    };
    for (const auto& [changes, folds, id, title] :
         {std::tuple{&p.f.slower, &p.f.still_slower, "slower", "Slower or larger in '"},
          std::tuple{&p.f.faster, &p.f.still_faster, "faster", "Faster or smaller in '"}}) {
        const bool slower = changes == &p.f.slower;
        p.out += "<h2 id=\"" + std::string(id) + "\">" + title + p.latest_label() +
                 "': " + runs_words(changes->size()) + "</h2>\n";
        if (!changes->empty()) {
            p.out += "<ul class=\"" + std::string(id) + "\">";
            for (const figure_change& c : *changes) {
                p.out += change_item(c);
                p.flush_when_long();
            }
            p.out += "</ul>\n";
        }
        for (const figure_fold& fold : *folds) {
            p.out += "<details class=\"still\"><summary>" +
                     escaped(still_words(p.v, fold, slower, as_is)) + "</summary><ul>";
            for (const figure_change& c : fold.changes) {
                p.out += change_item(c);
                p.flush_when_long();
            }
            p.out += "</ul></details>\n";
        }
    }
}

// The regressions, each range of passes once with its count, its runs on a click.
void regressions(page_parts& p) {
    p.out += "<h2 id=\"regressions\">Regressions in '" + p.latest_label() + "'</h2>\n";
    if (p.f.regressions.empty()) {
        p.out += "<p>No run that passed before fails.</p>\n";
    }
    for (std::size_t i = 0; i < p.f.regressions.size(); ++i) {
        const regression_range& r = p.f.regressions[i];
        p.out += "<details class=\"range\" id=\"range" + std::to_string(i) + "\"><summary>" +
                 escaped(range_words(r, as_is)) + "</summary><p class=\"runs\">";
        for (const std::size_t run : r.runs) {
            p.out += p.run_link(run) + " ";
            p.flush_when_long();
        }
        p.out += "</p></details>\n";
    }
    p.flush();
}

}  // namespace

named_runs runs_named_on_the_page(const history_view& v, const history_facts& f) {
    named_runs named{f.moved, std::vector<bool>(v.run_names.size(), false)};
    auto mark = [&named](std::size_t run) { named.with_history[run] = true; };
    auto mark_groups = [&mark](const std::vector<run_group>& groups) {
        for (const run_group& g : groups) {
            std::for_each(g.runs.begin(), g.runs.end(), mark);
        }
    };
    mark_groups(f.newly_failing);
    mark_groups(f.changed);
    for (const known_group& k : f.known) {
        mark_groups(k.groups);
    }
    std::for_each(f.fixed.begin(), f.fixed.end(), mark);
    std::for_each(f.unstable_now.begin(), f.unstable_now.end(), mark);
    for (const auto* causes : {&f.failing_since, &f.never_passed}) {
        for (const folded_cause& c : *causes) {
            if (c.runs.size() <= k_named_fold) {
                std::for_each(c.runs.begin(), c.runs.end(), mark);
            }
        }
    }
    for (const regression_range& r : f.regressions) {
        std::for_each(r.runs.begin(), r.runs.end(), mark);
    }
    for (const change_row& row : f.change_rows) {
        mark(row.run);
    }
    // Their histories show every pass on a line of its own, with its figures.
    const auto mark_each_pass = [&](const figure_change& c) {
        mark(c.run);
        named.each_pass[c.run] = true;
    };
    for (const auto* changes : {&f.slower, &f.faster}) {
        std::for_each(changes->begin(), changes->end(), mark_each_pass);
    }
    for (const auto* folds : {&f.still_slower, &f.still_faster}) {
        for (const figure_fold& fold : *folds) {
            std::for_each(fold.changes.begin(), fold.changes.end(), mark_each_pass);
        }
    }
    return named;
}

void page_parts::flush() {
    std::fwrite(out.data(), 1, out.size(), file);
    out.clear();
}

void page_parts::flush_when_long() {
    if (out.size() >= k_piece_bytes) {
        flush();
    }
}

std::string page_parts::latest_label() const {
    return escaped(v.passes.back().label);
}

std::string page_parts::run_link(std::size_t run) const {
    std::string name = escaped(v.run_names[run]);
    if (has_history[run]) {
        name = "<a href=\"#r" + std::to_string(run) + "\">" + name + "</a>";
    }
    return name + " (" + escaped(sourcefile_of(v, run)) + ")";
}

std::string page_parts::passes_words(std::size_t first, std::size_t last) const {
    std::string words = "'" + escaped(v.passes[first].label) + "'";
    if (last > first) {
        words += " to '" + escaped(v.passes[last].label) + "'";
    }
    return words;
}

std::string page_parts::block_start(std::size_t rows, double row_em) const {
    char height[64];
    std::snprintf(height, sizeof height, "%.0fem", static_cast<double>(rows) * row_em);
    return std::string("<div class=\"chunk\" style=\"contain-intrinsic-size: auto ") + height +
           "\">";
}

void write_history_page(const history_view& v, const history_facts& f, const std::string& output,
                        std::FILE* out) {
    // What the page shows of the passes' folders is found first; writing probes nothing.
    const named_runs named = runs_named_on_the_page(v, f);
    const page_pictures pictures(v, f, named.with_history, output);
    page_parts p(v, f, named, pictures, out);
    const std::size_t covered = f.totals.size();
    const std::string title = "History of " + passes_count_words(covered);
    p.out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>" +
        title + "</title>\n<style>" + k_page_style + "</style>\n</head>\n<body>\n<h1>" + title +
        "</h1>\n";
    if (covered == 0) {
        p.out += "<p>No pass is recorded.</p>\n";
    } else {
        news(p);
        figure_changes(p);
        changes(p);
        passes(p);
        regressions(p);
        write_grid(p);
        write_histories(p);
        write_components(p);
        p.out += std::string("<script>") + k_page_script + "</script>\n";
    }
    p.out += "</body>\n</html>\n";
    p.flush();
}

}  // namespace history
