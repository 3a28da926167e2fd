#include "axislink/mathpack/mathpack.h"
#include "basekit/system/vcdumpmessage.h"

void CVovoziVuzodovMathPack::CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(
    int iOutLineSlot, int* flags, const WCHAR* name, int* list, int* count) {
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(flags != nullptr);
    const int d = s.m_PosList.size[0];
    int* out = list ? list : s.m_CombineVUseIndex;
    int n = 0;
    for (int i = 1; i <= d; ++i) {
        const int v = flags[i - 1];
        if (v == 1) {
            MY_ASSERT(n < 256);
            out[n++] = i;
        } else if (v != 0) {
            CString text;
            text.Format(u"%s 错误, iIntAxis2BeCombineVelUse 输入必须为%d维度的数组(对应于iOutLineSlot指定的槽的位置数据的维度), "
                        u"且数值只能为0,或者1, 但发现 iIntAxis2BeCombineVelUse[%d] 的值为 %d",
                        name, d, i - 1, v);
            MY_ASSERT(false, text);
        }
    }
    (count ? *count : s.m_nCombineVUseIndexCount) = n;
}
