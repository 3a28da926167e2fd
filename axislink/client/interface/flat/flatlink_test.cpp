// The flat services and instruction exports against the scripted fake
// server. The exported controller always connects to port 3233, so the fake
// server and the connection live in a network namespace of the test (its
// own loopback): nothing else on this computer is reached or disturbed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "protocol/record/motioncodestruct.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"

namespace {

using namespace ZR_Controler;

class FlatLink : public FlatFixture {
protected:
    void SetUp() override {
        FlatFixture::SetUp();
        m_ns = std::make_unique<zrtest::NetNamespaceThread>();
        if (!m_ns->Made()) GTEST_SKIP() << "no network namespace: " << m_ns->WhyNot();
        InitDevice_PC_Local_Controler(0, nullptr);
        m_ns->Run([&] { server = std::make_unique<CFakePulseHost>(FakeShape(), 3233); });
        ASSERT_EQ(ConnectFlatInside(*m_ns, *server), 1);
    }
    void TearDown() override {
        FlatFixture::TearDown();  // the controller (and its link) first
        server.reset();
        m_ns.reset();
    }
    // The one-way messages received, once count of them arrived.
    std::vector<std::pair<int, FakeBytes>> Received(size_t count) {
        EXPECT_TRUE(zrtest::WaitUntil([&] { return server->Received().size() >= count; }, 5000));
        return server->Received();
    }
    template <typename T>
    static T At(const FakeBytes& b, size_t offset) {
        T v{};
        std::memcpy(&v, b.data() + offset, sizeof v);
        return v;
    }
    std::unique_ptr<CFakePulseHost> server;

private:
    std::unique_ptr<zrtest::NetNamespaceThread> m_ns;
};

std::u16string ReportText() { return static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg); }

TEST_F(FlatLink, PayloadsBuiltByTheServicesAreExactAndRefusedCallsSendNothing) {
    EXPECT_EQ(SetCurIoOutput(5, 1), 1);
    EXPECT_EQ(OutputChannelData(3, 2.5), 1);
    EXPECT_EQ(AppendDataToFifoObject(7, -1.25), 1);
    EXPECT_EQ(SetDeviceFeedBackOverTimeOnece(5, 2.55), 1);
    EXPECT_THROW(WaitForAllInsFinish(-1), CMy_Assert_Exception);
    EXPECT_THROW(WaitForAllInsFinish(32), CMy_Assert_Exception);
    double v = 0;
    EXPECT_THROW(ReadControlerRegVal(0, 8096, 8096, &v), CMy_Assert_Exception);
    EXPECT_EQ(SetBackJmpInsSize(2, 0), 1);
    const auto got = Received(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].first, 56);
    EXPECT_EQ(got[0].second, (FakeBytes{5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(got[1].first, 51);
    ASSERT_EQ(got[1].second.size(), 16u);
    EXPECT_EQ(At<int32_t>(got[1].second, 0), 3);
    EXPECT_EQ(At<int32_t>(got[1].second, 4), 0);
    EXPECT_EQ(At<double>(got[1].second, 8), 2.5);
    EXPECT_EQ(got[2].first, 52);
    ASSERT_EQ(got[2].second.size(), 16u);
    EXPECT_EQ(At<int32_t>(got[2].second, 0), 7);
    EXPECT_EQ(At<double>(got[2].second, 8), -1.25);
    EXPECT_EQ(got[3].first, 23);
    ASSERT_EQ(got[3].second.size(), 8u);
    EXPECT_EQ(At<int32_t>(got[3].second, 0), 5);
    EXPECT_EQ(At<int32_t>(got[3].second, 4), 25);
    EXPECT_EQ(got[4].first, 74);
    ASSERT_EQ(got[4].second.size(), 8u);
    EXPECT_EQ(At<int32_t>(got[4].second, 0), 2);
    EXPECT_EQ(At<uint32_t>(got[4].second, 4), 1u);
}

TEST_F(FlatLink, RequestsCarryTheirArgumentsAndRepliesAreCheckedAgainstTheCapacity) {
    // GetCurIoStatusRange without any list still sends the eight values.
    FakeBytes asked;
    server->Answer(81, [&](const FakeBytes& request) {
        asked = request;
        FakeReply r{82, {}};
        FakeAppend<int32_t>(r.data, 0);
        FakeAppend<int32_t>(r.data, 0);
        return r;
    });
    EXPECT_EQ(GetCurIoStatusRange(nullptr, nullptr, 1, 2, 3, 4, nullptr, nullptr), 1);
    ASSERT_EQ(asked.size(), 32u);
    const int32_t expected[8] = {0, 0, 1, 2, 3, 4, 0, 0};
    EXPECT_EQ(std::memcmp(asked.data(), expected, 32), 0);
    // The global register bank (-1) takes ids up to 80959: the request is sent.
    FakeBytes regAsk;
    server->Answer(62, [&](const FakeBytes& request) {
        regAsk = request;
        return FakeReply{63, {}};  // an empty reply: refused by the client
    });
    double reg = 0;
    EXPECT_EQ(ReadControlerRegVal(-1, 80959, 80959, &reg), 0);
    ASSERT_EQ(regAsk.size(), 12u);
    EXPECT_EQ(At<int32_t>(regAsk, 0), -1);
    EXPECT_EQ(At<int32_t>(regAsk, 4), 80959);

    // FIFO batch: at most the capacity sent is taken.
    int values = 3;
    server->Answer(53, [&](const FakeBytes&) {
        CPackArray2FlatBufferDatas pack;
        pack.InitStoreArray();
        int32_t n = values;
        pack.StoreArray(&n, 1);
        std::vector<double> data(static_cast<size_t>(values));
        for (int i = 0; i < values; ++i) data[static_cast<size_t>(i)] = i + 0.5;
        pack.StoreArray(data.data(), values);
        int len = 0;
        const auto* p = static_cast<const unsigned char*>(pack.GetStoreLinearArraysData(len));
        return FakeReply{54, FakeBytes(p, p + len)};
    });
    std::vector<double> buffer(12, -7.0);
    int count = 10;
    EXPECT_EQ(GetDataFromFifoObjectBatch(4, buffer.data(), count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(buffer[2], 2.5);
    EXPECT_EQ(buffer[3], -7.0);
    values = 11;  // more than the capacity: refused, nothing beyond it written
    count = 10;
    EXPECT_EQ(GetDataFromFifoObjectBatch(4, buffer.data(), count), 0);
    EXPECT_EQ(buffer[10], -7.0);
    EXPECT_EQ(buffer[11], -7.0);
}

TEST_F(FlatLink, InstructionThreadsGoThroughTheAliasesAndServiceThreadsDoNot) {
    EXPECT_THROW(SET_REG_VAL(32, 1, 2.0), CMy_Assert_Exception);
    EXPECT_NE(ReportText().find(u"指派的线程ID为 32 , 运行的范围在 0 - 31"), std::u16string::npos)
        << Utf16ToUtf8(ReportText());
    EXPECT_THROW(SET_REG_VAL(-1, 1, 2.0), CMy_Assert_Exception);
    const int alias = RemapThreadID(3);
    EXPECT_GE(alias, 32);
    SET_REG_VAL(alias, 6, 2.0);
    EXPECT_THROW(SET_REG_VAL(3, 6, 2.0), CMy_Assert_Exception);
    EXPECT_NE(ReportText().find(u"向第 3 条线程添加指令错误, 此线程已经被 RemapThreadID 重新映射过"),
              std::u16string::npos);
    EXPECT_THROW(PauseControlerThread(alias), CMy_Assert_Exception);  // services take thread numbers only
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 55);
    EXPECT_EQ(At<int32_t>(got[0].second, 0), 3);  // the aliased thread's own number
    // A text-carrying instruction arrives with its text and registers.
    std::u16string text = u"门未关";
    int regs[2] = {11, 12};
    POP_ERROR_MSG(alias, text.data(), regs, 2);
    const auto more = Received(2);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(At<int32_t>(more[1].second, 0), 3);
    const FakeBytes& rec = more[1].second;
    const std::u16string wire(reinterpret_cast<const char16_t*>(rec.data()), rec.size() / 2);
    EXPECT_NE(wire.find(text), std::u16string::npos);
}

}  // namespace

namespace {

TEST_F(FlatLink, APlannedOutlineReachesTheServerAsInterpolationInstruction) {
    std::vector<double> points;
    for (int i = 0; i < 12; ++i) {
        points.push_back(10.0 * i);
        points.push_back(i * i * 0.5);
    }
    SetPositionPoints(5, points.data(), 2, 12);
    int combined[2] = {1, 1};
    GetOutLineParameterFromPoints(5, combined, 0);
    int repeated[2] = {3, 3};
    // Not planned yet, then an axis named twice: refused, nothing sent.
    EXPECT_THROW(TILL_INTERPOLATION_S_AFTER_END(1, 5, repeated, 77, 0), CMy_Assert_Exception);
    double v[2] = {50, 50}, a[2] = {500, 500}, j[2] = {5000, 5000};
    PlanningOutLineSCurveSpeed(5, v, a, j, 50, 500, 5000, 500, 5000, 0, 0, 0, 0);
    EXPECT_THROW(TILL_INTERPOLATION_S_AFTER_END(1, 5, repeated, 77, 0), CMy_Assert_Exception);
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find(u"轴ID：3 被重复指定"), std::u16string::npos);
    // Connected, positions on the outline are known: its start is the first point.
    double at[2] = {-1, -1};
    int dem = 2;  // the room of at
    try {
        GetPositionFromLineTime(5, 0.0, at, dem);
    } catch (const CMy_Assert_Exception&) {
        FAIL() << Utf16ToUtf8(ReportText());
    }
    EXPECT_EQ(dem, 2);
    EXPECT_NEAR(at[0], 0.0, 1e-6);
    EXPECT_NEAR(at[1], 0.0, 1e-6);
    int axes[2] = {0, 1};
    TILL_INTERPOLATION_S_AFTER_END(1, 5, axes, 77, 0);
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 55);
    EXPECT_EQ(At<int32_t>(got[0].second, 0), 1);
    EXPECT_EQ(At<int32_t>(got[0].second, 8), 163);  // the record's opcode
    // The line id and the seamless flag reach the record each in its field.
    TILL_INTERPOLATION_S_AFTER_END(2, 5, axes, 78, 1);
    const auto both = Received(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(At<int32_t>(both[1].second, 0), 2);
    const struct {
        const FakeBytes& bytes;
        int nLineID, bSeamless;
    } sent[] = {{got[0].second, 77, 0}, {both[1].second, 78, 1}};
    for (const auto& one : sent) {
        CMotionCodeStruct record;
        record.TranslateFlatData2CurrentObject(one.bytes.data() + 8);
        int rows = 0, cols = 0, mainRows = 0, mainCount = 0, lineID = -1, seamless = -1, kind = 0;
        double *par = nullptr, *mainPar = nullptr, *endPos = nullptr, *secV = nullptr, *secA = nullptr,
               *secJ = nullptr, *maxJ = nullptr, *maxA = nullptr, *maxV = nullptr;
        int* useAxes = nullptr;
        double combJ = 0, combA = 0, combV = 0;
        ASSERT_EQ(record.Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
                      rows, cols, par, mainRows, mainCount, mainPar, lineID, endPos, useAxes, secV, secA, secJ, maxJ,
                      maxA, maxV, seamless, kind, combJ, combA, combV),
                  1);
        EXPECT_EQ(lineID, one.nLineID);
        EXPECT_EQ(seamless, one.bSeamless);
        ASSERT_NE(useAxes, nullptr);
        EXPECT_EQ(useAxes[0], 0);
        EXPECT_EQ(useAxes[1], 1);
    }
}

// The maximum axis count is the process's, learnt at its first connection: a
// controller made after the connected one was released, and never connected
// itself, still bounds positions by it.
TEST_F(FlatLink, TheAxisCountLearntAtConnectionOutlivesTheReleasedController) {
    ReleaseDevice();
    InitDevice_PC_Local_Controler(0, nullptr);
    double points[6] = {3, 4, 5, 6, 7, 9};
    SetPositionPoints(5, points, 2, 3);
    int combined[2] = {1, 1};
    GetOutLineParameterFromPoints(5, combined, 0);
    double at[2] = {-1, -1};
    int dem = FakeShape().nLogicalAxes + 1;
    EXPECT_THROW(GetPositionFromLineTime(5, 0.0, at, dem), CMy_Assert_Exception);
    EXPECT_NE(ReportText().find(u"0 < nOutLineDem <= 32,当前值为 33"), std::u16string::npos) << Utf16ToUtf8(ReportText());
    dem = 2;
    try {
        GetPositionFromLineTime(5, 0.0, at, dem);
    } catch (const CMy_Assert_Exception&) {
        FAIL() << Utf16ToUtf8(ReportText());
    }
    EXPECT_EQ(dem, 2);
    EXPECT_NEAR(at[0], 3.0, 1e-6);
    EXPECT_NEAR(at[1], 4.0, 1e-6);
}

// ReleaseDevice while another thread waits inside an export for its reply:
// that call completes on the controller it started with, a call made after
// the release finds no controller, and the released controller's link closes
// once the call has left.
TEST_F(FlatLink, ReleaseDeviceWhileACallWaitsForItsReplyLeavesThatCallItsController) {
    std::atomic<bool> asked{false}, released{false};
    server->Answer(62, [&](const FakeBytes&) {
        asked = true;
        zrtest::WaitUntil([&] { return released.load(); }, 20000);
        return FakeReply{63, FakeRegValues({1.5})};
    });
    double value = 0;
    std::atomic<int> result{-1};
    std::thread caller([&] { result = ReadControlerRegVal(-1, 7, 7, &value); });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return asked.load(); }, 10000));
    ReleaseDevice();
    released = true;
    caller.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return server->BeConnect() == 0; }, 10000));
    EXPECT_THROW(ReadControlerRegVal(-1, 7, 7, &value), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
}

}  // namespace

namespace {

TEST_F(FlatLink, AStreamedLineBecomesASectionThatTheServerReceivesAsInterpolation) {
    EXPECT_THROW(StreamInterpolation_AddLineStart(2, 0.0), CMy_Assert_Exception);
    void* section = reinterpret_cast<void*>(1);
    int seamless = 9;
    StreamInterpolation_GetNextInterpolationAfterEndData(1, section, seamless);
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(seamless, 9);
    double v[2] = {50, 50}, a[2] = {500, 500}, j[2] = {5000, 5000};
    int combined[2] = {1, 1};
    StreamInterpolation_SetMotionParameter(1, v, a, j, 50, 500, 5000, 500, 5000, combined, 2);
    StreamInterpolation_AddLineStart(1, 0.0);
    std::vector<double> points;
    for (int i = 0; i < 500; ++i) {
        points.push_back(0.2 * i);
        points.push_back(std::sin(i * 0.01));
    }
    StreamInterpolation_AddNextLinePoint(1, points.data(), 2, 500);
    StreamInterpolation_AddLineEnd(1, 0.0);
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            StreamInterpolation_GetNextInterpolationAfterEndData(1, section, seamless);
            return section != nullptr;
        },
        60000, 5));
    EXPECT_EQ(seamless, 0);
    LoadOutLineSlotDataFromBuffer(section, 5);
    StreamInterpolation_ReleaseNextInterpolationAfterEndData(1, section);
    EXPECT_EQ(GetOutLinePointCount(5), 500);
    int axes[2] = {0, 1};
    TILL_INTERPOLATION_S_AFTER_END(2, 5, axes, 12, 0);
    const auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(At<int32_t>(got[0].second, 8), 163);
}

}  // namespace

namespace {

// Distinctive argument values by position: ints 1, 2, 3 ..., doubles 0.75,
// 1.75 ..., arrays of small distinct ints or doubles, a short text.
struct Distinct {
    int ints[64];
    double doubles[64];
    std::u16string text = u"门 %d";
    Distinct() {
        for (int i = 0; i < 64; ++i) {
            ints[i] = (i % 7) + 1;
            doubles[i] = 0.25 * i + 0.5;
        }
    }
};
template <typename T>
struct ArgAt;
template <>
struct ArgAt<int> {
    static int Get(Distinct&, int i) { return i + 1; }
};
template <>
struct ArgAt<unsigned int> {
    static unsigned int Get(Distinct&, int i) { return static_cast<unsigned>(i + 1); }
};
template <>
struct ArgAt<unsigned char> {
    static unsigned char Get(Distinct&, int i) { return static_cast<unsigned char>(200 + i); }
};
template <>
struct ArgAt<long long> {
    static long long Get(Distinct&, int i) { return 1000000007LL * (i + 1); }
};
template <>
struct ArgAt<double> {
    static double Get(Distinct&, int i) { return 0.75 + i; }
};
template <>
struct ArgAt<int*> {
    static int* Get(Distinct& d, int) { return d.ints; }
};
template <>
struct ArgAt<double*> {
    static double* Get(Distinct& d, int) { return d.doubles; }
};
template <>
struct ArgAt<WCHAR*> {
    static WCHAR* Get(Distinct& d, int) { return d.text.data(); }
};
template <typename... A, size_t... I>
void CallWithDistinct(void (*f)(int, A...), Distinct& d, std::index_sequence<I...>) {
    f(0, ArgAt<A>::Get(d, static_cast<int>(I))...);
}
template <typename... A>
void CallWithDistinct(void (*f)(int, A...), Distinct& d) {
    CallWithDistinct(f, d, std::index_sequence_for<A...>{});
}
// The same call on the exported class's method of the same name.
template <typename... A, size_t... I>
void CallMethodWithDistinct(DEZUvavevUzavurodu& o, void (DEZUvavevUzavurodu::*m)(int, A...), Distinct& d,
                            std::index_sequence<I...>) {
    (o.*m)(0, ArgAt<A>::Get(d, static_cast<int>(I))...);
}
template <typename... A>
void CallMethodWithDistinct(DEZUvavevUzavurodu& o, void (DEZUvavevUzavurodu::*m)(int, A...), Distinct& d) {
    CallMethodWithDistinct(o, m, d, std::index_sequence_for<A...>{});
}

struct InsPair {
    const char* name;
    void (*flat)(Distinct&);
    void (*method)(DEZUvavevUzavurodu&, Distinct&);
};
#define ZR_INS_ROW(name)                                                                          \
    {#name, [](Distinct& d) { CallWithDistinct(&ZR_Controler::name, d); },                        \
     [](DEZUvavevUzavurodu& o, Distinct& d) { CallMethodWithDistinct(o, &DEZUvavevUzavurodu::name, d); }},
#define ZR_INS_FIXED(name, op, len, params, args, names) ZR_INS_ROW(name)
#define ZR_INS_EMPTY(name, op) ZR_INS_ROW(name)
#define ZR_INS_LISTED(name, params, args) ZR_INS_ROW(name)
const InsPair kInsPairs[] = {
#include "axislink/client/builders/insbuilders_fixed.inc"
#include "axislink/client/interface/insmethods_listed.inc"
};
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#undef ZR_INS_LISTED
#undef ZR_INS_ROW

// Every instruction export sends what the class's method of the same name
// (the builder itself) sends, or both refuse: the flat controller and a
// class object each talk to a fake server of their own namespace.
TEST_F(FlatLink, EveryInstructionExportSendsWhatTheBuilderSends) {
    zrtest::NetNamespaceThread other;
    ASSERT_TRUE(other.Made());
    DEZUvavevUzavurodu object;
    std::unique_ptr<CFakePulseHost> classServer;
    int connected = 0;
    other.Run([&] {
        classServer = std::make_unique<CFakePulseHost>(FakeShape(), 3233);
        auto result = std::async(std::launch::async, [&] {
            std::u16string ip = u"127.0.0.1";
            return object.ConnectControlServer(ip.data(), 0, nullptr);
        });
        classServer->AcceptOne();
        connected = result.get();
    });
    ASSERT_EQ(connected, 1);
    object.OpenCloseErrorMsgAutoAssert(0);
    OpenCloseErrorMsgAutoAssert(0);
    size_t sent = 0;
    int refused = 0;
    for (const InsPair& row : kInsPairs) {
        SCOPED_TRACE(row.name);
        Distinct a, b;
        bool flatRaised = false, classRaised = false;
        try {
            row.flat(a);
        } catch (const CMy_Assert_Exception&) {
            flatRaised = true;
        }
        try {
            row.method(object, b);
        } catch (const CMy_Assert_Exception&) {
            classRaised = true;
        }
        EXPECT_EQ(flatRaised, classRaised);
        if (flatRaised) {
            ++refused;
            continue;
        }
        ++sent;
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] { return server->Received().size() >= sent && classServer->Received().size() >= sent; }, 5000));
        const auto flatGot = server->Received();
        const auto classGot = classServer->Received();
        EXPECT_EQ(flatGot[sent - 1], classGot[sent - 1]);
    }
    TakeCapturedMessageBoxes();
    EXPECT_GT(sent, 150u) << refused << " refused";
    classServer.reset();
}

}  // namespace
