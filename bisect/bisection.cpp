/*
 * Narrows each group's stretch of commits until one commit, or a short list of suspects, is left,
 * with all groups sharing one worktree. Each group becomes a search that is either open or closed
 * with an answer; the loops pass over closed ones, so closing a search is how any stage takes it
 * out of the work. The ranges are listed first, then both ends are tried, and only then are the
 * ranges halved. A problem with one group closes that group alone, while a returned failure drops
 * the answers of all of them.
 */
#include "bisect/bisection.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "bisect/bounded_run.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "report/line_diff.hpp"

namespace bisect {

namespace {

using answer_kind = history::bisect_answer::kind;

// Ends the text with exactly one added newline unless it already has one, so messages never run
// together; an empty line becomes a blank line in the log.
void say(const std::string& log, const std::string& line) {
    add_to_log(log, !line.empty() && line.back() == '\n' ? line : line + "\n");
}

// One group's search: its commits, from the good revision along the first parents to the
// bad one, and what is known of them.
struct search {
    // Points into the caller's vector, which has to outlive the search.
    const group_case* group = nullptr;
    // Oldest first: entry 0 is the good revision and the last entry the bad one. index_of is the
    // reverse lookup, filled once the list is complete.
    std::vector<std::string> commits;
    std::unordered_map<std::string, std::size_t> index_of;
    // Once the range is found lo < hi holds, because each commit tried lies strictly between them
    // and becomes the new lo, the new hi or a skip. Until the ends are confirmed they are only
    // what the history recorded.
    std::size_t lo = 0, hi = 0;  // the last known good, the first known bad
    // The single runs' verdicts by index into commits, kept even when they disagree, so that the
    // reasons given later can quote them.
    std::map<std::size_t, std::vector<verdict>> seen;
    // Indexes are never taken out, even when the range moves past them, so its size counts the
    // skips of the whole search.
    std::set<std::size_t> skipped;
    history::bisect_answer answer;
    bool open = true;

    const std::string& log() const { return group->log; }
    void close(answer_kind what, std::string reason) {
        answer.what = what;
        answer.reason = std::move(reason);
        open = false;
    }
    // Where the revision stands strictly inside the range still open; none elsewhere.
    std::optional<std::size_t> inside(const std::string& revision) const {
        // The ends are left out because they have been judged already: with lo 2 and hi 5 only
        // indexes 3 and 4 qualify. A closed search has no inside, so it never joins another
        // group's build.
        const auto found = index_of.find(revision);
        if (!open || found == index_of.end() || found->second <= lo || found->second >= hi) {
            return std::nullopt;
        }
        return found->second;
    }
};

class joint_bisection {
  public:
    joint_bisection(const std::vector<group_case>& groups, const bisect_settings& settings)
        : settings_(settings) {
        // The vector is filled here and not resized afterwards: builds_of_ and the lists of users
        // hold pointers to its elements, which a reallocation would leave dangling.
        for (const group_case& g : groups) {
            search s;
            s.group = &g;
            s.answer.run_name = g.run_name;
            s.answer.log = g.log;
            searches_.push_back(std::move(s));
        }
    }

    expected<std::vector<history::bisect_answer>> run(const std::string& scratch) {
        for (search& s : searches_) {
            say(s.log(), "bisecting " + s.group->words + "\nthe run " + s.group->run_name +
                             " between the good revision " + s.group->good_revision +
                             " and the bad revision " + s.group->bad_revision);
            // Only an interrupt comes back as a failure here; a range that cannot be listed closes
            // its own search and the others go on.
            if (status ranged = find_range(s); !ranged) {
                return ranged.failed();
            }
        }
        // When no range could be searched, no worktree is made and the answers already set are
        // returned.
        const search* first = first_open();
        if (first != nullptr) {
            expected<workspace> made =
                workspace::make(settings_, scratch, first->group->bad_revision, first->log());
            if (!made) {
                if (made.kind() == failure_kind::interrupted) {
                    return made.failed();
                }
                // Without a worktree nothing can be tried, so each group still open gets the same
                // reason, and the answers are still returned as a success.
                for (search& s : searches_) {
                    if (s.open) {
                        s.close(answer_kind::not_bisectable, made.error());
                    }
                }
            } else {
                space_.emplace(std::move(*made));
                if (status searched = confirm_and_search(); !searched) {
                    return searched.failed();
                }
            }
        }
        std::vector<history::bisect_answer> answers;
        for (search& s : searches_) {
            // Reads 0 for a search that took part in no build, since the map makes the missing
            // entry. The count has to be set before the answer is put in words and moved out.
            s.answer.builds = builds_of_[&s];
            say(s.log(), "answer: " + history::bisect_answer_words(s.answer));
            answers.push_back(std::move(s.answer));
        }
        return answers;
    }

  private:
    const search* first_open() const {
        for (const search& s : searches_) {
            if (s.open) {
                return &s;
            }
        }
        return nullptr;
    }

    // The group's commits, when its good revision is an ancestor of its bad one.
    status find_range(search& s) {
        const group_case& g = *s.group;
        const std::vector<std::string> ancestor{
            "git",           "-C",          settings_.repository, "merge-base", "--is-ancestor",
            g.good_revision, g.bad_revision};
        say(s.log(), "$ " + joined(ancestor));
        const run_end is = run_bounded({ancestor, "", s.log(), -1});
        if (is.interrupted) {
            return fail("the bisection was interrupted", failure_kind::interrupted);
        }
        // Git answers this question with 0 for yes and 1 for no. Other codes mean git itself had
        // trouble; they go on to the listing, where a failure closes the search with git's own
        // error as the reason.
        if (is.exit_code == 1) {
            s.close(answer_kind::not_bisectable, "the good build is no ancestor of the bad one");
            return {};
        }
        const std::vector<std::string> list{"git",
                                            "-C",
                                            settings_.repository,
                                            "rev-list",
                                            "--first-parent",
                                            "--reverse",
                                            g.good_revision + ".." + g.bad_revision};
        say(s.log(), "$ " + joined(list));
        expected<std::string> listed = output_of({list, "", s.log(), -1});
        if (!listed) {
            if (listed.kind() == failure_kind::interrupted) {
                return listed.failed();
            }
            s.close(answer_kind::not_bisectable,
                    "git could not list the commits: " + listed.error());
            return {};
        }
        // The range good..bad leaves out the good revision itself, so it is put in front by hand
        // to give lo a place at index 0.
        s.commits.push_back(g.good_revision);
        for (const std::string& line : lines_of(*listed)) {
            if (!line.empty()) {
                s.commits.push_back(line);
            }
        }
        // Fewer than two entries means git listed nothing, as when both ends are the same
        // revision. The comparison with the last entry relies on bad_revision being a full hash,
        // the form rev-list prints.
        if (s.commits.size() < 2 || s.commits.back() != g.bad_revision) {
            s.close(answer_kind::not_bisectable,
                    "no line of first parents leads from the good build to the bad one");
            return {};
        }
        for (std::size_t i = 0; i < s.commits.size(); ++i) {
            s.index_of.emplace(s.commits[i], i);
        }
        // With 8 commits listed, commits has 9 entries and hi is 8, while lo stays at 0.
        s.hi = s.commits.size() - 1;
        say(s.log(), std::to_string(s.commits.size() - 1) +
                         " commits from the good revision to the bad one");
        return {};
    }

    // Besides answering, this closes every open search as stopped, so callers can simply return
    // success. It is asked before a build, not during one: a step once begun is finished even if
    // the deadline passes meanwhile.
    bool out_of_time() {
        if (platform::monotonic_ms() < settings_.deadline) {
            return false;
        }
        for (search& s : searches_) {
            if (s.open) {
                s.close(answer_kind::stopped, "the night's time for bisections is spent");
            }
        }
        return true;
    }

    // Builds the revision for the groups that need it, told in the log of the first; the
    // others' logs say where. Whether it built.
    expected<bool> build_for(const std::string& revision, const std::vector<search*>& users) {
        std::string why;
        const std::string& log = users.front()->log();
        // The workspace gives its last answer again without building when the revision is
        // unchanged, and the difference is then 0. A real build counts 1 for each group that uses
        // it, so the groups' counts can add up to more than the builds made.
        const int before = space_->builds();
        expected<bool> built = space_->build(revision, log, why);
        if (!built) {
            return built;
        }
        for (search* s : users) {
            builds_of_[s] += space_->builds() - before;
            if (s != users.front()) {
                say(s->log(), "built " + revision + " (told in " + log +
                                  "): " + (*built ? "it built" : "it does not build"));
            }
        }
        return built;
    }

    // Two runs of the group with the build: their verdict when they agree, skipped when
    // they do not.
    expected<verdict> twice(search& s, std::size_t index) {
        // Expects no earlier verdicts for this index, as it reads entries 0 and 1 after adding
        // two. That holds because the ends are tried once each and next_of gives neither an end
        // nor a skipped commit.
        std::vector<verdict>& seen = s.seen[index];
        for (int i = 0; i < 2; ++i) {
            expected<verdict> v = space_->run(*s.group, s.log());
            if (!v) {
                return v;
            }
            seen.push_back(*v);
        }
        if (seen[0] != seen[1]) {
            say(s.log(), std::string("the two runs gave ") + verdict_words(seen[0]) + " and " +
                             verdict_words(seen[1]) + ": skipped");
            // Untestable stands here for "no agreement"; the two real verdicts stay in seen.
            return verdict::untestable;
        }
        return seen[0];
    }

    // The breakage on the builds of both ends, then the search.
    status confirm_and_search() {
        // The bad end goes first, so a group whose breakage does not show again is closed before
        // its good revision is built.
        for (const bool bad_end : {true, false}) {
            // Groups that share an end are gathered under its hash and share one build. The map is
            // made afresh for the second end, which leaves out the searches closed at the first.
            std::map<std::string, std::vector<search*>> by_revision;
            for (search& s : searches_) {
                if (s.open) {
                    by_revision[bad_end ? s.group->bad_revision : s.group->good_revision].push_back(
                        &s);
                }
            }
            for (auto& [revision, users] : by_revision) {
                if (out_of_time()) {
                    return {};
                }
                expected<bool> built = build_for(revision, users);
                if (!built) {
                    return built.failed();
                }
                for (search* s : users) {
                    if (!*built) {
                        // A commit in the middle can be skipped, but an end that does not build
                        // leaves the range without a known limit, so the search closes.
                        s->close(answer_kind::not_bisectable,
                                 "the revision " + revision + " does not build");
                        continue;
                    }
                    const verdict wanted = bad_end ? verdict::bad : verdict::good;
                    expected<verdict> seen = twice(*s, bad_end ? s->hi : s->lo);
                    if (!seen) {
                        return seen.failed();
                    }
                    // Two runs that disagree come back as untestable and so end here too; the
                    // reason quotes both runs from seen.
                    if (*seen != wanted) {
                        const std::vector<verdict>& runs = s->seen[bad_end ? s->hi : s->lo];
                        s->close(answer_kind::did_not_reproduce,
                                 "the build of " + revision + " did not give a result " +
                                     verdict_words(wanted) + " twice: it gave " +
                                     verdict_words(runs[0]) + ", then " + verdict_words(runs[1]));
                    }
                }
            }
        }
        for (search& s : searches_) {
            if (s.open) {
                say(s.log(), "the breakage reproduces: bisecting");
            }
        }
        return search_by_halves();
    }

    // The commit to try next in the group's range: the middle one, else the nearest to it
    // that is not skipped; none when every one between is.
    static std::optional<std::size_t> next_of(const search& s) {
        // With lo 0, hi 8 and index 4 skipped, the tries go 5, 3, 6, 2 and so on, the later commit
        // first at equal distance. The std::min keeps the unsigned subtraction from wrapping below
        // 0; the 0 it gives instead fails the test against lo.
        const std::size_t middle = s.lo + (s.hi - s.lo) / 2;
        for (std::size_t d = 0; d <= s.hi - s.lo; ++d) {
            for (const std::size_t at : {middle + d, middle - std::min(d, middle)}) {
                if (at > s.lo && at < s.hi && s.skipped.count(at) == 0) {
                    return at;
                }
            }
        }
        return std::nullopt;
    }

    // Each turn closes a search, moves an end of the widest one or adds to its skips, so the loop
    // comes to an end. For example, from lo 0 and hi 8, a good 4, a bad 6 and a bad 5 leave lo 4
    // and hi 5: commit 5 is the first bad one.
    status search_by_halves() {
        for (;;) {
            search* widest = nullptr;
            for (search& s : searches_) {
                // The strict comparison keeps the earlier group when two ranges are equally wide.
                if (s.open && (widest == nullptr || s.hi - s.lo > widest->hi - widest->lo)) {
                    widest = &s;
                }
            }
            if (widest == nullptr) {
                return {};
            }
            // Nothing is left between the ends. The call closes the search unless it was
            // interrupted, so the next turn picks another.
            if (widest->hi - widest->lo == 1) {
                if (status answered = answer(*widest); !answered) {
                    return answered;
                }
                continue;
            }
            const std::optional<std::size_t> next = next_of(*widest);
            if (!next) {
                std::string left;
                // The bad end belongs on the list, as the skipped commits before it may or may not
                // hold the change. With lo 3, hi 6 and both 4 and 5 skipped, the list names 4, 5
                // and 6.
                for (std::size_t at = widest->lo + 1; at <= widest->hi; ++at) {
                    left += (left.empty() ? "" : ", ") + widest->commits[at].substr(0, 12);
                }
                widest->answer.skips = static_cast<std::int64_t>(widest->skipped.size());
                widest->close(answer_kind::no_single_commit,
                              "the first bad commit is one of the commits that do not build or "
                              "fail another way: " +
                                  left);
                continue;
            }
            if (out_of_time()) {
                return {};
            }
            const std::string revision = widest->commits[*next];
            std::vector<search*> users{widest};
            // Other groups join whenever this commit lies inside their range, even far from their
            // own middle: a run is then enough to narrow them without another build.
            for (search& s : searches_) {
                if (&s != widest && s.inside(revision)) {
                    users.push_back(&s);
                }
            }
            expected<bool> built = build_for(revision, users);
            if (!built) {
                return built.failed();
            }
            for (search* s : users) {
                // The same commit can have a different index in each group, hence the lookup. It
                // has a value because no range changes between the choice of users and this
                // group's own turn.
                const std::size_t at = *s->inside(revision);
                if (!*built) {
                    s->skipped.insert(at);
                    continue;
                }
                expected<verdict> seen = twice(*s, at);
                if (!seen) {
                    return seen.failed();
                }
                if (*seen == verdict::good) {
                    s->lo = at;
                } else if (*seen == verdict::bad) {
                    s->hi = at;
                } else {
                    // Neither good nor bad tells which half holds the change, so the ends stay and
                    // only this commit is ruled out for next_of.
                    s->skipped.insert(at);
                }
            }
        }
    }

    // The first bad commit, once its parent is the last good one: checked, then told.
    status answer(search& s) {
        s.answer.skips = static_cast<std::int64_t>(s.skipped.size());
        // Both references stay valid although the second lookup may insert, because a std::map
        // does not move its elements.
        const std::vector<verdict>& bad = s.seen[s.hi];
        const std::vector<verdict>& good = s.seen[s.lo];
        const auto all = [](const std::vector<verdict>& runs, verdict v) {
            // The size test is needed because std::all_of is true for an empty list, which would
            // pass an end that never ran.
            return runs.size() >= 2 &&
                   std::all_of(runs.begin(), runs.end(), [v](verdict r) { return r == v; });
        };
        if (!all(bad, verdict::bad) || !all(good, verdict::good)) {
            const auto words = [](const std::vector<verdict>& runs) {
                std::string w;
                for (const verdict v : runs) {
                    w += (w.empty() ? "" : ", ") + std::string(verdict_words(v));
                }
                return w.empty() ? std::string("nothing") : w;
            };
            s.close(answer_kind::could_not_confirm,
                    s.commits[s.hi].substr(0, 12) + " gave " + words(bad) + "; its parent " +
                        s.commits[s.lo].substr(0, 12) + " gave " + words(good));
            return {};
        }
        const std::string& hash = s.commits[s.hi];
        // The format prints hash, subject, author and date on a line each; the indexes 1 to 3
        // below depend on that order.
        const std::vector<std::string> show{"git",  "-C", settings_.repository,
                                            "show", "-s", "--format=%H%n%s%n%an <%ae>%n%as",
                                            hash};
        say(s.log(), "$ " + joined(show));
        expected<std::string> shown = output_of({show, "", s.log(), -1});
        if (!shown && shown.kind() == failure_kind::interrupted) {
            return shown.failed();
        }
        std::vector<std::string> lines = shown ? lines_of(*shown) : std::vector<std::string>{};
        // Pads to four entries, so a failed or short answer gives empty texts instead of a read
        // past the end. The commit is still reported as found, its hash coming from the list and
        // not from this output.
        lines.resize(4);
        s.answer.commit_hash = hash;
        s.answer.subject = lines[1];
        s.answer.author = lines[2];
        s.answer.commit_date = lines[3];
        s.close(answer_kind::found, "");
        return {};
    }

    const bisect_settings& settings_;
    std::vector<search> searches_;
    // Empty until run has found an open search and made the worktree; build_for and twice use it
    // unchecked and so may only be called after that.
    std::optional<workspace> space_;
    std::map<const search*, int> builds_of_;
};

}  // namespace

// An empty list of groups gives an empty list of answers, with no git command run.
expected<std::vector<history::bisect_answer>> bisect_groups(const std::vector<group_case>& groups,
                                                            const bisect_settings& settings,
                                                            const std::string& scratch) {
    // The worktree goes with the bisection, before the answers are handed on.
    return joint_bisection(groups, settings).run(scratch);
}

}  // namespace bisect
