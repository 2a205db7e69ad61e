// Files made to harm the kit: entity bombs and documents that reach for other files. Each
// is refused at once through the usual failure path, and nothing else is touched.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// Nested entities that expand to 10^12 bytes.
std::string entity_bomb(const std::string& root) {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n";
    text += "<!ENTITY e0 \"xxxxxxxxxx\">\n";
    for (int i = 1; i <= 11; ++i) {
        std::string ten;
        for (int j = 0; j < 10; ++j) {
            ten += "&e" + std::to_string(i - 1) + ";";
        }
        text += "<!ENTITY e" + std::to_string(i) + " \"" + ten + "\">\n";
    }
    return text + "]>\n";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

class HostileInputTest : public runner_test {
  protected:
    void TearDown() override { end_emulators(); }
};

TEST_F(HostileInputTest, EntityBombsAreRefusedAtOnce) {
    // In the runner's settings file.
    write_file(path("vantrel.xml"), entity_bomb("vantrel") +
                                        "<vantrel><global><option name=\"str\" value=\"&e11;\"/>"
                                        "</global></vantrel>\n");
    auto start = std::chrono::steady_clock::now();
    auto r = run({VANTREL_PATH}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("could not load configuration\naborting\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("entity 'e0' declared in a file that has no entities"), std::string::npos)
        << r.err;
    EXPECT_LT(seconds_since(start), 10.0);

    // In a result document: the report is written without it, and says so.
    make_dirs(path("xml"));
    write_file(path("xml/bomb.xml"),
               entity_bomb("output") +
                   "<output name=\"b\" sourcefile=\"b.c\"><result exitcode=\"1\" stdout=\"&e11;\" "
                   "stderr=\"\"/></output>\n");
    write_file(path("xml/fine.xml"),
               "<output name=\"f\" sourcefile=\"f.c\"><result exitcode=\"2\" stdout=\"\" "
               "stderr=\"\"/></output>\n");
    write_file(path("brevlin.xml"),
               "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"report.txt\"/></r></brevlin>\n");
    start = std::chrono::steady_clock::now();
    r = run({BREVLIN_PATH, "r"}, dir.path());
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_EQ(read_file_text(path("report.txt")), "f.c: f (2)\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("could not parse 'xml/bomb.xml'\n"), std::string::npos) << r.out;

    // In the listing the parser's own guard stops the expansion.
    write_file(path("bomb_listing.xml"),
               entity_bomb("vemu") + "<vemu><game name=\"m\" sourcefile=\"&e11;\"/></vemu>\n");
    option_list options = base_options();
    options.emplace_back("listxml_file", "bomb_listing.xml");
    options.emplace_back("clear_output_folder", "1");
    start = std::chrono::steady_clock::now();
    r = run_runner(options);
    EXPECT_LT(seconds_since(start), 10.0);
    // A listing that does not parse ends the pass as ever: no build is known.
    EXPECT_NE(r.out.find("could not parse -listxml output\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("invalid application type\naborting\n"), std::string::npos) << r.out;
    EXPECT_TRUE(test_runs().empty());
}

TEST_F(HostileInputTest, TheListingLoadsNoFileButItsOwnDocumentType) {
    write_file(path("secret"), "the password file");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    write_file(path("listing.dtd"),
               "<!ELEMENT vemu (game*)>\n<!ELEMENT game EMPTY>\n"
               "<!ATTLIST game name CDATA #REQUIRED sourcefile CDATA #IMPLIED>\n");
    option_list options = base_options();
    options.emplace_back("listxml_file", "listing.xml");
    options.emplace_back("clear_output_folder", "1");
    struct {
        const char* name;
        std::string listing;
        bool runs;  // whether the machine is tested (with its source file as written)
    } cases[] = {
        {"own external subset",
         "<!DOCTYPE vemu SYSTEM \"listing.dtd\">\n<vemu><game name=\"m\" "
         "sourcefile=\"m.c\"/></vemu>",
         true},
        {"general entity of a local file",
         "<!DOCTYPE vemu [<!ENTITY s SYSTEM \"secret\">]>\n"
         "<vemu><game name=\"m\" sourcefile=\"m.c\">&s;</game></vemu>",
         true},
        {"parameter entity of a local file",
         "<!DOCTYPE vemu [<!ENTITY % p SYSTEM \"secret\"> %p;]>\n"
         "<vemu><game name=\"m\" sourcefile=\"m.c\"/></vemu>",
         true},
        {"entity of a pipe",
         "<!DOCTYPE vemu [<!ENTITY s SYSTEM \"fifo\">]>\n"
         "<vemu><game name=\"m\" sourcefile=\"m.c\">&s;</game></vemu>",
         true},
        {"entity of a file in an attribute",
         "<!DOCTYPE vemu [<!ENTITY s SYSTEM \"secret\">]>\n"
         "<vemu><game name=\"m\" sourcefile=\"&s;\"/></vemu>",
         false},
        {"document type that is a pipe",
         "<!DOCTYPE vemu SYSTEM \"fifo\">\n<vemu><game name=\"m\" sourcefile=\"m.c\"/></vemu>",
         true},
    };
    for (const auto& c : cases) {
        write_file(path("listing.xml"), c.listing);
        std::remove(path("standin.log").c_str());
        const auto start = std::chrono::steady_clock::now();
        const auto r = run_runner(options);
        EXPECT_LT(seconds_since(start), 10.0) << c.name;
        EXPECT_EQ(r.exit_code, c.runs ? 0 : 1) << c.name;
        if (!c.runs) {
            EXPECT_NE(r.out.find("could not parse -listxml output\n"), std::string::npos) << c.name;
        }
        if (std::string(c.name).find("entity of") != std::string::npos && c.runs) {
            EXPECT_NE(r.err.find("not loaded"), std::string::npos) << c.name << r.err;
        }
        EXPECT_EQ(r.err.find("the password file"), std::string::npos) << c.name;
        EXPECT_EQ(test_runs().size(), c.runs ? 1u : 0u) << c.name << "\n" << r.out << r.err;
        if (c.runs) {
            const std::string doc = read_file_text(path("out/m.xml"));
            EXPECT_NE(doc.find("sourcefile=\"m.c\""), std::string::npos) << c.name;
        }
        EXPECT_EQ(read_file_text(path("out/m.xml")).find("password"), std::string::npos) << c.name;
        write_file(path("vantrel.xml"), "");
        std::remove(path("out/m.xml").c_str());
    }
}

TEST_F(HostileInputTest, TheReportBuilderReadsPlainFilesOnly) {
    make_dirs(path("xml"));
    make_dirs(path("new"));
    ASSERT_EQ(mkfifo(path("xml/b.xml").c_str(), 0644), 0);
    const std::string doc =
        "<output name=\"a\" sourcefile=\"a.c\"><result exitcode=\"3\" stdout=\"\" "
        "stderr=\"\"/></output>\n";
    write_file(path("xml/a.xml"), doc);
    write_file(path("xml/c.xml"), doc);
    ASSERT_EQ(mkfifo(path("new/c.xml").c_str(), 0644), 0);
    write_file(path("brevlin.xml"),
               "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"report.txt\"/></r>"
               "<c><option name=\"xml_folder\" value=\"xml\"/>"
               "<option name=\"output_file\" value=\"compare.txt\"/>"
               "<option name=\"report_type\" value=\"1\"/>"
               "<option name=\"compare_folder\" value=\"new\"/></c></brevlin>\n");
    const auto start = std::chrono::steady_clock::now();
    auto r = run({BREVLIN_PATH, "r"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(read_file_text(path("report.txt")), "a.c: a (3)\na.c: a (3)\n");
    // A pipe on the other side of a comparison is no document there either.
    r = run({BREVLIN_PATH, "c"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(read_file_text(path("compare.txt")), "a.xml - missing\nc.xml - missing\n");
    EXPECT_LT(seconds_since(start), 10.0);
}

TEST_F(HostileInputTest, AnOutputFolderThatHoldsTheStartFolderIsNeverCleared) {
    make_dirs(path("start"));
    for (const std::string& output : {std::string("."), std::string("/"), std::string(".."),
                                      dir.path(), path("start") + "/../start"}) {
        option_list options = base_options();
        options.erase(options.begin() + 2);  // the output folder comes next
        options.emplace_back("output_folder", output);
        options.emplace_back("clear_output_folder", "1");
        write_file(path("start/vantrel.xml"), settings_file(options));
        const auto r = run({VANTREL_PATH}, path("start"));
        EXPECT_EQ(r.exit_code, 1) << output;
        EXPECT_NE(r.out.find("output folder '" + output +
                             "' holds the start folder - it cannot be cleared\naborting\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(exists(path("start/vantrel.xml")));
    }
}

TEST_F(HostileInputTest, DocumentsThatCouldNotBeSavedFailThePass) {
    write_file(path("given.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" "
               "sourcefile=\"b.c\"/></vemu>");
    // A folder where the document of "a" would go: it cannot be renamed into place.
    make_dirs(path("out/a.xml"));
    option_list options = base_options();
    options.emplace_back("listxml_file", "given.xml");
    options.emplace_back("resume", "1");
    const auto r = run_runner(options);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("could not save 'out/a.xml'\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n1 result documents could not be saved\nfinished\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(exists(path("out/b.xml")));
    EXPECT_FALSE(exists(path("out/.a.xml.partial")));
}
