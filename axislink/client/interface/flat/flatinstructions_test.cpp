// The instruction exports of the flat interface, through the shared library:
// every row of the builder tables is exported and runs the frame.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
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


// The signature quoted by a frame box, when the box has the frame's form and
// quotes the same text twice; "" otherwise.
std::u16string QuotedSignature(const std::u16string& box) {
    const std::u16string head = u"执行 ", mid = u" 的时候发生错误，在调用 ", tail = u" 函数前，先调用InitDevice函数初始化";
    if (box.rfind(head, 0) != 0 || box.size() < head.size() + mid.size() + tail.size()) return u"";
    const size_t at = box.find(mid);
    if (at == std::u16string::npos || box.compare(box.size() - tail.size(), tail.size(), tail) != 0) return u"";
    const std::u16string first = box.substr(head.size(), at - head.size());
    const std::u16string second = box.substr(at + mid.size(), box.size() - tail.size() - at - mid.size());
    return first == second ? first : u"";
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
        const std::u16string sig = QuotedSignature(boxes[0].text);
        EXPECT_EQ(sig.rfind(Utf8ToUtf16(e.name) + u"(", 0), 0u) << Utf16ToUtf8(boxes[0].text);
        const auto row = FlatSignatures().find(e.name);
        if (row != FlatSignatures().end()) {
            EXPECT_EQ(sig, Utf8ToUtf16(row->second));
        }
        // The report names the export itself, not a helper of the frame.
        const std::u16string report = static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg);
        EXPECT_NE(report.find(u"ZR_Controler::" + Utf8ToUtf16(e.name) + u"(int"), std::u16string::npos) << Utf16ToUtf8(report);
    }
    SetMessageBoxCapture(false);
}

}  // namespace
