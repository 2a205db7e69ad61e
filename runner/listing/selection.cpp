/*
 * Chooses the way a listing is read and hands back its facts and drivers. read_listing asks
 * choose_listing_read, then calls the streamed or the tree reader; the streamed one falls back to
 * the tree when stream_listing reports that it is needed. On the tree path the root's facts must
 * be in the result before the first machine is handled, because the flavour steers both the
 * expression and the records. Failures become messages in `said`, and the caller still gets a
 * result, with fewer drivers or none.
 */
#include "runner/listing/selection.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "runner/listing/listing_parse.hpp"
#include "runner/listing/listing_stream.hpp"
#include "runner/listing/xpath_expression.hpp"

namespace {

// A node from which parse_driver_info makes no record adds nothing, so callers can pass nodes
// without sorting them first.
void add_record(const pass_plan& pass, flavour app_type, driver_list& drivers, const xmlNode* node,
                notes& said) {
    if (auto driver = parse_driver_info(pass.settings, app_type, node, said)) {
        drivers.push_back(std::move(*driver));
    }
}

void select_by_xpath(const pass_plan& pass, xmlDoc* doc, listing_result& result, notes& said) {
    const std::string expression = expand_xpath(*pass.settings.xpath_expr, result.facts.app_type);
    said.push_back("using XPath expression: " + expression);
    const expected<node_set> nodes = evaluate_xpath(doc, expression);
    if (!nodes) {
        said.push_back(nodes.error());
        return;
    }
    // An evaluation that gave no node set at all ends here, with no count told and no results file
    // written. An empty set goes on, and with a dump asked for it still writes the file, holding
    // just the wrapping element.
    if (!*nodes) {
        return;
    }
    said.push_back("XPath found " + std::to_string((*nodes)->nodeNr) + " nodes");
    const bool dump = pass.writes_xpath_results;
    const xml_buffer scratch(dump ? xmlBufferCreate() : nullptr);
    std::string dumped;
    for (int i = 0; i < (*nodes)->nodeNr; ++i) {
        if (dump) {
            dump_selected(scratch.get(), doc, (*nodes)->nodeTab[i], dumped);
        }
        add_record(pass, result.facts.app_type, result.drivers, (*nodes)->nodeTab[i], said);
    }
    if (dump) {
        write_xpath_results(pass, {dumped}, said);
    }
}

}  // namespace

void write_xpath_results(const pass_plan& pass, const std::vector<std::string_view>& parts,
                         notes& said) {
    const std::string path = join_path(pass.output_folder(), std::string(k_xpath_results_file));
    auto file = platform::open_file(path, "w");
    if (!file) {
        said.push_back(file.error() + " - XPath results not written");
        return;
    }
    std::fputs("<xpath_result>\n", file->get());
    for (const std::string_view part : parts) {
        // The parts are XML already and go out byte for byte; the length is passed because a
        // string_view need not end in a zero.
        std::fwrite(part.data(), 1, part.size(), file->get());
    }
    std::fputs("</xpath_result>\n", file->get());
    // A short write shows in the stream's error flag, or in its close.
    const bool written = std::ferror(file->get()) == 0;
    // The close stands first in the condition so that it also runs after a failed write, and
    // release() keeps the owner from closing the stream again. The error flag is read beforehand
    // because the stream is gone after the close.
    if (std::fclose(file->release()) != 0 || !written) {
        said.push_back("could not write to '" + path + "': " + std::strerror(errno) +
                       " - XPath results not complete");
    }
}

listing_result read_listing(const pass_plan& pass, const std::string& listing_file, notes& said) {
    const listing_read way = choose_listing_read(text_of(pass.settings.xpath_expr));
    if (is_set(pass.settings.xpath_expr)) {
        said.emplace_back(way == listing_read::tree
                              ? "the selection looks beyond each machine: the listing is read "
                                "whole"
                              : "the selection looks at each machine alone: the listing is read "
                                "machine by machine");
    }
    if (way == listing_read::tree) {
        return read_listing_tree(pass, listing_file, said);
    }
    // The defaults apply: pieces of at least 4 MiB, so a listing below twice that, 8 MiB, is read
    // whole, and as many threads as there are processors.
    listing_cutting cutting;
    return read_listing_streamed(pass, listing_file, way, cutting, said);
}

listing_result read_listing_streamed(const pass_plan& pass, const std::string& listing_file,
                                     listing_read way, listing_cutting& cutting, notes& said) {
    streamed_listing streamed = stream_listing(
        pass.settings, pass.writes_xpath_results ? selected_dump::yes : selected_dump::no,
        listing_file, way, cutting, said);
    // stream_listing returns this before it adds to `said`, so the tree read does not repeat
    // messages.
    if (streamed.needs_tree) {
        return read_listing_tree(pass, listing_file, said);
    }
    if (!streamed.result) {
        return {};
    }
    if (streamed.dumps) {
        // The views point into streamed.dumps, which must stay alive and unchanged until the call
        // returns.
        write_xpath_results(pass, {streamed.dumps->begin(), streamed.dumps->end()}, said);
    }
    return std::move(*streamed.result);
}

listing_result read_listing_tree(const pass_plan& pass, const std::string& listing_file,
                                 notes& said) {
    listing_result result;
    {
        const expected<xml_doc> doc = read_listing_file(listing_file);
        if (!doc || refused_for_markup(entity_with_markup(doc->get()), said)) {
            said.emplace_back("could not parse -listxml output");
            return result;
        }
        const xmlNode* root = xmlDocGetRootElement(doc->get());
        if (root == nullptr) {
            return result;
        }
        expected<listing_facts> facts = read_listing_root(root, said);
        if (!facts) {
            said.push_back(facts.error());
            return result;
        }
        result.facts = std::move(*facts);
        if (is_set(pass.settings.xpath_expr)) {
            select_by_xpath(pass, doc->get(), result, said);
        } else {
            // The children are walked in document order, which gives the drivers the listing's
            // order.
            for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
                add_record(pass, result.facts.app_type, result.drivers, child, said);
            }
        }
    }
    // The tree is gone; what it took goes back to the system before the pass starts.
    platform::release_free_memory();
    return result;
}
