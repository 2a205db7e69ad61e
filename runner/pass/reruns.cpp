#include "runner/pass/reruns.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "common/console.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "results/outcome.hpp"
#include "results/result_record.hpp"
#include "runner/pass/machine_plan.hpp"

namespace {

// A run of the pass that may be run again: its machine, as planned, and how it came out.
struct candidate {
    std::size_t machine = 0;
    planned_run run;
    std::string name;
    bool changed = false;
    judged_outcome first;
};

// The run's document judged, with its values; none when it does not parse.
std::optional<judged_outcome> judged_document(const std::string& path, const judging& rules) {
    const expected<result_record> record = read_result_record(path, record_reading::with_compared);
    if (!record) {
        return std::nullopt;
    }
    return judge_record(*record, rules);
}

// Which of the candidates changed against their documents in the reference folder, by the
// outcome model: read on every processor, since a pass has tens of thousands of them.
void judge_candidates(std::vector<candidate>& candidates, const pass_plan& pass,
                      const std::string& reference) {
    const judging rules = pass.settings.judging_rules();
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < candidates.size();) {
            candidate& c = candidates[i];
            const std::string document = c.name + ".xml";
            const std::optional<judged_outcome> before =
                judged_document(join_path(reference, document), rules);
            const std::optional<judged_outcome> now =
                judged_document(join_path(pass.output_folder(), document), rules);
            // A run the pass before did not have, or one of the two that does not parse, has
            // nothing to be set against.
            if (before && now) {
                c.first = *now;
                c.changed = classify(&*before, &*now) != run_change::same;
            }
        }
    };
    const unsigned threads =
        std::max(1u, std::min(static_cast<unsigned>(platform::processor_count()), 16u));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }
}

std::string rerun_document(const std::string& run, int k) {
    return run + "." + std::to_string(k) + ".xml";
}

// The figures file of the reruns: in their folder, named as the pass's is.
std::string rerun_figures_path(const pass_plan& pass) {
    const std::string name = pass.role == pass_role::shard
                                 ? std::string(k_shard_figures_prefix) +
                                       std::to_string(pass.shard_number) + "of" +
                                       std::to_string(pass.shard_count) + ".txt"
                                 : std::string(k_figures_name);
    return join_path(join_path(pass.output_folder(), std::string(k_reruns_folder)), name);
}

// How the reruns of a run came out against its first run: flaky when any gave another
// result, confirmed when all gave its own.
struct rerun_verdict {
    int kept = 0;
    bool flaky = false;
};
rerun_verdict verdict_of(const candidate& c, const pass_plan& pass, int reruns) {
    rerun_verdict v;
    const std::string folder = join_path(pass.output_folder(), std::string(k_reruns_folder));
    for (int k = 1; k <= reruns; ++k) {
        const std::optional<judged_outcome> again = judged_document(
            join_path(folder, rerun_document(c.name, k)), pass.settings.judging_rules());
        if (!again) {
            continue;
        }
        ++v.kept;
        v.flaky = v.flaky || classify(&c.first, &*again) != run_change::same;
    }
    return v;
}

std::string names_of(const std::vector<std::string>& runs) {
    constexpr std::size_t k_named = 10;
    std::string out;
    for (std::size_t i = 0; i < runs.size() && i < k_named; ++i) {
        out += (out.empty() ? "" : ", ") + runs[i];
    }
    if (runs.size() > k_named) {
        out += " and " + std::to_string(runs.size() - k_named) + " more";
    }
    return out;
}

}  // namespace

std::optional<std::string> rerun_reference_of(const pass_plan& pass) {
    const runner_settings& s = pass.settings;
    if (is_set(s.rerun_reference)) {
        return *s.rerun_reference;
    }
    if (is_set(s.figures_folder)) {
        return *s.figures_folder;
    }
    return std::nullopt;
}

std::optional<runner_end> rerun_changed_runs(const pass_plan& pass,
                                             const run_environment& environment,
                                             const driver_list& drivers,
                                             process_supervisor& supervisor, pass_journal& journal,
                                             pass_totals& totals) {
    const int reruns = pass.settings.rerun_changed;
    const std::optional<std::string> reference = rerun_reference_of(pass);
    if (reruns <= 0) {
        return std::nullopt;
    }
    const std::optional<platform::file_status> there =
        reference ? platform::stat_path(*reference) : std::nullopt;
    if (!there || !there->is_folder) {
        console::line(reference ? "no reruns: the pass before, '" + *reference + "', is not there"
                                : std::string("no reruns: no pass before is named "
                                              "(rerun_reference or figures_folder)"));
        return std::nullopt;
    }
    std::vector<candidate> candidates;
    for (std::size_t m = 0; m < drivers.size(); ++m) {
        for (planned_step& step : plan_machine(pass, drivers[m]).steps) {
            if (!step.test) {
                continue;
            }
            const std::string name = run_name(step.test->run);
            if (platform::stat_path(join_path(pass.output_folder(), name + ".xml"))) {
                candidates.push_back({m, std::move(*step.test), name, false, {}});
            }
        }
    }
    judge_candidates(candidates, pass, *reference);
    std::erase_if(candidates, [](const candidate& c) { return !c.changed; });
    console::line("");
    console::line(
        "runs that changed against '" + *reference + "': " + std::to_string(candidates.size()) +
        (candidates.empty()
             ? ""
             : ", each run again " + std::to_string(reruns) + (reruns == 1 ? " time" : " times")));
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Each rerun a job of its own, so that it is journaled as soon as it is kept; but for
    // the reruns a try before kept.
    driver_list machines;
    std::vector<machine_plan> plans;
    for (const candidate& c : candidates) {
        for (int k = 1; k <= reruns; ++k) {
            const std::string document = rerun_document(c.name, k);
            if (journal.rerun_done(document)) {
                continue;
            }
            machines.push_back(drivers[c.machine]);
            planned_run again = c.run;
            again.rerun_document = document;
            plans.emplace_back().steps.push_back({"", std::move(again)});
        }
    }
    const std::string folder = join_path(pass.output_folder(), std::string(k_reruns_folder));
    if (status made = platform::make_directories(folder); !made) {
        return aborted("could not make the reruns' folder: " + made.error());
    }
    figures_file figures(rerun_figures_path(pass));
    const status opened = pass.settings.resume ? figures.keep() : figures.start();
    if (!opened) {
        return aborted("could not write the reruns' figures: " + opened.error());
    }
    if (!machines.empty()) {
        pass_totals rerun_totals;
        std::optional<runner_end> end =
            run_machines(pass, environment, machines, supervisor, journal, figures, rerun_totals,
                         {}, rerun_work{&plans});
        (void)figures.sync();  // what is not on the disk yet is told by the rerun's document
        totals.unsaved_documents += rerun_totals.unsaved_documents;
        if (end) {
            return end;
        }
    }
    std::vector<std::string> flaky, confirmed;
    for (const candidate& c : candidates) {
        const rerun_verdict v = verdict_of(c, pass, reruns);
        (v.flaky ? flaky : confirmed).push_back(c.name);
    }
    console::line("");
    console::line("reruns: " + std::to_string(flaky.size()) + " flaky on this build" +
                  (flaky.empty() ? "" : " (" + names_of(flaky) + ")") + ", " +
                  std::to_string(confirmed.size()) + " confirmed" +
                  (confirmed.empty() ? "" : " (" + names_of(confirmed) + ")"));
    return std::nullopt;
}
