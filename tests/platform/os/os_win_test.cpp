// platform/os on Windows: every path goes through UTF-8 texts, so the
// folders here carry blanks, cmd.exe's special characters and Chinese.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/os.h"
#include "tests/support/scratch_dir.h"

namespace clickvane::os {
namespace {

namespace fs = std::filesystem;

// UTF-8 texts to std::filesystem paths and back, independent of the code page.
fs::path P(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string U(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class ScratchDir : public clickvane::testsupport::ScratchDir {
  public:
    ScratchDir() : clickvane::testsupport::ScratchDir("os-test") {}
};

// Binary mode keeps line ends as they are on disk, which the check for "here\r\n" further down
// depends on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(P(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Folder names a user profile or a download folder may well have.
const char* const kNames[] = {
    "plain",    "with space",   "a&b",
    "caret^",   "100%",         "bang!",
    "(parens)", "张三的文件夹", "mixed 张三 & (x) 50%!",
};

TEST(ExecutableDirectory, IsTheDirectoryOfThisTestProgram) {
    std::string dir = ExecutableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '\\');
    EXPECT_TRUE(fs::exists(P(dir) / "platform_os_tests.exe")) << dir;
}

TEST(MakeDirectories, CreatesNestedFoldersOfAnyName) {
    ScratchDir scratch;
    for (const char* name : kNames) {
        std::string deep = scratch.path() + "\\" + name + "\\b c/" + name + "\\";
        EXPECT_TRUE(MakeDirectories(deep)) << name;
        EXPECT_TRUE(IsRealDirectory(deep)) << name;
        // The same folder is looked up through std::filesystem, built part by part from wide
        // names. If the helpers garbled a name in the same way on creation and lookup, they would
        // still agree with each other, but this check would fail.
        EXPECT_TRUE(fs::is_directory(P(scratch.path()) / P(name) / "b c" / P(name))) << name;
        EXPECT_TRUE(MakeDirectories(deep)) << name;  // existing is fine
        EXPECT_TRUE(IsWritableDirectory(deep)) << name;
    }
    EXPECT_FALSE(MakeDirectories(""));
    std::ofstream(P(scratch.path()) / "file") << "x";
    EXPECT_FALSE(MakeDirectories(scratch.path() + "\\file\\sub"));
    // Bytes that are not UTF-8 name no folder.
    EXPECT_FALSE(MakeDirectories(scratch.path() + "\\bad\xff"));
}

TEST(IsRealDirectory, RejectsFilesMissingPathsAndLinks) {
    ScratchDir scratch;
    std::ofstream(P(scratch.path()) / "file") << "x";
    EXPECT_TRUE(IsRealDirectory(scratch.path()));
    EXPECT_FALSE(IsRealDirectory(scratch.path() + "\\file"));
    EXPECT_FALSE(IsRealDirectory(scratch.path() + "\\missing"));
    EXPECT_FALSE(IsRealDirectory(""));
    // A file can be writable and still is no writable directory, so the kind of the entry counts
    // as well as the access to it.
    EXPECT_FALSE(IsWritableDirectory(scratch.path() + "\\file"));
    EXPECT_FALSE(IsWritableDirectory(scratch.path() + "\\missing"));
    // A directory link, where the system can make one (an unprivileged
    // Windows user or Wine may not).
    std::string link = scratch.path() + "\\link";
    std::error_code ec;
    fs::create_directory_symlink(P(scratch.path()), P(link), ec);
    // No error code is not taken as proof that a link was made, so the reparse attribute is
    // checked too before anything is expected of the path.
    if (!ec && (GetFileAttributesW(P(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        EXPECT_FALSE(IsRealDirectory(link));
        EXPECT_FALSE(IsPrivateDirectory(link));
    }
}

TEST(UserTempDirectory, IsTheUsersWritableTemporaryFolder) {
    std::string temp = UserTempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');
    EXPECT_TRUE(IsPrivateDirectory(temp));
    wchar_t expected[MAX_PATH + 2] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, expected), 0u);
    // GetTempPathW returns its path with a trailing backslash, while the helper leaves it off. One
    // is added back so that both sides have the same form.
    EXPECT_EQ(U(fs::path(expected)), temp + "\\");
}

TEST(WriteFileNoFollow, WritesAndTruncatesInFoldersOfAnyName) {
    ScratchDir scratch;
    for (const char* name : kNames) {
        std::string folder = scratch.path() + "\\" + name;
        ASSERT_TRUE(MakeDirectories(folder)) << name;
        std::string path = folder + "\\" + name + ".txt";
        // The explicit length of 18 keeps the zero byte and the text after it. The shorter "two"
        // written next shows that the old tail is cut off and not left behind.
        ASSERT_TRUE(WriteFileNoFollow(path, std::string("first, longer\0text", 18))) << name;
        EXPECT_EQ(ReadAll(path), std::string("first, longer\0text", 18)) << name;
        ASSERT_TRUE(WriteFileNoFollow(path, "two")) << name;
        EXPECT_EQ(ReadAll(path), "two") << name;
    }
    // An existing folder, a file below missing parents and an empty path each give false. The
    // parents are not created on the way.
    EXPECT_FALSE(WriteFileNoFollow(scratch.path(), "a folder"));
    EXPECT_FALSE(WriteFileNoFollow(scratch.path() + "\\no\\such\\dir\\file", "x"));
    EXPECT_FALSE(WriteFileNoFollow("", "x"));
}

TEST(WriteFileNoFollow, RefusesLinksPlantedUnderTheName) {
    ScratchDir scratch;
    std::string target = scratch.path() + "\\target";
    std::ofstream(P(target)) << "keep";
    // Counts the links the system was able to make. Either kind is enough for the test to mean
    // something, and it is reported as skipped only if both failed.
    int planted = 0;
    std::error_code ec;
    fs::create_hard_link(P(target), P(scratch.path() + "\\hardlink"), ec);
    if (!ec) {
        ++planted;
        EXPECT_FALSE(WriteFileNoFollow(scratch.path() + "\\hardlink", "evil"));
    }
    // The call clears ec when it succeeds, so a failed hard link before it does not hide a
    // symbolic link that worked.
    fs::create_symlink(P(target), P(scratch.path() + "\\symlink"), ec);
    if (!ec) {
        ++planted;
        EXPECT_FALSE(WriteFileNoFollow(scratch.path() + "\\symlink", "evil"));
    }
    // Both links lead to this file, so unchanged content shows that a refused write did not empty
    // it first. The check comes before the skip and therefore runs in either case.
    EXPECT_EQ(ReadAll(target), "keep");
    if (planted == 0)
        GTEST_SKIP() << "this system makes neither hard nor symbolic links";
}

// Builds the full path of cmd.exe from the system directory, so the tests depend neither on PATH
// nor on the current folder.
std::string Cmd() {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return U(fs::path(system) / "cmd.exe");
}

// Runs cmd.exe once in each oddly named folder. The relative name where.txt proves the working
// folder, and status 3 proves that the child's own exit code comes back. The switch /d keeps
// AutoRun commands from the registry out of the run. There is no blank before the redirection
// because echo would write it into the file and the exact comparison would fail.
TEST(RunHiddenAndWait, RunsInTheFolderAndReportsTheExitStatus) {
    ScratchDir scratch;
    for (const char* name : kNames) {
        std::string folder = scratch.path() + "\\" + name;
        ASSERT_TRUE(MakeDirectories(folder)) << name;
        // The blank makes the argument quoted; cmd takes the quotes off again.
        EXPECT_EQ(RunHiddenAndWait(Cmd(), {"/d", "/c", "echo here>where.txt& exit 3"}, folder), 3)
            << name;
        EXPECT_EQ(ReadAll(folder + "\\where.txt"), "here\r\n") << name;
    }
    EXPECT_EQ(RunHiddenAndWait(Cmd(), {"/d", "/c", "exit 0"}, scratch.path()), 0);
    // A missing program and a missing working folder both give -1, although cmd.exe itself exists
    // in the second case.
    EXPECT_EQ(RunHiddenAndWait(scratch.path() + "\\no-such-program.exe", {}, scratch.path()), -1);
    EXPECT_EQ(RunHiddenAndWait(Cmd(), {"/d", "/c", "exit 0"}, scratch.path() + "\\missing"), -1);
}

}  // namespace
}  // namespace clickvane::os
