// C_CoordConv_Extend: a serial mechanism as a chain of conversion axes
// (translations along a direction, rotations about a line) and the targets
// it carries (tool points, tool vectors, tool points with a frame), all
// stated once at the zero pose, where every axis stands at 0.
//
// - Records and builders: the entry tConv, the optic-centre result
//   tCalTargetPoint_Export, the jog record tJogParam; equality and the
//   serialized form.
// - Forward conversion: axis positions to the world pose of the targets,
//   computed here alone (Conv in radians, Conv_RotateUnitRound in turns),
//   the frames of every axis (Conv_WithCoord), the axis lock that folds
//   axes held at fixed positions into a shorter chain, and the translation
//   of the whole chain.
// - Upload and inverse: the chain loaded into conversion slot 0 of an
//   unconnected DEZUvavevUzavurodu (Add2Controller) and solved there for
//   wanted targets (Inv1/Inv3: one pose, in turns; Inv0: many poses, in
//   radians, one upload). The error texts
//   returned are the controller object's own (its convertor's message
//   buffer): valid until that object's next failed conversion, never freed
//   by the caller.
//
// Units: a translation axis moves position / scale; a rotation axis turns
// position / scale radians (Conv, Inv0) or position / scale turns
// (Conv_RotateUnitRound, Inv1, Inv3, the limits). A target bound to axis b
// is moved by axes 0 to b; a target bound to -1 is never moved.
//
// Broken preconditions raise the assertion report (CMy_Assert_Exception);
// the chain is then unchanged. No lock is taken: the chain is a value that
// one thread uses at a time, and the caller owns the controller object for
// the whole call.
#pragma once

#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "axisplus/math/zrmatx.h"
#include "basekit/containers/myarray.h"
#include "basekit/serialize/structserialize.h"
#include "platform/win/wintypes.h"

class DEZUvavevUzavurodu;
class CConvertorCalls;

class C_CoordConv_Extend : public CStructSerialize_Base {
public:
    // Kinds of an entry.
    enum : int {
        kTranslationAxis = 0,
        kRotateAxis = 1,
        kTargetPoint = 2,
        kTargetVector = 3,
        kTargetPointWithCoord = 4,
    };

    // One entry: an axis (kinds 0, 1) or a target (kinds 2, 3, 4).
    struct tConv : public CStructSerialize_Base {
        int nType = -1;      // kind; every producer sets it
        int nBindAxis = -1;  // a target's carrying axis; -1 none
        CMyVector<3> cVector;  // axis direction or target vector; NaN by default
        CMyPoint<3> cPoint;    // point on a rotation axis or target point; NaN by default
        CMyArray<CMyVector<3>> gcCoordVector;  // kind 4: the frame carried with the point

        tConv();
        tConv(const tConv&) = default;
        tConv& operator=(const tConv&) = default;

        // 1 when kind and bound axis are equal and vector, coordinate vectors
        // and point are nearly equal (IsNearlyEqual per component; a vector
        // or point undefined on both sides counts as equal).
        int operator==(const tConv& o) const;
        int operator!=(const tConv& o) const { return 1 - operator==(o); }

        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
    };

    // Result of the optic-centre calibration. The vector and the error
    // start as NaN (unset), the points at (0, 0, 0).
    struct tCalTargetPoint_Export : public CStructSerialize_Base {
        CMyPoint<3> cTargetPoint;
        CMyPoint<3> cModifyOrgTargetPoint;
        CMyVector<3> cModifyOrgTargetVector;
        double fMaxAbsError;
        CMyArray<double> gfViewDistanceError;

        tCalTargetPoint_Export();
        tCalTargetPoint_Export(const tCalTargetPoint_Export&) = default;
        tCalTargetPoint_Export& operator=(const tCalTargetPoint_Export&) = default;

        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
    };

    // One jog outline (not serializable).
    struct tJogParam {
        double fLen_Start = 0.0;
        double fLen_Total = 0.0;
        int nOutLineSlot = -1;
        CMyArray<char> gcOutLineData;
    };

    // The chain; every member public, the chain is copied whole.
    CMyArray<tConv> m_gcConv;       // axes in chain order; n = count
    CMyArray<tConv> m_gcOrgTarget;  // targets at the zero pose
    CMyArray<double> m_gfScaleK;    // per axis: axis units per chain unit
    CMyArray<double> m_gfAxis_CalibMin;
    CMyArray<double> m_gfAxis_CalibMax;
    CMyMatx m_cMatx_ModifyTarget_OpticCenter;
    CMyArray<double> m_gfMin_Pos;  // per axis, axis units; empty = unlimited
    CMyArray<double> m_gfMax_Pos;
    tCalTargetPoint_Export m_cResult_ModifyTarget_OpticCenter;
    CMyArray<double> m_gfInit_Pos;  // copied with the chain, not serialized

    C_CoordConv_Extend() = default;
    C_CoordConv_Extend(const C_CoordConv_Extend&) = default;
    C_CoordConv_Extend& operator=(const C_CoordConv_Extend&) = default;
    ~C_CoordConv_Extend() override = default;

    int GetAxisCount() const { return m_gcConv.GetSize(); }

    // ---- building ----
    // Axis directions are normalised (a zero direction becomes NaN). A bound
    // axis of -1 becomes n - 1, the last axis added so far.
    void AddTranslationAxis(CMyVector<3> vector);
    void AddRotateAxis(CMyVector<3> vector, CMyPoint<3> point);
    void AddOrgTargetVector(int bindAxis, CMyVector<3> vector);
    void AddOrgTargetPoint(int bindAxis, CMyPoint<3> point);
    void AddOrgTargetPointWithCoord(int bindAxis, CMyPoint<3> point, CMyArray<CMyVector<3>> coordVectors);
    void AddOrgTarget(tConv entry);
    void Set_MinMax_Pos(CMyArray<double> minPos, CMyArray<double> maxPos);

    // 1 when axes, targets and scale factors are equal; nothing else counts.
    int operator==(const C_CoordConv_Extend& o) const;
    int operator!=(const C_CoordConv_Extend& o) const { return 1 - operator==(o); }

    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

    // ---- forward conversion ----
    CMyArray<tConv> Conv(CMyArray<double> positions) const;
    CMyArray<tConv> Conv_RotateUnitRound(CMyArray<double> positions) const;
    // points[i], frames[i]: the point and frame (x, y, z) of axis i, then one
    // entry per point target (kind 2) in list order.
    void Conv_WithCoord(CMyArray<double> positions, CMyArray<CMyPoint<3>>& points,
                        CMyArray<CMyArray<CMyVector<3>>>& frames) const;
    CMyArray<double> Arc2Unit(CMyArray<double> values) const;
    CMyArray<double> Unit2Arc(CMyArray<double> values) const;
    void TranslateAllConv(CMyVector<3> offset);
    // Axes with flag 1 are held at their position (turns for rotations, no
    // scale) and folded into the later axes and the targets they carry. A
    // target bound before a locked axis keeps its pose and its index.
    C_CoordConv_Extend LockAxis_RotateRoundUnit(CMyArray<int> lockFlags, CMyArray<double> positions) const;

    static CMyPoint<3> MovePointAlongAxis(double d, CMyVector<3> v, CMyPoint<3> p);
    static CMyPoint<3> RotatePointAroundLine(double theta, CMyVector<3> v, CMyPoint<3> c, CMyPoint<3> p);
    static CMyVector<3> RotatePointAroundAxis(double theta, CMyVector<3> v, CMyVector<3> w);
    static CZR_Matx<double, 3, 3> AxisAngleRotationMatrix(CMyVector<3> k, double theta);

    // ---- upload into conversion slot 0 ----
    // Limits in axis units (turns for rotations); empty lower limits load
    // the whole double range. Returns 1; every broken precondition is
    // reported before the first call on the controller object. The second
    // form makes the same calls through a convertor interface (tests).
    int Add2Controller(DEZUvavevUzavurodu& controller, CMyArray<double> minPos, CMyArray<double> maxPos) const;
    int Add2Controller(CConvertorCalls& calls, CMyArray<double> minPos, CMyArray<double> maxPos) const;

    // ---- inverse conversion of one pose (turns) ----
    // Wanted targets: one vector per target vector and one point per target
    // point of m_gcOrgTarget (kinds 2 and 3 only), in order within each
    // kind; empty initial positions start from zeros. Null when solved (the
    // solution written), else the convertor's text and the solution kept.
    // The chain's limits are read, not consumed. A pose that solves only
    // without the limits shows "输入的位置受限于输入轴限位 , 无解" and returns
    // the text of the limited attempt; the slot is then left without limits.
    WCHAR* Inv3_RotateUnitRound(DEZUvavevUzavurodu& controller, CMyArray<tConv> targets, CMyArray<double> initPos,
                                CMyArray<double>& solution) const;
    WCHAR* Inv1_RotateUnitRound(DEZUvavevUzavurodu& controller, CMyArray<CMyVector<3>> vectors,
                                CMyArray<CMyPoint<3>> points, CMyArray<double> initPos,
                                CMyArray<double>& solution) const;
    WCHAR* Inv3_RotateUnitRound(CConvertorCalls& calls, CMyArray<tConv> targets, CMyArray<double> initPos,
                                CMyArray<double>& solution) const;
    WCHAR* Inv1_RotateUnitRound(CConvertorCalls& calls, CMyArray<CMyVector<3>> vectors, CMyArray<CMyPoint<3>> points,
                                CMyArray<double> initPos, CMyArray<double>& solution) const;
    // Splits targets into points (kind 2) and vectors (kind 3); another kind
    // is a report. Returns 1.
    static int GetOrgTargetPointVector(CMyArray<tConv> targets, CMyArray<tConv>& points, CMyArray<tConv>& vectors);

    // ---- batch inverse conversion (radians) ----
    // One pose per entry of poses, each with the kinds of m_gcOrgTarget in
    // its order; initial positions empty or n values. Uploads once without
    // limits. Null when every pose solved (result: one row of n positions
    // per pose; no pose gives an empty result), else the convertor's text for
    // the first pose without solution, traced, with the result kept.
    WCHAR* Inv0(DEZUvavevUzavurodu& controller, CMyArray<CMyArray<tConv>> poses, CMyArray<double> initPos,
                CMyArray<CMyArray<double>>& result) const;
    WCHAR* Inv0(CConvertorCalls& calls, CMyArray<CMyArray<tConv>> poses, CMyArray<double> initPos,
                CMyArray<CMyArray<double>>& result) const;
    // Rows of all poses (per pose: vectors of kinds 3 and 4, then points of
    // kinds 2 and 4) and the row width, computed from the chain.
    void ConvTarget2Data(const CMyArray<CMyArray<tConv>>& poses, CMyArray<double>& data, int& width) const;
    // acos of the dot product of every pair of axis directions as stored:
    // (0,1), (0,2) ... (n-2,n-1).
    CMyArray<double> CalAllAxisArc() const;

    // ---- optic-centre calibration and target transfer ----
    // Poses (m rows of n positions, Conv units) at which a device carried by
    // the last axis looks along direction (zero-pose frame, any length)
    // through one fixed mark: the mark, the device's line relative to the
    // last axis, a refined direction and the fit's errors. Stores the pose
    // matrix whenever the input checks pass. 1 when the result came from
    // the process-wide cache (also across runs) or was computed; 0 (with a
    // box and fMaxAbsError NaN, the rest untouched) with fewer than 4 poses.
    int CalTargetPoint_OpticCenter(const CMyArray<CMyArray<double>>& poses, CMyVector<3> direction,
                                   tCalTargetPoint_Export& result);
    // Carries point, rigidly attached to the last axis, from pose fromPos to
    // pose toPos (turn units). Returns 1.
    int TargetTransfer(CMyArray<double> fromPos, CMyArray<double> toPos, CMyPoint<3>& point) const;
    // (1, 0, 0), else (1, 1, 0), else (1, 1, 1): the first with |cos| < 0.99
    // to v; a zero or non-finite v is a report.
    static CMyVector<3> GetUnParallelVector(const CMyVector<3>& v);

    // ---- jog and rotate paths (Conv units: radians for rotations) ----
    // The longest part f (0 to 1) of the straight tool move by direction
    // from positions that Inv0 solves: its 50 rows, evenly spaced from the
    // current pose, or an empty list (f 0) when no part solves. The step
    // search ends when its step falls below 1e-4 (at most 10,000 tries).
    CMyArray<CMyArray<double>> GenJogLine(DEZUvavevUzavurodu& controller, CMyArray<double> positions,
                                          CMyVector<3> direction, double* pFraction) const;
    // The same for a turn about the line through point along rotation (its
    // length the full angle in radians): 200 samples per radian, at least 50.
    // Targets other than points and vectors are a report.
    CMyArray<CMyArray<double>> GenRotateCurve(DEZUvavevUzavurodu& controller, CMyArray<double> positions,
                                              CMyVector<3> rotation, CMyPoint<3> point, double* pFraction) const;
    // Six jog records from user positions (user = unit * scale + offset per
    // axis): entries 0 and 1 along the two directions, entry 2 along the
    // unit of their cross product scaled by the root of their lengths'
    // product, each an outline (outline slot 0 of the controller, packed into
    // gcOutLineData) from as far back to as far forward as solvable, its line
    // position the distance travelled. Entries without a solvable move and
    // entries 3 to 5 stay default. The point is not used.
    CMyArray<tJogParam> GenJogOutline(DEZUvavevUzavurodu& controller, CMyArray<double> userPositions,
                                      const CMyArray<double>& scale, const CMyArray<double>& offset,
                                      CMyVector<3> direction0, CMyVector<3> direction1, CMyPoint<3> point) const;
    // Appends to controller thread insThread of the global controller a
    // looping program, copied to and run by runThread, that moves axes
    // (outline order) to the outline point at line position fLen_Start plus
    // the travel of jogAxis since the program started. The outline goes into
    // outlineSlot, held under that slot's lock until the instruction that
    // reads it has been appended. Returns the instructions appended
    // (13 + axis count), 0 for a record without an outline.
    static int JogOutline2Controller(int insThread, int runThread, const tJogParam& jog, CMyArray<int> axes,
                                     int jogAxis, int outlineSlot);
    // ---- self-tests (every failed comparison is an assertion report) ----
    // iterations rounds of one-pose inverses of the fixture chains A, B and
    // C and of C with its rotations locked, each checked by the forward
    // conversion; every round starts from the positions the previous found.
    static void Test(int iterations);
    // The calibration on simulated noisy poses of this chain (exactly a
    // point and then a vector, both on the last axis); the poses come from
    // a fixed seed, so every run draws the same ones.
    void Test_CalTargetPoint_OpticCenter();
    // Configures axes 0 to 4 and the virtual jog axis 5 (register 10 of
    // thread 1) on thread 0 of the controller behind AxisLinkPort(), loads
    // the first jog outline of fixture chain C from the zero pose along
    // (1, 1, 0) as a program run by thread 1, and moves the jog axis to 1.0.
    // The argument and the chain it is called on are not read.
    void Test2(CMyArray<double> unused);

private:
    CMyArray<tConv> ConvScaled(const CMyArray<double>& positions, double rotateFactor) const;
    // The linear fit of the calibration on r (its direction as start);
    // returns the depth spread.
    double CalTargetPoint_Fit(tCalTargetPoint_Export& r) const;
    // The minimum search on e; 1 when the direction turned by 20 degrees or less.
    int CalTargetPoint_Refine(tCalTargetPoint_Export& e) const;
    // The fraction search of the jog paths over batches built by makeBatch(f).
    template <typename MakeBatch>
    CMyArray<CMyArray<double>> SearchSolvableFraction(DEZUvavevUzavurodu& controller, const CMyArray<double>& positions,
                                                      MakeBatch makeBatch, double* pFraction) const;
};
