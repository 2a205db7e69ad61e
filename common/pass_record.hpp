#pragma once

// What a pass's journal records beside what names the pass: the runner's settings that a
// step of a bisection takes (a path read from the start folder made absolute), and the
// folder the runner started in. The runner writes them; the recording of the pass and a
// runner told to run the pass again (`--pass`) read them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"

struct pass_record {
    std::vector<std::pair<std::string, std::optional<std::string>>> settings;
    std::optional<std::string> start_folder;
};

// The record of the journal in the folder: the pass's own, else the first shard's (every
// shard's records the same). A failure when the folder has no journal, or one of a runner
// that did not record its settings, or it cannot be read.
expected<pass_record> read_pass_record(const std::string& folder);
