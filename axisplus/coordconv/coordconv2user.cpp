// The user axis layer of the convertor-form chain: loading, the user side,
// the axis and coordinate mappings, single-pose conversions and the stored
// forms.
#include "axisplus/coordconv/coordconv2user.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/math/mymatx.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Wraps a conversion chain in the user's own axis order, axis scale and offset, and coordinate
// frame. Conversions map their input from the user side to the unit side, let m_cCoordConv do the
// work and map the answer back. Update_UserConv derives the inverse matrix, the inverse order and
// missing defaults, so it has to follow a change to what they come from. Stored forms keep just
// the sources; a reading is checked first, and a refused one leaves the object as it was.
CMatrix Translation(const CMyVector<3>& v) {
    CMatrix m = CMatrix::eye(4);
    // Points are row vectors multiplied from the left, so the shift belongs in the fourth row,
    // where Trans_Point adds it.
    for (int k = 0; k < 3; ++k) m(3, k) = v[k];
    return m;
}

bool AllFinite(const double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// What keeps a layer just read from a stored form from working, null when
// nothing does: offset vectors (the target takes points only) and, once the
// chain has axes, a scale, offset or order list that is neither empty (it
// then gets its defaults) nor one entry per axis, or an order entry that
// names no user axis. The matrix values are checked where they are read.
const char* StoredUnfit(const C_CoordConv_2User& u) {
    if (u.m_cTargetOffset_User.Vector.GetSize() != 0) return "用户目标偏移 holds vectors";
    const int n = u.Get_Axis_Count();
    // Without axes there is no count to compare the lists with, and the callers do not run
    // Update_UserConv then either.
    if (n < 1) return nullptr;
    auto fits = [n](int size) { return size == 0 || size == n; };
    if (!fits(u.m_gfAxisScale_User.GetSize()) || !fits(u.m_gfAxisOffset_User.GetSize()) ||
        !fits(u.m_gnReOrderAxis_User2Unit.GetSize()))
        return "an axis list does not number the chain's axes";
    for (int i = 0; i < u.m_gnReOrderAxis_User2Unit.GetSize(); ++i)
        if (u.m_gnReOrderAxis_User2Unit[i] < 0 || u.m_gnReOrderAxis_User2Unit[i] >= n)
            return "an axis order entry names no axis";
    return nullptr;
}

}  // namespace

// Members are copied by name, so a new one has to be added here too: both stored forms restore or
// take over a whole layer through this operator. Leaving out m_gcAppliedTargetOffset would make
// the next Use_TargetPointOffset take off the wrong amount.
C_CoordConv_2User& C_CoordConv_2User::operator=(const C_CoordConv_2User& o) {
    if (this == &o) return *this;
    CStructSerialize_Base::operator=(o);
    CAutoSave2Table::operator=(o);
    m_cCoordConv = o.m_cCoordConv;
    m_cTarget_User = o.m_cTarget_User;
    m_cTargetOffset_User = o.m_cTargetOffset_User;
    m_cConvMatx_User2Unit = o.m_cConvMatx_User2Unit;
    m_cConvMatx_Unit2User = o.m_cConvMatx_Unit2User;
    m_gnReOrderAxis_User2Unit = o.m_gnReOrderAxis_User2Unit;
    m_gnReOrderAxis_Unit2User = o.m_gnReOrderAxis_Unit2User;
    m_gfAxisScale_User = o.m_gfAxisScale_User;
    m_gfAxisOffset_User = o.m_gfAxisOffset_User;
    m_gcAppliedTargetOffset = o.m_gcAppliedTargetOffset;
    m_nTableRefused = o.m_nTableRefused;
    return *this;
}

// ---- loading ----

void C_CoordConv_2User::Add(const C_CoordConv_Extend& chain, CMyArray<CMyVector<3>>& rotatePointOffsets) {
    m_cCoordConv.Add(chain, rotatePointOffsets);
    // A new chain may have another number of axes, so order, scale, offset, matrix and tool target
    // start afresh. m_cTargetOffset_User is kept and applied to the new target.
    Update_UserConv(1);
}

void C_CoordConv_2User::Add(const C_CoordConv_2& o) {
    m_cCoordConv.CopyChain(o);
    Update_UserConv(1);
}

int C_CoordConv_2User::Add(__int64 nStationID, const double* pOffsets) {
    const int ok = m_cCoordConv.Add(nStationID, pOffsets);
    // Runs whatever the result, so even a call that leaves the chain alone puts the user's axis
    // settings and matrix back to their defaults.
    Update_UserConv(1);
    return ok;
}

// ---- the user side ----

void C_CoordConv_2User::Set_AxisScale(CMyArray<double> scale) {
    MY_ASSERT(scale.GetSize() == Get_Axis_Count());
    // Nothing is derived from the scale, so no update follows. Entries are in user axis order and
    // must not be zero, since User2Unit_Axis divides by them.
    m_gfAxisScale_User = scale;
}

void C_CoordConv_2User::Set_AxisOffset(CMyArray<double> offset) {
    MY_ASSERT(offset.GetSize() == Get_Axis_Count());
    m_gfAxisOffset_User = offset;
}

void C_CoordConv_2User::Set_AxisReOrder(CMyArray<int> order) {
    m_gnReOrderAxis_User2Unit = order;
    // Rebuilds the inverse order. An empty order brings back the identity.
    Update_UserConv(0);
}

void C_CoordConv_2User::Set_CoordOffset(CMyVector<3> v) {
    // Replaces the whole matrix, so a rotation held in it is lost; Add_CoordOffset changes the
    // shift alone.
    m_cConvMatx_Unit2User = Translation(v);
    Update_UserConv(0);
}

void C_CoordConv_2User::Add_CoordOffset(CMyVector<3> v) {
    // No rows means that no matrix has been set up yet, so there is nothing to add to.
    if (m_cConvMatx_Unit2User.GetMatrixRowCount() == 0) {
        Set_CoordOffset(v);
        return;
    }
    for (int k = 0; k < 3; ++k) m_cConvMatx_Unit2User(3, k) += v[k];
    Update_UserConv(0);
}

// With one offset point, two calls with (0, 0, 5) and bAdd 1 give (0, 0, 10); with bAdd 0 the
// second call gives (0, 0, 5) again.
void C_CoordConv_2User::Set_TargetPointOffset(CMyVector<3> v, int bAdd) {
    CMyArray<CMyPoint<3>>& points = m_cTargetOffset_User.Point;
    if (points.GetSize() == 0) points.Add(CMyPoint<3>(0, 0, 0));
    if (bAdd != 1) points[0] = CMyPoint<3>(0, 0, 0);
    for (int i = 0; i < points.GetSize(); ++i) points[i] = CMyPoint<3>(points[i] + v);
    Use_TargetPointOffset();
}

void C_CoordConv_2User::Use_TargetPointOffset() {
    MY_ASSERT(m_cTargetOffset_User.Vector.GetSize() == 0);
    CMyArray<CMyPoint<3>>& target = m_cTarget_User.Point;
    // Off with the offsets added before, on with the current ones: the tool
    // target never carries two of them.
    for (int i = 0; i < m_gcAppliedTargetOffset.GetSize() && i < target.GetSize(); ++i)
        target[i] = CMyPoint<3>(target[i] - m_gcAppliedTargetOffset[i]);
    const CMyArray<CMyPoint<3>>& offsets = m_cTargetOffset_User.Point;
    // Target and offset lists may differ in length. With two offsets and one target point, one is
    // added and one recorded, so the next call takes off exactly what was put on.
    const int k = offsets.GetSize() < target.GetSize() ? offsets.GetSize() : target.GetSize();
    m_gcAppliedTargetOffset.SetArraySize(0);
    for (int i = 0; i < k; ++i) {
        target[i] = CMyPoint<3>(target[i] + offsets[i]);
        m_gcAppliedTargetOffset.Add(offsets[i]);
    }
}

// With bReset 0 it fills in what is empty and keeps the rest; with 1 it puts everything back to
// defaults. The inverses are recomputed in both cases.
void C_CoordConv_2User::Update_UserConv(int bReset) {
    const int n = Get_Axis_Count();
    if (m_cConvMatx_Unit2User.GetMatrixRowCount() == 0 || bReset == 1) m_cConvMatx_Unit2User = CMatrix::eye(4);
    // m_cConvMatx_Unit2User is the source and this one is derived, so a value written straight
    // into m_cConvMatx_User2Unit would be lost here.
    m_cConvMatx_User2Unit = m_cConvMatx_Unit2User.GetPInv();
    if (m_gnReOrderAxis_User2Unit.GetSize() == 0 || bReset == 1) {
        m_gnReOrderAxis_User2Unit.SetArraySize(n);
        for (int i = 0; i < n; ++i) m_gnReOrderAxis_User2Unit[i] = i;
    }
    CMyArray<int> sorted = m_gnReOrderAxis_User2Unit;
    // The sort index of a permutation is its inverse: for the order {2, 0, 1} it is {1, 2, 0}, so
    // user axis 0 is read back from unit entry 1. It is taken from a copy to leave the order as it
    // was set.
    sorted.SortIndex(m_gnReOrderAxis_Unit2User);
    if (m_gfAxisScale_User.GetSize() == 0 || bReset == 1) {
        m_gfAxisScale_User.SetArraySize(n);
        m_gfAxisScale_User.Fill(1.0);
    }
    if (m_gfAxisOffset_User.GetSize() == 0 || bReset == 1) {
        m_gfAxisOffset_User.SetArraySize(n);
        m_gfAxisOffset_User.Fill(0.0);
    }
    if ((m_cTarget_User.Vector.GetSize() == 0 && m_cTarget_User.Point.GetSize() == 0) || bReset == 1) {
        CMyArray<double> zeros;
        zeros.SetArraySize(n);
        zeros.Fill(0.0);
        // The default tool target is the chain's own target with all axes at zero. It is therefore
        // in unit coordinates, in spite of its name.
        m_cTarget_User = m_cCoordConv.Conv_RotateUnitRound(zeros, nullptr);
        // The new target carries no offset yet. With the old record still in place,
        // Use_TargetPointOffset would first subtract an offset that was never added to it.
        m_gcAppliedTargetOffset.SetArraySize(0);
        Use_TargetPointOffset();
    }
}

// ---- mappings ----

void C_CoordConv_2User::User2Unit_Axis(CMyArray<double>& a, int bOffset) const {
    // An empty list stands for values not given, as in an open limit, and stays empty.
    if (a.GetSize() == 0) return;
    MY_ASSERT(a.GetSize() == Get_Axis_Count());
    // Scale and offset are numbered by user axis, so they are applied before the reordering. With
    // offset 10 and scale 360, a user value of 190 becomes 0.5.
    for (int i = 0; i < a.GetSize(); ++i) {
        if (bOffset == 1) a[i] -= m_gfAxisOffset_User[i];
        a[i] /= m_gfAxisScale_User[i];
    }
    a.ReOrderArray(m_gnReOrderAxis_User2Unit);
}

void C_CoordConv_2User::Unit2User_Axis(const CMyArray<double>& w, CMyArray<double>& out, int bOffset) const {
    const CMyArray<double> unit = w;  // out may be w
    out.SetArraySize(unit.GetSize());
    for (int i = 0; i < unit.GetSize(); ++i) {
        // The exact reverse: fetch the unit entry of this user axis, then scale, then shift, so
        // 0.5 becomes 0.5 * 360 + 10 = 190.
        out[i] = unit[m_gnReOrderAxis_Unit2User[i]] * m_gfAxisScale_User[i];
        if (bOffset == 1) out[i] += m_gfAxisOffset_User[i];
    }
}

void C_CoordConv_2User::User2Unit_Limit(C_CoordConv_2::tLimit& limit, int bOffset) const {
    User2Unit_Axis(limit.gfRefAxisPos, bOffset);
    User2Unit_Axis(limit.gfMinAxisPos, bOffset);
    User2Unit_Axis(limit.gfMaxAxisPos, bOffset);
    CMyArray<double>& lo = limit.gfMinAxisPos;
    CMyArray<double>& hi = limit.gfMaxAxisPos;
    // A negative scale turns a range round: -10 to 20 with scale -1 gives 10 and -20, which are
    // swapped to -20 and 10. With one side empty there is nothing to compare.
    for (int j = 0; j < lo.GetSize() && j < hi.GetSize(); ++j)
        if (lo[j] > hi[j]) std::swap(lo[j], hi[j]);
}

void C_CoordConv_2User::Trans_Point(const CMatrix& m, CMyPoint<3>& point) {
    // A 4 x 3 matrix is enough, since a fourth column is not read.
    MY_ASSERT(m.GetMatrixRowCount() == 4 && m.GetMatrixColCount() >= 3);
    // Each result needs all three old coordinates, so the point is overwritten only after the
    // loop.
    double out[3];
    for (int k = 0; k < 3; ++k) out[k] = point[0] * m(0, k) + point[1] * m(1, k) + point[2] * m(2, k) + m(3, k);
    point = CMyPoint<3>(out[0], out[1], out[2]);
}

namespace {

void MapTarget(const CMatrix& m, C_CoordConv_2::tTarget& t) {
    for (int i = 0; i < t.Point.GetSize(); ++i) C_CoordConv_2User::Trans_Point(m, t.Point[i]);
    if (t.Vector.GetSize() == 0) return;
    // A vector is mapped as the difference between its mapped tip and the mapped origin, which
    // cancels the shift: under a shift of (5, 0, 0), (0, 0, 1) becomes (5, 0, 1) - (5, 0, 0) = (0,
    // 0, 1). The length is not normalised afterwards.
    CMyPoint<3> origin(0, 0, 0);
    C_CoordConv_2User::Trans_Point(m, origin);
    for (int i = 0; i < t.Vector.GetSize(); ++i) {
        CMyPoint<3> p(t.Vector[i][0], t.Vector[i][1], t.Vector[i][2]);
        C_CoordConv_2User::Trans_Point(m, p);
        t.Vector[i] = p - origin;
    }
}

}  // namespace

void C_CoordConv_2User::User2Unit_Coord(C_CoordConv_2::tTarget& t) const { MapTarget(m_cConvMatx_User2Unit, t); }

void C_CoordConv_2User::Unit2User_Coord(C_CoordConv_2::tTarget& t) const { MapTarget(m_cConvMatx_Unit2User, t); }

// ---- single-pose conversions ----

C_CoordConv_2::tTarget C_CoordConv_2User::Convert_Axis2Coord(CMyArray<double> positions,
                                                              const C_CoordConv_2::tTarget* pTarget,
                                                              int bOffset) const {
    User2Unit_Axis(positions, bOffset);
    C_CoordConv_2::tTarget definition;
    if (pTarget != nullptr) {
        // A caller's target is in user coordinates and is mapped on a copy. m_cTarget_User is
        // already on the unit side and is passed as it stands.
        definition = *pTarget;
        User2Unit_Coord(definition);
    }
    C_CoordConv_2::tTarget t =
        m_cCoordConv.Conv_RotateUnitRound(positions, pTarget != nullptr ? &definition : &m_cTarget_User);
    Unit2User_Coord(t);
    return t;
}

// Limits and result use the same bOffset, so both are either with or without the user's axis
// offset. The tool target needs no mapping, as in Convert_Axis2Coord.
CMyArray<double> C_CoordConv_2User::Inv_RotateUnitRound(C_CoordConv_2::tTarget target, C_CoordConv_2::tLimit limit,
                                                        int bOffset) const {
    User2Unit_Coord(target);
    User2Unit_Limit(limit, bOffset);
    const CMyArray<double> w = m_cCoordConv.Inv_RotateUnitRound(target, limit, &m_cTarget_User);
    CMyArray<double> u;
    Unit2User_Axis(w, u, bOffset);
    return u;
}

// Both positions are taken with the axis offset included; there is no switch for it here.
void C_CoordConv_2User::TargetTransfer(CMyArray<double> from, CMyArray<double> to, CMyPoint<3>& point) const {
    User2Unit_Axis(from, 1);
    User2Unit_Axis(to, 1);
    C_CoordConv_2::tTarget t;
    // The point is wrapped in a target so that the coordinate mappings can be used on it.
    t.Point.Add(point);
    User2Unit_Coord(t);
    m_cCoordConv.TargetTransfer(from, to, t.Point[0]);
    Unit2User_Coord(t);
    point = t.Point[0];
}

// Both answers are the chain's own: the kinds in chain order and the target at zero position in
// unit coordinates, neither passed through the user mappings. Either pointer may be null.
int C_CoordConv_2User::GetConvAxisProp(CMyArray<int>* pKinds, C_CoordConv_2::tTarget* pTarget) const {
    CMyArray<int> kinds;
    MY_ASSERT(m_cCoordConv.GetConvAxisProp(&kinds, nullptr) == 1);
    if (pKinds != nullptr) *pKinds = kinds;
    if (pTarget != nullptr) {
        CMyArray<double> zeros;
        zeros.SetArraySize(Get_Axis_Count());
        zeros.Fill(0.0);
        *pTarget = m_cCoordConv.Conv_RotateUnitRound(zeros, nullptr);
    }
    return 1;
}

// ---- stored forms ----

void C_CoordConv_2User::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    const bool reading = m.BeSerialize() == 0;
    // The matrix travels as a CMyMatx (row by row). When reading, it starts
    // with no shape at all, so a matrix that was refused (or is missing)
    // stays recognisable and the layer can be given back as it was.
    CMyMatx matx;
    C_CoordConv_2User before;
    if (reading) {
        // Reading fills the members one after another, so a refusal at the end can be undone only
        // from a full copy.
        before = *this;
        matx.nRow = -1;
        matx.nCol = -1;
    } else {
        const int rows = m_cConvMatx_Unit2User.GetMatrixRowCount();
        const int cols = m_cConvMatx_Unit2User.GetMatrixColCount();
        matx.CreateMatrix(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) matx(r, c) = m_cConvMatx_Unit2User(r, c);
    }
    if (m.PrePack_Struct("C_CoordConv_2User::PackStruct2Serializer") != 1) return;
    m.PushPackLevel();
    // These names are the keys in the stored form, so a changed name no longer finds data written
    // under the old one. The inverse matrix and inverse order are not stored, since
    // Update_UserConv rebuilds them.
    m.Pack_Var("原始变换", m_cCoordConv);
    m.Pack_Var("用户目标", m_cTarget_User);
    m.Pack_Var("用户目标偏移", m_cTargetOffset_User);
    m.Pack_Var("cConvMatx_Unit2User", matx);
    m.Pack_Var("m_gnReOrderAxis_User2Unit", m_gnReOrderAxis_User2Unit);
    m.Pack_Var("m_gfAxisScale_User", m_gfAxisScale_User);
    m.Pack_Var("m_gfAxisOffset_User", m_gfAxisOffset_User);
    m.RaisePackLevel();
    CStructSerialize_Base::PackStruct2Serializer(m);
    m.LowerPackLevel();
    m.CheckAndPopPackLevel();
    m.PostPack_Struct(nullptr);
    if (reading) {
        // The -1 set before reading is still there, so no matrix arrived. A matrix of 0 x 0 is a
        // different case: it is accepted and becomes the identity in Update_UserConv.
        if (matx.GetRowCount() < 0) {
            m.RefuseReadValue("C_CoordConv_2User: cConvMatx_Unit2User refused or missing; the layer keeps its value");
            *this = before;
            return;
        }
        CMatrix back(matx.GetRowCount(), matx.GetColCount(), nullptr);
        for (int r = 0; r < matx.GetRowCount(); ++r)
            for (int c = 0; c < matx.GetColCount(); ++c) back(r, c) = matx(r, c);
        // An empty matrix may have no data, and then there are no values to check.
        const double* data = back.GetMatrixData();
        const char* unfit = data != nullptr && !AllFinite(data, matx.GetRowCount() * matx.GetColCount())
                                ? "cConvMatx_Unit2User holds a value that is not finite"
                                : StoredUnfit(*this);
        if (unfit != nullptr) {
            m.RefuseReadValue((std::string("C_CoordConv_2User: ") + unfit + "; the layer keeps its value").c_str());
            *this = before;
            return;
        }
        m_cConvMatx_Unit2User = back;
        // The stored tool target already includes its offsets. Recording them as applied keeps the
        // next Use_TargetPointOffset from adding them a second time.
        m_gcAppliedTargetOffset = m_cTargetOffset_User.Point;
    }
    // Without a reset, so that what was read stays and only empty lists get defaults.
    if (Get_Axis_Count() >= 1) Update_UserConv(0);
}

// Serves both directions. The matrix is first spread into rows, columns and a value list, which
// Append then writes or, in mode 1, replaces with what the table holds.
void C_CoordConv_2User::IteratorAutoSave2Table(tDataBase& db) {
    int rows = m_cConvMatx_Unit2User.GetMatrixRowCount();
    int cols = m_cConvMatx_Unit2User.GetMatrixColCount();
    CMyArray<double> values;
    const int count = m_cConvMatx_Unit2User.GetMatrixData() != nullptr ? rows * cols : 0;
    values.SetArraySize(count);
    for (int i = 0; i < count; ++i) values[i] = m_cConvMatx_Unit2User.GetMatrixData()[i];

    Append(db, u"原始变换", m_cCoordConv);
    Append(db, u"用户目标", m_cTarget_User);
    Append(db, u"用户目标偏移", m_cTargetOffset_User);
    Append(db, u"用户变换行", rows);
    Append(db, u"用户变换列", cols);
    Append(db, u"用户变换值", values);
    Append(db, u"物理轴排序", m_gnReOrderAxis_User2Unit);
    Append(db, u"物理轴比例", m_gfAxisScale_User);
    Append(db, u"物理轴偏移", m_gfAxisOffset_User);
    CAutoSave2Table::IteratorAutoSave2Table(db);

    if (db.m_nMode == 1) {
        // The chain refused its own matrix (traced there): the table is
        // refused whole rather than loaded with the chain's matrix missing.
        if (m_cCoordConv.TableMatrixRefused() != 0) {
            // This method returns nothing, so the refusal travels in the flag that LoadTableBin
            // looks at. The members have been filled by then, which is why LoadTableBin works on a
            // copy.
            m_nTableRefused = 1;
            return;
        }
        // Tables come from files: a value list that does not hold
        // rows x columns values refuses the whole table.
        const int64_t want = static_cast<int64_t>(rows) * cols;
        // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match an
        // empty list. The signs are tested separately because -2 x -3 would match six values.
        if (rows < 0 || cols < 0 || want > INT32_MAX || want != values.GetSize()) {
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                          u"table refused: 用户变换值 does not hold 用户变换行 x 用户变换列 values");
            m_nTableRefused = 1;
            return;
        }
        // A value that is not finite leaves the matrix without a pseudo-inverse.
        const char* unfit = !AllFinite(values.GetData(), values.GetSize()) ? "用户变换值 holds a value that is not finite"
                                                                           : StoredUnfit(*this);
        if (unfit != nullptr) {
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, (std::string("table refused: ") + unfit).c_str());
            m_nTableRefused = 1;
            return;
        }
        m_cConvMatx_Unit2User = CMatrix(rows, cols, want > 0 ? values.GetData() : nullptr);
        // As in PackStruct2Serializer, the target from the table already carries these offsets.
        m_gcAppliedTargetOffset = m_cTargetOffset_User.Point;
    }
    if (Get_Axis_Count() >= 1) Update_UserConv(0);
}

int C_CoordConv_2User::LoadTableBin(const CMyArray<char>& bytes, int bVerify) {
    // Read into a copy: a refused table leaves this object as it was.
    C_CoordConv_2User copy(*this);
    // A flag copied from this object must not count against the new table.
    copy.m_nTableRefused = 0;
    // The base class is named because a plain call would enter this method again. Both tests are
    // needed: the base may read the bytes successfully while IteratorAutoSave2Table refuses their
    // content.
    if (copy.CAutoSave2Table::LoadTableBin(bytes, bVerify) != 1 || copy.m_nTableRefused != 0) return 0;
    copy.m_nTableRefused = 0;
    *this = copy;
    return 1;
}

int C_CoordConv_2User::LoadTableFile(const WCHAR* path, int bVerify) {
    CMyArray<char> bytes;
    // A file that cannot be imported ends here, before the layer is touched.
    if (!CMyFileEdit::ImportFile(path, bytes)) return 0;
    return LoadTableBin(bytes, bVerify);
}
