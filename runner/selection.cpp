/*
 * Carries a test pass from start to end: it clears the folders, obtains the emulator's XML
 * listing, turns it into a driver list and hands that to the variant loop. The steps share their
 * results through g_settings and g_state, so their order matters. The listing's path must be set
 * before it is read, and the application type must be known from the root element before an XPath
 * expression is expanded.
 */
#include "selection.hpp"

#include <cstdio>

#include "emulator.hpp"
#include "environment.hpp"
#include "files.hpp"
#include "platform.hpp"
#include "settings.hpp"
#include "startup.hpp"
#include "variants.hpp"
#include "walk.hpp"

namespace {

// Nodes that yield no driver are skipped, so callers may pass whatever they find, such as the text
// between elements.
void add_record(driver_list& drivers, const xmlNode* node) {
    if (auto driver = parse_driver_info(node)) {
        drivers.push_back(std::move(*driver));
    }
}

// Needs an expression in the settings and the application type already in g_state. A failed
// evaluation leaves the list as it was and writes no results file.
void select_by_xpath(xmlDoc* doc, driver_list& drivers) {
    const std::string expression = expand_xpath(*g_settings.xpath_expr, g_state.app_type);
    std::printf("using XPath expression: %s\n", expression.c_str());
    const node_set nodes = evaluate_xpath(doc, expression);
    if (!nodes) {
        return;
    }
    std::printf("XPath found %d nodes\n", nodes->nodeNr);
    const bool dump = g_settings.print_xpath_results != 0;
    // Null unless the results are to be written; each use below is behind the same flag.
    xml_buffer buffer(dump ? xmlBufferCreate() : nullptr);
    for (int i = 0; i < nodes->nodeNr; ++i) {
        if (dump) {
            xmlBufferCCat(buffer.get(), "\t");
            xmlNodeDump(buffer.get(), doc, nodes->nodeTab[i], 0, 1);
            xmlBufferCCat(buffer.get(), "\n");
        }
        add_record(drivers, nodes->nodeTab[i]);
    }
    if (!dump) {
        return;
    }
    const std::string path = join_path(text_of(g_settings.output_folder), "xpath_results.xml");
    platform::file_ptr file = platform::open_file(path, "w");
    // Only the written copy is lost here: the drivers found above stay in the list and the pass
    // goes on.
    if (!file) {
        std::printf("could not create '%s' - XPath results not written\n", path.c_str());
        return;
    }
    // One enclosing element makes the matched nodes, however many, a single document with one
    // root.
    std::fputs("<xpath_result>\n", file.get());
    std::fwrite(xmlBufferContent(buffer.get()), 1,
                static_cast<std::size_t>(xmlBufferLength(buffer.get())), file.get());
    std::fputs("</xpath_result>\n", file.get());
}

// Step 2: the emulator writes its listing, unless a ready one is named.
void write_listing() {
    runner_settings& s = g_settings;
    // A ready listing is used as it stands, without the rewriting step below.
    if (is_set(s.listxml_file)) {
        return;
    }
    // Kept in the settings because run_test_pass takes the path to read from there.
    s.listxml_file = g_state.listing_path;
    std::puts("writing -listxml output");
    const emulator_command command = listing_command(*s.listxml_file);
    if (s.verbose != 0) {
        std::printf("system call: %s\n", command.text.c_str());
    }
    run_emulator_command(command);
    // The rewritten listing goes to a second file first, then takes the place of the original, so
    // the path in the settings stays valid.
    if (s.hack_strell != 0) {
        const std::string fixed = join_path(text_of(g_state.temp_folder), "listxml.xml");
        fix_strell_listing(*s.listxml_file, fixed);
        platform::remove_file(*s.listxml_file);
        copy_file(fixed, *s.listxml_file);
    }
}

}  // namespace

// Puts the path of the application's driver elements in place of every placeholder. With
// k_app_nolt, "DRIVER_ROOT[@name='a']" becomes "/nolt/machine[@name='a']"; an application type
// that is neither of the two drops the placeholder.
std::string expand_xpath(const std::string& expression, int app_type) {
    static const std::string k_placeholder = "DRIVER_ROOT";
    const std::string root = app_type == k_app_vemu   ? "/vemu/game"
                             : app_type == k_app_nolt ? "/nolt/machine"
                                                      : "";
    std::string result;
    std::size_t from = 0;
    // The search resumes after the placeholder in the source text, so inserted text is never
    // searched. In "DRIVER_ROOT|DRIVER_ROOT" the matches are at 0 and 12, and from moves to 11 and
    // then 23, leaving nothing for the last append.
    for (std::size_t at; (at = expression.find(k_placeholder, from)) != std::string::npos;
         from = at + k_placeholder.size()) {
        result.append(expression, from, at - from);
        result += root;
    }
    result.append(expression, from, std::string::npos);
    return result;
}

// Returns an empty list when the listing cannot be parsed or its root is unknown. Along the way it
// records in g_state what the root element tells about the emulator.
driver_list read_listing(const std::string& listing_file) {
    driver_list drivers;
    std::puts("");
    std::puts("parsing -listxml output");
    // Validation only: attribute defaults of the document type are not filled in.
    xml_doc doc = read_xml_file(listing_file, XML_PARSE_DTDVALID);
    if (!doc) {
        std::puts("could not parse -listxml output");
        return drivers;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        return drivers;
    }
    // Has to come before the XPath selection, which expands its placeholder by this type.
    if (is_element(root, "vemu")) {
        g_state.app_type = k_app_vemu;
    } else if (is_element(root, "nolt")) {
        g_state.app_type = k_app_nolt;
    } else {
        std::puts("Unknown -listxml output");
        return drivers;
    }
    if (get_attribute(root, "debug") == "yes") {
        g_state.debug_build = 1;
    }
    g_state.build = get_attribute(root, "build");
    if (g_state.build) {
        std::printf("build: %s%s\n", g_state.build->c_str(),
                    g_state.debug_build != 0 ? " (debug)" : "");
    }
    // Without the attribute, the version in g_state keeps the value it had.
    if (const auto version = get_attribute(root, "vemuconfig")) {
        g_state.config_version = to_int(*version);
    }
    if (is_set(g_settings.xpath_expr)) {
        select_by_xpath(doc.get(), drivers);
    } else {
        // Without an expression, the root's direct children are tried in document order.
        for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
            add_record(drivers, child);
        }
    }
    return drivers;
}

void run_test_pass() {
    runner_settings& s = g_settings;
    if (s.clear_output_folder != 0) {
        std::puts("clearing existing output folder");
        clear_folder(text_of(s.output_folder), 0);
    }
    std::puts("clearing existing temp folder");
    clear_folder(text_of(g_state.temp_folder), 0);
    std::puts("");

    write_listing();
    const driver_list drivers = read_listing(*s.listxml_file);
    std::puts("");

    // Done before the check for an empty list, so the ini file is asked for even when no driver
    // was selected.
    if (s.test_createconfig != 0) {
        const std::string name = ini_name();
        std::printf("writing '%s'\n", name.c_str());
        run_emulator_command(default_ini_command(join_path(text_of(s.output_folder), name)));
    }
    // Reached as well when the listing could not be read, since that also gives an empty list.
    if (drivers.empty()) {
        cleanup_and_exit(0, "finished");
    }
    std::puts("clearing existing dummy directory");
    clear_folder(text_of(g_state.run_folder), 1);
    prepare_run_environment();
    run_variant_loop(drivers);
    std::puts("");
    g_state.build.reset();
    cleanup_and_exit(0, "finished");
}
