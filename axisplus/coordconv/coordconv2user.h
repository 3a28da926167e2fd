// C_CoordConv_2User: a conversion chain (C_CoordConv_2) seen through the
// caller's own axes and frame.
//
// - User axes: the caller's order, scale and zero. Unit axes: the chain's
//   order and units (rotation axes in turns). With p = m_gnReOrderAxis_User2Unit,
//   q = m_gnReOrderAxis_Unit2User, s = scale and o = offset (both per user
//   axis): unit w[j] = (u[p[j]] - o[p[j]]) / s[p[j]] and user
//   u[i] = w[q[i]] * s[i] + o[i]; the offset terms apply only with an
//   offset flag of 1.
// - User coordinates: a unit point maps as the row [x y z 1] times
//   m_cConvMatx_Unit2User (no division by the fourth component), a user
//   point with m_cConvMatx_User2Unit, its pseudo-inverse. A vector V maps as
//   T(V) - T(0), not renormalised.
// - The tool target m_cTarget_User is kept in unit coordinates: the chain's
//   tool at zero unit axes plus the target offset points.
//
// Stored forms: the structure "C_CoordConv_2User::PackStruct2Serializer"
// and the auto-saved table; after either, Update_UserConv(0) rebuilds the
// derived members when the chain has axes. A table whose matrix values do
// not number rows x columns is refused (traced): the layer stays as it was.
// So is either form holding a matrix value that is not finite, offset
// vectors, or (chain with axes) a scale, offset or order list that is not
// empty and does not hold one entry per axis, or an order entry naming no axis.
//
// Broken preconditions raise the assertion report (CMy_Assert_Exception).
// One object serves one writer; several threads may read it at once.
#pragma once

#include "axisplus/coordconv/coordconv2.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/matrix/matrix.h"
#include "basekit/persist/autosave2table.h"
#include "basekit/serialize/structserialize.h"

class C_CoordConv_Extend;

class C_CoordConv_2User : public CStructSerialize_Base, public CAutoSave2Table {
public:
    C_CoordConv_2 m_cCoordConv;
    C_CoordConv_2::tTarget m_cTarget_User;        // unit coordinates, offset points included
    C_CoordConv_2::tTarget m_cTargetOffset_User;  // offset points only; no vectors
    CMatrix m_cConvMatx_User2Unit;                // derived: pseudo-inverse of the next
    CMatrix m_cConvMatx_Unit2User;                // 4 x 4, row-vector convention
    CMyArray<int> m_gnReOrderAxis_User2Unit;      // per unit axis: the user axis feeding it
    CMyArray<int> m_gnReOrderAxis_Unit2User;      // derived: sorting index order of the above
    CMyArray<double> m_gfAxisScale_User;          // per user axis: user units per unit
    CMyArray<double> m_gfAxisOffset_User;         // per user axis: user position of unit zero

    // The record of GenJog: inputs in user axes and user coordinates.
    struct tGenJog_Param {
        CMyArray<double> gfAxisPos;           // in: current user positions (n)
        const double* pVector = nullptr;      // in: 3 values, the jog (or rotation axis) direction; not zero
        const double* pRotatePoint = nullptr; // in: null straight jog, else 3 values, a point of the rotation axis
        double fDistance = 0.0;               // in: jog distance (length or radians); its absolute value counts
        double fLimit = 0.0;                  // in/out: range on each side, clamped to +-1000 (straight) or +-10 (rotary)
        CMyArray<double> gfSpare1;            // unused
        CMyArray<double> gfSpare2;            // unused
        CMyArray<double> gfSpare3;            // unused
        CBuffer cOutline;                     // out: the planned axis outline (outline-slot data, user axes)
        double fCurLineTime = 0.0;            // out: the line time of the current pose in cOutline
    };

    // Everything empty.
    C_CoordConv_2User() = default;
    C_CoordConv_2User(const C_CoordConv_2User&) = default;
    C_CoordConv_2User& operator=(const C_CoordConv_2User& o);

    // ---- loading (each resets the user side: Update_UserConv(1)) ----
    void Add(const C_CoordConv_Extend& chain, CMyArray<CMyVector<3>>& rotatePointOffsets);
    // Takes over o's chain (C_CoordConv_2::CopyChain).
    void Add(const C_CoordConv_2& o);
    // The chain of a station id (C_CoordConv_2::Add); the user side is reset
    // whatever the outcome. Returns the chain's result.
    int Add(__int64 nStationID, const double* pOffsets);

    int Get_Axis_Count() const { return m_cCoordConv.Get_Axis_Count(); }
    C_CoordConv_2& Get_CoordConv_2() { return m_cCoordConv; }
    const C_CoordConv_2& Get_CoordConv_2() const { return m_cCoordConv; }

    // ---- the user side ----
    // n values each; nothing derived is rebuilt.
    void Set_AxisScale(CMyArray<double> scale);
    void Set_AxisOffset(CMyArray<double> offset);
    // Taken as given (entries may repeat), then Update_UserConv(0).
    void Set_AxisReOrder(CMyArray<int> order);
    // The unit-to-user matrix becomes a pure translation by v.
    void Set_CoordOffset(CMyVector<3> v);
    // v added to the translation (Set_CoordOffset without a matrix).
    void Add_CoordOffset(CMyVector<3> v);
    // Offset point 0 becomes v (bAdd 1: is moved by v), every further offset
    // point is moved by v; then Use_TargetPointOffset.
    void Set_TargetPointOffset(CMyVector<3> v, int bAdd);
    // Puts the current offset points onto the tool target, replacing the
    // ones this object added before, so the target carries them once.
    void Use_TargetPointOffset();
    // bReset 1: identity matrix, order 0..n-1, scales 1, offsets 0 and the
    // tool target recomputed; 0: only members left empty get those. The
    // derived members are rebuilt either way.
    void Update_UserConv(int bReset);

    // ---- mappings ----
    // User to unit positions in place; an empty list stays empty, any other
    // must hold n values.
    void User2Unit_Axis(CMyArray<double>& positions, int bOffset) const;
    void Unit2User_Axis(const CMyArray<double>& unit, CMyArray<double>& out, int bOffset) const;
    void User2Unit_Coord(C_CoordConv_2::tTarget& target) const;
    void Unit2User_Coord(C_CoordConv_2::tTarget& target) const;
    // The first three components of [x y z 1] * m.
    static void Trans_Point(const CMatrix& m, CMyPoint<3>& point);

    // ---- single-pose conversions ----
    // The pose of pTarget (user coordinates; null: the tool target) at the
    // user positions, in user coordinates.
    C_CoordConv_2::tTarget Convert_Axis2Coord(CMyArray<double> positions, const C_CoordConv_2::tTarget* pTarget,
                                              int bOffset) const;
    // User positions at which the tool target reaches target (user
    // coordinates), near limit (user axes); empty when there is none.
    CMyArray<double> Inv_RotateUnitRound(C_CoordConv_2::tTarget target, C_CoordConv_2::tLimit limit,
                                         int bOffset) const;
    // Carries point (user coordinates) rigidly from pose from to pose to.
    void TargetTransfer(CMyArray<double> from, CMyArray<double> to, CMyPoint<3>& point) const;
    // pKinds: the chain's kinds in unit order; pTarget: the chain's own tool
    // at zero unit axes, unit coordinates. Returns 1.
    int GetConvAxisProp(CMyArray<int>* pKinds, C_CoordConv_2::tTarget* pTarget) const;

    // ---- outline inverses and the optic-centre correction (coordconv2user_outline.cpp) ----
    // The translation axes (user order) that bring the tool target's point
    // to point (user coordinates) with every rotation axis held at its
    // entry of positions (user axes). 1 with out filled; 0 with out empty
    // when there is no such pose.
    int Inv_LockRotateAxis_1(CMyArray<double> positions, CMyPoint<3>& point, CMyArray<double>& out) const;
    // Pose by pose: row k of rows gives six values, map[j] the row entry of
    // component j (vector x, y, z, point x, y, z; -1: 0). Each solution (user
    // axes) is the reference of the next. 1 with one list per row in out; 0
    // at the first row without solution (out then holds unit positions up
    // to it). The int list and the last int have no effect.
    int Inv_Outline2AxisPos(C_CoordConv_2::tLimit limit, CMyArray<CMyArray<double>> rows, CMyArray<int>& unused,
                            CMyArray<int>& map, CMyArray<CMyArray<double>>& out, int unusedFlag) const;
    // The whole target sequence (user coordinates, one vector and one point
    // each) through the chain's outline inverse with the tool target; rows
    // of cAxisPos come back in user axes. bOutline 1: cOutLineBuffer becomes
    // the outline of those rows at their line times, 0: empty. 0 with
    // cAxisPos 0 x 0, an empty buffer and the chain's reason in strMsg.
    int Inv_Outline2AxisPos2(C_CoordConv_2::tInv_Outline2AxisPos2_Param& param, int bOutline) const;
    // Maps every target with m in one batch: vectors as m(V) - m(0). Later
    // targets are mapped in the first target's counts.
    static void User2Unit_CoordArray(const CMatrix& m, CMyArray<C_CoordConv_2::tTarget>& targets);
    // Every point p becomes the first three components of [p 1] * m, all
    // points in one matrix product (matrix lists from a pool kept for the
    // life of the library).
    static void Trans_PointArray(const CMatrix& m, CMyArray<CMyPoint<3>>& points);
    // Calibrates the optic centre from poses in user axes (order and scale;
    // the user offsets are not taken off), then makes the tool point the
    // calibrated optic point and the user frame a pure translation that puts
    // the calibrated target at the user origin; the target offset points are
    // applied once. 0 with the layer unchanged when the calibration fails.
    int ModifyTargetPoint_OpticCenter(CMyArray<CMyArray<double>> poses, CMyVector<3> view,
                                      C_CoordConv_2::tCalTargetPoint_Export& result);

    // ---- jog planning (coordconv2user_jog.cpp) ----
    // Plans the tool's jog on both sides of the current pose, straight along
    // pVector or about the axis (pRotatePoint, pVector), as two outline
    // inverses run in parallel, and joins them into one outline whose line
    // time runs from the far end of the negative side; at fCurLineTime it
    // passes through gfAxisPos. Returns 1; a zero direction, a rotary range
    // of 0, a distance beyond the range or a side without solution raise the
    // report with the outputs unwritten (fLimit may already be clamped).
    int GenJog(tGenJog_Param& param) const;

    // ---- stored forms ----
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
    void IteratorAutoSave2Table(tDataBase& db) override;
    // 0 (the layer unchanged) when the table does not read or is refused.
    int LoadTableBin(const CMyArray<char>& bytes, int bVerify);
    // The file's bytes through LoadTableBin; 0 also when it cannot be read.
    int LoadTableFile(const WCHAR* path, int bVerify);
    using CAutoSave2Table::SaveTableBin;
    using CAutoSave2Table::SaveTableFile;

private:
    // The chain's calibration with the poses mapped to unit axes without
    // the user offsets.
    int CalTargetPoint_OpticCenter(CMyArray<CMyArray<double>> poses, CMyVector<3> view,
                                   C_CoordConv_2::tCalTargetPoint_Export& result);
    // The three lists of limit to unit axes (offset flag bOffset); a range
    // that a negative scale turned round is put the right way again.
    void User2Unit_Limit(C_CoordConv_2::tLimit& limit, int bOffset) const;
    // The offset points last added to m_cTarget_User (not stored).
    CMyArray<CMyPoint<3>> m_gcAppliedTargetOffset;
    int m_nTableRefused = 0;  // set by a table read that refused the matrix
};
