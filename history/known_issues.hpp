#pragma once

// The breakages a team already knows, from the file the setting `known_issues` names:
//
//   <known_issues>
//     <issue line="cpu_z8k: unknown opcode &lt;n&gt; at *" note="https://bugs.example/1234"/>
//     <issue run="pacman_*" sourcefile="src/namco/*.c" note="ROM set renamed, #88"/>
//   </known_issues>
//
// An issue's patterns are of the shell's kind, over the characters of UTF-8 text (`*` any
// text, `?` one character, `[...]` one of them, `[!...]` one of none of them, `\` the next
// character as it is): `line` over a run's failure line in its shape (failure_lines.hpp), `run`
// over the run's name, `sourcefile` over its source file. A run is known by an issue when every
// pattern the issue gives matches; the first such issue of the file names it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace history {

struct known_issue {
    std::optional<std::string> line;
    std::optional<std::string> run;
    std::optional<std::string> sourcefile;
    std::string note;
};

using known_issues = std::vector<known_issue>;

// The issues of the file; a failure, naming the file, when it is no plain file, cannot be
// read, is not such a file, or holds an issue with no pattern.
expected<known_issues> read_known_issues(const std::string& path);

// The index of the first issue that knows the run; none when none does.
std::optional<std::size_t> known_by(const known_issues& issues, std::string_view line,
                                    std::string_view run, std::string_view sourcefile);

}  // namespace history
