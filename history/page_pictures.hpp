#pragma once

// What the history page shows of the folders its passes kept, found before the page is
// written, so that writing it probes nothing: the link to each snapshot a run named on the
// page kept in a covered pass, and the pictures of each changed snapshot of the change table
// (both passes' and their difference, written beside the page).

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/history_facts.hpp"

namespace history {

// Where the served history gives a run's snapshot of a pass (unescaped).
std::string served_snapshot_address(const std::string& pass_label, const std::string& run);

class page_pictures {
  public:
    // For the runs of `named` (by run); the page goes to `output`. A served page links each
    // snapshot by the served history's address of it and shows no difference image.
    page_pictures(const history_view& v, const history_facts& f, const std::vector<bool>& named,
                  const std::string& output, bool served = false);

    // The run's snapshot in the pass as the page links it; none when the pass's folder keeps
    // none.
    const std::string* snapshot(std::size_t run, std::size_t pass) const;
    // The pictures of the change table's row; empty when its snapshot did not change or
    // neither pass kept one.
    const std::string& change_pictures(std::size_t row) const;

  private:
    std::size_t passes_ = 0;
    std::unordered_map<std::size_t, std::string> links_;  // by run * passes + pass
    std::vector<std::string> change_pictures_;            // by change row
};

}  // namespace history
