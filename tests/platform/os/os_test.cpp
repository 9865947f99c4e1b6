/*
 * Exercises the file, directory and process helpers of platform/os on a POSIX system, using real
 * files, links and child processes. Most tests build their own scratch directory, let a helper act
 * on it, and then check the outcome by a second route such as a plain stream read, stat or another
 * helper. The refusal cases matter as much as the successes: links, foreign owners and open modes
 * have to be turned down without touching what they point to. The temporary directory test also
 * changes the process environment and has to put it back.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "tests/support/scratch_dir.h"

namespace clickvane::os {
namespace {

namespace fs = std::filesystem;

class ScratchDir : public clickvane::testsupport::ScratchDir {
  public:
    ScratchDir() : clickvane::testsupport::ScratchDir("os-test") {}
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExecutableDirectory, IsTheDirectoryOfThisTestProgram) {
    std::string dir = ExecutableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(fs::exists(dir + "/platform_os_tests"));
}

TEST(MakeDirectories, CreatesMissingParentsAndAcceptsExisting) {
    ScratchDir scratch;
    // The path carries a blank and a trailing slash, and two levels are missing, so one call has
    // to create a, then b c, then d.
    std::string deep = scratch.path() + "/a/b c/d/";
    EXPECT_TRUE(MakeDirectories(deep));
    EXPECT_TRUE(IsRealDirectory(scratch.path() + "/a/b c/d"));
    EXPECT_TRUE(MakeDirectories(deep));
    EXPECT_FALSE(MakeDirectories(""));
    // A regular file standing where a parent directory is needed cannot be descended into, so the
    // call has to fail.
    std::ofstream(scratch.path() + "/file") << "x";
    EXPECT_FALSE(MakeDirectories(scratch.path() + "/file/sub"));
}

TEST(IsRealDirectory, RejectsLinksFilesAndMissingPaths) {
    ScratchDir scratch;
    std::ofstream(scratch.path() + "/file") << "x";
    fs::create_directory_symlink(scratch.path(), scratch.path() + "/link");
    EXPECT_TRUE(IsRealDirectory(scratch.path()));
    EXPECT_FALSE(IsRealDirectory(scratch.path() + "/link"));
    EXPECT_FALSE(IsRealDirectory(scratch.path() + "/file"));
    EXPECT_FALSE(IsRealDirectory(scratch.path() + "/missing"));
    EXPECT_FALSE(IsRealDirectory(""));
}

TEST(PrivateDirectories, OwnershipAndModeDecide) {
    ScratchDir scratch;
    chmod(scratch.path().c_str(), 0700);
    EXPECT_TRUE(IsPrivateDirectory(scratch.path()));
    EXPECT_TRUE(IsWritableDirectory(scratch.path()));
    // The owner keeps full access in both modes below. 0770 opens the directory to the group and
    // 0707 to others, and either one alone is enough to lose the private status.
    chmod(scratch.path().c_str(), 0770);
    EXPECT_FALSE(IsPrivateDirectory(scratch.path()));
    chmod(scratch.path().c_str(), 0707);
    EXPECT_FALSE(IsPrivateDirectory(scratch.path()));
    chmod(scratch.path().c_str(), 0700);
    fs::create_directory_symlink(scratch.path(), scratch.path() + "/link");
    EXPECT_FALSE(IsPrivateDirectory(scratch.path() + "/link"));
    // Someone else's directory: as root, one handed to "nobody"; otherwise "/".
    std::string foreign = "/";
    // Root owns "/", so that path would not count as foreign here. The substitute has mode 0700,
    // which leaves the owner as the only reason for refusal.
    if (geteuid() == 0) {
        foreign = scratch.path() + "/foreign";
        fs::create_directory(foreign);
        chmod(foreign.c_str(), 0700);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(IsPrivateDirectory(foreign));
}

TEST(UserTempDirectory, PrefersAPrivateTmpdirAndSkipsASharedOne) {
    ScratchDir priv, shared;
    chmod(priv.path().c_str(), 0700);
    chmod(shared.path().c_str(), 01777);
    // The value is copied at once because setenv may invalidate the pointer from getenv. After
    // that oldTmp only tells whether the variable was set, so that unset and empty are restored
    // differently.
    const char* oldTmp = std::getenv("TMPDIR");
    std::string saved = oldTmp ? oldTmp : "";

    // The trailing slash has to be gone from the answer, which is compared with the bare path.
    setenv("TMPDIR", (priv.path() + "/").c_str(), 1);
    EXPECT_EQ(UserTempDirectory(), priv.path());

    setenv("TMPDIR", shared.path().c_str(), 1);
    std::string chosen = UserTempDirectory();
    ASSERT_FALSE(chosen.empty());
    EXPECT_NE(chosen, shared.path());
    EXPECT_TRUE(IsPrivateDirectory(chosen));

    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(WriteFileNoFollow, WritesTruncatesAndRefusesLinks) {
    ScratchDir scratch;
    std::string path = scratch.path() + "/out.txt";
    // The length is given because the text has a zero byte inside: 13 characters, the zero and 4
    // more make 18. Without it the string would end at the zero.
    ASSERT_TRUE(WriteFileNoFollow(path, std::string("first, longer\0text", 18)));
    EXPECT_EQ(ReadAll(path), std::string("first, longer\0text", 18));
    ASSERT_TRUE(WriteFileNoFollow(path, "two"));
    EXPECT_EQ(ReadAll(path), "two");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string target = scratch.path() + "/target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, scratch.path() + "/symlink");
    EXPECT_FALSE(WriteFileNoFollow(scratch.path() + "/symlink", "evil"));
    // A hard link looks like an ordinary file, so refusing symbolic links alone would not protect
    // target. Its content is read afterwards to show that neither attempt truncated it.
    fs::create_hard_link(target, scratch.path() + "/hardlink");
    EXPECT_FALSE(WriteFileNoFollow(scratch.path() + "/hardlink", "evil"));
    EXPECT_EQ(ReadAll(target), "keep");
    EXPECT_FALSE(WriteFileNoFollow(scratch.path() + "/no/such/dir/file", "x"));
}

TEST(RunHiddenAndWait, RunsInTheDirectoryAndReportsTheExitStatus) {
    ScratchDir scratch;
    EXPECT_EQ(RunHiddenAndWait("/bin/sh", {"-c", "pwd > where; exit 3"}, scratch.path()), 3);
    // The expected path is resolved first, since the scratch path itself may lead through a
    // symbolic link.
    EXPECT_EQ(ReadAll(scratch.path() + "/where"), fs::canonical(scratch.path()).string() + "\n");
    // Output goes nowhere and input is empty: cat ends at once with status 0.
    EXPECT_EQ(RunHiddenAndWait("/bin/cat", {}, scratch.path()), 0);
    // A child killed by a signal has no exit status and yields -1, the same answer as a program
    // that cannot be started.
    EXPECT_EQ(RunHiddenAndWait("/bin/sh", {"-c", "kill -9 $$"}, scratch.path()), -1);
    EXPECT_EQ(RunHiddenAndWait("/no/such/program", {}, scratch.path()), -1);
    EXPECT_NE(RunHiddenAndWait("/bin/true", {}, scratch.path() + "/missing"), 0);
}

}  // namespace
}  // namespace clickvane::os
