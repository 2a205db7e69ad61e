#include "imagelist/image_list.hpp"

#include <libxml/tree.h>

#include <cstdio>
#include <string>

#include "common/console.hpp"
#include "common/xml.hpp"
#include "common/xml_text.hpp"

void add_image_entry(const image_list_data& data, const directory_entry& entry) {
    if (entry.kind == walk_unreadable) {
        console::line(entry.message);
    }
    if (entry.kind != walk_file) {
        return;
    }
    xmlNode* image = xmlNewChild(data.root, nullptr, to_xml("image"), nullptr);
    // A name that is not UTF-8 is listed in its Latin-1 reading, so the list stays readable.
    xmlNewProp(image, to_xml(data.type), to_xml(to_xml_text(entry.path)));
}

const program_description k_image_list_program{
    "quessel",
    "quessel <path> <output> <type>",
    "Lists the files of the folder <path> as the XML document <output>: one \"image\"\n"
    "element each, with the file's path in the attribute <type>.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "See quessel(1).\n",
    {}};

int image_list_main(int argc, char** argv) {
    if (argc != 4) {
        console::line("usage: quessel <path> <output> <type>");
        return 0;
    }
    const std::string folder = argv[1];
    const std::string output = argv[2];
    // The type names an attribute: anything else would make the list no XML at all.
    if (xmlValidateName(to_xml(argv[3]), 0) != 0) {
        console::print("'%s' is not an XML name - it cannot name the attribute\n", argv[3]);
        return 1;
    }
    xml_doc doc(xmlNewDoc(to_xml("1.0")));
    xmlNode* root = xmlNewNode(nullptr, to_xml("images"));
    xmlDocSetRootElement(doc.get(), root);

    image_list_data data{argv[3], root};
    parse_directory(folder, walk_depth::folder_only,
                    [&data](const directory_entry& e) { add_image_entry(data, e); });

    // Renamed into place once whole, so that a reader never sees half a list.
    if (const status saved = save_xml_document(doc.get(), output); !saved) {
        console::print("could not save '%s': %s\n", output.c_str(), saved.error().c_str());
        return 1;
    }
    return 0;
}
