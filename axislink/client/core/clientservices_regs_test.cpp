// Register, thread and buffer services against the scripted fake server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>


#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "protocol/serverprotocol.h"
#include "testsupport/childprocess.h"

namespace {
class RegFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        ASSERT_EQ(FakeConnect(client, server), 1);
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    // The one-way messages once count arrived.
    std::vector<std::pair<int, FakeBytes>> Arrived(size_t count) {
        EXPECT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() >= count; }, 5000));
        return server.Received();
    }
    CFakePulseHost server;
    CVovoziVuzodoverClient_Tcp client;
};

FakeReply RegReply(std::initializer_list<double> values) { return FakeReply{63, FakeRegValues(values)}; }
}  // namespace

TEST_F(RegFixture, RegisterWritesAreCheckedThenSentAsFlatStructures) {
    double vals[] = {1.5, -2.0};
    EXPECT_EQ(client.WriteControlerRegVal(-1, 80959, 80959, vals), 1);
    EXPECT_THROW(client.WriteControlerRegVal(-1, 0, 80960, vals), CMy_Assert_Exception);
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"调用 WriteControlerRegVal 错误 , 0 <= nEndRegID < 80960 , 当前值为 80960");
    EXPECT_THROW(client.WriteControlerRegVal(3, 8096, 8096, vals), CMy_Assert_Exception);
    EXPECT_THROW(client.WriteControlerRegVal(3, 5, 4, vals), CMy_Assert_Exception);
    EXPECT_EQ(client.WriteControlerRegVal(0, 7, 8, vals), 1);
    int ids[] = {4, 8096};
    EXPECT_THROW(client.WriteControlerRegValWithRegIDList(1, ids, 2, vals), CMy_Assert_Exception);
    boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, u"调用 WriteControlerRegValWithRegIDList 错误 , 0 <= pInWriteRegIDList[1] < 8096 , 当前值为 8096");
    const auto got = Arrived(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 57);
    const FakeBytes& two = got[1].second;
    ASSERT_EQ(two.size(), 92u);
    const int heads[4][4] = {{4, 1, 16, 20}, {4, 1, 36, 40}, {4, 1, 56, 60}, {8, 2, 76, -1}};
    const int at[4] = {0, 20, 40, 60};
    for (int h = 0; h < 4; ++h)
        for (int j = 0; j < 4; ++j) {
            int32_t v;
            std::memcpy(&v, two.data() + at[h] + 4 * j, 4);
            EXPECT_EQ(v, heads[h][j]) << h << "," << j;
        }
    WRITE_REG_STRUCT back;
    ASSERT_EQ(back.TranslateFlatDataToStructData(two.data(), 92), 1);
    EXPECT_EQ(back.nStartRegID, 7);
    EXPECT_EQ(back.values.GetData()[1], -2.0);
}

TEST_F(RegFixture, RegisterReadsCopyOnlyRepliesOfTheAskedCount) {
    server.Answer(62, [](const FakeBytes&) { return RegReply({1.5, -2.0}); });
    double out[2] = {0, 0};
    EXPECT_EQ(client.ReadControlerRegVal(-1, 7, 8, out), 1);
    EXPECT_EQ(out[1], -2.0);
    double one[1] = {9};
    EXPECT_EQ(client.ReadControlerRegVal(-1, 7, 7, one), 0);  // two values for one: refused
    EXPECT_EQ(one[0], 9);
    server.Answer(62, [](const FakeBytes&) { return FakeReply{63, FakeBytes(24, 0xff)}; });  // lying headers
    EXPECT_EQ(client.ReadControlerRegVal(-1, 7, 8, out), 0);
    EXPECT_THROW(client.ReadControlerRegVal(32, 0, 0, out), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().at(0).text, u"ReadControlerRegVal 电调用错误 , iThreadID 的值只能为 -1 ， 或 0<=iThread<32");
    server.Answer(62, [](const FakeBytes&) { return RegReply({4.0}); });
    EXPECT_EQ(client.WaitForReg(3, 4.0), 1);
    server.Answer(62, [](const FakeBytes&) { return FakeReply{63, FakeBytes(24, 0xff)}; });
    EXPECT_EQ(client.WaitForReg(3, 4.0), 0);  // a refused reply ends the wait
    EXPECT_TRUE(client.BeConnect());
}

// The wait on a thread's own register reads that thread's register until it
// holds the value; a refused reply ends it with 0, a thread out of range is
// reported before anything is sent.
TEST_F(RegFixture, TheLocalRegisterWaitReadsTheThreadsRegisterUntilItHoldsTheValue) {
    std::vector<std::array<int32_t, 3>> asked;
    server.Answer(62, [&](const FakeBytes& payload) {
        std::array<int32_t, 3> a{};
        std::memcpy(a.data(), payload.data(), std::min(payload.size(), sizeof(a)));
        asked.push_back(a);
        return RegReply({asked.size() >= 3 ? 2.5 : 0.0});
    });
    EXPECT_EQ(client.WaitForLocalReg(5, 17, 2.5), 1);
    ASSERT_EQ(asked.size(), 3u);
    for (const auto& a : asked) EXPECT_EQ(a, (std::array<int32_t, 3>{5, 17, 17}));
    server.Answer(62, [](const FakeBytes&) { return RegReply({2.5, 2.5}); });  // two values for one
    EXPECT_EQ(client.WaitForLocalReg(5, 17, 2.5), 0);
    asked.clear();
    for (int bad : {-1, 32}) EXPECT_THROW(client.WaitForLocalReg(bad, 17, 2.5), CMy_Assert_Exception) << bad;
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(client.BeConnect());
}

TEST_F(RegFixture, ThreadServicesAndAnUnansweredRequestThatGivesUp) {
    int calls = 0;
    server.Answer(5, [&](const FakeBytes&) {
        FakeReply r{6, {}};
        FakeAppend<int32_t>(r.data, 3);
        FakeAppend<int32_t>(r.data, ++calls >= 3 ? 1 : 0);
        return r;
    });
    int left = 0, finished = 0;
    EXPECT_EQ(client.GetThreadInsBufferRemainCount(2, left, finished), 1);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(client.WaitForAllInsFinish(2), 1);
    EXPECT_GE(calls, 3);
    EXPECT_THROW(client.GetThreadInsBufferRemainCount(32, left, finished), CMy_Assert_Exception);

    server.Answer(7, [](const FakeBytes&) { return FakeReply{8, {}}; });
    EXPECT_EQ(client.PauseControlerThread(1), 1);
    server.Answer(7, [](const FakeBytes&) { return FakeReply{8, FakeBytes(4, 0)}; });  // not empty: refused
    EXPECT_EQ(client.ResumeControlerThread(1), 0);

    server.Answer(5, [](const FakeBytes&) { return FakeReply{}; });  // never answers
    client.SetRequestTimeOutForTest(200);
    EXPECT_EQ(client.GetThreadInsBufferRemainCount(2, left, finished), 0);
    client.SetRequestTimeOutForTest(kClientRequestTimeOutMs);  // answered requests must not meet the short bound
    EXPECT_EQ(client.PauseControlerThread(1), 0);  // reply of the wrong length, but answered
    server.Answer(7, [](const FakeBytes&) { return FakeReply{8, {}}; });
    EXPECT_EQ(client.PauseControlerThread(1), 1);  // the next request works

    EXPECT_EQ(client.SetBackJmpInsSize(4, 9), 1);
    EXPECT_EQ(client.SetCurControlerPriority(0), 1);
    EXPECT_THROW(client.SetCurControlerPriority(-1), CMy_Assert_Exception);
    EXPECT_THROW(client.ClearInsBuffer(32), CMy_Assert_Exception);
    const auto got = Arrived(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 74);
    int32_t v[2];
    std::memcpy(v, got[0].second.data(), 8);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 10);
}

TEST_F(RegFixture, ListedRegisterReadsCheckThreadIdsAndTheReplyCount) {
    server.Answer(60, [](const FakeBytes& req) {
        READ_REG_WITH_INDEX_STRUCT asked;
        asked.TranslateFlatDataToStructData(req.data(), static_cast<int>(req.size()));
        RET_READ_REG_WITH_INDEX_STRUCT r;
        r.values.SetArraySize(asked.nCount);
        for (int i = 0; i < asked.nCount; ++i) r.values.GetData()[i] = asked.ids.GetData()[i] + 0.5;
        int len = 0;
        const auto* p = static_cast<const unsigned char*>(r.TranslateStructDataToFlatData(len));
        return FakeReply{61, FakeBytes(p, p + len)};
    });
    int ids[] = {7, 3};
    double out[2] = {0, 0};
    EXPECT_EQ(client.ReadControlerRegValWithRegIDList(1, ids, 2, out), 1);
    EXPECT_EQ(out[0], 7.5);
    EXPECT_EQ(out[1], 3.5);
    EXPECT_THROW(client.ReadControlerRegValWithRegIDList(32, ids, 2, out), CMy_Assert_Exception);
    ids[1] = 8096;
    EXPECT_THROW(client.ReadControlerRegValWithRegIDList(1, ids, 2, out), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    ids[1] = 3;
    // Replies of the listed form with another number of values than asked,
    // and one under the plain read's reply id: refused, nothing copied.
    const auto listed = [](int n) {
        RET_READ_REG_WITH_INDEX_STRUCT r;
        r.values.SetArraySize(n);
        for (int i = 0; i < n; ++i) r.values.GetData()[i] = 100.0 + i;
        int len = 0;
        const auto* p = static_cast<const unsigned char*>(r.TranslateStructDataToFlatData(len));
        return FakeReply{61, FakeBytes(p, p + len)};
    };
    for (const FakeReply& wrong : {listed(1), listed(3), RegReply({1.0, 2.0})}) {
        server.Answer(60, [wrong](const FakeBytes&) { return wrong; });
        out[0] = out[1] = 0;
        EXPECT_EQ(client.ReadControlerRegValWithRegIDList(1, ids, 2, out), 0);
        EXPECT_EQ(out[0], 0);
    }
    server.Answer(60, [listed](const FakeBytes&) { return listed(2); });
    EXPECT_EQ(client.ReadControlerRegValWithRegIDList(1, ids, 2, out), 1);
    EXPECT_EQ(out[1], 101.0);
}

// An error the server latched before this client's handshake (no push, no
// push-on-connect flag) stops the thread for good: the wait asks the server
// once and ends with the error's record, whose text GetError hands out.
TEST_F(RegFixture, WaitForAllInsFinishAsksForAnErrorLatchedBeforeTheHandshake) {
    int looks = 0;
    server.Answer(5, [&](const FakeBytes&) {
        // Held thread: not finished (the bound only ends a wait that never asks).
        FakeReply r{6, {}};
        FakeAppend<int32_t>(r.data, 13);
        FakeAppend<int32_t>(r.data, ++looks > 500 ? 1 : 0);
        return r;
    });
    CMyArray<unsigned char> record;
    BuildErrorRecord(-1, -1, nullptr, 0, u"资源不足", -1, 0, record);
    int asked = 0;
    server.Answer(64, [&](const FakeBytes&) {
        ++asked;
        return FakeReply{67, FakeBytes(record.GetData(), record.GetData() + record.GetSize())};
    });
    EXPECT_EQ(client.WaitForAllInsFinish(0), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_LT(looks, 500);
    int thread = 0, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    ASSERT_EQ(client.GetError(thread, pointer, text, len, code), 1);
    EXPECT_EQ(std::u16string(text), u"资源不足");
    // With no error held the wait goes on to its end, asking once only.
    client.ClearLocalErrorMsg();
    const int before = asked;
    server.Answer(64, [&](const FakeBytes&) {
        ++asked;
        return FakeReplyTo(EPulseMsg::GetError);
    });
    looks = 0;
    EXPECT_EQ(client.WaitForAllInsFinish(0), 1);
    EXPECT_EQ(asked, before + 1);
    // A local record the server does not confirm is asked about once, not at
    // every look; the wait goes on to its end and the record stays.
    ASSERT_EQ(client.SetLocalErrorMsg(u"local"), 1);
    looks = 0;
    EXPECT_EQ(client.WaitForAllInsFinish(0), 1);
    EXPECT_EQ(asked, before + 2);
    EXPECT_EQ(client.IsErrorPending(), 1);
}

// The window and the buffer size are sent one above the caller's value: the
// largest UINT has no such value and would reach the server as 0.
TEST_F(RegFixture, BufferSizesWithoutASuccessorAreRefusedBeforeSending) {
    EXPECT_THROW(client.SetBackJmpInsSize(4, 0xFFFFFFFFu), CMy_Assert_Exception);
    EXPECT_THROW(client.PreAllocateInsBuffer(4, 0xFFFFFFFFu), CMy_Assert_Exception);
    EXPECT_EQ(client.PreAllocateInsBuffer(4, 0xFFFFFFFEu), 1);
    const auto got = Arrived(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 75);
    uint32_t v[2];
    std::memcpy(v, got[0].second.data(), 8);
    EXPECT_EQ(v[0], 4u);
    EXPECT_EQ(v[1], 0xFFFFFFFFu);
}
