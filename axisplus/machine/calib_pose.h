// CBJ_Test: the mechanical calibration-pose record and its runs.
//
// The poses come from a curve of the curve editor (one run per command after
// the first; a pose is a direction, a position and a speed). Cal turns every
// run into a planned motion of a machine of one rotary axis (about z) and two
// linear axes (x, y) through conversion slot 0 of the record's own AxisLink
// object, which never connects; Execuse plays the runs one after another on a
// controller thread through AxisLinkPort(), optionally with a follower axis
// on a second thread that tracks the line time of each run.
//
// Broken preconditions of the record's data, and a run the conversion
// cannot reach, raise the assertion report; Execuse computes every run
// before it emits anything, so a failing run plays nothing at all.
//
// One record serves one caller thread: construct, ImportCurve, Execuse,
// destroy. Only the run counter is shared by the process.
#pragma once

#include <atomic>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/serialize/structserialize.h"

class CCurve_Edit;

class CBJ_Test : public CStructSerialize_Base {
public:
    // One pose handed to the outline library: direction x, y, z, position x, y, z.
    struct tOutline {
        double fVector[3] = {0.0, 0.0, 0.0};
        double fPos[3] = {0.0, 0.0, 0.0};
        // Equal when all six values are equal bit for bit.
        bool operator==(const tOutline& other) const;
    };
    // A pose of a run: the six values and the speed.
    struct tOutline_V : tOutline {
        double fVel = 0.0;
    };

    int nAxisCount = 3;                       // machine axes; every per-axis list holds this many
    CMyArray<CMyArray<tOutline_V>> gcOutline;  // the runs, one pose list each
    CMyArray<double> gfMechOffset;            // rotary-axis point (x, y, z), then the tool's target point
    CMyArray<int> gnAxisID;                   // rotary axis, then the two linear axes
    CMyArray<double> gfAxisRatio;             // converted value -> controller units, per axis
    CMyArray<double> gfMaxVel;
    CMyArray<double> gfMaxAcc;
    CMyArray<double> gfMaxJerk;
    int nFollowAxis = 0;        // follower axis
    double fFollowRatio = 0.0;  // follower distance per unit of line time; 0: no follower
    DEZUvavevUzavurodu m_cControler;           // private outline and conversion slots, never connected
    CMyArray<CMyArray<double>> gcCalibPose;    // "机械标定姿态"

    CBJ_Test();
    ~CBJ_Test() override;
    CBJ_Test(const CBJ_Test&) = delete;
    CBJ_Test& operator=(const CBJ_Test&) = delete;

    // Takes the runs, the conversion values and the speed limits of the
    // curve editor (which records the curve first). Returns 1.
    int ImportCurve(CCurve_Edit& edit);
    // Computes every run: buffers[j] the planned axis outline of run j as
    // outline-slot data, starts[j] its start axis position (both empty for a
    // run of one pose). Returns 1.
    int Cal(CMyArray<CBuffer>& buffers, CMyArray<CMyArray<double>>& starts);
    // Plays the runs on thread iThread; with a ratio other than 0, axis
    // nFollow on thread iFollowThread follows the line time of each run.
    // Returns 1 once everything is appended (it does not wait).
    int Execuse(int iThread, int iFollowThread, int nFollow, double fRatio);

    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

    // The process-wide run counter (100 at load); each played run takes two
    // steps of it.
    static std::atomic<int>& RunCounter();
};
