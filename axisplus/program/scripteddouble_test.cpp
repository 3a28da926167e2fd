// The scripted controller's answers for the device and FIFO services, reached
// through the AxisLink port as the builders reach them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "axisplus/testing/programtest_support.h"

using Lines = std::vector<std::string>;

namespace {
// Each test scripts answers on ctl, calls the port as a client would, then compares the results
// and the log of calls. Two outcomes are kept apart throughout: the return value says whether the
// request itself went through, while an output argument carries the device's success flag, the
// count or the data. Sentinels placed in the outputs beforehand show what a call left untouched.
class ScriptedDouble : public zrplus::ScriptedTest {};
}  // namespace

TEST_F(ScriptedDouble, DeviceRegistersAnswerTheirScriptAndUnscriptedOnesFail) {
    CScriptedController::DeviceReg answer;
    // Lowest byte first: on a little-endian host these four bytes copied into a uint32_t read as
    // 0x12345678.
    answer.bytes = {0x78, 0x56, 0x34, 0x12};
    ctl.SetDeviceReg(5, 0x6041, answer);
    CScriptedController::DeviceReg refused;
    refused.result = 0;
    ctl.SetDeviceReg(5, 0x6064, refused);
    CScriptedController::DeviceReg silent;
    silent.success = 0;
    // Bytes are scripted despite the failed answer, so that word keeping its 7 below proves they
    // are not delivered.
    silent.bytes = {1, 2};
    ctl.SetDeviceReg(6, 0x6041, silent);

    CAxisLinkPort& port = AxisLinkPort();
    uint32_t word = 0;
    int ok = -1;
    EXPECT_EQ(port.ReadDeviceReg(5, 0x6041, &word, 4, ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(word, 0x12345678u);
    unsigned char two[4] = {0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(port.ReadDeviceReg(5, 0x6041, two, 2, ok), 1);  // at most the length asked for
    EXPECT_EQ(two[0], 0x78);
    EXPECT_EQ(two[1], 0x56);
    EXPECT_EQ(two[2], 0xee);
    EXPECT_EQ(port.ReadDeviceReg(5, 0x6064, &word, 4, ok), 0);  // the request failed
    word = 7;
    EXPECT_EQ(port.ReadDeviceReg(6, 0x6041, &word, 4, ok), 1);  // the device did not answer
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(port.ReadDeviceReg(9, 1, &word, 4, ok), 1);  // unscripted
    EXPECT_EQ(ok, 0);
    // Refused and unanswered reads are logged too, with the address in decimal: 0x6041 is 24641
    // and 0x6064 is 24676.
    EXPECT_EQ(ctl.TakeServices(), (Lines{"ReadDeviceReg(5,24641,4)", "ReadDeviceReg(5,24641,2)",
                                         "ReadDeviceReg(5,24676,4)", "ReadDeviceReg(6,24641,4)",
                                         "ReadDeviceReg(9,1,4)"}));
}

TEST_F(ScriptedDouble, IdleSendCountsComeOnePerCallAndTheLastRepeats) {
    ctl.PushIdleSendCount(3, 1, 0);
    // The 99 would show up in n if the refused call wrote its count.
    ctl.PushIdleSendCount(3, 0, 99);  // a failed request leaves the count alone
    ctl.PushIdleSendCount(3, 1, 4);
    CAxisLinkPort& port = AxisLinkPort();
    int n = -1;
    EXPECT_EQ(port.CheckDeviceNetIdelSendCount(3, n), 1);
    EXPECT_EQ(n, 0);
    n = -1;
    EXPECT_EQ(port.CheckDeviceNetIdelSendCount(3, n), 0);
    EXPECT_EQ(n, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port.CheckDeviceNetIdelSendCount(3, n), 1);
        EXPECT_EQ(n, 4);
    }
    n = -1;
    EXPECT_EQ(port.CheckDeviceNetIdelSendCount(4, n), 1);  // another CAN id: unscripted
    EXPECT_EQ(n, 0);
    // One call for the 0, one refused, three for the repeated 4 and one for id 4 make 6.
    EXPECT_EQ(ctl.ServiceCount("CheckDeviceNetIdelSendCount"), 6);
    EXPECT_EQ(ctl.TakeServices().back(), "CheckDeviceNetIdelSendCount(4)");
}

TEST_F(ScriptedDouble, FifoReadsTakeTheOldestValuesUpToTheCapacity) {
    ctl.AppendFifo(2, {1.5, 2.5, 3.5});
    ctl.AppendFifo(2, {4.5});
    CAxisLinkPort& port = AxisLinkPort();
    double buffer[8] = {};
    // n goes in as the buffer's capacity and comes back as the number of values delivered.
    int n = 3;
    EXPECT_EQ(port.GetDataFromFifoObjectBatch(2, buffer, n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::vector<double>(buffer, buffer + 3), (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(ctl.Fifo(2), (std::vector<double>{4.5}));

    ctl.FailNextFifoRead();
    n = 8;
    EXPECT_EQ(port.GetDataFromFifoObjectBatch(2, buffer, n), 0);
    EXPECT_EQ(ctl.Fifo(2), (std::vector<double>{4.5}));  // nothing taken
    // n is not set again here, so this read also relies on the refused one leaving a capacity of
    // at least 1.
    EXPECT_EQ(port.GetDataFromFifoObjectBatch(2, buffer, n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(buffer[0], 4.5);
    n = 8;
    EXPECT_EQ(port.GetDataFromFifoObjectBatch(2, buffer, n), 1);  // empty
    EXPECT_EQ(n, 0);
    n = 8;
    EXPECT_EQ(port.GetDataFromFifoObjectBatch(7, buffer, n), 1);  // never filled
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ctl.TakeServices().front(), "GetDataFromFifoObjectBatch(2,3)");
}
