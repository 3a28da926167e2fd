// The binding sections of the looping program: the start of following
// (offset recorded, the slave's own limits lifted) and the feedback of a
// held slave to its master. Both return the instructions they appended; the
// generator books them.
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

// Register 4 of the scan thread: non-zero while an all-stop is requested.
constexpr int kAllStopSumReg = 4;
// The limits a slave gets once it follows: any master motion is possible.
constexpr double kFollowLimit = 1e9;

using tAxis_Prop = ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop;

// The slave of lane i and its master; a slave that follows no engine axis
// is an inconsistent record.
const tAxis_Prop& SlaveOf(const CMyArray<tAxis_Prop>& records, const CMyArray<int>& axes, int i) {
    MY_ASSERT(axes[i] >= 0 && axes[i] < records.GetSize(), u"binding section: an axis without a record");
    return records[axes[i]];
}

const tAxis_Prop& MasterOf(const CMyArray<tAxis_Prop>& records, const tAxis_Prop& slave) {
    MY_ASSERT(slave.nFollowMaster >= 0 && slave.nFollowMaster < records.GetSize(),
              u"binding section: the master is not an engine axis");
    return records[slave.nFollowMaster];
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Bind_Start_v(int iThread,
                                                                            const CMyArray<tAxis_Prop>& axisRecords,
                                                                            const CMyArray<int>& axisIndexList) {
    const int n = axisIndexList.GetSize();
    if (n == 0) return 0;
    CMyArray<int> mapped, started, allStop, slaveRun, masterRun, slavePos, masterLimitOut, masterOffset, bindOffset,
        slaves;
    for (int i = 0; i < n; ++i) {
        const tAxis_Prop& s = SlaveOf(axisRecords, axisIndexList, i);
        const tAxis_Prop& m = MasterOf(axisRecords, s);
        mapped.Add(s.nReg_Mapped);
        started.Add(s.nReg_BindStarted);
        allStop.Add(kAllStopSumReg);
        slaveRun.Add(s.nReg_RunState);
        masterRun.Add(m.nReg_RunState);
        slavePos.Add(s.nReg_Pos);
        masterLimitOut.Add(s.nReg_MasterLimitOut);
        masterOffset.Add(m.nReg_CoordOffset);
        bindOffset.Add(s.nReg_BindOffset);
        slaves.Add(axisIndexList[i]);
    }

    ZR_Controller_Stack stackX(iThread, n), stackY(iThread, n);
    const CMyArray<int> Xr = stackX, Y = stackY;
    int count = 0;
    // Y counts the conditions that delay the start.
    count += X::CMPE_R_ZERO_BATCH(iThread, mapped, Y);
    count += X::CMPNE_R_C_BATCH(iThread, started, 0.0, Xr);
    count += X::ADD_R_R_BATCH(iThread, Y, Xr, Y);
    count += X::CMPNE_R_C_BATCH(iThread, allStop, 0.0, Xr);
    count += X::ADD_R_R_BATCH(iThread, Y, Xr, Y);
    count += X::CMPE_R_C_BATCH(iThread, slaveRun, 1.0, Xr);
    count += X::ADD_R_R_BATCH(iThread, Y, Xr, Y);
    count += X::CMPE_R_C_BATCH(iThread, masterRun, 1.0, Xr);
    count += X::ADD_R_R_BATCH(iThread, Y, Xr, Y);
    count += X::CMPE_R_ZERO_BATCH(iThread, Y, Y);
    // The offset between slave and master where the binding starts.
    count += X::SUB_R_R_BATCH(iThread, slavePos, masterLimitOut, Xr);
    count += X::ADD_R_R_BATCH(iThread, Xr, masterOffset, Xr);
    count += X::SELECT_R_BATCH(iThread, Xr, Y, bindOffset);
    count += X::SET_REG_VAL_C_BATCH(iThread, Xr, 1.0);
    count += X::SELECT_R_BATCH(iThread, Xr, Y, started);
    count += X::SUM_R_BATCH(iThread, Y, Xr[0]);

    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Jmp any;
    count += any.IF_NOT_EQUAL(iThread, Xr[0], 0.0);
    for (int i = 0; i < n; ++i) {
        // Skips the three settings of an axis whose binding did not start now.
        port.CONDITION_NEG_JMP(iThread, Y[i], 1.0, 4);
        port.SET_MAX_VEL(iThread, slaves[i], kFollowLimit);
        port.SET_MAX_ACC(iThread, slaves[i], kFollowLimit);
        port.SET_MAX_JERK(iThread, slaves[i], kFollowLimit);
        count += 4;
    }
    count += any.END_IF();
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Bind_Feedback_v(
    int iThread, const CMyArray<int>& axisIndexList, const CMyArray<tAxis_Prop>& axisRecords,
    const CMyArray<int>& workingRegs) {
    const int n = axisIndexList.GetSize();
    MY_ASSERT(workingRegs.GetSize() == n, u"UpdateLoop_Axis_Bind_Feedback_v: one working register per axis");
    if (n == 0) return 0;
    CMyArray<int> mNeg, sNeg, cNeg, mPos, sPos, cPos, masterPos, masterPrev, joint, masterOffset, bindOffset, masters,
        feedback;
    for (int i = 0; i < n; ++i) {
        const tAxis_Prop& s = SlaveOf(axisRecords, axisIndexList, i);
        const tAxis_Prop& m = MasterOf(axisRecords, s);
        mNeg.Add(s.nReg_MasterLimitNeg);
        sNeg.Add(s.nReg_SlaveLimitNeg);
        cNeg.Add(s.nReg_SensorCntNeg);
        mPos.Add(s.nReg_MasterLimitPos);
        sPos.Add(s.nReg_SlaveLimitPos);
        cPos.Add(s.nReg_SensorCntPos);
        masterPos.Add(m.nReg_Pos);
        masterPrev.Add(m.nReg_PrevPos);
        joint.Add(m.nReg_JointThread);
        masterOffset.Add(m.nReg_CoordOffset);
        bindOffset.Add(s.nReg_BindOffset);
        masters.Add(s.nFollowMaster);
        feedback.Add(s.bFeedbackToMaster);
    }

    ZR_Controller_Stack st1(iThread, n), st2(iThread, n), st3(iThread, n), st4(iThread, n);
    const CMyArray<int> S1 = st1, S2 = st2, S3 = st3, S4 = st4;
    int count = 0;
    // Limits holding the slave while the master moves negative.
    count += X::ADD_R_R_BATCH(iThread, mNeg, sNeg, S1);
    count += X::ADD_R_R_BATCH(iThread, S1, cNeg, S1);
    count += X::CMPL_R_R_BATCH(iThread, masterPos, masterPrev, S2);
    count += X::SELECT_R_BATCH(iThread, S1, S2, S2);
    // ... and while it moves positive.
    count += X::ADD_R_R_BATCH(iThread, mPos, sPos, S1);
    count += X::ADD_R_R_BATCH(iThread, S1, cPos, S1);
    count += X::CMPL_R_R_BATCH(iThread, masterPrev, masterPos, S3);
    count += X::SELECT_R_BATCH(iThread, S1, S3, S3);
    count += X::ADD_R_R_BATCH(iThread, S3, S2, S2);
    // No feedback to a master that takes part in a joint interpolation.
    count += X::CMPE_R_C_BATCH(iThread, joint, -1.0, S4);
    count += X::MUL_R_R_BATCH(iThread, S2, S4, S2);
    // The master position that matches the slave's target.
    count += X::ADD_R_R_BATCH(iThread, workingRegs, masterOffset, S1);
    count += X::SUB_R_R_BATCH(iThread, S1, bindOffset, S1);

    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < n; ++i) {
        if (feedback[i] != 1) continue;
        ZR_Controller_Jmp held;
        count += held.IF_NOT_EQUAL(iThread, S2[i], 0.0);
        port.IMD_GO_R(iThread, masters[i], S1[i]);
        ++count;
        count += held.END_IF();
    }
    return count;
}
