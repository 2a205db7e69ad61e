#include "report_main.hpp"

#include <libxml/xmlreader.h>

#include <cstdio>

#include "command_line.hpp"
#include "console.hpp"
#include "history_report.hpp"
#include "output_names.hpp"
#include "platform.hpp"
#include "report_writer.hpp"
#include "spool.hpp"
#include "xml.hpp"

namespace {

constexpr const char* k_version = KIT_VERSION;

int abort_report(const config_table& table) {
    console::line("aborting");
    free_config(table);
    return 1;
}

bool require(const growable_string& value, const char* key) {
    if (is_set(value)) {
        return true;
    }
    console::print("'%s' is empty or missing\n", key);
    return false;
}

// The `build` attribute of the listing's root in the folder; none when there is none.
std::optional<std::string> listing_build(const std::string& folder) {
    const std::string path = join_path(folder, k_listing_file);
    const auto status = platform::stat_path(path);
    if (!status || !status->is_regular) {
        return std::nullopt;
    }
    // Only as far as the root: a listing can be hundreds of megabytes. Nothing is fetched.
    xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (reader == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> build;
    while (xmlTextReaderRead(reader) == 1) {
        if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
            build = take_xml_string(xmlTextReaderGetAttribute(reader, to_xml("build")));
            break;
        }
    }
    xmlFreeTextReader(reader);
    return build;
}

// The last name of the folder's path.
std::string last_name(std::string folder) {
    while (folder.size() > 1 && folder.back() == platform::k_separator) {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind(platform::k_separator);
    return slash == std::string::npos || folder.size() == 1 ? folder : folder.substr(slash + 1);
}

// The pass in the folder as the history names it, by the settings or by default.
history::pass_identity identity_of(const report_settings& s) {
    history::pass_identity pass;
    pass.label = is_set(s.pass_label) ? *s.pass_label : last_name(*s.xml_folder);
    if (is_set(s.build_label)) {
        pass.build = *s.build_label;
    } else {
        pass.build = listing_build(*s.xml_folder).value_or(pass.label);
    }
    pass.folder =
        platform::resolved_path(*s.xml_folder).value_or(platform::absolute_path(*s.xml_folder));
    return pass;
}

void database_failed(const report_settings& s, const std::string& reason) {
    console::print("could not use the database '%s': %s\n",
                   history::shown_target(*s.database).c_str(), reason.c_str());
}

// Reads one document and hands it to the writer, noted when it does not parse.
void hand_over(const std::string& path, const report_options& options, report_writer& writer) {
    const std::optional<result_record> record = read_result_record(path, options.reads_compared());
    if (!record) {
        note_unreadable(options, path);
    }
    writer.document(path, record);
}

}  // namespace

std::size_t source_groups::of(const std::optional<std::string>& sourcefile) {
    if (!sourcefile) {
        if (!without_sourcefile_) {
            without_sourcefile_ = count_++;
        }
        return *without_sourcefile_;
    }
    const auto [found, added] = by_sourcefile_.emplace(*sourcefile, count_);
    count_ += added ? 1 : 0;
    return found->second;
}

bool is_result_document(const directory_entry& entry) {
    if (entry.kind == walk_unreadable) {
        console::line(entry.message);
        return false;
    }
    // Only plain files are read: a pipe or a device named like a document would block
    // the report for ever.
    if (entry.kind != walk_file || !entry.info->is_regular) {
        return false;
    }
    // The runner's own files beside the documents are no results: a software listing
    // need not even be XML.
    const std::string_view name = entry.name;
    if (name.find(".xml") == std::string_view::npos ||
        name.find(k_listing_file) != std::string_view::npos || is_runner_file(name)) {
        return false;
    }
    console::print("%.*s\n", static_cast<int>(name.size()), name.data());
    return true;
}

namespace {

// Direct mode: each document reported as the walk meets it.
void report_directly(const report_settings& settings, const report_options& options,
                     report_writer& writer) {
    parse_directory(*settings.xml_folder, false, [&](const directory_entry& e) {
        if (is_result_document(e)) {
            hand_over(std::string(e.path), options, writer);
        }
    });
}

// Grouped mode: each document read once, as the walk meets it; what the writer makes of it
// waits in a spool with its source file's group, and the groups follow each other at the
// end. Documents that do not parse belong to no group.
std::optional<std::string> report_grouped(const report_settings& settings, report_options& options,
                                          report_writer& writer) {
    std::string error;
    std::optional<report_spool> spool = report_spool::create(*settings.output_file, error);
    if (!spool) {
        return error;
    }
    std::FILE* const report = options.out;
    options.out = spool->file();
    source_groups groups;
    parse_directory(*settings.xml_folder, false, [&](const directory_entry& e) {
        if (!is_result_document(e)) {
            return;
        }
        const std::string path(e.path);
        std::optional<result_record> record = read_result_record(path, options.reads_compared());
        if (!record) {
            note_unreadable(options, path);
            return;
        }
        const std::size_t group = groups.of(record->sourcefile);
        writer.group(record->sourcefile);
        writer.document(path, record);
        spool->end_piece(group);
    });
    console::line("creating report...");
    options.out = report;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!spool->copy_group(g, report)) {
            return "could not read the report's spool back";
        }
    }
    return std::nullopt;
}

}  // namespace

int report_main(int argc, char** argv) {
    static const program_description k_program{
        "brevlin",
        "brevlin <report_name>",
        "Writes the report that the section <report_name> of brevlin.xml in the current\n"
        "folder describes: an error report or a comparison of two folders of result\n"
        "documents.\n"
        "  --help     this text\n"
        "  --version  the version\n"
        "See brevlin(1) for every setting.\n",
        {}};
    if (const auto status = handle_standard_options(k_program, argc, argv)) {
        return *status;
    }
    console::print("brevlin %s\n", k_version);
    if (argc != 2) {
        console::line("usage: brevlin <report_name>");
        return 1;
    }
    report_settings settings;
    const config_table table = report_settings_table(settings);
    config_messages said;
    const std::optional<config_document> config = load_config("brevlin.xml", "brevlin", said);
    const bool read = config && read_config(*config, table, argv[1], said);
    console::lines(said);
    if (!read) {
        return abort_report(table);
    }
    const report_kind kind = kind_of(settings);
    const bool history_kind = kind == report_kind::history || kind == report_kind::history_page;
    // The history reports read the database alone; a folder named is recorded first.
    if (!(history_kind ? require(settings.database, "database")
                       : require(settings.xml_folder, "xml_folder")) ||
        !require(settings.output_file, "output_file") ||
        (kind == report_kind::compare && !require(settings.compare_folder, "compare_folder"))) {
        return abort_report(table);
    }
    std::unique_ptr<history::database> db;
    if (is_set(settings.database)) {
        std::string reason;
        db = history::open_history(*settings.database, reason);
        if (!db) {
            database_failed(settings, reason);
            free_config(table);
            return 1;
        }
    }
    const bool walks = is_set(settings.xml_folder);
    // The report appears whole under its name once it is written, or not at all.
    std::string error;
    std::optional<platform::atomic_file> out =
        platform::atomic_file::create(*settings.output_file, error);
    if (!out) {
        console::print("could not create '%s'\n", settings.output_file->c_str());
        return abort_report(table);
    }
    int unreadable = 0;
    report_options options{settings, out->get()};
    options.unreadable = &unreadable;
    options.recording = db && walks;
    history::database_failure db_failure;
    std::unique_ptr<report_writer> writer =
        history_kind ? history::make_history_writer(options, *db, kind == report_kind::history_page,
                                                    db_failure)
                     : make_report_writer(options);
    if (options.recording) {
        std::string reason;
        auto recording = history::pass_recording::begin(*db, identity_of(settings), reason);
        if (!recording) {
            database_failed(settings, reason);
            free_config(table);
            return 1;
        }
        writer = history::make_recording_writer(std::move(writer), std::move(recording), options,
                                                db_failure);
    }
    writer->begin();
    std::optional<std::string> failure;
    if (!walks) {
        // Nothing to read: the report comes from the database alone.
    } else if (settings.group_data != 0 && !writer->groups_by_source()) {
        failure = report_grouped(settings, options, *writer);
    } else {
        report_directly(settings, options, *writer);
    }
    writer->end();
    if (db_failure) {
        database_failed(settings, *db_failure);
        free_config(table);
        return 1;
    }
    if (!failure) {
        failure = writer->failure();
    }
    if (failure) {
        console::print("could not write to '%s': %s\n", settings.output_file->c_str(),
                       failure->c_str());
        free_config(table);
        return 1;
    }
    if (out->commit()) {
        console::print("could not write to '%s'\n", settings.output_file->c_str());
        free_config(table);
        return 1;
    }
    free_config(table);
    // The report is written, but documents it should have read are missing from it.
    return unreadable > 0 ? 1 : 0;
}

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
