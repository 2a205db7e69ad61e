#include "brevlin/report_main.hpp"

#include <memory>
#include <optional>
#include <string>

#include "bisect/news_bisection.hpp"
#include "common/console.hpp"
#include "common/notes.hpp"
#include "common/platform.hpp"
#include "history/history_report.hpp"
#include "history/history_schema.hpp"
#include "history/pass_recording.hpp"
#include "history/recording_writer.hpp"
#include "history/triage_marks.hpp"
#include "report/report_walk.hpp"
#include "report/report_writer.hpp"
#include "serve/history_server.hpp"

namespace {

// Reads the section of brevlin.xml through the schema; what the reading says on the way is
// added to `said`, with a report type that no report has.
expected<settings_read<report_settings>> read_section(const std::string& section, notes& said) {
    expected<settings_read<report_settings>> read = read_settings_file(
        report_settings_schema(), "brevlin.xml", "brevlin", {section}, say_sections::no, said);
    if (read) {
        if (std::optional<std::string> unknown = unknown_report_type(read->values, section)) {
            said.push_back(std::move(*unknown));
        }
    }
    return read;
}

// The reports written from the history alone.
bool is_history(report_kind kind) {
    return kind == report_kind::history || kind == report_kind::history_page ||
           kind == report_kind::bisect;
}

// Done when the settings the report needs are set and sound; else the first that is not.
status settings_complete(const settings_read<report_settings>& read) {
    const report_settings& settings = read.values;
    const report_kind kind = kind_of(settings);
    auto require = [](const growable_string& value, const char* key) -> status {
        if (!is_set(value)) {
            return fail("'" + std::string(key) + "' is empty or missing");
        }
        return {};
    };
    // The history reports read the database alone; a folder named is recorded first.
    const bool from_database = is_history(kind) || kind == report_kind::serve;
    if (status set = from_database ? require(settings.database, "database")
                                   : require(settings.xml_folder, "xml_folder");
        !set) {
        return set;
    }
    if (kind == report_kind::serve) {
        return read.first_refusal(report_settings_schema(), report_setting::k_history);
    }
    if (status set = require(settings.output_file, "output_file"); !set) {
        return set;
    }
    if (kind == report_kind::compare) {
        if (status set = require(settings.compare_folder, "compare_folder"); !set) {
            return set;
        }
    }
    if (status sound = read.first_refusal(report_settings_schema(), report_setting::k_history);
        !sound) {
        return sound;
    }
    if (kind == report_kind::bisect) {
        for (const auto& [value, key] :
             {std::pair{&settings.bisect_repository, "bisect_repository"},
              {&settings.bisect_build_command, "bisect_build_command"},
              {&settings.bisect_emulator, "bisect_emulator"}}) {
            if (status set = require(*value, key); !set) {
                return set;
            }
        }
        if (status sound = read.first_refusal(report_settings_schema(), report_setting::k_bisect);
            !sound) {
            return sound;
        }
        const auto found = platform::stat_path(*settings.bisect_repository);
        if (!found || !found->is_folder) {
            return fail("'bisect_repository' '" + *settings.bisect_repository + "' is no folder");
        }
    }
    if (is_set(settings.database) && is_set(settings.xml_folder)) {
        return history::can_record(settings);
    }
    return {};
}

// The writer of a one-pass report, or none for a form of the history or the bisection,
// which are written after the walk; when the folder is recorded into the history, the
// recording writer around it, which begins the recording beside the walk.
std::unique_ptr<report_writer> assemble_writer(const report_settings& settings,
                                               const report_options& options,
                                               history::database* db) {
    std::unique_ptr<report_writer> writer =
        is_history(kind_of(settings)) ? make_no_report_writer() : make_report_writer(options);
    if (!options.recording) {
        return writer;
    }
    return history::make_recording_writer(
        std::move(writer),
        [db, &settings] {
            return history::pass_recording::begin(*db, history::identify_pass(settings));
        },
        options);
}

// The form of the history or the bisection the settings ask for, from the database, once
// any recording is committed.
status write_from_history(const report_settings& settings, history::database& db,
                          const history::known_issues& file_rules, std::FILE* out) {
    // What the team marked known from the served history, beside the file's rules.
    expected<std::vector<history::known_mark>> marks = history::read_known_marks(db);
    if (!marks) {
        return database_failure(settings, marks.error());
    }
    const history::known_issues known = history::with_known_marks(file_rules, *marks);
    switch (kind_of(settings)) {
        case report_kind::history:
            return history::write_history(settings, db, known, history::history_form::report, out);
        case report_kind::history_page:
            return history::write_history(settings, db, known, history::history_form::page, out);
        case report_kind::bisect:
            return bisect::bisect_news(settings, db, known, out);
        default:
            return {};
    }
}

// Writes the report the settings describe into the file, which it commits: the exit status
// once it is written, 1 when documents it should have read did not parse.
expected<int> write_report(const report_settings& settings, platform::atomic_file& out) {
    std::unique_ptr<history::database> db;
    if (is_set(settings.database)) {
        // Only a recording makes a history: a form of one that is not there is refused.
        const bool records = is_set(settings.xml_folder);
        expected<std::unique_ptr<history::database>> opened =
            history::open_history(*settings.database, records ? history::opening::may_create
                                                              : history::opening::existing);
        if (!opened) {
            return database_failure(settings, opened.error());
        }
        db = std::move(*opened);
    }
    const bool walks = is_set(settings.xml_folder);
    int unreadable = 0;
    report_options options{settings, out.get()};
    options.unreadable = &unreadable;
    options.recording = db && walks;
    const report_kind kind = kind_of(settings);
    const bool shows_figures = kind == report_kind::html || kind == report_kind::junit;
    figures_by_document figures;
    figures_by_document compare_figures;
    // A recording alone reads them beside the documents.
    if (walks && shows_figures) {
        expected<figures_by_document> read = report_figures(*settings.xml_folder);
        if (!read) {
            return read.failed();
        }
        figures = std::move(*read);
        options.figures = &figures;
    }
    if (kind == report_kind::html && options.comparing()) {
        expected<figures_by_document> read = report_figures(*settings.compare_folder);
        if (!read) {
            return read.failed();
        }
        compare_figures = std::move(*read);
    }
    options.compare_figures = &compare_figures;
    // The known issues are read before anything is recorded: a file that cannot be read is
    // refused first.
    history::known_issues known;
    if (is_history(kind)) {
        expected<history::known_issues> read = history::known_issues_of(settings);
        if (!read) {
            return read.failed();
        }
        known = std::move(*read);
    }
    const std::unique_ptr<report_writer> writer = assemble_writer(settings, options, db.get());
    if (status begun = writer->begin(); !begun) {
        return begun.failed();
    }
    // Without a folder the report comes from the database alone.
    if (walks) {
        if (status walked = walk_documents(settings, options, *writer); !walked) {
            return walked.failed();
        }
    }
    if (status ended = writer->end(); !ended) {
        return ended.failed();
    }
    if (is_history(kind)) {
        if (status written = write_from_history(settings, *db, known, out.get()); !written) {
            return written.failed();
        }
    }
    // The reason names the file and what the system said.
    if (status committed = out.commit(); !committed) {
        return committed.failed();
    }
    // The report is written, but documents it should have read are missing from it.
    return unreadable > 0 ? 1 : 0;
}

std::string report_help() {
    std::string types;
    for (const report_type_row& row : k_report_types) {
        types += "  " + std::to_string(row.number) + "  " + row.words + "\n";
    }
    return "Writes the report that the section <report_name> of brevlin.xml in the current\n"
           "folder describes, by its report_type:\n" +
           types +
           "With a database, the pass in xml_folder is recorded first.\n"
           "  --help     this text\n"
           "  --version  the version\n"
           "The settings of brevlin.xml (see brevlin(1)): name, type, default: what it does.\n" +
           help_lines(report_settings_schema());
}

}  // namespace

const program_description k_report_program{"brevlin", "brevlin <report_name>", "", {}, report_help};

int report_main(int argc, char** argv) {
    if (argc != 2) {
        console::line("usage: brevlin <report_name>");
        return 1;
    }
    notes said;
    const expected<settings_read<report_settings>> read = read_section(argv[1], said);
    console::lines(said);
    // The settings are refused, and so is a report file that cannot be made, before anything
    // is written.
    const auto refuse = [](const std::string& reason) {
        console::line(reason);
        console::line("aborting");
        return 1;
    };
    if (!read) {
        return refuse(read.error());
    }
    if (const status ready = settings_complete(*read); !ready) {
        return refuse(ready.error());
    }
    const report_settings& settings = read->values;
    if (kind_of(settings) == report_kind::serve) {
        if (status served = serve::serve_history(settings); !served) {
            return refuse(served.error());
        }
        return 0;
    }
    // The report appears whole under its name once it is written, or not at all.
    expected<platform::atomic_file> out = platform::atomic_file::create(*settings.output_file);
    if (!out) {
        return refuse("could not create '" + *settings.output_file + "': " + out.error());
    }
    const expected<int> written = write_report(settings, *out);
    if (!written) {
        console::line(written.error());
        return 1;
    }
    return *written;
}
