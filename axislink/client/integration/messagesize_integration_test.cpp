// Calls whose message would be longer than the server takes from a client
// (kMaxClientMessageBytes): the server refuses such a message and closes the
// link over it, so the call refuses it with its reason before anything is
// sent, and the link stays. A message of exactly the largest size is taken.
// Against a running PulseHost (loopback, a free port).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axislink/client/integration/clientonpulsehost_testhelper.h"
#include "protocol/messages.h"
#include "testsupport/assertreport.h"
#include "testsupport/childprocess.h"

namespace {

// The payloads on the wire: flat packs of 16-byte record headers.
// Request 60 {bank, count, ids}: 3 records, 8 bytes of fields, 4 per id.
constexpr int kMostReadIds = (kMaxClientMessageBytes - 3 * 16 - 8) / 4;
// Pack 59 {bank, count, ids, values}: 4 records, 8 bytes of fields, 12 per register.
constexpr int kMostWriteIds = (kMaxClientMessageBytes - 4 * 16 - 8) / 12;
// Request 39 {can, address, n, n bytes}.
constexpr int kMostDeviceBytes = kMaxClientMessageBytes - 12;

class MessageSizeOnPulseHost : public ClientOnPulseHost {
protected:
    template <typename F>
    void ExpectRefused(const char* pName, F&& call) {
        zrtest::ClearReport();
        EXPECT_THROW(call(), CMy_Assert_Exception) << pName;
        EXPECT_NE(zrtest::LastReportMessage().find(pName), std::string::npos) << zrtest::LastReportMessage();
    }
};

}  // namespace

// A register list over the whole bank many times (ids may repeat) is a valid
// list of any length; one whose message passes the largest is refused.
TEST_F(MessageSizeOnPulseHost, RegisterListsLongerThanAMessageCanCarryAreRefusedAndTheLinkStays) {
    // The longest write list is taken: every register 3 gets the last value.
    {
        std::vector<int> ids(kMostWriteIds + 1, 3);
        std::vector<double> values(ids.size(), 2.5);
        values[kMostWriteIds - 1] = 7.0;
        ASSERT_EQ(object.WriteControlerRegValWithRegIDList(-1, ids.data(), kMostWriteIds, values.data()), 1);
        double back = 0;
        ASSERT_EQ(object.ReadControlerRegVal(-1, 3, 3, &back), 1) << "the link was lost";
        EXPECT_EQ(back, 7.0);
        ExpectRefused("WriteControlerRegValWithRegIDList", [&] {
            object.WriteControlerRegValWithRegIDList(-1, ids.data(), kMostWriteIds + 1, values.data());
        });
        ExpectLinkWorks(1.25);
    }
    // The longest read list is taken and answered; one more id is refused.
    {
        std::vector<int> ids(kMostReadIds + 1, 9);
        std::vector<double> values(ids.size(), 0.0);
        ASSERT_EQ(object.ReadControlerRegValWithRegIDList(0, ids.data(), kMostReadIds, values.data()), 1);
        ExpectRefused("ReadControlerRegValWithRegIDList", [&] {
            object.ReadControlerRegValWithRegIDList(0, ids.data(), kMostReadIds + 1, values.data());
        });
        ExpectLinkWorks(-4.0);
    }
}

// Device register data of any length is sent to the device as it is; data
// whose message passes the largest is refused before the link could be lost.
TEST_F(MessageSizeOnPulseHost, DeviceDataLongerThanAMessageCanCarryIsRefusedAndTheLinkStays) {
    std::vector<unsigned char> data(static_cast<size_t>(kMostDeviceBytes) + 1, 0x5a);
    int success = -1;
    // No device on the simulated machine: answered, as failed.
    ASSERT_EQ(object.WriteDeviceReg(1, 0, data.data(), kMostDeviceBytes, success), 1);
    EXPECT_EQ(success, 0);
    ExpectRefused("WriteDeviceReg", [&] { object.WriteDeviceReg(1, 0, data.data(), kMostDeviceBytes + 1, success); });
    ExpectLinkWorks(3.5);
}

// A data FIFO grows without bound: a batch of more values than one reply of
// the link's largest frame carries is taken in parts, in order, and a batch
// of fewer values than asked ends where the FIFO does.
TEST_F(MessageSizeOnPulseHost, AFifoBatchLongerThanAReplyCanCarryIsTakenWhole) {
    const int fifo = 4;
    // Reply 54 {int32 k, k doubles} behind 48 bytes of heads in one frame.
    const int perReply = (kTcpDefaultMaxRecvFrame - 48 - 36) / 8;
    const int n = perReply + 100000;
    for (int i = 0; i < n; ++i) ASSERT_EQ(object.AppendDataToFifoObject(fifo, i), 1);
    std::vector<double> out(static_cast<size_t>(n) + 10, -1.0);
    double* p = out.data();
    // More is asked for than is stored (the appends travel before the
    // request on the one link): the FIFO runs dry in the last part.
    int stored = n + 10;
    ASSERT_EQ(object.GetDataFromFifoObjectBatch(fifo, p, stored), 1) << "the link was lost";
    ASSERT_EQ(stored, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], i) << "value " << i;
    EXPECT_EQ(out[static_cast<size_t>(n)], -1.0);
    ExpectLinkWorks(1.0);
}
