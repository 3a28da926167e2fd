// The precise-output part of the looping program: every pass it takes the
// queued switching times that fall due before the next cycle, drops those
// that would not change the output, and sends the others to the device's
// edge channels, synchronising the device clock first when the last
// synchronisation is more than a second old.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

namespace {
enum { kRegState = 0, kRegLevel = 1, kRegSync = 2, kRegOffEdge = 3, kRegOnEdge = 4 };
}

int ZR_VovoziVuzodoverExtend_Client_Internal::PreciseOutput_SyncTime(int iThread, const tIoOut_Prop& out,
                                                                      int nOutIoID, int nTimeReg) {
    (void)nOutIoID;
    // Called by the loop part with the scan thread, whose registers these are.
    const int scan = iThread;
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread, 1);
    const int t = s[0];
    port.ADD_R_C(iThread, out.gnReg[kRegSync], t, 1000000.0);
    port.CMPH_R_R(iThread, nTimeReg, t, t);
    int count = 2;
    ZR_Controller_Jmp due;
    count += due.IF_EQUAL(iThread, t, 1.0);
    port.OUTPUT_DATA_R(iThread, out.nTimeDataID, nTimeReg);
    port.SET_REG_VAL_R(iThread, nTimeReg, scan, out.gnReg[kRegSync]);
    count += 2;
    count += due.END_IF();
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::PreciseOutput_InitLevel(int iThread, const tIoOut_Prop& out,
                                                                       int nOutIoID, int nLevelReg) {
    // Called by the loop part with the scan thread, whose registers these are.
    const int scan = iThread;
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread, 1);
    const int t = s[0];
    port.GET_OUTPUT_IO(iThread, nOutIoID, t);
    port.CMPE_R_R(iThread, nLevelReg, t, t);
    int count = 2;
    ZR_Controller_Jmp differs;
    count += differs.IF_EQUAL(iThread, t, 0.0);
    port.SET_REG_VAL(iThread, t, 0.0);
    ++count;
    ZR_Controller_Jmp off;
    count += off.IF_EQUAL(iThread, nLevelReg, 0.0);
    // A switch-off is asked for, so the output is on: an edge at time 0
    // tells the device so, and the edge registers say "on".
    port.OUTPUT_DATA_R(iThread, out.nFallDataID, t);
    port.SET_REG_VAL_R(iThread, t, iThread, out.gnReg[kRegOffEdge]);
    port.ADD_R_C(iThread, t, out.gnReg[kRegOnEdge], 1.0);
    count += 3;
    count += off.ELSE();
    port.OUTPUT_DATA_R(iThread, out.nRiseDataID, t);
    port.SET_REG_VAL_R(iThread, t, iThread, out.gnReg[kRegOnEdge]);
    port.ADD_R_C(iThread, t, out.gnReg[kRegOffEdge], 1.0);
    count += 3;
    count += off.END_IF();
    port.SET_REG_VAL_R(iThread, nLevelReg, scan, out.gnReg[kRegState]);
    ++count;
    count += differs.END_IF();
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(int iThread) {
    Update_Prop();
    CMyArray<int> outputs, fifos, stateRegs, offRegs, onRegs;
    CMyArray<tIoOut_Prop> records;
    double period = 0.0;
    {
        CEngineWriteLock write(m_csEngine);
        MY_ASSERT(iThread == m_cConfig.nScanThread, u"the precise-output loop part runs on the scan thread");
        period = m_cConfig.cProp.fSecondsPerTick;
        const CMyArray<tIoOut_Prop>& table = m_cConfig.gcIoOut;
        for (int i = 0; i < table.GetSize(); ++i) {
            const tIoOut_Prop& r = table[i];
            if (r.bInitialised != 1) continue;
            MY_ASSERT(r.gnObjectID[0] >= 0 && r.gnObjectID[1] >= 0, u"a precise output without its FIFO objects");
            outputs.Add(i);
            records.Add(r);
            fifos.Add(r.gnObjectID[0]);
            stateRegs.Add(r.gnReg[kRegState]);
            offRegs.Add(r.gnReg[kRegOffEdge]);
            onRegs.Add(r.gnReg[kRegOnEdge]);
        }
    }
    const int n = outputs.GetSize();
    if (n == 0) return 0;

    CAxisLinkPort& port = AxisLinkPort();
    const int th = iThread;
    ZR_Controller_Stack s(th);
    const int s0 = s[0], s1 = s[1];
    ZR_Controller_Stack sP(th, n), sH(th, n), sV(th, n), sE(th, n), sW(th, n), sC(th, 1);
    const CMyArray<int> P = sP, H = sH, V = sV, E = sE, W = sW;
    const int C = sC[0];
    CMyArray<int> limit;
    for (int i = 0; i < n; ++i) limit.Add(s1);

    port.GET_TIME(th, s0);
    port.SET_REG_VAL(th, s1, 1000.0);
    port.MUL_R_R(th, s0, s1, s0);
    port.ADD_R_C(th, s0, s1, period * 1000000.0);
    int count = 4;

    ZR_Controller_Jmp loop;
    count += loop.WHILE(th);
    // Leave when every queue is empty: the whole cost of an empty pass.
    count += X::GET_FIFO_LEN_BATCH(th, P, fifos);
    count += X::CMPLE_C_R_BATCH(th, P, 1.0, P);
    auto breakWhenNone = [&] {
        count += X::SUM_R_BATCH(th, P, C);
        ZR_Controller_Jmp none;
        count += none.IF_EQUAL(th, C, 0.0);
        count += loop.BREAK();
        count += none.END_IF();
    };
    breakWhenNone();
    // The oldest entries: direction into E, absolute time into V.
    count += X::PEAK_FIFO_DATA_BATCH(th, H, fifos, P);
    count += X::CMPLE_C_R_BATCH(th, H, 0.0, E);
    count += X::ADD_R_C_BATCH(th, E, V, -1.0);
    count += X::MUL_R_R_BATCH(th, H, V, V);
    count += X::SELECT_R_BATCH(th, H, E, V);
    // Due before the next cycle: taken out of the queue.
    count += X::CMPHE_R_R_BATCH(th, V, limit, W);
    count += X::SELECT_C_BATCH(th, 0.0, W, P);
    count += X::GET_DATA_FROM_FIFO_BATCH(th, H, W, fifos, P);
    breakWhenNone();
    // First use: the output's level is brought in line with the device.
    count += X::CMPLE_R_C_BATCH(th, offRegs, -0.1, H);
    count += X::CMPE_R_ZERO_BATCH(th, P, W);
    count += X::SELECT_C_BATCH(th, 0.0, W, H);
    {
        ZR_Controller_Jmp any;
        count += any.IF_NOT_EQUAL_BATCH(th, H, 0.0);
        for (int k = 0; k < n; ++k) {
            ZR_Controller_Jmp one;
            count += one.IF_NOT_EQUAL(th, H[k], 0.0);
            count += PreciseOutput_InitLevel(th, records[k], outputs[k], E[k]);
            count += one.END_IF();
        }
        count += any.END_IF();
    }
    // Switch-on accepted: the output is off, the time is not before the
    // last off edge, the entry is a switch-on and due.
    count += X::CMPLE_R_R_BATCH(th, onRegs, offRegs, H);
    count += X::CMPLE_R_R_BATCH(th, offRegs, V, W);
    count += X::ADD_R_R_BATCH(th, H, W, W);
    count += X::ADD_R_R_BATCH(th, W, E, W);
    count += X::ADD_R_R_BATCH(th, W, P, W);
    count += X::CMPE_R_C_BATCH(th, W, 4.0, W);
    count += X::SELECT_R_BATCH(th, V, W, onRegs);
    // Switch-off accepted: the output is on, the entry a switch-off after
    // the last off edge and due (every term 0).
    count += X::ADD_R_R_BATCH(th, H, E, H);
    count += X::CMPHE_R_R_BATCH(th, offRegs, V, E);
    count += X::ADD_R_R_BATCH(th, H, E, H);
    count += X::CMPE_R_ZERO_BATCH(th, P, E);
    count += X::ADD_R_R_BATCH(th, H, E, H);
    count += X::CMPE_R_C_BATCH(th, H, 0.0, H);
    count += X::SELECT_R_BATCH(th, V, H, offRegs);
    // An accepted edge: the clock check, the time on its channel, the
    // output and its state register.
    auto edge = [&](int k, int flagReg, int dataID, int level) {
        ZR_Controller_Jmp accepted;
        count += accepted.IF_EQUAL(th, flagReg, 1.0);
        count += PreciseOutput_SyncTime(th, records[k], outputs[k], s0);
        port.OUTPUT_DATA_R(th, dataID, V[k]);
        port.SET_OUTPUT_IO(th, outputs[k], static_cast<BYTE>(level));
        port.SET_REG_VAL(th, stateRegs[k], level);
        count += 3;
        count += accepted.END_IF();
    };
    for (int k = 0; k < n; ++k) {
        // Switch-on times go to the falling-edge channel, switch-off times
        // to the rising-edge channel.
        edge(k, W[k], records[k].nFallDataID, 1);
        edge(k, H[k], records[k].nRiseDataID, 0);
    }
    count += loop.END_WHILE();
    return count;
}
