// Developer procedures run by hand on the test device: axis tracking with its
// controller trace, and the register batch, axis binding and all-stop check.
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/selftest/selftest.h"
#include "axisplus/motionlib/controller_trace.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether the sync object is signalled, waiting at most 10 control ticks (a
// signal that is seen is consumed).
bool Signalled(int id) {
    int result = 0;
    return ZR_Controler_Extend::SyncObject_WaitSignal(&id, 1, 10, result) == 1 && result == 1;
}

// Maps axis a by the fixed scheme on thread t with the given limits.
void MapTestAxis(int t, int a, double vel, double acc, double jerk) {
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_AXIS_MAP(t, TestAxisCanId(a), TestAxisChannel(a), a);
    port.SET_AXIS_SCALE(t, a, kTestAxisScale);
    port.SET_MAX_VEL(t, a, vel);
    port.SET_MAX_ACC(t, a, acc);
    port.SET_MAX_JERK(t, a, jerk);
}

// The trace sampler of the tracking test: registers of its own thread.
constexpr int kTraceThread = 2;
constexpr int kTraceTimeReg = 0, kTraceMasterReg = 1, kTraceSlaveReg = 2, kTraceStopReg = 3, kTraceCountReg = 4,
              kTraceEndReg = 5;
// One sample every 10 ticks, at most 16,000 samples (the reader takes
// 100,000 values, six per sample).
constexpr int kTraceTicks = 10;
constexpr int kTraceMaxSamples = 16000;

// Appends the sampler: until the PC writes 1 into the stop register (or the
// sample bound is reached), every 10 ticks the controller time, the leader's
// and the follower's positions go into the trace FIFO, one table row each.
void StartTrackTrace() {
    CAxisLinkPort& port = AxisLinkPort();
    const int t = kTraceThread;
    port.USE_LOCAL_REG(t);
    port.CLEAR_FIFO(t, CControllerTrace::kTraceFifo);
    port.SET_REG_VAL(t, kTraceStopReg, 0);
    port.SET_REG_VAL(t, kTraceCountReg, 0);
    port.SET_REG_VAL(t, kTraceEndReg, kTraceMaxSamples);
    port.SetBackJmpInsSize(t, 100);
    ZR_Controller_Jmp loop;
    loop.FOR_WHILE(t, kTraceCountReg, kTraceEndReg);
    port.GET_TIME(t, kTraceTimeReg);
    port.GET_POS(t, 0, kTraceMasterReg);
    port.GET_POS(t, 1, kTraceSlaveReg);
    CControllerTrace::TracePoint(t, u"时间", kTraceTimeReg, 1);
    CControllerTrace::TracePoint(t, u"主动轴0位置", kTraceMasterReg, 0);
    CControllerTrace::TracePoint(t, u"跟随轴1位置", kTraceSlaveReg, 0);
    port.TILLTIME(t, kTraceTicks);
    ZR_Controller_Jmp stop;
    stop.IF_EQUAL(t, kTraceStopReg, 1);
    loop.BREAK();
    stop.END_IF();
    loop.END_WHILE();
}

void StopTrackTrace() {
    double one = 1;
    MY_ASSERT(AxisLinkPort().WriteControlerRegVal(kTraceThread, kTraceStopReg, kTraceStopReg, &one) == 1,
              u"AXIS_TRACK_AXIS_Test: the trace sampler's stop register was not written");
    MY_ASSERT(AxisLinkPort().WaitForAllInsFinish(kTraceThread) == 1,
              u"AXIS_TRACK_AXIS_Test: the trace sampler did not end");
}

// Polls until one of the objects is signalled, at most about 60 s: the
// index of the signalled one in ids.
int PollFirstOf(std::initializer_list<int> ids, const char16_t* what) {
    for (int poll = 0; poll < 6000; ++poll) {
        int i = 0;
        for (int id : ids) {
            if (Signalled(id)) return i;
            ++i;
        }
    }
    MY_ASSERT(false, what);
    return -1;
}

}  // namespace

int ZR_Controler_Extend::AXIS_TRACK_AXIS_Test() {
    Init_Test_Device(1, 1);
    CAxisLinkPort& port = AxisLinkPort();
    for (int a = 0; a < 4; ++a) MapTestAxis(0, a, 1000, 1000, 10000);
    port.SET_IOOUT_MAP(0, 1, kTestOutputChannel, 0, 0);
    port.WaitForAllInsFinish(0);
    port.SET_MAX_VEL(0, 0, 100);
    SGO_INFINITE(0, 0, 1);
    Sleep(1000);

    StartTrackTrace();
    port.USE_LOCAL_REG(1);
    int ids[3] = {0, 0, 0};
    MY_ASSERT(SyncObject_Create(ids, 3) == 3, u"AXIS_TRACK_AXIS_Test: the three sync objects were not created");
    double leader = 0;
    MY_ASSERT(Get_Cur_Axis_Pos(0, &leader) == 1, u"AXIS_TRACK_AXIS_Test: the position of axis 0 was not read");
    int follower = 1, master = 0;
    double ratio = 0.5, trackOffset = leader + 100, offset = -10, minPos = 10, maxPos = 900;
    TILL_MULTI_AXIS_TRACK_AXIS_C(1, 1, &follower, 1, &master, &ratio, &trackOffset, &offset, &minPos, &maxPos, ids[0],
                                 ids[1], ids[2]);
    port.STOP_S(1, 1);
    port.TILLSTOP(1, 1);

    // Caught up: output 0 high for a few polls, then the stop object ends
    // the tracking; else the tracking ended by itself.
    bool finished = PollFirstOf({ids[0], ids[2]}, u"AXIS_TRACK_AXIS_Test: neither caught up nor finished") == 1;
    if (!finished) {
        DigitOut_PreciousTrig_SetCurIoOutput(0, 1);
        for (int i = 0; i < 10 && !finished; ++i) finished = Signalled(ids[2]);
        DigitOut_PreciousTrig_SetCurIoOutput(0, 0);
        MY_ASSERT(SyncObject_SetSignal(&ids[1], 1) == 1, u"AXIS_TRACK_AXIS_Test: the stop object was not set");
    }
    if (!finished) PollFirstOf({ids[2]}, u"AXIS_TRACK_AXIS_Test: the tracking did not finish");
    MY_ASSERT(SyncObject_Destroy(ids, 3) == 1, u"AXIS_TRACK_AXIS_Test: the three sync objects were not destroyed");
    port.TILLSTOP(1, 1);
    port.WaitForAllInsFinish(1);
    StopTrackTrace();
    Sleep(500);
    MY_ASSERT(ControllerTrace_TraceMatx(CMyFileCopy::DriveZPath(u"z:\\ControlTrace.txt").GetBuffer()) == 1,
              u"AXIS_TRACK_AXIS_Test: the controller trace was not written");
    Init_Test_Device(0, 1);
    return 1;
}

namespace {

CMyArray<int> RegRange(int first, int count) {
    CMyArray<int> list;
    for (int i = 0; i < count; ++i) list.Add(first + i);
    return list;
}

// The batch instructions over four lists of ten registers, then the batch
// sum over 1..i-1 of 200 registers holding their numbers, each sum compared
// with the PC's.
void RegisterBatchCheck(int t) {
    CAxisLinkPort& port = AxisLinkPort();
    const CMyArray<int> A = RegRange(0, 10), B = RegRange(10, 10), C = RegRange(20, 10), D = RegRange(30, 10);
    for (const CMyArray<int>* list : {&A, &B, &C, &D}) {
        CMyArray<double> values;
        for (int i = 0; i < list->GetSize(); ++i) values.Add((*list)[i] * 1.01);
        X::SET_REG_VAL_BATCH(t, *list, values);
    }
    X::ADD_R_R_BATCH(t, A, B, D);
    X::MLA_BATCH(t, A, B, C, D);
    X::SUB_R_R_BATCH(t, D, A, D);
    X::COPY_R_BATCH(t, D, C);
    X::CMPLE_R_R_BATCH(t, A, B, D);
    X::CMPL_R_R_BATCH(t, A, B, D);
    X::CMPE_R_R_BATCH(t, A, B, D);
    X::CMPNE_R_R_BATCH(t, A, B, D);
    X::SELECT_R_BATCH(t, A, D, C);
    X::MIN_R_R_BATCH(t, A, B, D);
    X::MAX_R_R_BATCH(t, A, B, D);
    X::ABS_R_BATCH(t, D, D);
    CMyArray<double> divisors;
    for (int i = 0; i < 10; ++i) divisors.Add(3.0);
    X::MOD_R_C_BATCH(t, B, D, divisors);
    MY_ASSERT(port.WaitForAllInsFinish(t) == 1, u"Axis_Bind_Release_Test: the batch instructions did not finish");

    constexpr int kRegs = 200;
    CMyArray<double> numbers;
    for (int i = 0; i < kRegs; ++i) numbers.Add(i);
    X::SET_REG_VAL_BATCH(t, RegRange(0, kRegs), numbers);
    for (int i = 2; i <= kRegs; ++i) {
        X::SUM_R_BATCH(t, RegRange(1, i - 1), kRegs);
        MY_ASSERT(port.WaitForAllInsFinish(t) == 1, u"Axis_Bind_Release_Test: the batch sum did not finish");
        double sum = -1;
        MY_ASSERT(port.ReadControlerRegVal(t, kRegs, kRegs, &sum) == 1,
                  u"Axis_Bind_Release_Test: the sum register was not read");
        const double expected = (i - 1) * i / 2.0;
        MY_ASSERT(sum == expected, u"Axis_Bind_Release_Test: the batch sum of registers 1..i-1 differs from the PC's sum");
    }
}

// 1 when b is nearly equal to a: within 1e-6 for |a| <= 1, else a ratio
// within 1 +- 1e-6.
bool NearlyEqual(double a, double b) {
    if (a >= -1 && a <= 1) return std::abs(b - a) <= 1e-6;
    return std::abs(b / a - 1) <= 1e-6;
}

constexpr int kPairs = 4;

// A master's position as the procedure reads it: the controller's, unless
// the settings name another source.
void ReadMasterPos(int axis, double& pos) {
    auto read = SelfTestSettings().pfnReadAxisPos;
    if (read == nullptr) read = &ZR_Controler_Extend::Get_Cur_Axis_Pos;
    MY_ASSERT(read(axis, &pos) == 1, u"Axis_Bind_Release_Test: a master position was not read");
}

}  // namespace

int ZR_Controler_Extend::Axis_Bind_Release_Test() {
    Init_Test_Device(1, 0);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(0);
    RegisterBatchCheck(0);

    // Masters 0..3, slaves 4..7, each axis at its own number.
    for (int a = 0; a < 2 * kPairs; ++a) MapTestAxis(0, a, 100, 10000, 1000);
    for (int a = 0; a < 2 * kPairs; ++a) port.SGO(0, a, a);
    for (int a = 0; a < 2 * kPairs; ++a) port.TILLSTOP(0, a);
    MY_ASSERT(port.WaitForAllInsFinish(0) == 1, u"Axis_Bind_Release_Test: the axes did not reach their positions");
    port.SET_IOIN_MAP(0, 1, kTestOutputChannel, 0, 1, 0);
    MY_ASSERT(port.WaitForAllInsFinish(0) == 1, u"Axis_Bind_Release_Test: input 0 was not mapped");
    for (int p = 0; p < kPairs; ++p)
        MY_ASSERT(Set_Axis_Bind(p, p + kPairs, 1, 1) == 1, u"Axis_Bind_Release_Test: a pair was not bound");
    Sleep(100);

    // The counter dialog: closing it ends the loop, as does the pass count.
    int passes = 0;
    CParameterActiveInOutDlg counter;
    counter.SetCaptionName(u"Axis_Bind_Release_Test");
    counter.AddDataDisp(u"次数", 0, 20.0f, passes, 1, 0, nullptr);
    MY_ASSERT(counter.Async_DoParameterDlg(1, 0, 1.0f, 1, nullptr) == 1,
              u"Axis_Bind_Release_Test: the counter dialog did not open");
    std::mt19937 random(20211224);
    std::uniform_int_distribution<int> target(-16384, 16383);
    const int maxPasses = SelfTestSettings().nBindReleasePasses;
    while (passes < maxPasses && counter.Sync_WaitCloseWindow(0) != 1) {
        Set_Axis_All_Stop_Trig(0, 1, 0);
        Set_Axis_All_Stop_Trig(0, 1, 1);
        for (int p = 0; p < kPairs; ++p)
            for (int k = 0; k < 2; ++k) {
                port.SGO(p, p + kPairs, target(random));
                port.TILLSTOP(p, p + kPairs);
            }
        Sleep(1000);
        Set_Axis_All_Stop_Trig(0, 0, 0);
        Set_Axis_All_Stop_Trig(0, 0, 1);
        Sleep(1000);
        double first[kPairs], second[kPairs];
        for (int p = 0; p < kPairs; ++p) ReadMasterPos(p, first[p]);
        Set_Axis_All_Stop_Trig(0, 1, 0);
        Set_Axis_All_Stop_Trig(0, 1, 1);
        Sleep(300);
        for (int p = 0; p < kPairs; ++p) ReadMasterPos(p, second[p]);
        for (int p = 0; p < kPairs; ++p)
            MY_ASSERT(NearlyEqual(first[p], second[p]),
                      u"Axis_Bind_Release_Test: a master moved while the all-stop input was armed");
        StoreBoundValue(passes, passes + 1);  // the dialog's thread shows it
    }
    counter.Sync_CloseWindow(1);
    Init_Test_Device(0, 1);
    return 1;
}
