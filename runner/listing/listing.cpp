#include "listing.hpp"

#include <libxml/xpathInternals.h>

#include <cstdio>

#include "console.hpp"
#include "output_names.hpp"
#include "pass_context.hpp"
#include "platform.hpp"

namespace {

std::optional<std::string> content_of(const xmlNode* node) {
    return take_xml_string(xmlNodeGetContent(node));
}

int number_of(const std::optional<std::string>& text) {
    return text ? to_int(*text) : 0;
}

// A machine name becomes a file and folder name in the output folder, so it must not
// reach outside it.
bool is_safe_name(const std::string& name) {
    return name != "." && name != ".." && name.find(platform::k_separator) == std::string::npos;
}

// Why a machine's name cannot be used beside the runner's own files or on the emulator's
// command line; none when it can.
const char* name_conflict(const std::string& name) {
    if (is_runner_file(name + ".xml")) {
        return "would overwrite one of the runner's own files";
    }
    if (!name.empty() && name[0] == '-') {
        return "would reach the emulator as an option";
    }
    return nullptr;
}

device_info parse_device(const xmlNode* node) {
    device_info device;
    if (get_attribute(node, "mandatory")) {
        device.mandatory = 1;
    }
    device.interface = get_attribute(node, "interface");
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (!is_element(child, "instance")) {
            continue;
        }
        if (auto name = get_attribute(child, "name")) {
            device.name = std::move(name);
        }
        if (auto brief = get_attribute(child, "briefname")) {
            device.briefname = std::move(brief);
        }
    }
    return device;
}

}  // namespace

void parse_switch_info(const xmlNode* node, driver_info& driver, switch_kind kind) {
    const char* switch_element = kind == switch_kind::dip ? "dipswitch" : "configuration";
    const char* setting_element = kind == switch_kind::dip ? "dipvalue" : "confsetting";
    if (!is_element(node, switch_element)) {
        return;
    }
    switch_info info;
    info.name = get_attribute(node, "name");
    info.tag = get_attribute(node, "tag");
    info.mask = number_of(get_attribute(node, "mask"));
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (!is_element(child, setting_element)) {
            continue;
        }
        const auto is_default = get_attribute(child, "default");
        if (!is_default) {
            continue;
        }
        if (*is_default == "yes") {
            if (const auto value = get_attribute(child, "value")) {
                info.defvalue = to_int(*value);
            }
        } else {
            info.values.push_back(
                {get_attribute(child, "name"), number_of(get_attribute(child, "value"))});
        }
    }
    auto& list = kind == switch_kind::dip ? driver.dipswitches : driver.configurations;
    list.push_back(std::move(info));
}

std::optional<driver_info> parse_driver_info(const pass_context& ctx, const xmlNode* node) {
    const runner_settings& s = ctx.settings;
    const flavour app = ctx.listing.app_type;
    const flavour_names* names = names_of(app);
    const char* machine_element = names != nullptr ? names->machine : nullptr;
    // A machine is an element of that name in no namespace, as the XPath name means it.
    if (machine_element == nullptr || !is_element(node, machine_element) || node->ns != nullptr) {
        return std::nullopt;
    }
    if (s.use_nonrunnable == 0 && get_attribute(node, "runnable") == "no") {
        return std::nullopt;
    }
    if (s.use_isbios == 0 && get_attribute(node, "isbios") == "yes") {
        return std::nullopt;
    }
    auto sourcefile = get_attribute(node, "sourcefile");
    if (!sourcefile) {
        if (s.hack_strell == 0) {
            console::line("'sourcefile' attribute is empty");
            return std::nullopt;
        }
        sourcefile = "strell.c";
    }
    driver_info driver;
    driver.name = get_attribute(node, "name");
    if (driver.name && !is_safe_name(*driver.name)) {
        console::print("machine name '%s' is not usable as a file name - skipped\n",
                       driver.name->c_str());
        return std::nullopt;
    }
    if (const char* conflict = driver.name ? name_conflict(*driver.name) : nullptr) {
        console::print("machine name '%s' %s - skipped\n", driver.name->c_str(), conflict);
        return std::nullopt;
    }
    driver.sourcefile = std::move(*sourcefile);

    bool ramsizes_dropped = false;
    bool bioses_dropped = false;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (is_element(child, "driver")) {
            if (const auto savestate = get_attribute(child, "savestate")) {
                driver.savestate = *savestate == "supported" ? 1 : 0;
            }
        }
        if (app == flavour::nolt && s.use_ramsize != 0 && is_element(child, "ramoption")) {
            if (driver.ramsizes.size() < k_max_ramsizes) {
                driver.ramsizes.push_back(number_of(content_of(child)));
            } else {
                ramsizes_dropped = true;
            }
        }
        if (s.use_bios != 0 && is_element(child, "biosset")) {
            if (auto name = get_attribute(child, "name")) {
                if (driver.bioses.size() < k_max_bioses) {
                    driver.bioses.push_back(std::move(*name));
                } else {
                    bioses_dropped = true;
                }
            }
        }
        if (s.use_dipswitches != 0) {
            parse_switch_info(child, driver, switch_kind::dip);
        }
        if (s.use_configurations != 0) {
            parse_switch_info(child, driver, switch_kind::config);
        }
        if (app == flavour::nolt && is_element(child, "device")) {
            driver.devices.push_back(parse_device(child));
            if (driver.devices.back().mandatory != 0) {
                driver.mandatory = 1;
            }
        }
        if (app == flavour::nolt && is_element(child, "softwarelist")) {
            driver.softwarelist = 1;
        }
    }
    const char* shown = driver.name ? driver.name->c_str() : "";
    if (ramsizes_dropped) {
        console::print("machine '%s' has more than %zu RAM sizes - only the first %zu are tested\n",
                       shown, k_max_ramsizes, k_max_ramsizes);
    }
    if (bioses_dropped) {
        console::print("machine '%s' has more than %zu BIOS sets - only the first %zu are tested\n",
                       shown, k_max_bioses, k_max_bioses);
    }
    return driver;
}

node_set evaluate_xpath(xmlDoc* doc, const std::string& expression) {
    xpath_context context(xmlXPathNewContext(doc));
    if (!context) {
        console::line("could not create XPath context");
        return nullptr;
    }
    xpath_object result(xmlXPathEvalExpression(to_xml(expression), context.get()));
    if (!result) {
        console::line("could not evaluate XPath expression");
        return nullptr;
    }
    if (result->type != XPATH_NODESET) {
        return nullptr;
    }
    // An empty result may come without a set; the caller gets an empty one.
    xmlNodeSet* set =
        result->nodesetval != nullptr ? result->nodesetval : xmlXPathNodeSetCreate(nullptr);
    result->nodesetval = nullptr;
    return node_set(set);
}

void fix_strell_listing(const std::string& listing_path, const std::string& output_path) {
    // The output is made first, so a listing that cannot be read leaves it empty.
    platform::file_ptr out = platform::open_file(output_path, "wb");
    platform::file_ptr in = platform::open_file(listing_path, "rb");
    if (!in || !out) {
        return;
    }
    static const std::string k_drop = "x&os2732.u2";
    static const std::string k_cut = " sampleof=\"strell\"";
    // Pieces of at most one line and at most 4095 bytes, as a fixed line buffer reads them.
    constexpr std::size_t k_piece_limit = 4095;
    std::string piece;
    for (;;) {
        piece.clear();
        int c = 0;
        while (piece.size() < k_piece_limit && (c = std::getc(in.get())) != EOF) {
            piece += static_cast<char>(c);
            if (c == '\n') {
                break;
            }
        }
        if (piece.empty()) {
            break;
        }
        if (piece.find(k_drop) != std::string::npos) {
            continue;
        }
        const std::size_t at = piece.find(k_cut);
        if (at != std::string::npos) {
            std::fwrite(piece.data(), 1, at, out.get());
            std::fwrite(piece.data() + at + k_cut.size(), 1, piece.size() - at - k_cut.size(),
                        out.get());
        } else {
            std::fwrite(piece.data(), 1, piece.size(), out.get());
        }
    }
}
