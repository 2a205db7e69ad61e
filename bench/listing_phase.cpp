// The runner's listing phase on a listing file: parsed with validation, every machine
// selected, its records built, the document released.

#include <cstdio>

#include "pass_context.hpp"
#include "selection.hpp"
#include "xml.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: listing_phase <listing.xml>\n");
        return 2;
    }
    init_runtime();
    pass_context ctx;
    ctx.settings.use_bios = 1;
    ctx.settings.use_ramsize = 1;
    ctx.settings.use_dipswitches = 1;
    ctx.settings.use_configurations = 1;
    ctx.settings.xpath_expr = "DRIVER_ROOT";
    const driver_list drivers = read_listing(ctx, argv[1]);
    std::fprintf(stderr, "%zu machines\n", drivers.size());
    return drivers.empty() ? 1 : 0;
}
