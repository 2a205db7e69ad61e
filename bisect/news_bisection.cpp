#include "bisect/news_bisection.hpp"

#include <cstdio>
#include <cstdlib>

#include "bisect/bisection.hpp"
#include "bisect/bounded_run.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/walk.hpp"
#include "history/history_report.hpp"
#include "history/history_schema.hpp"
#include "history/history_words.hpp"

namespace bisect {

namespace {

// The runner: as the settings name it, else the one beside this program, else the first
// on the search path.
std::string runner_program(const report_settings& s) {
    if (is_set(s.bisect_runner)) {
        return *s.bisect_runner;
    }
    if (const std::optional<std::string> self = platform::resolved_path("/proc/self/exe")) {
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
        name += plain ? c : '_';
    }
    return name.substr(0, 100);
}

// The folder of the logs beside the report: "bisect.txt" has "bisect_logs/".
std::string logs_folder(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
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
        std::vector<const history::run_group*> groups;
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
        if (groups.empty()) {
            return write(told);
        }
        // One bisection of a repository at a time.
        const expected<platform::held_lock> lock =
            platform::lock_folder(*s.bisect_repository, platform::lock_kind::exclusive);
        if (!lock) {
            return lock.failed();
        }
        if (!lock->taken()) {
            return fail("another bisection of '" + *s.bisect_repository + "' runs" +
                        (lock->holder > 0 ? " (process " + std::to_string(lock->holder) + ")"
                                          : std::string()));
        }
        const std::string logs = logs_folder(s.output_file.value_or("bisect.txt"));
        if (status made = platform::make_directories(logs); !made) {
            return made;
        }
        bisect_settings settings{
            *s.bisect_repository,
            *s.bisect_build_command,
            *s.bisect_emulator,
            runner_program(s),
            std::int64_t{s.bisect_build_seconds} * 1000,
            std::int64_t{s.bisect_run_seconds} * 1000,
            platform::monotonic_ms() + std::int64_t{s.bisect_total_seconds} * 1000,
            s.judging_rules()};
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const history::run_group& g = *groups[i];
            const std::string log =
                join_path(logs, file_name_part(latest) + "." + std::to_string(i + 1) + ".log");
            (void)platform::remove_file(log);  // an earlier morning's, told anew
            expected<history::bisect_answer> answer = bisect_one(v, g, settings, log);
            if (!answer) {
                return answer.failed();
            }
            if (status kept = history::record_bisection(db_, v.passes.back().id,
                                                        history::group_key(g), *answer);
                !kept) {
                return database_failure(s, kept.error());
            }
            told += history::group_words(g, history::as_is) + "\n  " +
                    history::bisect_answer_words(*answer) + "\n  log: " + log + "\n";
        }
        return write(told);
    }

  private:
    expected<history::bisect_answer> bisect_one(const history::history_view& v,
                                                const history::run_group& g,
                                                const bisect_settings& settings,
                                                const std::string& log) {
        const std::size_t bad = v.pass_count() - 1;
        const std::size_t run = g.runs.front();
        group_to_bisect group;
        group.words = history::group_words(g, history::as_is);
        group.run_name = v.run_names[run];
        group.machine = v.cell(run, bad)->machine;
        group.bad = v.cell(run, bad)->judged;
        // The run as it was last seen before it broke, and that pass's build.
        std::optional<std::size_t> good;
        for (std::size_t pass = bad; pass-- > 0;) {
            if (v.cell(run, pass) != nullptr) {
                good = pass;
                break;
            }
        }
        history::bisect_answer answer;
        answer.run_name = group.run_name;
        answer.what = history::bisect_answer::kind::not_bisectable;
        if (!good) {
            answer.reason = "the run " + group.run_name + " was not seen before";
            return answer;
        }
        group.good = v.cell(run, *good)->judged;
        for (const auto& [pass, revision] :
             {std::pair{*good, &group.good_revision}, {bad, &group.bad_revision}}) {
            if (!v.passes[pass].revision) {
                answer.reason = "the build " + v.passes[pass].build + " of '" +
                                v.passes[pass].label + "' names no git revision";
                return answer;
            }
            *revision = *v.passes[pass].revision;
        }
        expected<history::pass_settings> recorded =
            history::load_pass_settings(db_, v.passes[bad].id);
        if (!recorded) {
            return database_failure(settings_, recorded.error());
        }
        group.settings = std::move(*recorded);
        // A scratch folder of its own, gone afterwards whatever happened.
        expected<std::string> scratch = platform::make_temporary_folder("vtl-bisect");
        if (!scratch) {
            return scratch.failed();
        }
        expected<history::bisect_answer> found = bisect_group(group, settings, *scratch, log);
        // What cannot be removed of it is the system's to clear with its temporary files.
        (void)clear_folder(*scratch, clearing::folder_too);
        return found;
    }

    status write(const std::string& text) const {
        std::fwrite(text.data(), 1, text.size(), out_);
        return {};
    }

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
