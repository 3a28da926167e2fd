// The builders over single registers, the thread messages and the in-program
// asserts.
#include <dlfcn.h>

#include <climits>
#include <string>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "platform/win/basekithooks.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

// Keeps what follows the last slash: "/opt/bin/tool" gives "tool". A path without a slash is
// returned whole, and one that ends in a slash gives an empty name.
CString FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return CString(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
}

CString ProgramFileName() { return FileNameOf(ZR_ProgramPath().ToUtf8()); }

// Looks up its own address, so the answer is the binary that contains this code: a shared library
// when it is built into one, otherwise the program itself. An unsuccessful lookup gives an empty
// name.
CString ModuleFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleFileName), &info) == 0 || info.dli_fname == nullptr)
        return CString();
    return FileNameOf(info.dli_fname);
}

}  // namespace

// Returns 1 when the request succeeded and 0 when it failed; after a failure nCount holds whatever
// the request left there and must not be used.
int Check_Thread_Idle(int iThread, int& nCount) {
    int finished = 0;
    if (AxisLinkPort().GetThreadInsBufferRemainCount(iThread, nCount, finished) != 1) return 0;
    // An instruction that is still executing is no longer in the remaining count. With 0 remaining
    // and not finished the result is 1, so 0 means that the thread is really idle.
    if (finished != 1) ++nCount;
    return 1;
}

// The text is appended, not formatted, so a percent sign in pText reaches the message unchanged.
// Returns the number of instructions appended, as the other int builders below do.
int POP_THREAD_MSG(int iThread, const WCHAR* pText) {
    CString text;
    text.Format(u"nThreadID:%d ", iThread);
    text += pText;
    AxisLinkPort().POP_ERROR_MSG(iThread, const_cast<WCHAR*>(text.GetString()), nullptr, 0);
    return 1;
}

// The jump distance counts from the jump itself, so 2 lands just behind the message: it stands in
// the program but is passed over in the normal flow.
int SKIPPED_THREAD_MSG(int iThread, const WCHAR* pText) {
    AxisLinkPort().JMP(iThread, 2);
    return 1 + POP_THREAD_MSG(iThread, pText);
}

// The message belongs to a block that is entered when the register is 0; any other value jumps to
// the block's end. That makes three instructions: the jump, the message and the label.
int CONTROLLER_ASSERT_REG(int iThread, int nReg, const WCHAR* pText) {
    ZR_Controller_Jmp block;
    int count = block.IF_EQUAL(iThread, nReg, 0.0);
    count += POP_THREAD_MSG(iThread, pText);
    return count + block.END_IF();
}

// A null function name becomes an empty one. The date and time are those of compiling this source
// file, not the caller's.
CString ControllerAssertText(const WCHAR* pFunName, int nLine) {
    CString text = ProgramFileName() + u"::" + ModuleFileName() + u"\n" + CString(pFunName ? pFunName : u"");
    text.AppendFormat(u":L%d\n", nLine);
    text += CString(__DATE__ " " __TIME__);
    return text;
}

int CONTROLLER_ASSERT(int iThread, int nReg, const WCHAR* pFunName, int nLine) {
    return CONTROLLER_ASSERT_REG(iThread, nReg, ControllerAssertText(pFunName, nLine));
}

// dst := x - floor(x / y) * y, which takes the sign of y: for x = -1 and y = 360 the floor is -1
// and the result 359. y must not be 0. dst is written last, so it may be x or y.
void MOD_R_R(int iThread, int x, int y, int dst) {
    ZR_Controller_Stack s(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    const int s0 = s;
    port.DIV_R_R(iThread, x, y, s0);
    port.FLOOR_R(iThread, s0, s0);
    port.MUL_R_R(iThread, s0, y, s0);
    port.SUB_R_R(iThread, x, s0, dst);
}

// Wraps x into the range from low up to but not including high. For 370 in -180..180: 550 modulo
// 360 is 190, and 190 - 180 = 10. A value equal to high comes out as low, and high must differ
// from low.
void CAL_RING_RANGE_R(int iThread, int x, int low, int high, int dst) {
    ZR_Controller_Stack s(iThread, 2);
    CAxisLinkPort& port = AxisLinkPort();
    port.SUB_R_R(iThread, x, low, s[0]);
    port.SUB_R_R(iThread, high, low, s[1]);
    MOD_R_R(iThread, s[0], s[1], s[0]);
    port.ADD_R_R(iThread, s[0], low, dst);
}

namespace {

// compare into s0; when s0 is 1 dst := a, else the second operand.
enum class ECmp { Less, Higher };

// The constant form ignores b and the register form ignores c. The comparison is strict, so on a
// tie the second operand is copied, which has the same value.
int MinMax(int iThread, ECmp cmp, int a, int dst, bool bConst, int b, double c) {
    ZR_Controller_Stack s(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    const int s0 = s;
    if (cmp == ECmp::Less) {
        if (bConst)
            port.CMPL_R_C(iThread, a, s0, c);
        else
            port.CMPL_R_R(iThread, a, b, s0);
    } else {
        if (bConst)
            port.CMPH_R_C(iThread, a, s0, c);
        else
            port.CMPH_R_R(iThread, a, b, s0);
    }
    // The jump is instruction 2 and goes 3 ahead to the copy of the second operand at 5; the JMP
    // at 4 goes 2 ahead, past the end. Both distances rely on each branch being a single
    // instruction.
    port.CONDITION_NEG_JMP(iThread, s0, 1.0, 3);
    port.SET_REG_VAL_R(iThread, a, iThread, dst);
    port.JMP(iThread, 2);
    if (bConst)
        port.SET_REG_VAL(iThread, dst, c);
    else
        port.SET_REG_VAL_R(iThread, b, iThread, dst);
    return 5;
}

}  // namespace

// Mind the argument order: the constant forms take dst before the constant, the register forms
// take it last.
int MIN_R_C(int iThread, int a, int dst, double c) { return MinMax(iThread, ECmp::Less, a, dst, true, 0, c); }
int MIN_R_R(int iThread, int a, int b, int dst) { return MinMax(iThread, ECmp::Less, a, dst, false, b, 0.0); }
int MAX_R_C(int iThread, int a, int dst, double c) { return MinMax(iThread, ECmp::Higher, a, dst, true, 0, c); }
int MAX_R_R(int iThread, int a, int b, int dst) { return MinMax(iThread, ECmp::Higher, a, dst, false, b, 0.0); }

// dst becomes 0 below low, 1 from low to high inclusive and 2 above high, given low <= high. With
// 10 and 20, the values 9, 10, 20 and 21 give 0, 1, 1 and 2.
int COUNT_THRESHOLDS_R(int iThread, int x, int low, int high, int dst) {
    ZR_Controller_Stack s(iThread, 2);
    CAxisLinkPort& port = AxisLinkPort();
    port.CMPHE_R_R(iThread, x, low, s[0]);
    port.CMPH_R_R(iThread, x, high, s[1]);
    port.ADD_R_R(iThread, s[0], s[1], dst);
    return 3;
}

// Puts the absolute value of x into dst: -4 fails the comparison, jumps to the subtraction and
// gives 0 - (-4) = 4. The comparison's result doubles as the zero, which saves loading one.
int TRACK_AXIS_R_Step2(int iThread, int x, int dst) {
    ZR_Controller_Stack s(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    const int s0 = s;
    port.CMPHE_R_C(iThread, x, s0, 0.0);
    port.CONDITION_JMP(iThread, s0, 0.0, 3);
    port.SET_REG_VAL_R(iThread, x, iThread, dst);
    port.JMP(iThread, 2);
    port.SUB_R_R(iThread, s0, x, dst);  // s0 is 0 here: dst := 0 - x
    return 5;
}

// dst := a + (b - a) * t, so 10, 20 and t = 0.25 give 12.5. t is not clamped: 1.5 gives 25.
int LERP_R_R(int iThread, int a, int b, int t, int dst) {
    ZR_Controller_Stack s(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    const int s0 = s;
    port.SUB_R_R(iThread, b, a, s0);
    port.MUL_R_R(iThread, s0, t, s0);
    port.ADD_R_R(iThread, s0, a, dst);
    return 3;
}

// The direct copy reads a register of the executing thread, so another source thread needs the
// indirect form. The count is 1 or 3 accordingly, and a caller that jumps over this must use the
// returned value.
int COPY_REG_THREAD(int iThread, int iSourceThread, int nSourceReg, int iTargetThread, int nTargetReg) {
    CAxisLinkPort& port = AxisLinkPort();
    if (iThread == iSourceThread) {
        port.SET_REG_VAL_R(iThread, nSourceReg, iTargetThread, nTargetReg);
        return 1;
    }
    ZR_Controller_Stack s(iThread, 2);
    // The scratch registers receive the register numbers, not their contents; the indirect copy
    // uses them as pointers.
    port.SET_REG_VAL(iThread, s[0], nSourceReg);
    port.SET_REG_VAL(iThread, s[1], nTargetReg);
    port.SET_REG_VAL_EX(iThread, iSourceThread, s[0], iTargetThread, s[1]);
    return 3;
}

// nOldValReg receives the present value whether or not the exchange happens. It is written before
// the expected and the new value are read, so it must be a different register from both; shared
// with nExpectedReg, the comparison would hold for any value.
int COMPARE_SET_REG_THREAD(int iThread, int iOtherThread, int nReg, int nExpectedReg, int nNewValReg,
                           int nOldValReg) {
    ZR_Controller_Stack s(iThread);
    const int s0 = s;  // taken first: the inner builders' scratch registers lie beyond it
    int count = COPY_REG_THREAD(iThread, iOtherThread, nReg, iThread, nOldValReg);
    AxisLinkPort().CMPE_R_R(iThread, nOldValReg, nExpectedReg, s0);
    ++count;
    ZR_Controller_Jmp block;
    count += block.IF_EQUAL(iThread, s0, 1.0);
    count += COPY_REG_THREAD(iThread, iThread, nNewValReg, iOtherThread, nReg);
    return count + block.END_IF();
}

// nFirstReg and nLastReg are registers that contain the bounds, while nSourceReg is itself the
// number of the register to copy. Contents of 100 and 102 fill 100, 101 and 102.
int FILL_REG_RANGE_R(int iThread, int nSourceReg, int nFirstReg, int nLastReg) {
    ZR_Controller_Stack s(iThread, 3);
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_REG_VAL(iThread, s[0], nSourceReg);
    port.SET_REG_VAL_R(iThread, nFirstReg, iThread, s[1]);
    // The loop ends when the pointer reaches its bound, so the bound is one past the last
    // register. A last below the first fills nothing.
    port.ADD_R_C(iThread, nLastReg, s[2], 1.0);
    ZR_Controller_Jmp loop;
    int count = 3 + loop.FOR_WHILE(iThread, s[1], s[2]);
    port.SET_REG_VAL_EX(iThread, iThread, s[0], iThread, s[1]);
    ++count;
    return count + loop.END_WHILE();
}

// Both ranges include their ends. One scratch register serves all four checks, because each assert
// has tested it before the next comparison overwrites it.
int SET_REG_VAL_EX_BOUNDED(int iThread, int iSourceThread, int nSourcePointerReg, int nSourceMin, int nSourceMax,
                           int iTargetThread, int nTargetPointerReg, int nTargetMin, int nTargetMax) {
    ZR_Controller_Stack s(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    const int s0 = s;
    int count = 0;
    port.CMPHE_R_C(iThread, nSourcePointerReg, s0, nSourceMin);
    // The 1 counts the comparison; the assert returns its own three. Four such groups and the copy
    // make 17.
    count += 1 + CONTROLLER_ASSERT_REG(iThread, s0, u"");
    port.CMPLE_R_C(iThread, nSourcePointerReg, s0, nSourceMax);
    count += 1 + CONTROLLER_ASSERT_REG(iThread, s0, u"");
    port.CMPHE_R_C(iThread, nTargetPointerReg, s0, nTargetMin);
    count += 1 + CONTROLLER_ASSERT_REG(iThread, s0, u"");
    port.CMPLE_R_C(iThread, nTargetPointerReg, s0, nTargetMax);
    count += 1 + CONTROLLER_ASSERT_REG(iThread, s0, u"");
    port.SET_REG_VAL_EX(iThread, iSourceThread, nSourcePointerReg, iTargetThread, nTargetPointerReg);
    return count + 1;
}

}  // namespace ZR_Controller_Extend_Cmd
