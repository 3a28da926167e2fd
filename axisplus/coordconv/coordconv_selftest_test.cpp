// The chain's self-tests run as a program would run them.
#include <unistd.h>

#include <filesystem>

#include "axisplus/coordconv/coordconv_opticcal.h"
#include "axisplus/coordconv/coordconv_testhelper.h"
#include "basekit/serialize/autosavevar.h"

using namespace coordconv_test;

TEST(CoordConvSelfTest, TheInverseRoundsPassAndZeroRoundsOnlyBuildTheChains) {
    Chain::Test(0);
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_NO_THROW(Chain::Test(200));
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    SetMessageBoxCapture(false);
}

TEST(CoordConvSelfTest, TheSimulatedCalibrationDrawsTheSamePosesEveryRun) {
    char dir[] = "/tmp/zr_selftest_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string store = std::string(dir) + "/store.dat";
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(Utf8ToUtf16(store).c_str());
    coordconv_optic::ResetCacheForTest();
    SetMessageBoxCapture(true);

    Chain first = ChainC(), second = ChainC();
    TakeCapturedMessageBoxes();
    first.Test_CalTargetPoint_OpticCenter();
    // Depth 1.0 against lateral 0.1: the refined result passes the depth
    // test and the search keeps the direction, so no box.
    for (const MessageBoxRecord& b : TakeCapturedMessageBoxes()) ADD_FAILURE() << Utf16ToUtf8(b.text);
    second.Test_CalTargetPoint_OpticCenter();
    ASSERT_EQ(first.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 13);
    EXPECT_EQ(first.m_cMatx_ModifyTarget_OpticCenter.GetColCount(), 5);
    EXPECT_TRUE(first.m_cMatx_ModifyTarget_OpticCenter == second.m_cMatx_ModifyTarget_OpticCenter);
    // The noisy mark is found within the lateral noise.
    const Chain::tCalTargetPoint_Export& r = first.m_cResult_ModifyTarget_OpticCenter;
    EXPECT_LT((r.cTargetPoint - P3(10, 20, 30)).GetLength(), 0.5);
    EXPECT_EQ(r.gfViewDistanceError.GetSize(), 13);
    // A chain of another shape is refused.
    Chain other = ChainA();
    EXPECT_NE(ReportOf([&] { other.Test_CalTargetPoint_OpticCenter(); }), "<none>");

    SetMessageBoxCapture(false);
    coordconv_optic::ResetCacheForTest();
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(u"");
    // The store and the lock file its saves take beside it.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
