// A stand-in for the emulator under test. It answers the calls the runner makes the way a
// real emulator would, and records every call so that tests can check what arrived.
//
// Environment:
//   STANDIN_LISTXML   machine listing to print for -listxml (default: a built-in one)
//   STANDIN_SCENARIO  per-machine behaviour, lines of "<machine|*> <key> <value>":
//                       exit N, stdout TEXT, stderr TEXT (\n \t \\ \xHH escapes),
//                       snapshots N, frames N, seed N, signal N, hang SECONDS,
//                       flood BYTES, badbytes 1, file PATH (one more file left behind),
//                       sleepms N (wait before exiting), ignoreterm 1 (SIGTERM ignored),
//                       child SECONDS (a child that outlives the run, holding both
//                       output streams, writing into them and leaving a file "late"),
//                       escape SECONDS (a child in a session of its own that leaves "late"
//                       in the run folder after that long),
//                       dropini 1 (removes the folder that holds the -inipath folder),
//                       blockini 1 (the same, and leaves a plain file in its place),
//                       deep N (N nested folders "d", made with relative chdir, a file at
//                       the bottom), swaplink PATH (the run folder removed and a link to
//                       PATH left in its place),
//                       burn MS (a child process that it waits for uses MS milliseconds of
//                       processor time), burnjitter PERCENT (burn varies at random by up
//                       to that much either way), burnleft MS (a child that uses MS
//                       milliseconds of processor time and then idles until it is ended;
//                       the stand-in exits once it has used them, leaving it), hold MB (MB
//                       megabytes of memory held, each page written, until it exits),
//                       flaky PERCENT (the machine's lines after it hold in that many
//                       starts of 100, drawn at each start)
//   STANDIN_LISTXML_HANG  seconds that -listxml waits after the first half of its listing
//   STANDIN_LOG       file to which every invocation is appended
//   STANDIN_PIDS      file to which every invocation appends its process id
//   STANDIN_MARK      counter file: each test run leaves a file "call_NNNNN" in its folder,
//                     numbered in the order of the runs, so the order shows in the results
//   STANDIN_TIMES     file to which every test run that returns appends "<machine> <start>
//                     <end>", in milliseconds of the monotonic clock, which all processes
//                     share: when runs overlapped shows from it
//   STANDIN_STARTS    folder where each machine's starts are counted: the first start of a
//                     flaky machine there is one whose lines hold (a flake as first seen)

#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "demo_listing.hpp"
#include "images.hpp"

namespace {

struct behaviour {
    int exit_code = 0;
    std::string out = "Average speed: 100.00% (30 seconds)\n";
    std::string err;
    int snapshots = 1;
    int frames = 3;
    unsigned seed = 0;
    int signal_number = 0;
    int hang_seconds = 0;
    long flood_bytes = 0;
    bool bad_bytes = false;
    std::vector<std::string> files;
    int sleep_ms = 0;
    bool ignore_term = false;
    int child_seconds = 0;
    int escape_seconds = 0;
    int drop_ini = 0;  // 1: remove the folder above -inipath; 2: and put a file there
    int deep = 0;
    std::string swap_link;
    int burn_ms = 0;
    int burn_jitter = 0;
    int burn_left_ms = 0;
    int hold_mb = 0;
};

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string read_whole(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_whole(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

void make_dirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), 0777);
        }
    }
}

std::vector<std::string> sorted_entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void apply(behaviour& b, const std::string& key, const std::string& value) {
    if (key == "exit") {
        b.exit_code = std::atoi(value.c_str());
    } else if (key == "stdout") {
        b.out = unescape(value);
    } else if (key == "stderr") {
        b.err = unescape(value);
    } else if (key == "snapshots") {
        b.snapshots = std::atoi(value.c_str());
    } else if (key == "frames") {
        b.frames = std::atoi(value.c_str());
    } else if (key == "seed") {
        b.seed = static_cast<unsigned>(std::atoi(value.c_str()));
    } else if (key == "signal") {
        b.signal_number = std::atoi(value.c_str());
    } else if (key == "hang") {
        b.hang_seconds = value.empty() ? 3600 : std::atoi(value.c_str());
    } else if (key == "flood") {
        b.flood_bytes = std::atol(value.c_str());
    } else if (key == "file") {
        b.files.push_back(value);
    } else if (key == "sleepms") {
        b.sleep_ms = std::atoi(value.c_str());
    } else if (key == "ignoreterm") {
        b.ignore_term = std::atoi(value.c_str()) != 0;
    } else if (key == "deep") {
        b.deep = std::atoi(value.c_str());
    } else if (key == "swaplink") {
        b.swap_link = value;
    } else if (key == "dropini") {
        b.drop_ini = std::atoi(value.c_str()) != 0 ? 1 : 0;
    } else if (key == "blockini") {
        b.drop_ini = std::atoi(value.c_str()) != 0 ? 2 : 0;
    } else if (key == "child") {
        b.child_seconds = std::atoi(value.c_str());
    } else if (key == "escape") {
        b.escape_seconds = std::atoi(value.c_str());
    } else if (key == "burn") {
        b.burn_ms = std::atoi(value.c_str());
    } else if (key == "burnjitter") {
        b.burn_jitter = std::atoi(value.c_str());
    } else if (key == "burnleft") {
        b.burn_left_ms = std::atoi(value.c_str());
    } else if (key == "hold") {
        b.hold_mb = std::atoi(value.c_str());
    } else if (key == "badbytes") {
        b.bad_bytes = std::atoi(value.c_str()) != 0;
    }
}

long long monotonic_ms();

// Uses that much processor time, in user mode, and returns.
void burn_processor(int ms) {
    timespec start{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    volatile unsigned long spin = 0;
    for (;;) {
        for (int i = 0; i < 100000; ++i) {
            spin = spin + static_cast<unsigned long>(i);
        }
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        const long long used =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (used >= ms) {
            return;
        }
    }
}

// Whether a flaky machine's lines after its "flaky PERCENT" hold in this start: drawn anew at
// each start, but for its first start counted in STANDIN_STARTS, which always fails.
bool flake_holds(const std::string& machine, int percent) {
    if (const std::string starts = env("STANDIN_STARTS"); !starts.empty()) {
        const std::string counter = starts + "/" + machine;
        const int fd = open(counter.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            struct stat st {};
            fstat(fd, &st);
            const bool first = st.st_size == 0;
            (void)!write(fd, ".", 1);
            close(fd);
            if (first) {
                return true;
            }
        }
    }
    std::random_device draw;
    return static_cast<int>(draw() % 100) < percent;
}

behaviour behaviour_for(const std::string& machine) {
    behaviour b;
    const std::string path = env("STANDIN_SCENARIO");
    if (path.empty()) {
        return b;
    }
    std::ifstream in(path);
    std::string line;
    // Lines for "*" apply to every machine, the machine's own lines after them.
    std::vector<std::pair<std::string, std::string>> general, own;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string who, key;
        fields >> who >> key;
        std::string value;
        std::getline(fields, value);
        if (!value.empty() && value[0] == ' ') {
            value.erase(0, 1);
        }
        if (who == "*") {
            general.emplace_back(key, value);
        } else if (who == machine) {
            own.emplace_back(key, value);
        }
    }
    for (const auto& [key, value] : general) {
        apply(b, key, value);
    }
    for (const auto& [key, value] : own) {
        if (key == "flaky") {
            if (!flake_holds(machine, std::atoi(value.c_str()))) {
                break;
            }
            continue;
        }
        apply(b, key, value);
    }
    return b;
}

std::string option_value(const std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            return args[i + 1];
        }
    }
    return "";
}

bool has_flag(const std::vector<std::string>& args, const std::string& name) {
    return std::find(args.begin(), args.end(), name) != args.end();
}

// Appends to a file shared by emulators that run at the same time, whole or not at all.
void append_locked(const std::string& path, const std::string& text) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) {
        return;
    }
    flock(file, LOCK_EX);
    [[maybe_unused]] const ssize_t written = write(file, text.data(), text.size());
    close(file);
}

// The next number of a counter file shared by emulators that run at the same time.
int next_count(const std::string& path) {
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        return 0;
    }
    flock(file, LOCK_EX);
    char text[32] = {};
    [[maybe_unused]] const ssize_t got = read(file, text, sizeof text - 1);
    const int count = std::atoi(text) + 1;
    const std::string next = std::to_string(count);
    if (lseek(file, 0, SEEK_SET) == 0 && ftruncate(file, 0) == 0) {
        [[maybe_unused]] const ssize_t written = write(file, next.data(), next.size());
    }
    close(file);
    return count;
}

void log_file_lines(std::ostream& log, const std::string& label, const std::string& path) {
    bool ok;
    const std::string content = read_whole(path, ok);
    log << label << "\n";
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        log << "| " << line << "\n";
    }
}

void log_invocation(const std::vector<std::string>& args) {
    const std::string path = env("STANDIN_LOG");
    if (path.empty()) {
        return;
    }
    std::ostringstream log;
    log << "invocation\n";
    for (const std::string& arg : args) {
        log << "arg " << arg << "\n";
    }
    char cwd[4096];
    log << "cwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    const char* processors = std::getenv("OSDPROCESSORS");
    log << "OSDPROCESSORS " << (processors ? processors : "(unset)") << "\n";
    const std::string inipath = option_value(args, "-inipath");
    if (!inipath.empty()) {
        for (const std::string& name : sorted_entries(inipath)) {
            struct stat st {};
            if (stat((inipath + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                continue;
            }
            log_file_lines(log, "ini " + name, inipath + "/" + name);
        }
    }
    for (const std::string& name : sorted_entries("cfg")) {
        log_file_lines(log, "cfg cfg/" + name, "cfg/" + name);
    }
    log << "end\n";
    append_locked(path, log.str());
}

std::string listing_text() {
    const std::string path = env("STANDIN_LISTXML");
    if (path.empty()) {
        return k_demo_listing;
    }
    bool ok;
    return read_whole(path, ok);
}

// -hashpath DIR MACHINE -listsoftware: the software lists of the machine, read from the
// files DIR/<list>.xml.
int list_software(const std::string& hashpath, const std::string& machine) {
    const std::string listing = listing_text();
    xmlDoc* doc = xmlReadMemory(listing.data(), static_cast<int>(listing.size()), "listing",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::vector<std::string> lists;
    bool known = false;
    if (xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr) {
        for (xmlNode* m = root->children; m; m = m->next) {
            xmlChar* name = xmlGetProp(m, BAD_CAST "name");
            const bool match = m->type == XML_ELEMENT_NODE && name && machine == (char*)name;
            xmlFree(name);
            if (!match) {
                continue;
            }
            known = true;
            for (xmlNode* c = m->children; c; c = c->next) {
                if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "softwarelist")) {
                    xmlChar* list = xmlGetProp(c, BAD_CAST "name");
                    if (list) {
                        lists.emplace_back((char*)list);
                    }
                    xmlFree(list);
                }
            }
        }
    }
    xmlFreeDoc(doc);
    if (!known) {
        std::fprintf(stderr, "Error: unknown machine '%s'\n", machine.c_str());
        return 1;
    }
    std::printf("<?xml version=\"1.0\"?>\n<softwarelists>\n");
    for (const std::string& list : lists) {
        xmlDoc* soft =
            xmlReadFile((hashpath + "/" + list + ".xml").c_str(), nullptr, XML_PARSE_NONET);
        if (soft == nullptr) {
            std::fprintf(stderr, "Warning: software list '%s' not found\n", list.c_str());
            continue;
        }
        xmlBuffer* buffer = xmlBufferCreate();
        xmlNodeDump(buffer, soft, xmlDocGetRootElement(soft), 1, 0);
        std::printf("\t%s\n", (const char*)xmlBufferContent(buffer));
        xmlBufferFree(buffer);
        xmlFreeDoc(soft);
    }
    std::printf("</softwarelists>\n");
    return 0;
}

const char* const k_default_ini =
    "#\n# CORE CONFIGURATION OPTIONS\n#\nreadconfig                1\n"
    "rompath                   roms\nhashpath                  hash\n"
    "snapshot_directory        snap\ncfg_directory             cfg\n"
    "seconds_to_run            0\nvideo                     auto\nsound                     auto\n";

// Values that options take; everything else that starts with a dash is a flag.
bool takes_value(const std::string& arg) {
    static const char* const k_flags[] = {"-autosave", "-skip_disclaimer", "-skip_gameinfo"};
    for (const char* flag : k_flags) {
        if (arg == flag) {
            return false;
        }
    }
    return arg.size() > 1 && arg[0] == '-';
}

unsigned text_hash(const std::string& text) {
    unsigned h = 2166136261u;
    for (unsigned char c : text) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// The machine of a test run: its first argument that is not an option or its value.
std::string machine_of(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (takes_value(args[i])) {
            ++i;
        } else if (args[i][0] != '-') {
            return args[i];
        }
    }
    return "";
}

int test_run(const std::vector<std::string>& args) {
    const std::string machine = machine_of(args);
    if (machine.empty()) {
        std::fprintf(stderr, "Error: no machine given\n");
        return 2;
    }
    const behaviour b = behaviour_for(machine);
    // The variant shows in the pictures, so that two variants never look alike; the
    // scenario's seed moves what changes in them.
    const unsigned scene = text_hash(machine + "/" + option_value(args, "-bios") + "/" +
                                     option_value(args, "-ramsize"));
    const unsigned seed = b.seed ^ scene;

    const std::string mark = env("STANDIN_MARK");
    if (!mark.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "call_%05d", next_count(mark));
        write_whole(name, "");
    }
    for (const std::string& file : b.files) {
        if (file.find('/') != std::string::npos) {
            make_dirs(file.substr(0, file.rfind('/')));
        }
        write_whole(file, "data\n");
    }
    for (int i = 0; i < b.snapshots; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.png", i);
        make_dirs("snap/" + machine);
        write_whole("snap/" + machine + "/" + name,
                    make_png(32, 24, scene, b.seed + static_cast<unsigned>(i)));
    }
    const struct {
        const char* option;
        int kind;
    } k_recordings[] = {{"-mngwrite", 0}, {"-aviwrite", 1}, {"-wavwrite", 2}};
    for (const auto& recording : k_recordings) {
        const std::string file = option_value(args, recording.option);
        if (file.empty()) {
            continue;
        }
        const std::string path = "snap/" + file;
        make_dirs(path.substr(0, path.rfind('/')));
        write_whole(path, recording.kind == 0   ? make_mng(32, 24, b.frames, scene, b.seed)
                          : recording.kind == 1 ? make_avi(seed)
                                                : make_wav(seed));
    }

    std::fwrite(b.out.data(), 1, b.out.size(), stdout);
    std::fwrite(b.err.data(), 1, b.err.size(), stderr);
    if (b.bad_bytes) {
        static const char k_bad[] = "bad \xff\xfe bytes \x01\x02\x1b[0m nul:\0: end \xc3\n";
        std::fwrite(k_bad, 1, sizeof k_bad - 1, stdout);
        std::fwrite(k_bad, 1, sizeof k_bad - 1, stderr);
    }
    if (b.flood_bytes > 0) {
        std::string line(79, 'x');
        line += '\n';
        for (long left = b.flood_bytes; left > 0; left -= static_cast<long>(line.size())) {
            std::fwrite(line.data(), 1, std::min<long>(left, static_cast<long>(line.size())),
                        stdout);
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (b.ignore_term) {
        std::signal(SIGTERM, SIG_IGN);
    }
    if (b.deep > 0) {
        // Deeper than any path can name: every step is relative.
        const int start = open(".", O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < b.deep; ++i) {
            if (mkdir("d", 0777) != 0 || chdir("d") != 0) {
                break;
            }
        }
        write_whole("bottom", "deep\n");
        if (start >= 0 && fchdir(start) == 0) {
            close(start);
        }
    }
    if (!b.swap_link.empty()) {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(here, ignored);
            symlink(b.swap_link.c_str(), here);
        }
    }
    if (b.drop_ini != 0) {
        const std::string ini = option_value(args, "-inipath");
        const std::string above = ini.substr(0, ini.rfind('/'));
        std::error_code ignored;
        std::filesystem::remove_all(above, ignored);
        if (b.drop_ini == 2) {
            write_whole(above, "in the way\n");
        }
    }
    // One that leaves the run's process group and session, and so is no longer ended with
    // the group: it writes into the run folder late.
    const pid_t escaped = b.escape_seconds > 0 ? fork() : -1;
    if (escaped > 0) {
        write_whole("escaped.pid", std::to_string(escaped));
    }
    if (escaped == 0) {
        // By its path: whatever folder is there later, the next run's say.
        char folder[4096];
        const std::string late =
            std::string(getcwd(folder, sizeof folder) != nullptr ? folder : ".") + "/late";
        setsid();
        for (int i = 0; i < 3; ++i) {
            close(i);
        }
        sleep(static_cast<unsigned>(b.escape_seconds));
        write_whole(late, "late\n");
        _exit(0);
    }
    const pid_t child = b.child_seconds > 0 ? fork() : -1;
    if (child > 0) {
        write_whole("child.pid", std::to_string(child));
    }
    if (child == 0) {
        // Left behind by the run: it keeps the streams open and writes into them late.
        sleep(static_cast<unsigned>(b.child_seconds));
        std::fputs("late child output\n", stdout);
        std::fflush(stdout);
        write_whole("late", "late\n");
        _exit(0);
    }
    if (b.burn_ms > 0) {
        int ms = b.burn_ms;
        if (b.burn_jitter > 0) {
            std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(monotonic_ms()));
            const double share = 2.0 * std::rand() / RAND_MAX - 1.0;
            ms = static_cast<int>(ms * (1.0 + share * b.burn_jitter / 100.0));
        }
        const pid_t burner = fork();
        if (burner == 0) {
            burn_processor(ms);
            _exit(0);
        }
        int status = 0;
        waitpid(burner, &status, 0);
    }
    if (b.burn_left_ms > 0) {
        // The child burns its share and then stays, until it is ended; the stand-in goes
        // once it has burnt it, however busy the machine, and leaves it behind.
        int burnt[2];
        if (pipe(burnt) == 0) {
            if (fork() == 0) {
                close(burnt[0]);
                burn_processor(b.burn_left_ms);
                (void)!write(burnt[1], "b", 1);
                for (;;) {
                    pause();
                }
            }
            close(burnt[1]);
            char byte;
            (void)!read(burnt[0], &byte, 1);
            close(burnt[0]);
        }
    }
    std::vector<char> held(static_cast<std::size_t>(b.hold_mb) << 20);
    for (std::size_t at = 0; at < held.size(); at += 4096) {
        held[at] = static_cast<char>(at);
    }
    if (b.sleep_ms > 0) {
        usleep(static_cast<useconds_t>(b.sleep_ms) * 1000);
    }
    if (b.hang_seconds > 0) {
        sleep(static_cast<unsigned>(b.hang_seconds));
    }
    if (b.signal_number > 0) {
        std::signal(b.signal_number, SIG_DFL);
        std::raise(b.signal_number);
    }
    return b.exit_code;
}

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
    const long long started = monotonic_ms();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const std::string pids = env("STANDIN_PIDS"); !pids.empty()) {
        append_locked(pids, std::to_string(getpid()) + "\n");
    }
    log_invocation(args);
    if (has_flag(args, "-listxml")) {
        const std::string listing = listing_text();
        // A listing that takes long: its first half, a wait, then the rest.
        const int hang_seconds = std::atoi(env("STANDIN_LISTXML_HANG").c_str());
        const std::size_t half = hang_seconds > 0 ? listing.size() / 2 : listing.size();
        std::fwrite(listing.data(), 1, half, stdout);
        std::fflush(stdout);
        if (hang_seconds > 0) {
            sleep(static_cast<unsigned>(hang_seconds));
        }
        std::fwrite(listing.data() + half, 1, listing.size() - half, stdout);
        return 0;
    }
    if (has_flag(args, "-showconfig")) {
        std::fputs(k_default_ini, stdout);
        return 0;
    }
    if (has_flag(args, "-listsoftware")) {
        const std::string hashpath = option_value(args, "-hashpath");
        // The machine follows the folder: -hashpath DIR MACHINE -listsoftware.
        std::string machine;
        for (std::size_t i = 0; i + 2 < args.size(); ++i) {
            if (args[i] == "-hashpath") {
                machine = args[i + 2];
            }
        }
        return list_software(hashpath, machine);
    }
    const int code = test_run(args);
    if (const std::string times = env("STANDIN_TIMES"); !times.empty()) {
        append_locked(times, machine_of(args) + " " + std::to_string(started) + " " +
                                 std::to_string(monotonic_ms()) + "\n");
    }
    return code;
}
