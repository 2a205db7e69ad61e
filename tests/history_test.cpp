// The results history as its users meet it: nightly passes of the stand-in emulator recorded
// by brevlin into SQLite and into a real PostgreSQL server, and the history read back.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "history/bisections.hpp"
#include "history/database.hpp"
#include "history/figure_changes.hpp"
#include "history/history_facts.hpp"
#include "history/history_report.hpp"
#include "history/history_schema.hpp"
#include "history/history_words.hpp"
#include "history/known_issues.hpp"
#include "history/listing_reader.hpp"
#include "history/run_summaries.hpp"
#include "postgres_server.hpp"
#include "results/run_figures.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

using option_list = std::vector<std::pair<std::string, std::string>>;

// Runs the runner's section p<k> in the folder with the stand-in's scenario<k>, and with the
// listing file when one is named (else the settings' listing or the stand-in's own).
void run_night(const scoped_temp_dir& dir, int k, const std::string& listing = "") {
    const std::string n = std::to_string(k);
    option_list environment = {{"STANDIN_SCENARIO", dir / ("scenario" + n)}};
    if (!listing.empty()) {
        environment.emplace_back("STANDIN_LISTXML", dir / listing);
    }
    const program_result r = run({VANTREL_PATH, "p" + n}, dir.path(), environment);
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

// Five nightly passes p1..p5 of builds b1..b5, made once: `breaks` fails from p3 on,
// `fixed` fails until p3, `flaky` fails in every other pass, `newcomer` comes in p3 and
// always fails, `vanish` is gone after p3, `steady` always passes.
const std::string& nightly_passes() {
    // Removed when the test program ends.
    static const scoped_temp_dir folder;
    static const bool made = [](const scoped_temp_dir* dir) {
        std::string settings = "<vantrel><global><option name=\"executable\" value=\"" +
                               std::string(STANDIN_PATH) +
                               "\"/><option name=\"str\" value=\"1\"/>"
                               "<option name=\"store_output\" value=\"1\"/></global>";
        for (int k = 1; k <= 5; ++k) {
            settings += "<p" + std::to_string(k) + "><option name=\"output_folder\" value=\"p" +
                        std::to_string(k) + "\"/></p" + std::to_string(k) + ">";
        }
        write_file(*dir / "vantrel.xml", settings + "</vantrel>");
        for (int k = 1; k <= 5; ++k) {
            const std::string n = std::to_string(k);
            std::string listing = "<nolt build=\"b" + n + "\" debug=\"no\" vemuconfig=\"10\">\n";
            for (const char* machine :
                 {"breaks", "fixed", "flaky", "newcomer", "steady", "vanish"}) {
                const std::string name = machine;
                if ((name == "newcomer" && k < 3) || (name == "vanish" && k > 3)) {
                    continue;
                }
                listing += "<machine name=\"" + name + "\" sourcefile=\"" + name + ".c\"/>\n";
            }
            write_file(*dir / ("listing" + n + ".xml"), listing + "</nolt>\n");
            std::string scenario;
            scenario += k >= 3 ? "breaks exit 1\n" : "";
            scenario += k <= 3 ? "fixed exit 1\n" : "";
            scenario += k % 2 == 1 ? "flaky exit 1\n" : "";
            scenario += "newcomer exit 1\n";
            write_file(*dir / ("scenario" + n), scenario);
            run_night(*dir, k, "listing" + n + ".xml");
        }
        return true;
    }(&folder);
    static_cast<void>(made);
    return folder.path();
}

// What each of s0..s4 says when it breaks.
const char* const k_sound_faults[] = {"chip out of tune", "lost a sample", "bad envelope",
                                      "stuck register", "silent channel"};

// Three passes of 65 machines whose listing names what they are built of: c00..c29 use
// device cpu_q, listed beside as chip "Q processor" (as do o00 and o01 of the twenty others
// o00..o19), s0..s4 each a sound chip
// of their own, and every machine the devices screen and cpu_z80. In the third pass c00..c29
// break together with one new standard error line, the same but for the address each
// names, and s0..s4 each alone with a line of its own; a0..a9 fail in every pass, each with
// its own list of missing files.
const std::string& shared_component_passes() {
    static const scoped_temp_dir folder;
    static const bool made = [](const scoped_temp_dir* dir) {
        auto numbered = [](const char* prefix, int count, int width) {
            std::vector<std::string> names;
            for (int i = 0; i < count; ++i) {
                std::string n = std::to_string(i);
                names.push_back(prefix +
                                std::string(static_cast<std::size_t>(width) - n.size(), '0') + n);
            }
            return names;
        };
        const auto breaking = numbered("c", 30, 2), alone = numbered("s", 5, 1),
                   others = numbered("o", 20, 2), missing = numbered("a", 10, 1);
        std::string listing = "<nolt build=\"b\" debug=\"no\" vemuconfig=\"10\">\n";
        auto machine = [&](const std::string& name, const std::string& own) {
            listing += "<machine name=\"" + name + "\" sourcefile=\"" + name.substr(0, 1) +
                       ".c\"><device_ref name=\"screen\"/><device_ref name=\"cpu_z80\"/>" + own +
                       "</machine>\n";
        };
        const std::string cpu_q = "<chip name=\"Q processor\"/><device_ref name=\"cpu_q\"/>";
        for (const std::string& m : breaking) {
            machine(m, cpu_q);
        }
        for (const std::string& m : alone) {
            machine(m, "<chip name=\"ym_" + m + "\"/>");
        }
        for (const std::string& m : others) {
            machine(m, m == "o00" || m == "o01" ? cpu_q : "");
        }
        for (const std::string& m : missing) {
            machine(m, "");
        }
        write_file(*dir / "listing.xml", listing + "</nolt>\n");
        std::string settings =
            "<vantrel><global><option name=\"executable\" value=\"" + std::string(STANDIN_PATH) +
            "\"/><option name=\"str\" value=\"1\"/><option name=\"jobs\" value=\"8\"/>"
            "</global>";
        for (int k = 1; k <= 3; ++k) {
            const std::string p = "p" + std::to_string(k);
            settings +=
                "<" + p + "><option name=\"output_folder\" value=\"" + p + "\"/></" + p + ">";
            std::string scenario;
            for (const std::string& m : missing) {
                scenario += m + " exit 2\n" + m + " stderr " + m + ": missing " + m + ".rom\\n\n";
            }
            if (k == 3) {
                // The same crash at an address of each machine's own.
                for (const std::string& m : breaking) {
                    scenario += m + " exit 1\n" + m + " stderr cpu_q: unknown opcode 0xed at 4d" +
                                m.substr(1) + "0\\n\n";
                }
                for (std::size_t j = 0; j < alone.size(); ++j) {
                    scenario += alone[j] + " exit 1\n" + alone[j] + " stderr " + alone[j] + ": " +
                                k_sound_faults[j] + "\\n\n";
                }
            }
            write_file(*dir / ("scenario" + std::to_string(k)), scenario);
        }
        write_file(*dir / "vantrel.xml", settings + "</vantrel>");
        for (int k = 1; k <= 3; ++k) {
            run_night(*dir, k, "listing.xml");
        }
        return true;
    }(&folder);
    static_cast<void>(made);
    return folder.path();
}

// Four nights of the stand-in with a listing given as a file, each recorded under a build
// label as git describe writes it: z0..z9, built with device cpu_z8k, crash in the fourth,
// each at an address of its own (z9 was missing from the third); k0 and k1 break in the
// fourth in a way a known-issues file names; f0 fails every other night.
const std::string& triage_passes() {
    static const scoped_temp_dir folder;
    static const bool made = [](const scoped_temp_dir* dir) {
        std::vector<std::string> machines;
        for (const char* prefix : {"z", "o", "k"}) {
            for (int i = 0; i < 10; ++i) {
                machines.push_back(prefix + std::to_string(i));
            }
        }
        machines.push_back("f0");
        for (const bool without_z9 : {false, true}) {
            std::string listing = "<nolt build=\"given\" debug=\"no\" vemuconfig=\"10\">\n";
            for (const std::string& m : machines) {
                if (without_z9 && m == "z9") {
                    continue;
                }
                listing += "<machine name=\"" + m + "\" sourcefile=\"" + m.substr(0, 1) +
                           ".c\"><device_ref name=\"screen\"/>" +
                           (m[0] == 'z' ? "<device_ref name=\"cpu_z8k\"/>" : "") + "</machine>\n";
            }
            write_file(*dir / (without_z9 ? "listing3.xml" : "listing.xml"), listing + "</nolt>\n");
        }
        std::string settings = "<vantrel><global><option name=\"executable\" value=\"" +
                               std::string(STANDIN_PATH) +
                               "\"/><option name=\"str\" value=\"1\"/>"
                               "<option name=\"store_output\" value=\"1\"/></global>";
        for (int k = 1; k <= 4; ++k) {
            const std::string p = "p" + std::to_string(k);
            settings += "<" + p + "><option name=\"output_folder\" value=\"" + p +
                        "\"/><option name=\"listxml_file\" value=\"" +
                        (k == 3 ? "listing3.xml" : "listing.xml") + "\"/></" + p + ">";
            std::string scenario = k % 2 == 1 ? "f0 exit 1\n" : "";
            if (k == 4) {
                for (int i = 0; i < 10; ++i) {
                    const std::string m = "z" + std::to_string(i);
                    scenario += m + " exit 1\n" + m + " stderr cpu_z8k: unknown opcode 0xed at 4d" +
                                std::to_string(i) + "0\\n\n";
                }
                for (const char* m : {"k0", "k1"}) {
                    scenario += std::string(m) + " exit 3\n" + m + " stderr " + m +
                                ": ROM checksum 0x" + (m[1] == '0' ? "1a2b" : "3c4d") +
                                " mismatch in /tmp/vtl_temp." + m + "/rom.bin\\n\n";
                }
            }
            write_file(*dir / ("scenario" + std::to_string(k)), scenario);
        }
        write_file(*dir / "vantrel.xml", settings + "</vantrel>");
        for (int k = 1; k <= 4; ++k) {
            run_night(*dir, k);
        }
        return true;
    }(&folder);
    static_cast<void>(made);
    return folder.path();
}

// The revision of night k's build: "v0.9-<k>-g<hash>".
std::string triage_hash(int k) {
    return "a1b2c3" + std::to_string(k) + "e";
}

std::string brevlin_settings(const std::vector<std::pair<std::string, option_list>>& sections) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<brevlin>\n";
    for (const auto& [name, options] : sections) {
        out += "  <" + name + ">";
        for (const auto& [key, value] : options) {
            out += "<option name=\"" + key + "\" value=\"" + xml_escape(value) + "\"/>";
        }
        out += "</" + name + ">\n";
    }
    return out + "</brevlin>\n";
}

// The recorded times and dates and what the runs took, which differ from run to run, as
// one word.
std::string without_times(const std::string& text) {
    static const std::regex time("recorded [0-9-]+ [0-9:]+ UTC");
    static const std::regex took("processor time [0-9.]+ s, wall time [0-9.]+ s");
    static const std::regex date("' on [0-9]{4}-[0-9]{2}-[0-9]{2}");
    return std::regex_replace(std::regex_replace(std::regex_replace(text, time, "recorded T"), took,
                                                 "processor time T, wall time T"),
                              date, "' on D");
}

std::int64_t count_of(history::database& db, const std::string& sql,
                      const std::vector<history::db_value>& values = {}) {
    std::int64_t n = -1;
    const auto failure =
        db.query(sql, values, [&](const history::db_row& row) { n = row.integer(0); });
    EXPECT_TRUE(failure) << failure.error() << " " << sql;
    return n;
}

// One server for every test that needs one, stopped when the tests end.
test_support::postgres_server* shared_server(std::string& why) {
    static std::string reason;
    static std::unique_ptr<test_support::postgres_server> server =
        test_support::postgres_server::start(reason);
    why = reason;
    return server.get();
}

}  // namespace

// Each test in a folder of its own, with a database of the backend under test.
class HistoryTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            database_ = dir / "history.db";
            return;
        }
        std::string why;
        test_support::postgres_server* server = shared_server(why);
        ASSERT_NE(server, nullptr) << why;
        static int databases = 0;
        const std::string name = "history" + std::to_string(++databases);
        ASSERT_TRUE(server->create_database(name));
        database_ = server->uri(name);
    }

    // Runs brevlin on one section of the settings; `common` options go into every section.
    program_result brevlin(const std::string& section,
                           const std::vector<std::pair<std::string, option_list>>& sections) {
        auto with_database = sections;
        for (auto& [name, options] : with_database) {
            options.insert(options.begin(), {"database", database_});
        }
        write_file(dir / "brevlin.xml", brevlin_settings(with_database));
        return run({BREVLIN_PATH, section}, dir.path());
    }

    // Records the nightly passes, in order, each under its folder's name.
    void record(const std::vector<int>& passes) {
        for (const int k : passes) {
            const std::string n = std::to_string(k);
            const program_result r = brevlin("rec", {{"rec",
                                                      {{"xml_folder", nightly_passes() + "/p" + n},
                                                       {"output_file", "errors" + n + ".txt"}}}});
            ASSERT_EQ(r.exit_code, 0) << r.out;
        }
    }

    std::string history(const option_list& options, int expected_exit = 0) {
        option_list all = {{"output_file", "history.txt"}, {"report_type", "4"}};
        all.insert(all.end(), options.begin(), options.end());
        const program_result r = brevlin("history", {{"history", all}});
        EXPECT_EQ(r.exit_code, expected_exit) << r.out;
        return without_times(read_file_text(dir / "history.txt"));
    }

    std::unique_ptr<history::database> open() {
        auto db = history::open_database(database_);
        EXPECT_TRUE(db) << db.error();
        return db ? std::move(*db) : nullptr;
    }

    scoped_temp_dir dir;
    std::string database_;
};

INSTANTIATE_TEST_SUITE_P(Backends, HistoryTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(HistoryTest, ReportsSinceWhenRunsFailAndWhatChanged) {
    record({1, 2, 3, 4, 5});
    // Every run of p5 in one place of the news: flaky changed in each of p2..p5 and is
    // unstable over all five passes, newly failing over the last two; breaks fails since p3,
    // newcomer never passed. What the runs took (T) differs from run to run.
    const auto news = [](bool flaky_unstable) {
        return std::string("news of 'p5' (build b5): 5 runs = ") +
               (flaky_unstable ? "0 newly failing" : "1 newly failing") +
               " + 0 fixed + 0 changed + 0 known + " +
               (flaky_unstable ? "1 unstable" : "0 unstable") +
               " + 1 failing since an earlier pass + 1 never passed + 2 passing; 3 failing; "
               "0 runs of 'p4' missing; 0 slower or larger, 0 faster or smaller\n";
    };
    const std::string newly_flaky =
        "newly failing in 'p5': 1 run:\n1 run: exit code 1\n"
        "  builds: last good 'p4' (build b4), first bad 'p5' (build b5)\n"
        "  bisect: the build b5 names no git revision (give it in build_revision when "
        "recording)\n"
        "  flaky (flaky.c)\n\n";
    // A run failing as before is folded by its findings and the line that ends its output,
    // with since when it fails, beyond the covered passes where it began before them.
    const std::string as_before =
        "failing since an earlier pass: 1 run:\nexit code 1 - standard output: \"Average "
        "speed: <n>.<n>% (<n> seconds)\": 1 run, failing for 3 passes, since 'p3' on D\n"
        "  breaks (breaks.c)\n\n"
        "never passed in the recorded history: 1 run:\nexit code 1 - standard output: "
        "\"Average speed: <n>.<n>% (<n> seconds)\": 1 run, failing for 3 passes, since 'p3' on "
        "D\n"
        "  newcomer (newcomer.c)\n\n"
        // The stand-in's runs take a few milliseconds each pass: none changed.
        "slower or larger in 'p5': 0 runs:\n\nfaster or smaller in 'p5': 0 runs:\n\n";
    const std::string breaks_range =
        "failing since 'p3' (build b3), last passed in 'p2' (build b2): 1 run\n"
        "  breaks (breaks.c)\n";
    const std::string flaky_range =
        "failing since 'p5' (build b5), last passed in 'p4' (build b4): 1 run\n"
        "  flaky (flaky.c)\n";
    const std::string changed =
        "changed between 'p4' and 'p5':\nflaky (flaky.c): exitcode \"0\" -> \"1\"\n";
    struct history_case {
        const char* name;
        option_list options;
        std::string expected;
    };
    const history_case cases[] = {
        // The first recorded pass has nothing before it: nothing in it is newly failing.
        {"all passes",
         {},
         "history of 5 passes\n\n" + news(true) +
             "unstable: 1 run, changed in 4 of 5 passes\n\n"
             "newly failing in 'p5': 0 runs:\n\n"
             "unstable in 'p5': 1 run:\nflaky (flaky.c): changed in 4 of 5 passes\n\n" +
             as_before +
             "passes:\n"
             "'p1' (build b1), recorded T: 5 runs, 2 failing, 0 newly failing, 0 fixed, processor "
             "time T, wall time T\n"
             "'p2' (build b2), recorded T: 5 runs, 1 failing, 0 newly failing, 1 fixed, processor "
             "time T, wall time T\n"
             "'p3' (build b3), recorded T: 6 runs, 4 failing, 3 newly failing, 0 fixed, processor "
             "time T, wall time T\n"
             "'p4' (build b4), recorded T: 5 runs, 2 failing, 0 newly failing, 2 fixed, processor "
             "time T, wall time T\n"
             // The passes' count of the latest says what the news tells apart.
             "'p5' (build b5), recorded T: 5 runs, 3 failing, 1 newly failing (1 unstable), 0 "
             "fixed, processor time T, wall time T\n\n"
             // The unstable run is told as such, not as a regression.
             "regressions in 'p5':\n" +
             breaks_range + "\n" + changed},
        // Where a streak began is found beyond the covered passes; flaky changed in two of
        // them, too few to be unstable.
        {"the last two",
         {{"history_passes", "2"}},
         "history of 2 passes\n\n" + news(false) + "\n" + newly_flaky + as_before +
             "passes:\n"
             "'p4' (build b4), recorded T: 5 runs, 2 failing, 0 newly failing, 2 fixed, processor "
             "time T, wall time T\n"
             "'p5' (build b5), recorded T: 5 runs, 3 failing, 1 newly failing, 0 fixed, processor "
             "time T, wall time T\n\n"
             "regressions in 'p5':\n" +
             flaky_range + breaks_range + "\n" + changed},
        {"DokuWiki",
         {{"history_passes", "1"}, {"dokuwiki_format", "1"}},
         "====== History of 1 pass ======\n\n" + news(false) +
             "\n===== newly failing in 'p5': 1 run =====\n  * 1 run: exit code 1\n"
             "    * builds: last good 'p4' (build b4), first bad 'p5' (build b5)\n"
             "    * bisect: the build b5 names no git revision (give it in build_revision when "
             "recording)\n"
             "    * flaky (flaky.c)\n\n"
             "===== failing since an earlier pass: 1 run =====\n  * exit code 1 - standard "
             "output: \"%%Average speed: <n>.<n>% (<n> seconds)%%\": 1 run, failing for 3 "
             "passes, since 'p3' on D\n"
             "    * breaks (breaks.c)\n\n"
             "===== never passed in the recorded history: 1 run =====\n  * exit code 1 - "
             "standard output: \"%%Average speed: <n>.<n>% (<n> seconds)%%\": 1 run, failing "
             "for 3 passes, since 'p3' on D\n"
             "    * newcomer (newcomer.c)\n\n"
             "===== slower or larger in 'p5': 0 runs =====\n\n"
             "===== faster or smaller in 'p5': 0 runs =====\n\n"
             "===== passes =====\n"
             "  * 'p5' (build b5), recorded T: 5 runs, 3 failing, 1 newly failing, 0 fixed, "
             "processor time T, wall time T\n\n"
             "===== regressions in 'p5' =====\n"
             "  * failing since 'p5' (build b5), last passed in 'p4' (build b4): 1 run\n"
             "    * flaky (flaky.c)\n"
             "  * failing since 'p3' (build b3), last passed in 'p2' (build b2): 1 run\n"
             "    * breaks (breaks.c)\n\n"
             "===== changed between 'p4' and 'p5' =====\n"
             "  * flaky (flaky.c): exitcode \"0\" -> \"1\"\n"},
    };
    for (const history_case& c : cases) {
        EXPECT_EQ(history(c.options), c.expected) << c.name;
    }
    // Unstable takes as many changes as the setting says.
    EXPECT_NE(history({{"unstable_changes", "5"}}).find(news(false) + "\n" + newly_flaky),
              std::string::npos);
    const program_result refused = brevlin(
        "history",
        {{"history", {{"output_file", "h.txt"}, {"report_type", "4"}, {"unstable_changes", "0"}}}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("unstable_changes"), std::string::npos) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "h.txt"));

    // The page: every run whose outcome or values changed, a cell per pass, a failing cell
    // failing whatever else changed in it, and the plots.
    const program_result r =
        brevlin("page", {{"page", {{"output_file", "history.html"}, {"report_type", "5"}}}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string page = read_file_text(dir / "history.html");
    std::map<std::string, std::string> rows;
    static const std::regex row("<tr><th><a href=#r[0-9]+>([a-z]+)</a>(.*?)\n");
    static const std::regex cell("<td class=([pfcm])(?: colspan=([0-9]+))?>(\u25C6)?");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row);
         it != std::sregex_iterator(); ++it) {
        const std::string cells = (*it)[2];
        std::string states;
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
             c != std::sregex_iterator(); ++c) {
            const int span = (*c)[2].matched ? std::stoi((*c)[2].str()) : 1;
            for (int i = 0; i < span; ++i) {
                states += (states.empty() ? "" : " ") + (*c)[1].str() + (*c)[3].str();
            }
        }
        rows[(*it)[1]] = states;
    }
    // A cell is drawn by the run's outcome; one that began or ceased to fail shows only that.
    EXPECT_EQ(rows, (std::map<std::string, std::string>{
                        {"breaks", "p p f f f"}, {"fixed", "f f f p p"}, {"flaky", "f p f p f"}}));
    // newcomer fails the same way in every pass it is in: it stands in the folded row.
    EXPECT_NE(page.find("<a href=\"#fold0\">exit code 1 - standard output: &quot;Average "
                        "speed: &lt;n&gt;.&lt;n&gt;% (&lt;n&gt; seconds)&quot;: 1 run failing in "
                        "every covered pass, failing for 3 passes"),
              std::string::npos);
    EXPECT_NE(page.find("<g class=\"failing\"><line "), std::string::npos);
    EXPECT_NE(page.find("<g class=\"newly\"><line "), std::string::npos);
    EXPECT_NE(page.find("<g class=\"fixed\"><line "), std::string::npos);
    // The page's one script is its own: it loads nothing.
    EXPECT_EQ(page.find("<script"), page.rfind("<script>"));
    EXPECT_EQ(page.find(" src="), std::string::npos);
}

// What broke together is one group, and the component its machines share is named first;
// what broke alone stands apart; what always fails is one line.
TEST_P(HistoryTest, AGroupThatBrokeTogetherNamesTheComponentItShares) {
    for (const char* k : {"1", "2", "3"}) {
        const program_result r = brevlin(
            "rec",
            {{"rec",
              {{"xml_folder", shared_component_passes() + "/p" + k}, {"output_file", "e.txt"}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const std::string report = history({});
    const std::string group =
        "30 runs: exit code 1 - standard error: \"cpu_q: unknown opcode <n> at <n>\", as "
        "\"cpu_q: unknown opcode 0xed at 4d000\"\n"
        "  builds: last good 'p2' (build b), first bad 'p3' (build b)\n"
        "  bisect: the build b names no git revision (give it in build_revision when "
        "recording)\n"
        "  suspect: device 'cpu_q' (also chip 'Q processor'), in 30 of these 30 machines and 32 "
        "of the pass's 65 (49%)\n"
        "  c00 (c.c)\n";
    const std::size_t at = report.find("newly failing in 'p3': 35 runs:\n" + group);
    ASSERT_NE(at, std::string::npos) << report;
    const std::size_t group_end = report.find("\n1 run:", at);
    EXPECT_NE(report.find("  and 10 more\n", at), std::string::npos) << report;
    for (int j = 0; j < 5; ++j) {
        const std::string m = "s" + std::to_string(j);
        const std::string alone =
            "1 run: exit code 1 - standard error: \"" + m + ": " + k_sound_faults[j] + "\"\n";
        const std::size_t found = report.find(alone);
        EXPECT_NE(found, std::string::npos) << m << "\n" << report;
        EXPECT_GT(found, group_end) << m;
        EXPECT_NE(report.find("  " + m + " (s.c)\n", found), std::string::npos) << m;
    }
    // Each always failing machine has its own text; they are one line all the same, and
    // being few, named.
    EXPECT_NE(report.find("never passed in the recorded history: 10 runs:\n"
                          "exit code 2 - standard error: \"<machine>: missing <machine>.rom\": "
                          "10 runs, failing for 3 passes, since 'p1' on D\n  a0 (a.c)\n"),
              std::string::npos)
        << report;

    // The page says the same, with the suspect under the group's heading.
    const program_result r =
        brevlin("page", {{"page", {{"output_file", "history.html"}, {"report_type", "5"}}}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string page = read_file_text(dir / "history.html");
    EXPECT_NE(
        page.find("<h3>30 runs: exit code 1 - standard error: &quot;cpu_q: unknown opcode "
                  "&lt;n&gt; at &lt;n&gt;&quot;, as &quot;cpu_q: unknown opcode 0xed at "
                  "4d000&quot;</h3>\n<p class=\"builds\">builds: last good &#39;p2&#39; (build "
                  "b), first bad &#39;p3&#39; (build b)</p>\n<pre class=\"bisect\">"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<ul class=\"suspects\"><li>suspect: device &#39;cpu_q&#39; (also chip "
                        "&#39;Q processor&#39;), in 30 of these 30 machines and 32 of the "
                        "pass&#39;s 65 (49%)</li></ul>"),
              std::string::npos);
    EXPECT_NE(page.find("<summary>exit code 2 - standard error: &quot;&lt;machine&gt;: missing "
                        "&lt;machine&gt;.rom&quot;: 10 runs failing in every covered pass, "
                        "failing for 3 passes, since &#39;p1&#39; on "),
              std::string::npos);
}

// The morning read of the fourth night: every run in one place, the crash one group whatever
// its addresses, with the component the listing given as a file points at, the builds it
// broke between and the command that bisects them; what a known issue names apart with its
// note; the run that fails every other night apart as unstable.
TEST_P(HistoryTest, TheNewsOfANightIsOneGroupPerBreakageWithItsBuildsAndWhatIsKnown) {
    write_file(dir / "known.xml",
               "<known_issues>\n"
               "  <issue line=\"&lt;machine&gt;: ROM checksum * mismatch in *\" "
               "note=\"https://bugs.example/77\"/>\n"
               "  <issue run=\"nothing*\" note=\"matches no run\"/>\n"
               "</known_issues>\n");
    const option_list rules = {{"known_issues", dir / "known.xml"}};
    for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        option_list rec = {{"xml_folder", triage_passes() + "/p" + n},
                           {"output_file", "history" + n + ".txt"},
                           {"report_type", "4"},
                           {"build_label", "v0.9-" + n + "-g" + triage_hash(k)}};
        rec.insert(rec.end(), rules.begin(), rules.end());
        const program_result r = brevlin("rec", {{"rec", rec}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    // The first night is the baseline: nothing in it is new, f0 has never passed.
    const std::string first = without_times(read_file_text(dir / "history1.txt"));
    EXPECT_NE(first.find("31 runs = 0 newly failing + 0 fixed + 0 changed + 0 known + 0 unstable "
                         "+ 0 failing since an earlier pass + 1 never passed + 30 passing; 1 "
                         "failing;"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("recorded T: 31 runs, 1 failing, 0 newly failing, 0 fixed"),
              std::string::npos);
    // The third night lacks z9.
    EXPECT_NE(read_file_text(dir / "history3.txt").find("; 1 run of 'p2' missing"),
              std::string::npos);

    const std::string report = history(rules);
    // The counts add up to the night's runs.
    static const std::regex counts("news of 'p4' \\(build [^)]*\\): ([0-9]+) runs = (.*?); ");
    std::smatch news;
    ASSERT_TRUE(std::regex_search(report, news, counts)) << report;
    std::size_t sum = 0;
    const std::string terms = news[2];
    static const std::regex term("([0-9]+) [a-z ]+");
    for (auto it = std::sregex_iterator(terms.begin(), terms.end(), term);
         it != std::sregex_iterator(); ++it) {
        sum += std::stoul((*it)[1]);
    }
    EXPECT_EQ(sum, std::stoul(news[1]));
    EXPECT_EQ(news[2].str(),
              "10 newly failing + 0 fixed + 0 changed + 2 known + 1 unstable + 0 failing since an "
              "earlier pass + 0 never passed + 18 passing");
    EXPECT_NE(report.find("\nunstable: 1 run, changed in 3 of 4 passes\n"), std::string::npos)
        << report;

    const std::string good = triage_passes() + "/p3";
    // Pasted in the emulator's checkout: the bad pass run again on the group's first machine.
    const std::string bisect_command =
        "bisect: git bisect start " + triage_hash(4) + " " + triage_hash(3) +
        " && git bisect run sh -c 'exec vantrel --against " + good + " --pass " + triage_passes() +
        "/p4 --machine z0 --output \"${TMPDIR:-/tmp}/vantrel-bisect\"'";
    const std::string group =
        "newly failing in 'p4': 10 runs:\n"
        "10 runs: exit code 1 - standard error: \"cpu_z8k: unknown opcode <n> at <n>\", as "
        "\"cpu_z8k: unknown opcode 0xed at 4d00\"\n"
        "  builds: last good 'p2' (build v0.9-2-g" +
        triage_hash(2) + ") to 'p3' (build v0.9-3-g" + triage_hash(3) +
        "), first bad 'p4' (build v0.9-4-g" + triage_hash(4) +
        ")\n"
        "  " +
        bisect_command +
        "\n"
        "  suspect: device 'cpu_z8k', in 10 of these 10 machines and 10 of the pass's 31 (32%)\n"
        "  z0 (z.c)\n";
    EXPECT_NE(report.find(group), std::string::npos) << report;
    const std::string known =
        "known in 'p4': 2 runs:\n"
        "known - https://bugs.example/77: 2 runs\n"
        "  2 runs: exit code 3 - standard error: \"<machine>: ROM checksum <n> mismatch in "
        "<path>\", as \"k0: ROM checksum 0x1a2b mismatch in /tmp/vtl_temp.k0/rom.bin\"\n"
        "    k0 (k.c)\n    k1 (k.c)\n";
    EXPECT_NE(report.find(known), std::string::npos) << report;
    EXPECT_LT(report.find("newly failing in 'p4'"), report.find("known in 'p4'"));
    // The unstable run is in its own place and no other.
    EXPECT_NE(report.find("unstable in 'p4': 1 run:\nf0 (f.c): changed in 3 of 4 passes\n"),
              std::string::npos);
    const std::string tonight = report.substr(0, report.find("\nslower or larger in"));
    EXPECT_EQ(tonight.find("f0 (f.c)"), tonight.rfind("f0 (f.c)")) << tonight;
    // Each range of builds once, with its count.
    EXPECT_NE(report.find("regressions in 'p4':\n"
                          "failing since 'p4' (build v0.9-4-g" +
                          triage_hash(4) + "), last passed in 'p3' (build v0.9-3-g" +
                          triage_hash(3) + "): 11 runs\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("failing since 'p4' (build v0.9-4-g" + triage_hash(4) +
                          "), last passed in 'p2' (build v0.9-2-g" + triage_hash(2) +
                          "): 1 run\n  z9 (z.c)\n"),
              std::string::npos);
    // Without the file, the known runs are news like the others.
    EXPECT_NE(history({}).find("12 newly failing + 0 fixed + 0 changed + 0 known"),
              std::string::npos);
    // A file of another form is refused before anything is written.
    write_file(dir / "bad.xml", "<issues/>");
    const program_result refused = brevlin("history", {{"history",
                                                        {{"output_file", "refused.txt"},
                                                         {"report_type", "4"},
                                                         {"known_issues", dir / "bad.xml"}}}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("holds no known issues"), std::string::npos) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.txt"));

    // The page: the known issue after the news, the command to paste, the ranges on a click.
    option_list page_options = {{"output_file", "history.html"}, {"report_type", "5"}};
    page_options.insert(page_options.end(), rules.begin(), rules.end());
    const program_result r = brevlin("page", {{"page", page_options}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string page = read_file_text(dir / "history.html");
    std::string shown;
    for (const char c : bisect_command) {
        shown += c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '\'' ? "&#39;" : std::string(1, c);
    }
    EXPECT_NE(page.find("<pre class=\"bisect\">" + shown + "</pre>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h2 id=\"known\">Known in 'p4': 2 runs</h2>\n<div "
                        "class=\"known\"><h3>known - <a href=\"https://bugs.example/77\">"
                        "https://bugs.example/77</a>: 2 runs</h3>"),
              std::string::npos);
    EXPECT_LT(page.find("id=\"newly\""), page.find("id=\"known\""));
    EXPECT_NE(page.find("<details class=\"range\" id=\"range0\"><summary>failing since "),
              std::string::npos);
    // The headline: tonight's pass, its build, its counts, and each new group with its age
    // and what is known of its first bad commit.
    EXPECT_NE(page.find("<h1>p4 <span class=\"when\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<li class=\"newly\"><a href=\"#newly\"><b>10</b> newly failing</a></li>"),
              std::string::npos);
    EXPECT_NE(page.find("<li class=\"fixed none\"><b>0</b> fixed</li>"), std::string::npos);
    EXPECT_NE(page.find("</a> <span class=\"age\">new tonight</span><br><span "
                        "class=\"answer\">not bisected yet; builds: last good "),
              std::string::npos);
    EXPECT_LT(page.find("id=\"headline\""), page.find("id=\"news\""));

    // With the project's addresses every revision links to its commit, a range to what
    // changed in it; only hashes are put into an address.
    page_options.push_back({"commit_url", "https://git.example/emu/commit/%s?a=1&b=%%"});
    page_options.push_back({"compare_url", "https://git.example/emu/compare/%s...%s"});
    ASSERT_EQ(brevlin("page", {{"page", page_options}}).exit_code, 0);
    const std::string linked = read_file_text(dir / "history.html");
    EXPECT_NE(linked.find("build <a class=\"commit\" href=\"https://git.example/emu/commit/" +
                          triage_hash(4) + "?a=1&amp;b=%\">v0.9-4-g" + triage_hash(4) + "</a>"),
              std::string::npos)
        << linked;
    EXPECT_NE(linked.find("first bad &#39;p4&#39; (build <a class=\"commit\" "
                          "href=\"https://git.example/emu/commit/" +
                          triage_hash(4)),
              std::string::npos);
    EXPECT_NE(linked.find("(<a class=\"commit\" href=\"https://git.example/emu/compare/" +
                          triage_hash(3) + "..." + triage_hash(4) + "\">what changed</a>)"),
              std::string::npos)
        << linked;
    for (const auto& [name, pattern] : {std::pair{"commit_url", "https://git.example/%s/%s"},
                                        {"commit_url", "https://x/%d"},
                                        {"compare_url", "https://git.example/compare/%s"}}) {
        option_list bad = {{"output_file", "bad.html"}, {"report_type", "5"}, {name, pattern}};
        const program_result no = brevlin("page", {{"page", bad}});
        EXPECT_EQ(no.exit_code, 1) << pattern;
        EXPECT_NE(no.out.find(name), std::string::npos) << no.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.html"));
    }
}

// A listing recorded once is known by its file's key the next time and not read again.
TEST_P(HistoryTest, AListingRecordedOnceIsNotReadAgain) {
    const auto record_pass = [&](int k) {
        const program_result r =
            brevlin("rec", {{"rec",
                             {{"xml_folder", triage_passes() + "/p" + std::to_string(k)},
                              {"output_file", "e.txt"}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    };
    record_pass(1);
    record_pass(2);
    auto db = open();
    ASSERT_NE(db, nullptr);
    const expected<std::string> key = listing_key(triage_passes() + "/p1/listxml.xml");
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM listings WHERE source_key = $1", {*key}), 1);
    EXPECT_EQ(count_of(*db, "SELECT count(DISTINCT listing_id) FROM passes"), 1);
    // Told that the third night's file is the first's, the recording takes the first's
    // listing as it stands, z9 and all, without reading the file.
    const expected<std::string> third = listing_key(triage_passes() + "/p3/listxml.xml");
    ASSERT_TRUE(third);
    const history::db_value value[] = {*third};
    ASSERT_TRUE(db->query("UPDATE listings SET source_key = $1", value));
    record_pass(3);
    EXPECT_EQ(count_of(*db, "SELECT count(DISTINCT listing_id) FROM passes"), 1);
    EXPECT_EQ(count_of(*db,
                       "SELECT count(*) FROM listing_machines m JOIN passes p ON p.listing_id ="
                       " m.listing_id WHERE p.label = 'p3' AND m.machine = 'z9'"),
              1);
}

// What takes a history back from this build's schema to that of version 9: no run
// summaries, the index of every pass by run, no indexes of words, no count of changes.
const std::string k_back_to_version_9 =
    "DROP TABLE run_summaries;"
    "CREATE INDEX pass_runs_by_run ON pass_runs (run_id, pass_id, outcome_id);"
    "DROP INDEX IF EXISTS runs_by_pieces; DROP INDEX IF EXISTS sources_by_pieces;"
    "DROP INDEX IF EXISTS texts_by_pieces; DROP INDEX IF EXISTS findings_by_pieces;"
    "ALTER TABLE history_schema DROP COLUMN changes;";
// And to that of version 1: the tables and columns of the first version alone, as that
// build left them.
const std::string k_back_to_version_1 =
    k_back_to_version_9 +
    "DROP TABLE listing_machines; DROP TABLE listings; DROP TABLE component_sets;"
    "ALTER TABLE passes DROP COLUMN listing_id; ALTER TABLE passes DROP COLUMN revision;"
    "ALTER TABLE outcome_results DROP COLUMN parts;"
    "ALTER TABLE pass_runs DROP COLUMN wall_ms; ALTER TABLE pass_runs DROP COLUMN cpu_ms;"
    "ALTER TABLE pass_runs DROP COLUMN peak_kib; DROP TABLE bisections;"
    "DROP TABLE pass_settings; ALTER TABLE outcome_results DROP COLUMN facts;"
    "DROP TABLE pass_reruns; DROP TABLE known_marks; DROP TABLE alarm_marks;"
    "UPDATE history_schema SET version = 1;";

// A history recorded by a build that kept neither listings, nor variant parts, nor figures
// is brought up to date by the next recording, and its passes read as they were.
TEST_P(HistoryTest, AnOlderHistoryIsBroughtUpToDate) {
    record({1, 2});
    {
        auto db = open();
        ASSERT_NE(db, nullptr);
        const status older = db->execute(k_back_to_version_1);
        ASSERT_TRUE(older) << older.error();
    }
    record({3});
    auto db = open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count_of(*db, "SELECT max(version) FROM history_schema"), history::k_schema_version);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM bisections"), 0);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes WHERE listing_id IS NULL"), 2);
    // The runner's figures of the pass recorded since, none of those before.
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM pass_runs WHERE wall_ms IS NOT NULL"), 6);
    EXPECT_EQ(count_of(*db,
                       "SELECT count(*) FROM pass_runs r JOIN passes p ON p.id = r.pass_id"
                       " WHERE p.label = 'p3' AND r.cpu_ms >= 0 AND r.peak_kib > 0"),
              6);
    const std::string report = history({});
    EXPECT_NE(report.find("'p1' (build b1), recorded T: 5 runs, 2 failing, 0 newly failing, "
                          "0 fixed\n'p2' (build b2), recorded T: 5 runs, 1 failing, 0 newly "
                          "failing, 1 fixed\n'p3' (build b3), recorded T: 6 runs, 4 failing, 3 "
                          "newly failing, 0 fixed, processor time T, wall time T\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("failing since 'p3' (build b3), last passed in 'p2' (build b2): 2 runs\n"
                          "  breaks (breaks.c)\n"),
              std::string::npos)
        << report;
}

// Three passes of machines with two BIOS sets each: in p2 `vb` draws another picture and
// `gone` is not in the listing, in p3 `vb` draws its first picture again.
const std::string& variant_passes() {
    static const scoped_temp_dir folder;
    static const bool made = [](const scoped_temp_dir* dir) {
        std::string settings = "<vantrel><global><option name=\"executable\" value=\"" +
                               std::string(STANDIN_PATH) +
                               "\"/><option name=\"str\" value=\"1\"/>"
                               "<option name=\"use_bios\" value=\"1\"/>"
                               "<option name=\"store_output\" value=\"1\"/></global>";
        for (int k = 1; k <= 3; ++k) {
            const std::string n = std::to_string(k);
            settings +=
                "<p" + n + "><option name=\"output_folder\" value=\"p" + n + "\"/></p" + n + ">";
            std::string listing = "<nolt build=\"b" + n + "\" debug=\"no\" vemuconfig=\"10\">\n";
            listing +=
                "<machine name=\"vb\" sourcefile=\"vb.c\"><biosset name=\"v1\"/>"
                "<biosset name=\"v2\"/></machine>\n";
            if (k == 1) {
                listing +=
                    "<machine name=\"gone\" sourcefile=\"gone.c\"><biosset name=\"g1\"/>"
                    "<biosset name=\"g2\"/></machine>\n";
            }
            write_file(*dir / ("listing" + n + ".xml"), listing + "</nolt>\n");
            write_file(*dir / ("scenario" + n), k == 2 ? "vb seed 7\n" : "");
        }
        write_file(*dir / "vantrel.xml", settings + "</vantrel>");
        for (int k = 1; k <= 3; ++k) {
            run_night(*dir, k, "listing" + std::to_string(k) + ".xml");
        }
        return true;
    }(&folder);
    static_cast<void>(made);
    return folder.path();
}

// A history that a build of schema 1 (no variant parts kept) or of schema 2 recorded is
// brought up to date, and its change table spells out every run's variant: that of a run
// missing the first night after the upgrade, and that of a run whose snapshot comes back to
// a result recorded before it, whose row the recording takes again.
TEST_P(HistoryTest, AMigratedHistorySpellsOutTheVariantsOfItsChanges) {
    const struct {
        int version;
        std::string older;  // what takes the history back to that version
    } cases[] = {
        {1, k_back_to_version_1},
        {2,
         k_back_to_version_9 +
             "ALTER TABLE pass_runs DROP COLUMN wall_ms; ALTER TABLE pass_runs DROP COLUMN cpu_ms;"
             "ALTER TABLE pass_runs DROP COLUMN peak_kib;"
             "ALTER TABLE passes DROP COLUMN revision; ALTER TABLE listings DROP COLUMN source_key;"
             "DROP TABLE bisections; DROP TABLE pass_settings;"
             "ALTER TABLE outcome_results DROP COLUMN facts; DROP TABLE pass_reruns;"
             "DROP TABLE known_marks; DROP TABLE alarm_marks;"
             "UPDATE history_schema SET version = 2;"},
    };
    const auto record_pass = [&](int k) {
        const std::string n = std::to_string(k);
        const program_result r = brevlin(
            "rec",
            {{"rec", {{"xml_folder", variant_passes() + "/p" + n}, {"output_file", "e.txt"}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("schema " + std::to_string(c.version));
        if (GetParam() == "sqlite") {
            std::remove(database_.c_str());
        } else {
            auto db = open();
            ASSERT_NE(db, nullptr);
            ASSERT_TRUE(db->execute("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
        }
        record_pass(1);
        {
            auto db = open();
            ASSERT_NE(db, nullptr);
            const status older = db->execute(c.older);
            ASSERT_TRUE(older) << older.error();
        }
        record_pass(2);
        const std::string second = history({});
        EXPECT_NE(second.find("gone_bios00000 (gone.c), BIOS g1: missing from 'p2'\n"),
                  std::string::npos)
            << second;
        EXPECT_NE(second.find("vb_bios00001 (vb.c), BIOS v2: png_crc"), std::string::npos)
            << second;
        record_pass(3);
        const std::string third = history({});
        EXPECT_NE(third.find("vb_bios00000 (vb.c), BIOS v1: png_crc"), std::string::npos) << third;
        EXPECT_NE(third.find("vb_bios00001 (vb.c), BIOS v2: png_crc"), std::string::npos) << third;
    }
}

TEST_P(HistoryTest, ALabelRecordedAgainReplacesItsPassAndUnchangedRunsShareTheirOutcome) {
    const auto section = [&](const std::string& folder, const std::string& label) {
        return std::vector<std::pair<std::string, option_list>>{
            {"rec",
             {{"xml_folder", nightly_passes() + "/" + folder},
              {"output_file", "e.txt"},
              {"pass_label", label}}}};
    };
    ASSERT_EQ(brevlin("rec", section("p1", "night")).exit_code, 0);
    ASSERT_EQ(brevlin("rec", section("p2", "night")).exit_code, 0);
    auto db = open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes"), 1);
    EXPECT_EQ(count_of(*db, "SELECT runs FROM passes WHERE label = $1", {std::string("night")}), 5);
    // Nothing of the replaced pass is left: every outcome belongs to the pass there is.
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM outcomes"), 5);
    EXPECT_EQ(count_of(*db,
                       "SELECT count(*) FROM outcome_results WHERE outcome_id NOT IN"
                       " (SELECT outcome_id FROM pass_runs)"),
              0);

    // The same pass under another label adds references, no outcome.
    ASSERT_EQ(brevlin("rec", section("p2", "night again")).exit_code, 0);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM outcomes"), 5);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM pass_runs"), 10);
}

// A pass that misses a run neither ends nor starts its failing: `newcomer` fails in "a",
// is missing from "b" and fails again in "c".
TEST_P(HistoryTest, APassThatMissesARunLeavesItsStreakAsItWas) {
    for (const auto& [folder, label] : {std::pair{"p3", "a"}, {"p1", "b"}, {"p3", "c"}}) {
        const program_result r = brevlin("rec", {{"rec",
                                                  {{"xml_folder", nightly_passes() + "/" + folder},
                                                   {"output_file", "e.txt"},
                                                   {"pass_label", label}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const std::string report = history({});
    EXPECT_NE(report.find("'c' (build b3), recorded T: 6 runs, 4 failing, 1 newly failing, "
                          "0 fixed, processor time T, wall time T\n"),
              std::string::npos)
        << report;
    // fixed, flaky and newcomer failed in both passes they were in.
    EXPECT_NE(report.find("never passed in the recorded history: 3 runs:\nexit code 1 - standard "
                          "output: \"Average speed: <n>.<n>% (<n> seconds)\": 3 runs, failing "
                          "for 3 passes, since 'a' on D\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("failing since 'c' (build b3), last passed in 'b' (build b1): 1 run\n"
                          "  breaks (breaks.c)\n"),
              std::string::npos)
        << report;
}

// What a bisection found is kept with its group on every engine, replaced when found again,
// and shown on the group's line in the report and on the page.
TEST_P(HistoryTest, ABisectionsAnswerStandsOnItsGroupsLine) {
    record({1, 2, 3});
    auto db = open();
    ASSERT_NE(db, nullptr);
    expected<history::history_read> read =
        history::read_history_facts(report_settings{}, *db, history::known_issues{});
    ASSERT_TRUE(read) << read.error();
    const history::history_view* view = &read->view;
    ASSERT_FALSE(read->facts.newly_failing.empty());
    const history::run_group& g = read->facts.newly_failing.front();
    history::bisect_answer answer;
    answer.run_name = view->run_names[g.runs.front()];
    answer.what = history::bisect_answer::kind::did_not_reproduce;
    answer.reason = "the build of b3 gave the good result";
    const std::int64_t pass = view->passes.back().id;
    ASSERT_TRUE(history::record_bisection(*db, pass, history::group_key(g), answer));
    answer.what = history::bisect_answer::kind::found;
    answer.commit_hash = "1a2b3c4d5e6f7a8b9c0d1a2b3c4d5e6f7a8b9c0d";
    answer.subject = "cpu: \"faster\" decoding";
    answer.author = "Ada <ada@example.org>";
    answer.commit_date = "2026-12-24";
    answer.builds = 5;
    answer.skips = 1;
    answer.log = dir / "bisect_logs/p3.1.log";
    ASSERT_TRUE(history::record_bisection(*db, pass, history::group_key(g), answer));
    db.reset();
    const std::string line =
        "bisected: first bad commit 1a2b3c4d5e6f \"cpu: \"faster\" decoding\" by Ada "
        "<ada@example.org>, 2026-12-24 (5 builds, 1 skipped)";
    const std::string report = history({});
    EXPECT_NE(report.find("\n  " + line + "\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("did not reproduce"), std::string::npos) << report;
    const program_result r =
        brevlin("page", {{"page", {{"output_file", "history.html"}, {"report_type", "5"}}}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string page = read_file_text(dir / "history.html");
    EXPECT_NE(page.find("<p class=\"bisected\">bisected: first bad commit 1a2b3c4d5e6f &quot;cpu: "
                        "&quot;faster&quot; decoding&quot; by Ada &lt;ada@example.org&gt;, "
                        "2026-12-24 (5 builds, 1 skipped) <a href=\"" +
                        answer.log + "\">log</a></p>"),
              std::string::npos)
        << page;
}

// A document that does not parse is recorded as an outcome of its own, named as such, in
// either walk of the folder: it fails, and the run is not taken for missing.
TEST_P(HistoryTest, ADocumentThatDoesNotParseIsAnOutcomeOfItsOwn) {
    for (const auto& [group_data, label] : {std::pair{"0", "direct"}, {"1", "grouped"}}) {
        std::filesystem::copy(nightly_passes() + "/p2", dir / label,
                              std::filesystem::copy_options::recursive);
        write_file(dir / (std::string(label) + "/steady.xml"), "<output name=");
    }
    const auto record_as = [&](const std::string& folder, const char* group_data) {
        return brevlin("rec",
                       {{"rec",
                         {{"xml_folder", folder},
                          {"output_file", "e.txt"},
                          {"group_data", group_data},
                          {"pass_label", std::filesystem::path(folder).filename().string()}}}});
    };
    ASSERT_EQ(record_as(nightly_passes() + "/p1", "0").exit_code, 0);
    // The report is written; the document that did not parse makes its status 1.
    EXPECT_EQ(record_as(dir / "direct", "0").exit_code, 1);
    const std::string once = history({});
    EXPECT_NE(once.find("newly failing in 'direct': 1 run:\n1 run: the document does not parse\n"
                        "  builds: last good 'p1' (build b1), first bad 'direct' (build b2)\n"),
              std::string::npos)
        << once;
    EXPECT_EQ(record_as(dir / "grouped", "1").exit_code, 1);
    const std::string twice = history({});
    EXPECT_NE(twice.find("'grouped' (build b2), recorded T: 5 runs, 2 failing, 0 newly failing"),
              std::string::npos)
        << twice;
    EXPECT_NE(twice.find("failing since an earlier pass: 1 run:\nthe document does not parse: 1 "
                         "run, failing for 2 passes, since 'direct' on D\n  steady (steady.c)\n"),
              std::string::npos)
        << twice;
    EXPECT_NE(twice.find("failing since 'direct' (build b2), last passed in 'p1' (build b1): 1 "
                         "run\n  steady (steady.c)\n"),
              std::string::npos)
        << twice;
}

TEST_P(HistoryTest, LabelsAndNamesWithQuotesSemicolonsAndOtherScripts) {
    const std::string name = "q'uo\"te;ü-ж";
    make_dirs(dir / "odd");
    write_file(dir / ("odd/" + name + ".xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<output name=\"" + xml_escape(name) +
                   "\" sourcefile=\"s;'.c\"><result exitcode=\"3\" "
                   "stdout=\"\" stderr=\"'); DROP TABLE passes; --\"/></output>\n");
    const std::string label = "it's; DROP TABLE passes; -- ünï";
    const program_result r = brevlin("rec", {{"rec",
                                              {{"xml_folder", dir / "odd"},
                                               {"output_file", "h.txt"},
                                               {"report_type", "4"},
                                               {"pass_label", label},
                                               {"build_label", "b'1"}}}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(without_times(read_file_text(dir / "h.txt")),
              "history of 1 pass\n\nnews of '" + label +
                  "' (build b'1): 1 run = 0 newly failing + 0 fixed + 0 changed + 0 known + 0 "
                  "unstable + 0 failing since an earlier pass + 1 never passed + 0 passing; 1 "
                  "failing\n\nnewly failing in '" +
                  label +
                  "': 0 runs:\n\nnever passed in the recorded history: 1 run:\nexit code 3 - "
                  "standard error: \"'); DROP TABLE passes; --\": 1 run, failing since '" +
                  label + "' on D\n  " + name + " (s;'.c)\n\npasses:\n'" + label +
                  "' (build b'1), recorded T: 1 run, 1 failing, 0 newly failing, 0 fixed\n\n"
                  "regressions in '" +
                  label + "':\n");
    auto db = open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes WHERE label = $1", {label}), 1);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM runs WHERE name = $1", {name}), 1);
}

TEST_P(HistoryTest, DatabaseFailuresWriteNoReport) {
    std::string target;
    std::string expected_reason;
    if (GetParam() == "sqlite") {
        make_dirs(dir / "folder");
        target = dir / "folder";
        // SQLite's words, then the system's reason on the next line.
        expected_reason = "unable to open database file\n'" + target + "': Is a directory";
    } else {
        // A password in the URI is never shown, whatever the server says.
        target = "postgresql://kit:s3cret-word@/none?host=" + (dir / "no-server");
        expected_reason = "connection to server on socket";
    }
    write_file(
        dir / "brevlin.xml",
        brevlin_settings(
            {{"h", {{"database", target}, {"output_file", "h.txt"}, {"report_type", "4"}}}}));
    const program_result r = run({BREVLIN_PATH, "h"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    const std::string shown = history::shown_target(target);
    EXPECT_NE(r.out.find("could not use the database '" + shown + "': " + expected_reason),
              std::string::npos)
        << r.out;
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
    EXPECT_FALSE(exists(dir / "h.txt"));
}

// Only a recording makes a history: the report, the page and the bisection of a database
// that is not there are refused, naming it, and make none.
TEST(HistoryFiles, AHistoryThatIsNotThereIsRefused) {
    scoped_temp_dir dir;
    for (const char* type : {"4", "5", "6"}) {
        write_file(dir / "brevlin.xml", brevlin_settings({{"h",
                                                           {{"database", "missing.db"},
                                                            {"output_file", "h.txt"},
                                                            {"report_type", type},
                                                            {"bisect_repository", dir.path()},
                                                            {"bisect_build_command", "true"},
                                                            {"bisect_emulator", "emu"}}}}));
        const program_result r = run({BREVLIN_PATH, "h"}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << type << "\n" << r.out;
        EXPECT_NE(r.out.find("could not use the database 'missing.db': it does not exist (only a "
                             "recording makes a database)"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(exists(dir / "missing.db")) << type;
        EXPECT_FALSE(exists(dir / "h.txt")) << type;
    }
}

TEST_P(HistoryTest, ASchemaNewerThanThisBuildIsRefused) {
    record({1});
    {
        auto db = open();
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(db->execute("UPDATE history_schema SET version = 99"));
    }
    write_file(
        dir / "brevlin.xml",
        brevlin_settings(
            {{"h", {{"database", database_}, {"output_file", "h.txt"}, {"report_type", "4"}}}}));
    const program_result r = run({BREVLIN_PATH, "h"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(exists(dir / "h.txt"));
    EXPECT_NE(r.out.find("could not use the database '" + history::shown_target(database_) +
                         "': its schema is version 99, newer than this build's " +
                         std::to_string(history::k_schema_version)),
              std::string::npos)
        << r.out;
}

TEST(HistoryUriTest, PasswordsAreLeftOutOfWhatIsShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://kit:pw@db.example/history", "postgresql://kit@db.example/history"},
        {"postgres://kit:p%40w@host:5432/h?sslmode=require",
         "postgres://kit@host:5432/h?sslmode=require"},
        {"postgresql://kit@/h?host=/run/pg&password=pw&application_name=kit",
         "postgresql://kit@/h?host=/run/pg&application_name=kit"},
        {"postgresql:///h?password=pw", "postgresql:///h"},
        {"history.db", "history.db"},
    };
    for (const auto& [uri, shown] : cases) {
        EXPECT_EQ(history::shown_target(uri), shown) << uri;
    }
}

TEST(HistoryUriTest, AUriThatLibpqRefusesIsToldAsItSays) {
    scoped_temp_dir dir;
    const std::string uri = "postgresql://kit:pw@/h?nosuchoption=1";
    write_file(dir / "brevlin.xml",
               brevlin_settings(
                   {{"h", {{"database", uri}, {"output_file", "h.txt"}, {"report_type", "4"}}}}));
    const program_result r = run({BREVLIN_PATH, "h"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("could not use the database 'postgresql://kit@/h?nosuchoption=1': "
                         "invalid URI query parameter: \"nosuchoption\""),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists(dir / "h.txt"));
}

// The documents of one large pass, written directly: `count` runs of which every tenth
// fails.
void write_large_pass(const std::string& folder, int count) {
    make_dirs(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%05d", i);
        write_file(folder + "/" + name + ".xml",
                   std::string("<?xml version=\"1.0\"?>\n<output name=\"") + name +
                       "\" sourcefile=\"s" + std::to_string(i % 50) + ".c\"><result exitcode=\"" +
                       (i % 10 == 0 ? "1" : "0") + "\" stdout=\"run " + std::to_string(i) +
                       "\" stderr=\"\"/></output>\n");
    }
}

TEST(HistoryRecordingTest, AKilledRecordingLeavesTheDatabaseAsItWas) {
    scoped_temp_dir dir;
    constexpr int k_documents = 3000;
    write_large_pass(dir / "big", k_documents);
    write_large_pass(dir / "first", 10);
    write_file(dir / "brevlin.xml", brevlin_settings({{"first",
                                                       {{"database", dir / "h.db"},
                                                        {"xml_folder", dir / "first"},
                                                        {"output_file", "first.txt"}}},
                                                      {"big",
                                                       {{"database", dir / "h.db"},
                                                        {"xml_folder", dir / "big"},
                                                        {"output_file", "big.txt"}}}}));
    ASSERT_EQ(run({BREVLIN_PATH, "first"}, dir.path()).exit_code, 0);
    // Killed before its first document, in the middle, near the end: the pass before is
    // there whole, the killed one not at all. The last try is left to finish.
    for (const int seen : {1, k_documents / 2, k_documents - 5, -1}) {
        background_program brevlin({BREVLIN_PATH, "big"}, dir.path(), {}, dir / "big.out",
                                   dir / "big.err");
        if (seen > 0) {
            char name[32];
            std::snprintf(name, sizeof name, "m%05d.xml", seen - 1);
            ASSERT_TRUE(wait_for_text(dir / "big.out", name)) << seen;
            brevlin.signal(SIGKILL);
        }
        const int status = brevlin.wait();
        auto opened = history::open_database(dir / "h.db");
        ASSERT_TRUE(opened) << opened.error();
        const std::unique_ptr<history::database> db = std::move(*opened);
        std::string integrity;
        ASSERT_TRUE(db->query("PRAGMA integrity_check", {},
                              [&](const history::db_row& row) { integrity = row.text(0); }));
        EXPECT_EQ(integrity, "ok");
        const std::int64_t big_runs =
            count_of(*db,
                     "SELECT count(*) FROM pass_runs p JOIN passes s ON s.id = p.pass_id"
                     " WHERE s.label = 'big'");
        EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes WHERE label = 'first'"), 1);
        EXPECT_EQ(count_of(*db, "SELECT runs FROM passes WHERE label = 'first'"), 10);
        // Whole or not at all. Killed near its end, the recording may have committed first.
        const std::int64_t big = count_of(*db, "SELECT count(*) FROM passes WHERE label = 'big'");
        if (big == 1) {
            EXPECT_EQ(count_of(*db, "SELECT runs FROM passes WHERE label = 'big'"), k_documents);
            EXPECT_EQ(big_runs, k_documents) << seen;
        } else {
            EXPECT_EQ(big, 0);
            EXPECT_EQ(big_runs, 0) << seen;
        }
        if (seen > 0 && seen < k_documents - 5) {
            EXPECT_NE(status, 0);
            EXPECT_EQ(big, 0) << "killed at document " << seen;
        }
        if (seen < 0) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(big, 1);
        }
    }
}

TEST(HistoryRecordingTest, TwoRecordingsIntoOneFileAtOnceAreBothThere) {
    scoped_temp_dir dir;
    write_large_pass(dir / "a", 1500);
    write_large_pass(dir / "b", 1500);
    std::vector<std::pair<std::string, option_list>> sections;
    for (const char* name : {"a", "b"}) {
        sections.push_back({name,
                            {{"database", dir / "h.db"},
                             {"xml_folder", dir / name},
                             {"output_file", std::string(name) + ".txt"}}});
    }
    write_file(dir / "brevlin.xml", brevlin_settings(sections));
    background_program a({BREVLIN_PATH, "a"}, dir.path(), {}, dir / "a.out", dir / "a.err");
    background_program b({BREVLIN_PATH, "b"}, dir.path(), {}, dir / "b.out", dir / "b.err");
    EXPECT_EQ(a.wait(), 0) << read_file_text(dir / "a.out");
    EXPECT_EQ(b.wait(), 0) << read_file_text(dir / "b.out");
    auto opened = history::open_database(dir / "h.db");
    ASSERT_TRUE(opened) << opened.error();
    const std::unique_ptr<history::database> db = std::move(*opened);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes WHERE runs = 1500"), 2);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM pass_runs"), 3000);
    // The two passes hold the same documents: each outcome is stored once.
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM outcomes"), 1500);
}

namespace {

// True when the bytes are UTF-8 throughout.
bool is_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80       ? 1
                                   : byte >> 5 == 6  ? 2
                                   : byte >> 4 == 14 ? 3
                                   : byte >> 3 == 30 ? 4
                                                     : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A link's address with its "%XX" read back.
std::string decoded(const std::string& address) {
    std::string out;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '%' && i + 2 < address.size()) {
            out += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += address[i];
        }
    }
    return out;
}

// A failing result document of a run whose first snapshot has the CRC, with the snapshot
// kept in the stored run folder beside it.
void write_failing_run(const std::string& folder, const std::string& file_name,
                       const std::string& shown_name, const std::string& crc) {
    make_dirs(folder + "/" + file_name + "/snap/m");
    write_file(folder + "/" + file_name + "/snap/m/0000.png", "png " + crc);
    write_file(folder + "/" + file_name + ".xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<output name=\"" + shown_name +
                   "\" sourcefile=\"z.c\"><result exitcode=\"1\" stdout=\"\" stderr=\"\">"
                   "<dir name=\"snap\"><dir name=\"m\"><file name=\"0000.png\" size=\"8\" "
                   "crc=\"1\" png_crc=\"" +
                   crc + "\"/></dir></dir></result></output>\n");
}

}  // namespace

TEST_P(HistoryTest, HostileNamesAndLabelsKeepToTheirLinesOnEveryEngine) {
    // Names a folder can hold: a line break that would forge a report line, DokuWiki
    // mark-up, a byte that is no UTF-8, characters a link's address must encode.
    struct name_case {
        std::string file_name;   // as the folder holds it
        std::string shown_name;  // the document's "name", as XML writes it
    };
    const name_case names[] = {
        {"nl\nfake (z.c): failing in every recorded pass",
         "nl&#10;fake (z.c): failing in every recorded pass"},
        {"[[x]]", "[[x]]"},
        {"caf\xe9", "caf&#233;"},
        {"h#ash", "h#ash"},
        {"q?uery", "q?uery"},
        {"pct%41x", "pct%41x"},
    };
    // Two nights in which every snapshot changed, under labels with a line break and quotes.
    const std::string labels[] = {"night\nfake: 1 runs", "it's \"two\" %n"};
    for (int night = 0; night < 2; ++night) {
        const std::string folder = dir / ("night" + std::to_string(night));
        make_dirs(folder);
        for (const name_case& n : names) {
            write_failing_run(folder, n.file_name, n.shown_name, night == 0 ? "aa" : "bb");
        }
        const program_result r = brevlin(
            "rec",
            {{"rec",
              {{"xml_folder", folder}, {"output_file", "e.txt"}, {"pass_label", labels[night]}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    // Every run is one line in each text form; the line break shows as "\n".
    for (const bool wiki : {false, true}) {
        option_list options;
        if (wiki) {
            options.emplace_back("dokuwiki_format", "1");
        }
        const std::string report = history(options);
        std::size_t runs = 0;
        // The runs' lines of the changed group, up to the empty line after them.
        const std::size_t section = report.find("hanged in '");
        ASSERT_NE(section, std::string::npos) << report;
        const std::size_t section_end = report.find("\n\n", section);
        for (std::size_t from = 0, end; (end = report.find('\n', from)) != std::string::npos;
             from = end + 1) {
            const std::string line = report.substr(from, end - from);
            EXPECT_NE(line.rfind("fake", 0), 0u) << report;
            if (from < section || from > section_end) {
                continue;
            }
            const std::string end_of_run = " (z.c)";
            runs +=
                line.size() >= end_of_run.size() && line.compare(line.size() - end_of_run.size(),
                                                                 end_of_run.size(), end_of_run) == 0
                    ? 1
                    : 0;
        }
        EXPECT_EQ(runs, 6u) << report;
        EXPECT_NE(report.find("nl\\nfake (z.c): failing in every recorded pass (z.c)\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("'night\\nfake: 1 runs'"), std::string::npos) << report;
        // The name in its one encoding, the same on every engine.
        EXPECT_NE(report.find("caf\xc3\xa9 (z.c)"), std::string::npos) << report;
        if (wiki) {
            EXPECT_NE(report.find("    * %%[[x]]%% (z.c)\n"), std::string::npos) << report;
        }
    }

    // The page is UTF-8, each link within it leads to a place of it, and each link or image
    // out of it to its file.
    const program_result r =
        brevlin("page", {{"page", {{"output_file", "history.html"}, {"report_type", "5"}}}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string page = read_file_text(dir / "history.html");
    EXPECT_TRUE(is_utf8(page));
    // Attribute values are quoted but where the page is at its largest, a run's own.
    static const std::regex link("<(?:a href|img src)=(?:\"([^\"]*)\"|(#r[0-9]+)>)");
    std::set<std::string> snapshots;
    std::size_t images = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string address = (*it)[1].matched ? (*it)[1] : (*it)[2];
        if (address.rfind('#', 0) == 0) {
            const std::regex target("id=\"?" + address.substr(1) + "[\" >]");
            EXPECT_TRUE(std::regex_search(page, target)) << address;
            continue;
        }
        EXPECT_EQ(address.find_first_of("#?"), std::string::npos) << address;
        EXPECT_TRUE(exists(dir / decoded(address))) << address;
        images += (*it)[0].str().rfind("<img", 0) == 0 ? 1 : 0;
        snapshots.insert(address);
    }
    // The name that is no UTF-8 is kept as text, so its folder is not found: of the other
    // five, both nights' snapshots (which are no images to set against each other).
    EXPECT_EQ(snapshots.size(), 10u) << page;
    EXPECT_EQ(images, 10u) << page;
}

TEST_P(HistoryTest, RecordingsThatWouldLoseANightAreRefused) {
    make_dirs(dir / "folder");
    write_failing_run(dir / "folder", "m", "m", "aa");
    write_file(dir / "file", "not a folder");
    struct refusal {
        option_list options;
        std::string message;
    } refusals[] = {
        {{{"xml_folder", dir / "typo"}},
         "'xml_folder' '" + (dir / "typo") + "' does not exist - the pass is not recorded\n"},
        {{{"xml_folder", dir / "file"}},
         "'xml_folder' '" + (dir / "file") + "' is not a folder - the pass is not recorded\n"},
        {{{"xml_folder", dir / "folder"}, {"pass_label", std::string(10240, 'x')}},
         "'pass_label' is 10240 bytes long - a pass's label may be 1000 bytes at most\n"},
    };
    for (const refusal& c : refusals) {
        option_list options = c.options;
        options.emplace_back("output_file", "e.txt");
        const program_result r = brevlin("rec", {{"rec", options}});
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.out.find(c.message + "aborting\n"), std::string::npos) << r.out;
        EXPECT_FALSE(exists(dir / "e.txt"));
    }
    // A label of a thousand varied bytes is recorded, on every engine.
    std::string label;
    for (int i = 0; label.size() < 1000; ++i) {
        label += std::to_string(i * 7919 % 1000) + "é";
    }
    label.resize(1000);
    label = label.substr(0, label.find_last_of("0123456789") + 1);
    const program_result kept = brevlin(
        "rec",
        {{"rec",
          {{"xml_folder", dir / "folder"}, {"output_file", "e.txt"}, {"pass_label", label}}}});
    EXPECT_EQ(kept.exit_code, 0) << kept.out;
    auto db = open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes"), 1);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes WHERE label = $1", {label}), 1);

    // A count of passes that is no count covers nothing: no report.
    for (const char* passes : {"0", "-1", "abc", "5x"}) {
        const std::string report = history({{"history_passes", passes}}, 1);
        EXPECT_FALSE(exists(dir / "history.txt")) << passes;
    }
    const program_result r = brevlin(
        "h", {{"h", {{"output_file", "h.txt"}, {"report_type", "4"}, {"history_passes", "abc"}}}});
    EXPECT_NE(r.out.find("'history_passes' must be a whole number of passes from 1 to 1000000, "
                         "not 'abc'\naborting\n"),
              std::string::npos)
        << r.out;
}

TEST_P(HistoryTest, APassRecordedAgainKeepsItsPlace) {
    for (const char* k : {"1", "2", "3", "4"}) {
        const program_result r = brevlin("rec", {{"rec",
                                                  {{"xml_folder", nightly_passes() + "/p" + k},
                                                   {"output_file", "e.txt"},
                                                   {"pass_label", std::string("g") + k}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const std::string before = history({});
    // g2 again, from another folder: it stays second, and g4 stays the latest.
    const program_result again = brevlin("rec", {{"rec",
                                                  {{"xml_folder", nightly_passes() + "/p2"},
                                                   {"output_file", "e.txt"},
                                                   {"pass_label", "g2"}}}});
    ASSERT_EQ(again.exit_code, 0) << again.out;
    const std::string after = history({});
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("'g1' (build b1)"), std::string::npos);
    const std::size_t passes = after.find("passes:\n");
    const std::size_t g1 = after.find("'g1' (build", passes),
                      g2 = after.find("'g2' (build", passes),
                      g3 = after.find("'g3' (build", passes),
                      g4 = after.find("'g4' (build", passes);
    EXPECT_TRUE(g1 < g2 && g2 < g3 && g3 < g4) << after;
    EXPECT_NE(after.find("regressions in 'g4':"), std::string::npos) << after;
    EXPECT_NE(after.find("changed between 'g3' and 'g4':"), std::string::npos) << after;
}

// A database whose user may not add extensions keeps its history all the same, without
// the indexes of pieces: its words are looked for by reading the texts.
TEST_P(HistoryTest, AUserWhoMayNotAddExtensionsKeepsAHistoryWithoutTheWordIndexes) {
    if (GetParam() != "postgresql") {
        GTEST_SKIP() << "PostgreSQL's extensions";
    }
    {
        auto db = open();
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(
            db->execute("DO $$ BEGIN CREATE ROLE kit_plain LOGIN; EXCEPTION WHEN"
                        " duplicate_object THEN NULL; END $$;"
                        " GRANT USAGE, CREATE ON SCHEMA public TO kit_plain"));
    }
    const std::string as_kit = "postgresql://kit@";
    ASSERT_EQ(database_.rfind(as_kit, 0), 0u) << database_;
    const std::string owner = database_;
    database_ = "postgresql://kit_plain@" + database_.substr(as_kit.size());
    record({1, 2});
    const std::string report = history({});
    EXPECT_NE(report.find("'p2' (build b2)"), std::string::npos) << report;
    database_ = owner;
    auto db = open();
    EXPECT_EQ(count_of(*db, "SELECT max(version) FROM history_schema"), history::k_schema_version);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM pg_extension WHERE extname = 'pg_trgm'"), 0);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%_by_pieces'"),
              0);
    EXPECT_EQ(count_of(*db, "SELECT count(*) FROM passes"), 2);
}

// Each run's summary of its passes is what all its passes say, recorded one by one or a
// pass recorded again in their midst; the regressions of a short view read it: where a run
// last passed before the view, and since when it fails.
TEST_P(HistoryTest, TheRunsSummariesAreWhatTheirPassesSay) {
    const auto record_as = [&](const std::string& folder, const std::string& label) {
        const program_result r = brevlin("rec", {{"rec",
                                                  {{"xml_folder", nightly_passes() + "/" + folder},
                                                   {"output_file", "e.txt"},
                                                   {"pass_label", label}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    };
    const auto summaries = [&] {
        auto db = open();
        std::vector<std::string> rows;
        EXPECT_TRUE(db->query(
            "SELECT r.name, s.first_pass, s.last_passed, s.failing_since FROM"
            " run_summaries s JOIN runs r ON r.id = s.run_id ORDER BY r.name",
            {}, [&](const history::db_row& row) {
                std::string line(row.text(0));
                for (int c = 1; c < 4; ++c) {
                    line += " " + (row.is_null(c) ? std::string("-") : std::string(row.text(c)));
                }
                rows.push_back(line);
            }));
        return rows;
    };
    const auto rebuilt = [&] {
        auto db = open();
        expected<history::transaction> writing =
            history::transaction::begin(*db, history::transaction::kind::writing);
        EXPECT_TRUE(writing && history::rebuild_run_summaries(*db) && writing->commit());
    };
    for (const char* k : {"1", "2", "3", "4", "5"}) {
        record_as(std::string("p") + k, std::string("n") + k);
    }
    const std::vector<std::string> recorded = summaries();
    // Name, first pass, the last it passed in before its failing, failing since: the middle
    // one only for a run that failed after passing.
    EXPECT_EQ(recorded,
              (std::vector<std::string>{"breaks 1 2 3", "fixed 1 - -", "flaky 1 4 5",
                                        "newcomer 3 - 3", "steady 1 - -", "vanish 1 - -"}));
    rebuilt();
    EXPECT_EQ(summaries(), recorded);
    const std::string short_view = history({{"history_passes", "2"}});
    EXPECT_NE(short_view.find("failing since 'n3' (build b3), last passed in 'n2' (build b2): 1 "
                              "run\n  breaks (breaks.c)\n"),
              std::string::npos)
        << short_view;
    // A view that ends before the latest pass: breaks, failing in n3, never passed after
    // it, as its summary says; flaky passed after it, in n4, and is asked by pass: before
    // the view, it last passed in n2.
    {
        auto db = open();
        report_settings settings;
        settings.history_passes = 1;
        const auto n3 = count_of(*db, "SELECT id FROM passes WHERE label = 'n3'");
        const expected<history::history_read> read =
            history::read_history_facts(settings, *db, history::known_issues{}, n3);
        ASSERT_TRUE(read) << read.error();
        std::vector<std::string> ranges;
        for (const history::regression_range& r : read->facts.regressions) {
            for (const std::size_t run : r.runs) {
                ranges.push_back(read->view.run_names[run] + " since " +
                                 (r.since ? r.since->label : "-") + ", last passed " +
                                 (r.last_passed ? r.last_passed->label : "-"));
            }
        }
        EXPECT_EQ(ranges, (std::vector<std::string>{"breaks since n3, last passed n2",
                                                    "flaky since n3, last passed n2"}));
    }
    // n2 again, from the fourth night's folder: newcomer is in it, breaks fails in it.
    record_as("p4", "n2");
    const std::vector<std::string> again = summaries();
    EXPECT_EQ(again, (std::vector<std::string>{"breaks 1 1 2", "fixed 1 2 -", "flaky 1 4 5",
                                               "newcomer 2 - 2", "steady 1 - -", "vanish 1 - -"}));
    rebuilt();
    EXPECT_EQ(summaries(), again);
    const std::string after = history({{"history_passes", "2"}});
    EXPECT_NE(after.find("failing since 'n2' (build b4), last passed in 'n1' (build b1): 1 run\n"
                         "  breaks (breaks.c)\n"),
              std::string::npos)
        << after;
}

// What groups runs: the first line of a text that is nowhere in the text before, and that
// line with the machine it names masked.
// The history counts runs and passes in words, their numbers grouped.
TEST(HistoryWords, CountsInWords) {
    EXPECT_EQ(history::passes_count_words(1), "1 pass");
    EXPECT_EQ(history::passes_count_words(1200), "1,200 passes");
    EXPECT_EQ(history::runs_words(39372), "39,372 runs");
}

TEST(HistoryLines, TheFirstNewLineAndItsShape) {
    using text = std::optional<std::string>;
    const auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    const struct {
        text before, now, line;
    } new_lines[] = {
        {"a\nb\n", "a\nb\n", std::nullopt},
        {"a\nb\n", "a\nc\n", "c"},
        {std::nullopt, "first\n", "first"},
        {"a\n", std::nullopt, std::nullopt},
        {"a\nb", "a\nb\nc", "c"},         // a line added at the end
        {"x\na\n", "a\n", std::nullopt},  // a line that moved up is no new line
        // A start-up line dropped moves every line after it; none of them is new.
        {"start\nnote: default\nok\n", "note: default\nok\ncpu: bad\n", "cpu: bad"},
        {"a\n", "a\n\nlate", ""},                            // an empty line is a line
        {"", std::string(300, 'z'), std::string(300, 'z')},  // whole, however long
    };
    for (const auto& c : new_lines) {
        EXPECT_EQ(first_new_line(c.before, c.now), c.line)
            << c.before.value_or("(none)") << " | " << c.now.value_or("(none)");
    }
    // Lines are cut only where they are shown, to what a line can carry, never inside a
    // character: "a" and 99 two-byte characters fit, the 100th would not.
    EXPECT_EQ(shown_line(std::string(300, 'z')), std::string(200, 'z'));
    EXPECT_EQ(shown_line("a" + repeated("\xc3\xa9", 150)), "a" + repeated("\xc3\xa9", 99));
    // Two failures alike in their first 200 bytes are two shapes: lines are compared whole.
    const std::string prefix = "cpu: the state " + std::string(300, 'q');
    const auto one = failure_line_of(std::string("ok\n"), std::nullopt,
                                     std::string("ok\n" + prefix + " one\n"), std::nullopt, "m");
    const auto two = failure_line_of(std::string("ok\n"), std::nullopt,
                                     std::string("ok\n" + prefix + " two\n"), std::nullopt, "m");
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->shape, two->shape);
    const struct {
        const char* line;
        const char* machine;
        const char* masked;
    } masks[] = {
        {"pacman.6e NOT FOUND (tried in pacman)", "pacman",
         "<machine>.6e NOT FOUND (tried in <machine>)"},
        {"m00123_snd.rom NOT FOUND", "m00123", "<machine>_snd.rom NOT FOUND"},
        {"data rom a.bin", "a", "data rom <machine>.bin"},  // not within a longer word
        {"sf2ce: bad dump", "sf2", "sf2ce: bad dump"},
        {"nothing named", "", "nothing named"},
        {"aaa", "aa", "aaa"},
    };
    for (const auto& c : masks) {
        EXPECT_EQ(machine_masked(c.line, c.machine), c.masked) << c.line;
    }
    // The shape of a failure line: what differs from run to run of one breakage masked.
    const struct {
        const char* line;
        const char* machine;
        const char* shape;
    } shapes[] = {
        {"cpu_z8k: unknown opcode 0xed at 4d30", "m1", "cpu_z8k: unknown opcode <n> at <n>"},
        {"pacman.6e NOT FOUND (tried in pacman)", "pacman",
         "<machine>.<n> NOT FOUND (tried in <machine>)"},
        {"could not open /tmp/vtl_temp.4711/run3/cfg/x.cfg: no space", "x",
         "could not open <path> no space"},
        {"C:\\emu\\roms\\a.zip missing", "a", "<path> missing"},
        // Names of letters and digits stay, as do words of hexadecimal letters alone.
        {"ym2151 and z80 stopped at cycle 123456, dead beef", "m",
         "ym2151 and z80 stopped at cycle <n>, dead beef"},
        {"took 1.5 s of 0x", "m", "took <n>.<n> s of 0x"},
        {"", "m", ""},
    };
    for (const auto& c : shapes) {
        EXPECT_EQ(normalised_line(c.line, c.machine), c.shape) << c.line;
    }
}

// Series of a run's figure over twelve passes against what the history says of them.
TEST(HistoryFigures, OnlyAChangeThatStandsOutOfTheNoiseIsOne) {
    // Values spread evenly over ±15% of the level, as a shared host gives them.
    const auto noisy = [](double level, int count, unsigned seed) {
        std::mt19937 draw(seed);
        std::vector<double> values;
        for (int i = 0; i < count; ++i) {
            values.push_back(level * (0.85 + 0.3 * static_cast<double>(draw() % 1001) / 1000));
        }
        return values;
    };
    const auto joined = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<double> steady(12, 1.0);
    std::vector<double> outlier = steady;
    outlier[5] = 3.0;
    const struct {
        const char* name;
        std::vector<double> series;
        std::optional<std::size_t> from;  // the index of the first pass of the change
        bool rise = true;
        double least = 0.05;
    } cases[] = {
        {"steady", steady, std::nullopt},
        {"steady with noise", noisy(1.0, 12, 7), std::nullopt},
        {"noise, another draw", noisy(2.0, 12, 99), std::nullopt},
        {"a single outlier", outlier, std::nullopt},
        {"a step up of 40% at pass 8",
         joined(std::vector<double>(7, 1.0), std::vector<double>(5, 1.4)), 7},
        // Amid noise a step that the noise's range reaches is a change once the new level
        // has ten values; before, a few noisy nights could be taken for it.
        {"the step amid noise", joined(noisy(1.0, 7, 3), noisy(1.4, 10, 5)), 7},
        {"the step amid noise, five passes on", joined(noisy(1.0, 7, 3), noisy(1.4, 5, 5)),
         std::nullopt},
        // A young history of noise: five nights that happen to lie low, then one high, are
        // no change: its step is not beyond the spread of the earlier ones.
        {"a noisy night after five low ones", {0.87, 0.88, 0.86, 0.9, 0.89, 1.15}, std::nullopt},
        // A step of 60% after steady values is named on its first night.
        {"a step of 60% after five steady values", {1.0, 1.02, 0.99, 1.01, 0.98, 1.4}, 5},
        {"a step down at pass 8", joined(std::vector<double>(7, 1.0), std::vector<double>(5, 0.6)),
         7, false},
        {"a step that went back",
         joined(joined(std::vector<double>(6, 1.0), std::vector<double>(4, 1.4)),
                std::vector<double>(2, 1.0)),
         std::nullopt},
        {"too few earlier values", {1.0, 1.0, 1.0, 1.0, 2.0}, std::nullopt},
        {"tonight only", joined(std::vector<double>(11, 1.0), {1.5}), 11},
        {"smaller than worth a line",
         joined(std::vector<double>(7, 0.01), std::vector<double>(5, 0.02)), std::nullopt},
        // A rise of 0.11 where 0.1 is the least worth a line, six passes ago: the median of
        // all the earlier values is already halfway up.
        {"a rise just over the least, amid noise",
         joined(noisy(0.3, 14, 11),
                {0.427, 0.391, 0.471, 0.397, 0.431, 0.401, 0.44, 0.41, 0.42, 0.405}),
         14, true, 0.1},
        {"a rise that began long ago", joined(noisy(1.0, 6, 13), noisy(1.4, 14, 17)), 6},
        // After many noisy nights two clear of them all are a change; after few, or one
        // alone, they are not.
        {"two nights of 40% more after 24 noisy ones", joined(noisy(1.0, 24, 21), {1.35, 1.5}), 24},
        {"one night of 40% more after 24 noisy ones", joined(noisy(1.0, 24, 21), {1.45}),
         std::nullopt},
        {"two nights of 40% more after 6 noisy ones", joined(noisy(1.0, 6, 21), {1.35, 1.5}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<series_change> change = change_in(c.series, {25, c.least});
        ASSERT_EQ(change.has_value(), c.from.has_value()) << c.name;
        if (change) {
            EXPECT_EQ(change->from, *c.from) << c.name;
            EXPECT_EQ(change->rise(), c.rise) << c.name;
        }
    }
}

// Eight nights of four runs whose figures the runner's file gives: one that got slower in
// the seventh, one that got smaller, one steady, one with the noise of a shared host. The
// seventh night's news names the two; the eighth folds them as still changed since.
TEST_P(HistoryTest, SlowerAndSmallerRunsAreNamedWithThePassWhereTheyBegan) {
    const double noise[] = {1.0, 1.12, 0.9, 1.14, 0.87, 1.05, 0.95, 1.1};
    const auto record_night = [&](int night) {
        const std::string folder = dir / ("p" + std::to_string(night + 1));
        make_dirs(folder);
        std::string figures = std::string(k_figures_heading) + "\n";
        for (const char* run : {"slower", "smaller", "steady", "noisy"}) {
            write_file(folder + "/" + run + ".xml",
                       "<?xml version=\"1.0\"?>\n<output name=\"" + std::string(run) +
                           "\" sourcefile=\"s.c\"><result exitcode=\"0\" stdout=\"\" "
                           "stderr=\"\"/></output>\n");
            run_figures f{run, std::string(run) + ".xml", 2000, 1000, 100 * 1024, {}};
            if (std::string(run) == "slower" && night >= 6) {
                f.cpu_ms = 1500;
            } else if (std::string(run) == "smaller" && night >= 6) {
                f.peak_kib = 50 * 1024;
            } else if (std::string(run) == "noisy") {
                f.cpu_ms = static_cast<std::int64_t>(1000 * noise[night]);
            }
            figures += figures_line(f) + "\n";
        }
        write_file(folder + "/vtl_figures.txt", figures);
        const std::string n = std::to_string(night + 1);
        const program_result r = brevlin(
            "rec",
            {{"rec",
              {{"xml_folder", folder}, {"output_file", "e.txt"}, {"build_label", "b" + n}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    };
    const auto page = [&] {
        const program_result r =
            brevlin("page", {{"page", {{"output_file", "history.html"}, {"report_type", "5"}}}});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return read_file_text(dir / "history.html");
    };
    for (int night = 0; night < 7; ++night) {
        record_night(night);
    }
    const std::string seventh = history({});
    EXPECT_NE(seventh.find("; 1 slower or larger, 1 faster or smaller\n"), std::string::npos)
        << seventh;
    EXPECT_NE(seventh.find("slower or larger in 'p7': 1 run:\nslower (s.c): processor time 1.50 "
                           "s, was 1.00 s (+50%) over 6 passes, since 'p7' (build b7)\n\n"
                           "faster or smaller in 'p7': 1 run:\nsmaller (s.c): peak memory 50.0 "
                           "MiB, was 100.0 MiB (-50%) over 6 passes, since 'p7' (build b7)\n"),
              std::string::npos)
        << seventh;
    // Each pass's runs together: 8 seconds of wall time, and their processor time.
    EXPECT_NE(seventh.find("'p7' (build b7), recorded T: 4 runs, 0 failing, 0 newly failing, "
                           "0 fixed, processor time T, wall time T\n"),
              std::string::npos)
        << seventh;
    const std::string raw = read_file_text(dir / "history.txt");
    EXPECT_NE(raw.find(": 4 runs, 0 failing, 0 newly failing, 0 fixed, processor time 4.45 s, "
                       "wall time 8.00 s\n"),
              std::string::npos)
        << raw;
    // A setting that asks for more than the change holds no line.
    EXPECT_EQ(history({{"change_percent", "60"}}).find("\nslower (s.c): "), std::string::npos);
    const std::string seventh_page = page();
    EXPECT_NE(seventh_page.find("<ul class=\"slower\"><li><a href=\"#r"), std::string::npos);
    EXPECT_NE(seventh_page.find("id=\"time-plot\""), std::string::npos);

    // The night after, they are no news: one line each, with its runs.
    record_night(7);
    const std::string eighth = history({});
    EXPECT_NE(eighth.find("; 0 slower or larger, 0 faster or smaller\n"), std::string::npos)
        << eighth;
    EXPECT_NE(eighth.find("slower or larger in 'p8': 0 runs:\n"
                          "still slower or larger since 'p7' (build b7): 1 run\n"
                          "  slower (s.c): processor time 1.50 s, was 1.00 s (+50%) over 6 "
                          "passes, since 'p7' (build b7)\n\n"
                          "faster or smaller in 'p8': 0 runs:\n"
                          "still faster or smaller since 'p7' (build b7): 1 run\n"
                          "  smaller (s.c): peak memory 50.0 MiB, was 100.0 MiB (-50%) over 6 "
                          "passes, since 'p7' (build b7)\n"),
              std::string::npos)
        << eighth;
    const std::string eighth_page = page();
    EXPECT_NE(eighth_page.find("<details class=\"still\"><summary>still slower or larger since "
                               "&#39;p7&#39; (build b7): 1 run</summary><ul><li><a href=\"#r"),
              std::string::npos);
    // The slower run's history shows every pass with its figures, and its processor time
    // over the passes as a small plot.
    static const std::regex own(
        "<h3 id=r[0-9]+ data-t=([a-q-]+) data-r=\"1 1\\.5\">slower \\(s\\.c\\)</h3><ul>"
        "<li>'p1': passed; 1 s, 100 MiB");
    std::smatch heading;
    ASSERT_TRUE(std::regex_search(eighth_page, heading, own)) << eighth_page;
    // Six passes at the bottom, the two slower ones at the top.
    EXPECT_EQ(heading[1], "aaaaaaqq");
    EXPECT_NE(eighth_page.find("<li>'p7': passed; 1.5 s, 100 MiB", heading.position()),
              std::string::npos);
}

// Seven nights of 2,000 passing runs whose processor time varies by up to ±15% from night to
// night, as on a shared host, and 15 runs of steady figures 60% slower on the seventh: a
// young history names those 15 on their first night, and no other.
TEST_P(HistoryTest, AYoungNoisyHistoryNamesThePlantedSlowdownsAndNoOther) {
    constexpr int k_runs = 2000, k_slowed = 15, k_nights = 7;
    std::mt19937 random(20261225);
    std::uniform_real_distribution<double> noise(-0.15, 0.15);
    std::set<std::string> slowed;
    for (int night = 1; night <= k_nights; ++night) {
        const std::string folder = dir / ("n" + std::to_string(night));
        make_dirs(folder);
        std::string figures = std::string(k_figures_heading) + "\n";
        for (int run = 0; run < k_runs; ++run) {
            const std::string name = "r" + std::to_string(run);
            write_file(folder + "/" + name + ".xml",
                       "<?xml version=\"1.0\"?>\n<output name=\"" + name +
                           "\" sourcefile=\"r.c\"><result exitcode=\"0\" stdout=\"\" "
                           "stderr=\"\"/></output>\n");
            const double base = 500.0 + 10.0 * (run % 200);
            double cpu = base * (1.0 + noise(random));
            if (run % (k_runs / k_slowed) == 7 && slowed.size() < k_slowed) {
                cpu = night < k_nights ? base : 1.6 * base;
                if (night == k_nights) {
                    slowed.insert(name);
                }
            }
            const run_figures f{name,
                                name + ".xml",
                                static_cast<std::int64_t>(cpu) + 100,
                                static_cast<std::int64_t>(cpu),
                                50 * 1024,
                                {}};
            figures += figures_line(f) + "\n";
        }
        write_file(folder + "/vtl_figures.txt", figures);
        const program_result r =
            brevlin("rec", {{"rec", {{"xml_folder", folder}, {"output_file", "e.txt"}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    ASSERT_EQ(slowed.size(), static_cast<std::size_t>(k_slowed));
    const std::string report = history({});
    EXPECT_NE(report.find("; 15 slower or larger, 0 faster or smaller\n"), std::string::npos)
        << report;
    std::set<std::string> named;
    static const std::regex slower_line("\n(r[0-9]+) \\(r\\.c\\): processor time ");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), slower_line);
         it != std::sregex_iterator(); ++it) {
        named.insert((*it)[1]);
    }
    EXPECT_EQ(named, slowed) << report;
}

// A listing's key tells its machines apart, whatever build its root names and however long
// that name is, in a file of many pieces too.
TEST(HistoryListingKey, TheSameMachinesUnderAnotherBuildHaveTheSameKey) {
    scoped_temp_dir dir;
    std::string machines;
    for (int i = 0; i < 60000; ++i) {
        machines += "<machine name=\"m" + std::to_string(i) + "\" sourcefile=\"s.c\"/>\n";
    }
    const auto key_of = [&](const std::string& text) {
        write_file(dir / "listing.xml", text);
        const expected<std::string> key = listing_key(dir / "listing.xml");
        EXPECT_TRUE(key) << key.error();
        return key.value_or("");
    };
    const std::string prologue =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE nolt [\n<!ELEMENT nolt "
        "(machine+)>\n<!ATTLIST nolt build CDATA #IMPLIED>\n]>\n";
    const std::string first =
        key_of(prologue + "<nolt build=\"night 1\">\n" + machines + "</nolt>\n");
    ASSERT_GT(machines.size(), 2u << 20);
    struct {
        const char* name;
        std::string text;
        bool same;
    } cases[] = {
        {"another build",
         prologue + "<nolt build=\"v0.262-1400-g1a2b3c4 (with a longer name)\">\n" + machines +
             "</nolt>\n",
         true},
        {"a build naming a '>'", prologue + "<nolt build='a > b'>\n" + machines + "</nolt>\n",
         true},
        {"another flavour", prologue + "<vemu build=\"night 1\">\n" + machines + "</vemu>\n",
         false},
        {"a machine more",
         prologue + "<nolt build=\"night 1\">\n" + machines + "<machine name=\"x\"/>\n</nolt>\n",
         false},
        {"another document type",
         "<?xml version=\"1.0\"?>\n<nolt build=\"night 1\">\n" + machines + "</nolt>\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_of(c.text) == first, c.same) << c.name;
    }
    EXPECT_NE(key_of("no root at all"), key_of("no root at all, nor here"));
    EXPECT_FALSE(listing_key(dir / "missing.xml"));
}

// A run seen for the first time fails alike with another as the HTML report says: by the
// shape of the line it ended with, its standard error's last line that is not blank.
TEST_P(HistoryTest, NewRunsFailAlikeByTheLineTheyEndedWith) {
    const auto document = [](const std::string& m, const std::string& exitcode,
                             const std::string& err) {
        return "<?xml version=\"1.0\"?>\n<output name=\"" + m +
               "\" sourcefile=\"n.c\"><result exitcode=\"" + exitcode + "\" stdout=\"\" stderr=\"" +
               xml_escape(err) + "\"/></output>\n";
    };
    make_dirs(dir / "a");
    make_dirs(dir / "b");
    write_file(dir / "a/old.xml", document("old", "0", ""));
    write_file(dir / "b/old.xml", document("old", "0", ""));
    write_file(dir / "b/n1.xml", document("n1", "2", "sound: none\nn1: missing n1.rom\n\n"));
    write_file(dir / "b/n3.xml", document("n3", "2", "n3: missing n3.rom\n"));
    write_file(dir / "b/n2.xml", document("n2", "2", "n2: bad checksum\n"));
    for (const char* folder : {"a", "b"}) {
        const program_result r = brevlin(
            "rec", {{"rec", {{"xml_folder", dir / folder}, {"output_file", "errors.txt"}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const std::string report = history({});
    EXPECT_NE(report.find("2 runs: exit code 2 - standard error: \"<machine>: missing "
                          "<machine>.rom\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("1 run: exit code 2 - standard error: \"n2: bad checksum\""),
              std::string::npos)
        << report;
}

// A change of the judging settings from one pass to the next is named in the news and is no
// change of a run: every pass is judged by the latest pass's settings, so a run that leaked
// in both passes fails in both once show_memleaks is on, and is not newly failing.
TEST_P(HistoryTest, AJudgingChangeIsNamedAndBlamedOnNoBuild) {
    const auto document = [](const std::string& m, const std::string& err) {
        return "<?xml version=\"1.0\"?>\n<output name=\"" + m +
               "\" sourcefile=\"l.c\"><result exitcode=\"0\" stdout=\"\" stderr=\"" +
               xml_escape(err) + "\"/></output>\n";
    };
    const std::string leak = "--- memory leak warning ---\n";
    for (const char* folder : {"n1", "n2"}) {
        make_dirs(dir / folder);
        write_file(dir / (std::string(folder) + "/leaky.xml"), document("leaky", leak));
        write_file(dir / (std::string(folder) + "/fine.xml"), document("fine", ""));
    }
    write_file(dir / "n2/broken.xml",
               "<?xml version=\"1.0\"?>\n<output name=\"broken\" sourcefile=\"l.c\"><result "
               "exitcode=\"3\" stdout=\"\" stderr=\"\"/></output>\n");
    write_file(dir / "n1/broken.xml", document("broken", ""));
    for (const auto& [folder, memleaks] : {std::pair{"n1", "0"}, {"n2", "1"}}) {
        const program_result r = brevlin("rec", {{"rec",
                                                  {{"xml_folder", dir / folder},
                                                   {"output_file", "errors.txt"},
                                                   {"show_memleaks", memleaks}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const std::string report = history({});
    EXPECT_NE(report.find("\njudging changed in 'n2': show_memleaks 0 -> 1\n"), std::string::npos)
        << report;
    // The build broke one run; the leaking one fails in both passes by the latest's rules.
    EXPECT_NE(report.find("newly failing in 'n2': 1 run:"), std::string::npos) << report;
    EXPECT_NE(report.find("newly failing in 'n2': 1 run:\n1 run: exit code 3\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("never passed in the recorded history: 1 run:\nmemory leak - standard "
                          "error: \"--- memory leak warning ---\": 1 run, failing for 2 passes, "
                          "since 'n1' on D\n  leaky (l.c)\n"),
              std::string::npos)
        << report;
}

// A known issue's patterns match characters of UTF-8 text, as brevlin(1) says.
TEST(KnownIssues, PatternsMatchCharactersOfText) {
    const struct {
        const char* pattern;
        const char* text;
        bool known;
    } cases[] = {
        {"caf?: *", "caf\xc3\xa9: no sound", true},
        {"caf[\xc3\xa9"
         "e]",
         "caf\xc3\xa9", true},
        {"caf[\xc3\xa9"
         "e]",
         "cafe", true},
        {"caf[!x]", "caf\xc3\xa9", true},
        {"caf[!\xc3\xa9]", "caf\xc3\xa9", false},
        {"caf?", "caf\xc3\xa9s", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"[abc", "[abc", true},
        {"*", "", true},
    };
    for (const auto& c : cases) {
        const history::known_issues issues{
            {std::string(c.pattern), std::nullopt, std::nullopt, ""}};
        EXPECT_EQ(history::known_by(issues, c.text, "r", "s.c").has_value(), c.known)
            << c.pattern << " against " << c.text;
    }
}

// Only a plain file is read as the known issues: a pipe would hold brevlin for ever.
TEST(KnownIssues, APipeIsRefusedAtOnce) {
    scoped_temp_dir dir;
    ASSERT_EQ(mkfifo((dir / "issues").c_str(), 0600), 0);
    const expected<history::known_issues> read = history::read_known_issues(dir / "issues");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("it is no plain file"), std::string::npos) << read.error();
}

// A first failure is never hidden as "unstable": a run whose values changed three nights
// running that now crashes is newly failing, and the passes' count agrees with the news. A
// run that fails one night in two, as it always did, stays unstable. And instability is
// counted over the latest unstable_passes passes only: a run that broke and was mended long
// ago, and breaks alike tonight, is newly failing.
TEST_P(HistoryTest, AFirstFailureIsNewsWhateverTheRunsEarlierChanges) {
    const auto document = [](const std::string& m, const std::string& exitcode,
                             const std::string& err) {
        return "<?xml version=\"1.0\"?>\n<output name=\"" + m +
               "\" sourcefile=\"u.c\"><result exitcode=\"" + exitcode + "\" stdout=\"\" stderr=\"" +
               xml_escape(err) + "\"/></output>\n";
    };
    for (int night = 1; night <= 14; ++night) {
        const std::string folder = dir / ("n" + std::to_string(night));
        make_dirs(folder);
        // u's values change on nights 11 to 13; on night 14 it crashes, a first failure.
        write_file(folder + "/u.xml",
                   night == 14 ? document("u", "139", "Segmentation fault\n")
                               : document("u", "0", "v" + std::to_string(std::max(night, 10))));
        // f fails every other night, as it always did.
        write_file(folder + "/f.xml",
                   night % 2 == 0 ? document("f", "1", "f: timeout\n") : document("f", "0", ""));
        // o broke on night 2, was mended on night 3 and breaks alike on night 14.
        write_file(folder + "/o.xml", night == 2 || night == 14 ? document("o", "3", "o: bad\n")
                                                                : document("o", "0", ""));
        const program_result r =
            brevlin("rec", {{"rec", {{"xml_folder", folder}, {"output_file", "e.txt"}}}});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    const std::string report = history({});
    EXPECT_NE(report.find("news of 'n14' (build n14): 3 runs = 2 newly failing + 0 fixed + 0 "
                          "changed + 0 known + 1 unstable"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("unstable in 'n14': 1 run:\nf (u.c): changed in 10 of the last 10 "
                          "passes\n"),
              std::string::npos)
        << report;
    const std::size_t newly = report.find("newly failing in 'n14': 2 runs:");
    ASSERT_NE(newly, std::string::npos) << report;
    const std::string news = report.substr(newly, report.find("\n\n", newly) - newly);
    EXPECT_NE(news.find("u (u.c)"), std::string::npos) << news;
    EXPECT_NE(news.find("o (u.c)"), std::string::npos) << news;
    EXPECT_NE(report.find("'n14' (build n14), recorded T: 3 runs, 3 failing, 3 newly failing (1 "
                          "unstable), 0 fixed"),
              std::string::npos)
        << report;
    // Over the whole covered history, o's three changes would make it unstable; u's four of
    // late make it unstable, but it fails for the first time.
    const std::string whole = history({{"unstable_passes", "30"}});
    EXPECT_NE(whole.find("= 1 newly failing + 0 fixed + 0 changed + 0 known + 2 unstable"),
              std::string::npos)
        << whole;
    EXPECT_NE(whole.find("1 run: exit code 139"), std::string::npos) << whole;
}

// The served history reads each page in one look at the database: while passes are recorded
// a page of runs shows a pass whole or not at all. A PostgreSQL server gone makes the pages
// say so (503), and they come back with it. SIGTERM ends the server with status 0.
TEST_P(HistoryTest, TheServedHistoryIsReadWholeAndSaysWhenItsDatabaseIsGone) {
    record({1});
    const int port = [] {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t size = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
        close(s);
        return static_cast<int>(ntohs(a.sin_port));
    }();
    write_file(dir / "brevlin.xml",
               brevlin_settings({{"serve",
                                  {{"database", database_},
                                   {"report_type", "7"},
                                   {"serve_address", "127.0.0.1:" + std::to_string(port)}}}}));
    background_program server({BREVLIN_PATH, "serve"}, dir.path(), {}, dir / "serve.out",
                              dir / "serve.err");
    ASSERT_TRUE(wait_for_text(dir / "serve.out", "serving the history"))
        << read_file_text(dir / "serve.out");
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    // Pages read while two more passes are recorded.
    std::atomic<bool> recording{true};
    std::vector<std::pair<std::string, std::int64_t>> seen;
    std::thread reader([&] {
        static const std::regex shown("\"pass\":\"([^\"]*)\",\"total\":([0-9]+)");
        while (recording) {
            const auto r = client.Get("/api/grid");
            std::smatch m;
            if (r && r->status == 200 && std::regex_search(r->body, m, shown)) {
                seen.emplace_back(m[1], std::stoll(m[2]));
            }
        }
    });
    record({2, 3});
    recording = false;
    reader.join();
    ASSERT_FALSE(seen.empty());
    const auto runs_of = [&](const std::string& label) {
        auto db = open();
        return count_of(*db,
                        "SELECT count(*) FROM pass_runs r JOIN passes p ON p.id = r.pass_id"
                        " WHERE p.label = $1",
                        {label});
    };
    for (const auto& [label, total] : seen) {
        EXPECT_EQ(total, runs_of(label)) << label;
    }
    // A pass recorded again with as many runs is read again: the news of "p4" as the fifth
    // night's folder has it, with its build, where flaky fails again, not as the fourth's
    // had it.
    const auto news_of_p4 = [&](const std::string& folder) {
        const program_result r = brevlin("rec", {{"rec",
                                                  {{"xml_folder", nightly_passes() + "/" + folder},
                                                   {"output_file", "e.txt"},
                                                   {"pass_label", "p4"}}}});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        const auto news = client.Get("/api/news");
        return news ? news->body : std::string();
    };
    const std::string first = news_of_p4("p4");
    EXPECT_NE(first.find("\"build\":\"b4\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"failing\":2,"), std::string::npos) << first;
    const std::string again = news_of_p4("p5");
    EXPECT_NE(again.find("\"build\":\"b5\""), std::string::npos) << again;
    EXPECT_NE(again.find("\"failing\":3,"), std::string::npos) << again;
    // The words of a run's name or source file, in any case; on PostgreSQL the texts are
    // indexed for it.
    for (const auto& [words, total] : std::vector<std::pair<std::string, int>>{
             {"BREAKS", 1}, {"Fixed.C", 1}, {"a%25", 0}, {"e_s", 0}, {"s%20.c", 3}}) {
        const auto found = client.Get("/api/grid?pass=p3&q=" + words);
        ASSERT_TRUE(found);
        EXPECT_NE(found->body.find("\"total\":" + std::to_string(total) + ","), std::string::npos)
            << words << ": " << found->body;
    }
    if (GetParam() == "postgresql") {
        auto db = open();
        EXPECT_EQ(
            count_of(*db, "SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%_by_pieces'"), 4);
    }
    if (GetParam() == "postgresql") {
        std::string why;
        test_support::postgres_server* pg = shared_server(why);
        pg->stop();
        const auto gone = client.Get("/api/news");
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->status, 503) << gone->body;
        ASSERT_TRUE(pg->start_again());
        const auto back = client.Get("/api/news");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->status, 200) << back->body;
        EXPECT_NE(back->body.find("\"pass\":\"p4\""), std::string::npos) << back->body;
    }
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << read_file_text(dir / "serve.out");
}
