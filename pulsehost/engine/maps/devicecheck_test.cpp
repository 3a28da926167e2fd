/*
 * Exercises the device checks with short real threads and no hardware. One test watches CAN ids
 * through the fake process and removes a device to provoke a report; the others start register
 * reads, poll for the result and compare it with a value computed from the request. Since the work
 * runs on other threads, the tests wait on conditions with a time limit, and the counters they
 * share with those threads are atomic.
 */
#include "pulsehost/engine/maps/devicecheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include "basekit/hooks/vcdumpmessage.h"
#include "pulsehost/engine/maps/fakemapprocess_testhelper.h"

namespace {

// Polls about once a millisecond, for at least five seconds when the condition never holds, then
// tries one last time. A slow machine delays a pass instead of failing it.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class CTestReader : public CInsProcReadRegWriteProc {
public:
    // The read thread calls the override below and touches these atomics, so it has to end while
    // the derived part still exists; a base destructor would run too late.
    ~CTestReader() { EndReadDeviceRegThread(); }
    int ReadTargetDeviceReg(int nCanID, int nAddr, int& nValue, int nLen) override {
        ++attempts;
        // The count is raised first, so failures = 20 gives 19 refusals and an answer on attempt
        // 20. With 0 the first attempt answers.
        if (attempts < failures) return 0;
        // The value encodes the whole request: id 7, address 3, length 2 gives 7000 + 30 + 2 =
        // 7032.
        nValue = nCanID * 1000 + nAddr * 10 + nLen;
        return 1;
    }
    std::atomic<int> attempts{0};
    std::atomic<int> failures{0};
};

}  // namespace

TEST(CheckRegCanDeviceExist, OneEntryPerIdAndALostDeviceIsReported) {
    CFakeMapProcess process;
    CCheckRegCanDeviceExist check;
    check.SetMotionCodeProcess(&process);
    check.SetCheckDisconnectCanID(1);
    // Id 1 is registered twice on purpose; the list must still hold two ids, 1 and 3.
    check.SetCheckDisconnectCanID(1);
    check.SetCheckDisconnectCanID(3);
    CMyArray<int> ids;
    check.GetCheckDisconnectCanIDs(ids);
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(check.BeCheckDisconnectCanID(1), 1);
    EXPECT_EQ(check.BeCheckDisconnectCanID(2), 0);

    check.StartCheckDeviceExist(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(process.Reports().empty());  // every device answers
    process.SetDeviceExists(3, false);
    ASSERT_TRUE(WaitFor([&] { return !process.Reports().empty(); }));
    const auto r = process.Reports()[0];
    EXPECT_EQ(r.text, u"失去设备连接，CanID:3 ，请检查can数据链路，并保证对应can设备正常运行");
    EXPECT_EQ(r.nCode, 0);
    EXPECT_EQ(r.nThread, -1);
    check.StopCheckDeviceExist();
    // Counted after the stop, so one more report in the following 20 ms would change the size.
    const size_t n = process.Reports().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(process.Reports().size(), n);  // stopped
}

TEST(InsProcReadRegWriteProc, ReadsOnItsThreadUntilTheDeviceAnswers) {
    CTestReader reader;
    int value = 0;
    // Collecting a result before any read was started is a broken precondition and throws.
    EXPECT_THROW(reader.CheckReadDeviceRegRes(value), CMy_Assert_Exception);
    reader.failures = 20;
    reader.StartReadDeviceReg(7, 3, 2);
    ASSERT_TRUE(WaitFor([&] { return reader.CheckReadDeviceRegRes(value) == 1; }));
    EXPECT_EQ(value, 7032);
    EXPECT_GE(reader.attempts.load(), 20);
    // A second read after the first was collected.
    reader.failures = 0;
    reader.StartReadDeviceReg(8, 1, 4);
    ASSERT_TRUE(WaitFor([&] { return reader.CheckReadDeviceRegRes(value) == 1; }));
    EXPECT_EQ(value, 8014);
}

TEST(InsProcReadRegWriteProc, EndingTheReaderStopsARetryingRead) {
    CTestReader reader;
    reader.failures = 1 << 30;  // the device never answers
    reader.StartReadDeviceReg(7, 3, 2);
    ASSERT_TRUE(WaitFor([&] { return reader.attempts.load() > 10; }));
    reader.EndReadDeviceRegThread();
    int value = 0;
    // After the thread was ended without an answer, collecting yields 0 and does not throw.
    EXPECT_EQ(reader.CheckReadDeviceRegRes(value), 0);
}

TEST(InsProcReadRegWriteProc, AReadReplacedWhileTheDeviceAnswersGivesTheNewRequestsValue) {
    // The first read is held inside the device until the request is replaced:
    // its answer belongs to nobody, the value collected is the new request's.
    class CGatedReader : public CInsProcReadRegWriteProc {
    public:
        ~CGatedReader() { EndReadDeviceRegThread(); }
        int ReadTargetDeviceReg(int nCanID, int nAddr, int& nValue, int nLen) override {
            // Only the first call is held; the replacing request passes straight through.
            if (entered.fetch_add(1) == 0)
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            nValue = nCanID * 1000 + nAddr * 10 + nLen;
            return 1;
        }
        std::atomic<int> entered{0};
        std::atomic<bool> release{false};
    } reader;
    reader.StartReadDeviceReg(7, 3, 2);
    ASSERT_TRUE(WaitFor([&] { return reader.entered.load() == 1; }));
    reader.StartReadDeviceReg(8, 1, 4);
    // Released only after the second start, so the old answer, 7032, surely arrives when the
    // request is already 8, 1, 4.
    reader.release = true;
    int value = 0;
    ASSERT_TRUE(WaitFor([&] { return reader.CheckReadDeviceRegRes(value) == 1; }));
    EXPECT_EQ(value, 8014);
}
