// The runner's listing phase on a listing file: parsed with validation, the machines
// selected (all, or by the expression given), their records built. Prints the number of
// machines and the resident memory once the phase is over.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "pass_context.hpp"
#include "selection.hpp"
#include "xml.hpp"

namespace {

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: listing_phase <listing.xml> [xpath_expr]\n");
        return 2;
    }
    init_runtime();
    pass_context ctx;
    ctx.settings.use_bios = 1;
    ctx.settings.use_ramsize = 1;
    ctx.settings.use_dipswitches = 1;
    ctx.settings.use_configurations = 1;
    if (argc == 3) {
        ctx.settings.xpath_expr = argv[2];
    }
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    const driver_list drivers = read_listing(ctx, argv[1]);
    (void)out;
    std::fprintf(stderr, "%zu machines, %ld KiB resident after the listing phase\n", drivers.size(),
                 resident_kib());
    return drivers.empty() ? 1 : 0;
}
