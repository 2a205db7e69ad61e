/*
 * Picks the newly failing and changed run groups of the latest pass, turns them into cases with a
 * good and a bad end, hands those to bisect_groups in one call and records an answer for every
 * group. Control enters through bisect_news into run(), which asks case_of about each group in
 * turn: it gives either a case to bisect or a ready answer saying why there is none. Answers sit
 * in one slot per group, and the slots still empty are filled afterwards in order. The repository
 * lock comes before the log folder, and the setup check before the first case.
 */
#include "bisect/news_bisection.hpp"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bisect/bisection.hpp"
#include "bisect/bounded_run.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/walk.hpp"
#include "history/history_reads.hpp"
#include "history/history_report.hpp"
#include "history/history_schema.hpp"
#include "history/history_words.hpp"

namespace bisect {

namespace {

// The runner: as the settings name it, else the one beside this program, else the first
// on the search path.
std::string runner_program(const report_settings& s) {
    // A runner named in the settings is taken as it stands; whether the file exists is asked
    // later, in check_setup, which covers all three ways of finding it.
    if (is_set(s.bisect_runner)) {
        return *s.bisect_runner;
    }
    if (const std::optional<std::string> self = platform::resolved_path("/proc/self/exe")) {
        // The program's own file name is cut off at the last slash: "/opt/kit/brevlin" gives
        // "/opt/kit" and so "/opt/kit/vantrel".
        const std::string beside = join_path(self->substr(0, self->rfind('/')), "vantrel");
        if (platform::stat_path(beside)) {
            return beside;
        }
    }
    return program_path("vantrel");
}

// The label as a part of a file's name.
std::string file_name_part(const std::string& label) {
    std::string name;
    for (const char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        // Slashes become underscores too, so a label cannot lead into another folder: "night 12/b"
        // gives "night_12_b". The test is by byte, so a letter of two bytes in UTF-8 becomes two
        // underscores.
        name += plain ? c : '_';
    }
    // The cut leaves room for endings such as ".12.log" within the 255 bytes that common file
    // systems allow a name.
    return name.substr(0, 100);
}

// The folder of the logs beside the report: "bisect.txt" has "bisect_logs/".
std::string logs_folder(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
    // A dot counts only behind the last slash. "out.d/bisect" has no ending to drop and gives
    // "out.d/bisect_logs"; without the test it would be cut inside the folder's name, to
    // "out_logs".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? output.substr(0, dot)
                                 : output;
    return platform::absolute_path(stem + "_logs");
}

// The night's bisections: the groups to bisect, one after the other, each answer recorded.
class news_bisection {
  public:
    news_bisection(const report_settings& settings, history::database& db,
                   const history::known_issues& known, std::FILE* out)
        : settings_(settings), db_(db), known_(known), out_(out) {}

    status run() {
        // Signals are told, not obeyed, from here on: an interrupt ends the step's programs,
        // then the bisection, and leaves the history as it was.
        const platform::signal_watch watch;
        const report_settings& s = settings_;
        expected<history::history_read> read = history::read_history_facts(s, db_, known_);
        if (!read) {
            return database_failure(s, read.error());
        }
        const history::history_view& v = read->view;
        if (v.pass_count() == 0) {
            return write("no pass is recorded: nothing to bisect\n");
        }
        // These point into read->facts, so `read` has to stay alive and unchanged until the last
        // answer is recorded.
        std::vector<const history::run_group*> groups;
        // Newly failing groups come first, so the limit cuts changed ones before them: with a
        // limit of 3, two newly failing and four changed groups give both of the former and the
        // first of the latter. Groups without builds or with an answer already take up no place.
        for (const auto* of : {&read->facts.newly_failing, &read->facts.changed}) {
            for (const history::run_group& g : *of) {
                if (g.builds && !g.bisected &&
                    groups.size() < static_cast<std::size_t>(s.bisect_groups)) {
                    groups.push_back(&g);
                }
            }
        }
        const std::string latest = v.passes.back().label;
        std::string told = "bisections of '" + latest + "': " + std::to_string(groups.size()) +
                           (groups.size() == 1 ? " group" : " groups") + "\n";
        // Leaving here means that a night with nothing to bisect needs no lock, log folder, git or
        // runner.
        if (groups.empty()) {
            return write(told);
        }
        // One bisection of a repository at a time.
        const expected<platform::held_lock> lock =
            platform::lock_folder(*s.bisect_repository, platform::lock_kind::exclusive);
        if (!lock) {
            return lock.failed();
        }
        // Not getting the lock because another process has it is a different outcome from failing
        // to ask for it, handled above. The holder's number is told only when it is above zero.
        // The lock object stays in scope until run() returns, past the recording of the answers.
        if (!lock->taken()) {
            return fail("another bisection of '" + *s.bisect_repository + "' runs" +
                        (lock->holder > 0 ? " (process " + std::to_string(lock->holder) + ")"
                                          : std::string()));
        }
        const std::string logs = logs_folder(s.output_file.value_or("bisect.txt"));
        if (status made = platform::make_directories(logs); !made) {
            return made;
        }
        // The fields are filled by position, so their order must match the struct. The build and
        // run limits are lengths in milliseconds, but the total is a point on the monotonic clock,
        // now plus the budget: 3600 seconds end 3,600,000 ms from here, and the setup check and
        // the making of cases count towards them. Widening to 64 bits before multiplying keeps a
        // large number of seconds from overflowing.
        bisect_settings settings{
            *s.bisect_repository,
            *s.bisect_build_command,
            *s.bisect_emulator,
            runner_program(s),
            std::int64_t{s.bisect_build_seconds} * 1000,
            std::int64_t{s.bisect_run_seconds} * 1000,
            platform::monotonic_ms() + std::int64_t{s.bisect_total_seconds} * 1000,
            s.judging_rules()};
        const std::string night_log = join_path(logs, file_name_part(latest) + ".log");
        (void)platform::remove_file(night_log);  // an earlier morning's, told anew
        // A setting or a repository at fault is refused before any group is touched.
        if (status sound = check_setup(settings, night_log); !sound) {
            return sound;
        }
        std::vector<group_case> cases;
        std::vector<const history::run_group*> bisected;
        // A slot left empty marks a group whose case waits in `cases`; the merge further down
        // depends on that.
        std::vector<std::optional<history::bisect_answer>> answers(groups.size());
        std::vector<std::string> logs_of(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            // Numbered from 1 in the order of `groups`: for the pass "n7" the second group has
            // "n7.2.log", while "n7.log" is the night's own.
            logs_of[i] =
                join_path(logs, file_name_part(latest) + "." + std::to_string(i + 1) + ".log");
            (void)platform::remove_file(logs_of[i]);
            expected<std::variant<group_case, history::bisect_answer>> made =
                case_of(v, *groups[i], settings, logs_of[i], night_log);
            if (!made) {
                return made.failed();
            }
            if (auto* answer = std::get_if<history::bisect_answer>(&*made)) {
                answers[i] = std::move(*answer);
            } else {
                cases.push_back(std::move(std::get<group_case>(*made)));
            }
        }
        if (!cases.empty()) {
            // A scratch folder of its own, gone afterwards whatever happened.
            expected<std::string> scratch = platform::make_temporary_folder("vtl-bisect");
            if (!scratch) {
                return scratch.failed();
            }
            expected<std::vector<history::bisect_answer>> found =
                bisect_groups(cases, settings, *scratch);
            // What cannot be removed of it is the system's to clear with its temporary files.
            (void)clear_folder(*scratch, clearing::folder_too);
            // Looked at only after the scratch folder is cleared, so that a failed or interrupted
            // bisection does not leave it behind.
            if (!found) {
                return found.failed();
            }
            // Relies on one answer per case, in the order of the cases. With four groups of which
            // the second was answered by case_of, found[0], found[1] and found[2] go to the first,
            // third and fourth.
            std::size_t next = 0;
            for (std::optional<history::bisect_answer>& answer : answers) {
                if (!answer) {
                    answer = std::move((*found)[next++]);
                }
            }
        }
        // Recording starts once every slot is filled, so a failure or an interrupt during the
        // bisection returns before any answer of this night is kept. The answers that case_of gave
        // are recorded as well, under the latest pass and the group's key, each with the path of
        // its log.
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const history::run_group& g = *groups[i];
            answers[i]->log = logs_of[i];
            if (status kept = history::record_bisection(db_, v.passes.back().id,
                                                        history::group_key(g), *answers[i]);
                !kept) {
                return database_failure(s, kept.error());
            }
            told += history::group_words(g, history::as_is) + "\n  " +
                    history::bisect_answer_words(*answers[i]) + "\n  log: " + logs_of[i] + "\n";
        }
        return write(told);
    }

  private:
    // The repository is one git knows, and the runner is there.
    status check_setup(const bisect_settings& settings, const std::string& log) {
        // Asking for the git folder works for a bare repository as well as for one with a work
        // tree, and changes nothing in either.
        const std::vector<std::string> asked{"git", "-C", settings.repository, "rev-parse",
                                             "--git-dir"};
        add_to_log(log, "$ " + joined(asked) + "\n");
        if (expected<std::string> known = output_of({asked, "", log, -1}); !known) {
            return fail("'bisect_repository' '" + settings.repository +
                        "' is no git repository: " + known.error());
        }
        const std::optional<platform::file_status> runner = platform::stat_path(settings.runner);
        // A folder of that name does not count. The message names the setting even when the path
        // was found by runner_program on its own.
        if (!runner || !runner->is_regular) {
            return fail("'bisect_runner' '" + settings.runner + "' is not there");
        }
        return {};
    }

    // The revision as git's full hash of its commit; a failure, the night's, when the
    // repository does not have it.
    expected<std::string> resolved(const bisect_settings& settings, const std::string& revision,
                                   const history::pass_info& pass, const std::string& log) {
        // Never an option, whatever the revision says.
        const std::vector<std::string> asked{
            "git",      "-C",      settings.repository, "rev-parse",
            "--verify", "--quiet", "--end-of-options",  revision + "^{commit}"};
        // The suffix "^{commit}" makes git follow an annotated tag to its commit and refuse a name
        // that leads to none, such as that of a file's content.
        add_to_log(log, "$ " + joined(asked) + "\n");
        expected<std::string> hash = output_of({asked, "", log, -1});
        // An interrupt is passed on as it is; otherwise it would be told as a missing revision,
        // with the advice to fetch.
        if (!hash && hash.kind() == failure_kind::interrupted) {
            return hash.failed();
        }
        const std::string full = hash ? trimmed_line(*hash) : "";
        // A full hash has 40 hex digits with SHA-1 and 64 with SHA-256. A failed command leaves
        // the text empty, so this one test refuses it too.
        if (full.size() != 40 && full.size() != 64) {
            return fail("the revision '" + revision + "' of the build of '" + pass.label +
                        "' is not in '" + settings.repository + "' (fetch it first)");
        }
        return full;
    }

    // The group as a step judges it; or its answer, when it cannot be bisected.
    expected<std::variant<group_case, history::bisect_answer>> case_of(
        const history::history_view& v, const history::run_group& g,
        const bisect_settings& settings, const std::string& log, const std::string& night_log) {
        // The bad end is the latest pass, and the group's first run stands for the whole group.
        // Precondition: the group has a run and that run has a cell in the latest pass, since both
        // are used without a test.
        const std::size_t bad = v.pass_count() - 1;
        const std::size_t run = g.runs.front();
        group_case group;
        group.words = history::group_words(g, history::as_is);
        group.run_name = v.run_names[run];
        group.machine = v.cell(run, bad)->machine;
        group.bad = v.cell(run, bad)->judged;
        group.findings = g.findings;
        group.properties = g.properties;
        group.stream = g.stream;
        group.shape = g.line;
        group.log = log;
        // The run as it was last seen before it broke, and that pass's build.
        std::optional<std::size_t> good;
        // Goes back from the pass before the bad one; passes in which the run has no cell are
        // skipped. A run seen in passes 2 and 5, with 5 the latest, gets 2 as its good end,
        // whatever its outcome was there. With a single pass the body does not run and `good`
        // stays empty.
        for (std::size_t pass = bad; pass-- > 0;) {
            if (v.cell(run, pass) != nullptr) {
                good = pass;
                break;
            }
        }
        history::bisect_answer answer;
        answer.run_name = group.run_name;
        // Set ahead so that the early returns below need only add their reason.
        answer.what = history::bisect_answer::kind::not_bisectable;
        if (!good) {
            answer.reason = "the run " + group.run_name + " was not seen before";
            return made_case(std::move(answer));
        }
        const history::outcome_info& good_outcome = *v.cell(run, *good);
        group.good = good_outcome.judged;
        // The good end is handled first, then the bad one, each writing through a pointer into
        // `group`. A build that names no revision settles this group alone with an answer, while a
        // named revision that cannot be resolved is a failure and ends the whole night.
        for (const auto& [pass, revision] :
             {std::pair{*good, &group.good_revision}, {bad, &group.bad_revision}}) {
            if (!v.passes[pass].revision) {
                answer.reason = "the build " + v.passes[pass].build + " of '" +
                                v.passes[pass].label + "' names no git revision";
                return made_case(std::move(answer));
            }
            expected<std::string> hash =
                resolved(settings, *v.passes[pass].revision, v.passes[pass], night_log);
            if (!hash) {
                return hash.failed();
            }
            *revision = std::move(*hash);
        }
        // The settings are those of the bad pass; the good end contributes its judgement, texts
        // and record.
        expected<history::pass_settings> recorded =
            history::load_pass_settings(db_, v.passes[bad].id);
        if (!recorded) {
            return database_failure(settings_, recorded.error());
        }
        group.settings = std::move(*recorded);
        // What the run was at the good end: its texts and what the comparison looks at.
        const std::vector<std::int64_t> ids{good_outcome.id};
        expected<std::unordered_map<std::int64_t, history::captured_texts>> texts =
            history::read_texts(db_, ids);
        if (!texts) {
            return database_failure(settings_, texts.error());
        }
        // An outcome without stored texts is no failure: both fields keep their initial state. The
        // record below is treated the same way.
        if (const auto found = texts->find(good_outcome.id); found != texts->end()) {
            group.good_err = found->second.err;
            group.good_out = found->second.out;
        }
        expected<std::unordered_map<std::int64_t, result_record>> compared =
            history::read_compared(db_, ids);
        if (!compared) {
            return database_failure(settings_, compared.error());
        }
        if (const auto found = compared->find(good_outcome.id); found != compared->end()) {
            group.good_record = std::move(found->second);
        }
        return made_case(std::move(group));
    }

    // Wraps a case or an answer in the variant first, which leaves the return a single conversion,
    // to expected.
    template <typename T>
    static expected<std::variant<group_case, history::bisect_answer>> made_case(T value) {
        return std::variant<group_case, history::bisect_answer>(std::move(value));
    }

    // Git ends the hash with a newline, which would make 40 characters 41 and fail the length
    // test. Text without a newline comes back whole.
    static std::string trimmed_line(const std::string& text) {
        return text.substr(0, text.find('\n'));
    }

    // Hands the text over in one piece; write_report commits the file afterwards.
    status write(const std::string& text) const {
        std::fwrite(text.data(), 1, text.size(), out_);
        return {};
    }

    // Held by reference, so the caller's objects must outlive this one; bisect_news keeps it for a
    // single statement.
    const report_settings& settings_;
    history::database& db_;
    const history::known_issues& known_;
    std::FILE* out_;
};

}  // namespace

status bisect_news(const report_settings& settings, history::database& db,
                   const history::known_issues& known, std::FILE* out) {
    return news_bisection(settings, db, known, out).run();
}

}  // namespace bisect
