// The instruction exports of the flat interface, through the shared library:
// every row of the builder tables is exported and runs the frame.
#include <gtest/gtest.h>

#include <string>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "basekit/system/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

// Calls an instruction export with thread 0 and value-initialised arguments.
template <typename... A>
void CallWithZeros(void (*f)(int, A...)) {
    f(0, A{}...);
}

struct InsExport {
    const char* name;
    void (*call)();
};

#define ZR_INS_FIXED(name, op, len, params, args, names) {#name, [] { CallWithZeros(&ZR_Controler::name); }},
#define ZR_INS_EMPTY(name, op) {#name, [] { CallWithZeros(&ZR_Controler::name); }},
#define ZR_INS_LISTED(name, params, args) {#name, [] { CallWithZeros(&ZR_Controler::name); }},
const InsExport kInsExports[] = {
#include "axislink/client/builders/insbuilders_fixed.inc"
#include "axislink/client/interface/insmethods_listed.inc"
};
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#undef ZR_INS_LISTED

size_t CountOf(const std::u16string& text, const std::u16string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(FlatInstructions, WithoutAControllerEveryExportShowsItsSignatureAndRaisesItsOwnReport) {
    ZR_Controler::ReleaseDevice();
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    for (const InsExport& e : kInsExports) {
        SCOPED_TRACE(e.name);
        EXPECT_THROW(e.call(), CMy_Assert_Exception);
        const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::u16string& text = boxes[0].text;
        const std::u16string sig = Utf8ToUtf16(e.name) + u"( int iThreadID";
        EXPECT_EQ(text.rfind(u"执行 " + sig, 0), 0u);
        EXPECT_EQ(CountOf(text, sig), 2u);
        EXPECT_NE(text.find(u"先调用InitDevice函数初始化"), std::u16string::npos);
        // The report names the export itself, not a helper of the frame.
        const std::u16string report = static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg);
        EXPECT_NE(report.find(u"ZR_Controler::" + Utf8ToUtf16(e.name) + u"(int"), std::u16string::npos) << Utf16ToUtf8(report);
    }
    SetMessageBoxCapture(false);
}

}  // namespace
