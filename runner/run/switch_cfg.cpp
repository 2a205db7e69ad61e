/*
 * Turns the switch setting a run varies into a small XML cfg file, named after the machine, in the
 * run folder's "cfg" subfolder. The kind picks which pair of run_info fields is used; the port
 * element then carries the switch's tag, mask and default next to the chosen value.
 */
#include "runner/run/switch_cfg.hpp"

#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/xml.hpp"
#include "runner/plan/settings.hpp"

namespace {

constexpr int k_known_config_version = 10;

}  // namespace

status write_switch_cfg(const run_environment& environment, const run_slot& slot,
                        const run_info& run, switch_kind kind) {
    const switch_info* info = nullptr;
    const switch_value* value = nullptr;
    const char* port_type = nullptr;
    if (kind == switch_kind::dip) {
        info = run.dipswitch;
        value = run.dipvalue;
        port_type = "DIPSWITCH";
    } else if (kind == switch_kind::config) {
        info = run.configuration;
        value = run.confsetting;
        port_type = "CONFIG";
    }
    // Nothing to set counts as success, and this is decided before the version check, so a run
    // without a varied switch does not fail on an unknown version.
    if (info == nullptr || value == nullptr) {
        return {};
    }
    const std::string folder = join_path(slot.run_folder, "cfg");
    // Made by the other kind's file already, or not at all: the save below tells.
    (void)create_folder(folder);
    const std::string path = join_path(folder, text_of(run.name) + ".cfg");

    xml_doc doc(xmlNewDoc(to_xml("1.0")));
    if (environment.listing.config_version != k_known_config_version) {
        return fail("unknown 'vemuconfig' version");
    }
    xmlNode* root = xmlNewNode(nullptr, to_xml("vemuconfig"));
    // From here the document owns the tree, and every node below is attached as it is made, so
    // freeing the document frees them all.
    xmlDocSetRootElement(doc.get(), root);
    set_number_attribute(root, "version", environment.listing.config_version);
    xmlNode* system = xmlNewChild(root, nullptr, to_xml("system"), nullptr);
    xmlNewProp(system, to_xml("name"), to_xml(text_of(run.name)));
    xmlNode* input = xmlNewChild(system, nullptr, to_xml("input"), nullptr);
    xmlNode* port = xmlNewChild(input, nullptr, to_xml("port"), nullptr);
    xmlNewProp(port, to_xml("tag"), to_xml(info->tag ? *info->tag : std::string()));
    xmlNewProp(port, to_xml("type"), to_xml(port_type));
    set_number_attribute(port, "mask", info->mask);
    set_number_attribute(port, "defvalue", info->defvalue);
    set_number_attribute(port, "value", value->value);
    // Renamed into place, as every file the runner writes for others to read.
    return save_xml_document(doc.get(), path);
}
