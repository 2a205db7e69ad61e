/*
 * Derives file and folder names from the pass context: a plain name for a whole pass or for slot
 * 0, a numbered one otherwise.
 */
#include "pass_context.hpp"

#include "strings.hpp"

std::string pass_file_path(const pass_context& ctx, int shard_number, std::string_view whole_name,
                           std::string_view shard_prefix) {
    if (ctx.role == pass_role::whole) {
        return join_path(ctx.output_folder(), std::string(whole_name));
    }
    // Every role but whole gets here: shard 2 of 4 with the prefix "x" yields "x2of4.txt".
    return join_path(ctx.output_folder(), std::string(shard_prefix) + std::to_string(shard_number) +
                                              "of" + std::to_string(ctx.shard_count) + ".txt");
}

run_slot make_run_slot(const pass_context& ctx, int index) {
    const std::string suffix = index == 0 ? "" : "." + std::to_string(index);
    run_slot slot;
    slot.run_folder = k_run_folder_prefix + ctx.instance + suffix;
    slot.stdout_capture = join_path(ctx.temp_folder, "tmp_stdout" + suffix);
    slot.stderr_capture = join_path(ctx.temp_folder, "tmp_stderr" + suffix);
    return slot;
}
