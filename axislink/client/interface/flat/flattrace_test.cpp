// The call trace of the flat interface, through the shared library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

using namespace ZR_Controler;

class FlatTrace : public FlatFixture {
protected:
    void SetUp() override {
        FlatFixture::SetUp();
        SetDebugOutputCapture(true);
        TakeCapturedDebugOutput();
    }
    void TearDown() override {
        SetDebugOutputCapture(false);
        FlatFixture::TearDown();
    }
    // The captured texts that are lines of the flat call trace.
    static std::vector<std::u16string> TraceLines() {
        std::vector<std::u16string> lines;
        for (std::u16string& t : TakeCapturedDebugOutput())
            if (t.rfind(u"ZR_Static_Call_", 0) == 0) lines.push_back(std::move(t));
        return lines;
    }
    static std::u16string Line(const char16_t* kind, const char16_t* name) {
        return std::u16string(u"ZR_Static_Call_") + kind + u": " + name + u" , ThreadID:" +
               Utf8ToUtf16(std::to_string(gettid())) + u" \n";
    }
};

TEST_F(FlatTrace, SwitchingWritesOneLineAndEachCallItsStartAndEnd) {
    using Lines = std::vector<std::u16string>;
    InitDevice_PC_Local_Controler(0, nullptr);
    // Unconnected, an instruction send raises: off, nothing is traced.
    EXPECT_THROW(SET_REG_VAL(0, 1, 2.0), CMy_Assert_Exception);
    EXPECT_TRUE(TraceLines().empty());
    OpenCloseCallTracer(1);
    EXPECT_EQ(TraceLines(), Lines{Line(u"End", u"OpenCloseCallTracer")});
    OpenCloseCallTracer(1);
    EXPECT_EQ(TraceLines(), (Lines{Line(u"Start", u"OpenCloseCallTracer"), Line(u"End", u"OpenCloseCallTracer")}));
    // A target that raises leaves after the Start line.
    EXPECT_THROW(SET_REG_VAL(0, 1, 2.0), CMy_Assert_Exception);
    EXPECT_EQ(TraceLines(), Lines{Line(u"Start", u"SET_REG_VAL")});
    // A second initialisation keeps the controller and its trace switch.
    InitDevice_PC_Local_Controler(0, nullptr);
    OpenCloseCallTracer(0);
    EXPECT_EQ(TraceLines(), Lines{Line(u"Start", u"OpenCloseCallTracer")});
    OpenCloseCallTracer(1);
    TraceLines();
    // A new controller starts with the trace off.
    ReleaseDevice();
    InitDevice_PC_Local_Controler(0, nullptr);
    EXPECT_THROW(SET_REG_VAL(0, 1, 2.0), CMy_Assert_Exception);
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(FlatTrace, WithoutAControllerTheTracerShowsItsOwnSignature) {
    EXPECT_THROW(OpenCloseCallTracer(1), CMy_Assert_Exception);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"执行 OpenCloseCallTracer(  int beOpen ) 的时候发生错误，在调用 OpenCloseCallTracer(  int beOpen ) "
                             u"函数前，先调用InitDevice函数初始化");
}

}  // namespace
