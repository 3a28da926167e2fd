// CCurve_Format: a whole curve as a JSON curve file (UTF-16LE, tabs), and the
// routines around it: the executor that builds and runs a file on controller
// 0 through the exported curve functions, the radius compensation of plane
// curves, and the smoothing smoke test.
//
// File layout (key order = member order below):
//   CCurve_Format     msg, export, thread_curve, thread_trig, curve_list,
//                     speed_list, mark_conv, trig_list, ex_var
//   CCurve_SmoothCurve smooth_curve, nWaitItem (-1 segment, 10 time, 12 axis
//                     state), nWaitTarget, fWaitVal
//   CCurve_Point      user_index, vector, pos2vector, point, pos2point,
//                     line_vel, end_vel, speed_index, point_index, length_pos
//   CSpeedParam       line_vel, end_vel, axis_id, axis_vel, axis_acc, axis_jerk
//   CTrig             start_ref_point, start_pos_offset, end_ref_point,
//                     end_pos_offset, trig_count, trig_pos_step, time_offset,
//                     target_prop, target_index, target_var, target_var_ex
//   CMark_Conv        mark_src, mark_dst, mark_err (an output: dropped on
//                     reading, recomputed before writing)
// The first record of each class that the process writes carries comment
// members ("//key": text) ahead of its keys; readers skip them.
//
// A curve file is outside input: the routines refuse a file they cannot use
// with result 0, no output file and a trace line naming the routine and the
// reason; they never end the program on a file's content.
#pragma once

#include <atomic>
#include <cmath>
#include <limits>

#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"
#include "platform/win/wintypes.h"

// Writes record to path as indented JSON (EnableTab(1)). 1 written; 0 when
// the file cannot be written or the record refuses to be written (mark lists
// that cannot be fitted; traced), the file then left as it was.
int SaveStruct2JsonFile(CStructSerialize_Base& record, const WCHAR* path);
// Reads record from path: 0 when the file cannot be read or parsed (the
// record untouched). When read and save_path is given and not empty, writes
// the record there with SaveStruct2JsonFile and returns that result; else 1.
int LoadStructFromJsonFile(CStructSerialize_Base& record, const WCHAR* path, const WCHAR* save_path = nullptr);

class CCurve_Format : public CStructSerialize_Base {
public:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    // Trigger kinds (CTrig::target_kind); 6 is any other target_prop text.
    enum { kIoOut = 0, kIoOutPulse = 1, kAxisRun = 2, kAxisIncRun = 3, kAxisStop = 4, kSetReg = 5, kUndefined = 6 };
    // Curve entry kinds (CCurve_SmoothCurve::nWaitItem).
    enum { kSegment = -1, kWaitTime = 10, kWaitAxisState = 12 };

    // A speed template, chosen by a point's speed_index.
    class CSpeedParam : public CStructSerialize_Base {
    public:
        double line_vel = 0.0;  // used where a point gives no positive line_vel
        double end_vel = 0.0;   // used where a point gives no positive end_vel
        CMyArray<int> axis_id;
        CMyArray<double> axis_vel;
        CMyArray<double> axis_acc;
        CMyArray<double> axis_jerk;

        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        // The template record: line_vel 10, end_vel 1, axes 0..2, limits 100.
        int GenProto();
    };

    class CCurve_Point : public CStructSerialize_Base {
    public:
        int user_index = 0;
        CMyArray<double> point;       // positions, one per axis of the speed record
        CMyArray<double> pos2point;   // the point through axis positions (not converted)
        CMyArray<double> vector;      // a tool vector given directly
        CMyArray<double> pos2vector;  // the vector through axis positions (not converted)
        double line_vel = 0.0;        // not above 0: the speed record's
        double end_vel = 0.0;         // not above 0: the speed record's
        int speed_index = -1;
        int point_index = 0;       // output: index in the built curve
        double length_pos = 0.0;   // output: line-length position
        CSpeedParam speed;         // effective speed record (not in the file)

        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        // Template point number counter (0..3, the unit square); counter then
        // increments. 0 for a counter outside 0..3 (nothing changed).
        int GenProto(int& counter);
    };

    class CCurve_SmoothCurve : public CStructSerialize_Base {
    public:
        CMyArray<CCurve_Point> smooth_curve;
        int nWaitItem = kSegment;
        int nWaitTarget = -1;
        double fWaitVal = kNaN;

        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        // A template segment of two points from counter (see CCurve_Point).
        int GenProto(int& counter);
    };

    class CTrig : public CStructSerialize_Base {
    public:
        int start_ref_point = -1;
        double start_pos_offset = kNaN;
        int end_ref_point = -1;
        double end_pos_offset = kNaN;
        int trig_count = -1;
        double trig_pos_step = kNaN;
        double time_offset = kNaN;
        CMyStringW target_prop;
        int target_index = -1;
        double target_var = kNaN;
        CMyArray<double> target_var_ex;
        int target_kind = kUndefined;  // from target_prop (not in the file)

        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        // The template trigger (io_out 0 at point 0); 0 for a counter other than 0.
        int GenProto(int& counter);
        // The text of a kind 0..5, or null.
        static const char16_t* KindText(int kind);
        // The kind of a text: exact comparison, 6 for any other text.
        static int KindOf(const CMyStringW& text);
    };

    class CMark_Conv : public CStructSerialize_Base {
    public:
        CMyArray<CMyPoint<3>> mark_src;
        CMyArray<CMyPoint<3>> mark_dst;
        CMyArray<double> mark_err;  // per pair: distance left after the rigid fit

        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        // Fits mark_src onto mark_dst and fills mark_err. 1 done; 0 when the
        // lists cannot be fitted (unequal lengths, two pairs with equal points,
        // a failed fit): why receives the reason, the lists are unchanged.
        int Conv(CMyStringW* why = nullptr);
        // The template pair: one point (0, 0, 0) on both sides.
        int GenProto();
    };

    CMyStringW msg;
    int nExport = 0;  // key "export"
    int thread_curve = -1;
    int thread_trig = -1;
    CMyArray<CCurve_SmoothCurve> curve_list;
    CMyArray<CSpeedParam> speed_list;
    CMyArray<CMark_Conv> mark_conv;
    CMyArray<CTrig> trig_list;
    CMyArray<double> ex_var;

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;

    // Fills the record with the template (two segments over the unit square,
    // one speed record, two io_out triggers, one mark pair). 1.
    int GenProto();
    // Every entry after the first starts at the last point of the one before
    // (a copy inserted unless its first point already equals it in point and
    // vector); that first point's user_index becomes 0. 1; 0 when an entry
    // without points is followed by another (why receives the reason).
    int Connect_SmoothCurve(CMyStringW* why = nullptr);
    // One row per point: entry index, then the point's first three values
    // (0.0 where it holds fewer).
    void Curve2Matx(CMyMatx& matrix) const;

    // Builds the file's curve on controller 0 through the exported curve
    // functions, runs it when export is 1, and writes the file with point
    // indices, length positions and mark errors to out_path. 1 written; 0 for
    // an empty out_path, a file refused (traced) or a failed write.
    static int Exec_File(const WCHAR* in_path, const WCHAR* out_path);
    // Offsets the plane curves of the file at in_path by the radius ex_var[0]
    // (connecting arcs at outer corners) into a new file at out_path. 1
    // written; 0 when the file is refused (traced) or cannot be written.
    static int Curve_Radius_Compensation(const WCHAR* in_path, const WCHAR* out_path);
    // The smoothing smoke test: searches the largest smoothing tolerance that
    // keeps two points of a fixed outline. Paths are ignored. 1.
    static int Test(const WCHAR* in_path, const WCHAR* out_path);
};

// Comment flags, one per class, process-wide: 1 until the first write of
// that class ends. Tests reset them to see comments again.
struct CCurveFormat_CommentFlags {
    std::atomic<int> format{1}, smooth_curve{1}, point{1}, speed{1}, trig{1}, mark{1};
    void ResetAll() {
        format = smooth_curve = point = speed = trig = mark = 1;
    }
};
CCurveFormat_CommentFlags& CurveFormat_CommentFlags();

// Observer of the smoothing test (tests): called with every tolerance tried
// and the number of points it kept (pNumbered null), and once at the end with
// the last tolerance and the numbered point matrix. Null: nothing recorded.
using CurveFormat_TestObserver = void (*)(double tolerance, int nKept, const CMyMatx* pNumbered, void* ctx);
void CurveFormat_SetTestObserver(CurveFormat_TestObserver f, void* ctx);
