#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report_settings.hpp"
#include "report_writer.hpp"
#include "walk.hpp"

// The result documents of one source file, in the order the walk met them.
struct source_group {
    std::optional<std::string> sourcefile;
    std::vector<std::string> files;
};

// The groups in the order their source files were first met, with an index by source
// file so that adding a document never searches the whole list.
struct group_list {
    std::vector<source_group> groups;
    std::unordered_map<std::string, std::size_t> by_sourcefile;
    std::optional<std::size_t> without_sourcefile;

    void add(std::optional<std::string> sourcefile, std::string path);
};

// True for the entries of the walk that are result documents.
bool is_result_document(const directory_entry& entry);

// Walk callbacks: direct mode reports each document at once; grouped mode collects them.
void report_callback(const report_options& options, report_writer& writer,
                     const directory_entry& entry);
void collect_callback(group_list& groups, const report_options& options,
                      const directory_entry& entry);

// The whole program; gives its exit status.
int report_main(int argc, char** argv);
