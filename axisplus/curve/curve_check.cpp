// The input checks the appends run before a command is stored.
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Inclusive upper bound: id 300 passes and id 301 is refused.
constexpr int kMaxAxisId = 300;

// Zero fails here, because a move needs a speed above it. NaN fails as well, since both
// comparisons are false for it.
bool IsSpeed(double v) { return v >= 1e-9 && v <= 1e9; }
// Unlike IsSpeed this accepts 0, so a curve may end at rest.
bool IsEndSpeed(double v) { return v >= 0 && v <= 1e9; }

// Shows text and gives 0.
int Refuse(const CMyStringW& text) {
    CurveEdit_ShowMessageBox(text);
    return 0;
}

// Range and duplicate tests of the axis ids; bBracket selects the bracketed
// form of the range text. 1 when the ids pass.
int Check_Axis_Ids(const CMyArray<int>& ids, bool bBracket) {
    CMyStringW text;
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (ids[i] < 0 || ids[i] > kMaxAxisId) {
            text.Format(bBracket ? u"轴 [%d] ID == %d , 应该在 [ 0 , %d ]" : u"轴 %d ID == %d , 应该在 [ 0 , %d ]", i,
                        ids[i], kMaxAxisId);
            return Refuse(text);
        }
    }
    // Sorting puts equal ids side by side, so one pass over neighbours finds a duplicate. A copy
    // is sorted because the caller's order pairs each id with its coordinate. For ids {4, 7, 4}
    // the copy becomes {4, 4, 7} and index {0, 2, 1}, so the message names entries 0 and 2.
    CMyArray<int> sorted = ids;
    CMyArray<int> index;
    sorted.SortIndex(index);
    // Comparing k + 1 with the size keeps the pass from starting on an empty or one-entry list.
    for (int k = 0; k + 1 < sorted.GetSize(); ++k) {
        if (sorted[k] == sorted[k + 1]) {
            // The sort is stable: the smaller list index comes first.
            text.Format(u"轴 [%d] 和 [%d] 的 ID == %d 重复 .", index[k], index[k + 1], sorted[k]);
            return Refuse(text);
        }
    }
    return 1;
}

}  // namespace

// Checks one target point. The first failure shows its message and returns, so a call shows at
// most one box. Unequal list lengths are treated as a caller's error and go to the assertion
// instead of a message.
int CCurve_Edit::Check_Param1(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                              double fEnd_Vel) {
    MY_ASSERT(gnAxis_ID.GetSize() == gfPos.GetSize());
    if (Check_Axis_Ids(gnAxis_ID, true) != 1) return 0;
    CMyStringW text;
    for (int k = 0; k < gfPos.GetSize(); ++k) {
        if (!CurveEdit_IsValidValue(gfPos[k])) {
            text.Format(u"第 [%d] 点坐标的值异常", k);
            return Refuse(text);
        }
    }
    if (!IsSpeed(fVel)) return Refuse(CMyStringW(u"速度需要是正数"));
    if (!IsEndSpeed(fEnd_Vel)) return Refuse(CMyStringW(u"结束速度需要时非负数"));
    return 1;
}

int CCurve_Edit::Check_Param2(const CMyArray<int>& gnAxis_ID, const CMyArray<CMyArray<double>>& gcPos_List,
                              const CMyArray<double>& gfVel_List, double fEnd_Vel) {
    MY_ASSERT(gcPos_List.GetSize() == gfVel_List.GetSize());
    if (Check_Axis_Ids(gnAxis_ID, false) != 1) return 0;
    CMyStringW text;
    for (int k = 0; k < gcPos_List.GetSize(); ++k) {
        // Tested row by row, so a bad value in an earlier point is reported before a later row of
        // the wrong length is reached.
        MY_ASSERT(gcPos_List[k].GetSize() == gnAxis_ID.GetSize());
        for (int l = 0; l < gcPos_List[k].GetSize(); ++l) {
            if (!CurveEdit_IsValidValue(gcPos_List[k][l])) {
                text.Format(u"第 %d 点坐标的第 %d 位置值异常", k, l);
                return Refuse(text);
            }
        }
    }
    for (int m = 0; m < gfVel_List.GetSize(); ++m) {
        if (!IsSpeed(gfVel_List[m])) {
            text.Format(u"第 %d 速度需要是非负数", m);
            return Refuse(text);
        }
    }
    if (!IsEndSpeed(fEnd_Vel)) return Refuse(CMyStringW(u"结束速度需要时非负数"));
    return 1;
}
