#include "listing_stream.hpp"

#include <gtest/gtest.h>

#include "selection.hpp"
#include "test_support.hpp"

using namespace test_support;

TEST(ChooseListingRead, OnlyExpressionsOnOneMachineStream) {
    struct {
        const char* expression;
        listing_read expected;
    } cases[] = {
        {"", listing_read::stream},
        {"DRIVER_ROOT", listing_read::stream_per_machine},
        {"DRIVER_ROOT[@sourcefile='x.c']", listing_read::stream_per_machine},
        {" DRIVER_ROOT[@name='a'] | DRIVER_ROOT[@name='b'] ", listing_read::stream_per_machine},
        {"DRIVER_ROOT[not(rom)]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[rom]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[driver/@savestate='supported' and count(biosset) > 1]",
         listing_read::stream_per_machine},
        {"DRIVER_ROOT[@name='a/b' or contains(@name, '//')]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[rom[1]/@name='a']", listing_read::stream_per_machine},
        {"DRIVER_ROOT[starts-with(@name, 'p')][@isbios]", listing_read::stream_per_machine},
        // Everything that could see other machines, or a machine's place, needs the tree.
        {"count(DRIVER_ROOT)", listing_read::tree},
        {"DRIVER_ROOT[1]", listing_read::tree},
        {"DRIVER_ROOT[count(rom)]", listing_read::tree},
        {"DRIVER_ROOT[position() < 3]", listing_read::tree},
        {"DRIVER_ROOT[last()]", listing_read::tree},
        {"DRIVER_ROOT[@cloneof = ../*[1]/@name]", listing_read::tree},
        {"DRIVER_ROOT[@romof = DRIVER_ROOT/@name]", listing_read::tree},
        {"DRIVER_ROOT[preceding-sibling::*[@name='a']]", listing_read::tree},
        {"DRIVER_ROOT[following::machine]", listing_read::tree},
        {"DRIVER_ROOT[ancestor::nolt]", listing_read::tree},
        {"DRIVER_ROOT[id('a')]", listing_read::tree},
        {"DRIVER_ROOT[//rom]", listing_read::tree},
        {"DRIVER_ROOT[@name = /nolt/machine[1]/@name]", listing_read::tree},
        {"DRIVER_ROOT[$x]", listing_read::tree},
        {"DRIVER_ROOT/rom", listing_read::tree},
        {"/nolt/machine[@name='a']", listing_read::tree},
        {"DRIVER_ROOT[@name='a'", listing_read::tree},
        {"DRIVER_ROOT[@name=]", listing_read::tree},
        {"DRIVER_ROOT[rom*2]", listing_read::tree},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_listing_read(c.expression), c.expected) << c.expression;
    }
}

namespace {

struct listing_outcome {
    std::string out;
    std::vector<std::string> records;  // name, source file and parts of each record
    std::string xpath_results;
    listing_facts facts;
};

std::string record_text(const driver_info& d) {
    std::string text = d.name.value_or("(none)") + " " + d.sourcefile;
    for (const std::string& bios : d.bioses) {
        text += " bios:" + bios;
    }
    for (const switch_info& dip : d.dipswitches) {
        text += " dip:" + dip.name.value_or("") + "/" + std::to_string(dip.values.size());
    }
    for (const device_info& device : d.devices) {
        text += " device:" + device.briefname.value_or("");
    }
    return text + (d.softwarelist != 0 ? " softwarelist" : "");
}

}  // namespace

class ListingStreamTest : public ::testing::Test {
  protected:
    listing_outcome read(const std::string& expression, bool tree) {
        pass_context ctx;
        ctx.settings.output_folder = dir.path();
        ctx.settings.use_bios = 1;
        ctx.settings.use_dipswitches = 1;
        ctx.settings.print_xpath_results = 1;
        if (!expression.empty()) {
            ctx.settings.xpath_expr = expression;
        }
        std::remove((dir / "xpath_results.xml").c_str());
        listing_outcome outcome;
        driver_list drivers;
        outcome.out = capture_stdout([&] {
            drivers = tree ? read_listing_tree(ctx, dir / "listing.xml")
                           : stream_listing(ctx, dir / "listing.xml",
                                            choose_listing_read(expression) ==
                                                listing_read::stream_per_machine)
                                 .value_or(driver_list{});
        });
        for (const driver_info& d : drivers) {
            outcome.records.push_back(record_text(d));
        }
        outcome.xpath_results = read_file_text(dir / "xpath_results.xml");
        outcome.facts = ctx.listing;
        return outcome;
    }
    scoped_temp_dir dir;
};

TEST_F(ListingStreamTest, StreamAndTreeGiveTheSameResults) {
    const std::string listing = R"x(<?xml version="1.0"?>
<!DOCTYPE nolt [
<!ELEMENT nolt (machine*)>
<!ATTLIST nolt build CDATA #IMPLIED debug (yes|no) "no" vemuconfig CDATA #IMPLIED>
<!ELEMENT machine (biosset*, rom*, dipswitch*, driver?, device*, softwarelist*)>
<!ATTLIST machine name CDATA #REQUIRED sourcefile CDATA #IMPLIED isbios (yes|no) "no"
          runnable (yes|no) "yes" cloneof CDATA #IMPLIED>
<!ELEMENT biosset EMPTY><!ATTLIST biosset name CDATA #REQUIRED>
<!ELEMENT rom EMPTY><!ATTLIST rom name CDATA #REQUIRED>
<!ELEMENT dipswitch (dipvalue*)><!ATTLIST dipswitch name CDATA #REQUIRED tag CDATA #IMPLIED
          mask CDATA #IMPLIED>
<!ELEMENT dipvalue EMPTY><!ATTLIST dipvalue name CDATA #REQUIRED value CDATA #REQUIRED
          default (yes|no) "no">
<!ELEMENT driver EMPTY><!ATTLIST driver savestate CDATA #IMPLIED>
<!ELEMENT device (instance*)><!ATTLIST device interface CDATA #IMPLIED>
<!ELEMENT instance EMPTY><!ATTLIST instance name CDATA #REQUIRED briefname CDATA #REQUIRED>
<!ELEMENT softwarelist EMPTY><!ATTLIST softwarelist name CDATA #REQUIRED>
]>
<nolt build="0.9 (test)" debug="yes" vemuconfig="10">
  <!-- the machines -->
  <machine name="alpha" sourcefile="a.c"><biosset name="v1"/><biosset name="v2"/>
    <rom name="a1"/><driver savestate="supported"/></machine>
  <machine name="beta" sourcefile="b.c" cloneof="alpha"><rom name="b1"/>
    <dipswitch name="Lives" tag="T" mask="3"><dipvalue name="3" value="0" default="yes"/>
    <dipvalue name="5" value="1"/></dipswitch></machine>
  <machine name="gamma" sourcefile="a.c" isbios="yes"/>
  <machine name="delta" sourcefile="d.c"><device interface="cart"><instance name="cartridge"
    briefname="cart"/></device><softwarelist name="l"/></machine>
  <machine name="../bad" sourcefile="x.c"/>
  <machine name="epsilon" runnable="no" sourcefile="e.c"/>
  <machine name="zeta"/>
  <bogus/>
</nolt>
)x";
    write_file(dir / "listing.xml", listing);
    for (const char* expression :
         {"", "DRIVER_ROOT", "DRIVER_ROOT[@sourcefile='a.c']", "DRIVER_ROOT[not(rom)]",
          "DRIVER_ROOT[@name='beta'] | DRIVER_ROOT[driver/@savestate='supported']",
          "DRIVER_ROOT[@cloneof]", "DRIVER_ROOT[@isbios='no']", "DRIVER_ROOT[@name='none']"}) {
        const listing_outcome tree = read(expression, true);
        const listing_outcome stream = read(expression, false);
        EXPECT_EQ(stream.out, tree.out) << expression;
        EXPECT_EQ(stream.records, tree.records) << expression;
        EXPECT_EQ(stream.xpath_results, tree.xpath_results) << expression;
        EXPECT_EQ(stream.facts.app_type, tree.facts.app_type);
        EXPECT_EQ(stream.facts.build, tree.facts.build);
        EXPECT_EQ(stream.facts.debug_build, tree.facts.debug_build);
        EXPECT_FALSE(tree.records.empty() && std::string(expression).empty());
    }
}

TEST_F(ListingStreamTest, BrokenAndUnknownListingsAsOnTheTree) {
    struct {
        const char* name;
        std::string listing;
    } cases[] = {
        {"cut in the middle",
         "<nolt build=\"1\"><machine name=\"a\" sourcefile=\"a.c\"/><machine name=\"b\" sourc"},
        {"unknown root", "<other build=\"1\"><machine name=\"a\" sourcefile=\"a.c\"/></other>"},
        {"unknown root, broken later", "<other><machine name=\"a\"/><x></other>"},
        {"invalid but well-formed",
         "<!DOCTYPE vemu [<!ELEMENT vemu (game*)><!ELEMENT game EMPTY>]>\n"
         "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game/></vemu>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        write_file(dir / "listing.xml", c.listing);
        for (const char* expression : {"", "DRIVER_ROOT[@name='a']"}) {
            const listing_outcome tree = read(expression, true);
            const listing_outcome stream = read(expression, false);
            EXPECT_EQ(stream.out, tree.out) << c.name << " " << expression;
            EXPECT_EQ(stream.records, tree.records) << c.name;
            EXPECT_EQ(stream.facts.app_type, tree.facts.app_type) << c.name;
            EXPECT_EQ(stream.facts.build, tree.facts.build) << c.name;
        }
    }
}
