/*
 * Carries out one test run and records it as an XML document. run_test builds the root from the
 * run's description, adds a "result" element for each emulator start, then stores or clears the
 * run folder and saves the document in the output folder. The start and the recording meet in the
 * run folder and the capture files named in g_state, so that folder must be walked before it is
 * moved or emptied. The log line and the document describe the same run, but differ on when
 * autosave is mentioned.
 */
#include "test_run.hpp"

#include <cstdio>

#include "emulator.hpp"
#include "files.hpp"
#include "inspect.hpp"
#include "platform.hpp"
#include "settings.hpp"
#include "switch_cfg.hpp"
#include "xml.hpp"
#include "xml_text.hpp"

namespace {

// Callers dereference both names once this is true. A switch without a value, or either without a
// name, is left out of the log line and the document.
bool has_named(const switch_info* info, const switch_value* value) {
    return info != nullptr && value != nullptr && info->name && value->name;
}

// Dereferences the source file without a check, so it has to be set; run_test refuses a run
// without one before it gets here.
void print_log_line(const run_info& run) {
    std::printf("%s: %s", run.sourcefile->c_str(), text_of(run.name).c_str());
    if (is_set(run.bios)) {
        std::printf(" (bios %s)", run.bios->c_str());
    }
    if (run.ramsize > 0) {
        std::printf(" (ramsize %d)", run.ramsize);
    }
    if (has_named(run.dipswitch, run.dipvalue)) {
        std::printf(" (dipswitch %s value %s)", run.dipswitch->name->c_str(),
                    run.dipvalue->name->c_str());
    }
    if (has_named(run.configuration, run.confsetting)) {
        std::printf(" (configuration %s value %s)", run.configuration->name->c_str(),
                    run.confsetting->name->c_str());
    }
    if (run.devices != nullptr) {
        for (const device_option& option : *run.devices) {
            if (takes_part(option)) {
                std::printf(" (%s %s)", option.name->c_str(), option.value->c_str());
            }
        }
    }
    // Needs the setting as well as the run's own flag, the same condition under which run_test
    // starts the emulator a second time.
    if (g_settings.use_autosave != 0 && run.autosave != 0) {
        std::printf(" (autosave)");
    }
    std::printf("\n");
}

// A capture that cannot be read leaves its attribute out, which keeps it distinct from an empty
// capture. xmlNewProp copies the value, so the converted temporary may go after the call.
void add_capture(xmlNode* result, const char* attribute, const std::string& path) {
    std::optional<std::string> text;
    if (read_file(path, text) == 0) {
        xmlNewProp(result, to_xml(attribute), to_xml(to_xml_text(*text)));
    }
}

void set_text(xmlNode* node, const char* name, const std::string& value) {
    xmlNewProp(node, to_xml(name), to_xml(value));
}

xmlNode* start_document(xmlDoc* doc, const run_info& run) {
    xmlNode* output = xmlNewNode(nullptr, to_xml("output"));
    xmlDocSetRootElement(doc, output);
    set_text(output, "name", text_of(run.name));
    set_text(output, "sourcefile", *run.sourcefile);
    // Follows the run's flag alone, so "yes" can stand here although use_autosave is off and only
    // one start was made.
    if (run.autosave != 0) {
        set_text(output, "autosave", "yes");
    }
    if (is_set(run.bios)) {
        set_text(output, "bios", *run.bios);
    }
    if (run.ramsize > 0) {
        set_text(output, "ramsize", std::to_string(run.ramsize));
    }
    if (has_named(run.dipswitch, run.dipvalue)) {
        set_text(output, "dipswitch", *run.dipswitch->name);
        set_text(output, "dipvalue", *run.dipvalue->name);
    }
    if (has_named(run.configuration, run.confsetting)) {
        set_text(output, "configuration", *run.configuration->name);
        set_text(output, "confsetting", *run.confsetting->name);
    }
    if (run.mandatory != 0) {
        set_text(output, "mandatory", "yes");
    }
    if (run.devices != nullptr) {
        // Made whenever the run has a device list, so it stays empty if no option takes part. An
        // option "cart" with the value "a.bin" becomes the attribute cart="a.bin".
        xmlNode* devices = xmlNewChild(output, nullptr, to_xml("devices"), nullptr);
        for (const device_option& option : *run.devices) {
            if (takes_part(option)) {
                set_text(devices, option.name->c_str(), *option.value);
            }
        }
    }
    return output;
}

// One emulator start, its "result" element and the description of the run folder.
int add_run(xmlNode* output, const run_info& run) {
    xmlNode* result = nullptr;
    const int ran = run_emulator(run, result);
    if (result != nullptr) {
        // The element arrives without a parent; adding it to the root makes it part of the
        // document, which then owns it.
        xmlAddChild(output, result);
        // The walk gets the address of this copy, so `result` itself stays as it is whatever the
        // callback does with the pointer.
        xmlNode* current = result;
        parse_directory(text_of(g_state.run_folder), 1, inspect_output_entry, &current);
    }
    return ran;
}

void store_or_clear_output(const run_info& run) {
    const std::string& run_folder = text_of(g_state.run_folder);
    // With store_output 0 or below the folder's content is dropped; 1 moves the whole folder, and
    // 2 moves it and then prunes it.
    if (g_settings.store_output <= 0 || !platform::path_exists(run_folder)) {
        clear_folder(run_folder, 0);
        return;
    }
    const std::string stored = join_path(text_of(g_settings.output_folder), run_name(run));
    // An existing folder is never replaced, so its content is never lost.
    if (platform::path_exists(stored) || platform::rename_path(run_folder, stored) != 0) {
        std::printf("could not rename '%s' to '%s'\n", run_folder.c_str(), stored.c_str());
        return;
    }
    if (g_settings.store_output == 2) {
        // 0 keeps the stored folder itself; the nested walks in prune_output_entry pass 1 to have
        // theirs removed.
        int remove_walked = 0;
        parse_directory(stored, 0, prune_output_entry, &remove_walked);
    }
}

}  // namespace

int run_emulator(const run_info& run, xmlNode*& result) {
    print_log_line(run);
    const emulator_command command = test_run_command(run);
    if (g_settings.verbose != 0) {
        std::printf("system call: %s\n", command.text.c_str());
    }
    // In the second start of an autosave run the folder is still there from the first, so the
    // outcome of this call is not looked at.
    create_folder(text_of(g_state.run_folder));
    write_switch_cfg(run, k_switch_dip);
    write_switch_cfg(run, k_switch_config);
    const int exit_code = run_emulator_command(command);

    // Made only after the emulator has ended. The caller takes over the new element and has to
    // attach it to a document or free it.
    result = xmlNewNode(nullptr, to_xml("result"));
    char code[128];
    std::snprintf(code, sizeof code, "%d", exit_code);
    xmlNewProp(result, to_xml("exitcode"), to_xml(code));
    add_capture(result, "stdout", text_of(g_state.stdout_capture));
    add_capture(result, "stderr", text_of(g_state.stderr_capture));
    return 1;
}

int run_test(const run_info& run) {
    if (!is_set(run.name)) {
        std::puts("empty game name");
        return 0;
    }
    if (!is_set(run.sourcefile)) {
        std::puts("empty sourcefile");
        return 0;
    }
    // Looked for once per run, before anything starts. The file is not removed here, so the next
    // run waits again while it exists.
    if (platform::path_exists(text_of(g_state.pause_file))) {
        std::puts("");
        std::puts("found pause file");
        std::puts("please press any key to continue");
        platform::wait_for_key();
        std::puts("");
    }
    xml_doc doc(xmlNewDoc(to_xml("1.0")));
    xmlNode* output = start_document(doc.get(), run);

    int ran = add_run(output, run);
    // The second start uses the run folder as the first one left it, with its files still in
    // place, and adds a second "result" beside the first.
    if (ran == 1 && g_settings.use_autosave != 0 && run.autosave != 0) {
        ran = add_run(output, run);
    }
    // Comes after both starts, because it moves or empties the folder that add_run walks.
    store_or_clear_output(run);

    const std::string path = join_path(text_of(g_settings.output_folder), run_name(run) + ".xml");
    if (xmlSaveFormatFileEnc(path.c_str(), doc.get(), "UTF-8", 1) < 0) {
        std::printf("could not save '%s'\n", path.c_str());
    }
    return ran;
}

void prune_output_entry(const directory_entry& entry) {
    switch (entry.kind) {
        case walk_file:
            platform::remove_file(std::string(entry.path));
            break;
        case walk_folder_done:
            // Each other subfolder gets a walk of its own with the flag set. With "x.png",
            // "nvram/a.nv" and "snap/0.png" stored, "x.png" goes, "nvram" is emptied and then
            // removed at its walk_end, and "snap" is never entered.
            if (entry.name != "snap") {
                int remove_walked = 1;
                parse_directory(std::string(entry.path), 0, prune_output_entry, &remove_walked);
            }
            break;
        case walk_end:
            if (*static_cast<const int*>(entry.user_data) != 0) {
                platform::remove_directory(std::string(entry.folder));
            }
            break;
        default:
            break;
    }
}
