// The service exports of the flat interface, through the shared library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

using namespace ZR_Controler;

struct SvcExport {
    const char* name;
    void (*call)();
};
#define ZR_SVC(ret, name, params, names) {#name, [] { FlatCallWithZeros(&ZR_Controler::name); }},
#define ZR_SVC_FIFO(ret, name, params, names)
const SvcExport kServices[] = {
#include "axislink/client/interface/servicemethods.inc"
    {"ConnectControlServer", [] { FlatCallWithZeros(&ConnectControlServer); }},
    {"SynTargetDevice", [] { FlatCallWithZeros(&SynTargetDevice); }},
    {"SetConnectServerSendBufferEnable", [] { FlatCallWithZeros(&SetConnectServerSendBufferEnable); }},
    {"RemapThreadID", [] { FlatCallWithZeros(&RemapThreadID); }},
    {"GetControlServerSupportProperty", [] { FlatCallWithZeros(&GetControlServerSupportProperty); }},
    {"CheckLocalVovoziVuzodovCardExist", [] { FlatCallWithZeros(&CheckLocalVovoziVuzodovCardExist); }},
    {"GetControlerServerUserID", [] { FlatCallWithZeros(&GetControlerServerUserID); }},
    {"GetControlServerVersionNum", [] { FlatCallWithZeros(&GetControlServerVersionNum); }},
};
#undef ZR_SVC
#undef ZR_SVC_FIFO


class FlatServices : public FlatFixture {};

TEST_F(FlatServices, WithoutAControllerEachQuotesItsSignatureTwiceAndRaisesItsOwnReport) {
    for (const SvcExport& e : kServices) {
        SCOPED_TRACE(e.name);
        EXPECT_THROW(e.call(), CMy_Assert_Exception);
        const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const auto row = FlatSignatures().find(e.name);
        ASSERT_NE(row, FlatSignatures().end());
        const std::u16string sig = Utf8ToUtf16(row->second);
        EXPECT_EQ(boxes[0].text,
                  u"执行 " + sig + u" 的时候发生错误，在调用 " + sig + u" 函数前，先调用InitDevice函数初始化");
        const std::u16string report = static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg);
        EXPECT_NE(report.find(u"ZR_Controler::" + Utf8ToUtf16(e.name) + u"("), std::u16string::npos);
    }
}

TEST_F(FlatServices, SelfAnsweringExportsAndArgumentChecksOfAnUnconnectedController) {
    InitDevice_PC_Local_Controler(0, nullptr);
    EXPECT_EQ(CheckLocalVovoziVuzodovCardExist(), 1);
    EXPECT_EQ(GetControlerServerUserID(), 0);
    unsigned long long server = 0, slaver = 0;
    GetControlServerVersionNum(server, slaver);
    EXPECT_EQ(server, 2022010501ull);
    EXPECT_EQ(slaver, 2ull);
    EXPECT_EQ(beCurConnectServerAndInterfaceBoard(), 0);
    // Refused by the forwarded operation before anything is sent.
    std::u16string ip = u"127.0.0.1";
    EXPECT_THROW(ConnectControlServer(ip.data(), 1, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(SetCurControlerPriority(-1), CMy_Assert_Exception);
    EXPECT_THROW(SetDeviceFeedBackOverTimeOnece(5, 0.5), CMy_Assert_Exception);
    EXPECT_THROW(DumpVovoziVuzodovServerDebugFile(1), CMy_Assert_Exception);
    EXPECT_NE(std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg))
                  .find(u"执行 DumpVovoziVuzodovServerDebugFile 错误,nPasswordNum 不正确"),
              std::u16string::npos);
}

}  // namespace
