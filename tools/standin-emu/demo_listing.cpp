/*
 * Holds an XML listing of five made-up machines as one constant text, with the document type that
 * describes it in front. The machines differ in what they carry, so a reader of the listing meets
 * elements both present and absent. alpha is the fullest, with BIOS sets, memory sizes, switches,
 * devices and a software list; beta has neither year nor manufacturer but a mandatory device;
 * gamma is marked not runnable; sysbios is marked as a BIOS and has no driver; delta has only a
 * description and a driver.
 */
#include "demo_listing.hpp"

// A raw string, so tabs, quotes and line breaks reach the reader as they stand, and a C++ comment
// inside would become part of the text. The XML delimiter is needed because the build attribute
// contains a parenthesis followed by a quote, which would end a plain raw string. The text starts
// right after the bracket, since an XML declaration must come first. Children of a machine keep
// the order its declaration sets. Both switches of alpha share a tag but not bits: mask 3 covers
// values 2 and 3, mask 12 covers 4 and 8.
const char* const k_demo_listing = R"XML(<?xml version="1.0"?>
<!DOCTYPE nolt [
<!ELEMENT nolt (machine+)>
	<!ATTLIST nolt build CDATA #IMPLIED>
	<!ATTLIST nolt debug (yes|no) "no">
	<!ATTLIST nolt vemuconfig CDATA #REQUIRED>
	<!ELEMENT machine (description, year?, manufacturer?, biosset*, driver?, ramoption*, dipswitch*, configuration*, device*, softwarelist*)>
		<!ATTLIST machine name CDATA #REQUIRED>
		<!ATTLIST machine sourcefile CDATA #IMPLIED>
		<!ATTLIST machine isbios (yes|no) "no">
		<!ATTLIST machine runnable (yes|no) "yes">
		<!ATTLIST machine cloneof CDATA #IMPLIED>
		<!ELEMENT description (#PCDATA)>
		<!ELEMENT year (#PCDATA)>
		<!ELEMENT manufacturer (#PCDATA)>
		<!ELEMENT biosset EMPTY>
			<!ATTLIST biosset name CDATA #REQUIRED>
			<!ATTLIST biosset description CDATA #REQUIRED>
			<!ATTLIST biosset default (yes|no) "no">
		<!ELEMENT driver EMPTY>
			<!ATTLIST driver status (good|imperfect|preliminary) #REQUIRED>
			<!ATTLIST driver savestate (supported|unsupported) #REQUIRED>
		<!ELEMENT ramoption (#PCDATA)>
			<!ATTLIST ramoption default CDATA #IMPLIED>
		<!ELEMENT dipswitch (dipvalue*)>
			<!ATTLIST dipswitch name CDATA #REQUIRED>
			<!ATTLIST dipswitch tag CDATA #REQUIRED>
			<!ATTLIST dipswitch mask CDATA #REQUIRED>
			<!ELEMENT dipvalue EMPTY>
				<!ATTLIST dipvalue name CDATA #REQUIRED>
				<!ATTLIST dipvalue value CDATA #REQUIRED>
				<!ATTLIST dipvalue default (yes|no) "no">
		<!ELEMENT configuration (confsetting*)>
			<!ATTLIST configuration name CDATA #REQUIRED>
			<!ATTLIST configuration tag CDATA #REQUIRED>
			<!ATTLIST configuration mask CDATA #REQUIRED>
			<!ELEMENT confsetting EMPTY>
				<!ATTLIST confsetting name CDATA #REQUIRED>
				<!ATTLIST confsetting value CDATA #REQUIRED>
				<!ATTLIST confsetting default (yes|no) "no">
		<!ELEMENT device (instance*, extension*)>
			<!ATTLIST device type CDATA #REQUIRED>
			<!ATTLIST device tag CDATA #IMPLIED>
			<!ATTLIST device mandatory CDATA #IMPLIED>
			<!ATTLIST device interface CDATA #IMPLIED>
			<!ELEMENT instance EMPTY>
				<!ATTLIST instance name CDATA #REQUIRED>
				<!ATTLIST instance briefname CDATA #REQUIRED>
			<!ELEMENT extension EMPTY>
				<!ATTLIST extension name CDATA #REQUIRED>
		<!ELEMENT softwarelist EMPTY>
			<!ATTLIST softwarelist name CDATA #REQUIRED>
			<!ATTLIST softwarelist status (original|compatible) #REQUIRED>
]>

<nolt build="0.71 (stand-in)" debug="no" vemuconfig="10">
	<machine name="alpha" sourcefile="alpha.c">
		<description>Alpha home computer</description>
		<year>1983</year>
		<manufacturer>Stand-in Systems</manufacturer>
		<biosset name="v1" description="BIOS v1" default="yes"/>
		<biosset name="v2" description="BIOS v2" default="no"/>
		<driver status="good" savestate="supported"/>
		<ramoption default="1">64K</ramoption>
		<ramoption>128K</ramoption>
		<ramoption>256K</ramoption>
		<dipswitch name="Lives" tag=":DSW" mask="3">
			<dipvalue name="3" value="3" default="yes"/>
			<dipvalue name="5" value="2" default="no"/>
		</dipswitch>
		<dipswitch name="Difficulty" tag=":DSW" mask="12">
			<dipvalue name="Easy" value="0" default="yes"/>
			<dipvalue name="Hard" value="4" default="no"/>
			<dipvalue name="Hardest" value="8" default="no"/>
		</dipswitch>
		<configuration name="Display" tag=":CONF" mask="1">
			<confsetting name="Colour" value="0" default="yes"/>
			<confsetting name="Monochrome" value="1" default="no"/>
		</configuration>
		<device type="cartridge" tag="cartslot" interface="alpha_cart">
			<instance name="cartridge" briefname="cart"/>
			<extension name="bin"/>
		</device>
		<device type="floppydisk" tag="fdc:0" interface="floppy_5_25">
			<instance name="floppydisk" briefname="flop"/>
			<extension name="dsk"/>
		</device>
		<softwarelist name="alpha_cart" status="original"/>
	</machine>
	<machine name="beta" sourcefile="beta.c">
		<description>Beta tape console</description>
		<biosset name="std" description="Standard" default="yes"/>
		<driver status="imperfect" savestate="unsupported"/>
		<ramoption default="1">16K</ramoption>
		<ramoption>32K</ramoption>
		<device type="cassette" tag="cassette" mandatory="1" interface="beta_cass">
			<instance name="cassette" briefname="cass"/>
			<extension name="wav"/>
		</device>
	</machine>
	<machine name="gamma" sourcefile="gamma.c" runnable="no">
		<description>Gamma (not runnable)</description>
		<driver status="preliminary" savestate="unsupported"/>
	</machine>
	<machine name="sysbios" sourcefile="sysbios.c" isbios="yes">
		<description>System BIOS</description>
		<biosset name="b1" description="BIOS 1" default="yes"/>
	</machine>
	<machine name="delta" sourcefile="delta.c">
		<description>Delta arcade board</description>
		<driver status="good" savestate="supported"/>
	</machine>
</nolt>
)XML";
