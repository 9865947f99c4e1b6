/*
 * Checks where the user's settings live and how the chosen key pair is kept there, from the
 * environment variables down to the bytes of the file. The tests use real files in scratch folders
 * and read or write the key-pair file directly, so the format is pinned as well as the round trip.
 * An empty folder string means there is no place for settings, and saving, loading and resolving
 * must each cope with it.
 */
#include "app/services/user_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using testsupport::EnvOverride;

TEST(UserConfigFolder, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/clickvane"},
        {nullptr, "/home/u", "/home/u/.config/clickvane"},
        {"", "/home/u", "/home/u/.config/clickvane"},
        {"relative/cfg", "/home/u", "/home/u/.config/clickvane"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    // Only absolute paths count: "relative/cfg" with the home /home/u gives
    // /home/u/.config/clickvane, and a relative home with nothing else gives the empty folder.
    for (const Case& c : cases) {
        EnvOverride config("XDG_CONFIG_HOME", c.xdgConfigHome);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(UserConfigFolder(), c.folder) << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)")
                                                << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(KeyPairSetting, SavedLoadedAndResolved) {
    testsupport::ScratchDir scratch("settings");
    // Two levels are missing here, so saving has to make the parent as well.
    const std::string folder = scratch.path() + "/deep/clickvane";
    // Nothing saved: the default, and nothing written by asking.
    EXPECT_EQ(LoadKeyPair(folder), std::nullopt);
    EXPECT_EQ(ResolveKeyPair(std::nullopt, folder), input::KeyPair::UpDown);
    EXPECT_FALSE(fs::exists(folder));
    // A pair on the command line is used and remembered, the folder made.
    EXPECT_EQ(ResolveKeyPair(input::KeyPair::LeftRight, folder), input::KeyPair::LeftRight);
    EXPECT_EQ(ReadFile(fs::path(folder) / "key-pair"), "left-right\n");
    EXPECT_EQ(ResolveKeyPair(std::nullopt, folder), input::KeyPair::LeftRight);
    for (input::KeyPair pair : input::kAllKeyPairs) {
        ASSERT_TRUE(SaveKeyPair(folder, pair));
        EXPECT_EQ(LoadKeyPair(folder), pair);
    }
    // No folder: nothing saved, the asked pair still used.
    EXPECT_FALSE(SaveKeyPair("", input::KeyPair::LeftRight));
    EXPECT_EQ(ResolveKeyPair(input::KeyPair::LeftRight, ""), input::KeyPair::LeftRight);
    EXPECT_EQ(ResolveKeyPair(std::nullopt, ""), input::KeyPair::UpDown);
}

TEST(KeyPairSetting, AFileThatIsNotAPairIsIgnored) {
    testsupport::ScratchDir scratch("settings");
    const std::string folder = scratch.path();
    // Each text is close to a pair or far too long. The one with a NUL states its length, 10
    // letters and the NUL making 11, because a plain literal would end before it.
    for (std::string text :
         {std::string("sideways\n"), std::string(""), std::string("up-down\nx"),
          std::string(100000, 'u'), std::string("left-right\0", 11), std::string("LEFT-RIGHT\n")}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is loaded.
        std::ofstream(fs::path(folder) / "key-pair", std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(LoadKeyPair(folder), std::nullopt) << text.substr(0, 20);
        EXPECT_EQ(ResolveKeyPair(std::nullopt, folder), input::KeyPair::UpDown);
    }
    // A carriage return before the line break is accepted, unlike extra text after it.
    std::ofstream(fs::path(folder) / "key-pair", std::ios::binary | std::ios::trunc)
        << "pageup-pagedown\r\n";
    EXPECT_EQ(LoadKeyPair(folder), input::KeyPair::PageUpPageDown);
    // A folder in place of the file.
    fs::remove(fs::path(folder) / "key-pair");
    fs::create_directory(fs::path(folder) / "key-pair");
    EXPECT_EQ(LoadKeyPair(folder), std::nullopt);
    EXPECT_FALSE(SaveKeyPair(folder, input::KeyPair::LeftRight));
}

TEST(PortalTokenPath, IsInTheSettingsFolderWhichIsMade) {
    testsupport::ScratchDir scratch("settings");
    const std::string folder = scratch.path() + "/clickvane";
    // Asking for the path is what makes the folder; the token file itself is not checked for.
    EXPECT_EQ(PortalTokenPath(folder), folder + "/portal-restore-token");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(KeyBackendPlacesFor(folder).portalTokenPath, folder + "/portal-restore-token");
    EXPECT_EQ(KeyBackendPlacesFor(folder).uinputPath, "/dev/uinput");
    // Without a folder the path stays empty and does not become a file in the root.
    EXPECT_EQ(PortalTokenPath(""), "");
}

}  // namespace
}  // namespace clickvane
