/*
 * Exercises the process-wide pool of hash objects: ID reuse, refused deletes, exact-length copies,
 * the run folder and destruction at exit. The pool outlives a single test, so live counts are
 * compared with one taken at the start, and tests other than the child one give back what they
 * create. Destruction at exit can only be seen from outside, so a parent test starts the child
 * test in its own process and checks how it ended.
 */
#include "planning/persist/hashbindpool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "basekit/system/platform/linux/purecpp_platform.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

TEST(HashBindPool, DeletedIDsAreReusedLastReleasedFirst) {
    const int live = MatlabHashBind_LiveCount();
    CMatlabHashBindInterface* a = MatlabHashBind_Create(0);
    ASSERT_NE(a, nullptr);
    const int idA = MatlabHashBind_PoolID(a);
    EXPECT_EQ(MatlabHashBind_Delete(0, a), 1);
    EXPECT_EQ(MatlabHashBind_Delete(0, a), 0);  // twice: only once
    CMatlabHashBindInterface* b = MatlabHashBind_Create(0);
    EXPECT_EQ(MatlabHashBind_PoolID(b), idA);
    EXPECT_EQ(MatlabHashBind_LiveCount(), live + 1);

    CMatlabHashBindInterface* c = MatlabHashBind_Create(0);
    CMatlabHashBindInterface* d = MatlabHashBind_Create(0);
    // The IDs are read while the objects are live, because a deleted address looks up as -1.
    const int idB = MatlabHashBind_PoolID(b), idD = MatlabHashBind_PoolID(d);
    // b goes first and d second, so the next object created takes d's ID and the one after it
    // takes b's.
    EXPECT_EQ(MatlabHashBind_Delete(0, b), 1);
    EXPECT_EQ(MatlabHashBind_Delete(0, d), 1);
    CMatlabHashBindInterface* e = MatlabHashBind_Create(0);
    CMatlabHashBindInterface* f = MatlabHashBind_Create(0);
    EXPECT_EQ(MatlabHashBind_PoolID(e), idD);
    EXPECT_EQ(MatlabHashBind_PoolID(f), idB);
    // A fresh object has an empty store and buffer.
    EXPECT_EQ(f->m_HashOpt.GetRecordCount(), 0);
    EXPECT_EQ(f->m_Buffer.GetLogicalBufferSize(), 0);
    for (void* p : {static_cast<void*>(c), static_cast<void*>(e), static_cast<void*>(f)})
        EXPECT_EQ(MatlabHashBind_Delete(0, p), 1);
    EXPECT_EQ(MatlabHashBind_LiveCount(), live);
}

TEST(HashBindPool, UnknownAddressesReturnZeroAndReleaseTheLock) {
    int local = 0;
    EXPECT_EQ(MatlabHashBind_Delete(0, nullptr), 0);
    EXPECT_EQ(MatlabHashBind_Delete(0, &local), 0);
    CMatlabHashBindInterface* fromThread = nullptr;
    // The pool's lock is recursive, so this thread could enter again even if a failed delete had
    // kept it; only a second thread would block.
    std::thread t([&] { fromThread = MatlabHashBind_Create(0); });
    t.join();  // would hang if the failed delete kept the lock
    ASSERT_NE(fromThread, nullptr);
    EXPECT_EQ(MatlabHashBind_Delete(0, fromThread), 1);
}

TEST(HashBindPool, CopyBufferNeedsTheExactLength) {
    CMatlabHashBindInterface* o = MatlabHashBind_Create(0);
    // Length 0 matches the empty buffer and the copy is skipped, so the null destination is not
    // touched.
    EXPECT_EQ(o->MatlabHashBind_CopyBuffer(nullptr, 0), 1);  // empty buffer, length 0
    o->m_Buffer.SetBuffer("abcd", 4);
    unsigned char dst[4] = {9, 9, 9, 9};
    // 3 differs from the stored 4, so the call returns before copying and dst keeps its 9s.
    EXPECT_EQ(o->MatlabHashBind_CopyBuffer(dst, 3), 0);
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(o->MatlabHashBind_CopyBuffer(dst, 4), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 4), "abcd");
    EXPECT_EQ(MatlabHashBind_Delete(0, o), 1);
}

TEST(HashBindPool, RunDirIsTheProgramsDirectoryWithoutTrailingSlash) {
    const std::string dir = Utf16ToUtf8(MatlabHashBind_FillRunDir());
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(dir, Utf16ToUtf8(PureCpp_GetExeFolder()));
    char exe[4096] = {};
    // readlink writes no terminator; the zero-filled array, read one byte short of its size,
    // supplies it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::string(exe).substr(0, std::string(exe).rfind('/')), dir);
}

// Child mode: leaves three objects live with stores and buffers in use; the
// pool destroys them when the process ends (a crash there, or a leak under
// the sanitizers, fails the parent).
TEST(HashBindPoolChild, ExitWithLiveObjects) {
    // Without the variable the test skips, so an ordinary run does not leave three live objects in
    // its own pool.
    if (!std::getenv("ZR_TEST_POOL_EXIT")) GTEST_SKIP() << "runs only as a child of the exit test";
    for (int i = 0; i < 3; ++i) {
        CMatlabHashBindInterface* o = MatlabHashBind_Create(0);
        o->m_Buffer.SetBuffer("live", 4);
        o->m_HashOpt.WriteRecord(reinterpret_cast<const unsigned char*>("k"), 1,
                                 reinterpret_cast<const unsigned char*>("v"), 1);
    }
    ASSERT_GE(MatlabHashBind_LiveCount(), 3);
}

TEST(HashBindPool, ObjectsLeftAtExitAreDestroyed) {
    const pid_t child = zrtest::SpawnSelf("HashBindPoolChild.ExitWithLiveObjects", {"ZR_TEST_POOL_EXIT=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}
