/*
 * Works through the machines one by one and tests each under its BIOS, RAM size and switch
 * choices, adding sub-runs for software items and device file entries to every variant. One
 * run_info per machine is passed down through all of this: a step sets the variant name and the
 * fields it needs, runs the test, and the fields are cleared before the next kind of variant
 * starts. Results come back as an int, and only 1 lets the loop go on to the next machine.
 */
#include "variants.hpp"

#include <cstdio>

#include "emulator.hpp"
#include "platform.hpp"
#include "settings.hpp"
#include "test_run.hpp"
#include "xml.hpp"

namespace {

// Formats with one number ignore the second argument, so one helper serves both "ram%05d" and
// "dip%05dval%05d"; 0 and 2 give "dip00000val00002" with the latter. The casts match %d, which
// takes an int, and longer names are cut at k_max_variant_length.
std::string numbered(const char* format, std::size_t first, std::size_t second = 0) {
    char text[k_max_variant_length + 1];
    std::snprintf(text, sizeof text, format, static_cast<int>(first), static_cast<int>(second));
    return text;
}

// Appends the counter to the variant's own name: "bios00000" and 3 give "bios00000sfw00003".
std::string sub_run_name(const std::string& saved, int counter) {
    char number[32];
    std::snprintf(number, sizeof number, "sfw%05d", counter);
    return saved + number;
}

// Used both for writing the listing and for reading it back, so the two cannot disagree on the
// path.
std::string software_listing_path(const std::string& machine) {
    return join_path(text_of(g_settings.output_folder), machine + "_listsoftware.xml");
}

// One sub-run with the given options; the run's variant and devices are restored after.
int run_sub(run_info& run, const std::string& saved, int counter,
            const std::vector<device_option>* options) {
    // The caller must pass a copy of the variant name, not run.variant itself, because this call
    // changes the latter.
    set_variant(run, sub_run_name(saved, counter));
    run.devices = options;
    const int result = run_test(run);
    // The options belong to the caller and end with its loop step, so the pointer must not stay in
    // the run.
    run.devices = nullptr;
    set_variant(run, saved);
    return result;
}

// The software runs; gives the number of items found, which the device-file runs go on from.
int run_software(run_info& run, const driver_info& driver, int& result) {
    const runner_settings& s = g_settings;
    // Returning 0 makes the device file runs number their sub-runs from 0.
    if (s.use_softwarelist == 0 || !s.hashpath || driver.softwarelist != 1) {
        return 0;
    }
    const std::string path = software_listing_path(text_of(&driver.name));
    xml_doc doc = read_xml_file(path);
    if (!doc) {
        std::printf("could not read '%s'\n", path.c_str());
        return 0;
    }
    const node_set nodes = evaluate_xpath(doc.get(), "/softwarelists/softwarelist/software");
    if (!nodes) {
        return 0;
    }
    const std::string saved = run.variant;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        const xmlNode* software = nodes->nodeTab[i];
        // A new vector for each item keeps the name and interface of the item before from leaking
        // into this one.
        std::vector<device_option> options(1);
        device_option& option = options.front();
        option.value = get_attribute(software, "name");
        for (const xmlNode* part = software->children; part != nullptr; part = part->next) {
            // With several parts, the interface of the last one is used.
            if (is_element(part, "part")) {
                option.interface = get_attribute(part, "interface");
            }
        }
        // The last device with the same interface gives the option its name; without a match the
        // item still runs, with the name left as it was created.
        for (const device_info& device : driver.devices) {
            if (device.interface == option.interface) {
                option.name = device.briefname;
            }
        }
        // Each item overwrites the result, so the caller sees that of the last one; an empty
        // listing leaves it untouched.
        result = run_sub(run, saved, i, &options);
    }
    return nodes->nodeNr;
}

// Gives each element of the device file one sub-run, with every attribute turned into a device
// option. Numbering goes on from the software runs: after three items, sfw00000 to sfw00002, the
// first element becomes sfw00003.
void run_device_file(run_info& run, const driver_info& driver, int counter, int& result) {
    const runner_settings& s = g_settings;
    if (s.use_devices == 0 || driver.devices.empty()) {
        return;
    }
    const std::string path =
        is_set(s.device_file) ? *s.device_file : "vtl_" + text_of(&driver.name) + ".xml";
    // Having no device file is an ordinary case, so nothing is printed.
    if (!platform::path_exists(path)) {
        return;
    }
    std::printf("found device file: %s\n", path.c_str());
    xml_doc doc = read_xml_file(path);
    if (!doc) {
        return;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        return;
    }
    const std::string saved = run.variant;
    for (const xmlNode* element = root->children; element != nullptr; element = element->next) {
        // Whitespace and comments between the elements are nodes too and must not use up a number.
        if (element->type != XML_ELEMENT_NODE) {
            continue;
        }
        std::vector<device_option> options;
        for (const xmlAttr* attribute = element->properties; attribute != nullptr;
             attribute = attribute->next) {
            device_option option;
            option.name = from_xml(attribute->name);
            option.value = attribute_value(attribute);
            options.push_back(std::move(option));
        }
        // An element without attributes still gets its sub-run, but with no device options.
        result = run_sub(run, saved, counter, options.empty() ? nullptr : &options);
        ++counter;
    }
}

// One run per value that is not the default, of every switch of one kind.
void run_switch_values(run_info& run, const driver_info& driver,
                       const std::vector<switch_info>& switches, const char* format,
                       const switch_info* run_info::*switch_field,
                       const switch_value* run_info::*value_field, int& last) {
    for (std::size_t m = 0; m < switches.size(); ++m) {
        for (std::size_t v = 0; v < switches[m].values.size(); ++v) {
            set_variant(run, numbered(format, m, v));
            // The member pointers choose which pair of run_info fields is filled, so DIP switches
            // and configurations share this loop.
            run.*switch_field = &switches[m];
            run.*value_field = &switches[m].values[v];
            last = run_variant(run, driver);
        }
    }
    // Without this, later variants would still carry the last switch and value.
    run.*switch_field = nullptr;
    run.*value_field = nullptr;
}

}  // namespace

int run_variant(run_info& run, const driver_info& driver) {
    // Stays 1 if the machine's own run is skipped and no sub-run follows, so the loop goes on.
    int result = 1;
    if (g_settings.skip_mandatory == 0 || run.mandatory == 0) {
        result = run_test(run);
        if (result == 0) {
            return 0;
        }
    }
    // Must come before the device file runs, which need its count to keep sub-run names distinct.
    const int counter = run_software(run, driver, result);
    run_device_file(run, driver, counter, result);
    return result;
}

void run_variant_loop(const driver_list& drivers) {
    const runner_settings& s = g_settings;
    for (const driver_info& driver : drivers) {
        run_info run;
        // These point into the driver list, which has to outlive the run.
        run.name = &driver.name;
        run.sourcefile = &driver.sourcefile;
        run.autosave = driver.savestate;
        run.mandatory = driver.mandatory;

        // Written once per machine, before its variants, since each of them reads the listing
        // again. Any nonzero softwarelist gets a listing, while run_software asks for exactly 1.
        if (s.use_softwarelist != 0 && s.hashpath && driver.softwarelist != 0) {
            const std::string& machine = text_of(&driver.name);
            const emulator_command command =
                software_listing_command(machine, software_listing_path(machine));
            if (s.verbose != 0) {
                std::puts(command.text.c_str());
            }
            run_emulator_command(command);
        }

        const std::size_t bioses = driver.bioses.size();
        const std::size_t ramsizes = driver.ramsizes.size();
        int last = 1;
        // The plain run is for machines with nothing to choose; otherwise the numbered variants
        // take its place.
        if (bioses <= 1 && ramsizes <= 1) {
            last = run_variant(run, driver);
        }
        if (bioses > 1) {
            for (std::size_t i = 0; i < bioses; ++i) {
                set_variant(run, numbered("bios%05d", i));
                run.bios = &driver.bioses[i];
                last = run_variant(run, driver);
            }
            // The RAM size and switch variants that follow run without a chosen BIOS.
            run.bios = nullptr;
        }
        if (ramsizes > 1) {
            for (std::size_t j = 0; j < ramsizes; ++j) {
                set_variant(run, numbered("ram%05d", j));
                run.ramsize = driver.ramsizes[j];
                last = run_variant(run, driver);
            }
            run.ramsize = 0;
        }
        run_switch_values(run, driver, driver.dipswitches, "dip%05dval%05d", &run_info::dipswitch,
                          &run_info::dipvalue, last);
        run_switch_values(run, driver, driver.configurations, "cfg%05dval%05d",
                          &run_info::configuration, &run_info::confsetting, last);
        // One BIOS is enough here: with two RAM sizes the machine gets ram00000 and ram00001
        // above, then bios00000ram00000 and bios00000ram00001.
        if (bioses > 0 && ramsizes > 1) {
            for (std::size_t k = 0; k < bioses; ++k) {
                for (std::size_t l = 0; l < ramsizes; ++l) {
                    run.bios = &driver.bioses[k];
                    set_variant(run, numbered("bios%05dram%05d", k, l));
                    run.ramsize = driver.ramsizes[l];
                    last = run_variant(run, driver);
                }
            }
        }
        if (last != 1) {
            break;
        }
    }
}
