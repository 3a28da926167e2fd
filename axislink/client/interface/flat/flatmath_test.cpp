// The outline-slot, data-slot, conversion, FIFO, stopwatch and log exports of
// the flat interface, through the shared library: frame, library lock and
// the forwards to the math pack.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

namespace {

using namespace ZR_Controler;

struct LockedExport {
    const char* name;
    void (*call)();
};
#define ZR_MATH(ret, name, params, args) {#name, [] { FlatCallWithZeros(&ZR_Controler::name); }},
#define ZR_STREAM ZR_MATH
const LockedExport kLockedExports[] = {
#include "axislink/client/interface/mathmethods.inc"
#include "axislink/client/interface/streammethods.inc"
    {"AppendDataToFifoObject", [] { FlatCallWithZeros(&AppendDataToFifoObject); }},
    {"GetDataFromFifoObjectBatch", [] { FlatCallWithZeros(&GetDataFromFifoObjectBatch); }},
    {"GetIntervalTimeMs", [] { FlatCallWithZeros(&GetIntervalTimeMs); }},
    {"LogToFile", [] { FlatCallWithZeros(&LogToFile); }},
    {"TILL_INTERPOLATION_S_AFTER_END", [] { FlatCallWithZeros(&TILL_INTERPOLATION_S_AFTER_END); }},
    {"OpenCloseControlerStatusTrace", [] { FlatCallWithZeros(&OpenCloseControlerStatusTrace); }},
};
#undef ZR_MATH
#undef ZR_STREAM

std::u16string ReportText() { return static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg); }

class FlatMath : public FlatFixture {};

TEST_F(FlatMath, WithoutAControllerEachLockedExportQuotesItsSignatureAndLeavesTheLockFree) {
    for (const LockedExport& e : kLockedExports) {
        SCOPED_TRACE(e.name);
        EXPECT_THROW(e.call(), CMy_Assert_Exception);
        const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const auto row = FlatSignatures().find(e.name);
        ASSERT_NE(row, FlatSignatures().end());
        const std::u16string sig = Utf8ToUtf16(row->second);
        EXPECT_EQ(boxes[0].text,
                  u"执行 " + sig + u" 的时候发生错误，在调用 " + sig + u" 函数前，先调用InitDevice函数初始化");
        EXPECT_NE(ReportText().find(u"ZR_Controler::" + Utf8ToUtf16(e.name) + u"("), std::u16string::npos);
        // The lock was left on the way out: another thread gets it.
        auto other = std::async(std::launch::async, [] {
            try {
                GetOutLinePointCount(0);
            } catch (const CMy_Assert_Exception&) {
            }
        });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        TakeCapturedMessageBoxes();
    }
}

TEST_F(FlatMath, SlotsPassArgumentsAndResultsUnchanged) {
    InitDevice_PC_Local_Controler(0, nullptr);
    std::vector<double> points(15);
    for (int i = 0; i < 15; ++i) points[i] = 0.5 * i - 3;
    SetPositionPoints(4, points.data(), 3, 5);
    double* got = nullptr;
    int dem = 0, count = 0;
    GetPositionPoints(4, got, dem, count);
    ASSERT_EQ(dem, 3);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(std::vector<double>(got, got + 15), points);
    EXPECT_EQ(BeOutLineParameterAvalidate(4), 0);
    EXPECT_EQ(BeMovementPlanningAvalidate(4), 0);
    // Out-of-range slots raise the math pack's range report and write nothing.
    for (int slot : {32, -1}) {
        SCOPED_TRACE(slot);
        std::vector<double> other(15, 9.0);
        EXPECT_THROW(SetPositionPoints(slot, other.data(), 3, 5), CMy_Assert_Exception);
        EXPECT_NE(ReportText().find(u"iOutLineSlot 的范围为 0  <= iOutLineSlot < 32"), std::u16string::npos)
            << Utf16ToUtf8(ReportText());
    }
    GetPositionPoints(4, got, dem, count);
    EXPECT_EQ(std::vector<double>(got, got + 15), points);
    // An untouched data slot is empty; a copied one holds the points.
    double* data = reinterpret_cast<double*>(&dem);
    GetDataList(9, data, dem, count);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(dem, 0);
    EXPECT_EQ(count, 0);
    CopyOutLineSlotPositionPointToDataSlot(4, 9);
    GetDataList(9, data, dem, count);
    ASSERT_EQ(dem * count, 15);
    EXPECT_EQ(std::vector<double>(data, data + 15), points);
    // A slot saved to its buffer and loaded elsewhere reports the same.
    void* buf = nullptr;
    int size = 0;
    SaveOutLineSlotDataToBuffer(4, buf, size);
    ASSERT_GT(size, 0);
    const std::vector<unsigned char> copy(static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + size);
    LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(copy.data()), 7);
    GetPositionPoints(7, got, dem, count);
    EXPECT_EQ(std::vector<double>(got, got + dem * count), points);
    EXPECT_EQ(BeOutLineParameterAvalidate(7), 0);
    // A query that needs an outline raises; nothing is returned silently.
    EXPECT_THROW(GetOutLinePointCount(4), CMy_Assert_Exception);
}

TEST_F(FlatMath, ConversionSlotsKeepTheirChainThroughSaveAndLoad) {
    InitDevice_PC_Local_Controler(0, nullptr);
    BeginSetSpaceCoordinatesConversion(2);
    double point[3] = {0, 0, 0};
    double axis[3] = {0, 0, 2};
    AddRotateConversionAxis(2, point, axis, 0);
    EXPECT_EQ(axis[2], 1.0);  // normalised in the caller's array
    EXPECT_EQ(axis[0], 0.0);
    double target[3] = {1, 0, 0};
    AddOrgTargetVector(2, -1, target, 0, 0, 0);
    void* mem = nullptr;
    int size = 0;
    SaveSpaceCoordinateConversionStructToMem(2, mem, size);
    ASSERT_GT(size, 0);
    const std::vector<unsigned char> saved(static_cast<unsigned char*>(mem), static_cast<unsigned char*>(mem) + size);
    BeginSetSpaceCoordinatesConversion(2);
    SaveSpaceCoordinateConversionStructToMem(2, mem, size);
    EXPECT_NE(std::vector<unsigned char>(static_cast<unsigned char*>(mem), static_cast<unsigned char*>(mem) + size),
              saved);
    LoadSpaceCoordinateConversionStructFromMem(const_cast<unsigned char*>(saved.data()), static_cast<int>(saved.size()),
                                               2);
    SaveSpaceCoordinateConversionStructToMem(2, mem, size);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(mem), static_cast<unsigned char*>(mem) + size),
              saved);
}

TEST_F(FlatMath, StopwatchesRestartAtZeroAndGrow) {
    InitDevice_PC_Local_Controler(0, nullptr);
    EXPECT_EQ(GetIntervalTimeMs(7, 1), 0.0);
    const double first = GetIntervalTimeMs(7, 0);
    EXPECT_GE(first, 0.0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return GetIntervalTimeMs(7, 0) > first; }, 5000));
    EXPECT_LT(GetIntervalTimeMs(-3, 0), GetIntervalTimeMs(7, 0) + 1e9);  // any int is an id
    EXPECT_EQ(GetIntervalTimeMs(7, 1), 0.0);
}

TEST_F(FlatMath, LogTextsAreAppendedUnchanged) {
    InitDevice_PC_Local_Controler(0, nullptr);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string path = std::string(exe) + "_AxisLink.log";
    const std::string marker = "flat-log-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    std::u16string a = Utf8ToUtf16(marker + "a");
    std::u16string b = u"b\n";
    LogToFile(a.data());
    LogToFile(b.data());
    auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_TRUE(zrtest::WaitUntil([&] { return contents().find(marker + "ab\n") != std::string::npos; }, 10000))
        << path;
}

// Holds the library lock inside a locked export: the file of
// SavePositionPointsToFile cannot be made, and the box it shows waits until
// the test lets it go.
struct HeldLock {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    HeldLock() {
        SetMessageBoxPresenter([this](const MessageBoxRecord& box) {
            if (box.text.find(u"无法创建文件") != std::u16string::npos && !once.exchange(true)) {
                entered.set_value();
                released.wait();
            }
            return DefaultMessageBoxAnswer(box.type);
        });
    }
    ~HeldLock() { SetMessageBoxPresenter(nullptr); }
};

TEST_F(FlatMath, LockedFamiliesWaitForTheLockServicesAndInstructionsDoNot) {
    InitDevice_PC_Local_Controler(0, nullptr);
    double p[2] = {1, 2};
    SetPositionPoints(0, p, 1, 2);
    HeldLock held;
    auto holder = std::async(std::launch::async, [] {
        std::u16string path = u"/nonexistent-folder-of-this-test/points.dat";
        try {
            SavePositionPointsToFile(0, path.data());
        } catch (const CMy_Assert_Exception&) {
            return 1;
        }
        return 0;
    });
    ASSERT_EQ(held.entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::atomic<bool> setDone{false};
    auto setter = std::async(std::launch::async, [&] {
        double q[3] = {4, 5, 6};
        SetPositionPoints(1, q, 1, 3);
        setDone = true;
    });
    // A service and an instruction export take no library lock: they return
    // while the lock is held.
    auto service = std::async(std::launch::async, [] {
        unsigned long long server = 0, slaver = 0;
        GetControlServerVersionNum(server, slaver);
        try {
            SET_REG_VAL(0, 1, 2.0);  // not connected: refused, but not held up
        } catch (const CMy_Assert_Exception&) {
        }
        return server;
    });
    ASSERT_EQ(service.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(service.get(), 2022010501ull);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(setDone.load());  // still waiting for the lock
    held.release.set_value();
    EXPECT_EQ(holder.get(), 1);
    ASSERT_EQ(setter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    double* got = nullptr;
    int dem = 0, count = 0;
    GetPositionPoints(1, got, dem, count);
    EXPECT_EQ(count, 3);
}

}  // namespace

namespace {

// Fits an outline through n points of a 2-D arc into slot and plans it.
void FitAndPlanArc(int slot, int n) {
    std::vector<double> points;
    for (int i = 0; i < n; ++i) {
        const double a = 1.5 * i / (n - 1);
        points.push_back(100 * std::cos(a));
        points.push_back(100 * std::sin(a));
    }
    ZR_Controler::SetPositionPoints(slot, points.data(), 2, n);
    int combined[2] = {1, 1};
    ZR_Controler::GetOutLineParameterFromPoints(slot, combined, 0);
    double v[2] = {50, 50}, a[2] = {500, 500}, j[2] = {5000, 5000};
    ZR_Controler::PlanningOutLineSCurveSpeed(slot, v, a, j, 50, 500, 5000, 500, 5000, 0, 0, 0, 0);
}

TEST_F(FlatMath, OutlineFittingPlanningAndQueriesForwardUnchanged) {
    InitDevice_PC_Local_Controler(0, nullptr);
    try {
        FitAndPlanArc(6, 20);
    } catch (const CMy_Assert_Exception&) {
        FAIL() << Utf16ToUtf8(ReportText());
    }
    EXPECT_EQ(BeOutLineParameterAvalidate(6), 1);
    EXPECT_EQ(BeMovementPlanningAvalidate(6), 1);
    EXPECT_EQ(GetOutLinePointCount(6), 20);
    EXPECT_EQ(GetOutLineDemCount(6), 2);
    const double runTime = GetPlanningOutLineSCurveAllTime(6);
    EXPECT_GT(runTime, 0.0);
    EXPECT_GT(GetOutLineAllLineTime(6), 0.0);
    // The selected dimensions come back one-based in the caller's array.
    int select[2] = {0, 1};
    try {
        GetSectionDemOutLine(6, 8, select, 2);
    } catch (const CMy_Assert_Exception&) {
        FAIL() << "GetSectionDemOutLine: " << Utf16ToUtf8(ReportText());
    }
    EXPECT_EQ(select[0], 1);
    EXPECT_EQ(select[1], 2);
    EXPECT_EQ(BeOutLineParameterAvalidate(8), 1);
}

// Positions on an outline need the maximum axis count, which the process
// learns at its first connection to a server and keeps until it ends (a
// released controller does not forget it). Before any connection the math
// pack's report passes unchanged. Other tests of this program connect, so the
// check runs in a child of the program that has never connected.
TEST_F(FlatMath, BeforeTheProcessFirstConnectsPositionsAskForTheConnection) {
    const pid_t child = zrtest::SpawnSelf("FlatMathChild.PositionsBeforeAnyConnection", {"ZR_FLAT_MATH_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

class FlatMathChild : public FlatFixture {};

TEST_F(FlatMathChild, PositionsBeforeAnyConnection) {
    if (!std::getenv("ZR_FLAT_MATH_CHILD"))
        GTEST_SKIP() << "runs as the child of FlatMath.BeforeTheProcessFirstConnectsPositionsAskForTheConnection";
    InitDevice_PC_Local_Controler(0, nullptr);
    try {
        FitAndPlanArc(6, 20);
    } catch (const CMy_Assert_Exception&) {
        FAIL() << Utf16ToUtf8(ReportText());
    }
    for (int capacity : {0, 2}) {
        SCOPED_TRACE(capacity);
        double at[2] = {-7, -7};
        int dem = capacity;
        EXPECT_THROW(GetPositionFromLineTime(6, 0.0, at, dem), CMy_Assert_Exception);
        EXPECT_NE(ReportText().find(u"调用 GetPositionFromLineTime 之前必须先调用 ConnectControlServer"),
                  std::u16string::npos)
            << Utf16ToUtf8(ReportText());
        EXPECT_EQ(dem, capacity);
        EXPECT_EQ(at[0], -7.0);
    }
}

TEST_F(FlatMath, AnExportThatAlwaysRaisesLeavesTheLockFreeEveryTime) {
    InitDevice_PC_Local_Controler(0, nullptr);
    std::vector<double> limits(2, 1.0), state(2, 0.0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_THROW(GetBrachistochromeOutLineFromStartAndEndStatus(0, 2, limits.data(), limits.data(), limits.data(),
                                                                    state.data(), state.data(), state.data(),
                                                                    state.data(), state.data(), state.data()),
                     CMy_Assert_Exception);
        auto other = std::async(std::launch::async, [] {
            double p[2] = {1, 2};
            SetPositionPoints(1, p, 1, 2);
        });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

}  // namespace
