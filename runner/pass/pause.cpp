#include "pause.hpp"

#include "console.hpp"
#include "platform.hpp"

bool pause_asked(const pass_context& ctx) {
    if (!platform::path_exists(ctx.pause_file)) {
        return false;
    }
    console::line("");
    console::line("found pause file");
    console::line("please press any key to continue");
    return true;
}

void wait_while_paused(const pass_context& ctx) {
    if (pause_asked(ctx)) {
        platform::wait_for_key();
        console::line("");
    }
}
