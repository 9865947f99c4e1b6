#include "app/services/exit_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/os/os.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

class ScratchDir : public clickvane::testsupport::ScratchDir {
  public:
    ScratchDir() : clickvane::testsupport::ScratchDir("cleanup") {}
};

TEST(ScriptQuote, NoByteEndsTheQuoting) {
    EXPECT_EQ(ScriptQuote(""), "''");
    EXPECT_EQ(ScriptQuote("a b"), "'a b'");
    EXPECT_EQ(ScriptQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(ScriptQuote("$(rm -rf ~)`x`\"\\"), "'$(rm -rf ~)`x`\"\\'");
}

TEST(CleanupScriptText, TwoLinesFolderThenScript) {
    EXPECT_EQ(CleanupScriptText("/opt/run dir/img"),
              "rm -rf -- '/opt/run dir/img/'\nrm -f -- 'Speed.sh'");
    // A trailing slash is not doubled.
    EXPECT_EQ(CleanupScriptText("/x/img/"), "rm -rf -- '/x/img/'\nrm -f -- 'Speed.sh'");
}

TEST(RemoveFolderThroughScript, RemovesHostilePathsAndLeavesNoScript) {
    // Names that would break an unquoted or double-quoted command line.
    const char* names[] = {"plain",          "with space", "it's",  "$(touch pwned)",
                           "semi;colon&amp", "new\nline",  "-dash", "back\\slash\"quote"};
    ScratchDir temp, root;
    chmod(temp.path().c_str(), 0700);
    for (const char* name : names) {
        std::string folder = root.path() + "/" + name + "/img";
        ASSERT_TRUE(os::MakeDirectories(folder + "/deeper")) << name;
        std::ofstream(folder + "/1.png") << "png";
        EXPECT_TRUE(RemoveFolderThroughScript(folder, temp.path())) << name;
        EXPECT_FALSE(fs::exists(folder)) << name;
        EXPECT_TRUE(fs::exists(root.path() + "/" + name)) << name;  // only the folder itself goes
        EXPECT_FALSE(fs::exists(temp.path() + "/Speed.sh")) << name;
    }
    EXPECT_FALSE(fs::exists(temp.path() + "/pwned"));
    EXPECT_FALSE(fs::exists(root.path() + "/pwned"));
}

TEST(RemoveFolderThroughScript, DoesNothingForMissingFilesAndLinks) {
    ScratchDir temp, root;
    std::string file = root.path() + "/file";
    std::ofstream(file) << "x";
    fs::create_directory(root.path() + "/real");
    std::ofstream(root.path() + "/real/keep") << "x";
    fs::create_directory_symlink(root.path() + "/real", root.path() + "/link");
    for (const std::string& path :
         {root.path() + "/missing", file, root.path() + "/link", std::string()}) {
        EXPECT_FALSE(RemoveFolderThroughScript(path, temp.path())) << path;
        EXPECT_FALSE(fs::exists(temp.path() + "/Speed.sh")) << path;
    }
    EXPECT_TRUE(fs::exists(root.path() + "/real/keep"));
    EXPECT_TRUE(fs::exists(file));
}

TEST(RemoveFolderThroughScript, RefusesToWriteThroughAPlantedLink) {
    ScratchDir temp, root, victim;
    std::string target = victim.path() + "/precious";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, temp.path() + "/Speed.sh");
    fs::create_directory(root.path() + "/img");
    EXPECT_FALSE(RemoveFolderThroughScript(root.path() + "/img", temp.path()));
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");
    EXPECT_TRUE(fs::exists(root.path() + "/img"));
}

}  // namespace
}  // namespace clickvane
