/*
 * Checks the shell script that removes a folder when the program ends, first as text and then by
 * really running it. The text tests fix the quoting, the two commands and the script's name. The
 * folder tests use one scratch directory for the script and another for the target, and read the
 * outcome from the file system: the target is gone or untouched, its neighbours remain, and no
 * script stays behind. The name is constant for the whole run, so a test can work out where the
 * script would lie.
 */
#include "app/services/exit_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

// Gives the scratch folders here one label, so that a test can declare several of them without
// arguments.
class ScratchDir : public clickvane::testsupport::ScratchDir {
  public:
    ScratchDir() : clickvane::testsupport::ScratchDir("cleanup") {}
};

// Inside single quotes the shell expands nothing, so only the single quote itself needs work: it
// closes the quoting, adds an escaped quote and opens it again. An empty text still gives '' and
// so remains an argument.
TEST(ScriptQuote, NoByteEndsTheQuoting) {
    EXPECT_EQ(ScriptQuote(""), "''");
    EXPECT_EQ(ScriptQuote("a b"), "'a b'");
    EXPECT_EQ(ScriptQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(ScriptQuote("$(rm -rf ~)`x`\"\\"), "'$(rm -rf ~)`x`\"\\'");
}

// The "--" keeps a path that starts with a dash from being read as options. The second command
// names the script without a folder, so it finds the script only when run from the folder that
// holds it.
TEST(CleanupScriptText, TwoLinesFolderThenScript) {
    EXPECT_EQ(CleanupScriptText("/opt/run dir/img", "Speed-12-34.sh"),
              "rm -rf -- '/opt/run dir/img/'\nrm -f -- 'Speed-12-34.sh'");
    // A trailing slash is not doubled.
    EXPECT_EQ(CleanupScriptText("/x/img/", "Speed-1-2.sh"),
              "rm -rf -- '/x/img/'\nrm -f -- 'Speed-1-2.sh'");
}

TEST(CleanupScriptName, IsThisInstancesOwn) {
    EXPECT_EQ(CleanupScriptNameFor(4242, 7), "Speed-4242-7.sh");
    const std::string& name = CleanupScriptName();
    const std::string prefix = "Speed-" + std::to_string(getpid()) + "-";
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_TRUE(name.ends_with(".sh")) << name;
    // The 3 is the length of ".sh": a longer name must have at least one character between the
    // prefix and the ending.
    EXPECT_GT(name.size(), prefix.size() + 3) << "a random part follows the process id";
    // Comparing addresses shows that both calls return the same string object, not two equal
    // copies.
    EXPECT_EQ(&CleanupScriptName(), &name) << "one name for the whole run";
    EXPECT_EQ(CleanupScriptName(), name);
}

// Three instances stopping at the same moment, each with its own script (as
// their process ids make them): every folder goes, and another instance's
// script is left alone.
TEST(RemoveFolderThroughScript, ScriptsOfOtherInstancesAreNeitherOverwrittenNorRun) {
    ScratchDir temp, root;
    // Set explicitly, so the result does not hang on the mode the folder was created with.
    chmod(temp.path().c_str(), 0700);
    const std::string other = temp.path() + "/" + CleanupScriptNameFor(1, 1);
    // Were this script ever run, it would delete the keep folder, so that folder's survival below
    // shows that nobody ran it. The unnamed stream closes at the end of the statement, which puts
    // the text on disk before any thread starts.
    std::ofstream(other) << "rm -rf -- '" << root.path() << "/keep/'";
    fs::create_directories(root.path() + "/keep");
    std::vector<std::string> folders;
    for (int i = 0; i < 3; ++i) {
        folders.push_back(root.path() + "/instance" + std::to_string(i) + "/img");
        ASSERT_TRUE(os::MakeDirectories(folders.back()));
    }
    std::vector<std::thread> stops;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // i is captured by value because the loop changes it while the threads run. The captured
        // references stay valid because every thread is joined before temp and folders go out of
        // scope.
        stops.emplace_back([&temp, &folders, i] {
            EXPECT_TRUE(RemoveFolderThroughScript(folders[i], temp.path(),
                                                  CleanupScriptNameFor(1000 + i, 77)));
        });
    }
    // The checks below need the final state of the disk, and destroying a std::thread that is
    // still joinable would end the process.
    for (auto& t : stops) t.join();
    for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(fs::exists(root.path() + "/keep"));
    EXPECT_TRUE(fs::exists(other)) << "another instance's script stays";
    for (std::size_t i = 0; i < folders.size(); ++i)
        EXPECT_FALSE(fs::exists(temp.path() + "/" + CleanupScriptNameFor(1000 + i, 77)));
}

TEST(RemoveFolderThroughScript, RemovesHostilePathsAndLeavesNoScript) {
    // Names that would break an unquoted or double-quoted command line.
    const char* names[] = {"plain",          "with space", "it's",  "$(touch pwned)",
                           "semi;colon&amp", "new\nline",  "-dash", "back\\slash\"quote"};
    ScratchDir temp, root;
    chmod(temp.path().c_str(), 0700);
    for (const char* name : names) {
        std::string folder = root.path() + "/" + name + "/img";
        // A nested folder and a file inside make the removal recursive; an empty folder would
        // prove less.
        ASSERT_TRUE(os::MakeDirectories(folder + "/deeper")) << name;
        std::ofstream(folder + "/1.png") << "png";
        EXPECT_TRUE(RemoveFolderThroughScript(folder, temp.path())) << name;
        EXPECT_FALSE(fs::exists(folder)) << name;
        EXPECT_TRUE(fs::exists(root.path() + "/" + name)) << name;  // only the folder itself goes
        EXPECT_FALSE(fs::exists(temp.path() + "/" + CleanupScriptName())) << name;
    }
    // If the shell had expanded the "$(touch pwned)" name, a file called pwned would appear in its
    // working folder.
    EXPECT_FALSE(fs::exists(temp.path() + "/pwned"));
    EXPECT_FALSE(fs::exists(root.path() + "/pwned"));
}

TEST(RemoveFolderThroughScript, DoesNothingForMissingFilesAndLinks) {
    ScratchDir temp, root;
    std::string file = root.path() + "/file";
    std::ofstream(file) << "x";
    fs::create_directory(root.path() + "/real");
    std::ofstream(root.path() + "/real/keep") << "x";
    // The link leads to a real folder with a file in it. It must be refused like a plain file, and
    // the file behind it must survive.
    fs::create_directory_symlink(root.path() + "/real", root.path() + "/link");
    for (const std::string& path :
         {root.path() + "/missing", file, root.path() + "/link", std::string()}) {
        EXPECT_FALSE(RemoveFolderThroughScript(path, temp.path())) << path;
        EXPECT_FALSE(fs::exists(temp.path() + "/" + CleanupScriptName())) << path;
    }
    EXPECT_TRUE(fs::exists(root.path() + "/real/keep"));
    EXPECT_TRUE(fs::exists(file));
}

TEST(RemoveFolderThroughScript, RefusesToWriteThroughAPlantedLink) {
    ScratchDir temp, root, victim;
    std::string target = victim.path() + "/precious";
    std::ofstream(target) << "keep me";
    // The link sits exactly where the script would be written, so opening that name for writing
    // would replace the text of the file it points to.
    fs::create_symlink(target, temp.path() + "/" + CleanupScriptName());
    fs::create_directory(root.path() + "/img");
    EXPECT_FALSE(RemoveFolderThroughScript(root.path() + "/img", temp.path()));
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");
    // With no script written nothing was run, so the folder stays.
    EXPECT_TRUE(fs::exists(root.path() + "/img"));
}

}  // namespace
}  // namespace clickvane
