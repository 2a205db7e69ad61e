/*
 * Runs small XML texts through the listing parser and checks which parts of a machine element
 * reach the record, what the settings and the flavour leave out, and which notes are printed. Most
 * tests go through record() in the fixture, which parses the text, calls parse_driver_info with
 * the fixture's current settings and flavour, and captures the printed notes. A test therefore
 * sets pass and app_type before it calls record(). The last two tests do without it: one evaluates
 * XPath over a document of its own, the other rewrites a listing file in a temporary folder.
 */
#include "runner/listing/listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/console.hpp"
#include "runner/plan/pass_plan.hpp"
#include "test_support.hpp"

using namespace test_support;

class ListingTest : public ::testing::Test {
  protected:
    // A test starts from a default pass_plan and the nolt flavour, so it names just the settings
    // it turns on.
    void SetUp() override {
        pass = pass_plan{};
        app_type = flavour::nolt;
    }
    // Read anew at each record() call, so one test can try several flavours in turn.
    flavour app_type = flavour::nolt;
    // The record of the first machine element of the listing text.
    std::optional<driver_info> record(const std::string& machine, std::string* out = nullptr) {
        // The document stays in the fixture after the call; the next record() replaces it, which
        // ends the use of any node taken from the earlier tree.
        doc_.reset(xmlReadMemory(machine.data(), static_cast<int>(machine.size()), "m.xml", nullptr,
                                 XML_PARSE_NONET));
        // An ASSERT needs a function returning void, so a text that does not parse is reported
        // here with its content and the function goes on.
        EXPECT_TRUE(doc_) << machine;
        std::optional<driver_info> result;
        // The notes are printed inside the capture, so a test can compare their exact text, and ""
        // means that nothing was said.
        const std::string printed = capture_stdout([&] {
            notes said;
            result =
                parse_driver_info(pass.settings, app_type, xmlDocGetRootElement(doc_.get()), said);
            console::lines(said);
        });
        if (out != nullptr) {
            *out = printed;
        }
        return result;
    }
    xml_doc doc_;
    pass_plan pass;
};

TEST_F(ListingTest, EveryKindOfChildBecomesPartOfTheRecord) {
    pass.settings.use_ramsize = 1;
    pass.settings.use_bios = 1;
    pass.settings.use_dipswitches = 1;
    pass.settings.use_configurations = 1;
    const auto d = record(R"(<machine name="m1" sourcefile="m.c">
  <driver savestate="unsupported"/>
  <driver status="good"/>
  <driver savestate="supported"/>
  <biosset name="b0"/><biosset description="no name"/><biosset name="b1"/>
  <ramoption>512k</ramoption><ramoption default="1">  64</ramoption><ramoption>big</ramoption>
  <dipswitch name="D" tag="T" mask="0x3">
    <dipvalue name="three" value="3" default="yes"/>
    <dipvalue name="one" value="1" default="no"/>
    <dipvalue name="two" value="2"/>
    <dipvalue name="neg" value="-4" default="maybe"/>
    <dipvalue default="no"/>
  </dipswitch>
  <dipswitch name="E"/>
  <configuration name="C" tag="K" mask="-1"><confsetting name="x" value="7" default="yes"/>
    <confsetting name="y" value="9" default="yes"/></configuration>
  <device type="cart" interface="ci" mandatory="0">
    <instance name="first" briefname="f1"/><instance name="second"/>
  </device>
  <device type="flop"/>
  <softwarelist name="sl"/>
</machine>)");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, "m1");
    EXPECT_EQ(d->sourcefile, "m.c");
    // The three driver elements say "unsupported", nothing and "supported"; the result 1 shows
    // that the first one does not settle it.
    EXPECT_EQ(d->savestate, 1);
    // A biosset without a name adds no entry, not even an empty one.
    EXPECT_EQ(d->bioses, (std::vector<std::string>{"b0", "b1"}));
    // The leading number counts: "512k" gives 512, the blanks before 64 are skipped, and "big"
    // gives 0 yet keeps its place in the list.
    EXPECT_EQ(d->ramsizes, (std::vector<int>{512, 64, 0}));
    ASSERT_EQ(d->dipswitches.size(), 2u);
    const switch_info& dip = d->dipswitches[0];
    EXPECT_EQ(dip.name, "D");
    EXPECT_EQ(dip.tag, "T");
    // The mask is read as decimal, so "0x3" ends at the x and gives 0.
    EXPECT_EQ(dip.mask, 0);
    // The value marked default="yes" becomes defvalue and is left out of values.
    EXPECT_EQ(dip.defvalue, 3);
    // Of five dipvalues three are listed: "three" is the default and "two" has no default
    // attribute. "neg" stays because its "maybe" is present and not "yes"; the nameless one stays
    // with value 0.
    ASSERT_EQ(dip.values.size(), 3u);
    EXPECT_EQ(dip.values[0].name, "one");
    EXPECT_EQ(dip.values[0].value, 1);
    EXPECT_EQ(dip.values[1].value, -4);
    EXPECT_FALSE(dip.values[2].name.has_value());
    EXPECT_EQ(dip.values[2].value, 0);
    EXPECT_TRUE(d->dipswitches[1].values.empty());
    ASSERT_EQ(d->configurations.size(), 1u);
    EXPECT_EQ(d->configurations[0].mask, -1);
    // With two defaults the later one wins, 9 over 7, and neither is listed as a value.
    EXPECT_EQ(d->configurations[0].defvalue, 9);
    EXPECT_TRUE(d->configurations[0].values.empty());
    ASSERT_EQ(d->devices.size(), 2u);
    // A later instance overwrites just the attributes it has: "second" replaces the name, while
    // the briefname "f1" of the first instance remains.
    EXPECT_EQ(d->devices[0].name, "second");
    EXPECT_EQ(d->devices[0].briefname, "f1");
    EXPECT_EQ(d->devices[0].interface, "ci");
    // The presence of the attribute counts, not its value: mandatory="0" still gives 1, here and
    // for the whole record.
    EXPECT_EQ(d->devices[0].mandatory, 1);
    EXPECT_FALSE(d->devices[1].interface.has_value());
    EXPECT_EQ(d->mandatory, 1);
    EXPECT_EQ(d->softwarelist, 1);
}

TEST_F(ListingTest, SettingsOffLeaveThePartsOut) {
    const auto d =
        record(R"(<machine name="m" sourcefile="m.c"><biosset name="b"/><ramoption>1</ramoption>
      <dipswitch name="D"><dipvalue name="x" default="no"/></dipswitch><driver status="good"/></machine>)");
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->bioses.empty());
    EXPECT_TRUE(d->ramsizes.empty());
    EXPECT_TRUE(d->dipswitches.empty());
    // The driver element has a status but no savestate, so the field stays 0.
    EXPECT_EQ(d->savestate, 0);
}

// The same children that fill a nolt record are passed over for vemu, even with use_ramsize on.
// The second half ties the element name to the flavour: game for vemu, machine for nolt, and an
// unknown flavour refuses machine too.
TEST_F(ListingTest, VemuListingsReadNoNoltChildren) {
    app_type = flavour::vemu;
    pass.settings.use_ramsize = 1;
    const auto d =
        record(R"(<game name="g" sourcefile="g.c"><ramoption>1</ramoption><ramoption>2</ramoption>
      <device interface="x"/><softwarelist name="s"/></game>)");
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->ramsizes.empty());
    EXPECT_TRUE(d->devices.empty());
    EXPECT_EQ(d->softwarelist, 0);
    EXPECT_FALSE(record(R"(<machine name="m" sourcefile="m.c"/>)").has_value());
    app_type = flavour::nolt;
    EXPECT_FALSE(record(R"(<game name="g" sourcefile="g.c"/>)").has_value());
    app_type = flavour::unknown;
    EXPECT_FALSE(record(R"(<machine name="m" sourcefile="m.c"/>)").has_value());
}

// Only the values "no" for runnable and "yes" for isbios shut a machine out. A missing name or an
// empty sourcefile does not; a sourcefile that is absent altogether does, as MissingSourceFile
// shows.
TEST_F(ListingTest, Filters) {
    struct {
        const char* machine;
        bool expected;
    } cases[] = {
        {R"(<machine name="m" sourcefile="m.c" runnable="no"/>)", false},
        {R"(<machine name="m" sourcefile="m.c" runnable="yes"/>)", true},
        {R"(<machine name="m" sourcefile="m.c" isbios="yes"/>)", false},
        {R"(<machine name="m" sourcefile="m.c" isbios="no"/>)", true},
        {R"(<machine sourcefile="m.c"/>)", true},
        {R"(<machine name="m" sourcefile=""/>)", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record(c.machine).has_value(), c.expected) << c.machine;
    }
    // The machine below fails both filters, so both settings have to be on for it to pass.
    pass.settings.use_nonrunnable = 1;
    pass.settings.use_isbios = 1;
    EXPECT_TRUE(
        record(R"(<machine name="m" sourcefile="m.c" runnable="no" isbios="yes"/>)").has_value());
}

TEST_F(ListingTest, MissingSourceFile) {
    std::string out;
    EXPECT_FALSE(record(R"(<machine name="m"/>)", &out).has_value());
    EXPECT_EQ(out, "'sourcefile' attribute is empty\n");
    // With this setting a missing sourcefile is filled in as "strell.c", and the note is no longer
    // printed.
    pass.settings.hack_strell = 1;
    const auto d = record(R"(<machine name="m"/>)", &out);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->sourcefile, "strell.c");
    EXPECT_EQ(out, "");
}

TEST_F(ListingTest, LimitsOfRamSizesAndBiosSets) {
    pass.settings.use_ramsize = 1;
    pass.settings.use_bios = 1;
    std::string machine = R"(<machine name="big" sourcefile="b.c">)";
    // Forty of each, numbered from 0, so the last entry kept tells where the cut fell: 15 after 16
    // RAM sizes, b31 after 32 BIOS sets.
    for (int i = 0; i < 40; ++i) {
        machine += "<biosset name=\"b" + std::to_string(i) + "\"/><ramoption>" + std::to_string(i) +
                   "</ramoption>";
    }
    machine += "</machine>";
    std::string out;
    const auto d = record(machine, &out);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->ramsizes.size(), k_max_ramsizes);
    EXPECT_EQ(d->ramsizes.back(), 15);
    EXPECT_EQ(d->bioses.size(), k_max_bioses);
    EXPECT_EQ(d->bioses.back(), "b31");
    // One note per kind, however many entries are dropped (24 RAM sizes, 8 BIOS sets).
    EXPECT_EQ(out,
              "machine 'big' has more than 16 RAM sizes - only the first 16 are tested\n"
              "machine 'big' has more than 32 BIOS sets - only the first 32 are tested\n");
}

TEST_F(ListingTest, EvaluateXPath) {
    const std::string text = "<nolt><machine name=\"a\"/><machine name=\"b\"/></nolt>";
    xml_doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "l.xml", nullptr, 0));
    node_set nodes;
    // What the caller makes of the evaluation: the node set, or the failure told.
    auto evaluate = [&](const char* expression) {
        expected<node_set> found = evaluate_xpath(doc.get(), expression);
        if (!found) {
            console::line(found.error());
            // Without the reset, a failed evaluation would leave the node set of the call before,
            // and the checks for no nodes would look at that.
            nodes.reset();
        } else {
            nodes = std::move(*found);
        }
    };
    std::string out = capture_stdout([&] { evaluate("/nolt/machine"); });
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->nodeNr, 2);
    EXPECT_EQ(out, "");
    out = capture_stdout([&] { evaluate("/nolt/none"); });
    ASSERT_TRUE(nodes);
    // A path that matches nothing is a success with an empty set, not a failure.
    EXPECT_EQ(nodes->nodeNr, 0);
    // count() yields a number, not a node set: no error is told, but there are no nodes either.
    out = capture_stdout([&] { evaluate("count(/nolt/machine)"); });
    EXPECT_FALSE(nodes);
    EXPECT_EQ(out, "");
    out = capture_stdout([&] { evaluate("/nolt["); });
    EXPECT_FALSE(nodes);
    EXPECT_EQ(out, "could not evaluate XPath expression\n");
}

TEST_F(ListingTest, StrellFixUp) {
    scoped_temp_dir dir;
    // One line of over 5000 characters, with the attribute at its far end, checks that long lines
    // are handled whole.
    const std::string long_line = std::string(5000, 'a') + " sampleof=\"strell\"\n";
    write_file(dir / "in",
               "keep\n"
               "drop x&os2732.u2 sampleof=\"strell\"\n"
               "<m sampleof=\"strell\" b sampleof=\"strell\">\n"
               "no line end" +
                   std::string("\0z", 2) + "\n" + long_line);
    // A fix-up that cannot be written leaves the listing as the emulator wrote it.
    const std::string before = read_file_text(dir / "in");
    // A folder standing where the partial file would go makes the writing fail.
    make_dirs(dir / ".in.partial");
    EXPECT_FALSE(fix_strell_listing(dir / "in"));
    EXPECT_EQ(read_file_text(dir / "in"), before);
    std::filesystem::remove(dir / ".in.partial");
    EXPECT_TRUE(fix_strell_listing(dir / "in"));
    // The "drop" line goes entirely. Elsewhere the first sampleof of a line is cut together with
    // the blank before it, so the second one on the <m line stays. The zero byte comes through,
    // which is why its string is built with an explicit length of 2.
    EXPECT_EQ(read_file_text(dir / "in"),
              "keep\n"
              "<m b sampleof=\"strell\">\n"
              "no line end" +
                  std::string("\0z", 2) + "\n" + std::string(5000, 'a') + "\n");
    EXPECT_FALSE(fix_strell_listing(dir / "missing"));
    // The failed fix-up must not leave a new file behind.
    EXPECT_FALSE(exists(dir / "missing"));
}
