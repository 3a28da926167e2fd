// Checks and slot-state steps shared by the operations of the outline math
// pack (internal to mathpack).
#pragma once

#include "mathpack/outlineslot.h"
#include "planning/scurve/uniqinterp.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"

// Raises the assertion report with the formatted text (a macro, so that the
// report names the operation that failed).
#define MathPackFail(...)                                                                                   \
    do {                                                                                                    \
        CString zrFailText_;                                                                                \
        zrFailText_.Format(__VA_ARGS__);                                                                    \
        MyAssertRaise(zrFailText_, __DATE__, __TIME__, GetCurModuleFileName(), __PRETTY_FUNCTION__, __LINE__, \
                      ZR_BUILD_WORD);                                                                       \
    } while (0)

// The range check of a slot index: taken as unsigned it must not exceed 31.
// Text "执行 <operation> 发生错误, <name> 的范围为 0  <= <shownName> < 32";
// shownName defaults to name (a few operations show another name there).
void CheckMathPackSlot(int index, const WCHAR* operation, const WCHAR* name, const WCHAR* shownName = nullptr);

// A slot whose outline is emptied or about to be replaced holds no outline and
// no speed plan: the time law belongs to the outline it was planned on.
inline void EmptySlotOutLine(OutLineParameterStruct& s) {
    ResetEmxArray2D(s.m_OutLinePar);
    s.m_bOutLineParameterAvalidate = 0;
    s.m_bMovementPlanningAvalidate = 0;
    s.m_nPlanningMode = 0;
}
// An emptied time law: the slot is no longer planned.
inline void EmptySlotTimeLaw(OutLineParameterStruct& s) {
    ResetEmxArray2D(s.m_MainLinePar);
    s.m_bMovementPlanningAvalidate = 0;
    s.m_nPlanningMode = 0;
}
// The flags of a slot that holds a new outline: outline 1, not planned.
inline void MarkNewSlotOutLine(OutLineParameterStruct& s) {
    s.m_bOutLineParameterAvalidate = 1;
    s.m_bMovementPlanningAvalidate = 0;
    s.m_nPlanningMode = 0;
}
// D of an outline matrix: (rows - 1) / 6, truncated toward zero.
inline int SlotOutLineDims(const emxArray_real_T& o) { return (o.size[0] - 1) / 6; }
// The slot's combine-dimension list as the planning routines take it.
inline DimIndexList SlotCombineList(const OutLineParameterStruct& s) {
    return {s.m_CombineVUseIndex, s.m_nCombineVUseIndexCount};
}
