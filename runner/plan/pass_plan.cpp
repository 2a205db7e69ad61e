/*
 * Works out the file and folder names of a pass from its plan, without touching the disk. The
 * instance in the folder names keeps runners apart, and the slot index keeps the runs of one
 * runner apart.
 */
#include "runner/plan/pass_plan.hpp"

#include "common/strings.hpp"

std::string pass_file_path(const pass_plan& pass, int shard_number, std::string_view whole_name,
                           std::string_view shard_prefix) {
    // Every role but whole gets the shard form, with the caller's number rather than the plan's
    // own, so a check can name each shard's file: "x", 2 of 3 gives "x2of3.txt".
    if (pass.role == pass_role::whole) {
        return join_path(pass.output_folder(), std::string(whole_name));
    }
    return join_path(pass.output_folder(), std::string(shard_prefix) +
                                               std::to_string(shard_number) + "of" +
                                               std::to_string(pass.shard_count) + ".txt");
}

std::string temp_folder_of(const runner_place& place) {
    return join_path(place.start_directory, k_temp_folder_prefix + place.instance);
}

std::string run_folder_of(const runner_place& place, int index) {
    return k_run_folder_prefix + place.instance + (index == 0 ? "" : "." + std::to_string(index));
}

run_slot make_run_slot(const pass_plan& pass, int index) {
    const std::string suffix = index == 0 ? "" : "." + std::to_string(index);
    run_slot slot;
    slot.run_folder = run_folder_of(pass.place, index);
    // Read from the plan, not worked out from the place, so temp_folder must be filled in before
    // slots are made.
    slot.stdout_capture = join_path(pass.temp_folder, "tmp_stdout" + suffix);
    slot.stderr_capture = join_path(pass.temp_folder, "tmp_stderr" + suffix);
    return slot;
}
