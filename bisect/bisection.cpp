#include "bisect/bisection.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "bisect/bounded_run.hpp"
#include "common/line_file.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "report/html_text.hpp"
#include "report/line_diff.hpp"
#include "results/result_record.hpp"

namespace bisect {

namespace {

// Settings of the pass that a step leaves out or sets itself: where it writes, which
// machine, which build; what splits a pass across hosts or reads the pass's own files.
bool set_by_the_step(const std::string& name) {
    for (const char* own : {"executable", "xpath_expr", "output_folder", "clear_output_folder",
                            "resume", "shard", "listxml_file", "figures_folder", "jobs"}) {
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
    // The runner's settings of the step: the bad pass's own, but for where it writes, which
    // machine it runs and which build.
    expected<std::string> step_settings() const {
        const line_file journal(g_.journal, k_journal_heading);
        std::string options;
        bool read = false;
        const status taken = journal.read([&](std::string_view line) {
            read = true;
            if (line.rfind("setting ", 0) != 0) {
                return;
            }
            line.remove_prefix(8);
            const std::size_t blank = line.find(' ');
            const std::string name(line.substr(0, blank));
            const std::string_view field =
                blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
            const std::string value = unescape_line_field(field).value_or(std::string(field));
            if (!set_by_the_step(name)) {
                options +=
                    "<option name=\"" + escaped(name) + "\" value=\"" + escaped(value) + "\"/>\n";
            }
        });
        if (!taken || !read) {
            return fail("the pass's journal '" + g_.journal +
                        "' cannot be read: it holds the runner's settings of the pass");
        }
        const char quote = g_.machine.find('\'') == std::string::npos ? '\'' : '"';
        return "<vantrel><global>\n" + options + "<option name=\"executable\" value=\"" +
               escaped(join_path(worktree_, s_.emulator)) + "\"/>\n" +
               "<option name=\"xpath_expr\" value=\"" +
               escaped("DRIVER_ROOT[@name=" + std::string(1, quote) + g_.machine +
                       std::string(1, quote) + "]") +
               "\"/>\n<option name=\"output_folder\" value=\"out\"/>\n"
               "<option name=\"clear_output_folder\" value=\"1\"/>\n</global><step/></vantrel>\n";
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
            const judged_outcome now = judge_record(*record, s_.rules);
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
