// The runner's listing phase on a listing file: parsed with validation, every machine
// selected, its records built, the document released.

#include <cstdio>

#include "selection.hpp"
#include "settings.hpp"
#include "xml.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: listing_phase <listing.xml>\n");
        return 2;
    }
    init_runtime();
    g_settings.use_bios = 1;
    g_settings.use_ramsize = 1;
    g_settings.use_dipswitches = 1;
    g_settings.use_configurations = 1;
    g_settings.xpath_expr = "DRIVER_ROOT";
    const driver_list drivers = read_listing(argv[1]);
    std::fprintf(stderr, "%zu machines\n", drivers.size());
    return drivers.empty() ? 1 : 0;
}
