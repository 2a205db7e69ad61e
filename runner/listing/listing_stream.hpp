#pragma once

// The listing read as a stream: each machine element expanded on its own, turned into its
// record and freed before the next is read, so the listing phase needs little memory
// however large the listing. Where an XPath expression decides the selection, this path
// is taken only when the expression looks at nothing but each machine by itself, so that
// the result cannot differ from evaluating it on the whole tree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/notes.hpp"
#include "runner/listing/listing.hpp"
#include "runner/plan/settings.hpp"

enum class listing_read {
    stream,              // no expression: every machine, streamed
    stream_per_machine,  // an expression decided on each machine element alone
    tree,                // an expression that needs the whole document
};

// Which way serves `xpath_expr` (empty: no expression). Conservative: an expression
// streams only when it is a union of DRIVER_ROOT steps each of whose predicates the strict
// grammar of xpath_expression.hpp shows to be decided on the machine element alone.
listing_read choose_listing_read(const std::string& xpath_expr);

// How a large listing is cut into pieces that threads parse at once. A piece is a stretch
// of the root's content behind the file's head; pieces are cut only where the document type
// makes the pieces read exactly as the whole, and any message met in a piece sends the
// listing back to one whole read, which shows the messages in their order.
struct listing_cutting {
    std::int64_t smallest_piece = 4 << 20;  // bytes; smaller listings are read whole
    int threads = 0;                        // 0: one for each processor the runner may use
    int pieces_read = 0;                    // set by the read: 0 when it was read whole
};

// What a read as a stream gave: the listing's result, with the selected machine elements
// for xpath_results.xml when they are asked for; none after "could not parse -listxml
// output" when it is not well-formed; or that the listing needs the whole tree, because
// its document type declares ID references, which are checked on the complete document.
struct streamed_listing {
    std::optional<listing_result> result;
    // When they are to be written: the parts, one after the other.
    std::optional<std::vector<std::string>> dumps;
    bool needs_tree = false;
};

// Reads the listing as a stream, every machine or (`stream_per_machine`) those the
// expression selects, with exactly the messages of the tree path, told in `said`.
// Whether the selected machine elements are kept for xpath_results.xml.
enum class selected_dump { no, yes };
streamed_listing stream_listing(const runner_settings& settings, selected_dump dump,
                                const std::string& listing_file, listing_read way,
                                listing_cutting& cutting, notes& said);
