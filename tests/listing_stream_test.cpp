/*
 * Checks that a machine listing read as a stream, whole or in pieces, gives what reading it as a
 * tree gives, and that streaming is chosen only for expressions that look no further than one
 * machine. The first test is a table over choose_listing_read alone. The others write listing.xml
 * into the fixture's directory before reading it, since the reads take it from there. Most then go
 * through expect_alike, which reads the file once on the tree and twice as a stream, reduces each
 * read to a listing_outcome and compares these. The piece tests also look at pieces_read, which
 * the last read sets.
 */
#include "runner/listing/listing_stream.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "runner/listing/selection.hpp"
#include "test_support.hpp"

using namespace test_support;

// The deciding question is whether a predicate could see past its own machine. A place counted
// among a machine's own roms stays inside, so [rom[position() = 1]/@name = 'a1'] streams, while
// [position() < 3] counts machines and needs the tree.
TEST(ChooseListingRead, OnlyExpressionsOnOneMachineStream) {
    struct {
        const char* expression;
        // Only the empty expression expects plain stream. A predicate whose value is a number goes
        // to the tree, because XPath compares such a number with the node's place: [count(rom)]
        // picks machines whose place equals their rom count, while [count(rom) > 1] is a plain yes
        // or no and streams.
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
        // The path of every machine written out is DRIVER_ROOT, as a step of its own.
        {"/nolt/machine[@name='a']", listing_read::stream_per_machine},
        {"/nolt/machine[biosset or ramoption]", listing_read::stream_per_machine},
        {"/vemu/game[@name='a'] | /vemu/game[@name='b']", listing_read::stream_per_machine},
        {"/nolt/machine", listing_read::stream_per_machine},
        {"/nolt/machine/rom", listing_read::tree},
        {"/nolt/machines[@name='a']", listing_read::tree},
        {"/nolt/machine[@name='a'] | DRIVER_ROOT", listing_read::tree},
        {"DRIVER_ROOT[@name='a'", listing_read::tree},
        {"DRIVER_ROOT[@name=]", listing_read::tree},
        {"DRIVER_ROOT[rom*2]", listing_read::tree},
        // A number in disguise, and paths from the root after an operator.
        {"DRIVER_ROOT[--1]", listing_read::tree},
        {"DRIVER_ROOT[-@name]", listing_read::tree},
        {"DRIVER_ROOT[(2)]", listing_read::tree},
        {"DRIVER_ROOT[@name and/nolt/machine[2]]", listing_read::tree},
        {"DRIVER_ROOT[@name or/nolt]", listing_read::tree},
        {"DRIVER_ROOT[@size div/nolt/machine[1]/@size > 1]", listing_read::tree},
        {"DRIVER_ROOT[@size mod//rom = 1]", listing_read::tree},
        {"DRIVER_ROOT[rom * /nolt > 1]", listing_read::tree},
        {"DRIVER_ROOT[lang('en')]", listing_read::tree},
        {"DRIVER_ROOT[count(position()) > 0]", listing_read::tree},
        {"DRIVER_ROOT[rom | /nolt]", listing_read::tree},
        {"DRIVER_ROOT[string(/nolt/@build) = 'x']", listing_read::tree},
        {"DRIVER_ROOT[@name = 'a' @name]", listing_read::tree},
        {"DRIVER_ROOT[unknown-function()]", listing_read::tree},
        // Within the machine, whatever the form.
        {"DRIVER_ROOT[rom[position() = 1]/@name = 'a1']", listing_read::stream_per_machine},
        {"DRIVER_ROOT[count(rom) > 1]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[.//instance]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[string-length(@name) - 1 > 3]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[@name != 'a' and (@cloneof or @romof)]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[rom[last()]][self::machine]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[child::rom or attribute::isbios = 'yes']", listing_read::stream_per_machine},
        {"DRIVER_ROOT[@name = concat('al', 'pha')]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[rom * 2 > 1]", listing_read::stream_per_machine},
        {"DRIVER_ROOT[text()]", listing_read::stream_per_machine},
    };
    for (const auto& c : cases) {
        // The choice is made from the text alone, with no listing at hand, so malformed
        // expressions such as DRIVER_ROOT[@name=] need an answer too, and theirs is the tree.
        EXPECT_EQ(choose_listing_read(c.expression), c.expected) << c.expression;
    }
}

namespace {

// What one read leaves behind, mostly as text, so that two reads can be compared with == and a
// failing comparison prints both sides.
struct listing_outcome {
    // Standard output captured while the listing was read and its notes were printed.
    std::string out;
    std::string err;                   // libxml2's messages
    std::vector<std::string> records;  // name, source file and parts of each record
    // The text of xpath_results.xml as this read left it.
    std::string xpath_results;
    listing_facts facts;
};

// Flattens a record to one line. A driver alpha from a.c with the bioses v1 and v2 gives "alpha
// a.c bios:v1 bios:v2", and a switch Lives with two values adds " dip:Lives/2". Of a switch's
// values only their number goes in, and a record with no name shows as "(none)", so that it
// differs from one whose name is empty.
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

// How a test reads the listing.
enum class way { tree, whole, pieces };

// The tests share this class but no state: googletest builds a new object for each test, so each
// begins with its own directory and a pieces_read of 0.
class ListingStreamTest : public ::testing::Test {
  protected:
    // Reads dir / "listing.xml" once in the given way and gathers all it printed, wrote and
    // returned. The two streamed ways take any expression handed in, so one that needs the tree
    // must be kept away from them by the caller.
    listing_outcome read(const std::string& expression, way how) {
        pass_plan pass;
        pass.settings.output_folder = dir.path();
        pass.settings.use_bios = 1;
        pass.settings.use_dipswitches = 1;
        pass.settings.print_xpath_results = 1;
        pass.writes_xpath_results = true;
        // With an empty expression the setting is left as it was made, so the read runs as one for
        // which no expression was given.
        if (!expression.empty()) {
            pass.settings.xpath_expr = expression;
        }
        // The results file of the read before must go first, or a read that writes none would be
        // credited with the old text and seem to agree.
        std::remove((dir / "xpath_results.xml").c_str());
        listing_outcome outcome;
        listing_result result;
        // Tiny pieces, so that even small listings are cut into many.
        listing_cutting cutting;
        // A smallest piece of 1 allows cutting nearly anywhere, while the huge value is more than
        // any test listing holds and so keeps it whole. The thread count is the same for both, so
        // whole and pieces differ in this one value.
        cutting.smallest_piece = how == way::pieces ? 1 : INT64_MAX / 4;
        cutting.threads = 3;
        // The captures are nested so that both streams are caught over the same stretch of work.
        // The notes have to be printed inside them, since a reader only collects its messages in
        // said and their text would otherwise be absent from the outcome.
        outcome.err = capture_stderr([&] {
            outcome.out = capture_stdout([&] {
                notes said;
                // The tree reader is not handed cutting. The streamed one also needs to be told
                // which kind of stream the expression calls for, and gets that from
                // choose_listing_read.
                result = how == way::tree ? read_listing_tree(pass, dir / "listing.xml", said)
                                          : read_listing_streamed(pass, dir / "listing.xml",
                                                                  choose_listing_read(expression),
                                                                  cutting, said);
                console::lines(said);
            });
        });
        // Filled in by the streamed reader by way of cutting. After a tree read this is just what
        // a new listing_cutting holds and tells nothing of the listing.
        pieces_read = cutting.pieces_read;
        for (const driver_info& d : result.drivers) {
            outcome.records.push_back(record_text(d));
        }
        outcome.xpath_results = read_file_text(dir / "xpath_results.xml");
        outcome.facts = result.facts;
        return outcome;
    }

    // Reads the listing on the tree, whole as a stream and in pieces, and expects the same
    // of all three.
    void expect_alike(const std::string& expression, const std::string& name) {
        // The tree is the yardstick, so it is read once and both streams are held against the same
        // outcome.
        const listing_outcome tree = read(expression, way::tree);
        // Pieces come last on purpose: pieces_read keeps the number of the latest read, and
        // PiecesReadExactlyAsTheWhole looks at it as soon as this method returns.
        for (const way how : {way::whole, way::pieces}) {
            const listing_outcome stream = read(expression, how);
            const std::string label =
                name + (how == way::whole ? " whole " : " pieces ") + expression;
            EXPECT_EQ(stream.out, tree.out) << label;
            EXPECT_EQ(stream.err, tree.err) << label;
            EXPECT_EQ(stream.records, tree.records) << label;
            EXPECT_EQ(stream.xpath_results, tree.xpath_results) << label;
            // The facts are compared field by field, so a field added to listing_facts is not
            // covered until it gets a line here.
            EXPECT_EQ(stream.facts.app_type, tree.facts.app_type) << label;
            EXPECT_EQ(stream.facts.build, tree.facts.build) << label;
            EXPECT_EQ(stream.facts.debug_build, tree.facts.debug_build) << label;
            EXPECT_EQ(stream.facts.config_version, tree.facts.config_version) << label;
        }
    }

    // Holds the listing and is also the output folder of each pass, which is where
    // xpath_results.xml is looked for.
    scoped_temp_dir dir;
    int pieces_read = 0;  // by the last read
};

TEST_F(ListingStreamTest, StreamAndTreeGiveTheSameResults) {
    // The listing mixes ordinary machines with awkward ones: a name with a path in it, one not
    // runnable, one with no source file, and a bogus element the DTD does not declare, which makes
    // the listing invalid though well-formed. So messages and refusals are compared as well as
    // records.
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
    // No machine writes isbios="no" itself, so [@isbios='no'] can match only through the default
    // in the DTD. The last expression matches nothing, which covers an empty selection.
    for (const char* expression :
         {"", "DRIVER_ROOT", "DRIVER_ROOT[@sourcefile='a.c']", "DRIVER_ROOT[not(rom)]",
          "DRIVER_ROOT[@name='beta'] | DRIVER_ROOT[driver/@savestate='supported']",
          "DRIVER_ROOT[@cloneof]", "DRIVER_ROOT[@isbios='no']", "DRIVER_ROOT[@name='none']"}) {
        expect_alike(expression, "");
        // Guards against three empty results agreeing with each other: without an expression the
        // tree has to give at least one record. With an expression an empty result is allowed.
        EXPECT_FALSE(read(expression, way::tree).records.empty() &&
                     std::string(expression).empty());
    }
}

// Here read_listing makes its own choice of reading, and its machines must be those the tree
// reader selects. A wrong choice in choose_listing_read would show as a wrong selection.
TEST_F(ListingStreamTest, EveryExpressionSelectsAsOnTheTree) {
    std::string listing = "<nolt>\n";
    // Sizes run 0, 1, 2, 3 and round again, so [@size = 2] picks m2, m6 and so on up to m26, seven
    // machines spread over the listing.
    for (int i = 0; i < 30; ++i) {
        listing += "  <machine name=\"m" + std::to_string(i) + "\" sourcefile=\"s.c\" size=\"" +
                   std::to_string(i % 4) + "\"><rom name=\"r\"/></machine>\n";
    }
    write_file(dir / "listing.xml", listing + "</nolt>\n");
    // Several of these depend on a machine's place. [--1] is the number 1 and picks m0, and [--2]
    // picks m1. In the div expression the third machine is m2 with size 2, so m2 itself gives 2 /
    // 2 = 1 against its place 3, and no machine matches. The /vemu/game path finds nothing under a
    // nolt root.
    for (const char* expression :
         {"DRIVER_ROOT[--1]", "DRIVER_ROOT[--2]", "DRIVER_ROOT[@name and/nolt/machine[2]]",
          "DRIVER_ROOT[@name or/nolt/machine[40]]", "DRIVER_ROOT[@size div/nolt/machine[3]/@size]",
          "DRIVER_ROOT[@size = 2]", "DRIVER_ROOT[rom[1]]", "/nolt/machine[@size = 2]",
          "/vemu/game[@size = 2]"}) {
        pass_plan tree_ctx;
        pass_plan chosen_ctx;
        tree_ctx.settings.xpath_expr = chosen_ctx.settings.xpath_expr = expression;
        std::vector<std::string> tree;
        std::vector<std::string> chosen;
        // What is printed is caught only to keep the test's output quiet; expect_alike is where
        // messages are compared.
        capture_stderr([&] {
            capture_stdout([&] {
                notes said;
                for (const driver_info& d :
                     read_listing_tree(tree_ctx, dir / "listing.xml", said).drivers) {
                    // Every machine written above has a name, so it can be taken without a check.
                    tree.push_back(*d.name);
                }
                for (const driver_info& d :
                     read_listing(chosen_ctx, dir / "listing.xml", said).drivers) {
                    chosen.push_back(*d.name);
                }
            });
        });
        // Comparing the vectors checks the order of the machines and any repeats, not just which
        // were selected.
        EXPECT_EQ(chosen, tree) << expression;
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
        {"a machine held by an entity",
         "<!DOCTYPE nolt [<!ENTITY m \"<machine name='e' sourcefile='e.c'/>\">]>\n"
         "<nolt><machine name=\"a\" sourcefile=\"a.c\"/>&m;</nolt>"},
    };
    for (const auto& c : cases) {
        write_file(dir / "listing.xml", c.listing);
        // The two expressions take the two kinds of stream, the plain one and the one per machine,
        // so each broken listing goes through both.
        for (const char* expression : {"", "DRIVER_ROOT[@name='a']"}) {
            expect_alike(expression, c.name);
        }
    }
    // Such a listing is refused, naming the entity, rather than read without its machine.
    const listing_outcome held = read("", way::whole);
    // This read finds the listing that the last row of the table left on disk, so the entity row
    // has to stay last.
    EXPECT_NE(held.out.find("the listing's entity 'm' holds markup, which is not read\n"
                            "could not parse -listxml output\n"),
              std::string::npos)
        << held.out;
    // Machine a stands before the entity and would be readable by itself, yet it is not kept
    // either: the refusal covers the whole listing.
    EXPECT_TRUE(held.records.empty());
}

// Machine b is in the other namespace by its prefix and c by a default namespace of its own, so an
// unprefixed element name alone is not enough to make a machine. Only a and d count.
TEST_F(ListingStreamTest, MachinesInAnotherNamespaceAreNoMachinesOnAnyPath) {
    write_file(dir / "listing.xml",
               "<nolt xmlns:o=\"urn:other\"><machine name=\"a\" sourcefile=\"a.c\"/>"
               "<o:machine name=\"b\" sourcefile=\"b.c\"/>"
               "<machine xmlns=\"urn:other\" name=\"c\" sourcefile=\"c.c\"/>"
               "<machine name=\"d\" sourcefile=\"d.c\"/></nolt>");
    for (const char* expression :
         {"", "DRIVER_ROOT", "/nolt/machine", "DRIVER_ROOT[@sourcefile]"}) {
        // Only expressions that can be streamed go to expect_alike, because it would stream the
        // others as well.
        if (choose_listing_read(expression) != listing_read::tree) {
            expect_alike(expression, "namespaces");
        }
        // Agreement alone would not show that b and c are left out, so the tree's records are also
        // pinned to exact text, in the form record_text gives.
        EXPECT_EQ(read(expression, way::tree).records, (std::vector<std::string>{"a a.c", "d d.c"}))
            << expression;
    }
}

namespace {

// Shared by the DTD inside the listing, which head_with builds, and by nolt.dtd on disk. The root
// element is not declared here, because each user writes its own content model for it.
constexpr const char* k_piece_types = R"x(<!ELEMENT machine (rom*, dipswitch*)>
<!ATTLIST machine name CDATA #REQUIRED sourcefile CDATA #IMPLIED isbios (yes|no) "no">
<!ELEMENT rom EMPTY><!ATTLIST rom name CDATA #REQUIRED>
<!ELEMENT dipswitch (dipvalue*)><!ATTLIST dipswitch name CDATA #REQUIRED tag CDATA #IMPLIED
          mask CDATA #IMPLIED>
<!ELEMENT dipvalue EMPTY><!ATTLIST dipvalue name CDATA #REQUIRED value CDATA #REQUIRED
          default (yes|no) "no">
)x";

// A listing of `count` machines; `machine` may give the text of one of them instead.
std::string piece_listing(const std::string& head, int count,
                          const std::function<std::string(int)>& machine = {},
                          const std::string& end = "</nolt>\n") {
    // The given end takes the place of the closing tag, which lets a caller cut the listing short
    // or add something after the root. Nothing is added to close the root in that case.
    std::string text = head;
    for (int i = 0; i < count; ++i) {
        // An empty text from the callback, or no callback at all, means the ordinary machine, so a
        // caller need only answer for the places it wants changed.
        std::string own = machine ? machine(i) : std::string();
        if (own.empty()) {
            // Machine 7, for example, is m7 from b.c with the rom r7 and a second switch value of
            // 3, since 7 % 3 is 1 and 7 % 4 is 3. Values that vary with the number make a lost,
            // repeated or misplaced machine show in the results.
            const std::string n = std::to_string(i);
            own = "\t<machine name=\"m" + n + "\" sourcefile=\"" + (i % 3 == 0 ? "a" : "b") +
                  ".c\">\n\t\t<rom name=\"r" + n +
                  "\"/>\n\t\t<dipswitch name=\"Lives\" tag=\"T\" " +
                  "mask=\"3\"><dipvalue name=\"3\" value=\"0\" default=\"yes\"/>\n\t\t\t" +
                  "<dipvalue name=\"5\" value=\"" + std::to_string(i % 4) + "\"/></dipswitch>\n" +
                  "\t</machine>\n";
        }
        text += own;
    }
    return text + end;
}

// The root's content model is put in as written, so "(machine)+" becomes <!ELEMENT nolt
// (machine)+>. What is given as more lands inside the DTD after the shared types, where a further
// ATTLIST for rom or machine adds to the attributes already declared. The XML declaration must
// stay alone on the first line, because the encoding cases cut the head at its first line feed to
// put their own in front.
std::string head_with(const std::string& root_content, const std::string& more = "") {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE nolt [\n<!ELEMENT nolt " + root_content +
           ">\n<!ATTLIST nolt build CDATA #IMPLIED>\n" + k_piece_types + more +
           "]>\n<nolt build=\"1 (pieces)\">\n";
}

// Expects text with plain line feeds; a CR already there would be doubled.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

}  // namespace

// However a listing is cut, the outcome must equal the tree's. The table also fixes which listings
// may be cut at all: those where a piece read by itself could miss something, such as a repeated
// ID or an error near the end, must end up read whole.
TEST_F(ListingStreamTest, PiecesReadExactlyAsTheWhole) {
    // With any, only the results are compared and the number of pieces is left open.
    enum class cut_in { yes, no, any };  // whether the listing is read in pieces in the end
    const std::string head = head_with("(machine*)");
    struct {
        const char* name;
        std::string listing;
        cut_in cut;
    } cases[] = {
        {"valid", piece_listing(head, 90), cut_in::yes},
        // Every piece loads the external subset again.
        {"an external subset",
         piece_listing("<?xml version=\"1.0\"?>\n<!DOCTYPE nolt SYSTEM \"nolt.dtd\">\n"
                       "<nolt build=\"1 (pieces)\">\n",
                       90),
         cut_in::yes},
        {"one or more, as (machine)+", piece_listing(head_with("(machine)+"), 90), cut_in::yes},
        {"a choice",
         piece_listing(head_with("(machine|device)*", "<!ELEMENT device EMPTY>\n"), 90,
                       [](int i) { return i % 7 == 0 ? "\t<device/>\n" : ""; }),
         cut_in::yes},
        {"CR LF line ends", with_crlf(piece_listing(head, 90)), cut_in::yes},
        {"byte order mark and UTF-8 declared",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
             piece_listing(head.substr(head.find('\n')), 90),
         cut_in::yes},
        {"comments, processing instructions and text between machines",
         piece_listing(head, 90,
                       [](int i) {
                           // Replaces nine of the 90 machines, numbers 5, 15 and on to 85. The
                           // comment and the CDATA section both hold a machine start tag at the
                           // start of a line, which is text and not a machine.
                           return i % 10 == 5 ? "\t<!-- \n<machine name=\"hidden\"> -->\n\t<?pi "
                                                "x?>\n<![CDATA[\n<machine name=\"c\">\n]]>\n"
                                              : "";
                       }),
         cut_in::no},
        {"machine start tags inside a comment",
         piece_listing(head, 90,
                       [](int i) {
                           // Comments are allowed between machines, so this listing stays valid;
                           // the start tags in the comment are only a lure for a search for places
                           // to cut.
                           return i == 40
                                      ? "\t<!--\n<machine name=\"x\">\n<machine name=\"y\">\n-->\n"
                                      : "";
                       }),
         cut_in::any},
        {"an invalid machine near the end",
         piece_listing(head, 90,
                       [](int i) { return i == 85 ? "\t<machine sourcefile=\"q.c\"/>\n" : ""; }),
         cut_in::no},
        {"an undeclared element between machines",
         piece_listing(head, 90, [](int i) { return i == 30 ? "\t<extra/>\n" : ""; }), cut_in::no},
        {"cut off near the end", piece_listing(head, 90, {}, "\t<machine name=\"last\" sou"),
         cut_in::no},
        {"a second root", piece_listing(head, 90, {}, "</nolt>\n<nolt/>\n"), cut_in::no},
        {"an ID attribute",
         piece_listing(
             head_with("(machine*)", "<!ATTLIST rom id ID #IMPLIED>\n"), 90,
             [](int i) {
                 // Machines 1, 31 and 61 carry the same ID. That breaks the rule that an ID is
                 // unique in the document, which a piece holding just one of them could not
                 // notice.
                 return i % 30 == 1
                            ? "\t<machine name=\"i\"><rom name=\"r\" id=\"same\"/></machine>\n"
                            : "";
             }),
         cut_in::no},
        {"ID references, checked at the end",
         piece_listing(head_with("(machine*)",
                                 "<!ATTLIST machine cloneof IDREF #IMPLIED "
                                 "id ID #IMPLIED>\n"),
                       90,
                       [](int i) {
                           // Machine 70 refers to an ID that stands far before it at machine 3,
                           // and machine 80 to one that exists nowhere. Telling the good reference
                           // from the bad takes the IDs of the whole document.
                           return i == 3    ? "\t<machine name=\"p\" id=\"p\"/>\n"
                                  : i == 70 ? "\t<machine name=\"c\" cloneof=\"p\"/>\n"
                                  : i == 80 ? "\t<machine name=\"d\" cloneof=\"none\"/>\n"
                                            : "";
                       }),
         cut_in::no},
        {"xml:id on machines",
         piece_listing(
             head_with("(machine*)", "<!ATTLIST machine xml:id ID #IMPLIED>\n"), 90,
             [](int i) { return i % 30 == 2 ? "\t<machine name=\"x\" xml:id=\"same\"/>\n" : ""; }),
         cut_in::no},
        {"an entity",
         piece_listing(head_with("(machine*)", "<!ENTITY maker \"Maker\">\n"), 90,
                       [](int i) { return i == 60 ? "\t<machine name=\"&maker;\"/>\n" : ""; }),
         cut_in::no},
        {"entities with elements, in a machine and between machines",
         piece_listing(
             head_with("(machine*)",
                       "<!ENTITY roms \"<rom name='e1'/><rom name='e2'/>\">\n"
                       "<!ENTITY more \"<machine name='ent' sourcefile='a.c'/>\">\n"),
             90,
             [](int i) {
                 // Each entity is used twice, at machines 10 and 30 for the roms and 20 and 30 for
                 // the whole machine, so a later use is checked as well as the first.
                 return i == 10   ? "\t<machine name=\"e\" sourcefile=\"a.c\">&roms;</machine>\n"
                        : i == 20 ? "\t&more;\n"
                        : i == 30 ? "\t<machine name=\"f\" "
                                    "sourcefile=\"a.c\">&roms;</machine>\n\t&more;\n"
                                  : "";
             }),
         cut_in::no},
        {"a root of a sequence", piece_listing(head_with("(machine, machine*)"), 90), cut_in::no},
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
             piece_listing(head.substr(head.find('\n')), 90,
                           [](int i) { return i == 50 ? "\t<machine name=\"caf\xE9\"/>\n" : ""; }),
         cut_in::no},
    };
    // Written before the loop and beside listing.xml, because the system identifier "nolt.dtd" is
    // relative to the listing that names it.
    write_file(dir / "nolt.dtd", std::string("<!ELEMENT nolt (machine*)>\n"
                                             "<!ATTLIST nolt build CDATA #IMPLIED>\n") +
                                     k_piece_types);
    for (const auto& c : cases) {
        write_file(dir / "listing.xml", c.listing);
        // In an unchanged listing the second expression selects 31 of the 90 machines: the 30
        // whose number divides by three, which come from a.c, and m7, which comes from b.c.
        for (const char* expression : {"", "DRIVER_ROOT[@sourcefile='a.c' or @name='m7']"}) {
            expect_alike(expression, c.name);
            if (c.cut == cut_in::yes) {
                // More than one piece proves that cutting took place, so agreement with the tree
                // was not reached by quietly reading the listing whole.
                EXPECT_GT(pieces_read, 1) << c.name;
            } else if (c.cut == cut_in::no) {
                // A listing read whole in the end reports 0 pieces, not 1, even though the
                // smallest piece asked for was 1.
                EXPECT_EQ(pieces_read, 0) << c.name;
            }
        }
    }
}
