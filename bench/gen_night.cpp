// Writes one night of a long history of a real build's test passes: the result documents of
// 40,000 runs (8,000 machines with five BIOS sets each) and the listing of their machines.
//   - Nearly every run fails because its files are missing (exit code 2), each with its own
//     list of missing files on standard error, as a real build's runs do.
//   - 1% of the runs change each night from the second on, and stay so: a slice of failing
//     runs that another file is missing from (a new first line), and the next slice whose
//     exit code becomes 3.
//   - Machines 0..59 (300 runs) pass until night 19 and from night 20 fail together, each
//     crashing at an address of its own: they, and 100 machines that keep passing, are
//     built with device cpu_q (2% of the machines).
//   - Machines 120..123 (20 runs) fail in every odd night: flaky.
//   - vtl_figures.txt holds what every run used, each figure varying by up to ±15% from
//     night to night; runs that fail take a tenth of a second, runs that pass seconds. The
//     first BIOS set of machines 100..109 (passing) takes 40% more processor time from
//     night 25 on.
//   - With a size in MB, the listing is padded to about that size with ROM entries, as a
//     real build's full listing is.
// Usage: gen_night <folder> <night> [runs [listing MB]]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int k_variants = 5;
constexpr int k_group_machines = 60;    // break together at night k_group_breaks
constexpr int k_passing_machines = 80;  // pass in every night, and 20 of them use cpu_q
constexpr int k_group_breaks = 20;
constexpr int k_slice = 400;  // runs that change each night
constexpr int k_slowed_from = 100, k_slowed_machines = 10, k_slowed_night = 25;
constexpr int k_flaky_from = 120, k_flaky_machines = 4;

std::string machine_name(int machine) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05d", machine);
    return name;
}

// The night from which the run is other than it was, and how: 0 for never.
int changes_at(int run, int runs, bool& new_line) {
    const int first = (k_group_machines + k_passing_machines) * k_variants;
    if (run < first || run >= runs) {
        return 0;
    }
    const int slice = (run - first) / k_slice;
    new_line = slice % 2 == 0;
    return slice + 2;
}

std::string missing_files(const std::string& machine, int run, int night) {
    std::string err;
    bool new_line = false;
    const int from = changes_at(run, 1 << 30, new_line);
    if (from != 0 && new_line && night >= from) {
        err += machine + "_snd.rom NOT FOUND (tried in " + machine + ")&#10;";
    }
    const int files = 3 + run % 6;
    for (int f = 0; f < files; ++f) {
        err += machine + ".u" + std::to_string(f + 1) + " NOT FOUND (tried in " + machine +
               " parent" + std::to_string(run % 997) + ")&#10;";
    }
    return err + machine + " bios" + std::to_string(run % k_variants) +
           ": required files are missing, the machine cannot be run&#10;";
}

// A number in [-1, 1) that stands for the noise of run `run`'s figure `which` in a night.
double noise(int run, int night, int which) {
    std::uint64_t x = (static_cast<std::uint64_t>(run) << 24) ^
                      (static_cast<std::uint64_t>(night) << 4) ^ static_cast<std::uint64_t>(which);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<double>(x >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// The figures line of one run.
void write_figures(std::FILE* to, const std::string& machine, const char* document, int run,
                   int night, bool passing) {
    const int m = run / k_variants;
    double cpu_ms = passing ? 2000.0 + 100.0 * (run % 97) : 80.0 + run % 50;
    if (run % k_variants == 0 && m >= k_slowed_from && m < k_slowed_from + k_slowed_machines &&
        night >= k_slowed_night) {
        cpu_ms *= 1.4;
    }
    cpu_ms *= 1.0 + 0.15 * noise(run, night, 0);
    const double wall_ms = cpu_ms * (1.05 + 0.05 * noise(run, night, 1));
    const double peak_kib = (40000.0 + 1000.0 * (run % 200)) * (1.0 + 0.02 * noise(run, night, 2));
    std::fprintf(to, "%s\t%s\t%.3f\t%.3f\t%.0f\texited\n", machine.c_str(), document,
                 wall_ms / 1000.0, cpu_ms / 1000.0, peak_kib);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: gen_night <folder> <night> [runs [listing MB]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int night = std::atoi(argv[2]);
    const int runs = argc >= 4 ? std::atoi(argv[3]) : 40000;
    const double listing_mb = argc == 5 ? std::atof(argv[4]) : 0;
    const int machines = runs / k_variants;
    const int cpu_q_others = 100;  // besides the group: the passing ones and more

    std::FILE* listing = std::fopen((folder + "/listxml.xml").c_str(), "w");
    if (listing == nullptr) {
        return 1;
    }
    std::fprintf(listing,
                 "<?xml version=\"1.0\"?>\n<nolt build=\"night %d\" debug=\"no\" "
                 "vemuconfig=\"10\">\n",
                 night);
    for (int m = 0; m < machines; ++m) {
        const bool cpu_q = m < k_group_machines + cpu_q_others;
        std::fprintf(listing,
                     "  <machine name=\"%s\" sourcefile=\"src/drv%04d.c\">\n"
                     "    <device_ref name=\"screen\"/>\n    <device_ref name=\"speaker\"/>\n"
                     "    <device_ref name=\"%s\"/>\n    <chip name=\"snd_%d\"/>\n",
                     machine_name(m).c_str(), m / 4,
                     cpu_q ? "cpu_q" : ("cpu_" + std::to_string(m % 40)).c_str(), m % 25);
        for (int b = 0; b < k_variants; ++b) {
            std::fprintf(listing, "    <biosset name=\"bios%d\" description=\"BIOS %d\"/>\n", b, b);
        }
        // An entry is about 124 bytes.
        const int roms = static_cast<int>(listing_mb * 1e6 / 124 / machines);
        for (int r = 0; r < roms; ++r) {
            std::fprintf(listing,
                         "    <rom name=\"%s.u%d\" size=\"65536\" crc=\"%08x\" "
                         "sha1=\"%08x%08x%08x%08x%08x\" region=\"maincpu\"/>\n",
                         machine_name(m).c_str(), r, m * 7919u + r, m, r, m ^ r, m + r, m * r);
        }
        std::fprintf(listing, "  </machine>\n");
    }
    std::fprintf(listing, "</nolt>\n");
    std::fclose(listing);

    std::FILE* figures = std::fopen((folder + "/vtl_figures.txt").c_str(), "w");
    if (figures == nullptr) {
        return 1;
    }
    std::fprintf(figures, "vantrel figures 1\n");
    for (int i = 0; i < runs; ++i) {
        const int m = i / k_variants;
        const std::string machine = machine_name(m);
        char name[64];
        std::snprintf(name, sizeof name, "/%s_bios%d.xml", machine.c_str(), i % k_variants);
        std::FILE* f = std::fopen((folder + name).c_str(), "w");
        if (f == nullptr) {
            return 1;
        }
        std::fprintf(f,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<output name=\"%s\" sourcefile=\"src/drv%04d.c\" bios=\"bios%d\">\n",
                     machine.c_str(), m / 4, i % k_variants);
        const bool group = m < k_group_machines;
        const bool flaky =
            m >= k_flaky_from && m < k_flaky_from + k_flaky_machines && night % 2 == 1;
        const bool passing = m < k_group_machines + k_passing_machines &&
                             !(group && night >= k_group_breaks) && !flaky;
        write_figures(figures, machine, name + 1, i, night, passing);
        if (passing) {
            std::fprintf(f,
                         "  <result exitcode=\"0\" stdout=\"Average speed: 100.00%% (30 "
                         "seconds)&#10;\" stderr=\"\">\n"
                         "    <dir name=\"snap\">\n      <dir name=\"%s\">\n"
                         "        <file name=\"0000.png\" size=\"23000\" crc=\"%x\" "
                         "png_width=\"320\" png_height=\"240\" png_size=\"22900\" "
                         "png_crc=\"%x\"/>\n      </dir>\n    </dir>\n  </result>\n",
                         machine.c_str(), i * 40503u, i * 2246822519u);
        } else if (flaky) {
            std::fprintf(f,
                         "  <result exitcode=\"1\" stdout=\"\" stderr=\"%s: lost sync at frame "
                         "%d&#10;\">\n  </result>\n",
                         machine.c_str(), 1000 + (i * 37 + night * 11) % 500);
        } else if (group) {
            std::fprintf(f,
                         "  <result exitcode=\"1\" stdout=\"\" stderr=\"cpu_q: unknown opcode "
                         "0xed at %x&#10;\">\n  </result>\n",
                         0x4d30 + i * 0x34);
        } else {
            bool new_line = false;
            const int from = changes_at(i, runs, new_line);
            const int exitcode = from != 0 && !new_line && night >= from ? 3 : 2;
            std::fprintf(f, "  <result exitcode=\"%d\" stdout=\"\" stderr=\"%s\">\n  </result>\n",
                         exitcode, missing_files(machine, i, night).c_str());
        }
        std::fprintf(f, "</output>\n");
        std::fclose(f);
    }
    return std::fclose(figures) == 0 ? 0 : 1;
}
