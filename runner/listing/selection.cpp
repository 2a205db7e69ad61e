#include "selection.hpp"

#include <cstdio>

#include "console.hpp"
#include "files.hpp"
#include "listing_parse.hpp"
#include "listing_stream.hpp"
#include "output_names.hpp"
#include "platform.hpp"

namespace {

void add_record(const pass_context& ctx, driver_list& drivers, const xmlNode* node) {
    if (auto driver = parse_driver_info(ctx, node)) {
        drivers.push_back(std::move(*driver));
    }
}

void select_by_xpath(const pass_context& ctx, xmlDoc* doc, driver_list& drivers) {
    const std::string expression = expand_xpath(*ctx.settings.xpath_expr, ctx.listing.app_type);
    console::print("using XPath expression: %s\n", expression.c_str());
    const node_set nodes = evaluate_xpath(doc, expression);
    if (!nodes) {
        return;
    }
    console::print("XPath found %d nodes\n", nodes->nodeNr);
    const bool dump = ctx.settings.print_xpath_results != 0;
    xml_buffer buffer(dump ? xmlBufferCreate() : nullptr);
    for (int i = 0; i < nodes->nodeNr; ++i) {
        if (dump) {
            xmlBufferCCat(buffer.get(), "\t");
            xmlNodeDump(buffer.get(), doc, nodes->nodeTab[i], 0, 1);
            xmlBufferCCat(buffer.get(), "\n");
        }
        add_record(ctx, drivers, nodes->nodeTab[i]);
    }
    if (dump) {
        write_xpath_results(
            ctx, {std::string_view(from_xml(xmlBufferContent(buffer.get())),
                                   static_cast<std::size_t>(xmlBufferLength(buffer.get())))});
    }
}

}  // namespace

std::string expand_xpath(const std::string& expression, flavour app_type) {
    const flavour_names* names = names_of(app_type);
    return replace_placeholder(expression, names != nullptr ? names->machine_path : "");
}

std::string replace_placeholder(const std::string& expression, const std::string& replacement) {
    static const std::string k_placeholder = "DRIVER_ROOT";
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = expression.find(k_placeholder, from)) != std::string::npos;
         from = at + k_placeholder.size()) {
        result.append(expression, from, at - from);
        result += replacement;
    }
    result.append(expression, from, std::string::npos);
    return result;
}

bool read_listing_root(pass_context& ctx, const xmlNode* root) {
    if (is_element(root, names_of(flavour::vemu)->root)) {
        ctx.listing.app_type = flavour::vemu;
    } else if (is_element(root, names_of(flavour::nolt)->root)) {
        ctx.listing.app_type = flavour::nolt;
    } else {
        console::line("Unknown -listxml output");
        return false;
    }
    if (get_attribute(root, "debug") == "yes") {
        ctx.listing.debug_build = 1;
    }
    ctx.listing.build = get_attribute(root, "build");
    if (ctx.listing.build) {
        console::print("build: %s%s\n", ctx.listing.build->c_str(),
                       ctx.listing.debug_build != 0 ? " (debug)" : "");
    }
    if (const auto version = get_attribute(root, "vemuconfig")) {
        ctx.listing.config_version = to_int(*version);
    }
    return true;
}

void write_xpath_results(const pass_context& ctx, const std::vector<std::string_view>& parts) {
    const std::string path = join_path(ctx.output_folder(), std::string(k_xpath_results_file));
    platform::file_ptr file = platform::open_file(path, "w");
    if (!file) {
        console::print("could not create '%s' - XPath results not written\n", path.c_str());
        return;
    }
    std::fputs("<xpath_result>\n", file.get());
    for (const std::string_view part : parts) {
        std::fwrite(part.data(), 1, part.size(), file.get());
    }
    std::fputs("</xpath_result>\n", file.get());
}

driver_list read_listing(pass_context& ctx, const std::string& listing_file) {
    console::line("");
    console::line("parsing -listxml output");
    const listing_read way = choose_listing_read(text_of(ctx.settings.xpath_expr));
    if (way == listing_read::tree) {
        return read_listing_tree(ctx, listing_file);
    }
    listing_cutting cutting;
    return read_listing_streamed(ctx, listing_file, way == listing_read::stream_per_machine,
                                 cutting);
}

driver_list read_listing_streamed(pass_context& ctx, const std::string& listing_file,
                                  bool per_machine, listing_cutting& cutting) {
    streamed_listing streamed = stream_listing(ctx, listing_file, per_machine, cutting);
    if (streamed.needs_tree) {
        return read_listing_tree(ctx, listing_file);
    }
    if (!streamed.result) {
        return {};
    }
    ctx.listing = streamed.result->facts;
    return std::move(streamed.result->drivers);
}

driver_list read_listing_tree(pass_context& ctx, const std::string& listing_file) {
    driver_list drivers;
    {
        xml_doc doc = read_listing_file(listing_file);
        if (!doc || refused_for_markup(entity_with_markup(doc.get()))) {
            console::line("could not parse -listxml output");
            return drivers;
        }
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (root == nullptr || !read_listing_root(ctx, root)) {
            return drivers;
        }
        if (is_set(ctx.settings.xpath_expr)) {
            select_by_xpath(ctx, doc.get(), drivers);
        } else {
            for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
                add_record(ctx, drivers, child);
            }
        }
    }
    // The tree is gone; what it took goes back to the system before the pass starts.
    platform::release_free_memory();
    return drivers;
}
