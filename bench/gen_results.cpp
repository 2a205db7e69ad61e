// Writes result documents as a test pass leaves them: `count` documents of machines in
// `groups` source files, in walk order mixed across groups. With "real" they are shaped as
// a real build's pass: nearly every run fails (its ROM files are missing), and nearly every
// standard error is one of five start-up texts of about 1.2 KB; one run in fifty has a
// text of its own: the start-up text and a line more. With "missing" they are shaped as a
// real build's are where every failing run names its own missing files: the same, and
// before the last line three to six lines of ROM files not found, named by the machine,
// its parent or a part number. With "variants" they are a real build's BIOS variants: each
// machine's five runs have its own start-up text and missing files and one missing file of
// their BIOS each, so that a machine's variants differ in a line from each other and in
// many from other machines. A fifth argument sets the start-up texts' size (1,200 bytes
// unless given; a real build's are some 3,600).

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string shape = argc >= 5 ? argv[4] : "";
    if (argc < 4 || argc > 6 ||
        (argc >= 5 && shape != "real" && shape != "missing" && shape != "variants")) {
        std::fprintf(stderr,
                     "usage: gen_results <folder> <documents> <groups> "
                     "[real|missing|variants [text bytes]]\n");
        return 2;
    }
    const bool real = argc >= 5;
    const bool variants = shape == "variants";
    const bool own_files = shape == "missing" || variants;
    const std::size_t text_bytes = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 1200;
    std::string noise[5];
    for (int n = 0; n < 5; ++n) {
        for (int line = 0; noise[n].size() < text_bytes; ++line) {
            noise[n] += "ALSA lib pcm.c:" + std::to_string(2600 + line * 13 + n) +
                        ":(snd_pcm_open_noupdate) Unknown PCM default&#10;";
        }
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int groups = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/m%06d_bios%05d.xml", i / 5, i % 5);
        std::FILE* f = std::fopen((folder + name).c_str(), "w");
        if (f == nullptr) {
            return 1;
        }
        const int group = (i * 7919) % groups;
        std::fprintf(f,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<output name=\"m%06d\" sourcefile=\"src/drv%05d.c\" bios=\"bios%d\"%s>\n",
                     i / 5, group, i % 5, i % 3 == 0 ? " autosave=\"yes\"" : "");
        if (real) {
            const bool missing = i % 40 != 0;
            std::string err = noise[((variants ? i / 5 : i) * 31) % 5];
            if (i % 50 == 7) {
                err += "m" + std::to_string(i / 5) + ": a text of its own&#10;";
            }
            if (missing && own_files) {
                const int machine = i / 5;
                for (int k = 0; k < 3 + machine % 4; ++k) {
                    char line[160];
                    if (k % 3 == 0) {
                        std::snprintf(line, sizeof line,
                                      "m%06d.%d%c NOT FOUND (tried in m%06d p%05d)&#10;", machine,
                                      k + 1, 'a' + machine % 7, machine, machine / 8);
                    } else {
                        std::snprintf(line, sizeof line,
                                      "%03d-%04d.bin NOT FOUND (tried in m%06d p%05d)&#10;",
                                      100 + (machine * 7 + k) % 900,
                                      (machine * 13 + k * 101) % 10000, machine, machine / 8);
                    }
                    err += line;
                }
                if (variants) {
                    char line[160];
                    std::snprintf(line, sizeof line,
                                  "m%06d_b%d.rom NOT FOUND (tried in m%06d p%05d)&#10;", machine,
                                  i % 5, machine, machine / 8);
                    err += line;
                }
            }
            if (missing) {
                err += "Required files are missing, the machine cannot be run.&#10;";
            }
            std::fprintf(f, "  <result exitcode=\"%d\" stdout=\"\" stderr=\"%s\">\n",
                         missing ? 2 : 0, err.c_str());
        } else {
            const int exitcode = i % 17 == 0 ? 3 : i % 29 == 0 ? 139 : 0;
            std::fprintf(
                f,
                "  <result exitcode=\"%d\" stdout=\"Average speed: 99.87%% (30 seconds)&#10;"
                "Sound: 0%% samples clipped&#10;Stand-in emulator build 0.71, driver m%06d&#10;\" "
                "stderr=\"%s\">\n",
                exitcode, i / 5,
                i % 11 == 0 ? "Warning: --- memory leak warning ---&#10;leaked 128 bytes&#10;"
                            : "");
        }
        std::fprintf(f,
                     "    <dir name=\"cfg\">\n      <file name=\"m%06d.cfg\" size=\"212\" "
                     "crc=\"%x\"/>\n    </dir>\n"
                     "    <dir name=\"snap\">\n      <dir name=\"m%06d\">\n",
                     i / 5, i * 2654435761u, i / 5);
        for (int s = 0; s < 2; ++s) {
            std::fprintf(f,
                         "        <file name=\"%04d.png\" size=\"%d\" crc=\"%x\" png_width=\"320\" "
                         "png_height=\"240\" png_size=\"%d\" png_crc=\"%x\"/>\n",
                         s, 23000 + i % 1000, i * 40503u + s, 22900 + i % 1000,
                         i * 2246822519u + s);
        }
        std::fprintf(f,
                     "      </dir>\n      <file name=\"m%06d.mng\" size=\"1203392\" crc=\"%x\" "
                     "width=\"320\" "
                     "height=\"240\" frames=\"4\">\n",
                     i / 5, i * 3266489917u);
        for (int fr = 1; fr <= 4; ++fr) {
            std::fprintf(f, "        <frame number=\"%d\" size=\"300800\" crc=\"%x\"/>\n", fr,
                         i * 668265263u + fr);
        }
        std::fprintf(f, "      </file>\n    </dir>\n  </result>\n</output>\n");
        std::fclose(f);
    }
    return 0;
}
