/*
 * Checks the cfg file written for a machine when a run sets one of its dip switches or
 * configurations. The fixture builds a run by hand, with pointers to a switch and its chosen
 * value, and write() reports whether the file under the run folder changed. The environment
 * supplies the version number that goes into the file.
 */
#include "runner/run/switch_cfg.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/console.hpp"
#include "common/platform.hpp"
#include "runner/run/environment.hpp"
#include "test_support.hpp"

using namespace test_support;

class SwitchCfgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        environment = run_environment{};
        slot.run_folder = dir / "run";
        make_dirs(dir / "run");
        // The run keeps a pointer, so the fixture's name has to live as long as the run does.
        run.name = &name;
    }
    // 1 when the call wrote the machine's cfg file anew, 0 when it wrote nothing; a failure
    // is printed as the run prints it.
    int write(switch_kind kind, std::string* out = nullptr) {
        const std::string path = dir / "run/cfg/m1.cfg";
        // The earlier content is kept to tell a call that wrote the file from one that succeeded
        // without writing.
        const std::optional<std::string> before =
            exists(path) ? std::optional<std::string>(read_file_text(path)) : std::nullopt;
        status written;
        const std::string printed = capture_stdout([&] {
            written = write_switch_cfg(environment, slot, run, kind);
            if (!written) {
                console::line(written.error());
            }
        });
        if (out != nullptr) {
            *out = printed;
        }
        // Writing the same content again also counts as 0, so a test that expects 1 must start
        // from no file or a different one.
        return written && exists(path) && read_file_text(path) != before ? 1 : 0;
    }
    std::string cfg() const { return read_file_text(dir / "run/cfg/m1.cfg"); }

    scoped_temp_dir dir;
    std::optional<std::string> name = std::string("m1");
    run_info run;
    run_environment environment;
    run_slot slot;
};

TEST_F(SwitchCfgTest, ConfigurationWithNegativeNumbersAndNoTag) {
    const switch_info config{std::string("C"), std::nullopt, -8, -1, {}};
    const switch_value value{std::string("v"), -2};
    run.configuration = &config;
    run.confsetting = &value;
    // Only a configuration is set, so asking for the dip switch writes nothing and does not even
    // create the cfg folder.
    EXPECT_EQ(write(switch_kind::dip), 0);
    EXPECT_FALSE(exists(dir / "run/cfg"));
    EXPECT_EQ(write(switch_kind::config), 1);
    // A missing tag is written as an empty attribute, and negative numbers keep their sign.
    EXPECT_EQ(cfg(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<vemuconfig version=\"10\">\n"
              "  <system name=\"m1\">\n"
              "    <input>\n"
              "      <port tag=\"\" type=\"CONFIG\" mask=\"-8\" defvalue=\"-1\" value=\"-2\"/>\n"
              "    </input>\n"
              "  </system>\n"
              "</vemuconfig>\n");
    // A kind that is neither of the two used above leaves the file as it was.
    EXPECT_EQ(write(static_cast<switch_kind>(3)), 0);
}

TEST_F(SwitchCfgTest, ExistingFolderAndFileAndUnknownVersion) {
    const switch_info dip{std::string("D"), std::string("<T&>"), 3, 1, {}};
    const switch_value value{std::string("v"), 2};
    run.dipswitch = &dip;
    run.dipvalue = &value;
    make_dirs(dir / "run/cfg");
    // Far longer than the new document, so any old text left behind it would show up as a row of
    // x.
    write_file(dir / "run/cfg/m1.cfg", std::string(4000, 'x'));
    EXPECT_EQ(write(switch_kind::dip), 1);
    EXPECT_NE(cfg().find("<port tag=\"&lt;T&amp;&gt;\" type=\"DIPSWITCH\" mask=\"3\" "
                         "defvalue=\"1\" value=\"2\"/>"),
              std::string::npos);
    EXPECT_EQ(cfg().find("xxxx"), std::string::npos);

    // The file is removed first, so that its absence afterwards shows the refused version wrote
    // nothing.
    std::remove((dir / "run/cfg/m1.cfg").c_str());
    environment.listing.config_version = 9;
    std::string out;
    EXPECT_EQ(write(switch_kind::dip, &out), 0);
    EXPECT_EQ(out, "unknown 'vemuconfig' version\n");
    EXPECT_FALSE(exists(dir / "run/cfg/m1.cfg"));
}
