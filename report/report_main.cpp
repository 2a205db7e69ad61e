/*
 * Turns one named section of brevlin.xml into a finished report file and an exit status. The
 * settings are read first, then checked for completeness, and only then does the writing begin,
 * since it dereferences the settings that the report kind requires without testing them again. One
 * writer object takes the documents of the folder, and when the pass is also recorded, a recording
 * writer is put around it. Failures are printed where they are found and travel upwards as false,
 * a null writer or the status 1.
 */
#include "report_main.hpp"

#include <memory>
#include <optional>
#include <string>

#include "console.hpp"
#include "history_report.hpp"
#include "history_schema.hpp"
#include "pass_recording.hpp"
#include "platform.hpp"
#include "recording_writer.hpp"
#include "report_walk.hpp"
#include "report_writer.hpp"

namespace {

// Reads the section of brevlin.xml into the settings, printing what the reading says;
// false, after "aborting", when it cannot be read.
bool read_section(const char* section, report_settings& settings) {
    const config_table table = report_settings_table(settings);
    notes said;
    // Both steps are handed the same notes, and these are printed before the outcome is looked at,
    // so what was noted up to a failure is shown ahead of the error. When the file cannot be
    // loaded, its failure is passed on as the status and the section is not read.
    expected<config_document> config = load_config("brevlin.xml", "brevlin", said);
    status read = config ? read_config(*config, table, section, said) : config.failed();
    console::lines(said);
    if (!read) {
        console::line(read.error());
        console::line("aborting");
        return false;
    }
    return true;
}

bool is_history(report_kind kind) {
    return kind == report_kind::history || kind == report_kind::history_page;
}

// True when the settings the report needs are set; otherwise, after the message, false.
bool settings_complete(const report_settings& settings) {
    // The checks stop at the first that fails, so one run names one missing key at a time: a
    // comparison report lacking both folders complains of xml_folder alone.
    const report_kind kind = kind_of(settings);
    auto require = [](const growable_string& value, const char* key) {
        if (!is_set(value)) {
            console::print("'%s' is empty or missing\n", key);
        }
        return is_set(value);
    };
    // The history reports read the database alone; a folder named is recorded first.
    if (!((is_history(kind) ? require(settings.database, "database")
                            : require(settings.xml_folder, "xml_folder")) &&
          require(settings.output_file, "output_file") &&
          (kind != report_kind::compare || require(settings.compare_folder, "compare_folder")))) {
        return false;
    }
    if (const expected<int> passes = settings.covered_passes(); !passes) {
        console::line(passes.error());
        return false;
    }
    if (const auto rules = settings.change_rules(); !rules) {
        console::line(rules.error());
        return false;
    }
    // The same pair of settings makes write_report record the pass, so a pass that cannot be
    // recorded is refused here, before write_report opens the database and creates the output
    // file.
    if (is_set(settings.database) && is_set(settings.xml_folder)) {
        if (const status recordable = history::can_record(settings); !recordable) {
            console::line(recordable.error());
            return false;
        }
    }
    return true;
}

// Callers must have a database set, as it is dereferenced here. The target goes through
// shown_target instead of being printed raw, because a connection URI can hold a password.
void database_failed(const report_settings& settings, const std::string& reason) {
    console::print("could not use the database '%s': %s\n",
                   history::shown_target(*settings.database).c_str(), reason.c_str());
}

// The writer of the report, and when the folder is recorded into the history, the
// recording writer around it. A failure of the database is told.
std::unique_ptr<report_writer> assemble_writer(const report_settings& settings,
                                               const report_options& options, history::database* db,
                                               status& db_status) {
    // A history report needs a database handle that is not null: settings_complete insists on the
    // setting and write_report opens it. Recording implies one as well, so both dereferences of db
    // hold.
    const report_kind kind = kind_of(settings);
    std::unique_ptr<report_writer> writer =
        is_history(kind) ? history::make_history_writer(options, *db,
                                                        kind == report_kind::history_page
                                                            ? history::history_form::page
                                                            : history::history_form::report,
                                                        db_status)
                         : make_report_writer(options);
    if (!options.recording) {
        return writer;
    }
    expected<std::unique_ptr<history::pass_recording>> recording =
        history::pass_recording::begin(*db, history::identify_pass(settings));
    if (!recording) {
        // The reason is told here, so the null writer only tells write_report to stop.
        database_failed(settings, recording.error());
        return nullptr;
    }
    return history::make_recording_writer(std::move(writer), std::move(*recording), options,
                                          db_status);
}

// Writes the report the settings describe into the file; the exit status.
int write_report(const report_settings& settings) {
    std::unique_ptr<history::database> db;
    if (is_set(settings.database)) {
        expected<std::unique_ptr<history::database>> opened =
            history::open_history(*settings.database);
        if (!opened) {
            database_failed(settings, opened.error());
            return 1;
        }
        db = std::move(*opened);
    }
    const bool walks = is_set(settings.xml_folder);
    // The report appears whole under its name once it is written, or not at all.
    expected<platform::atomic_file> out = platform::atomic_file::create(*settings.output_file);
    if (!out) {
        console::print("could not create '%s': %s\n", settings.output_file->c_str(),
                       out.error().c_str());
        console::line("aborting");
        return 1;
    }
    int unreadable = 0;
    // The options carry pointers to locals of this function, and a writer such as the error
    // report's keeps a reference to the options themselves. They all have to outlive the writer,
    // which the order of declaration ensures: the writer comes after them and is destroyed before
    // them.
    report_options options{settings, out->get()};
    options.unreadable = &unreadable;
    options.recording = db && walks;
    // The runner's figures, for the reports that show them and the recording.
    const report_kind kind = kind_of(settings);
    const bool shows_figures = kind == report_kind::html || kind == report_kind::junit;
    figures_by_document figures;
    figures_by_document compare_figures;
    const auto load = [](const growable_string& folder, figures_by_document& into) {
        expected<figures_by_document> read = read_folder_figures(*folder);
        if (!read) {
            console::print("could not read the figures of '%s': %s\n", folder->c_str(),
                           read.error().c_str());
            return false;
        }
        into = std::move(*read);
        return true;
    };
    // Figures are loaded just where they are needed: for xml_folder when the report is HTML or
    // JUnit or the pass is recorded, for compare_folder in an HTML comparison alone. A plain error
    // report without a database loads neither, and the options then point to empty tables.
    if ((walks && (shows_figures || options.recording) && !load(settings.xml_folder, figures)) ||
        (kind == report_kind::html && options.comparing() &&
         !load(settings.compare_folder, compare_figures))) {
        return 1;
    }
    options.figures = &figures;
    options.compare_figures = &compare_figures;
    status db_status;
    const std::unique_ptr<report_writer> writer =
        assemble_writer(settings, options, db.get(), db_status);
    if (!writer) {
        return 1;
    }
    writer->begin();
    // Without a folder the report comes from the database alone.
    status written = walks ? walk_documents(settings, options, *writer) : status();
    // The writer is closed even when the walk failed; the outcomes are judged afterwards, the
    // database first. A return before the commit leaves nothing new under the report's name.
    writer->end();
    if (!db_status) {
        database_failed(settings, db_status.error());
        return 1;
    }
    // A failed walk keeps its own reason; the writer is asked for one only when the walk
    // succeeded.
    if (written) {
        written = writer->failure();
    }
    if (!written) {
        console::print("could not write to '%s': %s\n", settings.output_file->c_str(),
                       written.error().c_str());
        return 1;
    }
    // The reason names the file and what the system said.
    if (const status committed = out->commit(); !committed) {
        console::line(committed.error());
        return 1;
    }
    // The report is written, but documents it should have read are missing from it.
    return unreadable > 0 ? 1 : 0;
}

}  // namespace

const program_description k_report_program{
    "brevlin",
    "brevlin <report_name>",
    "Writes the report that the section <report_name> of brevlin.xml in the current\n"
    "folder describes, by its report_type:\n"
    "  0  the error report of xml_folder's result documents (or DokuWiki)\n"
    "  1  the comparison of xml_folder with compare_folder\n"
    "  2  an HTML page of either, with the snapshots and their difference\n"
    "  3  JUnit XML for CI systems\n"
    "  4  the history report of the passes recorded in database\n"
    "  5  the history page of the same\n"
    "With a database, the pass in xml_folder is recorded first.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "See brevlin(1) for every setting.\n",
    {}};

int report_main(int argc, char** argv) {
    if (argc != 2) {
        console::line("usage: brevlin <report_name>");
        return 1;
    }
    report_settings settings;
    if (!read_section(argv[1], settings)) {
        return 1;
    }
    if (!settings_complete(settings)) {
        console::line("aborting");
        return 1;
    }
    return write_report(settings);
}

// A kind with no writer of its own here falls to the error report. The history kinds would do so
// too, but assemble_writer sends them to make_history_writer and does not ask here for them.
std::unique_ptr<report_writer> make_report_writer(const report_options& options) {
    switch (kind_of(options.settings)) {
        case report_kind::compare:
            return make_compare_writer(options);
        case report_kind::html:
            return make_html_writer(options);
        case report_kind::junit:
            return make_junit_writer(options);
        case report_kind::errors:
        case report_kind::history:
        case report_kind::history_page:
            break;
    }
    return make_error_writer(options);
}
