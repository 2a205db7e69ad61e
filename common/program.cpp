#include "common/program.hpp"

#include <cstdio>

#include "common/console.hpp"
#include "common/xml.hpp"

int program_main(const program_description& program, int argc, char** argv, program_body body) {
    init_runtime();
    // Progress lines appear as they are printed, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const auto reply = standard_options(program, argc, argv)) {
        console::write(reply->text);
        return reply->status;
    }
    console::print("%s %s\n", program.name, KIT_VERSION);
    return body(argc, argv);
}
