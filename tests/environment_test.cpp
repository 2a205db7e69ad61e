#include "runner/run/environment.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "common/platform.hpp"
#include "runner/plan/pass_plan.hpp"
#include "test_support.hpp"

using namespace test_support;

// Starts each test with a 30 second run and the vemu flavour, and keeps the INI folder inside the
// temporary one so that nothing is written elsewhere.
class EnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pass = pass_plan{};
        pass.settings.str = "30";
        pass.temp_folder = dir.path();
        pass.ini_folder = dir / "dummy_ini";
        listing.app_type = flavour::vemu;
    }
    // The file's name depends on the flavour, which must be a known one here because the result is
    // dereferenced unchecked.
    std::string ini() { return read_file_text(dir / ("dummy_ini/" + *ini_name(listing.app_type))); }
    // Prepares the environment as the pass does, and gives what it printed.
    std::string prepare() {
        // A failure is only printed, not asserted; tests that need the outcome itself call
        // prepare_run_environment directly.
        return capture_stdout([this] {
            notes said;
            const expected<run_environment> prepared = prepare_run_environment(pass, listing, said);
            console::lines(said);
            if (!prepared) {
                console::line(prepared.error());
            }
        });
    }

    scoped_temp_dir dir;
    pass_plan pass;
    listing_facts listing;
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
    // This is set in the test's own process and not in the INI.
    EXPECT_EQ(platform::get_environment("OSDPROCESSORS"), "1");
    EXPECT_FALSE(exists(dir / "vtl_debugscript"));
}

// Compared with the default INI, the sound and throttle lines are gone, seconds_to_run has become
// frames_to_run, and the ROM path appears as biospath.
TEST_F(EnvironmentTest, EverySettingThatShowsInTheIni) {
    pass.settings.use_sound = 1;
    pass.settings.use_throttle = 1;
    pass.settings.hack_ftr = 1;
    pass.settings.str = "600";
    pass.settings.rompath = "/roms";
    pass.settings.hack_biospath = 1;
    pass.settings.hashpath = "/hash";
    pass.settings.use_debug = 1;
    pass.settings.test_softreset = 1;
    pass.settings.osdprocessors = 4;
    // The hashpath line needs this flavour; the next test sets the same path under vemu and gets
    // none.
    listing.app_type = flavour::nolt;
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
    // The reset has to stand before "go", which lets the emulator run on.
    EXPECT_EQ(read_file_text(dir / "vtl_debugscript"), "softreset\ngo\n");
    EXPECT_EQ(platform::get_environment("OSDPROCESSORS"), "4");
}

TEST_F(EnvironmentTest, HashpathOnlyForNoltAndRompathByDefault) {
    pass.settings.hashpath = "/hash";
    pass.settings.rompath = "/roms";
    pass.settings.use_debug = 1;
    prepare();
    EXPECT_EQ(ini().find("hashpath"), std::string::npos);
    EXPECT_NE(ini().find("rompath            /roms\n"), std::string::npos);
    // With the debugger but no soft reset, the script only starts the machine.
    EXPECT_EQ(read_file_text(dir / "vtl_debugscript"), "go\n");
}

// The setting is reported and then ignored: the INI is still created, and no script is written.
TEST_F(EnvironmentTest, SoftResetWithoutDebugger) {
    pass.settings.test_softreset = 1;
    EXPECT_EQ(
        prepare(),
        "'test_softreset' can only be used with 'use_debug'\n\ncreating 'dummy_root' INI\n\n");
    EXPECT_FALSE(exists(dir / "vtl_debugscript"));
}

TEST_F(EnvironmentTest, ExistingIniIsRewritten) {
    make_dirs(dir / "dummy_ini");
    // Longer than the new INI, so writing over it without cutting it off would leave some x
    // behind; none of the INI's own lines contains that letter.
    write_file(dir / "dummy_ini/vemu.ini", std::string(1000, 'x'));
    prepare();
    EXPECT_EQ(ini().substr(0, 5), "video");
    EXPECT_EQ(ini().find('x'), std::string::npos);
}

TEST_F(EnvironmentTest, FailuresEndTheRunner) {
    listing.app_type = flavour::unknown;
    std::optional<std::string> name;
    EXPECT_EQ(capture_stdout([&] {
                  const expected<std::string> named = ini_name(listing.app_type);
                  if (named) {
                      name = *named;
                  } else {
                      console::line(named.error());
                  }
              }),
              "invalid application type\n");
    // An unknown flavour gives an error instead of a made-up file name.
    EXPECT_FALSE(name);
    listing.app_type = flavour::vemu;
    // The parent folder "no" does not exist either, and only the last level is created, so this
    // fails with the system's own message.
    pass.ini_folder = dir / "no/such";
    notes said;
    const expected<run_environment> prepared = prepare_run_environment(pass, listing, said);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(),
              "could not create folder '" + (dir / "no/such") + "': No such file or directory");
}
