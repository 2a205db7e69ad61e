// Writes a synthetic "nolt" machine listing of the size of a real full one: an inline
// document type, machines with BIOS sets, RAM options, DIP switches, configurations,
// devices and software lists.

#include <cstdio>
#include <cstdlib>

// Prints the listing to standard output in one pass: the document type and the opening root tag,
// then one machine for each turn of the outer loop, then the closing tag. The values that vary are
// computed from the machine number m and the inner loop indexes, with no clock or random source,
// so the same count gives the same bytes on each run. Within a machine the elements must follow
// the order that the machine content model declares, from description to softwarelist; a
// validating parser would report a block moved out of its place.
int main(int argc, char** argv) {
    // A count that atoi cannot read becomes 0. The root then holds no machine, while the document
    // type asks for at least one, so a valid listing needs a count of 1 or more.
    const int machines = argc > 1 ? std::atoi(argv[1]) : 40000;
    // This text is itself a printf format without arguments, so a percent sign added to the
    // declarations, as for a parameter entity, has to be doubled. An element or attribute added to
    // the loop below needs its declaration here, or the listing is no longer valid.
    std::printf(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE nolt [\n"
        "<!ELEMENT nolt (machine+)>\n"
        "<!ATTLIST nolt build CDATA #IMPLIED debug (yes|no) \"no\" vemuconfig CDATA #REQUIRED>\n"
        "<!ELEMENT machine (description, year?, manufacturer?, biosset*, rom*, chip*, display*, "
        "sound?, "
        "input?, dipswitch*, configuration*, driver?, device*, ramoption*, softwarelist*)>\n"
        "<!ATTLIST machine name CDATA #REQUIRED sourcefile CDATA #IMPLIED isbios (yes|no) \"no\" "
        "runnable (yes|no) \"yes\" cloneof CDATA #IMPLIED romof CDATA #IMPLIED>\n"
        "<!ELEMENT description (#PCDATA)>\n<!ELEMENT year (#PCDATA)>\n<!ELEMENT manufacturer "
        "(#PCDATA)>\n"
        "<!ELEMENT biosset EMPTY>\n<!ATTLIST biosset name CDATA #REQUIRED description CDATA "
        "#REQUIRED "
        "default (yes|no) \"no\">\n"
        "<!ELEMENT rom EMPTY>\n<!ATTLIST rom name CDATA #REQUIRED size CDATA #REQUIRED crc CDATA "
        "#IMPLIED "
        "sha1 CDATA #IMPLIED region CDATA #IMPLIED offset CDATA #IMPLIED status "
        "(baddump|nodump|good) \"good\">\n"
        "<!ELEMENT chip EMPTY>\n<!ATTLIST chip name CDATA #REQUIRED tag CDATA #IMPLIED type "
        "(cpu|audio) "
        "#REQUIRED clock CDATA #IMPLIED>\n"
        "<!ELEMENT display EMPTY>\n<!ATTLIST display type (raster|vector|lcd|unknown) #REQUIRED "
        "rotate "
        "(0|90|180|270) #REQUIRED width CDATA #IMPLIED height CDATA #IMPLIED refresh CDATA "
        "#REQUIRED>\n"
        "<!ELEMENT sound EMPTY>\n<!ATTLIST sound channels CDATA #REQUIRED>\n"
        "<!ELEMENT input (control*)>\n<!ATTLIST input players CDATA #REQUIRED coins CDATA "
        "#IMPLIED>\n"
        "<!ELEMENT control EMPTY>\n<!ATTLIST control type CDATA #REQUIRED buttons CDATA #IMPLIED>\n"
        "<!ELEMENT dipswitch (dipvalue*)>\n<!ATTLIST dipswitch name CDATA #REQUIRED tag CDATA "
        "#REQUIRED "
        "mask CDATA #REQUIRED>\n"
        "<!ELEMENT dipvalue EMPTY>\n<!ATTLIST dipvalue name CDATA #REQUIRED value CDATA #REQUIRED "
        "default (yes|no) \"no\">\n"
        "<!ELEMENT configuration (confsetting*)>\n<!ATTLIST configuration name CDATA #REQUIRED tag "
        "CDATA "
        "#REQUIRED mask CDATA #REQUIRED>\n"
        "<!ELEMENT confsetting EMPTY>\n<!ATTLIST confsetting name CDATA #REQUIRED value CDATA "
        "#REQUIRED "
        "default (yes|no) \"no\">\n"
        "<!ELEMENT driver EMPTY>\n<!ATTLIST driver status (good|imperfect|preliminary) #REQUIRED "
        "savestate (supported|unsupported) #REQUIRED>\n"
        "<!ELEMENT device (instance*, extension*)>\n<!ATTLIST device type CDATA #REQUIRED tag "
        "CDATA "
        "#IMPLIED mandatory CDATA #IMPLIED interface CDATA #IMPLIED>\n"
        "<!ELEMENT instance EMPTY>\n<!ATTLIST instance name CDATA #REQUIRED briefname CDATA "
        "#REQUIRED>\n"
        "<!ELEMENT extension EMPTY>\n<!ATTLIST extension name CDATA #REQUIRED>\n"
        "<!ELEMENT ramoption (#PCDATA)>\n<!ATTLIST ramoption default CDATA #IMPLIED>\n"
        "<!ELEMENT softwarelist EMPTY>\n<!ATTLIST softwarelist name CDATA #REQUIRED status "
        "(original|compatible) #REQUIRED filter CDATA #IMPLIED>\n"
        "]>\n\n<nolt build=\"0.71 (synthetic)\" debug=\"no\" vemuconfig=\"10\">\n");
    for (int m = 0; m < machines; ++m) {
        // Ten machines in a row share a source file: 120 to 129 all name src/drv0012.c. The test
        // for 97 comes first, so machine 0, a multiple of both numbers, gets isbios and not
        // runnable="no"; machine 53 is the first to get the latter. The rest leave both attributes
        // to their declared defaults.
        std::printf("\t<machine name=\"m%05d\" sourcefile=\"src/drv%04d.c\"%s>\n", m, m / 10,
                    m % 97 == 0   ? " isbios=\"yes\""
                    : m % 53 == 0 ? " runnable=\"no\""
                                  : "");
        // The remainder keeps the year at two digits, from 1970 to 1999: machine 45 gets 70 + 15,
        // hence 1985.
        std::printf(
            "\t\t<description>Synthetic machine %d</description>\n\t\t<year>19%02d</year>\n"
            "\t\t<manufacturer>Maker %d</manufacturer>\n",
            m, 70 + m % 30, m % 200);
        for (int b = 0; b < 2; ++b) {
            std::printf("\t\t<biosset name=\"bios%d\" description=\"BIOS revision %d\"%s/>\n", b, b,
                        b == 0 ? " default=\"yes\"" : "");
        }
        for (int r = 0; r < 24; ++r) {
            // Sizes cycle through 4096, 8192, 16384, 32768 and 65536. As r stays below 31, m * 31
            // + r differs from ROM to ROM across the listing: ROM 5 of machine 2 gets 67, printed
            // as 00000043. Five words of eight digits give sha1 its usual 40 hexadecimal digits.
            std::printf(
                "\t\t<rom name=\"m%05d_%02d.bin\" size=\"%d\" crc=\"%08x\" "
                "sha1=\"%08x%08x%08x%08x%08x\" region=\"maincpu\" offset=\"%x\"/>\n",
                m, r, 4096 << (r % 5), m * 31 + r, m, r, m ^ r, m + r, m * r, r * 4096);
        }
        std::printf(
            "\t\t<chip type=\"cpu\" tag=\"maincpu\" name=\"Z80\" clock=\"4000000\"/>\n"
            "\t\t<chip type=\"audio\" tag=\"speaker\" name=\"Speaker\"/>\n"
            "\t\t<display type=\"raster\" rotate=\"0\" width=\"320\" height=\"240\" "
            "refresh=\"60.000000\"/>\n"
            "\t\t<sound channels=\"1\"/>\n"
            "\t\t<input players=\"2\" coins=\"1\"><control type=\"joy\" buttons=\"2\"/></input>\n");
        // Each switch owns two bits of its own, so the masks are 3, 12 and 48. The values are
        // shifted by the same amount to stay inside the mask: switch 1 offers 0, 4, 8 and 12.
        for (int d = 0; d < 3; ++d) {
            std::printf("\t\t<dipswitch name=\"Switch %d\" tag=\"DSW%d\" mask=\"%d\">\n", d, d,
                        3 << (2 * d));
            for (int v = 0; v < 4; ++v) {
                std::printf("\t\t\t<dipvalue name=\"Value %d\" value=\"%d\" default=\"%s\"/>\n", v,
                            v << (2 * d), v == 0 ? "yes" : "no");
            }
            std::printf("\t\t</dipswitch>\n");
        }
        std::printf(
            "\t\t<configuration name=\"Monitor\" tag=\"CONF\" mask=\"1\">\n"
            "\t\t\t<confsetting name=\"Colour\" value=\"0\" default=\"yes\"/>\n"
            "\t\t\t<confsetting name=\"Mono\" value=\"1\" "
            "default=\"no\"/>\n\t\t</configuration>\n");
        std::printf("\t\t<driver status=\"good\" savestate=\"%s\"/>\n",
                    m % 3 == 0 ? "supported" : "unsupported");
        // The interface repeats every 50 machines and matches the software list written at the end
        // of the machine: 123 has m23_cart in both places, so the two remainders must change
        // together.
        std::printf(
            "\t\t<device type=\"cartridge\" tag=\"cart\" interface=\"m%d_cart\"%s>\n"
            "\t\t\t<instance name=\"cartridge\" briefname=\"cart\"/>\n"
            "\t\t\t<extension name=\"bin\"/>\n\t\t\t<extension name=\"rom\"/>\n\t\t</device>\n",
            m % 50, m % 7 == 0 ? " mandatory=\"1\"" : "");
        std::printf(
            "\t\t<device type=\"floppydisk\" tag=\"flop\" interface=\"floppy_3_5\">\n"
            "\t\t\t<instance name=\"floppydisk\" briefname=\"flop\"/>\n\t\t\t<extension "
            "name=\"dsk\"/>\n"
            "\t\t</device>\n");
        std::printf(
            "\t\t<ramoption default=\"1\">64K</ramoption>\n\t\t<ramoption>128K</ramoption>\n"
            "\t\t<ramoption>256K</ramoption>\n");
        std::printf("\t\t<softwarelist name=\"m%d_cart\" status=\"original\"/>\n\t</machine>\n",
                    m % 50);
    }
    std::printf("</nolt>\n");
    return 0;
}
