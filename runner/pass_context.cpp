#include "pass_context.hpp"

#include "strings.hpp"

run_slot make_run_slot(const pass_context& ctx, int index) {
    const std::string suffix = index == 0 ? "" : "." + std::to_string(index);
    run_slot slot;
    slot.run_folder = k_run_folder_prefix + ctx.instance + suffix;
    slot.stdout_capture = join_path(ctx.temp_folder, "tmp_stdout" + suffix);
    slot.stderr_capture = join_path(ctx.temp_folder, "tmp_stderr" + suffix);
    return slot;
}
