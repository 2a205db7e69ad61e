/*
 * Settles in the constructor which snapshots the history page can show, so that the two getters
 * afterwards are plain lookups. One lambda decides for both jobs whether a pass still has a run's
 * snapshot: first for the links of the named runs, then for the pictures of the change table's
 * rows. A served page gets addresses built from the pass label and run name, a static one gets
 * what snapshot_pair makes relative to the output page. Links are stored unescaped, while the
 * change pictures are finished HTML.
 */
#include "history/page_pictures.hpp"

#include <optional>
#include <tuple>

#include "common/platform.hpp"
#include "report/html_text.hpp"
#include "report/snapshot_pair.hpp"
#include "results/result_schema.hpp"

namespace history {

namespace {

std::string served_address(const history_view& v, std::size_t run, std::size_t pass) {
    return served_snapshot_address(v.passes[pass].label, v.run_names[run]);
}

}  // namespace

std::string served_snapshot_address(const std::string& pass_label, const std::string& run) {
    return "/snapshot?pass=" + query_value(pass_label) + "&run=" + query_value(run);
}

page_pictures::page_pictures(const history_view& v, const history_facts& f,
                             const std::vector<bool>& named, const std::string& output, bool served)
    : passes_(v.pass_count()), change_pictures_(f.change_rows.size()) {
    const snapshot_pair pictures(output);
    // One stat per pass, in the order of v.passes, so that the lambda below can reject a missing
    // folder without asking again for each run.
    std::vector<bool> folder_kept;
    for (const pass_info& p : v.passes) {
        const auto kept = platform::stat_path(p.folder);
        folder_kept.push_back(kept && kept->is_folder);
    }
    // The image itself, where the pass's folder still holds it.
    const auto stored = [&](std::size_t run, std::size_t pass) -> std::optional<std::string> {
        const outcome_info* o = v.cell(run, pass);
        if (o == nullptr || !o->snapshot_path || !folder_kept[pass]) {
            return std::nullopt;
        }
        return snapshot_pair::stored(v.passes[pass].folder, v.run_names[run], o->snapshot_path);
    };
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        if (!named[run]) {
            continue;
        }
        for (std::size_t pass = f.first; pass < passes_; ++pass) {
            if (const auto image = stored(run, pass)) {
                // The key is unique because pass stays below passes_: with 4 passes, run 2 in pass
                // 3 has the key 2 * 4 + 3 = 11, and run 3 starts at 12.
                links_.emplace(run * passes_ + pass, served ? served_address(v, run, pass)
                                                            : pictures.link_from_page(*image));
            }
        }
    }
    // The change table compares the last two passes. With fewer, passes_ - 2 would wrap around as
    // an unsigned number, so the rows keep their empty strings.
    if (passes_ < 2) {
        return;
    }
    for (std::size_t i = 0; i < f.change_rows.size(); ++i) {
        const change_row& row = f.change_rows[i];
        bool snapshot_changed = false;
        for (const property_difference& d : row.differences) {
            snapshot_changed |= std::string_view(d.property) == result_schema::k_png_crc;
        }
        if (!snapshot_changed) {
            continue;
        }
        const auto before = stored(row.run, passes_ - 2);
        const auto now = stored(row.run, passes_ - 1);
        if (served) {
            // Both snapshots as the server gives them; the difference is the static page's.
            std::string figures;
            for (const auto& [image, pass, caption] : {std::tuple{&before, passes_ - 2, "before"},
                                                       std::tuple{&now, passes_ - 1, "now"}}) {
                // A side that was not kept is left out, so a row may show one figure alone; with
                // neither, figures stays empty and no div is written around it.
                if (*image) {
                    figures += "<figure><img src=\"" + escaped(served_address(v, row.run, pass)) +
                               "\" alt=\"" + caption + "\"><figcaption>" + caption +
                               "</figcaption></figure>";
                }
            }
            change_pictures_[i] =
                figures.empty() ? figures : "<div class=\"snapshots\">" + figures + "</div>";
        } else if (before || now) {
            change_pictures_[i] = pictures.side_by_side(before, now, v.run_names[row.run]);
        }
    }
}

// The pointer leads into links_, which does not change after construction, so it holds as long as
// this object does. The pass must be below passes_, or the key would be that of another run.
const std::string* page_pictures::snapshot(std::size_t run, std::size_t pass) const {
    const auto found = links_.find(run * passes_ + pass);
    return found != links_.end() ? &found->second : nullptr;
}

const std::string& page_pictures::change_pictures(std::size_t row) const {
    return change_pictures_[row];
}

}  // namespace history
