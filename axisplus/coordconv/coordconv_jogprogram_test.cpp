// The jog-follow program on the scripted controller double.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/coordconv/coordconv_testhelper.h"
#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/testing/programtest_support.h"

using namespace coordconv_test;
using Lines = std::vector<std::string>;

namespace {

// All eight bytes carry the tag, so the first byte alone tells whose outline a slot holds. The
// start length of 1.5 turns up as the constant -1.5 in the program.
Chain::tJogParam JogWith(char tag) {
    Chain::tJogParam jog;
    jog.fLen_Start = 1.5;
    jog.fLen_Total = 4.0;
    jog.nOutLineSlot = 0;
    for (int i = 0; i < 8; ++i) jog.gcOutLineData.Add(tag);
    return jog;
}

// The double, also keeping which outline (its first byte) each slot holds
// and which one the interpolation instruction found in its slot.
class CSlotWatchController : public CScriptedController {
public:
    void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) override {
        CScriptedController::LoadOutLineSlotDataFromBuffer(pbuf, iOutLineSlot);
        // The base call runs outside m_watch, which guards the two records of this class. The
        // curve thread and the test thread both write the slot map.
        std::lock_guard<std::mutex> g(m_watch);
        m_slot[iOutLineSlot] = *static_cast<const char*>(pbuf);
    }
    void GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(int iThreadID, int iOutLineSlot, int a, int b,
                                                           int c) override {
        // The double has no line of its own for this instruction.
        Append(iThreadID, "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(" + std::to_string(iThreadID) + "," +
                              std::to_string(iOutLineSlot) + "," + std::to_string(a) + "," + std::to_string(b) + "," +
                              std::to_string(c) + ")");
        std::lock_guard<std::mutex> g(m_watch);
        // Notes the slot's content at the moment the instruction is appended. A load by another
        // thread between the jog's own load and this point would show up as that thread's tag.
        m_sent.push_back(m_slot[iOutLineSlot]);
    }
    std::vector<char> Sent() {
        std::lock_guard<std::mutex> g(m_watch);
        return m_sent;
    }

private:
    std::mutex m_watch;
    std::map<int, char> m_slot;
    std::vector<char> m_sent;
};

class JogProgram : public ::testing::Test {
protected:
    // The registers a call takes from a controller stack must be given back by the time it
    // returns; a count left on one of the threads 0 to 31 fails the test that ran.
    void TearDown() override {
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
    }
    CSlotWatchController ctl;
    // Declared after ctl, so it is built on a live controller and destroyed before it.
    CAxisLinkPortScope scope{ctl};
};

}  // namespace

TEST_F(JogProgram, AnEmptyRecordAppendsNothing) {
    // The default record has no outline data, so the call returns before it loads a slot or sets
    // the back-jump size, which is why the services stay empty too.
    EXPECT_EQ(Chain::JogOutline2Controller(0, 1, Chain::tJogParam(), I({0, 1, 2}), 5, 0), 0);
    EXPECT_TRUE(ctl.Lines(0).empty());
    EXPECT_TRUE(ctl.Lines(1).empty());
    EXPECT_TRUE(ctl.Services().empty());
}

TEST_F(JogProgram, ARecordAppendsTheFollowLoopForEveryAxis) {
    // Four set-up lines, one loop head, three to find the outline point, three moves, one wait,
    // two to close the loop and two at the end make 16.
    EXPECT_EQ(Chain::JogOutline2Controller(0, 1, JogWith('J'), I({3, 4, 7}), 5, 2), 16);
    const Lines lines = ctl.Lines(0);
    // Registers of thread 1's stack: 6020 the start, 6021 the line position,
    // 6022 to 6024 the outline point.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "BEGIN_COPY_INS(0,1)");
    EXPECT_EQ(lines[1], "USE_LOCAL_REG(0)");
    EXPECT_EQ(lines[2], "GET_OUTPUT_POS(0,5,6020)");
    EXPECT_EQ(lines[3], "ADD_R_C(0,6020,6020,-1.5)");
    // The symbol's own name is not fixed here, so just the instruction and its thread are
    // compared.
    EXPECT_EQ(lines[4].rfind("GEN_SYM(0,", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "GET_OUTPUT_POS(0,5,6021)");
    EXPECT_EQ(lines[6], "SUB_R_R(0,6021,6020,6021)");
    EXPECT_EQ(lines[7], "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(0,2,6021,6022,6024)");
    EXPECT_EQ(lines[8], "RAPID_GO_R(0,3,6022)");
    EXPECT_EQ(lines[9], "RAPID_GO_R(0,4,6023)");
    EXPECT_EQ(lines[10], "RAPID_GO_R(0,7,6024)");
    EXPECT_EQ(lines[11], "TILLTIME(0,1)");
    EXPECT_EQ(lines[12].rfind("JMP_TO_SYM(0,", 0), 0u) << lines[12];
    EXPECT_EQ(lines[13].rfind("GEN_SYM(0,", 0), 0u) << lines[13];
    EXPECT_EQ(lines[14], "END_COPY_INS(0)");
    EXPECT_EQ(lines[15], "TILLTIME(0,1)");
    // The loop jumps back to its own head.
    EXPECT_EQ(lines[12].substr(lines[12].find(',')), lines[4].substr(lines[4].find(',')));
    const Lines services = ctl.Services();
    EXPECT_NE(std::find(services.begin(), services.end(), "LoadOutLineSlotDataFromBuffer(2)"), services.end());
    // 103 is the three axes plus the reserve of 100.
    EXPECT_NE(std::find(services.begin(), services.end(), "SetBackJmpInsSize(1,103)"), services.end());
    EXPECT_EQ(ctl.Sent(), std::vector<char>{'J'});
}

// A curve loading its outline into the same slot under the slot lock never
// has its outline taken by the jog's instruction.
TEST_F(JogProgram, AnotherLoaderOfTheSlotNeverHasItsOutlineSent) {
    std::atomic<bool> stop{false};
    std::thread curve([&] {
        char other[8] = {'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C'};
        while (!stop) {
            // This is the same slot lock that the jog holds from its load to its outline
            // instruction, so the two loaders can alternate but this one cannot get in between
            // those steps.
            Lock_OutlineSlot(0);
            ctl.LoadOutLineSlotDataFromBuffer(other, 0);
            Unlock_OutlineSlot(0);
        }
    });
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(Chain::JogOutline2Controller(0, 1, JogWith('J'), I({0, 1}), 5, 0), 15);
        ctl.TakeLines(0);
        ctl.TakeServices();
    }
    stop = true;
    curve.join();
    const std::vector<char> sent = ctl.Sent();
    // Each round appends one outline instruction and the record of them is not emptied between
    // rounds, so 1000 rounds leave 1000 entries.
    ASSERT_EQ(sent.size(), 1000u);
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i], 'J') << i;
}
