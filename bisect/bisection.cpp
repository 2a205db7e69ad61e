#include "bisect/bisection.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bisect/bounded_run.hpp"
#include "common/config.hpp"
#include "common/files.hpp"
#include "common/line_file.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "report/line_diff.hpp"
#include "results/result_record.hpp"

namespace bisect {

namespace {

// The runner's settings that a step sets itself: which build, which machine, where it writes.
bool set_by_the_step(const std::string& name) {
    for (const char* own : {"executable", "xpath_expr", "output_folder", "clear_output_folder"}) {
        if (name == own) {
            return true;
        }
    }
    return false;
}

// How a run of a step compares with the run's recorded outcomes.
enum class verdict { good, bad, other, untestable };

const char* verdict_words(verdict v) {
    switch (v) {
        case verdict::good:
            return "as the good pass (good)";
        case verdict::bad:
            return "as the bad pass (bad)";
        case verdict::other:
            return "neither as the good pass nor as the bad one (bad)";
        case verdict::untestable:
            return "no result to judge (skipped)";
    }
    return "";
}

class bisection {
  public:
    bisection(const group_to_bisect& group, const bisect_settings& settings, std::string scratch,
              std::string log)
        : g_(group),
          s_(settings),
          scratch_(std::move(scratch)),
          worktree_(join_path(scratch_, "worktree")),
          log_(std::move(log)) {}

    ~bisection() {
        if (made_worktree_) {
            // The user's repository forgets the worktree; the scratch folder goes after.
            for (const std::vector<std::string>& clearing :
                 {std::vector<std::string>{"git", "-C", s_.repository, "worktree", "remove",
                                           "--force", worktree_},
                  {"git", "-C", s_.repository, "worktree", "prune"}}) {
                say("$ " + joined(clearing));
                // Its words are in the log; what git could not remove, prune forgets.
                (void)run_bounded({clearing, "", log_, 60000, true});
            }
        }
    }

    expected<history::bisect_answer> run() {
        say("bisecting " + g_.words + "\nthe run " + g_.run_name + " between the good revision " +
            g_.good_revision + " and the bad revision " + g_.bad_revision);
        answer_.run_name = g_.run_name;
        answer_.log = log_;
        expected<std::string> settings = step_settings();
        if (!settings) {
            return not_bisectable(settings.error());
        }
        settings_ = std::move(*settings);
        if (!git(
                {"-C", s_.repository, "worktree", "add", "--detach", worktree_, g_.bad_revision})) {
            return ended_or(not_bisectable("git could not make a worktree of '" + s_.repository +
                                           "' at " + g_.bad_revision));
        }
        made_worktree_ = true;
        // The breakage first: the bad build twice as the bad pass, the good one as the good.
        for (const auto& [revision, wanted, times] :
             {std::tuple{g_.bad_revision, verdict::bad, 2}, {g_.good_revision, verdict::good, 1}}) {
            const std::optional<bool> built = checkout_and_build(revision);
            if (!built) {
                return interrupted();
            }
            if (!*built) {
                return ended_or(not_bisectable("the revision " + revision + " does not build"));
            }
            for (int i = 0; i < times; ++i) {
                const std::optional<verdict> seen = step_run();
                if (!seen) {
                    return interrupted();
                }
                if (*seen != wanted) {
                    answer_.what = history::bisect_answer::kind::did_not_reproduce;
                    answer_.reason = "the build of " + revision + " gave a result " +
                                     verdict_words(*seen) + ", not " + verdict_words(wanted);
                    return done();
                }
            }
        }
        say("the breakage reproduces: bisecting");
        std::optional<std::string> said =
            git_output({"-C", worktree_, "bisect", "start", g_.bad_revision, g_.good_revision});
        while (said) {
            if (const std::size_t found = said->find(" is the first bad commit");
                found != std::string::npos) {
                return first_bad(said->substr(0, found));
            }
            if (said->find("only 'skip'ped commits left") != std::string::npos) {
                answer_.what = history::bisect_answer::kind::no_single_commit;
                answer_.reason = "the first bad commit is one of the commits that do not build";
                return done();
            }
            if (platform::monotonic_ms() >= s_.deadline) {
                answer_.what = history::bisect_answer::kind::stopped;
                answer_.reason = "the night's time for bisections is spent";
                return done();
            }
            const std::optional<std::string> head =
                git_output({"-C", worktree_, "rev-parse", "HEAD"});
            if (!head) {
                break;
            }
            const std::string revision = trimmed(*head);
            if (revision.empty()) {
                break;
            }
            const std::optional<bool> built = build(revision);
            if (!built) {
                return interrupted();
            }
            ++answer_.builds;
            std::string mark = "skip";
            if (*built) {
                const std::optional<verdict> seen = step_run();
                if (!seen) {
                    return interrupted();
                }
                mark = *seen == verdict::good         ? "good"
                       : *seen == verdict::untestable ? "skip"
                                                      : "bad";
            }
            if (mark == "skip") {
                ++answer_.skips;
            }
            said = git_output({"-C", worktree_, "bisect", mark});
        }
        return ended_or(not_bisectable("git bisect did not go on (see the log)"));
    }

  private:
    // The runner's settings of the step: the bad pass's own, judged as the history judged it,
    // but for which build, which machine and where it writes.
    expected<std::string> step_settings() const {
        const history::pass_settings& recorded = g_.settings;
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
        if (recorded.judged) {
            for (const auto& [name, value] : history::judging_values(*recorded.judged)) {
                const auto same = std::find_if(options.begin(), options.end(),
                                               [&](const auto& o) { return o.first == name; });
                if (same != options.end()) {
                    same->second = value;
                } else {
                    options.emplace_back(name, value);
                }
            }
        }
        const char quote = g_.machine.find('\'') == std::string::npos ? '\'' : '"';
        options.emplace_back("executable", join_path(worktree_, s_.emulator));
        options.emplace_back("xpath_expr", "DRIVER_ROOT[@name=" + std::string(1, quote) +
                                               g_.machine + std::string(1, quote) + "]");
        options.emplace_back("output_folder", "out");
        options.emplace_back("clear_output_folder", "1");
        return settings_file_text("vantrel", {{"global", options}, {"step", {}}});
    }

    // The machine's own device file of the start folder, which the runner read there: beside
    // the step's settings, where the step's runner reads it. None where the pass named one
    // file for every machine, or the machine had none.
    status copy_device_file(const std::string& folder) const {
        const history::pass_settings& recorded = g_.settings;
        for (const auto& [name, value] : recorded.runner) {
            if (name == "device_file" && value && !value->empty()) {
                return {};
            }
        }
        if (!recorded.start_folder) {
            return {};
        }
        const std::string name = "vtl_" + g_.machine + ".xml";
        const std::string own = join_path(*recorded.start_folder, name);
        const auto found = platform::stat_path(own);
        if (!found || found->is_folder) {
            return {};
        }
        return copy_file(own, join_path(folder, name));
    }

    // Checks the revision out and builds it: whether it built; none on an interrupt.
    std::optional<bool> checkout_and_build(const std::string& revision) {
        if (!git({"-C", worktree_, "checkout", "--quiet", "--detach", "--force", revision})) {
            return platform::termination_pending() ? std::nullopt : std::optional(false);
        }
        return build(revision);
    }

    std::optional<bool> build(const std::string& revision) {
        say("building " + revision);
        const std::int64_t start = platform::monotonic_ms();
        const run_end end =
            run_bounded({{"/bin/sh", "-c", s_.build_command}, worktree_, log_, s_.build_ms});
        say("the build took " + std::to_string(platform::monotonic_ms() - start) + " ms");
        if (end.interrupted) {
            return std::nullopt;
        }
        if (end.timed_out) {
            say("the build took longer than its limit: skipped");
        } else if (!end.succeeded()) {
            say("the build failed (exit code " + std::to_string(end.exit_code) + "): skipped");
        }
        return end.succeeded();
    }

    // Runs the group's run with the step's build; none on an interrupt.
    std::optional<verdict> step_run() {
        const std::string folder = join_path(scratch_, "step");
        // There from an earlier step, or not at all: the settings' write below tells.
        (void)platform::make_directories(folder);
        if (status written =
                platform::write_file_atomically(join_path(folder, "vantrel.xml"), settings_);
            !written) {
            say(written.error());
            return verdict::untestable;
        }
        if (status copied = copy_device_file(folder); !copied) {
            say(copied.error());
            return verdict::untestable;
        }
        const std::int64_t start = platform::monotonic_ms();
        const run_end end = run_bounded({{s_.runner, "step"}, folder, log_, s_.run_ms});
        say("the run took " + std::to_string(platform::monotonic_ms() - start) + " ms");
        if (end.interrupted) {
            return std::nullopt;
        }
        const std::string document = join_path(folder, "out/" + g_.run_name + ".xml");
        const expected<result_record> record =
            read_result_record(document, record_reading::with_compared);
        verdict seen = verdict::untestable;
        if (end.timed_out) {
            say("the run took longer than its limit");
        } else if (record) {
            // Judged as the history judged the run's recorded outcomes.
            const judged_outcome now = judge_record(*record, g_.settings.judged.value_or(s_.rules));
            seen = classify(&g_.good, &now) == run_change::same  ? verdict::good
                   : classify(&g_.bad, &now) == run_change::same ? verdict::bad
                                                                 : verdict::other;
        }
        say(std::string("the run: ") + verdict_words(seen));
        return seen;
    }

    expected<history::bisect_answer> first_bad(const std::string& said) {
        const std::size_t start = said.find_last_of('\n');
        const std::string hash =
            trimmed(start == std::string::npos ? said : said.substr(start + 1));
        const std::optional<std::string> shown =
            git_output({"-C", worktree_, "show", "-s", "--format=%H%n%s%n%an <%ae>%n%as", hash});
        answer_.what = history::bisect_answer::kind::found;
        answer_.commit_hash = hash;
        if (shown) {
            std::vector<std::string> lines = lines_of(*shown);
            lines.resize(4);
            answer_.commit_hash = lines[0].empty() ? hash : lines[0];
            answer_.subject = lines[1];
            answer_.author = lines[2];
            answer_.commit_date = lines[3];
        }
        return done();
    }

    expected<history::bisect_answer> not_bisectable(std::string reason) {
        answer_.what = history::bisect_answer::kind::not_bisectable;
        answer_.reason = std::move(reason);
        return done();
    }

    // The answer, unless an interrupt came meanwhile.
    expected<history::bisect_answer> ended_or(expected<history::bisect_answer> answer) {
        return platform::termination_pending() ? interrupted() : std::move(answer);
    }

    expected<history::bisect_answer> done() {
        say("answer: " + history::bisect_answer_words(answer_));
        return answer_;
    }

    expected<history::bisect_answer> interrupted() {
        say("interrupted: nothing is recorded");
        return fail("the bisection was interrupted");
    }

    bool git(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "git");
        say("$ " + joined(arguments));
        return run_bounded({arguments, "", log_, -1}).succeeded();
    }

    std::optional<std::string> git_output(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "git");
        say("$ " + joined(arguments));
        std::optional<std::string> out = output_of({arguments, "", log_, -1});
        if (out) {
            say(*out);
        }
        return out;
    }

    void say(const std::string& line) const {
        add_to_log(log_, !line.empty() && line.back() == '\n' ? line : line + "\n");
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        const std::size_t start = text.find_first_not_of(' ');
        return start == std::string::npos ? "" : text.substr(start);
    }

    const group_to_bisect& g_;
    const bisect_settings& s_;
    std::string scratch_;
    std::string worktree_;
    std::string log_;
    std::string settings_;
    bool made_worktree_ = false;
    history::bisect_answer answer_;
};

}  // namespace

expected<history::bisect_answer> bisect_group(const group_to_bisect& group,
                                              const bisect_settings& settings,
                                              const std::string& scratch, const std::string& log) {
    // The worktree goes with the bisection, before the answer is handed on.
    return bisection(group, settings, scratch, log).run();
}

}  // namespace bisect
