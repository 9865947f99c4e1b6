// The exit clean-up on Windows, run for real by cmd.exe: folder names with
// everything cmd.exe treats specially, and Chinese ones, in a temporary
// folder whose own name is just as hostile.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/services/exit_cleanup.h"
#include "platform/os/os.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

// On Windows a path built from a plain std::string is read in the system's code page, which would
// garble names such as 张三. Passing the same bytes as char8_t marks them as UTF-8.
fs::path P(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class ScratchDir : public clickvane::testsupport::ScratchDir {
  public:
    ScratchDir() : clickvane::testsupport::ScratchDir("cleanup") {}
};

// Double quotes keep characters such as & and | literal for cmd.exe, but percent signs are still
// expanded in a batch file, so each one is doubled. A text with a double quote, a line break or a
// zero byte is refused with an empty result, which differs from the pair of quotes that an empty
// text gives.
TEST(ScriptQuote, DoubleQuotesWithPercentDoubledAndRefusesWhatNoPathHolds) {
    // The last row gives its length, 9, because a plain literal would end at the zero byte and
    // leave only "zero".
    const struct {
        std::string text;
        std::string quoted;
    } table[] = {
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"100%", "\"100%%\""},
        {"%PATH%", "\"%%PATH%%\""},
        {"a&b^c!(d)|<>", "\"a&b^c!(d)|<>\""},
        {"C:\\dir\\", "\"C:\\dir\\\""},
        {"say \"hi\"", ""},
        {"two\r\nlines", ""},
        {"line\nfeed", ""},
        {std::string("zero\0byte", 9), ""},
    };
    for (const auto& row : table) EXPECT_EQ(ScriptQuote(row.text), row.quoted) << row.text;
}

TEST(CleanupScriptText, TwoLinesFolderThenScript) {
    const std::string name = "Speed-12-34.bat";
    const std::string expected = "Rd /s /q \"C:\\Tools\\img\\\"\r\nDel /f /q \"Speed-12-34.bat\"";
    EXPECT_EQ(CleanupScriptText("C:\\Tools\\img", name), expected);
    // A trailing separator is not doubled, and forward slashes become backslashes.
    EXPECT_EQ(CleanupScriptText("C:\\Tools\\img\\", name), expected);
    EXPECT_EQ(CleanupScriptText("C:/Tools/img/", name), expected);
    // The percent sign is doubled inside the full command as well, so cmd.exe reads it back as a
    // single one.
    EXPECT_EQ(CleanupScriptText("C:\\50% (off)\\img", name),
              "Rd /s /q \"C:\\50%% (off)\\img\\\"\r\nDel /f /q \"Speed-12-34.bat\"");
    // No folder gives no script at all. With the separator added, an empty path would read as "\",
    // the root of the current drive.
    EXPECT_EQ(CleanupScriptText("", name), "");
    // The byte 0xFF never occurs in UTF-8, so this text cannot be turned into a path and the
    // result is empty.
    EXPECT_EQ(CleanupScriptText("C:\\bad\xff\\img", name), "");
}

TEST(CleanupScriptName, IsThisInstancesOwn) {
    EXPECT_EQ(CleanupScriptNameFor(4242, 7), "Speed-4242-7.bat");
    const std::string& name = CleanupScriptName();
    const std::string prefix = "Speed-" + std::to_string(GetCurrentProcessId()) + "-";
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_TRUE(name.ends_with(".bat")) << name;
    EXPECT_EQ(&CleanupScriptName(), &name);
}

TEST(RemoveFolderThroughScript, RemovesHostileFoldersAndLeavesNoScript) {
    const char* names[] = {
        "plain",   "with space", "a&b",          "caret^x",         "100%", "50%PATH%",
        "bang!x!", "(parens)",   "semi;comma,=", "a & mkdir pwned", "张三", "mixed 张三 & (x) 50%!",
    };
    ScratchDir scratch;
    // The script's own folder has a hostile name too, since cmd.exe must cope with that path as
    // well as with the one being removed.
    std::string temp = scratch.path() + "\\temp & 100% (张) !x!";
    std::string root = scratch.path() + "\\root";
    ASSERT_TRUE(os::MakeDirectories(temp));
    for (const char* name : names) {
        std::string folder = root + "\\" + name + "\\img";
        ASSERT_TRUE(os::MakeDirectories(folder + "\\deeper")) << name;
        // img2 begins with the same letters as img, so a removal that matched by prefix would take
        // it too.
        ASSERT_TRUE(os::MakeDirectories(root + "\\" + name + "\\img2")) << name;  // a look-alike
        std::ofstream(P(folder) / "1.png") << "png";
        // The folder is passed with a trailing separator here, the form that must not end up
        // doubled in the script.
        EXPECT_TRUE(RemoveFolderThroughScript(folder + "\\", temp)) << name;
        EXPECT_FALSE(fs::exists(P(folder))) << name;
        EXPECT_TRUE(fs::exists(P(root + "\\" + name + "\\img2"))) << name;
        EXPECT_FALSE(fs::exists(P(temp) / CleanupScriptName())) << name;
    }
    // If the & in "a & mkdir pwned" had split the command, cmd.exe would have made a folder called
    // pwned.
    EXPECT_FALSE(fs::exists(P(temp) / "pwned"));
    EXPECT_FALSE(fs::exists(P(root) / "pwned"));
}

TEST(RemoveFolderThroughScript, DoesNothingForMissingFoldersAndFiles) {
    ScratchDir temp, root;
    std::string file = root.path() + "\\file";
    std::ofstream(P(file)) << "x";
    for (const std::string& path : {root.path() + "\\missing", file, std::string()}) {
        EXPECT_FALSE(RemoveFolderThroughScript(path, temp.path())) << path;
        EXPECT_FALSE(fs::exists(P(temp.path()) / CleanupScriptName())) << path;
    }
    EXPECT_TRUE(fs::exists(P(file)));
    // Without a folder to put the script in, the call fails and the target stays.
    EXPECT_FALSE(RemoveFolderThroughScript(root.path(), ""));
    EXPECT_TRUE(fs::exists(P(root.path())));
}

TEST(RemoveFolderThroughScript, RefusesToWriteThroughAPlantedLink) {
    ScratchDir temp, root, victim;
    std::string target = victim.path() + "\\precious";
    std::ofstream(P(target)) << "keep me";
    std::error_code ec;
    // A hard link is a second name for the same file, so writing to the script's name would change
    // the file in the victim folder. Unlike a symbolic link, it needs no special privilege on
    // Windows.
    fs::create_hard_link(P(target), P(temp.path()) / CleanupScriptName(), ec);
    // Some file systems have no hard links; the test is then skipped, not failed.
    if (ec)
        GTEST_SKIP() << "this system makes no hard links";
    ASSERT_TRUE(os::MakeDirectories(root.path() + "\\img"));
    EXPECT_FALSE(RemoveFolderThroughScript(root.path() + "\\img", temp.path()));
    std::ifstream in(P(target));
    // Reads the file to its end: {} is a default iterator, which marks the end of the stream.
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");
    EXPECT_TRUE(fs::exists(P(root.path()) / "img"));
}

}  // namespace
}  // namespace clickvane
