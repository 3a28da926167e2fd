// Server messages that would be longer than the client takes as one frame
// (kTcpDefaultMaxRecvFrame): the error record (push 67 and reply 67) and the
// dump file list (push 66) are bounded by kMaxServerMessageBytes, their texts
// cut with a note, so the client gets the error instead of losing its link.
// Against a running PulseHost (loopback, a free port).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "axislink/client/integration/clientonpulsehost_testhelper.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/msgbox.h"
#include "protocol/messages.h"
#include "testsupport/childprocess.h"

namespace {

class PushSizeOnPulseHost : public ClientOnPulseHost {
protected:
    void SetUp() override {
        // The client shows each controller error in a box: tens of MB of
        // text here, kept out of the test's output.
        SetMessageBoxPresenter([](const MessageBoxRecord& box) { return DefaultMessageBoxAnswer(box.type); });
        ClientOnPulseHost::SetUp();
    }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
};

}  // namespace

// A POP_ERROR_MSG text under 1 MB whose placeholders expand past what one
// frame carries (120,000 values of 1e300, about 72 MB of record): the error
// arrives with its text cut to the bound, its start kept, and the link stays.
TEST_F(PushSizeOnPulseHost, AnErrorTextLongerThanAFrameArrivesCutAndTheLinkStays) {
    double big = 1e300;
    ASSERT_EQ(object.WriteControlerRegVal(-1, 0, 0, &big), 1);
    const int n = 120000;
    std::u16string pattern;
    for (int i = 0; i < n; ++i) pattern += u"%f";
    std::vector<int> regs(n, 0);
    object.USE_GLOBAL_REG(0);
    object.POP_ERROR_MSG(0, const_cast<WCHAR*>(pattern.c_str()), regs.data(), n);

    int thread = -2, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return object.GetError(thread, pointer, text, len, code) == 1; }, 120000))
        << "no error arrived";
    ASSERT_NE(text, nullptr);
    const std::u16string got(text);
    CMyStringW number;
    number.FormatDouble(1e300, 16);
    const std::u16string one(number.GetBuffer());
    const size_t whole = one.size() * n;
    EXPECT_LE(got.size() * 2 + 2 + 32, static_cast<size_t>(kMaxServerMessageBytes));
    EXPECT_GT(got.size() * 2 + 2 + 32 + 1000, static_cast<size_t>(kMaxServerMessageBytes)) << "cut more than needed";
    EXPECT_EQ(got.compare(0, 3 * one.size(), one + one + one), 0) << "the start is kept";
    const std::string tail = CString(got.substr(got.size() - 40).c_str()).ToUtf8();
    EXPECT_NE(tail.find("已截断"), std::string::npos) << tail;
    EXPECT_NE(tail.find(std::to_string(whole)), std::string::npos) << tail;
    ExpectLinkWorks(2.5);
}

// An error while thread 0 holds five records of 250,000 values each (a
// thread log of about 84 MB): push 66 arrives with every file, each line cut
// to fit with a note, the current instruction's line kept, and the link stays.
TEST_F(PushSizeOnPulseHost, AnExportLongerThanAFrameArrivesCutAndTheLinkStays) {
    client->m_nDumpListWaitMs = 120000;
    object.TILLTIME(0, 100000000);
    std::vector<double> values(250000, 1e300);
    for (int k = 0; k < 5; ++k)
        object.SET_SPACECOORDINATES_INIT_VAL(0, 0, values.data(), static_cast<int>(values.size()));
    double back = 0;
    ASSERT_EQ(object.ReadControlerRegVal(-1, 1, 1, &back), 1);
    object.SET_REG_VAL(1, 5, 1.0);  // no bank chosen: a controller error on thread 1

    int thread = -2, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return object.GetError(thread, pointer, text, len, code) == 1; }, 120000))
        << "no error arrived";
    WCHAR* path = nullptr;
    void* content = nullptr;
    std::vector<std::pair<std::string, std::string>> files;
    while (object.GetErrorDumpFileInfo(path, content) == 1)
        files.emplace_back(CString(path).ToUtf8(), static_cast<const char*>(content));
    ASSERT_EQ(client->BeConnect(), 1) << "the link was lost";
    ASSERT_GE(files.size(), 2u);
    size_t total = 0;
    bool sawThread0 = false;
    for (const auto& [name, bytes] : files) {
        total += bytes.size();
        if (name.find("Thread_0.log") == std::string::npos) continue;
        sawThread0 = true;
        EXPECT_EQ(bytes.rfind("指令位置:", 0), 0u);
        EXPECT_NE(bytes.find("已截断"), std::string::npos);
        EXPECT_NE(bytes.find("TILLTIME"), std::string::npos) << "the current instruction's line";
        // Five cut lines and the TILLTIME line.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 6);
    }
    EXPECT_TRUE(sawThread0);
    EXPECT_LE(total, static_cast<size_t>(kMaxServerMessageBytes));
    ExpectLinkWorks(3.5);
}
