#pragma once

// Running `vantrel` as a user does: in a fresh folder, with a settings file, against the
// stand-in emulator, which logs every call it gets.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace runner_harness {

using option_list = std::vector<std::pair<std::string, std::string>>;

// One call of the stand-in, read back from its log.
struct invocation {
    std::vector<std::string> args;
    std::string cwd;
    std::string osdprocessors;
    std::map<std::string, std::string> files;  // "ini nolt.ini" or "cfg cfg/m.cfg" -> content
};

// A settings file with a "global" section and further named sections.
std::string settings_file(const option_list& global,
                          const std::vector<std::pair<std::string, option_list>>& sections = {});

// The options every test starts from: the stand-in as executable, "out" as output folder.
option_list base_options();

class runner_test : public ::testing::Test {
  protected:
    // Writes vantrel.xml and runs vantrel in the test folder.
    test_support::program_result run_runner(
        const option_list& global, const std::vector<std::string>& args = {},
        const std::vector<std::pair<std::string, option_list>>& sections = {});
    // The stand-in's test runs (calls with a machine name), in order.
    std::vector<invocation> test_runs() const;
    std::vector<invocation> all_calls() const;
    // The names of the result documents written, in the order of the runs (those of a
    // second start with save states counted at their first).
    std::vector<std::string> run_names() const;
    // Files in the test folder that a runner must never leave behind.
    std::vector<std::string> leftovers() const;
    std::string path(const std::string& name) const { return dir / name; }
    // The environment a runner started by a test gets: `env`, and where the stand-in logs
    // its calls and process ids.
    std::vector<std::pair<std::string, std::string>> environment() const;
    // Waits until the file is gone, at most two seconds; polled often, so that what comes
    // right after its removal can be caught.
    void wait_until_gone(const std::string& file) const;

    // Ends every stand-in that was started and is still running (of a runner that was
    // killed, whose emulators are left), and waits until they are gone.
    void end_emulators() const;
    // The process ids of every stand-in started so far.
    std::vector<long> emulator_pids() const;

    test_support::scoped_temp_dir dir;
    std::vector<std::pair<std::string, std::string>> env;
    // Each run leaves a numbered file behind, so that the documents tell the run order.
    bool mark_runs = true;
};

// The machine lines of a journal in the order of their indexes (and a shard's last line),
// without the lines that name its pass.
std::string journal_machines(const std::string& journal);

// The runs a figures file names, each with how it ended: "<machine> TAB <document> <end>".
std::set<std::string> figures_runs(const std::string& figures);

// The paths in which two folders (as tree_of gives them) differ; empty when they hold the
// same. Journals are compared by their machine lines.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b);

// The log without what names the process, the settings section or the expression, and the
// way the listing is read.
std::string comparable_log(const std::string& out);

// The process id a runner printed.
std::string process_of(const std::string& out);

}  // namespace runner_harness
