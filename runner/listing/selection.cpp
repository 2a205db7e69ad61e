#include "selection.hpp"

#include <cstdio>

#include "listing_parse.hpp"
#include "listing_stream.hpp"
#include "output_names.hpp"
#include "platform.hpp"
#include "xpath_expression.hpp"

namespace {

void add_record(const pass_context& ctx, flavour app_type, driver_list& drivers,
                const xmlNode* node, notes& said) {
    if (auto driver = parse_driver_info(ctx.settings, app_type, node, said)) {
        drivers.push_back(std::move(*driver));
    }
}

void select_by_xpath(const pass_context& ctx, xmlDoc* doc, listing_result& result, notes& said) {
    const std::string expression = expand_xpath(*ctx.settings.xpath_expr, result.facts.app_type);
    said.push_back("using XPath expression: " + expression);
    const expected<node_set> nodes = evaluate_xpath(doc, expression);
    if (!nodes) {
        said.push_back(nodes.error());
        return;
    }
    if (!*nodes) {
        return;
    }
    said.push_back("XPath found " + std::to_string((*nodes)->nodeNr) + " nodes");
    const bool dump = static_cast<bool>(ctx.settings.print_xpath_results);
    const xml_buffer scratch(dump ? xmlBufferCreate() : nullptr);
    std::string dumped;
    for (int i = 0; i < (*nodes)->nodeNr; ++i) {
        if (dump) {
            dump_selected(scratch.get(), doc, (*nodes)->nodeTab[i], dumped);
        }
        add_record(ctx, result.facts.app_type, result.drivers, (*nodes)->nodeTab[i], said);
    }
    if (dump) {
        write_xpath_results(ctx, {dumped}, said);
    }
}

}  // namespace

void write_xpath_results(const pass_context& ctx, const std::vector<std::string_view>& parts,
                         notes& said) {
    const std::string path = join_path(ctx.output_folder(), std::string(k_xpath_results_file));
    const auto file = platform::open_file(path, "w");
    if (!file) {
        said.push_back("could not create '" + path + "' - XPath results not written");
        return;
    }
    std::fputs("<xpath_result>\n", file->get());
    for (const std::string_view part : parts) {
        std::fwrite(part.data(), 1, part.size(), file->get());
    }
    std::fputs("</xpath_result>\n", file->get());
}

listing_result read_listing(const pass_context& ctx, const std::string& listing_file, notes& said) {
    const listing_read way = choose_listing_read(text_of(ctx.settings.xpath_expr));
    if (way == listing_read::tree) {
        return read_listing_tree(ctx, listing_file, said);
    }
    listing_cutting cutting;
    return read_listing_streamed(ctx, listing_file, way, cutting, said);
}

listing_result read_listing_streamed(const pass_context& ctx, const std::string& listing_file,
                                     listing_read way, listing_cutting& cutting, notes& said) {
    streamed_listing streamed = stream_listing(ctx.settings, listing_file, way, cutting, said);
    if (streamed.needs_tree) {
        return read_listing_tree(ctx, listing_file, said);
    }
    if (!streamed.result) {
        return {};
    }
    if (streamed.dumps) {
        write_xpath_results(ctx, {streamed.dumps->begin(), streamed.dumps->end()}, said);
    }
    return std::move(*streamed.result);
}

listing_result read_listing_tree(const pass_context& ctx, const std::string& listing_file,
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
        if (is_set(ctx.settings.xpath_expr)) {
            select_by_xpath(ctx, doc->get(), result, said);
        } else {
            for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
                add_record(ctx, result.facts.app_type, result.drivers, child, said);
            }
        }
    }
    // The tree is gone; what it took goes back to the system before the pass starts.
    platform::release_free_memory();
    return result;
}
