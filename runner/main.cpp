#include <cstdio>

#include "startup.hpp"
#include "xml.hpp"

int main(int argc, char** argv) {
    init_runtime();
    // Progress lines appear as they are printed, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return runner_main(argc, argv);
}
