// Register arithmetic emitted on a controller thread and booked in the
// thread's instruction count.
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

// The instructions of the builders' modulo.
constexpr int kModInstructions = 4;

}  // namespace

// The builder's return value is not used here; the fixed count of four is booked after the
// emission.
void ZR_VovoziVuzodoverExtend_Client_Internal::MOD_R_R(int iThread, int a, int b, int dst) {
    X::MOD_R_R(iThread, a, b, dst);
    Sign_Thread_Ins(iThread, kModInstructions);
}

// The builder emits first and returns how many instructions it wrote, and that number is booked on
// the same thread.
void ZR_VovoziVuzodoverExtend_Client_Internal::MIN_R_C(int iThread, int src, int dst, double fVal) {
    Sign_Thread_Ins(iThread, X::MIN_R_C(iThread, src, dst, fVal));
}

void ZR_VovoziVuzodoverExtend_Client_Internal::MIN_R_R(int iThread, int a, int b, int dst) {
    Sign_Thread_Ins(iThread, X::MIN_R_R(iThread, a, b, dst));
}

void ZR_VovoziVuzodoverExtend_Client_Internal::MAX_R_C(int iThread, int src, int dst, double fVal) {
    Sign_Thread_Ins(iThread, X::MAX_R_C(iThread, src, dst, fVal));
}

void ZR_VovoziVuzodoverExtend_Client_Internal::MAX_R_R(int iThread, int a, int b, int dst) {
    Sign_Thread_Ins(iThread, X::MAX_R_R(iThread, a, b, dst));
}

void ZR_VovoziVuzodoverExtend_Client_Internal::LERP_R_R(int iThread, int a, int b, int t, int dst) {
    Sign_Thread_Ins(iThread, X::LERP_R_R(iThread, a, b, t, dst));
}

// Wraps x into the ring that starts at lo: with x = 35, lo = 10 and hi = 30, t1 is 25, t2 is 20,
// the modulo leaves 5 and dst becomes 15.
void ZR_VovoziVuzodoverExtend_Client_Internal::CAL_RING_RANGE_R(int iThread, int x, int lo, int hi, int dst, int t1,
                                                                int t2) {
    // The checks precede the first emission, so a refused call emits nothing. lo is read up to the
    // last addition and hi after t1 was written, so neither may be overwritten on the way.
    MY_ASSERT(dst != x && dst != lo && dst != hi, u"CAL_RING_RANGE_R: dst overlaps an argument");
    MY_ASSERT(t1 != x && t1 != lo && t1 != hi && t1 != dst, u"CAL_RING_RANGE_R: t1 overlaps an argument");
    MY_ASSERT(t2 != x && t2 != lo && t2 != hi && t2 != dst && t2 != t1, u"CAL_RING_RANGE_R: t2 overlaps an argument");
    AxisLinkPort().SUB_R_R(iThread, x, lo, t1);
    AxisLinkPort().SUB_R_R(iThread, hi, lo, t2);
    MOD_R_R(iThread, t1, t2, dst);
    AxisLinkPort().ADD_R_R(iThread, dst, lo, dst);
    // Covers the two subtractions and the addition; MOD_R_R has already booked its own four, which
    // makes seven in all.
    Sign_Thread_Ins(iThread, 3);
}
