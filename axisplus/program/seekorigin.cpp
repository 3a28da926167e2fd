// The homing program: the search of an origin sensor's edge (turning back at
// limit switches), a slow second approach, an optional refinement on the Z
// pulse latched by the drive, and the move to the found position plus an
// offset, emitted in one section.
#include <functional>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

constexpr int kDeviceKindRegister = 254;
constexpr int kHomingBackJmp = 100;
constexpr int kZRepetitions = 2;
constexpr int kZPollMs = 100;

// The slave axes bound to an axis: the library's binding export, or the
// answer a test set in its place.
std::function<CMyArray<int>(int)>& SlaveQuery() {
    static std::function<CMyArray<int>(int)> query;
    return query;
}

CMyArray<int> SlavesOf(int iAxis) {
    const std::function<CMyArray<int>(int)>& query = SlaveQuery();
    if (query) return query(iAxis);
    CMyArray<int> slaves;
    ZR_Controler_Extend::Get_Axis_Slave_Bind_State(iAxis, slaves);
    return slaves;
}

// W0 = 1 while a limit input is active (level 1: the input reads 1; level
// 0: it reads 0).
void ReadActive(CAxisLinkPort& port, int T, int nIo, int nLevel, int W0) {
    port.GET_INPUT_IO(T, nIo, W0);
    if (nLevel != 1) port.NOT(T, W0, W0);
}

struct HomingRegs {
    int Rs, Rt, W0, W1, W2, W3;
};

// The turn block of the search loop: while the trigger limit is active, move
// towards fTarget once, fail when the other limit is active as well, and
// leave the search (outer loop) on a change of the origin input, towards 0
// when bBreakOnZero, towards 1 when bBreakOnOne.
void EmitTurnBlock(CAxisLinkPort& port, const tSeek_Origin& o, const HomingRegs& r, ZR_Controller_Jmp& search,
                   int nTrigIo, int nTrigLevel, double fTarget, int nOtherIo, int nOtherLevel, bool bBreakOnZero,
                   bool bBreakOnOne) {
    const int T = o.iThread, A = o.iAxis;
    ReadActive(port, T, nTrigIo, nTrigLevel, r.W0);
    ZR_Controller_Jmp active;
    active.IF_EQUAL(T, r.W0, 1);
    port.SET_REG_VAL(T, r.Rt, fTarget);
    ZR_Controller_Jmp turn;
    turn.WHILE(T);
    port.GET_AXIS_END_POS(T, A, r.W0);
    port.CMPE_R_R(T, r.W0, r.Rt, r.W0);
    {
        ZR_Controller_Jmp notThere;
        notThere.IF_NOT_EQUAL(T, r.W0, 1);
        port.SGO_R(T, A, r.Rt);
        notThere.END_IF();
    }
    if (nOtherIo != -1) {
        ReadActive(port, T, nOtherIo, nOtherLevel, r.W0);
        ZR_Controller_Jmp both;
        both.IF_EQUAL(T, r.W0, 1);
        CString text;
        text.Format(u"线程 %d 寻找原点 %s 时 , 指定的正限位和负限位信号已经生效 , 但没有正确的原点信号 , 寻找失败 .", T,
                    static_cast<const WCHAR*>(o.strName));
        POP_THREAD_MSG(T, text.GetString());
        both.END_IF();
    }
    port.GET_INPUT_IO(T, o.nOriginIoID, r.W0);
    port.CMPE_R_R(T, r.W0, r.Rs, r.W1);
    port.SET_REG_VAL_R(T, r.W0, T, r.Rs);
    {
        ZR_Controller_Jmp changed, toZero;
        changed.IF_EQUAL(T, r.W1, 0);
        toZero.IF_EQUAL(T, r.W0, 0);
        if (bBreakOnZero) search.BREAK();
        toZero.ELSE();
        if (bBreakOnOne) search.BREAK();
        toZero.END_IF();
        changed.END_IF();
    }
    port.TILLTIME(T, 1);
    turn.END_WHILE();
    active.END_IF();
}

// One Z pass: move to the target register until latch a of the device
// changes (or the move ends), stop, and put the axis position at the latched
// device position into result.
void EmitZPass(CAxisLinkPort& port, const tSeek_Origin& o, int nLatchAddr, const CMyArray<int>& slaves, int target,
               int result, int flag) {
    const int T = o.iThread, A = o.iAxis, can = o.nZ_CanID;
    ZR_Controller_Stack q(T, 3);
    const int Q0 = q[0], Q1 = q[1], Q2 = q[2];
    port.TILL_READ_DEVICE_REG(T, can, nLatchAddr, 4, Q0);
    port.SET_REG_VAL(T, flag, 0);
    port.SGO_R(T, A, target);
    port.TILLTIME(T, kZPollMs);                            // 4
    port.TILL_READ_DEVICE_REG(T, can, nLatchAddr, 4, Q1);  // 5
    port.CMPE_R_R(T, Q0, Q1, Q2);                          // 6
    port.CONDITION_JMP(T, Q2, 1, 2);                       // 7: unchanged, to 9
    port.JMP(T, 3);                                        // 8: latched, to 11
    port.CHECK_BE_AXIS_RUN(T, A, flag);                    // 9
    port.CONDITION_JMP(T, flag, 1, -6);                    // 10: still running, back to 4
    port.STOP_S(T, A);
    port.TILLSTOP(T, A);
    port.TILL_READ_DEVICE_REG(T, can, nLatchAddr, 4, Q1);
    port.TILL_READ_DEVICE_REG(T, can, nLatchAddr + 4, 4, Q0);
    port.SHIFT_INT32_DATA(T, Q0, Q0, 16);  // keep the low 16 bits, sign-extended
    port.SHIFT_INT32_DATA(T, Q0, Q0, -16);
    port.COMBINE_2_UINT32_DATA_TO_INT64_DATA(T, Q1, Q0, Q0);
    if (slaves.GetSize() == 1) {
        const int S = slaves[0];
        port.TRANSLATE_DEVICEPOS_2_LOGICALPOS(T, S, Q0, result);
        port.GET_OUTPUT_POS(T, S, Q0);
        port.SUB_R_R(T, result, Q0, result);
        port.GET_OUTPUT_POS(T, A, Q0);
        port.ADD_R_R(T, result, Q0, result);
    } else {
        port.TRANSLATE_DEVICEPOS_2_LOGICALPOS(T, A, Q0, result);
    }
}

}  // namespace

void SetSlaveBindStateForTest(std::function<CMyArray<int>(int)> query) { SlaveQuery() = std::move(query); }

int AXIS_SEEKORIGIN(tSeek_Origin& o) {
    MY_ASSERT((o.nOriginLevel == 0 || o.nOriginLevel == 1) && (o.nFirstLimitLevel == 0 || o.nFirstLimitLevel == 1) &&
                  (o.nSecondLimitLevel == 0 || o.nSecondLimitLevel == 1),
              "AXIS_SEEKORIGIN: the origin and limit levels are 0 or 1");
    MY_ASSERT(o.fSlowRatio > 0, "AXIS_SEEKORIGIN: the slow ratio must be greater than 0");
    CAxisLinkPort& port = AxisLinkPort();
    const int T = o.iThread, A = o.iAxis;
    const bool bZ = o.fZ_Dir != 0;  // a NaN direction counts as set
    int nLatchBase = 0;
    CMyArray<int> slaves;
    if (bZ) {
        MY_ASSERT(port.SetBackJmpInsSize(T, kHomingBackJmp) == 1,
                  "AXIS_SEEKORIGIN: the thread refused its back-jump window");
        unsigned short kind = 0;
        int success = 0;
        if (port.ReadDeviceReg(o.nZ_CanID, kDeviceKindRegister, &kind, sizeof(kind), success) != 1 || success != 1) {
            MessageBoxW(nullptr, u"读取不到设备属性 .", u"", MB_OK);
            return 0;
        }
        if (kind == 1) {
            nLatchBase = 352;
        } else if (kind == 2 || kind == 11) {
            nLatchBase = 320;
        } else {
            CString text;
            text.Format(u"读取到未知的设备属性 %d", static_cast<int>(kind));
            MessageBoxW(nullptr, text.GetString(), u"", MB_OK);
            return 0;
        }
        slaves = SlavesOf(A);
        MY_ASSERT(slaves.GetSize() <= 1, "AXIS_SEEKORIGIN: the axis has more than one slave axis");
    }

    CLock_AtomThreadIns section(T);
    port.USE_LOCAL_REG(T);
    port.SET_MAX_VEL(T, A, o.fVel);
    port.SetBackJmpInsSize(T, kHomingBackJmp);
    ZR_Controller_Stack sRs(T), sRt(T);
    const int Rs = sRs, Rt = sRt;
    ZR_Controller_Stack sW(T, 4);
    const HomingRegs r{Rs, Rt, sW[0], sW[1], sW[2], sW[3]};

    if (o.nOriginIoID != -1) {
        const int io = o.nOriginIoID, level = o.nOriginLevel;
        // The first move goes towards the edge: towards A when the input
        // already reads the origin level, else towards B.
        port.GET_INPUT_IO(T, io, r.Rs);
        port.CONDITION_JMP(T, r.Rs, level, 3);
        port.SGO(T, A, o.fFarTargetB);
        port.JMP(T, 2);
        port.SGO(T, A, o.fFarTargetA);

        ZR_Controller_Jmp search;
        search.WHILE(T);
        if (o.nFirstLimitIoID != -1)
            EmitTurnBlock(port, o, r, search, o.nFirstLimitIoID, o.nFirstLimitLevel, o.fFarTargetA,
                          o.nSecondLimitIoID, o.nSecondLimitLevel, level == 1, level == 0);
        if (o.nSecondLimitIoID != -1)
            EmitTurnBlock(port, o, r, search, o.nSecondLimitIoID, o.nSecondLimitLevel, o.fFarTargetB,
                          o.nFirstLimitIoID, o.nFirstLimitLevel, level == 0, level == 1);
        // The edge: moving towards B when the input changes to the origin
        // level, moving towards A when it changes away from it.
        port.GET_INPUT_IO(T, io, r.W0);
        port.CMPE_R_R(T, r.W0, r.Rs, r.W1);
        port.SET_REG_VAL_R(T, r.W0, T, r.Rs);
        {
            ZR_Controller_Jmp changed, towardsB;
            changed.IF_EQUAL(T, r.W1, 0);
            port.GET_AXIS_END_POS(T, A, r.W1);
            towardsB.IF_EQUAL(T, r.W1, o.fFarTargetB);
            {
                ZR_Controller_Jmp atLevel;
                atLevel.IF_EQUAL(T, r.Rs, level);
                search.BREAK();
                atLevel.END_IF();
            }
            towardsB.ELSE();
            {
                ZR_Controller_Jmp awayFromLevel;
                awayFromLevel.IF_NOT_EQUAL(T, r.Rs, level);
                search.BREAK();
                awayFromLevel.END_IF();
            }
            towardsB.END_IF();
            changed.END_IF();
        }
        port.TILLTIME(T, 1);
        search.END_WHILE();

        // The second approach ends on the edge where the input turns to 1,
        // reached slowly from the side where it reads 0.
        const double X = level == 1 ? o.fFarTargetA : o.fFarTargetB;
        const double Y = level == 1 ? o.fFarTargetB : o.fFarTargetA;
        port.SGO(T, A, X);
        port.TILLIO_NEG(T, io);
        port.SGO(T, A, Y);
        port.TILLIO(T, io);
        port.GET_OUTPUT_POS(T, A, r.W0);
        port.SGO_R(T, A, r.W0);
        port.TILLSTOP(T, A);
        port.SET_MAX_VEL(T, A, o.fVel * o.fSlowRatio);
        port.SGO(T, A, X);
        port.TILLIO(T, io);
        port.TILLIO_NEG(T, io);
        port.SGO(T, A, Y);
        port.TILLIO(T, io);
    }
    port.GET_OUTPUT_POS(T, A, r.W0);  // the origin (without a sensor: where the axis stands)

    if (bZ) {
        port.SET_MAX_VEL(T, A, o.fVel);
        port.ADD_R_C(T, r.W0, r.W1, o.fZ_Dir > 0 ? o.fFarTargetA : o.fFarTargetB);
        EmitZPass(port, o, nLatchBase + 16 * o.nZ_Channel, slaves, r.W1, r.W2, r.W3);
        port.GET_OUTPUT_POS(T, A, r.W1);
        o.nZ_Repeat = kZRepetitions;
        double scale = 1;
        for (int k = 0; k < o.nZ_Repeat; ++k) {
            scale *= 0.1;
            EmitZPass(port, o, nLatchBase + 16 * o.nZ_Channel + 8, slaves, r.W0, r.W2, r.W3);
            port.SET_MAX_VEL(T, A, o.fVel * scale);
            EmitZPass(port, o, nLatchBase + 16 * o.nZ_Channel, slaves, r.W1, r.W2, r.W3);
        }
        port.ADD_R_C(T, r.W2, r.W2, o.fOffset);
    } else {
        port.ADD_R_C(T, r.W0, r.W2, o.fOffset);
    }
    port.SET_MAX_VEL(T, A, o.fVel);
    port.SGO_R(T, A, r.W2);
    port.TILLSTOP(T, A);
    return 1;
}

}  // namespace ZR_Controller_Extend_Cmd
