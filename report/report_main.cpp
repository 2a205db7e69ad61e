#include "report_main.hpp"

#include <cstdio>

#include "command_line.hpp"
#include "output_names.hpp"
#include "platform.hpp"
#include "report_writer.hpp"
#include "xml.hpp"

namespace {

constexpr const char* k_version = KIT_VERSION;

int abort_report(const config_table& table) {
    std::puts("aborting");
    free_config(table);
    return 1;
}

bool require(const growable_string& value, const char* key) {
    if (is_set(value)) {
        return true;
    }
    std::printf("'%s' is empty or missing\n", key);
    return false;
}

// Reads one document and hands it to the writer, noted when it does not parse.
void hand_over(const std::string& path, const report_options& options, report_writer& writer) {
    const std::optional<result_record> record = read_result_record(path, options.comparing());
    if (!record) {
        note_unreadable(options, path);
    }
    writer.document(path, record);
}

void report_groups(const group_list& list, const report_options& options, report_writer& writer) {
    for (const source_group& group : list.groups) {
        writer.group(group.sourcefile);
        for (const std::string& path : group.files) {
            hand_over(path, options, writer);
        }
    }
}

}  // namespace

void group_list::add(std::optional<std::string> sourcefile, std::string path) {
    std::size_t* index = nullptr;
    if (sourcefile) {
        const auto found = by_sourcefile.find(*sourcefile);
        if (found != by_sourcefile.end()) {
            index = &found->second;
        }
    } else if (without_sourcefile) {
        index = &*without_sourcefile;
    }
    if (index != nullptr) {
        groups[*index].files.push_back(std::move(path));
        return;
    }
    const std::size_t next = groups.size();
    if (sourcefile) {
        by_sourcefile.emplace(*sourcefile, next);
    } else {
        without_sourcefile = next;
    }
    groups.push_back({std::move(sourcefile), {std::move(path)}});
}

bool is_result_document(const directory_entry& entry) {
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
    std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return true;
}

void report_callback(const report_options& options, report_writer& writer,
                     const directory_entry& entry) {
    if (is_result_document(entry)) {
        hand_over(std::string(entry.path), options, writer);
    }
}

void collect_callback(group_list& groups, const report_options& options,
                      const directory_entry& entry) {
    if (!is_result_document(entry)) {
        return;
    }
    const std::string path(entry.path);
    const xml_doc doc = read_xml_file(path, 0, "UTF-8");
    if (!doc) {
        note_unreadable(options, path);
        return;
    }
    auto sourcefile =
        doc->children != nullptr ? get_attribute(doc->children, "sourcefile") : std::nullopt;
    groups.add(std::move(sourcefile), path);
}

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
    std::printf("brevlin %s\n", k_version);
    if (argc != 2) {
        std::puts("usage: brevlin <report_name>");
        return 1;
    }
    report_settings settings;
    const config_table table = report_settings_table(settings);
    const std::optional<config_document> config = load_config("brevlin.xml", "brevlin");
    if (!config) {
        return abort_report(table);
    }
    if (read_config(*config, table, argv[1]) == 0) {
        return abort_report(table);
    }
    if (!require(settings.xml_folder, "xml_folder") ||
        !require(settings.output_file, "output_file") ||
        (settings.report_type == k_report_compare &&
         !require(settings.compare_folder, "compare_folder"))) {
        return abort_report(table);
    }
    // The report appears whole under its name once it is written, or not at all.
    std::string error;
    std::optional<platform::atomic_file> out =
        platform::atomic_file::create(*settings.output_file, error);
    if (!out) {
        std::printf("could not create '%s'\n", settings.output_file->c_str());
        return abort_report(table);
    }
    int unreadable = 0;
    report_options options = make_report_options(settings, out->get());
    options.unreadable = &unreadable;
    options.output_file = &*settings.output_file;
    options.xml_folder_path = &*settings.xml_folder;
    const std::unique_ptr<report_writer> writer = make_report_writer(options);
    writer->begin();
    if (settings.group_data != 0 && !writer->groups_by_source()) {
        group_list groups;
        parse_directory(*settings.xml_folder, 0,
                        [&](const directory_entry& e) { collect_callback(groups, options, e); });
        std::puts("creating report...");
        report_groups(groups, options, *writer);
    } else {
        parse_directory(*settings.xml_folder, 0,
                        [&](const directory_entry& e) { report_callback(options, *writer, e); });
    }
    writer->end();
    if (const auto failure = writer->failure()) {
        std::printf("could not write to '%s': %s\n", settings.output_file->c_str(),
                    failure->c_str());
        free_config(table);
        return 1;
    }
    if (out->commit()) {
        std::printf("could not write to '%s'\n", settings.output_file->c_str());
        free_config(table);
        return 1;
    }
    free_config(table);
    // The report is written, but documents it should have read are missing from it.
    return unreadable > 0 ? 1 : 0;
}

std::unique_ptr<report_writer> make_report_writer(const report_options& options) {
    switch (options.report_type) {
        case k_report_compare:
            return make_compare_writer(options);
        case k_report_html:
            return make_html_writer(options);
        case k_report_junit:
            return make_junit_writer(options);
        default:
            return make_error_writer(options);
    }
}
