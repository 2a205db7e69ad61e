#include "report/report_walk.hpp"

#include "common/console.hpp"
#include "common/output_names.hpp"
#include "report/spool.hpp"

namespace {

// Tells that a document of the folder does not parse and counts it.
void note_unreadable(const report_options& options, const std::string& reason) {
    console::line(reason);
    if (options.unreadable != nullptr) {
        ++*options.unreadable;
    }
}

record_reading reading_for(const report_options& options) {
    return options.reads_compared() ? record_reading::with_compared : record_reading::plain;
}

// Reads one document and hands it to the writer, noted when it does not parse.
status hand_over(const std::string& path, const report_options& options, report_writer& writer) {
    expected<result_record> record = read_result_record(path, reading_for(options));
    if (!record) {
        note_unreadable(options, record.error());
        return writer.document(path, std::nullopt);
    }
    return writer.document(path, std::move(*record));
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

// Direct mode: each document reported as the walk meets it. After a writer's failure the
// walk only names the documents it passes.
status report_directly(const report_settings& settings, const report_options& options,
                       report_writer& writer) {
    status written;
    parse_directory(*settings.xml_folder, walk_depth::folder_only, [&](const directory_entry& e) {
        if (is_result_document(e) && written) {
            written = hand_over(std::string(e.path), options, writer);
        }
    });
    return written;
}

// Grouped mode: each document read once, as the walk meets it; what the writer makes of it
// waits in a spool with its source file's group, and the groups follow each other at the
// end. Documents that do not parse belong to no group.
status report_grouped(const report_settings& settings, report_options& options,
                      report_writer& writer) {
    expected<report_spool> spool = report_spool::create(*settings.output_file);
    if (!spool) {
        return write_failure(settings, spool.error());
    }
    std::FILE* const report = options.out;
    options.out = spool->file();
    source_groups groups;
    status written;
    parse_directory(*settings.xml_folder, walk_depth::folder_only, [&](const directory_entry& e) {
        if (!is_result_document(e) || !written) {
            return;
        }
        const std::string path(e.path);
        expected<result_record> record = read_result_record(path, reading_for(options));
        if (!record) {
            note_unreadable(options, record.error());
            written = writer.ungrouped(path);
            return;
        }
        const std::size_t group = groups.of(record->sourcefile);
        if (written = writer.group(record->sourcefile); !written) {
            return;
        }
        if (written = writer.document(path, std::move(*record)); !written) {
            return;
        }
        if (status kept = spool->end_piece(group); !kept) {
            written = write_failure(settings, kept.error());
        }
    });
    console::line("creating report...");
    options.out = report;
    if (!written) {
        return written;
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (status copied = spool->copy_group(g, report); !copied) {
            return write_failure(settings, copied.error());
        }
    }
    return {};
}

}  // namespace

status walk_documents(const report_settings& settings, report_options& options,
                      report_writer& writer) {
    if (settings.group_data && !writer.groups_by_source()) {
        return report_grouped(settings, options, writer);
    }
    return report_directly(settings, options, writer);
}
