#include "runner_harness.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace runner_harness {

using namespace test_support;

namespace {

std::string section(const std::string& name, const option_list& options) {
    std::string text = "  <" + name + ">\n";
    for (const auto& [key, value] : options) {
        text +=
            "    <option name=\"" + xml_escape(key) + "\" value=\"" + xml_escape(value) + "\"/>\n";
    }
    return text + "  </" + name + ">\n";
}

std::vector<invocation> parse_log(const std::string& log) {
    std::vector<invocation> calls;
    std::string current_file;
    for (const std::string& line : lines_of(log)) {
        if (line == "invocation") {
            calls.emplace_back();
        } else if (line == "end") {
            current_file.clear();
        } else if (line.rfind("arg ", 0) == 0) {
            calls.back().args.push_back(line.substr(4));
        } else if (line.rfind("cwd ", 0) == 0) {
            calls.back().cwd = line.substr(4);
        } else if (line.rfind("OSDPROCESSORS ", 0) == 0) {
            calls.back().osdprocessors = line.substr(14);
        } else if (line.rfind("ini ", 0) == 0 || line.rfind("cfg ", 0) == 0) {
            current_file = line;
            calls.back().files[current_file];
        } else if (line.rfind("| ", 0) == 0 && !current_file.empty()) {
            calls.back().files[current_file] += line.substr(2) + "\n";
        }
    }
    return calls;
}

}  // namespace

std::string settings_file(const option_list& global,
                          const std::vector<std::pair<std::string, option_list>>& sections) {
    std::string text = "<?xml version=\"1.0\"?>\n<vantrel>\n" + section("global", global);
    for (const auto& [name, options] : sections) {
        text += section(name, options);
    }
    return text + "</vantrel>\n";
}

option_list base_options() {
    return {{"executable", STANDIN_PATH}, {"str", "30"}, {"output_folder", "out"}};
}

program_result runner_test::run_runner(
    const option_list& global, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, option_list>>& sections) {
    write_file(dir / "vantrel.xml", settings_file(global, sections));
    std::vector<std::string> argv{VANTREL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = env;
    environment.emplace_back("STANDIN_LOG", dir / "standin.log");
    environment.emplace_back("STANDIN_PIDS", dir / "standin.pids");
    if (mark_runs) {
        environment.emplace_back("STANDIN_MARK", dir / "standin.count");
    }
    return run(argv, dir.path(), environment);
}

std::vector<invocation> runner_test::all_calls() const {
    return parse_log(read_file_text(dir / "standin.log"));
}

std::vector<invocation> runner_test::test_runs() const {
    std::vector<invocation> runs;
    for (invocation& call : all_calls()) {
        const auto& a = call.args;
        if (!a.empty() && a[0] != "-listxml" && a[0] != "-showconfig" && a[0] != "-hashpath") {
            runs.push_back(std::move(call));
        }
    }
    return runs;
}

std::vector<std::string> runner_test::run_names() const {
    // Every run of the stand-in leaves "call_NNNNN", numbered in the order of the runs, in
    // its folder; the result document describes it, so the documents tell their own order.
    std::vector<std::pair<std::string, std::string>> numbered;
    const std::string out = dir / "out";
    if (DIR* d = opendir(out.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) {
                continue;
            }
            const std::string text = read_file_text(out + "/" + name);
            const auto at = text.find("<file name=\"call_");
            if (at != std::string::npos) {
                numbered.emplace_back(text.substr(at + 17, 5), name.substr(0, name.size() - 4));
            }
        }
        closedir(d);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (auto& entry : numbered) {
        names.push_back(std::move(entry.second));
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> runner_test::environment() const {
    auto all = env;
    all.emplace_back("STANDIN_LOG", dir / "standin.log");
    all.emplace_back("STANDIN_PIDS", dir / "standin.pids");
    return all;
}

void runner_test::wait_until_gone(const std::string& file) const {
    for (int i = 0; i < 20000 && exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::vector<long> runner_test::emulator_pids() const {
    std::vector<long> pids;
    for (const std::string& line : lines_of(read_file_text(dir / "standin.pids"))) {
        pids.push_back(std::atol(line.c_str()));
    }
    return pids;
}

void runner_test::end_emulators() const {
    const std::vector<long> pids = emulator_pids();
    for (const long pid : pids) {
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) {
            kill(-static_cast<pid_t>(pid), SIGKILL);
            kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    for (const long pid : pids) {
        for (int i = 0; i < 500 && pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
            // Ours to collect when this process is the one they were handed to.
            waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
            usleep(10000);
        }
    }
}

std::vector<std::string> runner_test::leftovers() const {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("vtl_temp.", 0) == 0 || name.rfind("dummy_root.", 0) == 0) {
                found.push_back(name);
            }
        }
        closedir(d);
    }
    return found;
}

std::string process_of(const std::string& out) {
    const auto at = out.find("process: ");
    if (at == std::string::npos) {
        return "";
    }
    return out.substr(at + 9, out.find('\n', at) - at - 9);
}

std::string journal_machines(const std::string& journal) {
    // Machines are journaled in the order they were done: by their index here.
    std::vector<std::pair<long long, std::string>> machines;
    bool complete = false;
    for (const std::string& line : lines_of(journal)) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            machines.emplace_back(std::atoll(line.c_str()), line);
        }
        complete = complete || line == "complete";
    }
    std::sort(machines.begin(), machines.end());
    std::string kept;
    for (const auto& [index, line] : machines) {
        kept += line + "\n";
    }
    return kept + (complete ? "complete\n" : "");
}

std::set<std::string> figures_runs(const std::string& figures) {
    std::set<std::string> runs;
    for (const std::string& line : lines_of(figures)) {
        const std::size_t machine_end = line.find('\t');
        const std::size_t document_end = line.find('\t', machine_end + 1);
        if (machine_end != std::string::npos && document_end != std::string::npos) {
            runs.insert(line.substr(0, document_end) + " " + line.substr(line.rfind('\t') + 1));
        }
    }
    return runs;
}

// The paths in which two folders differ; empty when they hold the same. Journals are
// compared by what they record of machines, since their first lines name the pass's own
// settings, and figures by the runs they name and how each ended, since times vary.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    auto same = [](const std::string& path, const std::string& x, const std::string& y) {
        const std::size_t slash = path.rfind('/');
        const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
        if (path.compare(name, 11, "vtl_journal") == 0) {
            return journal_machines(x) == journal_machines(y);
        }
        if (path.compare(name, 11, "vtl_figures") == 0) {
            return figures_runs(x) == figures_runs(y);
        }
        return x == y;
    };
    std::vector<std::string> paths;
    for (const auto& [path, content] : a) {
        const auto other = b.find(path);
        if (other == b.end() || !same(path, content, other->second)) {
            paths.push_back(path);
        }
    }
    for (const auto& [path, content] : b) {
        if (a.count(path) == 0) {
            paths.push_back(path + " (only in the second)");
        }
    }
    return paths;
}

// The log without what names the process, the settings section or the expression.
std::string comparable_log(const std::string& out) {
    std::string kept;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("process: ", 0) != 0 && line.rfind("reading configuration '", 0) != 0 &&
            line.rfind("using XPath expression: ", 0) != 0 &&
            line.rfind("the selection looks ", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

}  // namespace runner_harness
