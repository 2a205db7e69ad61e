#pragma once

// The machines selected from the listing: the listing read (as a tree, or as a stream where
// that gives the same), its root's facts taken, the XPath expression applied, the selected
// elements written to "xpath_results.xml" when asked for.

#include <string>
#include <string_view>
#include <vector>

#include "common/notes.hpp"
#include "runner/listing/listing.hpp"
#include "runner/listing/listing_stream.hpp"
#include "runner/plan/pass_plan.hpp"

// Writes the selected machine elements, given as XML in parts that follow each other, into
// "xpath_results.xml" in the output folder; what went wrong is told in `said`.
void write_xpath_results(const pass_plan& pass, const std::vector<std::string_view>& parts,
                         notes& said);

// Reads the listing file: what it tells about the build and its machines, with what the
// read says on the way in `said`. A listing that cannot be read or names no known flavour
// gives no machines, after its message; the pass goes on with none.
listing_result read_listing(const pass_plan& pass, const std::string& listing_file, notes& said);

// The listing read whole into a tree, as expressions that look beyond one machine need;
// what read_listing does when the tree serves.
listing_result read_listing_tree(const pass_plan& pass, const std::string& listing_file,
                                 notes& said);

// The listing read as a stream, or as a tree where its document type needs that: what
// read_listing does for an expression (or none) that streams.
listing_result read_listing_streamed(const pass_plan& pass, const std::string& listing_file,
                                     listing_read way, listing_cutting& cutting, notes& said);
