/*
 * Works out how long the latest pass's regressions have lasted, in passes and in days, and picks
 * the line that tells each failure. Both results are indexed by run and as long as `run_names`,
 * with none where there is nothing to tell. The database is asked only for what the view lacks:
 * streaks that began before it, and the captured texts.
 */
#include "history/failing_ages.hpp"

#include <cstdio>
#include <map>
#include <unordered_set>

namespace history {

namespace {

// The days of a civil date since 1970-01-01.
long days_from_civil(int y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, so that a leap day is the last day
    // of its year.
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
}

std::optional<long> day_of(const std::string& recorded) {
    int y = 0;
    unsigned m = 0, d = 0;
    char end = 0;
    // The fourth conversion takes whatever follows the date, so a bare date reads three and one
    // with a time four.
    if (std::sscanf(recorded.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &end) < 3 || m < 1 || m > 12 ||
        d < 1 || d > 31) {
        return std::nullopt;
    }
    return days_from_civil(y, m, d);
}

}  // namespace

std::optional<int> days_between(const std::string& from, const std::string& to) {
    const std::optional<long> a = day_of(from), b = day_of(to);
    if (!a || !b) {
        return std::nullopt;
    }
    // Times of day do not count, and the result is negative when `to` is the earlier date.
    return static_cast<int>(*b - *a);
}

expected<std::vector<std::optional<failing_age>>> failing_ages(
    database& db, const history_view& v, const std::vector<regression>& regressions) {
    std::vector<std::optional<failing_age>> ages(v.run_names.size());
    if (v.pass_count() == 0) {
        return ages;
    }
    const pass_info& latest = v.passes.back();
    std::map<std::int64_t, std::size_t> in_view;
    for (std::size_t i = 0; i < v.pass_count(); ++i) {
        in_view.emplace(v.passes[i].id, i);
    }
    // A streak that began before the view is counted by the database, once for each pass it
    // began in.
    std::map<std::int64_t, std::size_t> counted;
    for (const regression& r : regressions) {
        if (!r.since) {
            continue;
        }
        failing_age age{*r.since, 1, days_between(r.since->recorded_at, latest.recorded_at)};
        if (const auto at = in_view.find(r.since->id); at != in_view.end()) {
            // A streak that began at index 7 of 10 passes has 3: those at 7, 8 and 9.
            age.passes = v.pass_count() - at->second;
        } else if (const auto known = counted.find(r.since->id); known != counted.end()) {
            age.passes = known->second;
        } else {
            const expected<std::size_t> passes = passes_from(db, r.since->id, latest.id);
            if (!passes) {
                return passes.failed();
            }
            age.passes = counted.emplace(r.since->id, *passes).first->second;
        }
        ages[r.run] = std::move(age);
    }
    return ages;
}

status find_failure_lines(database& db, const history_view& v, const std::vector<std::size_t>& runs,
                          std::vector<std::optional<failure_line>>& lines) {
    lines.resize(v.run_names.size());
    if (v.pass_count() == 0) {
        return {};
    }
    const std::size_t latest = v.pass_count() - 1;
    std::vector<std::int64_t> wanted;
    std::unordered_set<std::int64_t> asked;
    for (const std::size_t run : runs) {
        // An outcome already asked for is not asked for twice.
        if (const outcome_info* o = v.cell(run, latest);
            o != nullptr && asked.insert(o->id).second) {
            wanted.push_back(o->id);
        }
    }
    const expected<std::unordered_map<std::int64_t, captured_texts>> texts = read_texts(db, wanted);
    if (!texts) {
        return texts.failed();
    }
    for (const std::size_t run : runs) {
        const outcome_info* o = v.cell(run, latest);
        if (o == nullptr) {
            continue;
        }
        if (const auto found = texts->find(o->id); found != texts->end()) {
            lines[run] = failure_line_alone(found->second.err, found->second.out, o->machine);
        }
    }
    return {};
}

}  // namespace history
