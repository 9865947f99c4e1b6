// Files opened for reading on either platform: reads at offsets, the length as
// the file changes, and what is not a readable regular file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/scratch_dir.h"

namespace clickvane::os {
namespace {

// Checks reads through a file handle against scratch files with known bytes, then refused paths
// and the per-user data folder. The first test keeps one handle open across an append by a
// separate stream, so its steps depend on their order. Expected texts become byte vectors here to
// match what reads return.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(FileForReading, ReadsAtOffsetsAndFollowsTheLength) {
    clickvane::testsupport::ScratchDir scratch("file-reading");
    // The explicit length keeps the bytes after the embedded NUL: 10 digits + 1 NUL + 6 letters =
    // 17.
    const std::string content("0123456789\0abcdef", 17);
    std::string path = scratch.Write("data.bin", content);
    const FileHandle file = OpenFileForReading(path);
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(FileLength(file), 17);
    struct Case {
        std::int64_t offset;
        std::size_t want;
        std::string expected;
    } cases[] = {
        {0, 4, "0123"},    {10, 3, std::string("\0ab", 3)},
        {4, 6, "456789"},  {15, 100, "ef"},
        {0, 100, content}, {17, 4, ""},
        {1000, 4, ""},     {-1, 4, ""},
        {3, 0, ""},
    };
    // Reads past the end are cut short: offset 15 of 17 leaves only "ef". Offset 17 or a negative
    // one gives nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadFileAt(file, c.offset, c.want), Bytes(c.expected))
            << c.offset << "+" << c.want;
    }
    // Others may write while the file is open; the length and reads follow.
    {
        // The stream's destructor flushes at the end of this scope, before the length is checked.
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more << "XYZ";
    }
    EXPECT_EQ(FileLength(file), 20);
    EXPECT_EQ(ReadFileAt(file, 16, 10), Bytes("fXYZ"));
    CloseFile(file);
}

TEST(FileForReading, RefusesMissingPathsAndFolders) {
    clickvane::testsupport::ScratchDir scratch("file-reading");
    for (const std::string& path : {scratch.Path("missing"), scratch.path(), std::string()}) {
        EXPECT_EQ(OpenFileForReading(path), kNoFile) << path;
    }
    EXPECT_EQ(FileLength(kNoFile), -1);
    EXPECT_TRUE(ReadFileAt(kNoFile, 0, 10).empty());
}

TEST(UserDataDirectory, IsEmptyOrAWritableFolder) {
    std::string folder = UserDataDirectory();
    if (folder.empty())
        GTEST_SKIP() << "no per-user data folder on this system";
    EXPECT_TRUE(IsWritableDirectory(folder)) << folder;
    // back() needs a non-empty string, which the skip above ensures.
    EXPECT_NE(folder.back(), '/');
    EXPECT_NE(folder.back(), '\\');
}

}  // namespace
}  // namespace clickvane::os
