// Bench tests of controller devices: output fault registers, the disconnect
// safe state, the settle wait on a data input, the PWM trace, encoder trigger
// outputs and the batched data inputs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/datain_batchget.h"
#include "axisplus/motionlib/controller_trace.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/threadsignalmask.h"

// Addresses the device of the first configured output, so the profile needs at least one. The
// values are bit masks: 3 selects outputs 0 and 1, and 2 leaves output 0 off and turns output 1
// on.
void CMechine_EasyTrim::Do_Test_IoOutFault() {
    MY_ASSERT(m_cParam.gcIoOut.GetSize() > 0, u"CMechine_EasyTrim::Do_Test_IoOutFault: the profile has no output");
    const int can = m_cParam.gcIoOut[0].nCANID;
    CAxisLinkPort& port = AxisLinkPort();
    // 512: the outputs with a safe state (0 and 1); 520: their states (1 on).
    const struct {
        int addr;
        int value;
    } regs[] = {{512, 3}, {520, 2}};
    for (auto r : regs) {
        int value = r.value;
        int success = 0;
        // The call's result and the success flag are separate answers, and both must be 1 for the
        // write to count.
        const int result = port.WriteDeviceReg(can, r.addr, &value, 4, success);
        MY_ASSERT(result == 1 && success == 1, u"CMechine_EasyTrim::Do_Test_IoOutFault: WriteDeviceReg failed");
    }
}

void CMechine_EasyTrim::Do_Test_SafeState() {
    CMyArray<int> outputs, states, threads, axes;
    for (int i = 0; i < m_cParam.gcIoOut.GetSize(); ++i) {
        const int s = m_cParam.gcIoOut[i].nSafeState;
        // Other values mean that the output has no safe state and is left out. Entry k of outputs
        // belongs to entry k of states: safe states 1, -1, 0 give outputs {0, 2} and states {1,
        // 0}.
        if (s != 0 && s != 1) continue;
        outputs.Add(i);
        states.Add(s);
    }
    threads.Add(0);
    axes.Add(0);
    TuningCalls().SetConnectServerTimeOutAction(threads, axes, outputs, states);
    // Output 0 is switched on after the action is registered, so a safe state of 0 shows as a
    // change when the action takes effect.
    TuningCalls().SetCurIoOutput(0, 1);
    CAxisLinkPort& port = AxisLinkPort();
    port.TILLTIME(0, 100000);
    port.TILLTIME(1, 100000);
}

// Emits a loop for thread t that ends once the samples held from input d span at most a + b. The
// samples sit in a ring of n registers starting at register 16. With n = 4 the ring is 16 to 19,
// and the pointer wraps on reaching 20. With n = 0 or 1 one register is compared with itself, so
// the first sample ends the loop.
void CMechine_EasyTrim::Settle_Program(int t, int d, double a, double b, int n) {
    MY_ASSERT(n >= 0 && a >= 0 && b >= 0, u"CMechine_EasyTrim::Settle_Program: n, a and b must not be negative");
    const double w = a + b;
    CAxisLinkPort& port = AxisLinkPort();
    // Set before the loop is emitted, because its closing jump must reach back over the whole
    // body. The scan emits 7 instructions for each ring entry after the first, hence 7 * n; for n
    // = 5 the window is 65.
    MY_ASSERT(port.SetBackJmpInsSize(t, static_cast<unsigned>(7 * n + 30)) == 1,
              u"CMechine_EasyTrim::Settle_Program: the back-jump window was refused");
    constexpr int R = 10;
    const int work = R, sample = R + 1, lo = R + 2, hi = R + 3, samplePtr = R + 4, ringPtr = R + 5, ring = R + 6;
    port.SET_REG_VAL(t, samplePtr, sample);
    port.SET_REG_VAL(t, ringPtr, ring);
    // Fill values of both signs: the band cannot close before n samples came.
    for (int i = 0; i < n; ++i) port.SET_REG_VAL(t, ring + i, i % 2 == 0 ? w : -w);
    ZR_Controller_Jmp loop;
    loop.WHILE(t);
    port.TILL_DATA_INPUT(t, d, sample);
    // Copies through pointers: samplePtr holds the number of the sample register and ringPtr that
    // of the slot to overwrite, which is the oldest once the ring is full.
    port.SET_REG_VAL_EX(t, t, samplePtr, t, ringPtr);
    port.ADD_R_C(t, ringPtr, ringPtr, 1);
    // Jump distances count instructions from the jump itself. A distance of 2 skips the pointer
    // reset while ringPtr differs from ring + n, so adding or removing an instruction here means
    // changing the distance.
    port.CONDITION_NEG_JMP(t, ringPtr, ring + n, 2);
    port.SET_REG_VAL(t, ringPtr, ring);
    // Both extremes restart from the first slot on every pass; otherwise a sample already
    // overwritten would keep the band wide.
    port.SET_REG_VAL_R(t, ring, t, lo);
    port.SET_REG_VAL_R(t, ring, t, hi);
    for (int j = 1; j < n; ++j) {
        // These seven instructions must stay together, as the distances 3, 4 and 2 are counted
        // over them. An entry below lo becomes the new lo and jumps past the hi check, which it
        // could not pass since lo <= hi. With lo = hi = 5, an entry of 3 sets lo to 3 and leaves
        // hi at 5.
        port.CMPL_R_R(t, ring + j, lo, work);
        port.CONDITION_NEG_JMP(t, work, 1.0, 3);
        port.SET_REG_VAL_R(t, ring + j, t, lo);
        port.JMP(t, 4);
        port.CMPH_R_R(t, ring + j, hi, work);
        port.CONDITION_NEG_JMP(t, work, 1.0, 2);
        port.SET_REG_VAL_R(t, ring + j, t, hi);
    }
    port.SUB_R_R(t, hi, lo, work);
    // The limit itself counts as settled. With a = 0.5 and b = 1, a span of 1.5 ends the loop and
    // a span of 2 goes on sampling.
    port.CMPLE_R_C(t, work, work, w);
    {
        // BREAK belongs to the outer loop but is emitted inside this IF, which has to be closed
        // before END_WHILE.
        ZR_Controller_Jmp settled;
        settled.IF_EQUAL(t, work, 1.0);
        loop.BREAK();
        settled.END_IF();
    }
    loop.END_WHILE();
}

void CMechine_EasyTrim::Do_Test_PWM_Trace() {
    TuningCalls().Generate_PWM(0, 0, 0.27, 2.0, 10);
    // The export comes last: the emitted instructions must finish first, and the further 300 ms
    // leave time before the trace is read.
    AxisLinkPort().WaitForAllInsFinish(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const CMyStringW text = CMyFileCopy::DriveZPath(CMyStringW(u"z:\\ControlTraceDisp.txt"));
    const CMyStringW table = CMyFileCopy::DriveZPath(CMyStringW(u"z:\\ControlTrace.txt"));
    CControllerTrace::TraceExport(text.GetBuffer(), table.GetBuffer());
}

namespace {

// Runs the window modally beside a worker that polls the controller for it.
// The worker gets "the window has ended" and a flag it sets when a read
// failed; a report raised on the worker sets the flag too. Returns 0 when the
// flag was set, so the caller raises its report on its own thread once the
// window is gone.
int RunBesideWorker(CParameterInOutDlg& dlg,
                    const std::function<void(const std::atomic<int>& windowDone, std::atomic<int>& failed)>& poll) {
    std::atomic<int> windowDone{0};
    std::atomic<int> failed{0};
    std::thread worker = StartSignalMaskedThread([&] {
        try {
            // An exception leaving a thread's function would end the process, so it is turned into
            // the flag here. Closing the window then lets DoParameterDlg return on the calling
            // thread.
            poll(windowDone, failed);
        } catch (...) {
            failed = 1;
            if (Alive(dlg)) dlg.PostCloseWindow(0);
        }
    });
    dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1);
    // Releases a worker still waiting for the window to appear, for instance when it opened and
    // closed between two checks; without this the join would hang. The join must precede the
    // return, because the worker uses this function's locals by reference.
    windowDone = 1;
    worker.join();
    return failed == 0 ? 1 : 0;
}

}  // namespace

// One limit shared by all callers, returned by reference so that it can be changed. The test loads
// it before each pass: 0 runs none, and lowering it during a run takes effect after the current
// pass.
std::atomic<long long>& CMechine_EasyTrim::EncoderTestPassLimit() {
    static std::atomic<long long> limit{100000000};
    return limit;
}

void CMechine_EasyTrim::Do_Test_Encoder_Trig_Output() {
    constexpr int kEncoders = 4;
    constexpr double kSpacing = 30.0;
    int idle = 0;  // idle polls over the whole run, not in a row
    for (long long pass = 0; pass < EncoderTestPassLimit().load(); ++pass) {
        int64_t value = 0;
        TuningCalls().Encoder_Read(2, value);
        TuningCalls().Encoder_Clear_TrigOutput(2);
        for (int k = 0; k < 4; ++k) {
            // Places four triggers below the current count, 30 apart and starting 15 away. From
            // 1000 they are 985, 955, 925 and 895, so the encoder has to count down to meet them.
            const int64_t pos = static_cast<int64_t>(static_cast<double>(value) - kSpacing * 0.5 - kSpacing * k);
            MY_ASSERT(TuningCalls().Encoder_Set_TrigOutput(2, 1, pos, 0.0, 1, 2, 3, 2.0) == 1,
                      u"CMechine_EasyTrim::Do_Test_Encoder_Trig_Output: Encoder_Set_TrigOutput failed");
        }
        // Declared before the window, which shows them by reference, so that they outlive it.
        int done[kEncoders] = {0}, pending[kEncoders] = {0};
        CParameterInOutDlg dlg;
        for (int l = 0; l < kEncoders; ++l) {
            dlg.AddDataDisp(u"nDoneCount", 0, 9.0f, done[l], 1, 0, nullptr);
            dlg.AddDataDisp(u"nPendingCount", 1, 9.0f, pending[l], 1, 0, nullptr);
        }
        auto poll = [&](const std::atomic<int>& windowDone, std::atomic<int>& failed) {
            while (!Alive(dlg) && !windowDone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (;;) {
                if (!Alive(dlg)) return;
                int sum = 0;
                for (int j = 0; j < kEncoders; ++j) {
                    // Read into locals: the window's thread shows the bound counts.
                    int p = 0, d = 0;
                    if (TuningCalls().Encoder_PendingCount(j, p) != 1 || TuningCalls().Encoder_DoneCount(j, d) != 1) {
                        failed = 1;
                        dlg.PostCloseWindow(0);
                        return;
                    }
                    StoreBoundValue(pending[j], p);
                    StoreBoundValue(done[j], d);
                    sum += p;
                }
                // idle rises only on polls with nothing pending on the four encoders. The first
                // pass ends at the 101st such poll; as idle is not reset, later passes end at
                // their first one.
                if (sum == 0 && ++idle > 100) break;
                dlg.PostLoadAndDispInputData();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            dlg.PostCloseWindow(0);
        };
        MY_ASSERT(RunBesideWorker(dlg, poll) == 1,
                  u"CMechine_EasyTrim::Do_Test_Encoder_Trig_Output: reading the trigger counts failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

constexpr int kDataInReaders = 400;
constexpr int kDataInShown = 10;

// The readers of the data-input test, made and mapped on its first call. They
// live until the process ends and are never destroyed: a reader going away
// checks out, which would emit a program while the process shuts down.
CDataIn_BatchGet* DataInReaders() {
    static std::once_flag made;
    static CDataIn_BatchGet* readers = nullptr;
    // Runs once even when callers race. The mapping instructions are waited for before the readers
    // are made; input i is mapped with 20 + i, so 0 to 399 use 20 to 419.
    std::call_once(made, [] {
        CAxisLinkPort& port = AxisLinkPort();
        for (int i = 0; i < kDataInReaders; ++i) {
            port.SET_INPUT_DATA_MAP(0, 2, 20 + i, 7, i);
            port.RESET_INPUT_DATA_FIFO(0, i, 100);
        }
        port.WaitForAllInsFinish(0);
        readers = new CDataIn_BatchGet[kDataInReaders];
    });
    return readers;
}

}  // namespace

void CMechine_EasyTrim::Do_Test_DataIn_Routine() {
    CDataIn_BatchGet::Reset_All();
    CDataIn_BatchGet::Init(10, 10);
    CDataIn_BatchGet* readers = DataInReaders();
    // The readers outlive a call, so they are checked in again after each Reset_All and Init.
    for (int j = 0; j < kDataInReaders; ++j) readers[j].CheckIn(j);

    // Sized once and not grown afterwards: the window keeps references to elements, which a
    // reallocation would leave dangling.
    std::vector<int> count(kDataInReaders, 0), global(kDataInReaders, 0), local(kDataInReaders, 0);
    std::vector<double> data(kDataInReaders, 0.0);
    CParameterInOutDlg dlg;
    for (int i = 0; i < std::min(kDataInReaders, kDataInShown); ++i) {
        dlg.AddDataDisp(u"Count", 0, 9.0f, count[i], 1, 0, nullptr);
        dlg.AddDataDisp(u"Data", 1, 9.0f, data[i], 3, 1, 0, nullptr);
        dlg.AddDataDisp(u"GlobalIndex", 2, 9.0f, global[i], 1, 0, nullptr);
        dlg.AddDataDisp(u"LocalIndex", 3, 9.0f, local[i], 1, 0, nullptr);
    }
    auto poll = [&](const std::atomic<int>& windowDone, std::atomic<int>& failed) {
        while (!Alive(dlg) && !windowDone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CMyArray<double> values;
        CMyArray<unsigned long long> globals, locals;
        // Has no end of its own: it runs until the window is closed or a gather fails.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!Alive(dlg)) return;
            if (CDataIn_BatchGet::GatherData() != 1) {
                failed = 1;
                dlg.PostCloseWindow(0);
                return;
            }
            // All 400 readers are drained although ten are shown. A reader with nothing new keeps
            // its last displayed values.
            for (int i = 0; i < kDataInReaders; ++i) {
                readers[i].Take_Data(values, globals, locals);
                const int n = values.GetSize();
                if (n == 0) continue;
                // The window's thread shows the first readers' values.
                StoreBoundValue(data[i], values[n - 1]);
                StoreBoundValue(global[i], static_cast<int>(globals[n - 1]));
                StoreBoundValue(local[i], static_cast<int>(locals[n - 1]));
                // Count is a running total while the other columns show the newest sample: batches
                // of 3 and then 2 leave it at 5.
                StoreBoundValue(count[i], count[i] + n);
            }
            dlg.PostLoadAndDispInputData();
        }
    };
    MY_ASSERT(RunBesideWorker(dlg, poll) == 1,
              u"CMechine_EasyTrim::Do_Test_DataIn_Routine: gathering the data inputs failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
