// The argument checks of a point-list line (TILL_INTERPOLATION_S): one
// message naming the argument and the value of the first check that fails.
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"

namespace {
// A value that is not a number counts as not greater than 0.
bool Positive(double x) { return x > 0; }
}  // namespace

// Returns 1 when every check passes and 0 at the first that fails. Only a failure writes
// *pMessage, so the caller's text survives a pass, and pMessage may be null. The two MY_ASSERT
// conditions concern how the block was filled in and produce no message.
int CInterpolationProperty::CheckBeAllInterpolationParmeterValidate_S(std::u16string* pMessage, int nAxisCount) const {
    auto fail = [pMessage](std::u16string text) {
        if (pMessage) *pMessage = std::move(text);
        return 0;
    };
    // The dimension is checked first because it bounds the loops below, which index the per-axis
    // arrays with it.
    if (nPointDem < 1)
        return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候, 所需要的插补轴的维度不应该小于1 , 发现当前的维度为 %d , "
                            u"检测输入参数 nPointDem",
                            nPointDem));
    if (nPointDem > kMaxDimension)
        return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候 , 插补的维度不能超过允许的最大维度%d , 当前的维度为%d "
                            u",检测输入参数 nPointDem",
                            kMaxDimension, nPointDem));
    static const char16_t kAxisLimit[] =
        u"执行 TILL_INTERPOLATION_S 的时候 ,发现第 %d 个维度指定的最大速度非法,最大速度必须 > 0 , 当前值为 %f , 检查 %s 的值";
    // All three limits of one dimension are checked before the next dimension: with fMaxAxisVel[3]
    // and fMaxAxisAcc[2] both 0, the message names dimension 2 and fMaxAxisAcc.
    for (int k = 0; k < nPointDem; ++k) {
        if (!Positive(fMaxAxisVel[k])) return fail(WFormat(kAxisLimit, k, fMaxAxisVel[k], u"fMaxAxisVel"));
        if (!Positive(fMaxAxisAcc[k])) return fail(WFormat(kAxisLimit, k, fMaxAxisAcc[k], u"fMaxAxisAcc"));
        if (!Positive(fMaxAxisJert[k])) return fail(WFormat(kAxisLimit, k, fMaxAxisJert[k], u"fMaxAxisJert"));
    }
    if (!Positive(fMaxCombineVel))
        return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候 , 发现指定的合唱最大速度非法, 合成最大速度必须 > 0 , "
                            u"当前值为 %f , 检查 fMaxCombineVel 的值",
                            fMaxCombineVel));
    if (!Positive(fMaxCombineAcc))
        return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候 , 发现指定的合唱最大加速度非法, 合成最大加速度必须 > 0 , "
                            u"当前值为 %f , 检查 fMaxCombineAcc 的值",
                            fMaxCombineAcc));
    if (!Positive(fMaxCombineJert))
        return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候 , 发现指定的合唱最大加加速度非法, 合成最大加加速度必须 > 0 "
                            u", 当前值为 %f , 检查 fMaxCombineJert 的值",
                            fMaxCombineJert));
    MY_ASSERT(m_nCombineVelCount <= nPointDem, "more combined-velocity dimensions than axes");
    // A count of 0 or less gives an empty table; every id then fails the range check, so the table
    // is not indexed.
    std::vector<int> seen(nAxisCount > 0 ? nAxisCount : 0, 0);
    for (int k = 0; k < nPointDem; ++k) {
        const int id = pInterAxisIDs[k];
        // The range check has to stay ahead of seen[id], which an id outside the range would read
        // out of bounds.
        if (id < 0 || id >= nAxisCount)
            return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候 , 发现指定的插补轴的轴号超出范围, 第%d个轴的轴号为%d, "
                                u"但轴号范围必须 0<=AxisID<%d , 请检查 pInterAxisIDs 的值",
                                k, id, nAxisCount));
        // The count is read before it rises, so the second use of an axis fails: ids 3, 5, 3 are
        // reported at k = 2 with id 3.
        if (seen[id]++)
            return fail(WFormat(u"执行 TILL_INTERPOLATION_S 的时候 , 发现相同的插补轴被指定两次, 第%d个插补轴当前指定的轴ID为%d, "
                                u"被重复使用, 插补要求每个插补轴都必须独立, 请检查 pInterAxisIDs 的值",
                                k, id));
    }
    MY_ASSERT(bSeamlessConnectNextInterpolationIns != -1 && m_nPlanningKind != kPlanNone,
              "a point-list line without its seamless flag or planning kind");
    return 1;
}
