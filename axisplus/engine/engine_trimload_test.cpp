// Loading axis trims refits them, and a damaged trim in the feedback file
// never stops the rest of the file from loading; the encoder's count tracker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "axisplus/engine/engine_records.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/tracelogsince.h"

using R = ZR_VovoziVuzodoverExtend_Records;

namespace {

// Each test works in its own temporary folder with message boxes captured. Both settings belong to
// the whole process, so TearDown puts them back for the tests that follow.
class TrimLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(m_dir.path().c_str()), 0);  // the error file lands here
        SetMessageBoxCapture(true);
        // Drops boxes captured before this test, so a test that counts boxes counts only its own.
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        // The fixture leaves the folder here, while m_dir still exists; members are destroyed only
        // after TearDown.
        EXPECT_EQ(chdir(m_previous), 0);
    }
    // Writes the configuration with the table serializer and loads it into a fresh one.
    static R::tControl_Config Reload(R::tControl_Config& c, int* pResult = nullptr) {
        CStructSerializeMethod_Table table;
        CBuffer bytes;
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which this function
        // cannot do.
        EXPECT_EQ(table.Serialize(c, bytes), 1);
        R::tControl_Config back;
        const int r = table.DeSerialize(back, bytes);
        if (pResult) *pResult = r;
        return back;
    }
    // Appends each list as given and does not compare lengths, so a test can build a trim whose
    // lists disagree.
    static void Points(R::tAxis_Trim& t, std::initializer_list<double> x, std::initializer_list<double> y,
                       std::initializer_list<double> out) {
        for (double v : x) t.gfInputPos.Add(v);
        for (double v : y) t.gfCoupledPos.Add(v);
        for (double v : out) t.gfOutputPos.Add(v);
    }
    // True when none of the five lists a fit fills holds anything. The points and the orders are
    // not looked at.
    static bool DerivedEmpty(const R::tAxis_Trim& t) {
        return t.gfCoef.GetSize() == 0 && t.gfCentre.GetSize() == 0 && t.gfScale.GetSize() == 0 &&
               t.gfMin.GetSize() == 0 && t.gfMax.GetSize() == 0;
    }
    static std::string TraceText() { return zrtest::TraceLogText(TraceLogPath()); }

    filetest::TempDir m_dir;
    char m_previous[4096] = {};
};

}  // namespace

TEST_F(TrimLoad, ATrimWithPointsIsRefittedOnLoadAndOneWithoutIsNot) {
    R::tControl_Config c;
    c.gcAxis.SetArraySize(2);
    R::tAxis_Trim& t = c.gcAxis[0].cTrim;
    t.nInputOrder = 2;
    t.nCoupledOrder = 1;
    Points(t, {0, 10, 20, 30}, {0, 5, 0, 5}, {0.1, 10.2, 20.1, 30.3});
    c.gcAxis[1].cTrim.nInputOrder = 3;
    const R::tControl_Config back = Reload(c);
    const R::tAxis_Trim& f = back.gcAxis[0].cTrim;
    // Input order 2 and coupled order 1 give (2 + 1) * (1 + 1) = 6 coefficients.
    EXPECT_EQ(f.gfCoef.GetSize(), 3 * 2);
    ASSERT_EQ(f.gfMin.GetSize(), 2);
    // Index 0 is the range of the input positions (0 to 30), index 1 that of the coupled positions
    // (0 to 5).
    EXPECT_EQ(f.gfMin[0], 0.0);
    EXPECT_EQ(f.gfMax[0], 30.0);
    EXPECT_EQ(f.gfMax[1], 5.0);
    EXPECT_EQ(f.gfCentre.GetSize(), 2);
    EXPECT_EQ(f.gfScale.GetSize(), 2);
    // Without points: no fit, and the orders the record had.
    EXPECT_TRUE(DerivedEmpty(back.gcAxis[1].cTrim));
    EXPECT_EQ(back.gcAxis[1].cTrim.nInputOrder, 4);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

TEST_F(TrimLoad, APointTooFarOffIsShownDuringTheLoadAndLeavesNoTrim) {
    R::tControl_Config c;
    c.gcAxis.SetArraySize(1);
    // The middle point maps 10 to 11.5, which is 1.5 off, while both ends map to themselves. An
    // offset of 0.5 still fits, as the third axis of the next test shows.
    Points(c.gcAxis[0].cTrim, {0, 10, 20}, {0, 1, 2}, {0, 11.5, 20});
    const R::tControl_Config back = Reload(c);
    EXPECT_TRUE(DerivedEmpty(back.gcAxis[0].cTrim));
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The message counts points from zero: the bad one is at index 1, the second in the list.
    EXPECT_NE(boxes[0].text.find(u"二维校正第 1 个输入点"), std::u16string::npos);
}

TEST_F(TrimLoad, ADamagedTrimIsClearedAndTracedAndTheRestLoads) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    R::tControl_Config c;
    c.gcAxis.SetArraySize(3);
    Points(c.gcAxis[0].cTrim, {0, 10, 20}, {0, 1}, {0, 10, 20});       // lists of unequal length
    Points(c.gcAxis[1].cTrim, {0, 10, 20}, {0, 1, 2}, {0, nan, 20});   // a value that is no number
    Points(c.gcAxis[2].cTrim, {0, 10, 20}, {0, 1, 2}, {0.5, 10, 20});  // sound
    // This delay, the stop input 9 and the one stop thread are markers in separate parts of the
    // configuration; finding them after the load shows that it went on past both damaged trims.
    c.gcAxis[2].fDelaySec = 0.25;
    R::tLimit_Prop stop;
    stop.nInput = 9;
    c.gcAllStop.Add(stop);
    c.cStopVar.gnThread.Add(3);

    const R::tControl_Config back = Reload(c);
    ASSERT_EQ(back.gcAxis.GetSize(), 3);
    EXPECT_TRUE(DerivedEmpty(back.gcAxis[0].cTrim));
    EXPECT_TRUE(DerivedEmpty(back.gcAxis[1].cTrim));
    const std::string trace = TraceText();
    // The trace names the damaged record by its path with the zero-based axis index, so each of
    // the two trims is found separately.
    EXPECT_NE(trace.find("轴配置[0].标定: trim not fitted"), std::string::npos);
    EXPECT_NE(trace.find("轴配置[1].标定: trim not fitted"), std::string::npos);
    // Everything after the damaged trims is there.
    EXPECT_FALSE(DerivedEmpty(back.gcAxis[2].cTrim));
    EXPECT_EQ(back.gcAxis[2].fDelaySec, 0.25);
    ASSERT_EQ(back.gcAllStop.GetSize(), 1);
    EXPECT_EQ(back.gcAllStop[0].nInput, 9);
    ASSERT_EQ(back.cStopVar.gnThread.GetSize(), 1);
    // A service that sets such a trim directly still gets the report.
    R::tAxis_Trim direct = c.gcAxis[0].cTrim;
    // The copy comes from c, which still holds the lists of unequal length. Called directly, the
    // fit throws; during the load the same trim only left a trace line.
    EXPECT_THROW(direct.Polynomial2DimFit(), CMy_Assert_Exception);
}

TEST(EncoderCounter, TheTrackerExtendsTheCountAndCopiesWithTheRecord) {
    R::tEncoder_Value enc;
    EXPECT_EQ(enc.cCounter.m_nJumpThreshold, std::numeric_limits<unsigned int>::max());
    EXPECT_FALSE(enc.cCounter.m_bHold);
    // The ring's largest count is 2^28 - 1, so going from 2^28 - 16 to 16 is 16 steps up to the
    // wrap and 16 after it.
    enc.cCounter.Encoder_RingCNT_SetScale((1u << 28) - 1);
    enc.cCounter.Encoder_RingCNT_Update((1u << 28) - 16);
    enc.cCounter.Encoder_RingCNT_Update(16);  // wrapped: +32
    const R::tEncoder_Value copy = enc;
    enc.cCounter.Encoder_RingCNT_Update(100);
    // The original moves on from 16 to 100 without a wrap, so it leads the copy by 84. A tracker
    // shared between the two records would show no difference.
    EXPECT_EQ(static_cast<long long>(copy.cCounter.m_cExtended.Value()),
              static_cast<long long>(enc.cCounter.m_cExtended.Value()) - 84);
    EXPECT_EQ(copy.cCounter.m_cRaw.Value(), 16u);
}
