// Space-coordinate instructions through the harness, with slot images made
// by the client's space convertor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mathpack/spaceconvertor.h"
#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {

// The client's convertor without outline or data slots.
class ClientConvertor : public CVovoziVuzodovMathPack_SpaceConvertor {
public:
    OutLineParameterStruct* GetOutLineSlotParameter(int) override { return nullptr; }
    emxArray_real_T* GetVectorsDataSlot(int) override { return nullptr; }
};

// A chain of nLinear linear axes (x, y, z ...) and one rotary axis, each on an
// input of its own, with a target vector bound to nVectorAxis and a target
// point bound to nPointAxis (chain axes from 0).
std::vector<char> SlotImage(int nLinear, int nVectorAxis, int nPointAxis) {
    ClientConvertor c;
    c.BeginSetSpaceCoordinatesConversion(0);
    for (int i = 0; i < nLinear; ++i) {
        double d[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i >= 2 ? 1.0 : 0.0};
        c.AddTranslationConversionAxis(0, d, 0);
    }
    double p[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    c.AddRotateConversionAxis(0, p, z, 0);
    double v[3] = {1, 0, 0}, pt[3] = {0.5, 0, 0};
    c.AddOrgTargetVector(0, nVectorAxis, v, 0, -1, 0);
    c.AddOrgTargetPoint(0, nPointAxis, pt, 0, -1, 0);
    void* mem = nullptr;
    int n = 0;
    c.SaveSpaceCoordinateConversionStructToMem(0, mem, n);
    return std::vector<char>(static_cast<char*>(mem), static_cast<char*>(mem) + n);
}

CMotionCodeStruct* SetSlot(int slot, const std::vector<char>& image) {
    auto* ins = new CMotionCodeStruct();
    ins->Create_INS_SET_SPACECOORDINATES(slot, image.data(), static_cast<int>(image.size()));
    return ins;
}

CMotionCodeStruct* InitValues(int slot, const std::vector<double>& values) {
    auto* ins = new CMotionCodeStruct();
    ins->Create_INS_SET_SPACECOORDINATES_INIT_VAL(slot, values.data(), static_cast<int>(values.size()));
    return ins;
}

int ChainAxes(CFakeEngineServer& s, int slot) {
    return static_cast<int>(s.GetConversionSlotData(slot)->m_InvertTransformData.BeRotateOrBasis.Numel());
}

}  // namespace

TEST_F(EngineTest, SpaceSlotImageLoadsReplacesAndTakesItsInitialValues) {
    S().AppendMotionCode(0, SetSlot(3, SlotImage(2, 2, 0)));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(ChainAxes(S(), 3), 3);
    EXPECT_EQ(S().GetConversionSlotData(3)->m_InvertTransformData.OrgUserVectorsK[0], 3.0);  // stored as axis + 1

    // A second image replaces the first; its chain has 4 original axes.
    S().AppendMotionCode(0, SetSlot(3, SlotImage(3, 3, 1)));
    S().AppendMotionCode(0, InitValues(3, {1.5, -2, 0.25, 4}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(ChainAxes(S(), 3), 4);
    const CMyArray<double>& values = S().GetSpaceCoordinatesInitValues(3);
    ASSERT_EQ(values.GetSize(), 4);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[3], 4.0);
    EXPECT_EQ(S().GetSpaceCoordinatesInitValues(2).GetSize(), 0);

    // A count other than the chain's original axes is refused; the list stays.
    S().AppendMotionCode(0, InitValues(3, {7, 8}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().GetErrorText(),
              u"执行 SET_SPACECOORDINATES_INIT_VAL 的时候发生错误 , 对应 iConversionSlot：3 的转换具有 4 "
              u"个原始旋转或者平移轴，单指令的输入 nDataLen 为 2");
    EXPECT_EQ(S().GetError().nCode, -1);
    EXPECT_EQ(S().GetSpaceCoordinatesInitValues(3).GetSize(), 4);
}

TEST_F(EngineTest, SpaceSlotWithATargetBeyondTheChainReportsTheVectorFirst) {
    struct Case {
        int nVectorAxis, nPointAxis;
        std::u16string text;
    };
    const std::u16string vector5 =
        u"调用 执行 SET_SPACECOORDINATES 指令的时候发生错误 错误, 对应的 OrgTargetVector 非法, 请检查对应的 "
        u"iConversionSlot = 1 的 AddOrgTargetVector 函数调用的参数 iBindSeriesConnectAxis 是否正确, 当前 "
        u"iBindSeriesConnectAxis = 5 , 但允许的范围为 0 - 2";
    const Case cases[] = {
        {5, 0, vector5},
        {5, 7, vector5},  // a bad point as well: still only the vector's text
        {0, 3,
         u"执行 SET_SPACECOORDINATES 指令的时候发生错误 , 对应的 OrgTargetPoint 非法, 请检查对应的 iConversionSlot = 1 "
         u"的 AddOrgTargetPoint 函数调用的参数 iBindSeriesConnectAxis 是否正确, 当前 iBindSeriesConnectAxis = 3 , "
         u"但允许的范围为 0 - 2"},
    };
    for (const Case& c : cases) {
        Start(CEngineHarness::Options());
        S().AppendMotionCode(0, SetSlot(1, SlotImage(2, c.nVectorAxis, c.nPointAxis)));
        ASSERT_TRUE(h->Step());
        ASSERT_EQ(S().GetErrorReports(), 1);
        EXPECT_EQ(S().GetErrorText(), c.text);
        EXPECT_EQ(S().GetError().nCode, -1);
        EXPECT_EQ(ChainAxes(S(), 1), 3);  // the slot keeps what was loaded
    }
}

TEST_F(EngineTest, SpaceInstructionsRefuseBadSlotsImagesAndConversions) {
    struct Case {
        const char* what;
        std::function<CMotionCodeStruct*()> make;
        std::u16string prefix;
    };
    const Case cases[] = {
        {"slot 8", [] { return SetSlot(8, SlotImage(2, 0, 0)); },
         u"线程 0 执行 SET_SPACECOORDINATES 指令的时候, 参数 iConversionSlot 的值 8 超出了允许范围"},
        {"initial values of slot 8", [] { return InitValues(8, {1}); },
         u"线程 0 执行 SET_SPACECOORDINATES_INIT_VAL 指令的时候, 参数 iConversionSlot 的值 8 超出了允许范围"},
        {"slot -1", [] { return InitValues(-1, {1}); },
         u"线程 0 执行 SET_SPACECOORDINATES_INIT_VAL 指令的时候, 参数 iConversionSlot 的值 -1 超出了允许范围"},
        {"unreadable image", [] { return SetSlot(0, std::vector<char>(40, '\x7f')); },
         u"线程 0 执行 SET_SPACECOORDINATES 指令错误, iConversionSlot = 0 的转换数据无法使用"},
        {"no chain", [] {
             ClientConvertor c;
             void* mem = nullptr;
             int n = 0;
             c.SaveSpaceCoordinateConversionStructToMem(0, mem, n);
             return SetSlot(0, std::vector<char>(static_cast<char*>(mem), static_cast<char*>(mem) + n));
         },
         u"线程 0 执行 SET_SPACECOORDINATES 指令错误, iConversionSlot = 0 的转换数据无法使用"},
        {"convert", [] {
             INS_CONVERT_SPACECOORDINATES_Block b{0, 10, 12, 20, 22};
             return MakeInsOf(OP_CONVERT_SPACECOORDINATES, b);
         },
         u"线程 0 执行 CONVERT_SPACECOORDINATES 指令错误, 控制器不执行空间坐标转换"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(CEngineHarness::Options());
        S().WriteLocalRegVal(0, 20, 5.0);
        S().AppendMotionCode(0, c.make());
        ASSERT_TRUE(h->Step());
        ASSERT_EQ(S().GetErrorReports(), 1);
        EXPECT_EQ(S().GetErrorText().substr(0, c.prefix.size()), c.prefix) << ErrorText();
        EXPECT_EQ(S().GetError().nCode, -1);
        EXPECT_EQ(ChainAxes(S(), 0), 0);
        EXPECT_EQ(S().ReadLocalRegVal(0, 20), 5.0);
    }
}
