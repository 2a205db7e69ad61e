/*
 * Checks how the placeholder in an XPath expression is expanded and how a listing in XML becomes a
 * list of drivers plus facts about the emulator. The fixture's read() writes the given XML to a
 * temporary folder, prints the two heading lines, reads the file with the current plan and keeps
 * the facts, so a test can compare drivers, facts and printed text from one call. Settings steer
 * what is read, so a test sets them on the plan before it calls read().
 */
#include "runner/listing/selection.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "runner/listing/xpath_expression.hpp"
#include "runner/plan/pass_plan.hpp"
#include "test_support.hpp"

using namespace test_support;

// The flavour alone picks the path put in. Two placeholders side by side are both replaced, and a
// name one letter short is left as it is.
TEST(ExpandXPath, PlaceholderBecomesTheMachinePath) {
    struct {
        const char* expression;
        flavour app_type;
        const char* expected;
    } cases[] = {
        {"DRIVER_ROOT[@name='a']", flavour::nolt, "/nolt/machine[@name='a']"},
        {"DRIVER_ROOT[@sourcefile='x.c'] | DRIVER_ROOT[@name='y']", flavour::nolt,
         "/nolt/machine[@sourcefile='x.c'] | /nolt/machine[@name='y']"},
        {"count(DRIVER_ROOT)", flavour::vemu, "count(/vemu/game)"},
        {"/vemu/game[@name='DRIVER_ROO']", flavour::vemu, "/vemu/game[@name='DRIVER_ROO']"},
        {"DRIVER_ROOTDRIVER_ROOT", flavour::vemu, "/vemu/game/vemu/game"},
        {"", flavour::nolt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_xpath(c.expression, c.app_type), c.expected);
    }
}

class ReadListingTest : public ::testing::Test {
  protected:
    void SetUp() override { pass = pass_plan{}; }
    // Each call replaces the facts and the text of the call before, so check those first.
    driver_list read(const std::string& listing, std::string& out) {
        write_file(dir / "listing.xml", listing);
        driver_list drivers;
        // As the pass takes it: the listing's lines after "parsing -listxml output", its
        // facts into the context.
        out = capture_stdout([&] {
            console::line("");
            console::line("parsing -listxml output");
            notes said;
            listing_result result = read_listing(pass, dir / "listing.xml", said);
            // The notes gathered while reading are printed inside the capture, so they follow the
            // two heading lines in the compared text.
            console::lines(said);
            facts = result.facts;
            drivers = std::move(result.drivers);
        });
        return drivers;
    }
    scoped_temp_dir dir;
    pass_plan pass;
    listing_facts facts;
};

TEST_F(ReadListingTest, RootDecidesTypeBuildAndConfigVersion) {
    std::string out;
    auto drivers = read(
        "<vemu build=\"2\" vemuconfig=\"11x\"><game name=\"g\" sourcefile=\"g.c\"/>text</vemu>",
        out);
    EXPECT_EQ(out, "\nparsing -listxml output\nbuild: 2\n");
    EXPECT_EQ(facts.app_type, flavour::vemu);
    // The digits at the front count and the rest is dropped: "11x" gives 11.
    EXPECT_EQ(facts.config_version, 11);
    EXPECT_EQ(facts.debug_build, 0);
    ASSERT_EQ(drivers.size(), 1u);

    pass = pass_plan{};
    drivers = read("<nolt debug=\"yes\"><machine name=\"m\" sourcefile=\"m.c\"/></nolt>", out);
    EXPECT_EQ(out, "\nparsing -listxml output\n");
    EXPECT_EQ(facts.app_type, flavour::nolt);
    // Without the attribute on the root the version is 10.
    EXPECT_EQ(facts.config_version, 10);
    EXPECT_EQ(facts.debug_build, 1);
    // No build attribute means no value at all, and no "build:" line in the output above.
    EXPECT_FALSE(facts.build.has_value());
}

TEST_F(ReadListingTest, DefaultsOfTheDocumentTypeAreNotFilledIn) {
    pass.settings.use_dipswitches = 1;
    std::string out;
    const auto drivers = read(R"(<?xml version="1.0"?>
<!DOCTYPE nolt [
<!ELEMENT nolt (machine*)>
<!ELEMENT machine (dipswitch*)>
<!ATTLIST machine name CDATA #REQUIRED sourcefile CDATA #IMPLIED runnable (yes|no) "no">
<!ELEMENT dipswitch (dipvalue*)>
<!ATTLIST dipswitch name CDATA #REQUIRED tag CDATA #REQUIRED mask CDATA #REQUIRED>
<!ELEMENT dipvalue EMPTY>
<!ATTLIST dipvalue name CDATA #REQUIRED value CDATA #REQUIRED default (yes|no) "no">
]>
<nolt><machine name="m" sourcefile="m.c"><dipswitch name="D" tag="T" mask="1">
<dipvalue name="a" value="0" default="yes"/><dipvalue name="b" value="1"/></dipswitch></machine></nolt>)",
                              out);
    // "runnable" defaults to "no" and "default" to "no" in the document type; neither counts.
    ASSERT_EQ(drivers.size(), 1u);
    // The switch is kept but its list of values is empty: "a" is marked as the default, and "b"
    // has no mark of its own in the listing.
    ASSERT_EQ(drivers[0].dipswitches.size(), 1u);
    EXPECT_TRUE(drivers[0].dipswitches[0].values.empty());
}

TEST_F(ReadListingTest, XPathResultsThatCannotBeWrittenAreSkipped) {
    pass.settings.xpath_expr = "DRIVER_ROOT";
    pass.settings.print_xpath_results = 1;
    pass.writes_xpath_results = true;
    // Nothing creates this folder, so the results file cannot be opened. That costs one printed
    // line; the selected driver is still returned.
    pass.settings.output_folder = dir / "missing";
    std::string out;
    const auto drivers = read("<vemu><game name=\"g\" sourcefile=\"g.c\"/></vemu>", out);
    EXPECT_EQ(drivers.size(), 1u);
    EXPECT_EQ(
        out,
        "\nparsing -listxml output\nthe selection looks at each machine alone: the listing "
        "is read machine by machine\nusing XPath expression: /vemu/game\nXPath found 1 nodes\n"
        "could not create '" +
            (dir / "missing/xpath_results.xml") +
            "': No such file or directory - XPath results not written\n");
}
