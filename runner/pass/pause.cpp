/*
 * Checks once for the pause file and, if it is there, holds the caller until a key is taken; the
 * file is not looked at again afterwards.
 */
#include "runner/pass/pause.hpp"

#include "common/console.hpp"
#include "common/platform.hpp"

bool pause_file_found(const pass_plan& pass) {
    return platform::path_exists(pass.place.pause_file);
}

void print_pause_notice() {
    console::line("");
    console::line("found pause file");
    console::line("please press any key to continue");
}

void wait_while_paused(const pass_plan& pass) {
    if (!pause_file_found(pass)) {
        return;
    }
    platform::key_watch keys;
    print_pause_notice();
    // Flushed so the notice is not left in the buffer during the wait.
    std::fflush(stdout);
    keys.wait();
    keys.take_key();
    console::line("");
}
