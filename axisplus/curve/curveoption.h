// The process-wide tuning values and switches of curve editing.
//
// CurveEdit_Option is the one record of the library: it selects which planner
// the curve editor uses (m_nCurveVersion), how far the second planner plans
// before a query, and the thresholds its stages share. It is constant-
// initialised, so it holds its defaults before any exported call runs; every
// reader reaches it by the name CurveEdit_Option.
//
// Three values change at run time while planner threads read them:
// m_nCurveVersion, m_bRecordTrack and the quiet flag g_bCurveQuiet. They are
// atomics read and written with relaxed order: a plain int written by one
// thread while another reads it would be a data race, and nothing else is
// published through them, so no stronger order is needed. Every other field
// keeps its default for the life of the library.
#pragma once

#include <atomic>

struct tCurveEdit_Option {
    std::atomic<int> m_bRecordTrack{1};   // 1 = the curve editor writes its trajectory records
    int m_nRecordMode = 0;                // 1 = a trajectory record is exported as one block
    std::atomic<int> m_nCurveVersion{0};  // 0 = the editor's own planner, 1 = the embedded planner 2
    int m_nLengthPosState = 2;            // planning level before a line-length query (STATE_OUTLINE)
    int m_nAxisPosState = 3;              // planning level before an axis-position query (STATE_INV)
    int m_nForkThreads = 1;               // worker threads of the parallel planning driver
    int m_nSectionPoint = 10;             // outline points inserted per section between user points
    double m_fSmallMoveLineTime = 0.01;   // line time of an outline whose path axes barely move
    int m_nFreePointRunMax = 50;          // most free-curve-point commands outlined as one run
    int m_nFreePointReach = 7;            // commands looked back and ahead around such a run
    int m_nGroupMaxPoint = 150;           // most outline points per speed group
    double m_fReadyBackLen = 10.0;        // line length kept back before groups count as ready
    double m_fPosEps = 2e-8;              // position tolerance between consecutive groups
    int m_bStrictState = 0;               // 1 = the outline stage wants a single command exactly in state 1
    double m_fZeroVel = 1e-6;             // velocities below it count as zero
    int m_bTestCurve2 = 0;                // 1 = the curve cluster tester also runs the planner 2

    // Stores nVersion in m_nCurveVersion when it is 0 or 1 and returns 1;
    // any other value leaves the version unchanged and returns 0.
    int SetCurveVersion(int nVersion);
};

extern tCurveEdit_Option CurveEdit_Option;

// 1 = the planner 2 writes its error texts to the trace only, instead of
// showing them in a message box. 0 when the library loads.
extern std::atomic<int> g_bCurveQuiet;

// The test-mode flag of the planner 2, by the name the curve editor's replays
// set it under: the same flag as g_bCurveQuiet, so 1 makes every check of the
// planner 2 that would show a box fail with its text in the trace only.
inline std::atomic<int>& CurveEdit2_TestMode = g_bCurveQuiet;
