/*
 * Builds the HTML for one changed run from its stored snapshots. Each pass's image is first looked
 * up with `stored`, and the two optional paths then become figures next to each other. With both
 * at hand they are decoded and compared, and the marked image is written to disk before a figure
 * links to it. The two folders worked out from the page's path serve the links and the marked
 * image.
 */
#include "report/snapshot_pair.hpp"

#include <cstdio>

#include "common/platform.hpp"
#include "common/strings.hpp"
#include "report/html_text.hpp"
#include "report/png_diff.hpp"

snapshot_pair::snapshot_pair(const std::string& output) {
    const std::string page = platform::absolute_path(output);
    const std::size_t slash = page.rfind(platform::k_separator);
    // A page in the root, such as "/report.html", has its slash at 0 and keeps "/" as its folder,
    // where a plain cut would leave an empty one.
    page_folder_ = page.substr(0, slash == 0 ? 1 : slash);
    const std::string name = page.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // "a.b.html" gives "a.b", while ".html", whose only dot comes first, stays whole, so the stem
    // does not come out empty.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    images_folder_ = join_path(page_folder_, stem + "_images");
}

std::optional<std::string> snapshot_pair::stored(const std::string& folder, const std::string& run,
                                                 const std::optional<std::string>& snapshot_path) {
    if (!snapshot_path) {
        return std::nullopt;
    }
    const std::string image =
        platform::absolute_path(join_path(join_path(folder, run), *snapshot_path));
    const auto status = platform::stat_path(image);
    if (!status || !status->is_regular) {
        return std::nullopt;
    }
    return image;
}

std::string snapshot_pair::link_from_page(const std::string& path) const {
    return link_path(platform::relative_path(path, page_folder_).value_or(""));
}

std::string snapshot_pair::figure(const std::string& image, const std::string& caption) const {
    return "<figure><img src=\"" + escaped(link_from_page(image)) + "\" alt=\"" + escaped(caption) +
           "\"><figcaption>" + escaped(caption) + "</figcaption></figure>";
}

std::string snapshot_pair::side_by_side(const std::optional<std::string>& before,
                                        const std::optional<std::string>& now,
                                        const std::string& run) const {
    std::string out = "<div class=\"snapshots\">";
    out += before ? figure(*before, "before")
                  : "<p class=\"note\">the earlier pass kept no snapshot</p>";
    out += now ? figure(*now, "now") : "<p class=\"note\">this pass kept no snapshot</p>";
    std::string note;
    if (before && now) {
        // A failure of the first read is carried into `b`, so the one check below covers both
        // images, and `*a` is reached only when both decoded.
        const expected<rgba_image> a = read_png(*before);
        const expected<rgba_image> b = a ? read_png(*now) : a;
        if (!b) {
            note = "a snapshot could not be decoded: " + b.error();
        } else {
            const image_difference d = compare_images(*a, *b);
            const std::string marked = join_path(images_folder_, run + ".png");
            // The folder is made once there is a difference to put in it; when that fails, the
            // write is not tried and the reason goes into the note.
            status written = platform::make_directories(images_folder_);
            if (written) {
                written = write_png(marked, d.marked);
            }
            if (!written) {
                note = "the difference image could not be written: " + written.error();
            } else {
                char share[32];
                // 3 of 400 pixels give "0.75"; the test on the total keeps an image without pixels
                // from dividing by zero.
                std::snprintf(share, sizeof share, "%.2f",
                              d.total > 0 ? 100.0 * static_cast<double>(d.differing) /
                                                static_cast<double>(d.total)
                                          : 0.0);
                out +=
                    figure(marked, std::to_string(d.differing) + " of " + std::to_string(d.total) +
                                       " pixels differ (" + share + "%)");
            }
        }
    }
    out += "</div>\n";
    return out + (note.empty() ? "" : "<p class=\"note\">" + escaped(note) + "</p>\n");
}
