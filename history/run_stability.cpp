#include "history/run_stability.hpp"

#include <algorithm>
#include <unordered_map>

#include "results/failure_lines.hpp"
#include "results/reruns.hpp"

namespace history {

namespace {

// The shape of an outcome's failure as it ended: its findings and the shape of the line it
// ended with.
std::string ended_shape(const outcome_info& o, const captured_texts& texts) {
    const std::optional<failure_line> line = failure_line_alone(texts.err, texts.out, o.machine);
    return o.findings + '\x1f' + (line ? line->stream + '\x1f' + line->shape : std::string());
}

}  // namespace

// Where the passes ran their changed runs again: which runs were flaky on each build (their
// reruns gave another result than the run's first), and which confirmed their change
// tonight.
void find_flaky(const history_view& v, history_facts& f) {
    const std::size_t latest = v.pass_count() - 1;
    f.flaky_builds.assign(v.run_names.size(), 0);
    f.confirmed.assign(v.run_names.size(), false);
    for (std::size_t pass = f.first; pass <= latest; ++pass) {
        f.rerun_passes += v.rerun_passes[pass] ? 1 : 0;
    }
    f.reruns = v.rerun_passes[latest];
    for (const auto& [where, _] : v.reruns) {
        const auto [run, pass] = where;
        const outcome_info* first = v.cell(run, pass);
        if (first == nullptr || pass < f.first) {
            continue;
        }
        std::vector<judged_outcome> reruns;
        for (const outcome_info* again : v.reruns_of(run, pass)) {
            reruns.push_back(again->judged);
        }
        const rerun_verdict verdict = verdict_of(first->judged, reruns);
        f.flaky_builds[run] += verdict == rerun_verdict::flaky ? 1 : 0;
        if (pass == latest) {
            if (verdict == rerun_verdict::flaky) {
                f.flaky_now.push_back(run);
            }
            f.confirmed[run] = verdict == rerun_verdict::confirmed;
        }
    }
    std::sort(f.flaky_now.begin(), f.flaky_now.end());
}

// Which runs are unstable tonight: those that changed often of late, but for a run that
// fails tonight in a shape it never had in the covered passes (one that never failed before
// among them), which is tonight's news whatever its earlier changes.
expected<std::vector<bool>> unstable_tonight(database& db, const history_view& v,
                                             const history_facts& f) {
    const std::size_t latest = v.pass_count() - 1;
    std::vector<bool> unstable(v.run_names.size(), false);
    // Where tonight's changed runs were run again, their reruns tell what is flaky.
    if (f.reruns) {
        return unstable;
    }
    std::vector<std::size_t> failing;  // unstable runs that fail as before: their shapes tell
    for (const std::size_t run : f.unstable) {
        const outcome_info* now = v.cell(run, latest);
        const outcome_info* before = previous_outcome(v, run, latest);
        if (now == nullptr || f.baseline_only) {
            unstable[run] = true;
            continue;
        }
        const run_change change =
            classify(before != nullptr ? &before->judged : nullptr, &now->judged);
        unstable[run] = true;
        if ((change == run_change::newly_failing || change == run_change::changed) &&
            now->judged.failing) {
            failing.push_back(run);
        }
    }
    std::vector<std::int64_t> ids;
    for (const std::size_t run : failing) {
        for (std::size_t pass = f.first; pass <= latest; ++pass) {
            if (const outcome_info* o = v.cell(run, pass); o != nullptr && o->judged.failing) {
                ids.push_back(o->id);
            }
        }
    }
    if (ids.empty()) {
        return unstable;
    }
    expected<std::unordered_map<std::int64_t, captured_texts>> texts = read_texts(db, ids);
    if (!texts) {
        return texts.failed();
    }
    static const captured_texts k_none;
    const auto texts_of = [&](const outcome_info* o) -> const captured_texts& {
        const auto found = texts->find(o->id);
        return found != texts->end() ? found->second : k_none;
    };
    for (const std::size_t run : failing) {
        const outcome_info* now = v.cell(run, latest);
        const std::string shape = ended_shape(*now, texts_of(now));
        bool had = false;
        for (std::size_t pass = f.first; pass < latest && !had; ++pass) {
            const outcome_info* o = v.cell(run, pass);
            had = o != nullptr && o->judged.failing && ended_shape(*o, texts_of(o)) == shape;
        }
        unstable[run] = had;
    }
    return unstable;
}

}  // namespace history
