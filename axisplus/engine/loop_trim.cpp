// The trim sections of the looping program: the clamped, normalised trim
// polynomial of two axis positions, and the offset logic around it that
// keeps the output continuous when an input axis's coordinates are reset.
// Both book what they appended.
#include <limits>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Trim(int iThread, int xReg, int yReg, int outReg,
                                                                    const tAxis_Trim& trim) {
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_REG_VAL(iThread, outReg, 0.0);
    Sign_Thread_Ins(iThread, 1);
    if (trim.gfCoef.GetSize() == 0) return;

    const int m = trim.nInputOrder, n = trim.nCoupledOrder;
    MY_ASSERT(m >= 0 && n >= 0, u"UpdateLoop_Axis_Trim: negative order");
    const int N = (m + 1) * (n + 1);
    MY_ASSERT(trim.gfCoef.GetSize() == N, u"UpdateLoop_Axis_Trim: the coefficients do not match the orders");
    ZR_Controller_Stack C(iThread, N), Z(iThread, 2), S(iThread, 2), U(iThread, 2), V(iThread, 2), P(iThread, m + 1),
        R(iThread, n + 1);
    for (int k = 0; k < N; ++k) port.SET_REG_VAL(iThread, C[k], trim.gfCoef[k]);
    Sign_Thread_Ins(iThread, N);

    MY_ASSERT(trim.gfCentre.GetSize() == 2 && trim.gfScale.GetSize() == 2,
              u"UpdateLoop_Axis_Trim: centre and scale need two entries");
    port.SET_REG_VAL(iThread, Z[0], trim.gfCentre[0]);
    port.SET_REG_VAL(iThread, Z[1], trim.gfCentre[1]);
    port.SET_REG_VAL(iThread, S[0], trim.gfScale[0]);
    port.SET_REG_VAL(iThread, S[1], trim.gfScale[1]);
    Sign_Thread_Ins(iThread, 4);

    MY_ASSERT(trim.gfMin.GetSize() == 2 && trim.gfMax.GetSize() == 2,
              u"UpdateLoop_Axis_Trim: the range needs two entries");
    MY_ASSERT(trim.gfMax[0] >= trim.gfMin[0], u"UpdateLoop_Axis_Trim: input range maximum below its minimum");
    MIN_R_C(iThread, xReg, U[0], trim.gfMax[0]);
    MAX_R_C(iThread, U[0], U[0], trim.gfMin[0]);
    MY_ASSERT(trim.gfMax[1] >= trim.gfMin[1], u"UpdateLoop_Axis_Trim: coupled range maximum below its minimum");
    MIN_R_C(iThread, yReg, U[1], trim.gfMax[1]);
    MAX_R_C(iThread, U[1], U[1], trim.gfMin[1]);

    port.SUB_R_R(iThread, U[0], Z[0], V[0]);
    port.MUL_R_R(iThread, V[0], S[0], V[0]);
    port.SUB_R_R(iThread, U[1], Z[1], V[1]);
    port.MUL_R_R(iThread, V[1], S[1], V[1]);
    Sign_Thread_Ins(iThread, 4);

    for (int a = 0; a <= m; ++a) port.POW_R_C(iThread, V[0], P[a], a);
    for (int b = 0; b <= n; ++b) port.POW_R_C(iThread, V[1], R[b], b);
    Sign_Thread_Ins(iThread, m + 1 + n + 1);

    // The coupled power outermost, both powers descending: coefficient 0
    // belongs to v^m w^n, the last to v^0 w^0.
    int k = 0;
    for (int b = n; b >= 0; --b) {
        for (int a = m; a >= 0; --a) {
            port.MUL_R_R(iThread, P[a], R[b], U[0]);
            port.MUL_R_R(iThread, U[0], C[k], U[0]);
            port.ADD_R_R(iThread, outReg, U[0], outReg);
            ++k;
        }
    }
    Sign_Thread_Ins(iThread, 3 * N);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_Axis_Trim2(int iThread, int outReg, tAxis_Trim& trim) {
    CAxisLinkPort& port = AxisLinkPort();
    if (trim.gfCoef.GetSize() == 0) {
        port.SET_REG_VAL(iThread, outReg, 0.0);
        Sign_Thread_Ins(iThread, 1);
        if (trim.nReg_InputHold != -1) {
            MY_ASSERT(trim.nReg_CoupledHold != -1 && trim.nReg_Offset != -1 && trim.nReg_Previous != -1,
                      u"UpdateLoop_Axis_Trim2: the trim's registers were taken only in part");
            Delete_Reg(trim.nReg_InputHold);
            Delete_Reg(trim.nReg_CoupledHold);
            Delete_Reg(trim.nReg_Offset);
            Delete_Reg(trim.nReg_Previous);
            trim.nReg_InputHold = trim.nReg_CoupledHold = trim.nReg_Offset = trim.nReg_Previous = -1;
        }
        return;
    }

    int inPos = -1, inOffset = -1, cpPos = -1, cpOffset = -1;
    {
        CEngineReadLock read(m_csEngine);
        const CMyArray<tAxis_Prop>& axes = m_cConfig.gcAxis;
        MY_ASSERT(trim.nInputAxis >= 0 && trim.nInputAxis < axes.GetSize(),
                  u"UpdateLoop_Axis_Trim2: the input axis is not an engine axis");
        MY_ASSERT(trim.nCoupledAxis >= 0 && trim.nCoupledAxis < axes.GetSize(),
                  u"UpdateLoop_Axis_Trim2: the coupled axis is not an engine axis");
        inPos = axes[trim.nInputAxis].nReg_Pos;
        inOffset = axes[trim.nInputAxis].nReg_CoordOffset;
        cpPos = axes[trim.nCoupledAxis].nReg_Pos;
        cpOffset = axes[trim.nCoupledAxis].nReg_CoordOffset;
    }
    UpdateLoop_Axis_Trim(iThread, inPos, cpPos, outReg, trim);

    if (trim.nReg_InputHold == -1) {
        MY_ASSERT(trim.nReg_CoupledHold == -1 && trim.nReg_Offset == -1 && trim.nReg_Previous == -1,
                  u"UpdateLoop_Axis_Trim2: the trim's registers were given back only in part");
        const int h1 = New_Reg(), h2 = New_Reg(), k = New_Reg(), q = New_Reg();
        // New_Reg hands out freed registers first, so these may hold what an
        // earlier user left (a retired trigger's position, say); the old
        // contents of K and Q would become a permanent offset of the axis.
        // The holds get a value no coordinate offset equals (NaN never
        // compares equal), so the first pass takes the offsets, and K and Q
        // start at 0: the first pass gives 0, as fresh registers would.
        double holds[1] = {std::numeric_limits<double>::quiet_NaN()}, zero[1] = {0.0};
        const bool written = port.WriteControlerRegVal(iThread, h1, h1, holds) == 1 &&
                             port.WriteControlerRegVal(iThread, h2, h2, holds) == 1 &&
                             port.WriteControlerRegVal(iThread, k, k, zero) == 1 &&
                             port.WriteControlerRegVal(iThread, q, q, zero) == 1;
        if (!written) {
            Delete_Reg(h1);
            Delete_Reg(h2);
            Delete_Reg(k);
            Delete_Reg(q);
            MY_ASSERT(false, u"UpdateLoop_Axis_Trim2: the trim's registers could not be initialised");
        }
        trim.nReg_InputHold = h1;
        trim.nReg_CoupledHold = h2;
        trim.nReg_Offset = k;
        trim.nReg_Previous = q;
    } else {
        MY_ASSERT(trim.nReg_CoupledHold != -1 && trim.nReg_Offset != -1 && trim.nReg_Previous != -1,
                  u"UpdateLoop_Axis_Trim2: the trim's registers were taken only in part");
    }
    const int H1 = trim.nReg_InputHold, H2 = trim.nReg_CoupledHold, K = trim.nReg_Offset, Q = trim.nReg_Previous;

    ZR_Controller_Stack T(iThread, 2);
    port.CMPE_R_R(iThread, inOffset, H1, T[0]);
    port.CMPE_R_R(iThread, cpOffset, H2, T[1]);
    port.ADD_R_R(iThread, T[0], T[1], T[0]);
    Sign_Thread_Ins(iThread, 3);
    {
        // A changed coordinate offset: K absorbs the jump of the polynomial,
        // so the output stays where it was in the previous pass.
        ZR_Controller_Jmp changed;
        Sign_Thread_Ins(iThread, changed.IF_NOT_EQUAL(iThread, T[0], 2.0));
        port.ADD_R_R(iThread, K, Q, K);
        port.SUB_R_R(iThread, K, outReg, K);
        port.SET_REG_VAL_R(iThread, inOffset, iThread, H1);
        port.SET_REG_VAL_R(iThread, cpOffset, iThread, H2);
        Sign_Thread_Ins(iThread, 4);
        Sign_Thread_Ins(iThread, changed.END_IF());
    }
    port.SET_REG_VAL_R(iThread, outReg, iThread, Q);
    port.ADD_R_R(iThread, outReg, K, outReg);
    Sign_Thread_Ins(iThread, 2);
}
