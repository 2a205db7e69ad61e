/*
 * Holds the history page's stylesheet and browser script as two raw string constants, tied to the
 * page's markup by class names, ids and data attributes. The script turns each heading's data-t
 * string into an inline SVG, one character a pass: a dash leaves a gap, and a letter gives the
 * height, 'a' at y 19 and 't' at y 0. The filter gathers the rows' text once, on first use, from
 * the grid, the histories and the element with id components, then keeps it in texts. Run numbers
 * there are base 36 steps from the one before, so "a 1 2" means runs 10, 11 and 13.
 */
#include "history/page_assets.hpp"

namespace history {

// Being a raw string, it hands escapes such as \2715 to the browser as they stand, and a closing
// parenthesis directly followed by a double quote would end it. The order of rules counts: the
// narrow-screen block comes last so that, at equal specificity, it wins over the widths above, as
// with the 12em name column over the 22em one. A failed or missing cell draws its mark only while
// it is empty; one with content shows that instead. The words after the slash in content are the
// mark's text for screen readers, left empty for the legend's swatches.
const char* const k_history_page_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 90em; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; } h3 { font-size: 1em; margin: 0.8em 0 0.2em; }
a { color: #0057a0; }
.headline h1 { margin: 0 0 0.4em; font-size: 1.6em; } .headline .when, .headline .build { font-weight: normal; color: #555; font-size: 0.8em; margin-left: 0.5em; }
.counts { display: flex; flex-wrap: wrap; gap: 0.5em; list-style: none; padding: 0; margin: 0.4em 0; }
.counts li { border: 1px solid #bbb; border-left: 6px solid #bbb; padding: 0.3em 0.7em; min-width: 7em; }
.counts li b { display: block; font-size: 2em; line-height: 1.1; }
.counts li a { color: inherit; text-decoration: none; } .counts li.none { color: #777; }
.counts li.newly { border-left-color: #d55e00; } .counts li.fixed { border-left-color: #009e73; }
.counts li.changed { border-left-color: #e69f00; } .counts li.flaky { border-left-color: #cc79a7; }
.counts li.still { border-left-color: #555; } .counts li.known { border-left-color: #999; }
.new-groups { padding-left: 1.5em; } .new-groups li { margin: 0.3em 0; } .new-groups .age { color: #555; } .new-groups .answer { font-size: 0.9em; }
.covers { color: #555; margin: 0.4em 0; }
.news { font-size: 0.9em; color: #333; background: #f6f6f6; padding: 0.4em 0.6em; }
table { border-collapse: collapse; } td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
.wide { overflow-x: auto; max-width: 100%; }
.suspects { margin: 0.2em 0; } .suspects li { color: #a00; }
.runs { font-family: monospace; overflow-wrap: anywhere; } p.runs { word-spacing: 0.5em; }
.note { color: #666; font-style: italic; }
.builds { margin: 0.2em 0; } .bisected { margin: 0.2em 0; color: #a00; font-weight: bold; } pre.bisect { background: #f6f6f6; padding: 0.3em; margin: 0.2em 0; white-space: pre-wrap; overflow-wrap: anywhere; }
.known h3 { color: #666; }
svg.spark { vertical-align: middle; margin-left: 0.5em; overflow: visible; } svg.spark path { fill: none; stroke: #0072b2; stroke-width: 1.5; stroke-linejoin: round; stroke-linecap: round; }
svg.spark circle { fill: #0072b2; } svg.spark text { font-size: 10px; fill: #444; }
table.changes td.value { font-family: monospace; white-space: pre-wrap; overflow-wrap: anywhere; }
.snapshots { display: flex; gap: 1em; flex-wrap: wrap; } .snapshots figure { margin: 0; }
.snapshots img { image-rendering: pixelated; min-width: 160px; max-width: 100%; border: 1px solid #999; }
.chunk { content-visibility: auto; }
#grid { overflow-x: auto; }
table.grid { table-layout: fixed; } table.grid col.name { width: 22em; } table.grid col.pass { width: 1.3em; } table.grid col.age { width: 7em; }
table.grid td { padding: 0; height: 1.2em; text-align: center; font-size: 0.8em; }
table.grid td.age { text-align: left; padding: 0 0.3em; white-space: nowrap; color: #444; }
table.grid tbody th { font-family: monospace; font-weight: normal; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; position: sticky; left: 0; background: #fff; }
table.grid thead th { writing-mode: vertical-rl; font-weight: normal; font-size: 0.8em; }
table.grid thead th:first-child, table.grid thead th.age { writing-mode: horizontal-tb; vertical-align: bottom; }
.p { background: #bcdcf5; }
.f { background: #ee9a4d repeating-linear-gradient(135deg, transparent 0 3px, rgba(0,0,0,0.22) 3px 5px); }
.c { background: #f7eb8f; } .m { background: #ffffff; color: #777; }
td.f:empty::before { content: "\2715" / "failed"; font-weight: bold; }
td.m:empty::before { content: "\2013" / "missing"; }
td.c a, td.c, td.f a { font-weight: bold; }
.swatch { display: inline-block; width: 1.4em; height: 1.2em; line-height: 1.2em; text-align: center; font-size: 0.8em; vertical-align: middle; margin: 0 0.3em 0 0.8em; border: 1px solid #bbb; }
.swatch.f::before { content: "\2715" / ""; font-weight: bold; } .swatch.m::before { content: "\2013" / ""; } .swatch.c::before { content: "\25C6" / ""; }
table.grid tr.part th { font-family: sans-serif; font-weight: bold; background: #f3f3f3; padding: 0.3em; }
table.grid tr.folded th { font-family: sans-serif; } p.filter input { font-size: 1em; padding: 0.2em; max-width: 100%; box-sizing: border-box; }
td a { color: #000; text-decoration: none; display: block; }
.histories ul { margin: 0.2em 0; } p.failure { margin: 0.1em 0; font-size: 0.9em; overflow-wrap: anywhere; }
figure.plot { margin: 0.5em 0 1em; } .plot-body { display: flex; }
.plot-body svg.values { flex: none; } .plot-body svg.area { flex: 1 1 auto; min-width: 0; overflow: visible; }
svg line.tick { stroke: #e3e3e3; } svg line.base { stroke: #888; }
svg text { font-size: 11px; fill: #444; } svg text.unit { font-size: 12px; fill: #222; }
svg g line { stroke: currentColor; stroke-width: 2; } svg g circle { fill: currentColor; }
svg .failing, figcaption .failing svg, svg .newly, figcaption .newly svg { color: #d55e00; }
svg .fixed, figcaption .fixed svg { color: #009e73; } svg .processor, figcaption .processor svg { color: #0072b2; }
svg .wall, figcaption .wall svg { color: #555555; }
svg g.fixed line, svg g.wall line, figcaption .fixed line, figcaption .wall line { stroke-dasharray: 6 3; }
svg g.fixed circle, svg g.wall circle, figcaption .fixed circle, figcaption .wall circle { fill: #fff; stroke: currentColor; stroke-width: 2; }
figcaption.legend span { padding: 0 0.8em 0 0; white-space: nowrap; } figcaption.legend svg { vertical-align: middle; }
figcaption.legend line { stroke: currentColor; stroke-width: 2; } figcaption.legend circle { fill: currentColor; }
@media (max-width: 700px) { svg text.o2 { display: none; } }
@media (max-width: 450px) { svg text.o4 { display: none; } }
@media (max-width: 700px) {
  body { margin: 0.6em; }
  .counts li { min-width: 0; flex: 1 1 40%; }
  table.changes thead { display: none; }
  table.changes, table.changes tbody, table.changes tr, table.changes td { display: block; border: none; }
  table.changes tr { border-top: 1px solid #bbb; padding: 0.3em 0; }
  table.changes td { padding: 0.1em 0; }
  table.changes td[data-label]::before { content: attr(data-label) ": "; color: #555; font-family: sans-serif; }
  table.grid col.name { width: 12em; }
  table.passes { display: block; overflow-x: auto; }
}
)";

// What the page does in the browser: it draws each run's processor time plot as its block
// of histories comes near the view, and shows in the grid only the runs the filter box
// matches: every word typed is in the run's name, its history (its source file and
// findings), or its machine's components.
const char* const k_history_page_script = R"(
(() => {
  // A run's processor time: at least 120 pixels wide, a dot for each pass where there
  // are few, its highest and lowest time at its end.
  const spark = (t, r) => {
    const step = Math.max(4, Math.min(24, Math.ceil(120 / t.length)));
    let d = '', dots = '';
    for (let i = 0; i < t.length; ++i) {
      if (t[i] === '-') continue;
      const x = i * step + 3, y = 19 - (t.charCodeAt(i) - 97);
      d += (i === 0 || t[i - 1] === '-' ? 'M' + x + ' ' + y + 'h0' : 'L' + x + ' ' + y);
      if (t.length <= 40) dots += '<circle cx="' + x + '" cy="' + y + '" r="1.8"/>';
    }
    const w = (t.length - 1) * step + 6, [low, high] = (r || '').split(' ');
    const range = high === undefined ? '' : high === low ? '<text x="' + (w + 4) + '" y="15">' + low + ' s</text>'
      : '<text x="' + (w + 4) + '" y="9">' + high + ' s</text><text x="' + (w + 4) + '" y="21">' + low + ' s</text>';
    return '<svg class="spark" width="' + (w + 48) + '" height="22" aria-hidden="true"><path d="' + d + '"/>' + dots + range + '</svg>';
  };
  const draw = block => { for (const h of block.querySelectorAll('h3[data-t]')) h.insertAdjacentHTML('afterend', spark(h.dataset.t, h.dataset.r)); };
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

}  // namespace history
