#pragma once

// A step of a bisection: a revision of the emulator checked out in a private worktree and
// built, and a group's run made with that build and the bad pass's own settings, judged as
// the history judged the run: as the good pass, as the group fails, or otherwise.

#include <cstdint>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "history/pass_settings.hpp"
#include "results/outcome.hpp"
#include "results/result_record.hpp"

namespace bisect {

// What the night's bisections are given.
struct bisect_settings {
    std::string repository;     // the emulator's git repository
    std::string build_command;  // run by /bin/sh in the worktree
    std::string emulator;       // the built emulator, relative to the worktree
    std::string runner;         // the runner's program
    std::int64_t build_ms = 0;  // the limit of a build
    std::int64_t run_ms = 0;    // the limit of a run
    std::int64_t deadline = 0;  // of the night's bisections, in monotonic milliseconds
    judging rules;              // where a pass was recorded without its own
};

// A group of the news as a step judges it.
struct group_case {
    std::string words;     // the group as the history names it
    std::string run_name;  // the run bisected: its document is <run_name>.xml
    std::string machine;
    std::string good_revision, bad_revision;  // full hashes
    judged_outcome good, bad;                 // the run's recorded outcomes at either end
    // How the group fails, as the history groups it: the findings in words, the compared
    // properties that changed, and the stream and shape of the failure line.
    std::string findings, properties, stream, shape;
    // The run as it was at the good end: its texts, against which a line is new, and what the
    // comparison looks at.
    std::optional<std::string> good_err, good_out;
    std::optional<result_record> good_record;
    // What the bad pass was made and judged with: the step runs it again so.
    history::pass_settings settings;
    std::string log;  // where its steps are told
};

// How a step's run came out against the group.
enum class verdict {
    good,        // as the good pass
    bad,         // as the bad pass, or failing as the group fails
    other,       // failing another way: no answer about this group
    untestable,  // no result to judge
};
const char* verdict_words(verdict v);

// The private worktree of one night's bisections and what is built in it. Not copyable; the
// worktree and its registration in the user's repository go with it.
class workspace {
  public:
    // Makes the worktree in the scratch folder at the revision; a failure when git cannot.
    static expected<workspace> make(const bisect_settings& settings, std::string scratch,
                                    const std::string& revision, const std::string& log);
    workspace(workspace&& other) noexcept;
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;
    ~workspace();

    // Checks the revision out and builds it: whether it built (a build that fails or takes
    // too long is no failure, the step is skipped), the last of its output told in `why`;
    // the same answer again, without a build, for the revision built last. A failure on an
    // interrupt (kind interrupted), or when a build succeeds without the emulator the
    // settings name.
    expected<bool> build(const std::string& revision, const std::string& log, std::string& why);
    // The builds made so far.
    int builds() const { return builds_; }
    // Runs the group's run with the build; a failure on an interrupt.
    expected<verdict> run(const group_case& group, const std::string& log);

  private:
    workspace(const bisect_settings& settings, std::string scratch);
    expected<std::string> step_settings(const group_case& group) const;
    status copy_device_file(const group_case& group, const std::string& folder) const;
    verdict judged(const group_case& group, const result_record& record) const;

    const bisect_settings* settings_;
    std::string scratch_;
    std::string worktree_;
    std::string log_;  // the log the worktree was made in, where its removal is told
    bool made_ = false;
    std::optional<std::string> built_;  // the revision in the worktree, and whether it built
    bool built_ok_ = false;
    int builds_ = 0;
};

}  // namespace bisect
