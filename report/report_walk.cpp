#include "report/report_walk.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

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

// Hands one document read to the writer, noted when it does not parse.
status hand_over(const std::string& path, expected<result_record> record,
                 const report_options& options, report_writer& writer) {
    if (!record) {
        note_unreadable(options, record.error());
        return writer.document(path, std::nullopt);
    }
    return writer.take_document(path, std::move(*record));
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

namespace {

// Whether the entry is a result document; an entry the walk could not read is said.
bool names_result_document(const directory_entry& entry, bool say) {
    if (entry.kind == walk_unreadable) {
        if (say) {
            console::line(entry.message);
        }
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
    return name.find(".xml") != std::string_view::npos &&
           name.find(k_listing_file) == std::string_view::npos && !is_runner_file(name);
}

// The documents of the folder in the walk's order, read a batch at a time by several
// threads while the writer takes them one by one, in order, on the caller's: what the walk
// and the writer say stays in the order of the documents.
class batched_reading {
  public:
    batched_reading(record_reading reading,
                    std::function<void(const std::string& path, expected<result_record>)> take)
        : reading_(reading), take_(std::move(take)) {}

    void add(const directory_entry& e) {
        if (e.kind == walk_unreadable) {
            batch_.push_back({std::string(e.message), std::string(), true});
        } else if (names_result_document(e, false)) {
            batch_.push_back({std::string(e.name), std::string(e.path), false});
            bytes_ += static_cast<std::size_t>(std::max<std::int64_t>(e.info->size, 0));
        } else {
            return;
        }
        // A batch is a few hundred documents of a pass, or a few of large captured texts:
        // what waits to be written stays small.
        if (batch_.size() == k_batch || bytes_ >= k_batch_bytes) {
            flush();
        }
    }

    void flush() {
        std::vector<std::optional<expected<result_record>>> read(batch_.size());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < batch_.size();) {
                if (!batch_[i].said) {
                    read[i].emplace(read_result_record(batch_[i].path, reading_));
                }
            }
        };
        std::vector<std::thread> helpers;
        const std::size_t threads =
            std::min<std::size_t>(k_threads, (batch_.size() + k_per_thread - 1) / k_per_thread);
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(work);
        }
        work();
        for (std::thread& h : helpers) {
            h.join();
        }
        for (std::size_t i = 0; i < batch_.size(); ++i) {
            if (batch_[i].said) {
                console::line(batch_[i].name);
                continue;
            }
            console::print("%s\n", batch_[i].name.c_str());
            take_(batch_[i].path, std::move(*read[i]));
        }
        batch_.clear();
        bytes_ = 0;
    }

  private:
    struct item {
        std::string name;  // or what the walk said of an entry it could not read
        std::string path;
        bool said;
    };
    static constexpr std::size_t k_batch = 512;
    static constexpr std::size_t k_batch_bytes = 8 << 20;
    static constexpr std::size_t k_per_thread = 32;
    static inline const std::size_t k_threads =
        std::max<std::size_t>(1, std::min<std::size_t>(16, std::thread::hardware_concurrency()));

    record_reading reading_;
    std::function<void(const std::string&, expected<result_record>)> take_;
    std::vector<item> batch_;
    std::size_t bytes_ = 0;
};

}  // namespace

bool is_result_document(const directory_entry& entry) {
    if (!names_result_document(entry, true)) {
        return false;
    }
    console::print("%.*s\n", static_cast<int>(entry.name.size()), entry.name.data());
    return true;
}

namespace {

// Direct mode: each document reported as the walk meets it. After a writer's failure the
// walk only names the documents it passes.
status report_directly(const report_settings& settings, const report_options& options,
                       report_writer& writer) {
    status written;
    batched_reading documents(reading_for(options),
                              [&](const std::string& path, expected<result_record> record) {
                                  if (written) {
                                      written = hand_over(path, std::move(record), options, writer);
                                  }
                              });
    parse_directory(*settings.xml_folder, walk_depth::folder_only,
                    [&](const directory_entry& e) { documents.add(e); });
    documents.flush();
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
    batched_reading documents(
        reading_for(options), [&](const std::string& path, expected<result_record> record) {
            if (!written) {
                return;
            }
            if (!record) {
                note_unreadable(options, record.error());
                written = writer.ungrouped(path);
                return;
            }
            const std::size_t group = groups.of(record->sourcefile);
            if (written = writer.group(record->sourcefile); !written) {
                return;
            }
            if (written = writer.take_document(path, std::move(*record)); !written) {
                return;
            }
            if (status kept = spool->end_piece(group); !kept) {
                written = write_failure(settings, kept.error());
            }
        });
    parse_directory(*settings.xml_folder, walk_depth::folder_only,
                    [&](const directory_entry& e) { documents.add(e); });
    documents.flush();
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
