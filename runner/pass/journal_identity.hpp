#pragma once

// What names a journal's pass: the settings that shape the pass and the listing it tests,
// written at the journal's head; and the opening of the journal for a pass, which goes on
// with the journal of the same pass only.

#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "runner/pass/figures_file.hpp"
#include "runner/pass/journal.hpp"
#include "runner/plan/pass_plan.hpp"

// The lines that tell a journal's pass: the settings that shape it, as they were given, and
// the listing it tests.
std::vector<std::string> pass_identity(const runner_settings& settings, const std::string& listing);

// The lines of the pass's record after its identity: each setting a bisect step of the pass
// takes, a path read from the start folder made absolute, and the start folder.
std::vector<std::string> pass_record(const runner_settings& settings,
                                     const std::string& start_folder);

// A resumed pass takes the journal of the same pass, and keeps its figures; any other pass
// starts its journal and its figures anew. A failure, which ends the runner, when the
// journal or the figures cannot be read or written or the journal names another pass; a
// journal that names no pass is told in `said`.
status open_journal(const pass_plan& pass, pass_journal& journal, figures_file& figures,
                    const std::vector<std::string>& identity, notes& said);

// A fresh pass removes the journals and figures of the pass before it first of all: killed
// at any moment after, it leaves none that a resume could take for its own.
void remove_earlier_journals(const pass_plan& pass);

// The figures of the pass before in the output folder, and what an earlier preparation kept
// of them, which the preparation of a pass across hosts keeps for its shards, so that they
// hand the longest machines out first (k_earlier_figures_name): read before anything of
// that pass goes, kept once the folder is cleared.
expected<figures_by_document> figures_for_shards(const pass_plan& pass);
status keep_for_shards(const pass_plan& pass, const figures_by_document& figures);
