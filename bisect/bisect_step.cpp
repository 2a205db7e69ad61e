/*
 * Tests single revisions for a bisection: a git worktree in a scratch folder is checked out and
 * built, the runner is started there for one machine, and its result document is turned into a
 * verdict. A workspace comes from make, then build is called for a revision and, if it built, run
 * for the groups to be judged. The worktree and the remembered last build are shared by these
 * calls, so run tests whatever revision was built last. Interruptions come back as errors that end
 * the bisection, while most other failures only make a revision or run untestable.
 */
#include "bisect/bisect_step.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "bisect/bounded_run.hpp"
#include "common/config.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "results/comparison.hpp"
#include "results/failure_lines.hpp"

namespace bisect {

namespace {

// The runner's settings that a step sets itself: which build, which machine, where it writes.
bool set_by_the_step(const std::string& name) {
    // These names are dropped from the recorded settings because step_settings adds its own values
    // for them; a name added there belongs here too, or it would be written twice.
    for (const char* own : {"executable", "xpath_expr", "output_folder", "clear_output_folder"}) {
        if (name == own) {
            return true;
        }
    }
    return false;
}

// Ends the line with a newline unless it has one, so that entries don't run together.
void say(const std::string& log, const std::string& line) {
    add_to_log(log, !line.empty() && line.back() == '\n' ? line : line + "\n");
}

// The output's last bytes that a reason carries.
constexpr std::size_t k_tail_bytes = 2000;

}  // namespace

const char* verdict_words(verdict v) {
    switch (v) {
        case verdict::good:
            return "as the good pass (good)";
        case verdict::bad:
            return "as the group fails (bad)";
        case verdict::other:
            return "failing another way (skipped)";
        case verdict::untestable:
            return "no result to judge (skipped)";
    }
    return "";
}

// The worktree's path is made from the member scratch_, as the parameter has been moved from by
// then; scratch_ must stay declared before worktree_. The settings are kept by pointer and must
// outlive the workspace.
workspace::workspace(const bisect_settings& settings, std::string scratch)
    : settings_(&settings),
      scratch_(std::move(scratch)),
      worktree_(join_path(scratch_, "worktree")) {}

// Takes made_ away from the source, so that only one of the two destructors removes the worktree.
// Without this, returning the workspace from make would delete what it had just made.
workspace::workspace(workspace&& other) noexcept
    : settings_(other.settings_),
      scratch_(std::move(other.scratch_)),
      worktree_(std::move(other.worktree_)),
      log_(std::move(other.log_)),
      made_(std::exchange(other.made_, false)),
      built_(std::move(other.built_)),
      built_ok_(other.built_ok_),
      builds_(other.builds_) {}

expected<workspace> workspace::make(const bisect_settings& settings, std::string scratch,
                                    const std::string& revision, const std::string& log) {
    workspace w(settings, std::move(scratch));
    w.log_ = log;
    const std::vector<std::string> add{"git", "-C",       settings.repository, "worktree",
                                       "add", "--detach", w.worktree_,         revision};
    say(log, "$ " + joined(add));
    const run_end end = run_bounded({add, "", log, -1});
    // Asked before success, here and after the other commands, so that an interruption isn't
    // reported as a failure of git or of the build.
    if (end.interrupted) {
        return fail("the bisection was interrupted", failure_kind::interrupted);
    }
    if (!end.succeeded()) {
        return fail("git could not make a worktree of '" + settings.repository + "' at " +
                    revision);
    }
    // Set only once git has succeeded; on the earlier returns the destructor has nothing to undo.
    w.made_ = true;
    return w;
}

workspace::~workspace() {
    if (!made_) {
        return;
    }
    // The user's repository forgets the worktree; the scratch folder goes after.
    for (const std::vector<std::string>& clearing :
         {std::vector<std::string>{"git", "-C", settings_->repository, "worktree", "remove",
                                   "--force", worktree_},
          {"git", "-C", settings_->repository, "worktree", "prune"}}) {
        say(log_, "$ " + joined(clearing));
        // Its words are in the log; what git could not remove, prune forgets.
        (void)run_bounded({clearing, "", log_, 60000, true});
    }
}

// Gives true for a revision that built, false with the reason in `why` for one to skip, and an
// error where the bisection can't go on.
expected<bool> workspace::build(const std::string& revision, const std::string& log,
                                std::string& why) {
    // Several groups may need the same revision, so the last answer is repeated, a failure
    // included. `why` is left as the caller passed it.
    if (built_ == revision) {
        say(log,
            "built " + revision + " already: " + (built_ok_ ? "it built" : "it does not build"));
        return built_ok_;
    }
    const std::vector<std::string> checkout{"git",     "-C",       worktree_, "checkout",
                                            "--quiet", "--detach", "--force", revision};
    say(log, "$ " + joined(checkout));
    const run_end checked_out = run_bounded({checkout, "", log, -1});
    if (checked_out.interrupted) {
        return fail("the bisection was interrupted", failure_kind::interrupted);
    }
    // Noted as not built before the outcome is known, so that every early return below leaves it
    // so. An interrupted checkout has returned already and leaves the former revision noted.
    built_ = revision;
    built_ok_ = false;
    if (!checked_out.succeeded()) {
        why = "git could not check " + revision + " out";
        return false;
    }
    say(log, "building " + revision);
    // Counts builds started; repeated answers and failed checkouts don't add to it.
    ++builds_;
    const std::int64_t start = platform::monotonic_ms();
    const run_end end = run_bounded(
        {{"/bin/sh", "-c", settings_->build_command}, worktree_, log, settings_->build_ms});
    say(log, "the build took " + std::to_string(platform::monotonic_ms() - start) + " ms");
    if (end.interrupted) {
        return fail("the bisection was interrupted", failure_kind::interrupted);
    }
    if (end.timed_out) {
        why = "the build took longer than its limit";
    } else if (!end.succeeded()) {
        why = "the build failed (exit code " + std::to_string(end.exit_code) +
              "); its last words:\n" + log_tail(log, k_tail_bytes);
    } else if (!platform::stat_path(join_path(worktree_, settings_->emulator))) {
        // An error rather than a skip: the build succeeded, so the message points at the setting,
        // not at the revision.
        return fail("'bisect_emulator' '" + settings_->emulator +
                    "' is not there after a build of " + revision + " that succeeded");
    }
    built_ok_ = end.succeeded();
    if (!built_ok_) {
        // Only the reason's first line is logged, since the build's output is in the log already.
        // Without a newline, find gives npos and the whole reason is taken.
        say(log, why.substr(0, why.find('\n')) + ": skipped");
    }
    return built_ok_;
}

// Builds the settings in three layers: the recorded ones without the step's own names, the judging
// values over them, and last the step's build, machine and output folder.
expected<std::string> workspace::step_settings(const group_case& group) const {
    const history::pass_settings& recorded = group.settings;
    if (recorded.runner.empty()) {
        return fail(
            "the bad pass was recorded without the runner's settings (its folder has "
            "no journal of a runner that records them)");
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
    for (const auto& [name, value] : recorded.runner) {
        if (!set_by_the_step(name)) {
            options.emplace_back(name, value);
        }
    }
    // Judged as the history judged the run.
    for (const auto& [name, value] :
         history::judging_values(recorded.judged.value_or(settings_->rules))) {
        // A judging value replaces the recorded one in place, so that no name appears twice.
        const auto same = std::find_if(options.begin(), options.end(),
                                       [&](const auto& o) { return o.first == name; });
        if (same != options.end()) {
            same->second = value;
        } else {
            options.emplace_back(name, value);
        }
    }
    // XPath 1.0 has no escapes within a string, so a name with an apostrophe is put in double
    // quotes. The name m00012 gives DRIVER_ROOT[@name='m00012'].
    const char quote = group.machine.find('\'') == std::string::npos ? '\'' : '"';
    options.emplace_back("executable", join_path(worktree_, settings_->emulator));
    options.emplace_back("xpath_expr", "DRIVER_ROOT[@name=" + std::string(1, quote) +
                                           group.machine + std::string(1, quote) + "]");
    // Relative to the step folder, where run starts the runner and later looks for the document.
    options.emplace_back("output_folder", "out");
    // The step folder is used again by each run; clearing its output keeps an earlier run's
    // document from being judged as this one's.
    options.emplace_back("clear_output_folder", "1");
    // The section "step" is empty but needed: run passes that name to the runner.
    return settings_file_text("vantrel", {{"global", options}, {"step", {}}});
}

// Having nothing to copy is a success; only a copy that fails gives an error.
status workspace::copy_device_file(const group_case& group, const std::string& folder) const {
    const history::pass_settings& recorded = group.settings;
    for (const auto& [name, value] : recorded.runner) {
        if (name == "device_file" && value && !value->empty()) {
            return {};  // one file for every machine, named by its path
        }
    }
    if (!recorded.start_folder) {
        return {};
    }
    // The machine's own device file of the start folder, which the runner read there.
    const std::string name = "vtl_" + group.machine + ".xml";
    const std::string own = join_path(*recorded.start_folder, name);
    const auto found = platform::stat_path(own);
    if (!found || !found->is_regular) {
        return {};
    }
    return copy_file(own, join_path(folder, name));
}

// Goes from strict to loose: the same as the good run, the same as the bad run, then failing in
// the way the group does. A failure that matches none of these is `other`, so that a different
// fault isn't taken for the group's.
verdict workspace::judged(const group_case& group, const result_record& record) const {
    const judged_outcome now =
        judge_record(record, group.settings.judged.value_or(settings_->rules));
    if (classify(&group.good, &now) == run_change::same) {
        return verdict::good;
    }
    if (classify(&group.bad, &now) == run_change::same) {
        return verdict::bad;
    }
    // Failing, or changed, as the group does: its findings, what changed and its line's shape.
    const judged_results each =
        judge_results(record, group.settings.judged.value_or(settings_->rules));
    std::string findings;
    for (std::size_t i = 0; i < record.results.size(); ++i) {
        if (each.each[i].any()) {
            add_words(findings, finding_words(each.each[i], record.results[i].exitcode));
        }
    }
    std::string properties;
    if (group.good_record) {
        // Joined in the order the comparison gives them, since the list is compared with the
        // group's as one string.
        for (const property_difference& d : compare_records(*group.good_record, record)) {
            properties += (properties.empty() ? "" : ", ") + std::string(d.property);
        }
    }
    const result_entry* first = record.results.empty() ? nullptr : &record.results.front();
    std::string stream, shape;
    if (first != nullptr) {
        // Only the first result's output is searched, against the good run's output. With no line
        // found, stream and shape stay empty and can't match a group that has a stream.
        if (const std::optional<failure_line> line = failure_line_of(
                group.good_err, group.good_out, first->err, first->out, group.machine)) {
            stream = line->stream;
            shape = line->shape;
        }
    }
    // What the group doesn't record isn't asked for: with empty properties and stream, the failing
    // state and the findings alone decide. If the group has a stream, both stream and shape must
    // match.
    const bool failing_alike =
        now.failing == group.bad.failing && findings == group.findings &&
        (group.properties.empty() || properties == group.properties) &&
        (group.stream.empty() || (stream == group.stream && shape == group.shape));
    return failing_alike ? verdict::bad : verdict::other;
}

// Needs a successful build before it, as the settings name the emulator in the worktree. Only an
// interruption is returned as an error; other troubles are logged and give `untestable`.
expected<verdict> workspace::run(const group_case& group, const std::string& log) {
    const expected<std::string> settings = step_settings(group);
    if (!settings) {
        say(log, settings.error());
        return verdict::untestable;
    }
    const std::string folder = join_path(scratch_, "step");
    // There from an earlier step, or not at all: the settings' write below tells.
    (void)platform::make_directories(folder);
    if (status written =
            platform::write_file_atomically(join_path(folder, "vantrel.xml"), *settings);
        !written) {
        say(log, written.error());
        return verdict::untestable;
    }
    if (status copied = copy_device_file(group, folder); !copied) {
        say(log, copied.error());
        return verdict::untestable;
    }
    const std::int64_t start = platform::monotonic_ms();
    const run_end end = run_bounded({{settings_->runner, "step"}, folder, log, settings_->run_ms});
    say(log, "the run took " + std::to_string(platform::monotonic_ms() - start) + " ms");
    if (end.interrupted) {
        return fail("the bisection was interrupted", failure_kind::interrupted);
    }
    verdict seen = verdict::untestable;
    if (end.timed_out) {
        say(log, "the run took longer than its limit");
    } else {
        const std::string document = join_path(folder, "out/" + group.run_name + ".xml");
        // The runner's exit code isn't looked at: a document that can be read is judged, and one
        // that can't leaves the verdict at `untestable`.
        if (const expected<result_record> record =
                read_result_record(document, record_reading::with_compared)) {
            seen = judged(group, *record);
        } else {
            say(log, record.error());
        }
    }
    say(log, std::string("the run: ") + verdict_words(seen));
    return seen;
}

}  // namespace bisect
