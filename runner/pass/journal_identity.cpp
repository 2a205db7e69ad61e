#include "runner/pass/journal_identity.hpp"

#include <cstdio>
#include <variant>

#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"

std::vector<std::string> pass_identity(const runner_settings& settings,
                                       const std::string& listing) {
    std::vector<std::string> lines;
    for (const setting<runner_settings>& row : runner_settings_schema()) {
        if (!row.has(runner_setting::k_identity)) {
            continue;
        }
        std::string line = std::string("setting ") + row.name;
        if (const std::optional<std::string> value = value_text(row, settings)) {
            line += " " + journal_escape(*value);
        }
        lines.push_back(std::move(line));
    }
    // A listing that cannot be read is named as none: no resume of a pass takes it.
    const std::uint32_t crc = crc_file(listing).value_or(0);
    const auto status = platform::stat_path(listing);
    char text[64];
    std::snprintf(text, sizeof text, "listing %08x %lld", static_cast<unsigned>(crc),
                  static_cast<long long>(status ? status->size : -1));
    lines.emplace_back(text);
    return lines;
}

std::vector<std::string> pass_record(const runner_settings& settings,
                                     const std::string& start_folder) {
    std::vector<std::string> lines;
    for (const setting<runner_settings>& row : runner_settings_schema()) {
        if (!row.has(runner_setting::k_step)) {
            continue;
        }
        std::optional<std::string> value = value_text(row, settings);
        if (value && !value->empty() && row.has(runner_setting::k_path) &&
            !is_absolute_path(*value)) {
            value = join_path(start_folder, *value);
        }
        std::string line = std::string(k_journal_step_word) + " " + row.name;
        if (value) {
            line += " " + journal_escape(*value);
        }
        lines.push_back(std::move(line));
    }
    lines.push_back(std::string(k_journal_start_word) + " " + journal_escape(start_folder));
    return lines;
}

void remove_earlier_journals(const pass_plan& pass) {
    // Whatever of them is not there, or cannot go, a resume refuses as another pass's.
    if (pass.role == pass_role::shard) {
        // The shard's runner holds its journal locked: it is emptied, not removed.
        (void)platform::truncate_file(journal_path(pass, pass.shard_number), 0);
        (void)platform::remove_file(figures_path(pass, pass.shard_number));
        return;
    }
    if (pass.role != pass_role::prepare) {
        (void)platform::remove_file(journal_path(pass, pass.shard_number));
        (void)platform::remove_file(figures_path(pass, pass.shard_number));
        // Read already: the figures this pass writes are what the next one hands out by.
        (void)platform::remove_file(join_path(pass.output_folder(), k_earlier_figures_name));
        return;
    }
    if (const auto names = platform::read_directory(pass.output_folder())) {
        for (const std::string& name : *names) {
            if (is_shard_journal(name) || is_figures_file(name)) {
                (void)platform::remove_file(join_path(pass.output_folder(), name));
            }
        }
    }
}

expected<figures_by_document> figures_for_shards(const pass_plan& pass) {
    expected<figures_by_document> kept =
        read_figures_file(join_path(pass.output_folder(), k_earlier_figures_name));
    if (!kept) {
        return kept;
    }
    expected<figures_by_document> since = read_folder_figures(pass.output_folder());
    if (!since) {
        return since;
    }
    for (auto& [document, f] : *since) {
        kept->insert_or_assign(document, std::move(f));
    }
    return kept;
}

status keep_for_shards(const pass_plan& pass, const figures_by_document& figures) {
    if (figures.empty()) {
        return {};
    }
    return write_figures_file(join_path(pass.output_folder(), k_earlier_figures_name), figures);
}

status open_journal(const pass_plan& pass, pass_journal& journal, figures_file& figures,
                    const std::vector<std::string>& identity, notes& said) {
    const std::vector<std::string> record = pass_record(pass.settings, pass.place.start_directory);
    if (pass.settings.resume) {
        if (status loaded = journal.load(); !loaded) {
            return fail("could not resume the pass: " + loaded.error());
        }
        if (journal.has_identity()) {
            const std::vector<std::string> differ =
                identity_differences(journal.identity(), identity);
            if (differ.empty()) {
                if (status kept = figures.keep(); !kept) {
                    return fail("could not write the figures: " + kept.error());
                }
                return {};
            }
            std::string names;
            for (const std::string& name : differ) {
                names += (names.empty() ? "" : ", ") + name;
            }
            return fail("could not resume the pass of '" + journal.path() +
                        "': these differ from it: " + names);
        }
        if (journal.names_no_pass()) {
            said.push_back("the journal '" + journal.path() +
                           "' names no pass - every machine is tested again");
        }
    }
    // A pass without its journal could not be resumed: it does not start.
    if (status started = journal.start(identity, record); !started) {
        return fail("could not write the journal: " + started.error());
    }
    if (status started = figures.start(); !started) {
        return fail("could not write the figures: " + started.error());
    }
    return {};
}
