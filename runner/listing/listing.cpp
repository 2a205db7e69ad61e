/*
 * Turns the libxml2 tree of a listing into plain records, and holds helpers for selecting machines
 * and patching the listing file. The root is read first, because the flavour found there decides
 * which element name counts as a machine and which children are looked at. One pass over a
 * machine's children then fills its record, handing each child to the switch and device parsers as
 * the settings and flavour allow. The functions share no state: results are returned or appended
 * to the caller's record, and remarks for the user go into the caller's notes. The patching works
 * on the file's bytes and needs no tree.
 */
#include "runner/listing/listing.hpp"

#include <libxml/xpathInternals.h>

#include <cstdio>

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "runner/plan/pass_plan.hpp"

namespace {

// xmlNodeGetContent returns a newly allocated string that the caller has to free, so it goes
// straight to take_xml_string.
std::optional<std::string> content_of(const xmlNode* node) {
    return take_xml_string(xmlNodeGetContent(node));
}

// A missing attribute and one that reads "0" both give 0; callers that must tell them apart test
// the optional themselves.
int number_of(const std::optional<std::string>& text) {
    return text ? to_int(*text) : 0;
}

// A machine name becomes a file and folder name in the output folder, so it must not
// reach outside it.
bool is_safe_name(const std::string& name) {
    // Without a separator the name is a single path component, so only the two special directory
    // names are left to refuse.
    return name != "." && name != ".." && name.find(platform::k_separator) == std::string::npos;
}

// Why a machine's name cannot be used beside the runner's own files or on the emulator's
// command line; none when it can.
const char* name_conflict(const std::string& name) {
    // The comparison is made with the extension added, so a machine "x" is checked as "x.xml".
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
    // The presence of the attribute decides; its value is not looked at.
    if (get_attribute(node, "mandatory")) {
        device.mandatory = 1;
    }
    device.interface = get_attribute(node, "interface");
    // With several instances the last one carrying an attribute wins, separately for name and
    // briefname: a later instance with only a name keeps the earlier briefname.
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

// The flavours are tried in turn and the first matching root name wins. names_of must have an
// entry for both, as its result is used here without a null test.
expected<listing_facts> read_listing_root(const xmlNode* root, notes& said) {
    listing_facts facts;
    if (is_element(root, names_of(flavour::vemu)->root)) {
        facts.app_type = flavour::vemu;
    } else if (is_element(root, names_of(flavour::nolt)->root)) {
        facts.app_type = flavour::nolt;
    } else {
        return fail("Unknown -listxml output");
    }
    if (get_attribute(root, "debug") == "yes") {
        facts.debug_build = 1;
    }
    facts.build = get_attribute(root, "build");
    if (facts.build) {
        said.push_back("build: " + *facts.build + (facts.debug_build != 0 ? " (debug)" : ""));
    }
    // Without the attribute, config_version keeps the default of listing_facts.
    if (const auto version = get_attribute(root, "vemuconfig")) {
        facts.config_version = to_int(*version);
    }
    return facts;
}

// Callers may pass any child of a machine: a node that is not a switch of this kind leaves the
// record untouched.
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
        // Settings are sorted by this attribute: "yes" sets defvalue, any other text adds to
        // values, and a setting without it enters neither. With value 0 marked "yes" and value 1
        // marked "no", defvalue becomes 0 and values holds only 1.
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

// The filters run before anything is gathered, so a rejected machine costs little. Those ruled out
// by element name or by the runnable and isbios settings are dropped silently; the later
// rejections leave a note.
std::optional<driver_info> parse_driver_info(const runner_settings& s, flavour app,
                                             const xmlNode* node, notes& said) {
    const flavour_names* names = names_of(app);
    const char* machine_element = names != nullptr ? names->machine : nullptr;
    // A machine is an element of that name in no namespace, as the XPath name means it.
    if (machine_element == nullptr || !is_element(node, machine_element) || node->ns != nullptr) {
        return std::nullopt;
    }
    // Only an explicit "no" excludes the machine; a missing attribute counts as runnable.
    if (!s.use_nonrunnable && get_attribute(node, "runnable") == "no") {
        return std::nullopt;
    }
    if (!s.use_isbios && get_attribute(node, "isbios") == "yes") {
        return std::nullopt;
    }
    auto sourcefile = get_attribute(node, "sourcefile");
    if (!sourcefile) {
        if (!s.hack_strell) {
            said.emplace_back("'sourcefile' attribute is empty");
            return std::nullopt;
        }
        sourcefile = "strell.c";
    }
    driver_info driver;
    driver.name = get_attribute(node, "name");
    // A machine without a name passes both name checks and is kept with an empty optional.
    if (driver.name && !is_safe_name(*driver.name)) {
        said.push_back("machine name '" + *driver.name +
                       "' is not usable as a file name - skipped");
        return std::nullopt;
    }
    if (const char* conflict = driver.name ? name_conflict(*driver.name) : nullptr) {
        said.push_back("machine name '" + *driver.name + "' " + conflict + " - skipped");
        return std::nullopt;
    }
    driver.sourcefile = std::move(*sourcefile);

    // The flags put off the message until after the loop, so a machine gets one note per kind
    // however many entries were dropped.
    bool ramsizes_dropped = false;
    bool bioses_dropped = false;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (is_element(child, "driver")) {
            // Any value other than "supported" gives 0, while a missing attribute leaves the
            // record's default in place.
            if (const auto savestate = get_attribute(child, "savestate")) {
                driver.savestate = *savestate == "supported" ? 1 : 0;
            }
        }
        if (app == flavour::nolt && s.use_ramsize && is_element(child, "ramoption")) {
            if (driver.ramsizes.size() < k_max_ramsizes) {
                driver.ramsizes.push_back(number_of(content_of(child)));
            } else {
                ramsizes_dropped = true;
            }
        }
        if (s.use_bios && is_element(child, "biosset")) {
            // A BIOS set without a name is passed over and does not count towards the limit.
            if (auto name = get_attribute(child, "name")) {
                if (driver.bioses.size() < k_max_bioses) {
                    driver.bioses.push_back(std::move(*name));
                } else {
                    bioses_dropped = true;
                }
            }
        }
        if (s.use_dipswitches) {
            parse_switch_info(child, driver, switch_kind::dip);
        }
        if (s.use_configurations) {
            parse_switch_info(child, driver, switch_kind::config);
        }
        if (app == flavour::nolt && is_element(child, "device")) {
            driver.devices.push_back(parse_device(child));
            // One mandatory device is enough to mark the whole machine, and later devices cannot
            // clear it.
            if (driver.devices.back().mandatory != 0) {
                driver.mandatory = 1;
            }
        }
        if (app == flavour::nolt && is_element(child, "softwarelist")) {
            driver.softwarelist = 1;
        }
    }
    const std::string shown = driver.name.value_or("");
    auto tell_dropped = [&](std::size_t most, const char* what) {
        const std::string n = std::to_string(most);
        said.push_back("machine '" + shown + "' has more than " + n + " " + what +
                       " - only the first " + n + " are tested");
    };
    if (ramsizes_dropped) {
        tell_dropped(k_max_ramsizes, "RAM sizes");
    }
    if (bioses_dropped) {
        tell_dropped(k_max_bioses, "BIOS sets");
    }
    return driver;
}

// The scratch buffer is emptied first, or the text of the previous element would be written again.
// Its content is copied out at once, since the next call overwrites it.
void dump_selected(xmlBuffer* scratch, xmlDoc* doc, xmlNode* node, std::string& into) {
    xmlBufferEmpty(scratch);
    xmlNodeDump(scratch, doc, node, 0, 1);
    into += '\t';
    into.append(from_xml(xmlBufferContent(scratch)),
                static_cast<std::size_t>(xmlBufferLength(scratch)));
    into += '\n';
}

expected<node_set> evaluate_xpath(xmlDoc* doc, const std::string& expression) {
    xpath_context context(xmlXPathNewContext(doc));
    if (!context) {
        return fail("could not create XPath context");
    }
    xpath_object result(xmlXPathEvalExpression(to_xml(expression), context.get()));
    if (!result) {
        return fail("could not evaluate XPath expression");
    }
    // An expression such as count(//a) evaluates to a number, which is not an error here but gives
    // a null set.
    if (result->type != XPATH_NODESET) {
        return node_set();
    }
    // An empty result may come without a set; the caller gets an empty one.
    xmlNodeSet* set =
        result->nodesetval != nullptr ? result->nodesetval : xmlXPathNodeSetCreate(nullptr);
    // The set now belongs to the returned node_set. Unless the pointer is cleared, freeing the
    // result object would free the set as well. The elements in it still belong to the document,
    // which must outlive the set.
    result->nodesetval = nullptr;
    return node_set(set);
}

status fix_strell_listing(const std::string& listing_path) {
    const auto in_file = platform::open_file(listing_path, "rb");
    if (!in_file) {
        return in_file.failed();
    }
    // The fixed listing takes the listing's place once it is whole.
    expected<platform::atomic_file> out_file = platform::atomic_file::create(listing_path);
    if (!out_file) {
        return out_file.failed();
    }
    std::FILE* const out = out_file->get();
    std::FILE* const in = in_file->get();
    static const std::string k_drop = "x&os2732.u2";
    // The leading space is part of the match, so name="a" sampleof="strell"> becomes name="a">
    // with no gap left.
    static const std::string k_cut = " sampleof=\"strell\"";
    // Pieces of at most one line and at most 4095 bytes, as a fixed line buffer reads them.
    constexpr std::size_t k_piece_limit = 4095;
    std::string piece;
    for (;;) {
        piece.clear();
        int c = 0;
        // The size is tested before getc, so no byte is taken from the file and lost when a piece
        // is full. A line of 5000 bytes comes as pieces of 4095 and 905.
        while (piece.size() < k_piece_limit && (c = std::getc(in)) != EOF) {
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
            // For <a sampleof="strell"> and its newline, 22 bytes, the match is at 2 and 18 long:
            // 2 bytes are written before it, then 22 - 2 - 18 = 2 from position 20.
            std::fwrite(piece.data(), 1, at, out);
            std::fwrite(piece.data() + at + k_cut.size(), 1, piece.size() - at - k_cut.size(), out);
        } else {
            std::fwrite(piece.data(), 1, piece.size(), out);
        }
    }
    // getc returns EOF for a read error as well as at the end, so this must come before the
    // commit; otherwise a listing cut short would replace the full one.
    if (std::ferror(in) != 0) {
        return fail("could not read '" + listing_path + "'");
    }
    return out_file->commit();
}
