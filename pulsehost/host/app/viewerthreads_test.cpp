// The viewer threads: their limit, and a viewer whose thread the system
// refuses (in a child process that has no address space left for a new
// thread's stack).
#include "pulsehost/host/app/viewerthreads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pulsehost/host/app/regviewdlg.h"
#include "testsupport/addresslimit.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

namespace {

// Waits (at most ms) until OpenViewerCount() is n.
bool CountBecomes(int n, int ms) {
    for (int waited = 0; waited <= ms; waited += 5) {
        if (OpenViewerCount() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs the test child of this program in a child process that keeps no
// stacks of ended threads, and expects it to pass.
void ExpectNoThreadChildPasses(const char* child) {
    const pid_t pid = zrtest::SpawnSelf(child, {"ZR_VIEWER_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, zrtest::WaitChild(pid, 60000)) << child;
}

TEST(ViewerThreads, AViewerWhoseThreadCannotStartIsRefusedAndItsPlaceGivenBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    ExpectNoThreadChildPasses("ViewerThreads.NoThreadChild");
}

TEST(ViewerThreads, NoThreadChild) {
    if (!std::getenv("ZR_VIEWER_NO_THREAD_CHILD"))
        GTEST_SKIP() << "runs as the child of ViewerThreads.AViewerWhoseThreadCannotStartIsRefusedAndItsPlaceGivenBack";
    zrtest::BoxCapture boxes;
    std::atomic<int> ran{0};
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        EXPECT_NO_THROW(OpenViewer([&ran] { ++ran; }));
    }
    EXPECT_EQ(OpenViewerCount(), 0) << "the refused viewer kept its place";
    const std::vector<std::u16string> refused = boxes.Texts();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], u"无法打开窗口: 系统无法为其创建线程");
    // Every place is free again: kMaxViewers open, the next is refused by the limit.
    std::atomic<bool> close{false};
    for (int i = 0; i < kMaxViewers; ++i)
        OpenViewer([&] {
            ++ran;
            while (!close) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    EXPECT_TRUE(CountBecomes(kMaxViewers, 1000));
    OpenViewer([&ran] { ++ran; });
    const std::vector<std::u16string> full = boxes.Texts();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0], u"最大允许开 10 个窗口，当前的窗口数目超过最大值，请关闭一些窗口");
    close = true;
    EXPECT_TRUE(CountBecomes(0, 10000));
    EXPECT_EQ(ran.load(), kMaxViewers);
}

// A register viewer whose refresh thread the system refuses, after its own
// viewer thread started: the viewer does not open, a box says why, and the
// program (whose viewer thread would have ended by the refusal) lives on
// with the viewer's place given back. The headroom holds one thread's stack,
// not two.
TEST(ViewerThreads, ARegisterViewerWhoseRefreshThreadCannotStartIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    ExpectNoThreadChildPasses("ViewerThreads.NoRefreshThreadChild");
}

TEST(ViewerThreads, NoRefreshThreadChild) {
    if (!std::getenv("ZR_VIEWER_NO_THREAD_CHILD"))
        GTEST_SKIP() << "runs as the child of ViewerThreads.ARegisterViewerWhoseRefreshThreadCannotStartIsRefused";
    zrtest::BoxCapture boxes;
    pthread_attr_t attr;
    size_t stack = 0;
    ASSERT_EQ(0, pthread_getattr_default_np(&attr));
    ASSERT_EQ(0, pthread_attr_getstacksize(&attr, &stack));
    pthread_attr_destroy(&attr);
    std::atomic<int> reads{0};
    {
        zrtest::AddressLimit limit(stack + stack / 2);
        ASSERT_TRUE(limit.set());
        OpenViewer([&reads] {
            CVovoziVuzodovDispRegPageDlg viewer([&reads](int, int, double*) { ++reads; }, CString(u"寄存器"));
            viewer.init(0, -1);
        });
        EXPECT_TRUE(CountBecomes(0, 10000)) << "the viewer did not end";
    }
    EXPECT_EQ(reads.load(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"无法打开窗口: 系统无法为其创建线程"});
}

}  // namespace
