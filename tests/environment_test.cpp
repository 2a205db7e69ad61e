#include "environment.hpp"

#include <gtest/gtest.h>

#include "platform.hpp"
#include "settings.hpp"
#include "test_support.hpp"

using namespace test_support;

class EnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_runner_globals();
        g_settings.str = "30";
        g_state.temp_folder = dir.path();
        g_state.ini_folder = dir / "dummy_ini";
        g_state.app_type = k_app_vemu;
    }
    std::string ini() { return read_file_text(dir / ("dummy_ini/" + ini_name())); }
    std::string prepare() {
        return capture_stdout([] { prepare_run_environment(); });
    }

    scoped_temp_dir dir;
};

TEST_F(EnvironmentTest, DefaultIni) {
    EXPECT_EQ(prepare(), "\ncreating 'dummy_root' INI\n\n");
    EXPECT_EQ(ini(),
              "video              none\n"
              "sound              0\n"
              "throttle           0\n"
              "debug              0\n"
              "mouse              0\n"
              "window             1\n"
              "seconds_to_run     30\n");
    EXPECT_EQ(platform::get_environment("OSDPROCESSORS"), "1");
    EXPECT_FALSE(exists(dir / "vtl_debugscript"));
}

TEST_F(EnvironmentTest, EverySettingThatShowsInTheIni) {
    g_settings.use_sound = 1;
    g_settings.use_throttle = 1;
    g_settings.hack_ftr = 1;
    g_settings.str = "600";
    g_settings.rompath = "/roms";
    g_settings.hack_biospath = 1;
    g_settings.hashpath = "/hash";
    g_settings.use_debug = 1;
    g_settings.test_softreset = 1;
    g_settings.osdprocessors = 4;
    g_state.app_type = k_app_nolt;
    prepare();
    EXPECT_EQ(ini(),
              "video              none\n"
              "debug              1\n"
              "debugscript        " +
                  (dir / "vtl_debugscript") +
                  "\n"
                  "mouse              0\n"
                  "window             1\n"
                  "frames_to_run      600\n"
                  "biospath           /roms\n"
                  "hashpath            /hash\n");
    EXPECT_EQ(read_file_text(dir / "vtl_debugscript"), "softreset\ngo\n");
    EXPECT_EQ(platform::get_environment("OSDPROCESSORS"), "4");
}

TEST_F(EnvironmentTest, HashpathOnlyForNoltAndRompathByDefault) {
    g_settings.hashpath = "/hash";
    g_settings.rompath = "/roms";
    g_settings.use_debug = 1;
    prepare();
    EXPECT_EQ(ini().find("hashpath"), std::string::npos);
    EXPECT_NE(ini().find("rompath            /roms\n"), std::string::npos);
    EXPECT_EQ(read_file_text(dir / "vtl_debugscript"), "go\n");
}

TEST_F(EnvironmentTest, SoftResetWithoutDebugger) {
    g_settings.test_softreset = 1;
    EXPECT_EQ(
        prepare(),
        "'test_softreset' can only be used with 'use_debug'\n\ncreating 'dummy_root' INI\n\n");
    EXPECT_FALSE(exists(dir / "vtl_debugscript"));
}

TEST_F(EnvironmentTest, ExistingIniIsRewritten) {
    make_dirs(dir / "dummy_ini");
    write_file(dir / "dummy_ini/vemu.ini", std::string(1000, 'x'));
    prepare();
    EXPECT_EQ(ini().substr(0, 5), "video");
    EXPECT_EQ(ini().find('x'), std::string::npos);
}

TEST_F(EnvironmentTest, FailuresEndTheRunner) {
    g_state.app_type = k_app_unknown;
    EXPECT_EXIT(ini_name(), ::testing::ExitedWithCode(1), "");
    g_state.app_type = k_app_vemu;
    g_state.ini_folder = dir / "no/such";
    EXPECT_EXIT(prepare_run_environment(), ::testing::ExitedWithCode(1), "");
}
