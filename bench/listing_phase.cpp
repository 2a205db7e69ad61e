// The runner's listing phase on a listing file: parsed with validation, the machines
// selected (all, or by the expression given), their records built. Prints the number of
// machines and the resident memory once the phase is over. With --threads N a streamed
// listing is parsed on N threads (1: in one go) instead of one per processor.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/xml.hpp"
#include "runner/listing/listing_stream.hpp"
#include "runner/listing/selection.hpp"
#include "runner/plan/pass_plan.hpp"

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
    int threads = 0;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        threads = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: listing_phase [--threads N] <listing.xml> [xpath_expr]\n");
        return 2;
    }
    init_runtime();
    pass_plan pass;
    pass.settings.use_bios = 1;
    pass.settings.use_ramsize = 1;
    pass.settings.use_dipswitches = 1;
    pass.settings.use_configurations = 1;
    if (argc == 3) {
        pass.settings.xpath_expr = argv[2];
    }
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    listing_cutting cutting;
    cutting.threads = threads;
    const listing_read way = choose_listing_read(argc == 3 ? argv[2] : "");
    notes said;
    const driver_list drivers =
        threads > 0 && way != listing_read::tree
            ? read_listing_streamed(pass, argv[1], way, cutting, said).drivers
            : read_listing(pass, argv[1], said).drivers;
    (void)out;
    std::fprintf(stderr, "%zu machines, %ld KiB resident after the listing phase\n", drivers.size(),
                 resident_kib());
    return drivers.empty() ? 1 : 0;
}
