#pragma once

// The pass's figures file, beside its journal: a line per run of each machine, written as
// the machine is done, each machine's lines in one write before the machine's journal
// line, so that a kill never leaves a machine in the journal without its figures nor half
// a line. Syncing it to the disk as well as the journal would double what a machine's end
// costs: it is synced at most once a second and at the end of the pass, so that a crash of
// the system loses the figures of a second at most. A resumed pass keeps the lines of an
// earlier try; a pass started anew starts the file anew.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "common/line_file.hpp"
#include "results/run_figures.hpp"
#include "runner/plan/pass_plan.hpp"

class figures_file {
  public:
    explicit figures_file(std::string path) : file_(std::move(path), k_figures_heading) {}
    figures_file(const figures_file&) = delete;
    figures_file& operator=(const figures_file&) = delete;
    ~figures_file();  // syncs what is not on the disk yet

    const std::string& path() const { return file_.path(); }

    // Empties the file of an earlier pass and writes its heading.
    status start();
    // Keeps what an earlier try of this pass wrote, or starts the file when there is none
    // (or another file of its name, which a link never is).
    status keep();
    // Appends the lines of one machine's runs.
    status record(const std::vector<run_figures>& runs);
    // Puts what was recorded on the disk.
    status sync();

  private:
    line_file file_;
};

// The figures file of the pass, or of shard K of a pass across hosts.
std::string figures_path(const pass_plan& pass, int shard_number);

// The wall time each machine took in the figures in `folder` (its runs together), by
// machine name: what hands out the longest machines first. A failure when the folder's
// figures cannot be read.
expected<std::unordered_map<std::string, std::int64_t>> machine_wall_times(
    const std::string& folder);
