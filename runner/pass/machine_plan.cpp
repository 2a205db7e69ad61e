/*
 * Turns a machine's records into the ordered list of its test runs and messages, without starting
 * anything. plan() walks the variants and changes one shared run record as it goes; variant() adds
 * the run itself, then the sub-runs from the software listing and from the device file. Every step
 * takes a copy of the record, so fields must be set before the call and cleared before the next
 * kind of variant. Only the listing and the device file are read from disk, so the listing must be
 * there before planning starts.
 */
#include "runner/pass/machine_plan.hpp"

#include <cstdio>

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/xml.hpp"
#include "runner/listing/listing.hpp"

namespace {

// The text is cut at k_max_variant_length characters. A format with one number leaves the second
// unused; "dip%05dval%05d" with 2 and 1 gives "dip00002val00001".
std::string numbered(const char* format, std::size_t first, std::size_t second = 0) {
    char text[k_max_variant_length + 1];
    std::snprintf(text, sizeof text, format, static_cast<int>(first), static_cast<int>(second));
    return text;
}

// The sub-run's number is added to the variant it belongs to: "bios00001" with counter 3 becomes
// "bios00001sfw00003".
std::string sub_run_name(const std::string& saved, int counter) {
    char number[32];
    std::snprintf(number, sizeof number, "sfw%05d", counter);
    return saved + number;
}

// Plans one machine; each member mirrors one level of the variant loop.
class planner {
  public:
    planner(const pass_plan& pass, const driver_info& driver) : pass_(pass), driver_(driver) {}

    machine_plan plan();

  private:
    // Nothing runs here: the run is copied into the plan, and the result is worked out from its
    // name and source file alone.
    int test(const run_info& run, std::optional<std::vector<device_option>> options = {}) {
        plan_.steps.push_back({"", planned_run{run, std::move(options)}});
        return planned_result(run);
    }
    void message(std::string text) { plan_.steps.push_back({std::move(text), std::nullopt}); }

    int variant(run_info& run);
    int sub_run(run_info& run, const std::string& saved, int counter,
                std::optional<std::vector<device_option>> options);
    int software(run_info& run, int& result);
    void device_file(run_info& run, int counter, int& result);
    void switch_values(run_info& run, const std::vector<switch_info>& switches, const char* format,
                       const switch_info* run_info::*switch_field,
                       const switch_value* run_info::*value_field);

    const pass_plan& pass_;
    const driver_info& driver_;
    machine_plan plan_;
};

// One sub-run with the given options; the run's variant is restored after.
int planner::sub_run(run_info& run, const std::string& saved, int counter,
                     std::optional<std::vector<device_option>> options) {
    set_variant(run, sub_run_name(saved, counter));
    const int result = test(run, std::move(options));
    // Without this the next caller would take the sub-run's name for the variant's, and names
    // would pile up as in "sfw00002sfw00003".
    set_variant(run, saved);
    return result;
}

// The software runs; gives the number of items found, which the device-file runs go on from.
int planner::software(run_info& run, int& result) {
    // Narrower than the rule for asking: a softwarelist value other than 0 and 1 gets its listing
    // asked for, but no runs are planned from it.
    if (!wants_software_listing(pass_, driver_) || driver_.softwarelist != 1) {
        return 0;
    }
    const std::string path = software_listing_path(pass_, text_of(&driver_.name));
    const expected<xml_doc> doc = read_xml_file(path);
    // A listing that cannot be read costs only the software runs: the message takes their place in
    // the plan, and device-file runs are then numbered from 0.
    if (!doc) {
        message("could not read '" + path + "'");
        return 0;
    }
    const expected<node_set> found =
        evaluate_xpath(doc->get(), "/softwarelists/softwarelist/software");
    if (!found) {
        message(found.error());
    }
    if (!found || !*found) {
        return 0;
    }
    const node_set& nodes = *found;
    const std::string saved = run.variant;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        const xmlNode* item = nodes->nodeTab[i];
        std::vector<device_option> options(1);
        device_option& option = options.front();
        option.value = get_attribute(item, "name");
        // An item gives one run however many parts it has; the loop does not stop at a match, so
        // the interface of the last part counts.
        for (const xmlNode* part = item->children; part != nullptr; part = part->next) {
            if (is_element(part, "part")) {
                option.interface = get_attribute(part, "interface");
            }
        }
        // The last device with that interface gives the option its name; when none has it, the
        // name stays as it was constructed.
        for (const device_info& device : driver_.devices) {
            if (device.interface == option.interface) {
                option.name = device.briefname;
            }
        }
        result = sub_run(run, saved, i, std::move(options));
    }
    // Three items take the numbers 0 to 2, and the device-file runs go on at 3, so both kinds can
    // share the "sfw" names without a clash.
    return nodes->nodeNr;
}

void planner::device_file(run_info& run, int counter, int& result) {
    const runner_settings& s = pass_.settings;
    if (!s.use_devices || driver_.devices.empty()) {
        return;
    }
    // A device file from the settings serves every machine; otherwise each machine has its own,
    // such as "vtl_abc.xml" for a machine named abc.
    const std::string path =
        is_set(s.device_file) ? *s.device_file : "vtl_" + text_of(&driver_.name) + ".xml";
    // Having no device file is the ordinary case and leaves no message.
    if (!platform::path_exists(path)) {
        return;
    }
    message("found device file: " + path);
    // A device file that does not parse gives no runs; libxml2 has told why.
    const expected<xml_doc> doc = read_xml_file(path);
    if (!doc) {
        return;
    }
    const xmlNode* root = xmlDocGetRootElement(doc->get());
    if (root == nullptr) {
        return;
    }
    const std::string saved = run.variant;
    // Each child element of the root is one run, whatever its name; the text and comments between
    // elements are skipped and take no number.
    for (const xmlNode* element = root->children; element != nullptr; element = element->next) {
        if (element->type != XML_ELEMENT_NODE) {
            continue;
        }
        std::vector<device_option> options;
        // Each attribute becomes one option, its name the option's name: an element with
        // cart="a.bin" and flop="b.img" gives a single run with two options.
        for (const xmlAttr* attribute = element->properties; attribute != nullptr;
             attribute = attribute->next) {
            device_option option;
            option.name = from_xml(attribute->name);
            option.value = attribute_value(attribute);
            options.push_back(std::move(option));
        }
        // An element without attributes still makes a run, but with no option list, so that view()
        // gives a null device pointer and not an empty list.
        result = sub_run(run, saved, counter,
                         options.empty() ? std::nullopt : std::make_optional(std::move(options)));
        ++counter;
    }
}

// The variant's own run, then its software and device-file runs. 0 when the loop is to stop.
int planner::variant(run_info& run) {
    int result = 1;
    // With skip_mandatory a mandatory machine loses only the variant's own run; its software and
    // device-file runs are still planned.
    if (!pass_.settings.skip_mandatory || run.mandatory == 0) {
        result = test(run);
        if (result == 0) {
            return 0;
        }
    }
    const int counter = software(run, result);
    device_file(run, counter, result);
    return result;
}

// One run per value that is not the default, of every switch of one kind.
void planner::switch_values(run_info& run, const std::vector<switch_info>& switches,
                            const char* format, const switch_info* run_info::*switch_field,
                            const switch_value* run_info::*value_field) {
    for (std::size_t m = 0; m < switches.size(); ++m) {
        for (std::size_t v = 0; v < switches[m].values.size(); ++v) {
            set_variant(run, numbered(format, m, v));
            run.*switch_field = &switches[m];
            run.*value_field = &switches[m].values[v];
            variant(run);
        }
    }
    // Cleared so that the variants planned after these do not carry the last switch and value
    // along.
    run.*switch_field = nullptr;
    run.*value_field = nullptr;
}

machine_plan planner::plan() {
    const driver_info& driver = driver_;
    run_info run;
    // The run points into the driver's records, here and for the BIOS and switches, and the
    // planned copies keep those pointers: the driver must outlive the plan.
    run.name = &driver.name;
    run.sourcefile = &driver.sourcefile;
    run.autosave = driver.savestate;
    run.mandatory = driver.mandatory;

    const std::size_t bioses = driver.bioses.size();
    const std::size_t ramsizes = driver.ramsizes.size();
    // The plain run is made only when there is no choice of BIOS or RAM size. Two BIOSes and three
    // RAM sizes give 2 + 3 runs alone and 2 * 3 combined, 11 variants before switches are counted.
    if (bioses <= 1 && ramsizes <= 1) {
        variant(run);
    }
    if (bioses > 1) {
        for (std::size_t i = 0; i < bioses; ++i) {
            set_variant(run, numbered("bios%05d", i));
            run.bios = &driver.bioses[i];
            variant(run);
        }
        run.bios = nullptr;
    }
    if (ramsizes > 1) {
        for (std::size_t j = 0; j < ramsizes; ++j) {
            set_variant(run, numbered("ram%05d", j));
            run.ramsize = driver.ramsizes[j];
            variant(run);
        }
        run.ramsize = 0;
    }
    switch_values(run, driver.dipswitches, "dip%05dval%05d", &run_info::dipswitch,
                  &run_info::dipvalue);
    switch_values(run, driver.configurations, "cfg%05dval%05d", &run_info::configuration,
                  &run_info::confsetting);
    // One BIOS is enough here, unlike above: with one BIOS and two RAM sizes, the RAM runs made
    // without a BIOS are followed by two that name it.
    if (bioses > 0 && ramsizes > 1) {
        for (std::size_t k = 0; k < bioses; ++k) {
            for (std::size_t l = 0; l < ramsizes; ++l) {
                run.bios = &driver.bioses[k];
                set_variant(run, numbered("bios%05dram%05d", k, l));
                run.ramsize = driver.ramsizes[l];
                variant(run);
            }
        }
    }
    // A member is not moved by a plain return, hence the explicit move; it empties plan_, so a
    // planner is good for one plan.
    return std::move(plan_);
}

}  // namespace

int planned_result(const run_info& run) {
    return is_set(run.name) && is_set(run.sourcefile) ? 1 : 0;
}

bool stops_pass(const driver_info& driver) {
    return !is_set(driver.name) || driver.sourcefile.empty();
}

std::string software_listing_path(const pass_plan& pass, const std::string& machine) {
    return join_path(pass.output_folder(), machine + std::string(k_software_listing_suffix));
}

// Asked by the job before planning and again by the planner, so that both agree on whether there
// is a listing to read.
bool wants_software_listing(const pass_plan& pass, const driver_info& driver) {
    return pass.settings.use_softwarelist && pass.settings.hashpath && driver.softwarelist != 0;
}

machine_plan plan_machine(const pass_plan& pass, const driver_info& driver) {
    return planner(pass, driver).plan();
}
