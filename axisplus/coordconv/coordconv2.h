// C_CoordConv_2: a conversion chain kept in the memory form of AxisLink's
// space convertor (ConvBuffer), beside the kind of every axis, the tool
// target at the zero pose (every axis at 0) and the offsets given when the
// chain was loaded. The form can hold a calibrated chain that the tConv list
// of C_CoordConv_Extend cannot express.
//
// - Records and persistence: tTarget, tLinerConv, tLimit, the outline
//   record, the optic-centre result; the serializer form and the auto-saved
//   table form (the matrix goes into the table as Row, Col and a flat list).
// - Loading: Add with a tLinerConv builds the chain axis by axis in the
//   convertor and keeps its memory form; Add with a C_CoordConv_Extend turns
//   its entries into a tLinerConv first.
// - Upload: before every conversion the chain, a reference target and (for
//   inverse conversions) the range are loaded into conversion slot
//   m_iConversionSlot of a borrowed controller object.
//
// Units: rotation axes count in turns; Unit2Arc and Arc2Unit convert rotary
// entries between turns and radians.
//
// Broken preconditions raise the assertion report (CMy_Assert_Exception).
// One object serves one thread at a time; the controller objects come from
// cVovoziVuzodoverPool(), one per operation.
#pragma once

#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/autosave2table.h"
#include "basekit/serialize/structserialize.h"

class DEZUvavevUzavurodu;
class C_CoordConv_Extend;

class C_CoordConv_2 : public CStructSerialize_Base, public CAutoSave2Table {
public:
    // The tool's vectors and points. Flattened: every vector's x, y, z, then
    // every point's x, y, z.
    class tTarget : public CStructSerialize_Base, public CAutoSave2Table {
    public:
        CMyArray<CMyVector<3>> Vector;
        CMyArray<CMyPoint<3>> Point;

        tTarget() = default;
        tTarget(const tTarget&) = default;
        tTarget& operator=(const tTarget&) = default;

        // 1 when the point lists, then the vector lists, have equal counts
        // and every coordinate agrees by IsNearlyEqual (the other target's
        // coordinate decides between the absolute and the relative test).
        int BeSame(const tTarget& o) const;
        // 1 when both hold as many points and as many vectors.
        int BeSameSize(const tTarget& o) const;
        // (vectors + points) * 3.
        int Get_Data_Count() const;
        // Get_Data_Count entries: 0 for vector coordinates, 1 for point ones.
        CMyArray<int> Get_PointMask() const;

        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
        void IteratorAutoSave2Table(tDataBase& db) override;
    };

    // The input of Add with a tLinerConv: the first four lists have one
    // entry per axis (base to tool).
    struct tLinerConv {
        CMyArray<int> gnBeRotate;  // 1 rotation, 0 translation
        CMyArray<CMyVector<3>> gcAxisVector;
        CMyArray<CMyPoint<3>> gcRotatePoint;  // translation axes have an unused entry
        CMyArray<double> gfScaleK;
        CMyArray<CMyVector<3>> gcOrgTargetVector;
        CMyArray<CMyPoint<3>> gcOrgTargetPoint;
    };

    // Reference positions and range of an inverse conversion, axis units;
    // an empty limit list leaves that side unlimited.
    struct tLimit {
        CMyArray<double> gfRefAxisPos;
        CMyArray<double> gfMinAxisPos;
        CMyArray<double> gfMaxAxisPos;
    };

    // Input and results of the outline inverse.
    struct tInv_Outline2AxisPos2_Param {
        tLimit cLimit;
        CMyArray<tTarget> gcTarget;
        tTarget* pOrgTarget = nullptr;  // not owned; null: the chain's OrgTarget
        CMyArray<double> gfSectionTime;
        CMyArray<int> gnSectionIndex;
        CMyStringW strMsg;
        CMyMatx cAxisPos;
        CBuffer cOutLineBuffer;
    };

    // Result of the optic-centre calibration. The vector and the error
    // start as NaN (unset), the points at (0, 0, 0).
    class tCalTargetPoint_Export : public CStructSerialize_Base, public CAutoSave2Table {
    public:
        CMyPoint<3> cTargetPoint;
        CMyPoint<3> cModifyOrgTargetPoint;
        CMyVector<3> cModifyOrgTargetVector;
        double fMaxAbsError;
        CMyArray<double> gfViewDistanceError;

        tCalTargetPoint_Export();
        tCalTargetPoint_Export(const tCalTargetPoint_Export&) = default;
        tCalTargetPoint_Export& operator=(const tCalTargetPoint_Export&) = default;

        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
        void IteratorAutoSave2Table(tDataBase& db) override;
    };

    CMyMatx m_cMatx_ModifyTarget_OpticCenter;
    tCalTargetPoint_Export m_cResult_ModifyTarget_OpticCenter;
    int m_iConversionSlot = 0;  // not serialized
    __int64 m_nStationID = 0;   // not serialized; 0 after a tLinerConv or chain load
    CBuffer ConvBuffer;         // the convertor's memory form; empty: no chain
    CMyArray<int> bRotateAxis;  // per axis: 1 rotation, 0 translation; empty: no chain
    tTarget OrgTarget;
    CMyArray<CMyVector<3>> gcRotatePointOffset;
    CMyArray<CMyVector<3>> gcTargetPointOffset;  // one per OrgTarget point, or empty

    C_CoordConv_2() = default;
    // Copies everything, the slot, the station id and both offset lists included.
    C_CoordConv_2(const C_CoordConv_2&) = default;
    // CopyChain, then the optic-centre matrix and result; the destination
    // keeps its conversion slot and both offset lists.
    C_CoordConv_2& operator=(const C_CoordConv_2& o);
    // Takes over m_nStationID, ConvBuffer, bRotateAxis and OrgTarget.
    void CopyChain(const C_CoordConv_2& o);

    int Get_Axis_Count() const { return bRotateAxis.GetSize(); }

    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
    // A loaded table whose matrix list does not hold Row * Col values leaves
    // the matrix as it was (traced) and makes the table loads below return 0.
    void IteratorAutoSave2Table(tDataBase& db) override;
    int LoadTableBin(const CMyArray<char>& bytes, int bVerify);
    int LoadTableFile(const WCHAR* path, int bVerify);
    // 1 when the last table read of this chain, alone or as a row of an
    // enclosing table, refused the matrix.
    int TableMatrixRefused() const { return m_nTableMatrixRefused; }
    using CAutoSave2Table::SaveTableBin;
    using CAutoSave2Table::SaveTableFile;

    // ---- loading ----
    // Builds the chain in the convertor and keeps its memory form; sets
    // m_nStationID to 0 and OrgTarget from the target lists. Every check
    // (equal counts, kinds 0 and 1) runs before anything changes; the offset
    // lists keep their content.
    void Add(tLinerConv conv);
    // The entries of chain as a tLinerConv: offset k is added to the point of
    // the k-th rotation axis (extra offsets are ignored); targets must be
    // bound to the last axis (kind 4 gives a point and a vector); an empty
    // scale list gives scales of 1.0.
    void Add(const C_CoordConv_Extend& chain, const CMyArray<CMyVector<3>>& rotatePointOffsets);
    // By station id. The id already held: 1 at once, nothing changes. Ids 1
    // to 10: the station's four tables (coordconv2_station.h); any fault in
    // them returns 0 with the object exactly as it was. Other ids: the chain
    // of that id in the chain store (coordconv2_store.h), 0 when there is
    // none. pOffsets (null: none) holds triples, first one per rotation
    // axis in axis order, then one per target point; each value must be 0
    // or a normal double within +-1e20 (the report otherwise, before
    // anything changes). Station tables record the offsets; stored chains
    // get them added to their rotation and target points, and the target
    // offsets recorded. 1 when the chain is in place; m_nStationID = id.
    int Add(__int64 nStationID, const double* pOffsets);
    static tLinerConv ToLinerConv(const C_CoordConv_Extend& chain, const CMyArray<CMyVector<3>>& rotatePointOffsets);

    // ---- upload into conversion slot m_iConversionSlot ----
    // The chain; requires axes and a non-empty ConvBuffer.
    void AddBuffer2Controller(DEZUvavevUzavurodu& controller) const;
    // All vectors of target and its first k points (k = points of
    // OrgTarget), each as a target and as a forward entry bound to the last
    // axis, with the target-point offsets added to the copy.
    void AddTarget2Controller(DEZUvavevUzavurodu& controller, tTarget target) const;
    // The range: rotary limits in radians; an empty side is unlimited.
    void AddLimit2Controller(DEZUvavevUzavurodu& controller, tLimit limit) const;

    // Rotary entries times 2 pi; an empty list comes back empty, any other
    // must hold one value per axis.
    CMyArray<double> Unit2Arc(CMyArray<double> values) const;
    // Rotary entries divided by 2 pi, in place; requires one value per axis.
    void Arc2Unit(CMyArray<double>& values) const;

    // ---- conversions (each borrows its own controller object) ----
    // The pose of pTarget (null: OrgTarget) at positions (axis units), in
    // the shape of OrgTarget. Without axes: a copy of the target, unconverted.
    tTarget Conv_RotateUnitRound(CMyArray<double> positions, const tTarget* pTarget) const;
    // Axis positions (axis units) at which pOrgTarget (null: OrgTarget)
    // reaches target, searched near limit.gfRefAxisPos within the range;
    // empty when there is none. A pose that is reachable only outside the
    // range shows "输入的位置受限于输入轴限位 , 无解".
    CMyArray<double> Inv_RotateUnitRound(const tTarget& target, tLimit limit, const tTarget* pOrgTarget) const;
    // ---- outline inverse ----
    // Pose by pose with Inv_RotateUnitRound, each solution the reference of
    // the next: 1 when every pose solved (out: one row per pose), else 0 at
    // the first pose without solution (later rows not written).
    int Inv_Outline2AxisPos(const tTarget* pOrgTarget, tLimit limit, CMyArray<tTarget> targets,
                            CMyArray<CMyArray<double>>& out) const;
    // The whole path as one outline through the convertor's outline service.
    // 1 with cAxisPos (rows of the axis outline, axis units), gfSectionTime
    // (their line times), gnSectionIndex (the rows at which the given poses'
    // section times are reached) and cOutLineBuffer (the axis outline as
    // outline-slot data). 0 with strMsg set and those four as they were.
    int Inv_Outline2AxisPos2(tInv_Outline2AxisPos2_Param& param) const;
    // 1 when no two consecutive vectors point more than 179.9 degrees apart.
    static int InvCheck_ZeroCrossing(const CMyArray<CMyVector<3>>& vectors);
    // The section-index cursor: for each entry of indices (non-decreasing,
    // the report otherwise), the first row of times at or after
    // sectionTimes[index], or the row before it when that one falls short
    // by at most 1e-6. The cursor carries over; a time beyond the last row
    // is the report.
    static CMyArray<int> SectionRows(const double* times, int nPoint, const CMyArray<double>& sectionTimes,
                                     const CMyArray<int>& indices);

    // pKinds: bRotateAxis. pLinerConv: the axis part probed by forward
    // conversions (rotation axes: centre and unit normal of the circle of the
    // first tool point over a quarter and a half turn; translation axes: the
    // travel for one unit, point NaN; scales 1.0); its target lists are
    // left alone. Returns 1.
    int GetConvAxisProp(CMyArray<int>* pKinds, tLinerConv* pLinerConv) const;

    // ---- optic-centre calibration and target transfer (coordconv2_calib.cpp) ----
    // Calibrates the optic whose viewing direction in the tool frame is view
    // (used as given) from poses (axis units) at which it sees one fixed
    // target: a linear fit, the convertor's search, the fit once more as the
    // depth test. The poses in radians become m_cMatx_ModifyTarget_OpticCenter.
    // An equal chain (BeSameConv) with an equal pose matrix in the
    // process-wide cache answers at once. 1 with result set (also after a
    // warning box); 0 for fewer than 4 poses ("输入姿态数量应大于 4 .",
    // result's fMaxAbsError NaN, the cache untouched). No pose, an empty
    // pose, poses of unequal size or of a size other than the axis count:
    // the report.
    int CalTargetPoint_OpticCenter(CMyArray<CMyArray<double>> poses, CMyVector<3> view,
                                   tCalTargetPoint_Export& result);
    // 1 when both chains have equal axis counts and convert every axis at
    // 0, at a quarter and at half a turn to the same targets.
    int BeSameConv(const C_CoordConv_2& o) const;
    // Carries target rigidly with the tool from posA to posB (axis units):
    // points through the tool frame at posA, vectors as components along
    // the tool frame at posB.
    void TargetTransfer2(CMyArray<double> posA, CMyArray<double> posB, tTarget& target) const;
    // The same for one point.
    void TargetTransfer(CMyArray<double> posA, CMyArray<double> posB, CMyPoint<3>& point) const;

private:
    int m_nTableMatrixRefused = 0;  // set by a table load that refused the matrix
    // The calibration's fit of r from the poses (axis units); loads c with the
    // fit's chain for the search. Returns the spread of the distances.
    double CalTargetPoint_Fit(tCalTargetPoint_Export& r, const CMyArray<CMyArray<double>>& poses,
                              DEZUvavevUzavurodu& c) const;
};
