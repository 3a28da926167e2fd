/*
 * Fills and maintains conversion slots: an axis chain is built, references are bound to its axes,
 * range and scales are set, and the result is checked, saved or loaded. The chain lives in the
 * slot's inverse record, and the forward references are also bound by counting its axes. Axis
 * numbers and array lengths are resolved against the chain as it stands at the call, so clear the
 * slot and add its axes first, then add references, range and scales. References are stored with
 * one-based axis numbers, which CheckConversionSlot later compares with the current chain length.
 */
#include "mathpack/spaceconvertor.h"

#include <climits>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

// Elements 0, 4 and 8 are the diagonal of the 3 x 3 matrix, so a new slot maps the point (2, 5, 7)
// to itself.
SpaceCoordnateRemapStruct::SpaceCoordnateRemapStruct()
    : m_RemapMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, m_RemapOffset{0, 0, 0} {}

SpaceCoordnateRemapStruct::~SpaceCoordnateRemapStruct() = default;

// Fresh records replace all three at once, so no reference, range or scale of the old chain stays
// behind to be read against the axes added next.
void SpaceAxisConversionStruct::BeginSetSpaceCoordinatesConversion() {
    m_InvertTransformData = CSerialAxisConnectInvertTransformData();
    m_ForwardTransformData = CSerialAxisConnectForwardTransformData();
    m_CalibrationData = CSerialAxisConnectCalibrationData();
}

// Both containers get their full size here, which makes conversion indexes 0 to 7 and remap
// indexes 0 and 1 usable without further setup.
CVovoziVuzodovMathPack_SpaceConvertor::CVovoziVuzodovMathPack_SpaceConvertor() {
    m_ConversionSlots.CreateArray(kConversionSlotCount);
    m_CoordnateRemapSlots.CreateArray(kRemapSlotCount);
}

CVovoziVuzodovMathPack_SpaceConvertor::~CVovoziVuzodovMathPack_SpaceConvertor() = default;

// The pointer leads to the slot itself, so changes made through it take effect in the convertor.
SpaceAxisConversionStruct* CVovoziVuzodovMathPack_SpaceConvertor::GetConversionSlotData(int i) {
    return &m_ConversionSlots[i];
}

SpaceCoordnateRemapStruct* CVovoziVuzodovMathPack_SpaceConvertor::GetCoordnateRemapSlot(int i) {
    return &m_CoordnateRemapSlots[i];
}

void CVovoziVuzodovMathPack_SpaceConvertor::BeginSetSpaceCoordinatesConversion(int i) {
    m_ConversionSlots[i].BeginSetSpaceCoordinatesConversion();
}

// Only the inverse records are joined; the forward and calibration records of both slots stay as
// they are.
void CVovoziVuzodovMathPack_SpaceConvertor::AppendConversionSlotAxisConnectDataGroup(int iMain, int iAppend) {
    SpaceAxisConversionStruct& main = m_ConversionSlots[iMain];
    const SpaceAxisConversionStruct& append = m_ConversionSlots[iAppend];
    AppendSerialConnectionDataGroup(main.m_InvertTransformData, append.m_InvertTransformData);
}

// Divides by the Euclidean norm: (3, 0, 4) has norm 5 and becomes (0.6, 0, 0.8). The short-vector
// return comes before any write, so AddAxis can still print the caller's original components.
int CVovoziVuzodovMathPack_SpaceConvertor::NormalizeVector(double v[3]) {
    const double d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (d <= 1e-10) return 1;
    // A NaN or infinite norm (an infinite component, or squares that
    // overflow) has no direction: dividing would store NaN or zero components.
    MY_ASSERT(d > 1e-10 && d < HUGE_VAL);
    v[0] /= d;
    v[1] /= d;
    v[2] /= d;
    return 0;
}

// Common path of both axis kinds. The direction is rescaled in the caller's own array, while the
// point is only read.
void CVovoziVuzodovMathPack_SpaceConvertor::AddAxis(int i, const double point[3], double direction[3], bool rotary,
                                                    int bind) {
    SpaceAxisConversionStruct& slot = m_ConversionSlots[i];
    if (NormalizeVector(direction) != 0) {
        CString text;
        if (rotary) {
            text.Format(u"执行 AddRotateConversionAxis 的时候，输入的旋转向量 fRotateVector 的模长太小，iConversionSlot：%d ， "
                        u"fRotatePoint: [%f;%f;%f] , fRotateVector: [%f;%f;%f] ",
                        i, point[0], point[1], point[2], direction[0], direction[1], direction[2]);
        } else {
            text.Format(u"执行 AddTranslationConversionAxis 的时候，输入的平移向量 fTranslationDirection 的模长太小，"
                        u"iConversionSlot：%d ， fTranslationDirection: [%f;%f;%f] ",
                        i, direction[0], direction[1], direction[2]);
        }
        // The box carries the slot number and the vector, because the assertion after it has no
        // text of its own.
        AfxMessageBox(text);
        MY_ASSERT(false);
    }
    // The braced value lists below hold doubles, and a non-constant int inside braces would be a
    // narrowing conversion that does not compile.
    const double b = bind;
    // The third value is 1 for a rotary axis and 0 for a linear one. The bind value is passed on
    // unchanged, and the sixth value is its logical opposite: bind 0 gives 0 and 1, bind 1 gives 1
    // and 0.
    slot.m_InvertTransformData.AddSerialConnection(
        CEmxReal(3, 1, {direction[0], direction[1], direction[2]}), CEmxReal(3, 1, {point[0], point[1], point[2]}),
        CEmxReal(1, 1, {rotary ? 1.0 : 0.0}), CEmxReal(1, 1, {b}), CEmxReal(1, 1, {1.0}),
        CEmxReal(1, 1, {bind == 0 ? 1.0 : 0.0}), CEmxReal(), CEmxReal());
}

void CVovoziVuzodovMathPack_SpaceConvertor::AddRotateConversionAxis(int i, double fRotatePoint[3],
                                                                    double fRotateVector[3], int bind) {
    AddAxis(i, fRotatePoint, fRotateVector, true, bind);
}

void CVovoziVuzodovMathPack_SpaceConvertor::AddTranslationConversionAxis(int i, double fTranslationDirection[3],
                                                                         int bind) {
    // A translation has no pivot, but the chain entry takes a point for either kind of axis, so
    // the origin fills that place.
    const double origin[3] = {0, 0, 0};
    AddAxis(i, origin, fTranslationDirection, false, bind);
}

namespace {

// Counts the axes of the inverse record, also for forward references, since AddAxis extends only
// that chain. The input-axis count is dropped here; it can be smaller than N when axes share an
// input.
int ChainAxisCount(SpaceAxisConversionStruct& slot) {
    int N = 0, nIn = 0;
    GetConversionChainCounts(slot.m_InvertTransformData, N, nIn);
    return N;
}

void AppendValue(CEmxReal& a, double v) { ConcatenateToArray(a, CEmxReal(1, 1, {v}), 0); }

// Appends one reference (bound axis + 1, the 3 x 1 column, group + 1, and
// for a target its constraint group + 1) to a record's user lists. The lists
// are built aside and stored together: a list that cannot take the column
// (a record loaded from a memory form with other shapes) fails with every
// list unchanged.
void AppendReference(CSerialAxisConnectForwardTransformData& r, bool vector, int axis, const double v[3], int group,
                     CEmxReal* constraints = nullptr, int constraintGroup = 0) {
    CEmxReal k = vector ? r.OrgUserVectorsK : r.OrgUserPointsK;
    CEmxReal list = vector ? r.OrgUserVectors : r.OrgUserPoints;
    CEmxReal groups = vector ? r.iSeriesOrgUserVectorsGroup : r.iSeriesOrgUserPointsGroup;
    ConcatenateToArray(k, CEmxReal(1, 1, {axis + 1.0}), 0);
    ConcatenateToArray(list, CEmxReal(3, 1, {v[0], v[1], v[2]}), 0);
    AppendValue(groups, group + 1.0);
    CEmxReal c;
    if (constraints) {
        c = *constraints;
        AppendValue(c, constraintGroup + 1.0);
    }
    (vector ? r.OrgUserVectorsK : r.OrgUserPointsK) = std::move(k);
    (vector ? r.OrgUserVectors : r.OrgUserPoints) = std::move(list);
    (vector ? r.iSeriesOrgUserVectorsGroup : r.iSeriesOrgUserPointsGroup) = std::move(groups);
    if (constraints) *constraints = std::move(c);
}

// Resolves the axis number, checks it against the chain end when conform is set, then appends to
// the inverse record. Without conform an axis outside the chain is not noticed here, only by
// CheckConversionSlot.
void AddTarget(SpaceAxisConversionStruct& slot, bool vector, int axis, const double v[3], int group,
               int constraintGroup, int conform) {
    const int N = ChainAxisCount(slot);
    // The -1 is resolved now, so axes added later do not move the binding: with 6 axes it becomes
    // 5 and is stored as 6. On an empty chain it stays -1 and is stored as 0, which
    // CheckConversionSlot rejects.
    if (axis == -1) axis = N - 1;
    if (conform && axis != N - 1) {
        CString text;
        text.Format(u"执行 %s 错误, 当前的 beConformBindEndAxis = 1 ,这表示 iBindSeriesConnectAxis 必须绑定到最后一个逻辑轴, "
                    u"当前的逻辑轴的数目为 %d, 因此 iBindSeriesConnectAxis 必须为 %d, 如果不知逻辑轴的数目, 可以设置 "
                    u"iBindSeriesConnectAxis = -1 以表示绑定最后一个轴",
                    vector ? u"AddOrgTargetVector" : u"AddOrgTargetPoint", N, N - 1);
        MY_ASSERT(false, text);
    }
    CSerialAxisConnectInvertTransformData& r = slot.m_InvertTransformData;
    AppendReference(r, vector, axis, v, group,
                    vector ? &r.iConstraintGroupOfOrgUserVectors : &r.iConstraintGroupOfOrgUserPoints,
                    constraintGroup);
}

// Like AddTarget but into the forward record, with no constraint group and no end-axis rule. The
// axis range is not checked here.
void AddForward(SpaceAxisConversionStruct& slot, bool vector, int axis, const double v[3], int group) {
    const int N = ChainAxisCount(slot);
    if (axis == -1) axis = N - 1;
    AppendReference(slot.m_ForwardTransformData, vector, axis, v, group);
}

}  // namespace

void CVovoziVuzodovMathPack_SpaceConvertor::AddOrgTargetVector(int i, int axis, double v[3], int group,
                                                               int constraintGroup, int conform) {
    AddTarget(m_ConversionSlots[i], true, axis, v, group, constraintGroup, conform);
}

void CVovoziVuzodovMathPack_SpaceConvertor::AddOrgTargetPoint(int i, int axis, double p[3], int group,
                                                              int constraintGroup, int conform) {
    AddTarget(m_ConversionSlots[i], false, axis, p, group, constraintGroup, conform);
}

void CVovoziVuzodovMathPack_SpaceConvertor::AddOrgForwardVector(int i, int axis, double v[3], int group) {
    AddForward(m_ConversionSlots[i], true, axis, v, group);
}

void CVovoziVuzodovMathPack_SpaceConvertor::AddOrgForwardPoint(int i, int axis, double p[3], int group) {
    AddForward(m_ConversionSlots[i], false, axis, p, group);
}

// The lists are parallel, one entry per reference, so they must be emptied together; clearing only
// some would pair axes and groups with the wrong columns. The chain, range and scales remain.
void CVovoziVuzodovMathPack_SpaceConvertor::ResetOrgTargetPointAndOrgTargetVector(int i) {
    CSerialAxisConnectInvertTransformData& r = m_ConversionSlots[i].m_InvertTransformData;
    for (CEmxReal* a : {&r.OrgUserPoints, &r.OrgUserPointsK, &r.iSeriesOrgUserPointsGroup,
                        &r.iConstraintGroupOfOrgUserPoints, &r.OrgUserVectors, &r.OrgUserVectorsK,
                        &r.iSeriesOrgUserVectorsGroup, &r.iConstraintGroupOfOrgUserVectors})
        *a = CEmxReal();
}

// Six lists instead of eight, because forward references carry no constraint groups.
void CVovoziVuzodovMathPack_SpaceConvertor::ResetOrgForwardPointAndOrgForwardVector(int i) {
    CSerialAxisConnectForwardTransformData& r = m_ConversionSlots[i].m_ForwardTransformData;
    for (CEmxReal* a : {&r.OrgUserPoints, &r.OrgUserPointsK, &r.iSeriesOrgUserPointsGroup, &r.OrgUserVectors,
                        &r.OrgUserVectorsK, &r.iSeriesOrgUserVectorsGroup})
        *a = CEmxReal();
}

void CVovoziVuzodovMathPack_SpaceConvertor::SetConvertSpaceCoordinateOutputRange(int i, double* pMin, double* pMax,
                                                                                 int n) {
    SpaceAxisConversionStruct& slot = m_ConversionSlots[i];
    int N = 0, I = 0;
    GetConversionChainCounts(slot.m_InvertTransformData, N, I);
    // The range has one pair of limits per input axis, not per chain axis, so the chain must be
    // complete before this call.
    MY_ASSERT(n == I);
    CEmxReal range(1, n);
    range.Assign(1, n, pMin);
    CEmxReal upper;
    upper.Assign(1, n, pMax);
    // Lower limits come first and upper limits second, joined along direction 1, whereas reference
    // lists grow along direction 0.
    ConcatenateToArray(range, upper, 1);
    slot.m_InvertTransformData.RotateArcOrBasisLenRange = std::move(range);
}

void CVovoziVuzodovMathPack_SpaceConvertor::SetConvertSpaceCoordinatesOutputScale(int i, double* pScale, int n) {
    SpaceAxisConversionStruct& slot = m_ConversionSlots[i];
    const int N = ChainAxisCount(slot);
    MY_ASSERT(n == N);
    CRemapDataArray& remaps = slot.m_InvertTransformData.iInputAxis2ScaleRemapData;
    // Entries are matched to chain axes by position, so the list must reach at least N; entries
    // beyond N are left alone.
    MY_ASSERT(static_cast<int>(remaps.data.size()) >= N);
    for (int k = 0; k < N; ++k) {
        CEmxReal& s = remaps.data[k].ScaleFactor;
        // An empty factor needs room for one value before the write; in a larger one only the
        // first element changes.
        if (s.IsEmpty()) s.Resize(1, 1);
        s[0] = pScale[k];
    }
}

void CVovoziVuzodovMathPack_SpaceConvertor::DispErrorMsgOrWriteErrorMsg(const CString& text,
                                                                        const WCHAR** ppErrorText) {
    if (ppErrorText == nullptr) MY_ASSERT(false, text);
    // The text is copied into a member because the caller's CString is usually a local, and the
    // returned pointer must outlive it.
    m_ErrorMsg = text;
    *ppErrorText = m_ErrorMsg.GetString();
}

// Takes the references from data but the axis count from slot i, so the two must belong together.
// Empty lists pass. The search stops at the first bad entry, with vectors looked at before points.
int CVovoziVuzodovMathPack_SpaceConvertor::CheckConversionSlot(CSerialAxisConnectForwardTransformData* data, int i,
                                                               const WCHAR** ppErrorText, const WCHAR* caller) {
    const int N = ChainAxisCount(*GetConversionSlotData(i));
    for (int pass = 0; pass < 2; ++pass) {
        const CEmxReal& bound = pass == 0 ? data->OrgUserVectorsK : data->OrgUserPointsK;
        for (int k = 0; k < bound.Numel(); ++k) {
            // The entries come from loaded memory forms too: a value that is
            // not finite or not within int has no axis and counts as outside.
            const double v = bound[k];
            // Casting a double outside the int range is undefined in C++, so the range is tested
            // first. The bounds reach almost one unit past the int limits because the cast
            // truncates toward zero.
            const bool hasInt = std::isfinite(v) && v > INT_MIN - 1.0 && v < INT_MAX + 1.0;
            const int b = hasInt ? static_cast<int>(v) : 0;
            // Stored numbers are one-based: with N = 6, a stored 6 passes, while a stored 7 fails
            // and is shown as 6 against the allowed 0 - 5.
            if (hasInt && b >= 1 && b <= N) continue;
            const int shown = hasInt ? b - 1 : -1;
            CString text;
            if (pass == 0) {
                text.Format(u"调用 %s 错误, 对应的 OrgTargetVector 非法, 请检查对应的 iConversionSlot = %d 的 "
                            u"AddOrgTargetVector 函数调用的参数 iBindSeriesConnectAxis 是否正确, 当前 "
                            u"iBindSeriesConnectAxis = %d , 但允许的范围为 0 - %d",
                            caller, i, shown, N - 1);
            } else {
                text.Format(u"%s , 对应的 OrgTargetPoint 非法, 请检查对应的 iConversionSlot = %d 的 AddOrgTargetPoint "
                            u"函数调用的参数 iBindSeriesConnectAxis 是否正确, 当前 iBindSeriesConnectAxis = %d , "
                            u"但允许的范围为 0 - %d",
                            caller, i, shown, N - 1);
            }
            DispErrorMsgOrWriteErrorMsg(text, ppErrorText);
            return 0;
        }
    }
    return 1;
}

// The returned pointer refers to the slot's own m_SaveBuffer, so the caller must not free it, and
// the next save of the same slot replaces its content.
void CVovoziVuzodovMathPack_SpaceConvertor::SaveSpaceCoordinateConversionStructToMem(int i, void*& p, int& n) {
    m_ConversionSlots[i].SaveToMem(p, n);
}

// The memory form holds only the inverse and calibration records, so forward references already in
// the slot stay and may no longer fit the loaded chain.
void CVovoziVuzodovMathPack_SpaceConvertor::LoadSpaceCoordinateConversionStructFromMem(void* p, int n, int i) {
    m_ConversionSlots[i].LoadFromMem(p, n);
}
