// The run-time binding of GridPoly: the library copied beside the test
// program, and, in child processes (the binding's state is process-wide), a
// missing library and a library without the release entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "axisplus/program/gridpoly_binding.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/childprocess.h"

namespace {

// Set only in the children RunChild starts; its value picks the one test body that child runs.
constexpr const char* kChildEnv = "ZR_GRIDPOLY_CHILD";

bool InChild(const char* which) {
    const char* v = std::getenv(kChildEnv);
    return v && std::string(v) == which;
}

// Also empties the capture, so a later call returns only the boxes shown since this one.
std::vector<std::u16string> TakeBoxTexts() {
    std::vector<std::u16string> texts;
    for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) texts.push_back(r.text);
    return texts;
}

// Runs one test of this program again in a new process, where no library is loaded and no entry
// resolved yet. There InChild(which) holds, so the test runs its body instead of spawning again.
// The callers expect 0.
int RunChild(const char* test, const char* which) {
    const pid_t pid = zrtest::SpawnSelf(std::string("GridPolyBinding.") + test, {std::string(kChildEnv) + "=" + which});
    EXPECT_GT(pid, 0);
    return zrtest::WaitChild(pid, 60000);
}

TEST(GridPolyBinding, TwoFitsLoadTheLibraryOnceAndResolveEachEntryOnce) {
    // The exact counts below need a process where nothing else has used the binding; the other
    // tests therefore do their binding work in children.
    if (std::getenv(kChildEnv)) GTEST_SKIP();
    EXPECT_EQ(GridPolyBinding::ModuleName(), CMyStringW(u"GridPoly_x64.dll"));
    for (int round = 0; round < 2; ++round) {
        CPolynomial2DimInterp_Interface* p = New_CPolynomial2DimInterp();
        ASSERT_NE(p, nullptr);
        // out - x is 0.5 at both points, and that difference is what the fit is expected to
        // return.
        const double x[2] = {0, 10}, out[2] = {0.5, 10.5}, y[2] = {1, 1};
        double coef[2] = {0, 0}, scale[2] = {0, 0}, centre[2] = {0, 0}, rms = 0, maxAbs = 0;
        EXPECT_EQ(p->Polynomial2DimFit(x, out, y, 2, 1, 2, 1, coef, scale, centre, rms, maxAbs), 1);
        EXPECT_NEAR(coef[1], 0.5, 1e-12);  // the constant deviation
        Delete_CPolynomial2DimInterp(p);
    }
    EXPECT_EQ(GridPolyBinding::LoadCountForTest(), 1);
    // One for the New entry and one for the Delete entry; the second round reuses both stored
    // pointers.
    EXPECT_EQ(GridPolyBinding::ResolveCountForTest(), 2);
}

TEST(GridPolyBinding, ConcurrentFirstCallsLoadOnceAndResolveEachEntryOnce) {
    if (!InChild("concurrent")) {
        EXPECT_EQ(RunChild("ConcurrentFirstCallsLoadOnceAndResolveEachEntryOnce", "concurrent"), 0);
        return;
    }
    // The threads spin on go until all eight exist, so that their first calls overlap.
    std::atomic<int> go{0}, made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            CPolynomial2DimInterp_Interface* p = New_CPolynomial2DimInterp();
            made += p != nullptr;
            Delete_CPolynomial2DimInterp(p);
        });
    go = 1;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(made.load(), 8);
    EXPECT_EQ(GridPolyBinding::LoadCountForTest(), 1);
    EXPECT_EQ(GridPolyBinding::ResolveCountForTest(), 2);
}

TEST(GridPolyBinding, AMissingLibraryShowsItsNameOnceAndEveryCallRaisesTheReport) {
    if (!InChild("missing")) {
        EXPECT_EQ(RunChild("AMissingLibraryShowsItsNameOnceAndEveryCallRaisesTheReport", "missing"), 0);
        return;
    }
    SetMessageBoxCapture(true);
    // Must come before the first New call, because Resolve reads the name when it loads.
    GridPolyBinding::SetModuleNameForTest(u"/nonexistent/GridPoly_x64.dll");
    EXPECT_THROW(New_CPolynomial2DimInterp(), CMy_Assert_Exception);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"无法加载模块 /nonexistent/GridPoly_x64.dll"});
    // The call_once has already completed with a null pointer, so this call goes straight to the
    // assertion: no new load and no second box.
    EXPECT_THROW(New_CPolynomial2DimInterp(), CMy_Assert_Exception);
    EXPECT_TRUE(TakeBoxTexts().empty());
    // Resolve counts before it tries to load, so a failed attempt counts too.
    EXPECT_EQ(GridPolyBinding::LoadCountForTest(), 1);
}

TEST(GridPolyBinding, ALibraryWithoutTheReleaseEntryNamesTheEntry) {
    if (!InChild("newonly")) {
        EXPECT_EQ(RunChild("ALibraryWithoutTheReleaseEntryNamesTheEntry", "newonly"), 0);
        return;
    }
    SetMessageBoxCapture(true);
    const CMyStringW path(ZR_GRIDPOLY_NEWONLY_PATH);
    GridPolyBinding::SetModuleNameForTest(path);
    CPolynomial2DimInterp_Interface* p = New_CPolynomial2DimInterp();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(TakeBoxTexts().empty());
    // New has already loaded the module, so only the entry lookup fails here. The assertion throws
    // before the null pointer is called.
    EXPECT_THROW(Delete_CPolynomial2DimInterp(p), CMy_Assert_Exception);
    // The box shows the name exactly as it was set, here the whole path.
    CMyStringW want(u"无法加载模块 ");
    want += path;
    want += u" ! Delete_CPolynomial2DimInterp";
    const std::vector<std::u16string> boxes = TakeBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(CMyStringW(boxes[0].c_str()), want);
    EXPECT_EQ(GridPolyBinding::LoadCountForTest(), 1);
}

}  // namespace
