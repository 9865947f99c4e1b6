#include "app/services/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderPerFolderUntilItLetsGo) {
    testsupport::ScratchDir a("lock-a"), b("lock-b");
    const fs::path lockFile = fs::path(a.path()) / kInstanceLockName;
    InstanceLock first, second;
    ASSERT_TRUE(first.Acquire(a.path()));
    EXPECT_TRUE(first.held());
    EXPECT_EQ(first.folder(), a.path());
    EXPECT_TRUE(fs::exists(lockFile));
    // Another holder, in this process or another, is refused the same folder.
    EXPECT_FALSE(second.Acquire(a.path()));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.Acquire(b.path()));
    // Asking for another folder gives up the first one, even when the other is refused.
    EXPECT_FALSE(first.Acquire(b.path()));
    EXPECT_FALSE(first.held());
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(first.Acquire(a.path()));
    first.Release();
    EXPECT_FALSE(first.held());
    EXPECT_FALSE(fs::exists(lockFile));
    first.Release();  // nothing held: nothing happens
    EXPECT_TRUE(second.Acquire(a.path()));
    // A folder that is not there cannot be locked.
    EXPECT_FALSE(first.Acquire(a.path() + "/missing"));
}

TEST(InstanceLock, TheLockGoesWithItsHolder) {
    testsupport::ScratchDir dir("lock-gone");
    {
        InstanceLock holder;
        ASSERT_TRUE(holder.Acquire(dir.path()));
    }
    InstanceLock next;
    EXPECT_TRUE(next.Acquire(dir.path()));
}

}  // namespace
}  // namespace clickvane
