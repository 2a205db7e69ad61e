#include "runner/run/test_run.hpp"

#include "common/files.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/variant_parts.hpp"
#include "common/xml_text.hpp"
#include "results/outcome.hpp"
#include "results/result_schema.hpp"
#include "runner/run/inspect.hpp"
#include "runner/run/switch_cfg.hpp"

namespace {

bool has_named(const switch_info* info, const switch_value* value) {
    return info != nullptr && value != nullptr && info->name && value->name;
}

// The run's variant parts in the order every description lists them; the autosave part
// whenever the machine supports save states.
variant_parts parts_of(const run_info& run) {
    variant_parts parts;
    if (is_set(run.bios)) {
        parts.push_back({variant_part_kind::bios, "", *run.bios});
    }
    if (run.ramsize > 0) {
        parts.push_back({variant_part_kind::ramsize, "", std::to_string(run.ramsize)});
    }
    if (has_named(run.dipswitch, run.dipvalue)) {
        parts.push_back({variant_part_kind::dipswitch, *run.dipswitch->name, *run.dipvalue->name});
    }
    if (has_named(run.configuration, run.confsetting)) {
        parts.push_back(
            {variant_part_kind::configuration, *run.configuration->name, *run.confsetting->name});
    }
    if (run.devices != nullptr) {
        for (const device_option& option : *run.devices) {
            if (takes_part(option)) {
                parts.push_back({variant_part_kind::device, *option.name, *option.value});
            }
        }
    }
    if (run.autosave != 0) {
        parts.push_back({variant_part_kind::autosave, "", ""});
    }
    return parts;
}

std::string log_line(const pass_plan& pass, const run_info& run) {
    variant_parts parts = parts_of(run);
    // The log shows the save-state part only when save states are tested.
    if (!pass.settings.use_autosave) {
        std::erase_if(parts,
                      [](const variant_part& p) { return p.kind == variant_part_kind::autosave; });
    }
    return *run.sourcefile + ": " + text_of(run.name) + plain_variant_text(parts);
}

// One captured stream as a document holds it: its text, whole or its first and last halves
// of the limit, and the bytes left out between them.
struct captured {
    std::string text;
    std::int64_t left_out = 0;
};

expected<captured> read_capture(const std::string& path, std::int64_t size) {
    if (size <= k_capture_limit) {
        expected<std::string> whole = read_file(path);
        if (!whole) {
            return whole.failed();
        }
        return captured{to_xml_text(*whole), 0};
    }
    constexpr std::int64_t half = k_capture_limit / 2;
    const auto start = read_file_range(path, 0, half);
    if (!start) {
        return start.failed();
    }
    const auto end = read_file_range(path, size - half, half);
    if (!end) {
        return end.failed();
    }
    return captured{
        to_xml_text(*start) + to_xml_text(*end),
        size - static_cast<std::int64_t>(start->size()) - static_cast<std::int64_t>(end->size())};
}

// Adds one captured text, with what could not be read in `said`; true when it was longer
// than the limit, and so cut in the document.
bool add_capture(xmlNode* result, const char* attribute, const std::string& path, notes& said) {
    const auto found = platform::stat_path(path);
    const std::int64_t size = found ? found->size : 0;
    const expected<captured> text = read_capture(path, size);
    if (!text) {
        said.push_back(text.error());
    } else {
        xmlNewProp(result, to_xml(attribute), to_xml(text->text));
        if (text->left_out > 0 || size > k_capture_limit) {
            set_number_attribute(result,
                                 (std::string(attribute) + result_schema::k_cut_suffix).c_str(),
                                 text->left_out);
        }
    }
    return size > k_capture_limit;
}

xmlNode* start_document(xmlDoc* doc, const run_info& run) {
    xmlNode* output = xmlNewNode(nullptr, to_xml(result_schema::k_output));
    xmlDocSetRootElement(doc, output);
    set_text_attribute(output, result_schema::k_name, text_of(run.name));
    set_text_attribute(output, result_schema::k_sourcefile, *run.sourcefile);
    const variant_parts parts = parts_of(run);
    // The document names the save-state part first, before the others.
    for (const variant_part& part : parts) {
        if (part.kind == variant_part_kind::autosave) {
            set_text_attribute(output, result_schema::k_autosave, result_schema::k_yes);
        }
    }
    for (const variant_part& part : parts) {
        switch (part.kind) {
            case variant_part_kind::bios:
                set_text_attribute(output, result_schema::k_bios, part.value);
                break;
            case variant_part_kind::ramsize:
                set_text_attribute(output, result_schema::k_ramsize, part.value);
                break;
            case variant_part_kind::dipswitch:
                set_text_attribute(output, result_schema::k_dipswitch, part.name);
                set_text_attribute(output, result_schema::k_dipvalue, part.value);
                break;
            case variant_part_kind::configuration:
                set_text_attribute(output, result_schema::k_configuration, part.name);
                set_text_attribute(output, result_schema::k_confsetting, part.value);
                break;
            case variant_part_kind::device:
            case variant_part_kind::autosave:
                break;
        }
    }
    if (run.mandatory != 0) {
        set_text_attribute(output, result_schema::k_mandatory, result_schema::k_yes);
    }
    if (run.devices != nullptr) {
        xmlNode* devices = xmlNewChild(output, nullptr, to_xml(result_schema::k_devices), nullptr);
        for (const variant_part& part : parts) {
            if (part.kind != variant_part_kind::device) {
                continue;
            }
            // An option is an attribute named after it; one whose name cannot be an
            // attribute's ("cart 1", "1<x", "a:b") is an "option" element instead, so
            // the document stays well-formed and keeps both.
            if (xmlValidateNCName(to_xml(part.name), 0) == 0) {
                set_text_attribute(devices, part.name.c_str(), part.value);
            } else {
                xmlNode* option =
                    xmlNewChild(devices, nullptr, to_xml(result_schema::k_option), nullptr);
                set_text_attribute(option, result_schema::k_name, part.name);
                set_text_attribute(option, result_schema::k_value, part.value);
            }
        }
    }
    return output;
}

}  // namespace

xmlNode* make_result_element(const run_slot& slot, const process_outcome& outcome, bool (&cut)[2],
                             notes& said) {
    xmlNode* result = xmlNewNode(nullptr, to_xml(result_schema::k_result));
    set_number_attribute(result, result_schema::k_exitcode, outcome.status.recorded_exit_code());
    if (outcome.timed_out_after > 0) {
        set_number_attribute(result, result_schema::k_timeout, outcome.timed_out_after);
    }
    cut[0] = add_capture(result, result_schema::k_stdout, slot.stdout_capture, said);
    cut[1] = add_capture(result, result_schema::k_stderr, slot.stderr_capture, said);
    return result;
}

status test_run::begin() {
    if (!is_set(run_.name)) {
        return fail("empty game name");
    }
    if (!is_set(run_.sourcefile)) {
        return fail("empty sourcefile");
    }
    doc_.reset(xmlNewDoc(to_xml("1.0")));
    output_ = start_document(doc_.get(), run_);
    return {};
}

emulator_command test_run::next_start(notes& said) {
    said.push_back(log_line(pass_, run_));
    emulator_command command = test_run_command(pass_, slot_, run_);
    if (pass_.settings.verbose) {
        said.push_back("system call: " + command.text);
    }
    // A folder left by an earlier start is used as it is.
    (void)create_folder(slot_.run_folder);
    for (const switch_kind kind : {switch_kind::dip, switch_kind::config}) {
        if (status written = write_switch_cfg(environment_, slot_, run_, kind); !written) {
            said.push_back(written.error());
        }
    }
    ++starts_;
    return command;
}

bool test_run::ended(const process_outcome& outcome, notes& said) {
    bool cut[2] = {false, false};
    xmlNode* result = make_result_element(slot_, outcome, cut, said);
    // A capture cut in the document is kept whole in the stored folder.
    const char* const streams[2] = {result_schema::k_stdout, result_schema::k_stderr};
    const std::string* const captures[2] = {&slot_.stdout_capture, &slot_.stderr_capture};
    for (int i = 0; i < 2; ++i) {
        if (cut[i] && pass_.settings.store_output > 0) {
            const std::string name = std::string("vtl_") + streams[i] + "_full" +
                                     (starts_ > 1 ? "_" + std::to_string(starts_) : "") + ".txt";
            const std::string kept = *captures[i] + ".kept." + std::to_string(starts_);
            if (const status moved = platform::rename_path(*captures[i], kept); moved) {
                kept_.emplace_back(kept, name);
            } else {
                said.push_back(moved.error() + " - the whole " + streams[i] + " is not stored");
            }
        }
    }
    xmlAddChild(output_, result);
    result_entry recorded;
    recorded.exitcode = get_attribute(result, result_schema::k_exitcode);
    recorded.timeout = get_attribute(result, result_schema::k_timeout);
    recorded.out = get_attribute(result, result_schema::k_stdout);
    recorded.err = get_attribute(result, result_schema::k_stderr);
    failing_ = failing_ || judge(recorded, pass_.settings.judging_rules()).any();
    // The run folder is the runner's own: what the emulator left in its place is no part of
    // the run, and whatever a link there points to is never described (or, later, cleared).
    if (platform::is_link(slot_.run_folder)) {
        said.push_back("run folder '" + slot_.run_folder +
                       "' was replaced by a link - not described");
    } else {
        describe_folder(slot_.run_folder, result, said);
    }
    return starts_ == 1 && pass_.settings.use_autosave && run_.autosave != 0;
}

std::string test_run::document_name() const {
    return rerun_document_ ? *rerun_document_ : run_name(run_) + ".xml";
}

expected<std::string> test_run::finish(notes& said) {
    const runner_settings& s = pass_.settings;
    const std::string& run_folder = slot_.run_folder;
    std::optional<std::string> not_stored;
    if (platform::is_link(run_folder)) {
        add_notes(said, clear_folder(run_folder, clearing::folder_too));
    } else if (s.store_output <= 0 || !platform::path_exists(run_folder) || rerun_document_) {
        add_notes(said, clear_folder(run_folder, clearing::content));
    } else {
        const std::string stored = join_path(pass_.output_folder(), run_name(run_));
        // An existing folder is never replaced, so its content is never lost.
        const status moved = platform::path_exists(stored) ? status(fail("it is there already"))
                                                           : move_folder(run_folder, stored, said);
        if (!moved) {
            not_stored =
                "could not rename '" + run_folder + "' to '" + stored + "': " + moved.error();
            // The next run starts in an empty folder all the same; a document would
            // describe files that are not there.
            add_notes(said, clear_folder(run_folder, clearing::content));
        } else {
            if (s.store_output == 2) {
                add_notes(said, prune_folder(stored, result_schema::k_snapshot_folder));
            }
            for (const auto& [kept, name] : kept_) {
                // A capture that cannot be kept whole is still there, cut, in the document.
                (void)platform::rename_path(kept, join_path(stored, name));
            }
        }
    }
    for (const auto& [kept, name] : kept_) {
        // Gone already when it was kept in the stored folder.
        (void)platform::remove_file(kept);
    }
    if (not_stored) {
        return fail(*not_stored);
    }
    const std::string path =
        rerun_document_ ? join_path(join_path(pass_.output_folder(), std::string(k_reruns_folder)),
                                    *rerun_document_)
                        : join_path(pass_.output_folder(), run_name(run_) + ".xml");
    if (const status saved = save_xml_document(doc_.get(), path); !saved) {
        return fail("could not save '" + path + "': " + saved.error());
    }
    return path;
}
