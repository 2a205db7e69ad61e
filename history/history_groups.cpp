#include "history/history_groups.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "results/comparison.hpp"
#include "results/failure_lines.hpp"

namespace history {

// What the listing says the groups' machines share far more often than the pass's.
void name_suspects(const history_view& v, const listing_map& listing,
                   std::vector<run_group>& groups) {
    const std::size_t latest = v.pass_count() - 1;
    std::unordered_set<std::string> pass_machines;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* o = v.cell(run, latest);
        if (o != nullptr && listing.count(o->machine) != 0) {
            pass_machines.insert(o->machine);
        }
    }
    // How many of the pass's machines each component is in, and a print of which: a chip
    // and the device it is named after cover the same machines.
    std::unordered_map<std::string, std::size_t> in_pass;
    std::unordered_map<std::string, std::uint64_t> machines_print;
    for (const std::string& machine : pass_machines) {
        const std::uint64_t print = std::hash<std::string>{}(machine)*0x9E3779B97F4A7C15ULL;
        for (const std::string& component : listing.at(machine)) {
            ++in_pass[component];
            machines_print[component] += print ^ (print >> 29);
        }
    }
    for (run_group& g : groups) {
        std::unordered_set<std::string> machines;
        for (const std::size_t run : g.runs) {
            const std::string& machine = v.cell(run, latest)->machine;
            if (pass_machines.count(machine) != 0) {
                machines.insert(machine);
            }
        }
        std::unordered_map<std::string, std::size_t> with;
        for (const std::string& machine : machines) {
            for (const std::string& component : listing.at(machine)) {
                ++with[component];
            }
        }
        const std::size_t group = machines.size();
        const std::size_t pass = pass_machines.size();
        if (pass <= group) {
            continue;  // no other machine to set the group against
        }
        for (const auto& [component, count] : with) {
            // count / group >= 4 * (in the others) / (the others), in whole numbers.
            const std::size_t in_others = in_pass[component] - count;
            if (count >= 2 && 2 * count >= group &&
                count * (pass - group) >= 4 * in_others * group) {
                g.suspects.push_back({component, count, group, in_pass[component], pass, {}});
            }
        }
        auto score = [](const suspect& s) {
            return 2.0 * static_cast<double>(s.with) / static_cast<double>(s.group + s.in_pass);
        };
        // A device before what else names it.
        const auto device_first = [](const suspect& a, const suspect& b) {
            const bool a_device = a.component.rfind("device ", 0) == 0;
            const bool b_device = b.component.rfind("device ", 0) == 0;
            return a_device != b_device ? a_device : a.component < b.component;
        };
        std::sort(g.suspects.begin(), g.suspects.end(), [&](const suspect& a, const suspect& b) {
            if (score(a) != score(b)) {
                return score(a) > score(b);
            }
            return a.with != b.with ? a.with > b.with : device_first(a, b);
        });
        // Components in the very same machines are one suspect, named once with the others'
        // names beside.
        std::vector<suspect> named;
        for (suspect& s : g.suspects) {
            const auto same = std::find_if(named.begin(), named.end(), [&](const suspect& n) {
                return n.with == s.with && n.in_pass == s.in_pass &&
                       machines_print[n.component] == machines_print[s.component];
            });
            if (same == named.end()) {
                named.push_back(std::move(s));
            } else {
                same->also.push_back(std::move(s.component));
            }
        }
        g.suspects = std::move(named);
        if (g.suspects.size() > k_most_suspects) {
            g.suspects.resize(k_most_suspects);
        }
    }
}

// The lines of the runs, by run.
std::unordered_map<std::size_t, run_line> lines_of(
    const history_view& v, const std::vector<std::size_t>& runs,
    const std::unordered_map<std::int64_t, captured_texts>& texts,
    const std::unordered_map<std::int64_t, result_record>& compared) {
    const std::size_t latest = v.pass_count() - 1;
    static const captured_texts k_none;
    auto texts_of = [&](const outcome_info* o) -> const captured_texts& {
        const auto found = texts.find(o->id);
        return found != texts.end() ? found->second : k_none;
    };
    std::unordered_map<std::size_t, run_line> lines;
    for (const std::size_t run : runs) {
        const outcome_info* now = v.cell(run, latest);
        const outcome_info* was = previous_outcome(v, run, latest);
        run_line& l = lines[run];
        // A run seen for the first time has no line that is new against what it was: the
        // line it ended with tells its failure.
        if (was == nullptr) {
            if (std::optional<failure_line> line =
                    failure_line_alone(texts_of(now).err, texts_of(now).out, now->machine)) {
                l.stream = std::move(line->stream);
                l.shape = std::move(line->shape);
                l.line = std::move(line->line);
            }
            continue;
        }
        const auto before = compared.find(was->id), after = compared.find(now->id);
        if (classify(&was->judged, &now->judged) == run_change::changed &&
            before != compared.end() && after != compared.end()) {
            for (const property_difference& d : compare_records(before->second, after->second)) {
                l.properties += (l.properties.empty() ? "" : ", ") + std::string(d.property);
            }
        }
        if (std::optional<failure_line> line =
                failure_line_of(texts_of(was).err, texts_of(was).out, texts_of(now).err,
                                texts_of(now).out, now->machine)) {
            l.stream = std::move(line->stream);
            l.shape = std::move(line->shape);
            l.line = std::move(line->line);
        }
    }
    return lines;
}

// The runs grouped by their findings, what changed in them and the shape of their first new
// line, the largest group first.
std::vector<run_group> grouped(const history_view& v, const std::vector<std::size_t>& runs,
                               const std::unordered_map<std::size_t, run_line>& lines) {
    const std::size_t latest = v.pass_count() - 1;
    using group_key = std::tuple<std::string, std::string, std::string, std::string>;
    std::map<group_key, std::vector<std::size_t>> groups;
    for (const std::size_t run : runs) {
        const run_line& l = lines.at(run);
        groups[{v.cell(run, latest)->findings, l.properties, l.stream, l.shape}].push_back(run);
    }
    // Runs alone with their line, by findings and what changed: many of them are one group.
    using group_at = std::map<group_key, std::vector<std::size_t>>::iterator;
    std::map<std::pair<std::string, std::string>, std::vector<group_at>> alone;
    for (auto at = groups.begin(); at != groups.end(); ++at) {
        if (at->second.size() == 1 && !std::get<2>(at->first).empty()) {
            alone[{std::get<0>(at->first), std::get<1>(at->first)}].push_back(at);
        }
    }
    std::vector<run_group> out;
    for (const auto& [kind, of] : alone) {
        if (of.size() <= k_most_groups_of_one) {
            continue;
        }
        run_group g;
        g.findings = kind.first;
        g.properties = kind.second;
        g.own_lines = true;
        for (const group_at at : of) {
            g.runs.push_back(at->second.front());
            groups.erase(at);
        }
        std::sort(g.runs.begin(), g.runs.end());
        out.push_back(std::move(g));
    }
    for (auto& [key, of] : groups) {
        run_group g;
        std::tie(g.findings, g.properties, g.stream, g.line) = key;
        g.example = lines.at(of.front()).line;
        g.runs = std::move(of);
        out.push_back(std::move(g));
    }
    // The largest first, those whose runs each have a line of their own after the others.
    std::stable_sort(out.begin(), out.end(), [](const run_group& a, const run_group& b) {
        if (a.own_lines != b.own_lines) {
            return b.own_lines;
        }
        return a.runs.size() > b.runs.size();
    });
    return out;
}

// Where each group's runs were last good, the pass of the outcome each had before.
void find_builds(const history_view& v, std::vector<run_group>& groups) {
    const std::size_t latest = v.pass_count() - 1;
    for (run_group& g : groups) {
        for (const std::size_t run : g.runs) {
            const std::optional<std::size_t> good = previous_pass(v, run, latest);
            if (!good) {
                continue;
            }
            if (!g.builds) {
                g.builds = build_range{*good, *good, latest};
            }
            g.builds->good_first = std::min(g.builds->good_first, *good);
            g.builds->good_last = std::max(g.builds->good_last, *good);
        }
    }
}

}  // namespace history
