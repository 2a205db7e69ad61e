/*
 * Holds the settings and the run state as two globals, and binds the key names to the fields of
 * the settings object. The table keeps pointers into g_settings rather than values, so a reader
 * that stores through it fills the global directly. Resetting assigns new contents to the same two
 * objects, which leaves those pointers valid.
 */
#include "settings.hpp"

runner_settings g_settings;
runner_state g_state;

const config_entry* settings_table() {
    runner_settings& s = g_settings;
    // Built once, on the first call; later calls give the same array. The type beside a key has to
    // match its field: k_config_text for a growable_string, k_config_integer for a number or flag.
    // The entry with the null name must stay last, since the array is handed out without its
    // length.
    static const config_entry table[] = {
        {"executable", k_config_text, &s.executable},
        {"str", k_config_text, &s.str},
        {"listxml_file", k_config_text, &s.listxml_file},
        {"use_autosave", k_config_integer, &s.use_autosave},
        {"use_ramsize", k_config_integer, &s.use_ramsize},
        {"write_mng", k_config_integer, &s.write_mng},
        {"use_valgrind", k_config_integer, &s.use_valgrind},
        {"rompath", k_config_text, &s.rompath},
        {"use_bios", k_config_integer, &s.use_bios},
        {"use_sound", k_config_integer, &s.use_sound},
        {"use_throttle", k_config_integer, &s.use_throttle},
        {"use_debug", k_config_integer, &s.use_debug},
        {"xpath_expr", k_config_text, &s.xpath_expr},
        {"use_devices", k_config_integer, &s.use_devices},
        {"hack_ftr", k_config_integer, &s.hack_ftr},
        {"hack_biospath", k_config_integer, &s.hack_biospath},
        {"hack_mngwrite", k_config_integer, &s.hack_mngwrite},
        {"use_nonrunnable", k_config_integer, &s.use_nonrunnable},
        {"output_folder", k_config_text, &s.output_folder},
        {"device_file", k_config_text, &s.device_file},
        {"use_isbios", k_config_integer, &s.use_isbios},
        {"store_output", k_config_integer, &s.store_output},
        {"clear_output_folder", k_config_integer, &s.clear_output_folder},
        {"test_createconfig", k_config_integer, &s.test_createconfig},
        {"additional_options", k_config_text, &s.additional_options},
        {"skip_mandatory", k_config_integer, &s.skip_mandatory},
        {"osdprocessors", k_config_integer, &s.osdprocessors},
        {"print_xpath_results", k_config_integer, &s.print_xpath_results},
        {"test_softreset", k_config_integer, &s.test_softreset},
        {"hack_strell", k_config_integer, &s.hack_strell},
        {"write_avi", k_config_integer, &s.write_avi},
        {"verbose", k_config_integer, &s.verbose},
        {"write_wav", k_config_integer, &s.write_wav},
        {"use_dipswitches", k_config_integer, &s.use_dipswitches},
        {"use_configurations", k_config_integer, &s.use_configurations},
        {"hashpath", k_config_text, &s.hashpath},
        {"use_softwarelist", k_config_integer, &s.use_softwarelist},
        {nullptr, -1, nullptr},
    };
    return table;
}

// The defaults that come back are not all zero: use_devices, test_createconfig and osdprocessors,
// for example, return to 1.
void reset_runner_globals() {
    g_settings = runner_settings{};
    g_state = runner_state{};
}
