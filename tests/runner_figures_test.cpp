// What every run used, as the runner measures and keeps it: processor time of the
// processes a run starts, wall time, peak memory, the runs ended at their limit or by a
// signal; the figures of a pass split into shards; documents that stay as they were.

#include <map>
#include <set>

#include "results/run_figures.hpp"
#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

const char* const k_listing = R"(<?xml version="1.0"?>
<vemu build="one" vemuconfig="10">
  <game name="burner" sourcefile="a.c"/>
  <game name="leaver" sourcefile="a.c"/>
  <game name="sleeper" sourcefile="a.c"/>
  <game name="holder" sourcefile="b.c"/>
  <game name="hanger" sourcefile="b.c"/>
  <game name="crasher" sourcefile="b.c"/>
</vemu>
)";

// The figures of a figures file, by document.
std::map<std::string, run_figures> figures_of(const std::string& text) {
    std::map<std::string, run_figures> figures;
    bool heading = true;
    for (const std::string& line : lines_of(text)) {
        if (std::exchange(heading, false)) {
            EXPECT_EQ(line, k_figures_heading);
            continue;
        }
        const std::optional<run_figures> f = parse_figures_line(line);
        EXPECT_TRUE(f.has_value()) << line;
        if (f) {
            figures[f->document] = *f;
        }
    }
    return figures;
}

}  // namespace

class RunnerFiguresTest : public runner_test {
  protected:
    void SetUp() override {
        mark_runs = false;
        write_file(path("given.xml"), k_listing);
        env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    }
    void TearDown() override { end_emulators(); }
    option_list options(const option_list& more = {}) const {
        option_list all = base_options();
        all.emplace_back("listxml_file", "given.xml");
        for (const auto& [key, value] : more) {
            std::erase_if(all, [&key](const auto& option) { return option.first == key; });
            all.emplace_back(key, value);
        }
        return all;
    }
};

TEST_F(RunnerFiguresTest, EveryRunIsMeasuredWithWhatItStarted) {
    write_file(path("scenario"),
               "* snapshots 0\n"
               "burner burn 400\n"  // in a child it waits for
               // In a child that the stand-in leaves behind, ended with its run.
               "leaver burnleft 400\n"
               "sleeper sleepms 600\n"
               "holder hold 96\n"
               "hanger hang 30\n"
               "crasher signal 11\n");
    // The limit is far above what the burners need even with a third of a processor each,
    // as on a machine twice as busy as it has processors.
    const auto r = run_runner(options({{"run_timeout", "4"}, {"jobs", "3"}}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto figures = figures_of(read_file_text(path("out/vtl_figures.txt")));
    ASSERT_EQ(figures.size(), 6u);
    const auto of = [&](const char* document) { return figures.at(document); };
    // Processor time of the run's own processes, however they ended: the leaver's child
    // burns its share and is left behind, to be ended when the leaver exits. What is
    // burnt is a fixed amount of processor time, which a busy machine gives too.
    for (const char* burning : {"burner.xml", "leaver.xml"}) {
        EXPECT_GE(of(burning).cpu_ms, 380) << burning;
        EXPECT_LT(of(burning).cpu_ms, 2000) << burning;
        EXPECT_GE(of(burning).wall_ms, of(burning).cpu_ms - 20) << burning;
    }
    // Waiting is wall time, not processor time.
    EXPECT_GE(of("sleeper.xml").wall_ms, 600);
    EXPECT_LT(of("sleeper.xml").cpu_ms, 200);
    // Memory: the pages it wrote, beside the little the others need.
    EXPECT_GE(of("holder.xml").peak_kib, 96 * 1024);
    EXPECT_LT(of("holder.xml").peak_kib, 96 * 1024 + 40 * 1024);
    EXPECT_LT(of("sleeper.xml").peak_kib, 40 * 1024);
    EXPECT_GT(of("sleeper.xml").peak_kib, 0);
    // How each ended.
    EXPECT_EQ(of("hanger.xml").end.text(), "time limit");
    EXPECT_GE(of("hanger.xml").wall_ms, 4000);
    EXPECT_LT(of("hanger.xml").wall_ms, 8000);  // SIGTERM ends it at once
    EXPECT_EQ(of("crasher.xml").end.text(), "signal 11");
    for (const char* exited : {"burner.xml", "leaver.xml", "sleeper.xml", "holder.xml"}) {
        EXPECT_EQ(of(exited).end.text(), "exited") << exited;
        EXPECT_EQ(of(exited).machine + ".xml", exited);
    }
}

// Times differ from pass to pass; the documents do not, so no figure is in them.
TEST_F(RunnerFiguresTest, TheDocumentsHoldNoFigures) {
    write_file(path("scenario"), "* snapshots 0\n* sleepms 30\nhanger exit 3\n");
    std::map<std::string, std::string> documents[2];
    std::string figures[2];
    for (int pass = 0; pass < 2; ++pass) {
        const std::string out = "pass" + std::to_string(pass);
        ASSERT_EQ(run_runner(options({{"output_folder", out}})).exit_code, 0);
        for (const auto& [name, content] : tree_of(path(out))) {
            if (name.size() > 4 && name.substr(name.size() - 4) == ".xml" &&
                name != "listxml.xml") {
                documents[pass][name] = content;
            }
        }
        figures[pass] = read_file_text(path(out + "/vtl_figures.txt"));
    }
    EXPECT_EQ(documents[0].size(), 6u);
    EXPECT_EQ(documents[0], documents[1]);
    EXPECT_NE(figures[0], figures[1]);
    EXPECT_EQ(figures_runs(figures[0]), figures_runs(figures[1]));
}

// A pass split into shards: each keeps the figures of its machines in a file of its own,
// and together they name every run.
TEST_F(RunnerFiguresTest, EachShardKeepsItsOwnFigures) {
    write_file(path("scenario"), "* snapshots 0\n");
    write_file(path("vantrel.xml"), settings_file(options()));
    ASSERT_EQ(run({VANTREL_PATH, "--prepare"}, dir.path(), environment()).exit_code, 0);
    for (const char* shard : {"1/2", "2/2"}) {
        const auto r = run({VANTREL_PATH, "--shard", shard}, dir.path(), environment());
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    const auto first = figures_of(read_file_text(path("out/vtl_figures.shard1of2.txt")));
    const auto second = figures_of(read_file_text(path("out/vtl_figures.shard2of2.txt")));
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 3u);
    EXPECT_FALSE(exists(path("out/vtl_figures.txt")));
    const expected<figures_by_document> all = read_folder_figures(path("out"));
    ASSERT_TRUE(all) << all.error();
    std::set<std::string> documents;
    for (const auto& [document, f] : *all) {
        documents.insert(document);
        EXPECT_EQ(first.count(document) + second.count(document), 1u) << document;
    }
    EXPECT_EQ(documents, (std::set<std::string>{"burner.xml", "crasher.xml", "hanger.xml",
                                                "holder.xml", "leaver.xml", "sleeper.xml"}));
}

// A figures line keeps any name to its line and reads back as it was written; a line that
// is not one is refused, not read as something else.
TEST(FiguresLine, NamesOfEveryKindReadBackAndBrokenLinesAreRefused) {
    for (const char* name :
         {"m1", "tab\there", "line\nbreak", "cr\rhere", "back\\slash\\t", "dos\\path\\to", "\\"}) {
        const run_figures written{name,  std::string(name) + ".xml", 1234, 5,
                                  65536, {run_end::kind::signal, 11}};
        const std::string line = figures_line(written);
        EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << name;
        const std::optional<run_figures> read = parse_figures_line(line);
        ASSERT_TRUE(read.has_value()) << line;
        EXPECT_EQ(read->machine, written.machine);
        EXPECT_EQ(read->document, written.document);
        EXPECT_EQ(read->wall_ms, 1234);
        EXPECT_EQ(read->cpu_ms, 5);
        EXPECT_EQ(read->peak_kib, 65536);
        EXPECT_EQ(read->end.text(), "signal 11");
    }
    EXPECT_EQ(figures_line({"m1", "m1.xml", 1234, 5, 65536, {}}),
              "m1\tm1.xml\t1.234\t0.005\t65536\texited");
    EXPECT_EQ(figures_line({"m1", "m1.xml", 1234, 5, 65536, {run_end::kind::time_limit, 0}}),
              "m1\tm1.xml\t1.234\t0.005\t65536\ttime limit");
    for (const char* broken : {"m1\tm1.xml\t1.234\t0.005\t65536",             // a field short
                               "m1\tm1.xml\t1.234\t0.005\t65536\texited\tx",  // one too many
                               "m\\q\tm1.xml\t1.234\t0.005\t65536\texited",   // no such escape
                               "m\\\tm1.xml\t1.234\t0.005\t65536\texited",    // cut escape
                               "m1\t\t1.234\t0.005\t65536\texited",           // no document
                               "m1\tm1.xml\tfast\t0.005\t65536\texited",
                               "m1\tm1.xml\t1.234\t0.005\t65536\tvanished",  // no such end
                               "m1\tm1.xml\t1.234\t0.005\t65536\tsignal x"}) {
        EXPECT_FALSE(parse_figures_line(broken).has_value()) << broken;
    }
}

// A run's peak memory is its own, however large the runner grew: a listing read whole into a
// tree of some hundreds of megabytes leaves every run's peak at the few megabytes of the
// stand-in. A child takes its parent's high-water mark with it; the runs are started from a
// process that stayed small.
TEST_F(RunnerFiguresTest, ARunsPeakIsItsOwnBesideALargeRunner) {
    std::string listing = "<nolt build=\"large\" debug=\"no\" vemuconfig=\"10\">\n";
    for (int i = 0; i < 20000; ++i) {
        listing += "<machine name=\"m" + std::to_string(i) + "\" sourcefile=\"s.c\">";
        for (int j = 0; j < 20; ++j) {
            listing += "<rom name=\"r" + std::to_string(j) + ".bin\" size=\"" +
                       std::to_string(j * 1024) + "\" crc=\"deadbeef\"/>";
        }
        listing += "</machine>\n";
    }
    write_file(path("large.xml"), listing + "</nolt>\n");
    // A position needs the whole tree.
    const auto r = run_runner(
        options({{"listxml_file", "large.xml"}, {"xpath_expr", "DRIVER_ROOT[position() < 3]"}}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto figures = figures_of(read_file_text(path("out/vtl_figures.txt")));
    ASSERT_EQ(figures.size(), 2u);
    for (const auto& [document, f] : figures) {
        EXPECT_GT(f.peak_kib, 0) << document;
        EXPECT_LT(f.peak_kib, 64 * 1024) << document << ": the runner's peak, not the run's";
    }
}
