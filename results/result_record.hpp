#pragma once

// One reader turns a result document into the record every report writer works from.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/variant_parts.hpp"

using text = std::optional<std::string>;

// One "result" element: one emulator start.
struct result_entry {
    text exitcode;
    text out;
    text err;
    text timeout;
    // The variant parts as an entry of this result shows them: the root's, and the
    // devices of a "devices" element that stands before the result.
    variant_parts parts;
    // The image CRCs of its snapshots (a PNG's image data, else the file's), in document
    // order; read only with the compared values.
    std::vector<std::string> snapshot_crcs;
};

struct result_record {
    std::string path;
    std::string file_name;  // the document's name in its folder
    text name;              // of the first top-level node, taken literally
    text sourcefile;
    std::vector<result_entry> results;
    // What the comparison compares, each by its own path in the document: "name" and
    // "sourcefile" of the "output" root; "exitcode", "timeout" and "stderr" of its first
    // "result"; "png_crc" of the first file below a result's "snap" folder.
    std::map<std::string, text, std::less<>> compared;
    // That first snapshot's path inside the stored run folder ("snap/m/0000.png").
    text snapshot_path;
};

// What is read of a document: what every report needs, or the values a comparison looks at
// too (the compared values, the snapshot path and the snapshot CRCs).
enum class record_reading { plain, with_compared };

// The record of the document; a failure, "could not parse '<path>'", when it does not parse.
expected<result_record> read_result_record(const std::string& path, record_reading reading);

// The run name a document stands for: its file name without ".xml".
std::string run_name_of(const std::string& file_name);
