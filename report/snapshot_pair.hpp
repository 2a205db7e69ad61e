#pragma once

// The pictures of a run whose snapshot changed: the two passes' snapshots side by side and
// their difference, the earlier one faded with each differing pixel in red, written into a
// folder beside the page that shows them.

#include <optional>
#include <string>

class snapshot_pair {
  public:
    // For a page written to `output`: the difference images go to "<stem>_images" beside it.
    explicit snapshot_pair(const std::string& output);

    // The run's first snapshot as kept in its run folder under `folder`, when it is there.
    static std::optional<std::string> stored(const std::string& folder, const std::string& run,
                                             const std::optional<std::string>& snapshot_path);

    // The image as a figure of the page, linked from the page's folder.
    std::string figure(const std::string& image, const std::string& caption) const;

    // Both snapshots of `run` and their difference, or a note for a side that kept none.
    std::string side_by_side(const std::optional<std::string>& before,
                             const std::optional<std::string>& now, const std::string& run) const;

    // A path as the page links it, from the page's folder.
    std::string link_from_page(const std::string& path) const;

  private:
    std::string page_folder_;
    std::string images_folder_;
};
