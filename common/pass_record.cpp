/*
 * Reads back from a pass's folder the start folder and the step settings its journal holds. The
 * journal's path is chosen first, then line_file passes its lines one at a time to a callback that
 * fills the record and ignores lines it does not know. A journal without step lines counts as not
 * found, even if it names a start folder.
 */
#include "common/pass_record.hpp"

#include "common/line_file.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"

namespace {

// The journal a pass's folder has: its own, else the first shard's by name.
std::optional<std::string> journal_of(const std::string& folder) {
    const std::string own = join_path(folder, k_journal_name);
    if (platform::stat_path(own)) {
        return own;
    }
    const auto names = platform::read_directory(folder);
    if (!names) {
        return std::nullopt;
    }
    // Names come in byte-wise order, so "vtl_journal.shard10of12.txt" is met before
    // "vtl_journal.shard1of12.txt" ('0' sorts before 'o'). Which shard is taken makes no
    // difference, as they record the same.
    for (const std::string& name : *names) {
        if (name.rfind(k_shard_journal_prefix, 0) == 0) {
            return join_path(folder, name);
        }
    }
    return std::nullopt;
}

}  // namespace

expected<pass_record> read_pass_record(const std::string& folder) {
    const std::optional<std::string> path = journal_of(folder);
    if (!path) {
        return fail("'" + folder + "' holds no journal of a pass", failure_kind::not_found);
    }
    pass_record record;
    const line_file journal(*path, k_journal_heading);
    const status read = journal.read([&](std::string_view line) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            return;
        }
        const std::string_view word = line.substr(0, blank);
        const std::string_view rest = line.substr(blank + 1);
        if (word == k_journal_start_word) {
            record.start_folder = unescape_line_field(rest);
        } else if (word == k_journal_step_word) {
            // The name ends at the first blank and the value keeps any later ones: "step a b c"
            // gives "a" with "b c". For "step a" there is no second blank, so the whole rest is
            // the name and the setting has no value.
            const std::size_t end = rest.find(' ');
            std::optional<std::string> value;
            if (end != std::string_view::npos) {
                value = unescape_line_field(rest.substr(end + 1));
            }
            record.settings.emplace_back(std::string(rest.substr(0, end)), std::move(value));
        }
    });
    if (!read) {
        return fail("could not read the journal '" + *path + "': " + read.error());
    }
    if (record.settings.empty()) {
        return fail(
            "the journal '" + *path + "' records no settings (a runner of an older build wrote it)",
            failure_kind::not_found);
    }
    return record;
}
