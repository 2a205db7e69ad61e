/*
 * Checks the reading of settings files into variables, and the words given for unknown settings
 * and for help. The fixture's table pairs setting names with the fields of one sample struct. A
 * test first loads a file, which keeps the parsed document, and then reads sections from it into
 * those fields; both steps return what was printed. The fields keep their values between reads, so
 * later expectations in a test can depend on earlier sections.
 */
#include "common/config.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "common/settings_schema.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

struct sample_settings {
    int verbose = 0;
    // Starts at 1 so that a test can tell this value from a number read as 0.
    int use_devices = 1;
    growable_string str;
    growable_string xpath_expr;
};

}  // namespace

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The rows hold pointers into s, so s has to live as long as the table is used.
        table_ = {{"verbose", &s.verbose},
                  {"use_devices", &s.use_devices},
                  {"str", &s.str},
                  {"xpath_expr", &s.xpath_expr}};
    }
    // Also runs after a test that has freed the table itself, so freeing the same table twice has
    // to work.
    void TearDown() override { free_config(table_); }

    // Loads a settings file and gives what loading printed.
    std::string load(const std::string& content, int wanted = 1) {
        // Each load overwrites the same file, so a test can try several contents in turn.
        write_file(dir / "vantrel.xml", content);
        // Neither 0 nor 1, so it matches no expected result unless the lambda has set it.
        int result = -1;
        const std::string out = capture_stdout([&] {
            notes said;
            expected<config_document> loaded = load_config(dir / "vantrel.xml", "vantrel", said);
            // The notes are printed before the error, which is why the expected texts begin with
            // the "using configuration" line.
            console::lines(said);
            if (loaded) {
                config_ = std::move(*loaded);
            } else {
                // Drops the document of an earlier load, so that a failed one cannot leave it to
                // be read.
                config_.reset();
                console::line(loaded.error());
            }
            result = config_ ? 1 : 0;
        });
        // Compared after the capture has ended, so that a failure's message is not caught in the
        // returned text.
        EXPECT_EQ(result, wanted);
        return out;
    }
    // Needs a successful load before it, as it dereferences the kept document.
    std::string read(const char* section, int wanted = 1) {
        int result = -1;
        const std::string out = capture_stdout([&] {
            notes said;
            const status read = read_config(*config_, table_, section, said);
            console::lines(said);
            if (!read) {
                console::line(read.error());
            }
            result = read ? 1 : 0;
        });
        EXPECT_EQ(result, wanted);
        return out;
    }

    scoped_temp_dir dir;
    sample_settings s;
    config_table table_;
    std::optional<config_document> config_;
};

TEST_F(ConfigTest, LoadFailures) {
    int result = -1;
    // Calls load_config directly because the fixture's load would first create the file.
    std::string out = capture_stdout([&] {
        notes said;
        const expected<config_document> loaded = load_config(dir / "none.xml", "vantrel", said);
        console::lines(said);
        if (!loaded) {
            console::line(loaded.error());
        }
        result = loaded ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "'" + (dir / "none.xml") + "' does not exist\n");

    const std::string using_line = "using configuration '" + (dir / "vantrel.xml") + "'\n";
    // The Part's line, then where and why.
    EXPECT_EQ(load("<vantrel>\n<global>\n<option name=\"x\">\n</global>", 0),
              using_line + "could not load configuration\ncould not parse '" +
                  (dir / "vantrel.xml") +
                  "': line 4: Opening and ending tag mismatch: option line 3 and global\n");
    EXPECT_EQ(load("<brevlin/>", 0), using_line + "invalid configuration - no 'vantrel' element\n");
    // An empty root element is enough to load; a missing section matters only when it is read.
    EXPECT_EQ(load("<vantrel/>", 1), using_line);
}

TEST_F(ConfigTest, ExternalEntitiesAreNotFetchedFromTheNetwork) {
    // Success is expected by default here: the reference to an outside DTD must not fail the load,
    // nor keep the value below from being read.
    load(R"(<?xml version="1.0"?>
<!DOCTYPE vantrel SYSTEM "http://127.0.0.1:9/none.dtd">
<vantrel><global><option name="str" value="30"/></global></vantrel>)");
    read("global");
    EXPECT_EQ(s.str, "30");
}

TEST_F(ConfigTest, ValuesFollowTheReadingRules) {
    load(R"(<vantrel>
  <global>
    <!-- a comment --> text
    <option name="verbose" value=" 12abc"/>
    <option name="verbose" value="99"/>
    <option name="use_devices" value=""/>
    <option name="str" value="30"/>
    <option name="xpath_expr" value="DRIVER_ROOT"/>
    <option value="orphan"/>
  </global>
  <global><option name="str" value="second"/></global>
  <nightly>
    <option name="verbose" value="abc"/>
    <option name="xpath_expr" value=""/>
  </nightly>
  <weekly>
    <option name="str"/>
    <option name="verbose"/>
  </weekly>
</vantrel>)");
    EXPECT_EQ(read("global"), "");
    // The number is read past the leading space and up to the first letter, and the first of two
    // options with one name counts, so 99 is ignored.
    EXPECT_EQ(s.verbose, 12);
    // An empty number ends as 1, its starting value, and not as 0, the result of "abc" below.
    EXPECT_EQ(s.use_devices, 1);
    // Of two sections with the same name the first is read, so "second" does not appear.
    EXPECT_EQ(s.str, "30");
    EXPECT_EQ(s.xpath_expr, "DRIVER_ROOT");

    EXPECT_EQ(read("nightly"), "");
    EXPECT_EQ(s.verbose, 0);
    // The nightly section has no such option, so the text from the global read stays.
    EXPECT_EQ(s.str, "30");
    // An empty text is still a set one; the option without a value attribute, read next, leaves
    // the text unset.
    ASSERT_TRUE(s.xpath_expr.has_value());
    EXPECT_EQ(*s.xpath_expr, "");

    EXPECT_EQ(read("weekly"), "");
    EXPECT_EQ(s.verbose, 0);
    EXPECT_FALSE(s.str.has_value());
}

TEST_F(ConfigTest, HexAndMissingSections) {
    load(R"(<vantrel><global><option name="verbose" value="0x10"/></global></vantrel>)");
    // A value no section gives: it shows that a missing section changes nothing, and that the 0 at
    // the end was really read from "0x10", where decimal reading stops at the x.
    s.verbose = 5;
    EXPECT_EQ(read("nightly", 0), "could not find configuration 'nightly'\n");
    EXPECT_EQ(s.verbose, 5);
    read("global");
    EXPECT_EQ(s.verbose, 0);
}

TEST_F(ConfigTest, InvalidNodesAreReportedOncePerRowThatSearchesPastThem) {
    // The row for xpath_expr finds no option and so searches to the end, past the invalid element.
    // That element's name attribute does not make it an option for the str row.
    load(R"(<vantrel><global>
    <option name="verbose" value="1"/>
    <opt name="str" value="x"/>
    <option name="use_devices" value="3"/>
</global></vantrel>)");
    // "verbose" stands before the invalid element; the other three rows pass it.
    EXPECT_EQ(read("global"),
              "invalid node 'opt' found\n"
              "invalid node 'opt' found\n"
              "invalid node 'opt' found\n");
    // An invalid element does not stop the reading: the option after it still takes effect.
    EXPECT_EQ(s.use_devices, 3);
}

// A row's kind is its target's type: a row that pairs a name with anything but an integer
// or a text variable does not compile, so no unknown kind can reach the reader.
static_assert(!std::is_constructible_v<config_entry, const char*, double*>);
// These two show that the refusal above comes from the pointer's type, not from a row that could
// never be built.
static_assert(std::is_constructible_v<config_entry, const char*, int*>);
static_assert(std::is_constructible_v<config_entry, const char*, growable_string*>);

TEST_F(ConfigTest, FreeingReleasesTextsAndKeepsNumbers) {
    load(
        R"(<vantrel><global><option name="str" value="30"/><option name="verbose" value="2"/></global></vantrel>)");
    read("global");
    free_config(table_);
    EXPECT_FALSE(s.str.has_value());
    EXPECT_EQ(s.verbose, 2);
}

// A misspelt name is answered with the name it most likely means: a letter missing, added,
// changed or two swapped; a name far from every other has no answer.
TEST(SettingsSchema, TheNearestNameOfAMisspeltOne) {
    // Closeness is not the only way to match: "bisect_build" lacks eight characters but begins a
    // name, and is answered. A single "x" also begins a name and gets no answer, nor does a longer
    // text that merely starts with "use_bios".
    const std::vector<std::string> names = {"use_bios",    "use_sound",    "str",
                                            "jobs",        "xpath_expr",   "bisect_build_command",
                                            "use_devices", "output_folder"};
    const struct {
        const char* given;
        std::optional<std::string> meant;
    } cases[] = {
        {"use_bois", "use_bios"},
        {"use_bio", "use_bios"},
        {"usebios", "use_bios"},
        {"use_soud", "use_sound"},
        {"stt", "str"},
        {"job", "jobs"},
        {"outputfolder", "output_folder"},
        {"xpath_exp", "xpath_expr"},
        {"bisect_build", "bisect_build_command"},
        {"colour", std::nullopt},
        {"use_bios_and_sound", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_name(c.given, names), c.meant) << c.given;
    }
    EXPECT_EQ(unknown_setting_words("use_bois", "global", "vantrel.xml", names),
              "unknown setting 'use_bois' in section 'global' of 'vantrel.xml' (did you mean "
              "'use_bios'?)");
    // With no near name the question in brackets is left out entirely.
    EXPECT_EQ(unknown_setting_words("colour", "r", "brevlin.xml", names),
              "unknown setting 'colour' in section 'r' of 'brevlin.xml'");
}

// The words of --help are a setting's first sentence, the page's mark-up taken out.
TEST(SettingsSchema, HelpTakesTheFirstSentenceOfTheManual) {
    EXPECT_EQ(help_sentence(R"(Runs \fBvantrel\fR with \(lqa\(rq \-x. Then more.)"),
              "Runs vantrel with \"a\" -x.");
    // The sentence also ends where a mark-up line follows, here after a colon and without a full
    // stop.
    EXPECT_EQ(help_sentence("The report:\n.RS\n.IP 0 3\nthe error report"), "The report:");
    // The second line is two spaces of indent plus seven characters, exactly the width of 9; the
    // first has no indent, and "ccc" would bring it to 11.
    EXPECT_EQ(wrapped("aaa bbb ccc ddd", 2, 9), "aaa bbb\n  ccc ddd");
}
