#include "runner_harness.hpp"

#include <dirent.h>

#include <algorithm>
#include <sstream>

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
    // The runner names the -mngwrite file after the run when asked; without it, the
    // machine name is all the log tells, so tests that need names enable write_wav.
    std::vector<std::string> names;
    for (const invocation& call : test_runs()) {
        const auto at = std::find(call.args.begin(), call.args.end(), "-wavwrite");
        if (at != call.args.end() && at + 1 != call.args.end()) {
            names.push_back(at[1].substr(0, at[1].size() - 4));
        }
    }
    return names;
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

}  // namespace runner_harness
