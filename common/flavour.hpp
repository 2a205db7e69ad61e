#pragma once

// The emulator's flavours, told apart by the root element of the machine listing, and what
// each calls the parts of the listing the kit reads: the one table of their names.

#include <span>
#include <string_view>

enum class flavour { unknown, vemu, nolt };

// An element of a machine's entry that names a component the machine is built of (a
// device it references, a chip), and the attribute that names it.
struct component_element {
    const char* element;
    const char* name_attribute;
    const char* shown;  // how the history names such a component: "device 'z80'"
};

// What a flavour calls the parts the kit uses: the listing's root, a machine's element,
// the path of every machine, the step that is one machine, the emulator INI, and the
// elements that name a machine's components.
struct flavour_names {
    const char* root;
    const char* machine;
    const char* machine_path;
    const char* machine_step;
    const char* ini_file;
    std::span<const component_element> components;
};

inline constexpr component_element k_component_elements[] = {
    {"device_ref", "name", "device"},
    {"chip", "name", "chip"},
};

// The names of a known flavour; none for the unknown one.
inline const flavour_names* names_of(flavour f) {
    static constexpr flavour_names k_vemu{"vemu",       "game",     "/vemu/game",
                                          "self::game", "vemu.ini", k_component_elements};
    static constexpr flavour_names k_nolt{"nolt",          "machine",  "/nolt/machine",
                                          "self::machine", "nolt.ini", k_component_elements};
    return f == flavour::vemu ? &k_vemu : f == flavour::nolt ? &k_nolt : nullptr;
}

// The flavour whose listing has this root element; unknown for any other.
inline flavour flavour_of_root(std::string_view root) {
    for (const flavour f : {flavour::vemu, flavour::nolt}) {
        if (root == names_of(f)->root) {
            return f;
        }
    }
    return flavour::unknown;
}
