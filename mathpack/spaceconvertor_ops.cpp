// The computing operations of the space convertor: inverse conversion of
// point sets and outlines into axis positions, the forward conversion, the
// rotation and the affine remap of 3-D point sets.
//
// Inverse conversions solve into temporaries and store the result in the
// target slot only when every column (or the whole outline) was solved, so
// a failed conversion leaves the target exactly as it was.
#include <cmath>
#include <vector>

#include "mathpack/opchecks.h"
#include "mathpack/planninglibrarybracket.h"
#include "mathpack/routines.h"
#include "mathpack/spaceconvertor.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/msgbox.h"

// The lock every optic-centre calibration of the process holds around its
// bracketed call: recursive, built on first use, never destroyed (a
// calibration may still run while the process ends).
CMyCriticalSection& OpticCalibrationLock() {
    // A function-local static is initialised once even when two threads get here first together,
    // so both receive the same lock object. Only the pointer is static, which is why no destructor
    // runs at exit.
    static auto* lock = new CMyCriticalSection;
    return *lock;
}

namespace {

// The start values of a search: I values copied from pfStart (null: zeros).
// A value beyond +-1e10 shows its box, then raises the report.
CEmxReal StartValues(const double* pfStart, int I, const WCHAR* op) {
    CEmxReal start(1, I);
    if (pfStart == nullptr) return start;
    for (int k = 0; k < I; ++k) {
        // The limit itself is accepted: 1e10 and -1e10 pass, while -1.0000001e10 is refused. The
        // first refused value ends the check, so one call shows at most one box.
        if (std::fabs(pfStart[k]) > 1e10) {
            CString text;
            text.Format(u"执行 %s 错误，参数 pfStartAxisPos 的所有值必须在 -1e10 到 1e10 之间，检测到pfStartAxisPos[%d] = %f", op,
                        k, pfStart[k]);
            // This failure does not use the caller's error text pointer. The box and the report
            // come even when such a pointer was passed.
            AfxMessageBox(text, MB_OK);
            MY_ASSERT(false);
        }
        start[k] = pfStart[k];
    }
    return start;
}

// Writes rows 0 to 2 of one column with semicolons between them, as a column vector, so the matrix
// needs at least three rows.
void AppendColumn3(CString& text, const CEmxReal& a, int col) {
    text.AppendFormat(u"[%f;%f;%f]", a.At(0, col), a.At(1, col), a.At(2, col));
}

// The text that explains why column c of the source (D values at col) has
// no solution: the column, the chain, the target references against the
// column's values and the bounded input ranges.
CString NoSolutionReport(const CSerialAxisConnectInvertTransformData& td, int iConversionSlot, int c,
                         const double* col, int D, int VI, int PI, int N, int I) {
    const CEmxReal& range = td.RotateArcOrBasisLenRange;
    MY_ASSERT(range.Rows() == 2 && range.Cols() == I);
    CString text;
    text.Format(u"调用 %s 错误 :iConversionSlot %d 中的 第 %d 个点（从0开始数）， 对于当前指定的变换，无解。\n第 %d 个点的坐标为：[",
                u"ConvertSpaceCoordinatesToAxisPos", iConversionSlot, c, c);
    // The last value closes the bracket instead of adding a comma: D = 3 gives
    // "[1.000000,2.000000,5.000000]". With D = 0 the loop writes nothing, so the next line has to
    // close it.
    for (int k = 0; k < D; ++k) text.AppendFormat(k + 1 < D ? u"%f," : u"%f]", col[k]);
    if (D == 0) text += u"]";
    text += u"\n";
    // One line per level of the chain. The flag decides how the columns are read: a turn prints
    // its direction and its centre, a slide has a direction and no centre to print.
    for (int k = 0; k < N; ++k) {
        if (td.BeRotateOrBasis[k] != 0) {
            text.AppendFormat(u"第 %d 级为旋转变换，通过 AddRotateConversionAxis 函数添加，旋转方向为: ", k);
            AppendColumn3(text, td.RotateVectorsOrBasisVector, k);
            text += u" , 旋转中心点为 ";
            AppendColumn3(text, td.RotatePointsOrNop, k);
            text += u"\n";
        } else {
            text.AppendFormat(u"第 %d 级为平移变换，通过 AddTranslationConversionAxis 函数添加，平移方向为: ", k);
            AppendColumn3(text, td.RotateVectorsOrBasisVector, k);
            text += u"\n";
        }
    }
    for (int j = 0; j < VI; ++j) {
        text.AppendFormat(u"第 %d 个变换原始向量(通过AddOrgTargetVector添加）为 : ", j);
        AppendColumn3(text, td.OrgUserVectors, j);
        // Target vectors come first in a source column, three rows each, so vector j sits at rows
        // 3j to 3j + 2.
        const int r = 3 * j;
        // The stored axis index counts from one and the text counts from zero, hence the minus
        // one: a target bound to the second of two axes is stored as 2 and printed as 1.
        text.AppendFormat(u" , 绑定第 %d 个转换轴 , 而当前用户输入的对应目标向量为 iSourceOutLineSlot 的第 %d - %d 维度 , "
                          u"[%f;%f;%f]\n",
                          static_cast<int>(td.OrgUserVectorsK[j]) - 1, r, r + 2, col[r], col[r + 1], col[r + 2]);
    }
    for (int j = 0; j < PI; ++j) {
        text.AppendFormat(u"第 %d 个变换原始点（通过AddOrgTargetPoint添加）为 : ", j);
        AppendColumn3(text, td.OrgUserPoints, j);
        // Points follow all the vectors. With VI = 1 and PI = 1, point 0 is read from rows 3 to 5.
        const int r = 3 * VI + 3 * j;
        text.AppendFormat(u" , 绑定第 %d 个转换轴 , 而当前用户输入的对应目标点为 iSourceOutLineSlot 的第 %d - %d 维度 , "
                          u"[%f;%f;%f]\n",
                          static_cast<int>(td.OrgUserPointsK[j]) - 1, r, r + 2, col[r], col[r + 1], col[r + 2]);
    }
    for (int j = 0; j < I; ++j) {
        const double lo = range.At(0, j), hi = range.At(1, j);
        // An input is left out when both of its limits are infinite. One finite limit is enough
        // for the line to appear.
        if (std::isinf(lo) && std::isinf(hi)) continue;
        text.AppendFormat(u"第 %d 条轴的范围限制的最下值为 %f , 最大值为 %f\n", j, lo, hi);
    }
    return text;
}

}  // namespace

// Shared preparation of the two point inverses. It returns 1 with the slots, sizes and start
// values in out, or 0 after passing a text to DispErrorMsgOrWriteErrorMsg. The target slot is
// looked up here but not changed, so a refusal at any step leaves its contents alone.
int CVovoziVuzodovMathPack_SpaceConvertor::ConvertSpaceCoordinatesToAxisPos_Process1(
    int iSource, int iTarget, const WCHAR* op, const WCHAR** pErr, int iConversionSlot, const double* pfStart,
    InverseColumns& out) {
    if (iSource == iTarget) {
        CString text;
        text.Format(u"执行 %s 的时候发生错误,  iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同", op);
        DispErrorMsgOrWriteErrorMsg(text, pErr);
        return 0;
    }
    OutLineParameterStruct* source = GetOutLineSlotParameter(iSource);
    // A source without points raises a report, even when the caller passed pErr. The other
    // refusals in this method that concern slot contents come as texts.
    MY_ASSERT(source->m_bHavePosList == 1);
    out.target = GetOutLineSlotParameter(iTarget);
    out.slot = GetConversionSlotData(iConversionSlot);
    CSerialAxisConnectInvertTransformData& td = out.slot->m_InvertTransformData;
    if (!CheckConversionSlot(&td, iConversionSlot, pErr, op)) return 0;
    int nIn = 0;
    GetConversionChainCounts(td, out.N, out.I);
    GetConversionChainSizes(td, nIn, out.N, out.VI, out.PI);
    // Each target, vector or point, takes three rows of a source column: one point alone gives D =
    // 3, one vector and one point give D = 6.
    out.D = 3 * (out.VI + out.PI);
    const emxArray_real_T& points = source->m_PosList;
    out.M = points.size[1];
    // The row count has to match because the callers step through the data D values at a time. The
    // column count is free, and zero columns are accepted.
    if (points.size[0] != out.D) {
        CString text;
        text.Format(u"调用 %s 函数时，iSourceOutLineSlot: %d 指定的槽的点集的维度对于iConversionSlot : %d 指定的变换非法，"
                    u"iConversionSlot 指定有 %d 个目标向量（由AddOrgTargetVector指定) 和 %d 个目标点（由AddOrgTargetPoint指定，"
                    u"要求 iSourceOutLineSlot 指定的点集是 %d 维，但当前的维度为 %d 维",
                    op, iSource, iConversionSlot, out.VI, out.PI, out.D, points.size[0]);
        DispErrorMsgOrWriteErrorMsg(text, pErr);
        return 0;
    }
    // Start values are examined last, so their message box appears just for calls that are valid
    // in every other respect checked here.
    out.start = StartValues(pfStart, out.I, op);
    // out keeps a pointer to the slot's own array, so the source slot must stay unchanged until
    // the caller has finished reading its columns.
    out.source = &points;
    return 1;
}

int CVovoziVuzodovMathPack_SpaceConvertor::ConvertSpaceCoordinatesToAxisPos(int iConversionSlot, int iSource,
                                                                           int iTarget, double* pfStartAxisPos,
                                                                           const WCHAR** pErroRetCodeStr,
                                                                           int /*nReserve*/) {
    InverseColumns p;
    if (!ConvertSpaceCoordinatesToAxisPos_Process1(iSource, iTarget, u"ConvertSpaceCoordinatesToAxisPos",
                                                   pErroRetCodeStr, iConversionSlot, pfStartAxisPos, p))
        return 0;
    CSerialAxisConnectInvertTransformData& td = p.slot->m_InvertTransformData;
    const int D = p.D, VI = p.VI, PI = p.PI, I = p.I;
    CEmxReal solved(I, p.M);
    CEmxReal init, vectors, points, result;
    // One planning state serves all the columns of the call instead of being set up again for
    // each.
    TemporaryPlanningState temp;
    for (int c = 0; c < p.M; ++c) {
        // Values lie column after column, so column c begins at c * D. The cast comes before the
        // multiplication, so the product is formed in size_t and not in int.
        const double* col = p.source->data + static_cast<size_t>(c) * D;
        // A kind of target that the slot does not have is handed over as a 0 x 0 matrix with no
        // data. Otherwise the first 3 * VI values become the vectors and the rest the points.
        vectors.Assign(VI ? 3 : 0, VI, VI ? col : nullptr);
        points.Assign(PI ? 3 : 0, PI, PI ? col + 3 * VI : nullptr);
        // The routine receives init as a writable reference. Without this renewal, column 1 could
        // begin from whatever column 0 left in it.
        init = p.start;  // every column starts from the caller's start values
        int beSolved = 0;
        double minSingular = 0;
        m_pConvertorRoutines->InvSerialTranslation(&temp.sd, td, init, vectors, points, result, beSolved, minSingular);
        if (beSolved == 0) {
            DispErrorMsgOrWriteErrorMsg(NoSolutionReport(td, iConversionSlot, c, col, D, VI, PI, p.N, I),
                                        pErroRetCodeStr);
            return 0;
        }
        MY_ASSERT(result.Rows() == 1 && result.Cols() == I);
        for (int k = 0; k < I; ++k) {
            // A NaN is refused even if the routine reported the column as solved. The report comes
            // before anything is stored, so the target keeps its old table.
            MY_ASSERT(!std::isnan(result[k]));
            solved.At(k, c) = result[k];
        }
    }
    // Reached after the last column was solved. The outline and plan flags are then cleared,
    // because whatever outline the target held does not belong to the new points.
    StoreSlotArray(p.target->m_PosList, solved.Data(), I, p.M);
    p.target->m_bHavePosList = 1;
    p.target->m_bOutLineParameterAvalidate = 0;
    p.target->m_bMovementPlanningAvalidate = 0;
    return 1;
}

// Converts a whole outline in one call of the routine. The outline is first split into its vector
// dimensions and its point dimensions, which the inverse takes as separate inputs. It returns 1
// with a new axis outline in the target, or 0 with a text or a box.
int CVovoziVuzodovMathPack_SpaceConvertor::ConvertSpaceCoordinatesOutLineToAxisOutLine(
    int iConversionSlot, int iSource, int iTarget, double* pfStartAxisPos, double MaxVectorArcError,
    double MaxPosDistanceError, const WCHAR** pErroRetCodeStr, int beReserveKeyPoint) {
    if (iSource == iTarget) {
        DispErrorMsgOrWriteErrorMsg(u"执行 ConvertSpaceCoordinatesOutLineToAxisOutLine 的时候发生错误,  iSourceOutLineSlot 和 "
                                    u"iTargetOutLineSlot 不能相同",
                                    pErroRetCodeStr);
        return 0;
    }
    OutLineParameterStruct* source = GetOutLineSlotParameter(iSource);
    // A source without an outline raises this text as a report instead of writing it to
    // pErroRetCodeStr.
    MY_ASSERT(source->m_bOutLineParameterAvalidate != 0,
              u"调用 ConvertSpaceCoordinatesOutLineToAxisOutLine 错误, iSourceOutLineSlot 的轨迹还没有生成,在此之前调用类似 "
              u"GetOutLineParameterFromPoints 的函数获得轨迹信息");
    MY_ASSERT(source->m_bOutLineParameterAvalidate == 1);
    OutLineParameterStruct* target = GetOutLineSlotParameter(iTarget);
    SpaceAxisConversionStruct* slot = GetConversionSlotData(iConversionSlot);
    CSerialAxisConnectInvertTransformData& td = slot->m_InvertTransformData;
    int N = 0, I = 0, nIn = 0, VI = 0, PI = 0;
    GetConversionChainCounts(td, N, I);
    GetConversionChainSizes(td, nIn, N, VI, PI);
    const int D = 3 * (VI + PI);
    if (!CheckConversionSlot(&td, iConversionSlot, pErroRetCodeStr, u"调用 ConvertSpaceCoordinatesToAxisPos 函数时"))
        return 0;
    // An outline has one leading row and six rows per dimension: 37 rows stand for 6 dimensions,
    // 13 rows for 2.
    const int dims = (source->m_OutLinePar.size[0] - 1) / 6;
    if (dims != D) {
        CString text;
        text.Format(u"调用 ConvertSpaceCoordinatesOutLineToAxisOutLine 函数时，iSourceOutLineSlot: %d 指定的槽的轨迹的维度对于"
                    u"iConversionSlot : %d 指定的变换非法，iConversionSlot 指定有 %d 个目标向量（由AddOrgTargetVector指定) 和 %d "
                    u"个目标点（由AddOrgTargetPoint指定，要求 iSourceOutLineSlot 指定的轨迹是 %d 维，但当前的维度为 %d 维",
                    iSource, iConversionSlot, VI, PI, D, dims);
        DispErrorMsgOrWriteErrorMsg(text, pErroRetCodeStr);
        return 0;
    }
    const CEmxReal start = StartValues(pfStartAxisPos, I, u"ConvertSpaceCoordinatesToAxisPos");
    std::vector<int> vectorDims, pointDims;
    // The dimension numbers passed to the routine start at one. With VI = 1 and PI = 1 the lists
    // are 1, 2, 3 for the vectors and 4, 5, 6 for the points; a missing kind gives an empty list.
    for (int k = 1; k <= 3 * VI; ++k) vectorDims.push_back(k);
    for (int k = 3 * VI + 1; k <= D; ++k) pointDims.push_back(k);
    CEmxReal vectorPart, pointPart, axisOutLine;
    const MatView outline = View(&source->m_OutLinePar);
    m_pConvertorRoutines->GetSectionDemOutLine(outline, vectorDims.data(), static_cast<int>(vectorDims.size()),
                                            vectorPart.Get());
    m_pConvertorRoutines->GetSectionDemOutLine(outline, pointDims.data(), static_cast<int>(pointDims.size()),
                                            pointPart.Get());
    int beSolved = 0;
    double failLen = 0;
    {
        // The inner scope ends the planning state before the outcome is looked at, so it is not
        // held while a message box waits for the user.
        TemporaryPlanningState temp;
        m_pConvertorRoutines->InvOutLineSerialTranslation(&temp.sd, td, start, MaxVectorArcError, MaxPosDistanceError,
                                                       vectorPart, pointPart, beReserveKeyPoint, axisOutLine, beSolved,
                                                       failLen);
    }
    if (!beSolved) {
        CString text;
        text.Format(u"执行 ConvertSpaceCoordinatesOutLineToAxisOutLine 错误, 轨迹在线长为 %f 的位置 无法反解", failLen);
        if (pErroRetCodeStr) {
            // The caller receives a pointer into the member string, because the local text ends
            // with this block. The pointer is good until m_ErrorMsg is changed or the math pack is
            // destroyed.
            m_ErrorMsg = text;
            *pErroRetCodeStr = m_ErrorMsg.GetString();
        } else {
            AfxMessageBox(text, MB_OK);
        }
        return 0;
    }
    // First change to the target. Its old points may still be in m_PosList, but with the flag
    // cleared below they no longer count as valid.
    StoreSlotArray(target->m_OutLinePar, axisOutLine.Data(), axisOutLine.Rows(), axisOutLine.Cols());
    target->m_nCombineVUseIndexCount = 0;
    target->m_bHavePosList = 0;
    target->m_bOutLineParameterAvalidate = 1;
    // The new outline has no speed plan yet: an earlier time law belongs to another outline.
    target->m_bMovementPlanningAvalidate = 0;
    target->m_nPlanningMode = 0;
    return 1;
}

void CVovoziVuzodovMathPack_SpaceConvertor::ForwardTransform(int iConversionSlot, int iSource, int iTarget) {
    // The target is written while the source is read column by column: one
    // slot cannot be both.
    MY_ASSERT(iSource != iTarget);
    SpaceAxisConversionStruct* slot = GetConversionSlotData(iConversionSlot);
    CSerialAxisConnectForwardTransformData& fwd = slot->m_ForwardTransformData;
    // Assigning through the base type refreshes the chain from the inverse data on each call, so
    // axes changed since the last call are taken up. The vectors and points added for the forward
    // direction are not part of that base and stay.
    static_cast<CSerialAxisConnectData&>(fwd) = static_cast<const CSerialAxisConnectData&>(slot->m_InvertTransformData);
    const OutLineParameterStruct* source = GetOutLineSlotParameter(iSource);
    OutLineParameterStruct* target = GetOutLineSlotParameter(iTarget);
    int N = 0, I = 0;
    GetConversionChainCounts(fwd, N, I);
    MY_ASSERT(source->m_PosList.size[0] == I);
    const int M = source->m_PosList.size[1];
    const int FV = fwd.OrgUserVectors.Cols(), FP = fwd.OrgUserPoints.Cols();
    // Two forward vectors and one forward point give 3 * (2 + 1) = 9 rows: rows 0 to 5 for the
    // vectors, rows 6 to 8 for the point.
    const int rows = 3 * (FV + FP);
    CEmxReal result(rows, M), tv, tp;
    {
        TemporaryPlanningState temp;
        for (int c = 0; c < M; ++c) {
            m_pConvertorRoutines->ForwardSeriesTransform(&temp.sd, fwd, source->m_PosList.data + static_cast<size_t>(c) * I,
                                                      I, tv, tp);
            // Both outputs are indexed without further checks below, so their lengths must match
            // the counts the result table was sized with.
            MY_ASSERT(tv.Numel() == 3 * FV && tp.Numel() == 3 * FP);
            double* out = result.Data() + static_cast<size_t>(c) * rows;
            for (int k = 0; k < 3 * FV; ++k) out[k] = tv[k];
            for (int k = 0; k < 3 * FP; ++k) out[3 * FV + k] = tp[k];
        }
    }
    StoreSlotArray(target->m_PosList, result.Data(), rows, M);
    // Only the points flag is set. An outline or a plan already in the target keeps its flag,
    // unlike in the inverse conversions.
    target->m_bHavePosList = 1;
}

// Turns a 3-row point set about the direction (f1, f2, f3) by RotateArc radians. The direction
// need not have length 1.
void CVovoziVuzodovMathPack_SpaceConvertor::RotatePoints(int iSource, double f1, double f2, double f3,
                                                         double RotateArc, int iTarget) {
    const OutLineParameterStruct* source = GetOutLineSlotParameter(iSource);
    MY_ASSERT(source->m_bHavePosList == 1);
    MY_ASSERT(iSource != iTarget);
    MY_ASSERT(source->m_PosList.size[0] == 3);
    OutLineParameterStruct* target = GetOutLineSlotParameter(iTarget);
    CEmxReal points, rotated;
    points.Assign(3, source->m_PosList.size[1], source->m_PosList.data);
    // The target is emptied and its flag cleared before the routine runs. If the routine refuses
    // the axis or the angle, the target therefore holds no points, in contrast to the inverse
    // conversions, which leave the old ones.
    ResetEmxArray2D(target->m_PosList);
    target->m_bHavePosList = 0;
    m_pConvertorRoutines->RotatePointsByMatrix(points, f1, f2, f3, RotateArc, rotated);
    StoreSlotArray(target->m_PosList, rotated.Data(), rotated.Rows(), rotated.Cols());
    target->m_bHavePosList = 1;
}

void CVovoziVuzodovMathPack_SpaceConvertor::SpaceCoordinateRemap(int iRemapSlot, int iSource, int iTarget) {
    MY_ASSERT(iSource != iTarget);
    const OutLineParameterStruct* source = GetOutLineSlotParameter(iSource);
    MY_ASSERT(source->m_bHavePosList == 1);
    // The remap slot is looked up before the target is emptied, so a refused remap number leaves
    // the target's points in place.
    const SpaceCoordnateRemapStruct* remap = GetCoordnateRemapSlot(iRemapSlot);
    MY_ASSERT(source->m_PosList.size[0] == 3);
    OutLineParameterStruct* target = GetOutLineSlotParameter(iTarget);
    CEmxReal points, mapped, matrix, offset;
    points.Assign(3, source->m_PosList.size[1], source->m_PosList.data);
    matrix.Assign(3, 3, remap->m_RemapMatrix);
    offset.Assign(3, 1, remap->m_RemapOffset);
    ResetEmxArray2D(target->m_PosList);
    target->m_bHavePosList = 0;
    // With the identity matrix and the offset (1, 2, 3), the point (1, 2, 3) becomes (2, 4, 6).
    m_pConvertorRoutines->SpaceCoordinateRemap(points, matrix, offset, mapped);
    StoreSlotArray(target->m_PosList, mapped.Data(), mapped.Rows(), mapped.Cols());
    target->m_bHavePosList = 1;
}

// Fits the matrix and offset that carry the source points onto the target points. Both slots are
// read and neither is written, so one slot may be passed as both.
void CVovoziVuzodovMathPack_SpaceConvertor::CalibrationSpaceCoordnateRemap(int iRemapSlot, int iSource, int iTarget,
                                                                           double& fCalibrateMaxError) {
    const OutLineParameterStruct* source = GetOutLineSlotParameter(iSource);
    const OutLineParameterStruct* target = GetOutLineSlotParameter(iTarget);
    MY_ASSERT(source->m_bHavePosList == 1);
    MY_ASSERT(target->m_bHavePosList == 1);
    MY_ASSERT(source->m_PosList.size[0] == 3);
    // Points are paired by column, column k of the source with column k of the target, so the
    // counts must be equal.
    MY_ASSERT(target->m_PosList.size[1] == source->m_PosList.size[1]);
    MY_ASSERT(target->m_PosList.size[0] == 3);
    CEmxReal A, B;
    A.Assign(3, source->m_PosList.size[1], source->m_PosList.data);
    B.Assign(3, target->m_PosList.size[1], target->m_PosList.data);
    SpaceCoordnateRemapStruct* remap = GetCoordnateRemapSlot(iRemapSlot);
    // The fit goes to temporaries: a failing search leaves the slot's remap as it was.
    double matrix[9], offset[3], maxError = 0;
    {
        TemporaryPlanningState temp;
        m_pConvertorRoutines->CalibrationSpaceCoordnateRemap(&temp.sd, A, B, matrix, offset, maxError, nullptr);
    }
    // The nine values are taken over in the order in which the routine delivers them. The caller's
    // error value is written last and keeps its old content when the search fails.
    for (int k = 0; k < 9; ++k) remap->m_RemapMatrix[k] = matrix[k];
    for (int k = 0; k < 3; ++k) remap->m_RemapOffset[k] = offset[k];
    fCalibrateMaxError = maxError;
}

// Weighted form of the point inverse. It shares the preparation step but hands all columns to the
// routine in one batch, together with weights for the targets and a weighted reference for the
// axis positions.
int CVovoziVuzodovMathPack_SpaceConvertor::ConvertSpaceCoordinatesToAxisPosWithWeight(
    int iConversionSlot, int iSource, int iSourceWeight, int iReference, int iReferenceWeight, int iTarget,
    double* pfStartAxisPos, const WCHAR** pErroRetCodeStr) {
    InverseColumns p;
    if (!ConvertSpaceCoordinatesToAxisPos_Process1(iSource, iTarget, u"ConvertSpaceCoordinatesToAxisPosWithWeight",
                                                   pErroRetCodeStr, iConversionSlot, pfStartAxisPos, p))
        return 0;
    // The result replaces the target's points: a weight or reference table
    // that is the target itself would be read after it changed.
    MY_ASSERT(iSourceWeight != iTarget && iReference != iTarget && iReferenceWeight != iTarget);
    // Reads a slot's point table with whatever shape it has. The lookup goes through
    // GetOutLineSlotParameter, so a bad slot number is dealt with there.
    auto table = [this](int slot) {
        const emxArray_real_T& a = GetOutLineSlotParameter(slot)->m_PosList;
        CEmxReal t;
        t.Assign(a.size[0], a.size[1], a.data);
        return t;
    };
    const CEmxReal source = table(iSource), weights = table(iSourceWeight), reference = table(iReference),
                   referenceWeights = table(iReferenceWeight);
    MY_ASSERT(m_pConvertorRoutines->InvSerialTranslationWithWeight_Batch_Internal != nullptr);  // not built yet
    CEmxReal result;
    {
        // The bracket covers the routine call and nothing else. The result is declared outside so
        // that it outlives this scope and is checked and stored after the bracket has ended.
        CPlanningLibraryBracket bracket(*m_pConvertorRoutines);
        result = m_pConvertorRoutines->InvSerialTranslationWithWeight_Batch_Internal(
            p.slot->m_InvertTransformData, p.start, source, weights, reference, referenceWeights,
            CEmxReal(1, 1, {static_cast<double>(p.VI)}), CEmxReal(1, 1, {static_cast<double>(p.PI)}));
    }
    // The shape is checked before the target is touched; a result of another size leaves the old
    // points and flags.
    MY_ASSERT(result.Rows() == p.I && result.Cols() == p.M);
    StoreSlotArray(p.target->m_PosList, result.Data(), p.I, p.M);
    p.target->m_bHavePosList = 1;
    p.target->m_bOutLineParameterAvalidate = 0;
    p.target->m_bMovementPlanningAvalidate = 0;
    return 1;
}

void CVovoziVuzodovMathPack_SpaceConvertor::CalibrationInvSerialTranslation_OpticUserData(
    int iConversionSlot, double* pVectors, double* pPoints, double* pUserPoints, int iActuatorSlot, double fMaxCalTime,
    const WCHAR* pSaveFileName, const WCHAR* pLoadFileName, int& nRet_MainWhileLoopCount, double& fRet_MaxAbsError) {
    const OutLineParameterStruct* actuator = GetOutLineSlotParameter(iActuatorSlot);
    MY_ASSERT(actuator->m_bHavePosList == 1);
    SpaceAxisConversionStruct* slot = GetConversionSlotData(iConversionSlot);
    CSerialAxisConnectCalibrationData& cal = slot->m_CalibrationData;
    // The calibration works on its own copy of the chain. It is taken before the later checks, so
    // the slot's calibration data carries the chain even when the call ends in a report further
    // down.
    static_cast<CSerialAxisConnectData&>(cal) = static_cast<const CSerialAxisConnectData&>(slot->m_InvertTransformData);
    int N = 0, I = 0;
    GetConversionChainCounts(slot->m_InvertTransformData, N, I);
    CheckConversionSlot(&slot->m_InvertTransformData, iConversionSlot, nullptr,
                        u"调用 CalibrationInvSerialTranslation_OpticUserData 函数时");
    const CEmxReal vectors(3, 1, {pVectors[0], pVectors[1], pVectors[2]});
    const CEmxReal points(3, 1, {pPoints[0], pPoints[1], pPoints[2]});
    const CEmxReal userPoints(3, 1, {pUserPoints[0], pUserPoints[1], pUserPoints[2]});
    // A null file name becomes an empty view. Other names are not copied, so the caller's
    // characters must stay in place until the routine returns.
    auto name = [](const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); };
    MY_ASSERT(actuator->m_PosList.size[0] == I);
    CEmxReal axisPos;
    axisPos.Assign(I, actuator->m_PosList.size[1], actuator->m_PosList.data);
    MY_ASSERT(m_pConvertorRoutines->CalibrationInvSerialTranslation_OpticUserData != nullptr);  // not built yet
    const int32_t countLimit = 100000000;
    OpticCalibrationResult r;
    CMyCriticalSection& lock = OpticCalibrationLock();
    // The lock is taken before the bracket is entered. The bracket lives inside the try block, so
    // it is also left before Unlock runs, on the normal path and on the exception path alike.
    lock.Lock();
    try {
        CPlanningLibraryBracket bracket(*m_pConvertorRoutines);
        r = m_pConvertorRoutines->CalibrationInvSerialTranslation_OpticUserData(
            cal, vectors, points, userPoints, axisPos, &countLimit, name(pSaveFileName), name(pLoadFileName),
            &fMaxCalTime);
    } catch (...) {
        // Without this release a failing calibration would leave the lock held, and calibrations
        // on other threads would wait for it forever. The exception then goes on to the caller
        // unchanged.
        lock.Unlock();
        throw;
    }
    lock.Unlock();
    // Outputs are written after the routine has returned, so an exception leaves the caller's
    // arrays, error and loop count as they were.
    for (int k = 0; k < 3; ++k) {
        pVectors[k] = r.OpticCenterUserVectors[k];
        pPoints[k] = r.OpticCenterUserPoints[k];
        pUserPoints[k] = r.UserPointsOfOpticCenter[k];
    }
    fRet_MaxAbsError = r.MaxAbsError;
    nRet_MainWhileLoopCount = r.MainLoopCount;
}
