// The engine's register layout and the passes of its polling jobs against a
// scripted controller that also answers register lists, the mapped
// resources and IO ranges.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_loopcount_testhelper.h"
#include "platform/win/msgbox.h"

namespace zrplus {
namespace {

// Register values live in the CScriptedController base, and this class adds the list read on top
// of them, so a list read and a range read of the same register give the same value. It records
// what was asked and lets a test choose the return codes. That is how the tests tell which kind of
// read a pass used and how it handles a failed call.
class MirrorController : public CScriptedController {
public:
    int ReadControlerRegValWithRegIDList(int iThread, int* pIds, int n, double* pVals) override {
        std::lock_guard<std::mutex> g(m);
        listReads.emplace_back(pIds, pIds + n);
        // The values are filled in even when listResult is 0, so a pass that treats the read as
        // failed must have looked at the return code and not at the data.
        for (int i = 0; i < n; ++i) pVals[i] = Reg(iThread, pIds[i]);
        return listResult;
    }
    int ReadControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        // Counted and then passed on unchanged. The counter is atomic because this line runs
        // without taking m.
        ++rangeReads;
        return CScriptedController::ReadControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    int GetAllControlerMapResource(int& nAxis, int* pAxis, int& nIn, int* pIn, int& nOut, int* pOut, int& nInCh, int*,
                                   int& nOutCh, int*) override {
        std::lock_guard<std::mutex> g(m);
        // On failure the counts and arrays stay untouched, so the caller must check the result
        // before using them.
        if (mapResult != 1) return mapResult;
        // Reports no axes at all. The axes that MappedResource_Pass finds must therefore come from
        // the mapped registers, not from this call.
        nAxis = 0;
        nInCh = nOutCh = 0;
        nIn = static_cast<int>(inputs.size());
        nOut = static_cast<int>(outputs.size());
        for (int i = 0; i < nIn; ++i) pIn[i] = inputs[i];
        for (int i = 0; i < nOut; ++i) pOut[i] = outputs[i];
        (void)pAxis;
        return 1;
    }
    int GetCurIoStatusRange(unsigned char* pIn, unsigned char* pOut, int inLo, int inHi, int outLo, int outHi,
                            unsigned char*, unsigned char*) override {
        std::lock_guard<std::mutex> g(m);
        ioAsked.push_back({inLo, inHi, outLo, outHi});
        // Both bounds are inclusive and the buffer starts at the low bound: for 3 to 7, pIn[0] is
        // input 3 with level 1. Inputs are high on odd ids and outputs on even ids, so a mix-up of
        // the two banks or an offset of one shows as wrong levels.
        for (int i = inLo; i <= inHi; ++i) pIn[i - inLo] = static_cast<unsigned char>(i % 2);
        for (int i = outLo; i <= outHi; ++i) pOut[i - outLo] = static_cast<unsigned char>((i + 1) % 2);
        return 1;
    }
    // The qualified call goes straight to the base class without virtual dispatch. The range runs
    // from reg to reg, so exactly one value is read from v.
    void Set(int t, int reg, double v) { CScriptedController::WriteControlerRegVal(t, reg, reg, &v); }

    // Held by the overrides that touch the recorded lists or the scripted resources. The tests
    // read those members without it, after passes they have called themselves and that have
    // returned.
    std::mutex m;
    std::vector<std::vector<int>> listReads;
    std::vector<std::vector<int>> ioAsked;
    std::atomic<int> rangeReads{0};
    // A result of 1 stands for success, and the failure tests set 0.
    int listResult = 1, mapResult = 1;
    std::vector<int> inputs, outputs;
};

class EngineWorker : public LoopCountingTest {
protected:
    // The base fixture is set up first, then the controller gets 4 axes and 4 threads. A test that
    // needs other numbers calls Props again before it makes its engine, because the register
    // layout follows from these two values.
    void SetUp() override {
        LoopCountingTest::SetUp();
        Props(4, 4);
    }
    // Builds a fresh Props and hands it over whole, so nothing from an earlier call carries over.
    void Props(int axes, int threads) {
        CScriptedController::Props p;
        p.values[4] = axes;
        p.values[5] = threads;
        mirror.SetProps(p);
    }
    // Also notes the scan thread in scan. Tests must call this before mirror.Set(scan, ...), since
    // scan is -1 until then.
    Engine& MakeMirrored() {
        Engine& e = MakeCounting(true);
        scan = e.ConfigForTest().nScanThread;
        return e;
    }
    MirrorController mirror;
    // Declared after mirror on purpose: members are built in order and destroyed in reverse, so
    // the controller outlives the scope that refers to it.
    CAxisLinkPortScope mirrorScope{mirror};
    int scan = -1;
};

using Prop = ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop;

TEST_F(EngineWorker, EachRegisterKindIsOneBlockInAxisOrderBehindTheScanRegisters) {
    Props(2, 4);
    Engine& e = Make();
    const auto c = e.ConfigForTest();
    const auto rt = e.RuntimeForTest();
    // The order of this array is the expected layout. With 2 axes, the 24 kinds take 48 registers,
    // 11 to 58, and each kind holds axis 0 and then axis 1. A new kind has to be added here at its
    // place in the layout, and the numbers below shift with it.
    int Prop::*const kinds[] = {&Prop::nReg_Mapped,         &Prop::nReg_MoveCounter,   &Prop::nReg_PrevPos,
                                &Prop::nReg_Pos,            &Prop::nReg_Vel,           &Prop::nReg_Acc,
                                &Prop::nReg_Reserved,       &Prop::nReg_EndPos,        &Prop::nReg_RunState,
                                &Prop::nReg_Paused,         &Prop::nReg_JointThread,   &Prop::nReg_MasterLimitNeg,
                                &Prop::nReg_MasterLimitPos, &Prop::nReg_SlaveLimitNeg, &Prop::nReg_SlaveLimitPos,
                                &Prop::nReg_SensorCntNeg,   &Prop::nReg_SensorCntPos,  &Prop::nReg_CoordOffset,
                                &Prop::nReg_MasterLimitOut, &Prop::nReg_SlaveLimitOut, &Prop::nReg_DelayedTarget,
                                &Prop::nReg_BindStarted,    &Prop::nReg_BindOffset,    &Prop::nReg_TrigCounter};
    // Registers 0 to 10 come before the axis blocks. EXPECT_EQ evaluates its arguments once, so
    // next++ moves on by one register per check.
    int next = 11;
    for (int Prop::*kind : kinds)
        for (int a = 0; a < 2; ++a) EXPECT_EQ(c.gcAxis[a].*kind, next++) << "axis " << a;
    EXPECT_EQ(next, 59);
    // Three blocks of one register per thread follow the axis blocks: 59 to 62, 63 to 66 and 67 to
    // 70. That makes a table of 71 entries.
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(rt.gnReg_BufLen[t], 59 + t);
        EXPECT_EQ(rt.gnReg_Finished[t], 63 + t);
        EXPECT_EQ(rt.gnReg_Watchdog[t], 67 + t);
    }
    // 55 is 11 + 22 * 2, the first register of the 23rd kind, nReg_BindOffset. From there on the
    // registers are read for all axes, whether mapped or not.
    EXPECT_EQ(c.cProp.nReadBackStart, 55);
    e.Update_Prop();
    EXPECT_EQ(e.ConfigForTest().cProp.gnRegSlots.GetSize(), 71) << "a second call takes nothing";
}

// The last register is 11 + 24 * axes + 3 * threads - 1. For 205 axes and 16 threads that is 11 +
// 4920 + 48 - 1 = 4978, and each further axis adds 24.
TEST_F(EngineWorker, TheRegistersTakenMustEndBelowTheBanksBlocks) {
    // 205 axes and 16 threads end at 4978; 206 would reach 5002, where the
    // bank's register blocks start (the first tail register, 4543, fits).
    Props(206, 16);
    Engine& big = Make();
    EXPECT_TRUE(Reports([&] { big.Update_Prop(); }));
    // The size check comes before anything is taken: a layout that does not fit leaves the slot
    // table empty instead of half filled.
    EXPECT_EQ(big.ConfigForTest().cProp.gnRegSlots.GetSize(), 0) << "nothing taken";
    EXPECT_EQ(big.ConfigForTest().cProp.nLogicControler, 0);
    // This destroys the engine that big refers to, so big must not be used below this line.
    engine.reset();
    ForgetControllerForTest();
    Props(205, 16);
    Engine& e = Make();
    EXPECT_EQ(e.RuntimeForTest().gnReg_Watchdog[15], 4978);
}

TEST_F(EngineWorker, FewMappedAxesAreReadByListManyByOneRange) {
    Engine& e = MakeMirrored();
    const auto c = e.ConfigForTest();
    const int tableSize = c.cProp.gnRegSlots.GetSize();
    // Every loop register holds its own number plus 0.25; thread 1 has 7
    // instructions left and has not finished, thread 2 is idle.
    for (int r = 11; r < tableSize; ++r) mirror.Set(scan, r, r + 0.25);
    // Each register holds a different value, so a field filled from the wrong register fails its
    // check. A quarter is exact in binary, which allows EXPECT_EQ on doubles, and the integer
    // fields are expected to drop it.
    const auto rt = e.RuntimeForTest();
    // These writes must come after the loop that fills the whole table, or it would overwrite
    // them. Thread 1 is set to unfinished after all threads were marked finished.
    for (int t = 0; t < 4; ++t) mirror.Set(scan, rt.gnReg_Finished[t], 1.0);
    mirror.Set(scan, rt.gnReg_BufLen[1], 7.0);
    mirror.Set(scan, rt.gnReg_Finished[1], 0.0);
    mirror.Set(scan, rt.gnReg_BufLen[2], 0.0);

    // Register numbers come from the copy c taken at the start, while the axis state is fetched
    // anew on each call, so the lambda can be used after every pass.
    auto checkStates = [&](int a) {
        const auto s = e.RuntimeForTest().gcAxisState[a];
        const Prop& p = c.gcAxis[a];
        EXPECT_EQ(s.fPos.Get(), p.nReg_Pos + 0.25);
        EXPECT_EQ(s.fPrevPos.Get(), p.nReg_PrevPos + 0.25);
        EXPECT_EQ(s.fVel.Get(), p.nReg_Vel + 0.25);
        EXPECT_EQ(s.fAcc.Get(), p.nReg_Acc + 0.25);
        EXPECT_EQ(s.fEndPos.Get(), p.nReg_EndPos + 0.25);
        EXPECT_EQ(s.fMasterLimitOut.Get(), p.nReg_MasterLimitOut + 0.25);
        EXPECT_EQ(s.nMoveCounter.Get(), p.nReg_MoveCounter);
        EXPECT_EQ(s.nRunState.Get(), p.nReg_RunState);
        EXPECT_EQ(s.bMapped.Get(), p.nReg_Mapped);
        EXPECT_EQ(s.nJointThread.Get(), p.nReg_JointThread);
        EXPECT_EQ(s.bBindStarted.Get(), p.nReg_BindStarted);
        EXPECT_EQ(s.nSlaveLimitPos.Get(), p.nReg_SlaveLimitPos);
        EXPECT_EQ(s.nSensorCntNeg.Get(), p.nReg_SensorCntNeg);
        EXPECT_EQ(s.nTrigCounter.Get(), p.nReg_TrigCounter);
    };

    e.ChangeForTest([](auto&, auto& r) { r.gnMappedAxis.SetArraySize(0), r.gnMappedAxis.Add(2); });
    Engine::Update_Loop_ReadIns_Buf buf;
    // Clears range reads made while the engine was set up, so that the count covers this pass
    // alone.
    mirror.rangeReads = 0;
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(mirror.rangeReads.load(), 0);
    ASSERT_EQ(mirror.listReads.size(), 1u);
    std::vector<int> expected;
    for (int r = 0; r <= 10; ++r) expected.push_back(r);
    // Axis 2 of 4 takes the third register of each block: 13, 17, 21 and so on up to 105.
    for (int k = 0; k < 24; ++k) expected.push_back(11 + 4 * k + 2);
    // The tail from 99 on is read in full. It holds the last two kinds of all axes and the thread
    // registers, so registers 101 and 105 of axis 2 appear twice in the list, and the comparison
    // expects them twice.
    for (int r = 22 * 4 + 11; r < tableSize; ++r) expected.push_back(r);
    EXPECT_EQ(mirror.listReads[0], expected);
    checkStates(2);
    auto pending = e.RuntimeForTest().gnPending;
    // The 7 instructions left count one more while the thread has not finished, which gives 8.
    // Thread 2 has none left and is finished, so it gives 0.
    EXPECT_EQ(pending[1], 8);
    EXPECT_EQ(pending[2], 0);

    e.ChangeForTest([](auto&, auto& r) {
        r.gnMappedAxis.SetArraySize(0);
        for (int a : {0, 1, 3}) r.gnMappedAxis.Add(a);
    });
    // Three mapped axes of four switch the pass to one range read, and the list count stays at 1.
    // Axis 2 is not mapped now, yet its state must still match.
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(mirror.rangeReads.load(), 1);
    EXPECT_EQ(mirror.listReads.size(), 1u);
    for (int a = 0; a < 4; ++a) checkStates(a);

    // A failed read ends the pass with 0; no scan thread reads nothing.
    mirror.listResult = 0;
    // With no mapped axis the pass reads by list, so the listResult of 0 set above is what it
    // meets.
    e.ChangeForTest([](auto&, auto& r) { r.gnMappedAxis.SetArraySize(0); });
    EXPECT_EQ(e.Update_Loop_ReadIns(buf), 0);
    e.ChangeForTest([](auto& cfg, auto&) { cfg.nScanThread = -1; });
    const int reads = mirror.rangeReads.load();
    EXPECT_EQ(e.Update_Loop_ReadIns(buf), 0);
    EXPECT_EQ(mirror.rangeReads.load(), reads);
}

TEST_F(EngineWorker, EncodersTakeTheirCountThenExtendItAcrossTheWrap) {
    Engine& e = MakeMirrored();
    const int valueReg = e.New_Reg(), counterReg = e.New_Reg(), analogReg = e.New_Reg();
    // gcDataIn is indexed by the key itself, here 1300 and 1310, hence the size of kAnalogKey + 1
    // below.
    constexpr int kKey = 5 * 256 + 20, kAnalogKey = 5 * 256 + 30;
    e.ChangeForTest([&](auto& c, auto&) {
        c.gcDataIn.SetArraySize(kAnalogKey + 1);
        c.gcDataIn[kKey].nKey = kKey;
        c.gcDataIn[kKey].nReg = valueReg;
        c.gcDataIn[kKey].nCounter = counterReg;
        c.gcDataIn[kAnalogKey].nKey = kAnalogKey;
        c.gcDataIn[kAnalogKey].nReg = analogReg;
        c.gcEncoder.SetArraySize(1);
        c.gcEncoder[0].nKey = kKey;
        c.gcEncoder[0].nState = 1;
        // The raw count is a 28-bit ring and the extended count uses the full 64 bits. Crossing
        // the end of the ring must therefore move the extended value by the small step and not by
        // nearly 2^28.
        c.gcEncoder[0].cCounter.Encoder_RingCNT_SetScale((1u << 28) - 1);
        c.gcEncoder[0].cCounter.Encoder_RingCNT_SetRange(~0ull);
        c.gcAnalogIn.SetArraySize(2);
        c.gcAnalogIn[1].nKey = kAnalogKey;
    });
    auto encoder = [&] { return e.ConfigForTest().gcEncoder[0]; };
    Engine::Update_Loop_ReadIns_Buf buf;
    // 16 counts below the wrap, so that the later sample of 16 lies 32 counts further on. The
    // counter register is still 0, which keeps the encoder in state 1 although a value is there.
    mirror.Set(scan, valueReg, (1 << 28) - 16.0);
    mirror.Set(scan, analogReg, 2.5);
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(encoder().nState, 1) << "nothing counted yet";
    EXPECT_EQ(e.ConfigForTest().gcAnalogIn[1].fValue, 2.5);

    mirror.Set(scan, counterReg, 1.0);
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(encoder().nState, 2);
    EXPECT_EQ(encoder().cCounter.m_cRaw.m_nValue, (1u << 28) - 16) << "the first sample is the reference";
    const unsigned long long start = encoder().cCounter.m_cExtended.m_nValue;

    mirror.Set(scan, valueReg, 16.0);  // wrapped: 32 counts on
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(encoder().cCounter.m_cExtended.m_nValue, start + 32);

    // No count in the register: the sample is skipped.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        // Converting such a double to an integer is undefined in C++, so it has to be rejected
        // before the conversion. The extended count keeps its last value.
        mirror.Set(scan, valueReg, bad);
        ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
        EXPECT_EQ(encoder().cCounter.m_cExtended.m_nValue, start + 32) << bad;
    }
    // A negative count is the device's two's complement: -1.0 is one below
    // 0, 17 counts back from 16.
    mirror.Set(scan, valueReg, -1.0);
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    // 32 - 17 = 15. The ring is crossed backwards here, and the shorter way round is taken.
    EXPECT_EQ(encoder().cCounter.m_cExtended.m_nValue, start + 15);

    // Analog values are not counts: a negative one is stored as it is, without any wrapping.
    mirror.Set(scan, analogReg, -7.0);
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(e.ConfigForTest().gcAnalogIn[1].fValue, -7.0);

    e.ChangeForTest([](auto& c, auto&) { c.gcEncoder[0].nState = -1; });
    EXPECT_TRUE(Reports([&] { e.Update_Loop_ReadIns(buf); }));
}

TEST_F(EngineWorker, AFinishedTriggerLeavesInTheSecondPassButKeepsItsRegistersUntilTheLoopIsRegenerated) {
    Engine& e = MakeMirrored();
    const int pos = e.New_Reg(), remain = e.New_Reg(), pos2 = e.New_Reg();
    e.ChangeForTest([&](auto& c, auto&) {
        c.gcAxis[1].gcTrig.SetArraySize(2);
        c.gcAxis[1].gcTrig[0].nReg_NextPos = pos;
        c.gcAxis[1].gcTrig[0].nReg_Remain = remain;
        c.gcAxis[1].gcTrig[0].nEmitCount = 1;  // emitted by a generation
        c.gcAxis[1].gcTrig[1].nReg_NextPos = pos2;  // a single trigger: never retired here
        c.gcAxis[1].gcTrig[1].nEmitCount = 1;
    });
    mirror.Set(scan, remain, 3.0);
    Engine::Update_Loop_ReadIns_Buf buf;
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    // While the register still reads 3 the trigger stays and its count is copied to nRemainMirror.
    EXPECT_EQ(e.ConfigForTest().gcAxis[1].gcTrig[0].nRemainMirror, 3);
    mirror.Set(scan, remain, 0.0);
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    ASSERT_EQ(e.ConfigForTest().gcAxis[1].gcTrig.GetSize(), 2) << "the first pass that reads 0 keeps it";
    EXPECT_TRUE(TakeWaits().empty());
    // The second pass in a row that reads 0 removes the trigger and moves its neighbour down to
    // index 0.
    ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    const auto trigs = e.ConfigForTest().gcAxis[1].gcTrig;
    ASSERT_EQ(trigs.GetSize(), 1);
    EXPECT_EQ(trigs[0].nReg_NextPos, pos2);
    EXPECT_EQ(TakeWaits(), std::vector<int>{0}) << "the loop is regenerated without it";
    const auto retired = e.RetiredTrigRegsForTest();
    // The position register is retired before the remaining-count register, and the two checks
    // below rely on that order.
    ASSERT_EQ(retired.GetSize(), 2);
    EXPECT_EQ(retired[0], pos);
    EXPECT_EQ(retired[1], remain);
    // The running loop still owns them: New_Reg does not hand them out.
    const int next = e.New_Reg();
    EXPECT_NE(next, pos);
    EXPECT_NE(next, remain);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(e.Update_Loop_ReadIns(buf), 1);
    EXPECT_EQ(e.ConfigForTest().gcAxis[1].gcTrig.GetSize(), 1);
}

TEST_F(EngineWorker, MappedAxesAreThoseWhoseMappedRegisterReadsOne) {
    Engine& e = MakeMirrored();
    const auto c = e.ConfigForTest();
    // Axis 1 reads 0.5 and must not count as mapped, so a test for merely non-zero would fail
    // here.
    const double values[] = {1.0, 0.5, 1.0, 0.0};
    for (int a = 0; a < 4; ++a) mirror.Set(scan, c.gcAxis[a].nReg_Mapped, values[a]);
    mirror.inputs = {4, 9};
    mirror.outputs = {2};
    ASSERT_EQ(e.MappedResource_Pass(), 1);
    auto rt = e.RuntimeForTest();
    ASSERT_EQ(rt.gnMappedAxis.GetSize(), 2);
    EXPECT_EQ(rt.gnMappedAxis[0], 0);
    EXPECT_EQ(rt.gnMappedAxis[1], 2);
    ASSERT_EQ(rt.gnMappedInput.GetSize(), 2);
    EXPECT_EQ(rt.gnMappedInput[1], 9);
    ASSERT_EQ(rt.gnMappedOutput.GetSize(), 1);

    // A failed mapped-register read: no axis is mapped in this pass.
    mirror.listResult = 0;
    // The pass still returns 1, because the resource query itself succeeded. It clears the axis
    // list rather than keeping axes 0 and 2.
    ASSERT_EQ(e.MappedResource_Pass(), 1);
    EXPECT_EQ(e.RuntimeForTest().gnMappedAxis.GetSize(), 0);
    // A failed resource query changes nothing.
    mirror.listResult = 1;
    mirror.mapResult = 0;
    EXPECT_EQ(e.MappedResource_Pass(), 0);
    EXPECT_EQ(e.RuntimeForTest().gnMappedAxis.GetSize(), 0);
    // The two inputs are left from the first pass, which shows that a failed query does not clear
    // the lists.
    EXPECT_EQ(e.RuntimeForTest().gnMappedInput.GetSize(), 2);
}

TEST_F(EngineWorker, IoLevelsAskForTheRangeOfTheMappedIdsAndDropImpossibleOnes) {
    Engine& e = MakeMirrored();
    Engine::tIoLevel_Lists lists;
    ASSERT_EQ(e.IoLevel_Pass(lists), 1);
    ASSERT_EQ(mirror.ioAsked.size(), 1u);
    EXPECT_EQ(mirror.ioAsked[0], (std::vector<int>{0, 0, 0, 0})) << "no mapped input: input 0 only";

    // An unsorted list with ids the controller cannot have.
    e.ChangeForTest([](auto&, auto& r) {
        // 9000 and -2 are ignored, so the range is 3 to 7 from the remaining ids. It comes from
        // the smallest and largest id, as the list is not sorted.
        for (int id : {7, 3, 9000, -2, 5}) r.gnMappedInput.Add(id);
        for (int id : {12, 10}) r.gnMappedOutput.Add(id);
    });
    ASSERT_EQ(e.IoLevel_Pass(lists), 1);  // takes the new lists
    ASSERT_EQ(e.IoLevel_Pass(lists), 1);
    ASSERT_EQ(mirror.ioAsked.size(), 3u);
    EXPECT_EQ(mirror.ioAsked[2], (std::vector<int>{3, 7, 10, 12}));
    const auto rt = e.RuntimeForTest();
    EXPECT_EQ(rt.gnInputState.GetSize(), 5000) << "no id grew the state list";
    // Inputs 4 and 6 are not mapped but lie inside the range, so their levels are stored as well.
    for (int i = 3; i <= 7; ++i) EXPECT_EQ(rt.gnInputState[i], i % 2);
    EXPECT_EQ(rt.gcOutputState[12].nLevel.Get(), 1);
    EXPECT_EQ(rt.gcOutputState[11].nLevel.Get(), 0);
}

TEST_F(EngineWorker, TheWatchdogLowersLimitsAndNamesTheFirstThreadOverItsLimit) {
    Engine& e = MakeMirrored();
    struct Case {
        int limit, remain, expectLimit;
        bool message;
    };
    // The shown results fit one rule: the limit becomes the smaller of itself and the remaining
    // count plus 1000000. With 200 left, 3000000 drops to 1000200. With 10 left, 1000010 is above
    // the limit, so it stays at 1000000. A limit of 0 switches the check off.
    const Case cases[] = {
        {3000000, 200, 1000200, false},   // raised by Set_Thread_Ins_Max, then lowered
        {1000000, 10, 1000000, false},    // the margin is the floor
        {1000000, 1000001, 1000000, true},
        {0, 5000000, 0, false},           // no limit
    };
    for (const Case& k : cases) {
        e.ChangeForTest([&](auto&, auto& r) {
            r.gnInsLimit[1] = k.limit;
            r.gnPending[1] = k.remain;
        });
        // The pass returns its message as text, empty when there is nothing to report, and leaves
        // showing it to the caller.
        const CMyStringW text = e.InsWatchdog_Pass();
        EXPECT_EQ(e.RuntimeForTest().gnInsLimit[1], k.expectLimit) << k.limit << " " << k.remain;
        EXPECT_EQ(text.IsEmpty() == 0, k.message) << k.limit << " " << k.remain;
        if (k.message) {
            EXPECT_TRUE(text == u"检测到控制器线程 1 的指令数量 1000001 异常 .");
        }
    }
    // Only the first offending thread of a pass is named, and later threads
    // are not checked in that pass.
    e.ChangeForTest([&](auto&, auto& r) {
        for (int t = 0; t < 4; ++t) r.gnInsLimit[t] = 1000000;
        r.gnPending[1] = 2000000;
        r.gnPending[2] = 3000000;
        r.gnInsLimit[3] = 4000000;
        r.gnPending[3] = 5;
    });
    EXPECT_TRUE(e.InsWatchdog_Pass() == u"检测到控制器线程 1 的指令数量 2000000 异常 .");
    // If thread 3 had been checked, its 5 pending instructions would have lowered the limit to
    // 1000005. The unchanged value proves that the pass stopped at thread 1.
    EXPECT_EQ(e.RuntimeForTest().gnInsLimit[3], 4000000);
}

TEST_F(EngineWorker, AJobShowsTheSameMessageAgainOnlyAfterASecond) {
    Engine& e = MakeMirrored();
    SetMessageBoxCapture(true);
    // Drops boxes captured earlier, so that the counts below start from zero.
    TakeCapturedMessageBoxes();
    e.ShowJobMessage(u"a");
    e.ShowJobMessage(u"a");
    e.ShowJobMessage(u"b");
    auto boxes = TakeCapturedMessageBoxes();
    // The second "a" is held back, but "b" is shown at once because its text differs from the last
    // one.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"a");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(4096));
    EXPECT_EQ(boxes[1].text, u"b");
    e.ShowJobMessage(u"b");
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    // Longer than the one-second window, whether that is counted from the shown "b" or from the
    // repeat just held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    e.ShowJobMessage(u"b");
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    SetMessageBoxCapture(false);
}

TEST_F(EngineWorker, PollingJobsRunUntilTerminatedAndStartAgain) {
    Engine& e = MakeMirrored();
    // A result of 1 means the job was started. Each slot runs one job at a time, so the second
    // request for slot 1 below gets 0.
    for (int slot : {0, 1, 2, 4, 5}) EXPECT_EQ(e.AddNewDelayProcess(slot, 0, 1, nullptr), 1);
    EXPECT_EQ(e.AddNewDelayProcess(1, 0, 1, nullptr), 0) << "a running job is left alone";
    EXPECT_EQ(e.Refresh_Buffer(10000), 1);
    e.TerminateAllDelayProcess(1);
    // After the call no job is left in process, which frees slot 1 for the new start below.
    EXPECT_EQ(e.BeAtLeaseOneDelayTaskInProcess(), 0);
    EXPECT_EQ(e.AddNewDelayProcess(1, 0, 1, nullptr), 1);
    EXPECT_EQ(e.Refresh_Buffer(10000), 1);
    // The jobs work against mirror, a member of this fixture, so they must have ended before the
    // test object is destroyed.
    e.TerminateAllDelayProcess(1);
}

}  // namespace
}  // namespace zrplus
