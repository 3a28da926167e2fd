// The distance an axis needs from standstill to reach a velocity, planned on
// the PC with AxisLink's outline planner in an unconnected planning object.
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/math/stepsearch.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/basekithooks.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

constexpr double kUnlimited = 1e9;
constexpr double kVelocityTolerance = 1e-6;
constexpr double kSearchEndStep = 1e-6;

// 1 when a move over [0, x, 2x] reaches fMaxVel at half its planned time;
// t receives that time.
std::atomic<long long> g_nProbes{0};

int ReachesAtHalfWay(DEZUvavevUzavurodu& planner, double x, double fMaxVel, double fMaxAcc, double fMaxJerk,
                     double& t) {
    g_nProbes.fetch_add(1, std::memory_order_relaxed);
    double positions[3] = {0, x, 2 * x};
    planner.SetPositionPoints(0, positions, 1, 3);
    int combine[1] = {1};
    planner.GetOutLineParameterFromPoints(0, combine, 0);
    planner.PlanningOutLineSCurveSpeed(0, &fMaxVel, &fMaxAcc, &fMaxJerk, kUnlimited, kUnlimited, kUnlimited,
                                       kUnlimited, kUnlimited, 0, 0, 0.0, 0.0);
    t = planner.GetPlanningOutLineSCurveAllTime(0) / 2.0;
    double times[1] = {t};
    planner.SetDataList(0, times, 1, 1);
    planner.GetMovementParameterFromTime(0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    double* values = nullptr;
    int dimensions = 0, points = 0;
    planner.GetDataList(1, values, dimensions, points);
    MY_ASSERT(values != nullptr && dimensions == 1 && points == 1,
              "Axis_SpeedEnvelope2Distance: the planner's velocity has an unexpected shape");
    return fMaxVel - values[0] > kVelocityTolerance ? 0 : 1;
}

// A planning object of a function, made on its first call and never
// destroyed: its client's worker threads live as long as the process, and a
// destructor run at exit would wait for them. A child made by fork (which
// has none of those threads) and ends with exit() would wait for ever.
DEZUvavevUzavurodu& NewPlanner() { return *new DEZUvavevUzavurodu; }

}  // namespace

double Axis_SpeedEnvelope2Distance(double fMaxVel, double fMaxAcc, double fMaxJerk, double* pfTime) {
    static DEZUvavevUzavurodu& planner = NewPlanner();
    static CMyCriticalSection lock;
    double t = 0;
    C_Seek search;  // the distance searched, from 1
    search.fValue = 1;
    {
        CAutoLock<CMyCriticalSection> hold(&lock);
        for (;;) {
            if (ReachesAtHalfWay(planner, search.fValue, fMaxVel, fMaxAcc, fMaxJerk, t) == 1) {
                search.Next(-1, 0);
                if (search.fStep < kSearchEndStep) break;
            } else {
                const double before = search.fValue;
                search.Next(+1, kUnlimited);
                // A velocity that no move up to the bound reaches: the value
                // cannot grow any more, so the bound is the answer.
                if (!(search.fValue > before)) {
                    CString text;
                    text.Format(u"Axis_SpeedEnvelope2Distance: velocity %g is not reached within %g (acc %g, jerk %g)",
                                fMaxVel, kUnlimited, fMaxAcc, fMaxJerk);
                    TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
                    search.fValue = kUnlimited;
                    break;
                }
            }
        }
    }
    if (pfTime) *pfTime = t;
    return search.fValue;
}

long long SpeedEnvelopeProbeCount() { return g_nProbes.load(std::memory_order_relaxed); }

void Axis_Speed_Envelope(int iThread, int iAxis, CMyArray<double> fPositions, CMyArray<double> fSegmentVels,
                         CMyArray<double> fSegmentAccs, CMyArray<double> fSegmentJerks, int iOutLineSlot) {
    const int n = fPositions.GetSize();
    MY_ASSERT(n >= 2 && fSegmentVels.GetSize() == n - 1 && fSegmentAccs.GetSize() == n - 1 &&
                  fSegmentJerks.GetSize() == n - 1,
              "Axis_Speed_Envelope: n positions need n - 1 velocity, acceleration and jerk limits");
    static DEZUvavevUzavurodu& planner = NewPlanner();
    static CMyCriticalSection lock;
    // The planner's buffer belongs to its slot and changes with the next
    // call's plan, so the plan is copied before the lock is given back.
    std::vector<unsigned char> plan;
    {
        CAutoLock<CMyCriticalSection> hold(&lock);
        planner.SetPositionPoints(0, fPositions.m_pArrayData, 1, n);
        int combine[1] = {1};
        planner.GetOutLineParameterFromPoints(0, combine, 0);
        planner.GetOutLinePointCount(0);
        planner.SetDataList(0, fSegmentVels.m_pArrayData, 1, n - 1);
        planner.SetDataList(1, fSegmentAccs.m_pArrayData, 1, n - 1);
        planner.SetDataList(2, fSegmentJerks.m_pArrayData, 1, n - 1);
        double L = kUnlimited;
        planner.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(0, &L, &L, &L, kUnlimited, kUnlimited,
                                                                        kUnlimited, kUnlimited, kUnlimited, -1, -1,
                                                                        -1, 0, 1, 2, 1, 0.0, 0.0, 1);
        void* buffer = nullptr;
        int size = 0;
        planner.SaveOutLineSlotDataToBuffer(0, buffer, size);
        MY_ASSERT(buffer != nullptr && size >= 1, "Axis_Speed_Envelope: the planner gave no plan");
        plan.assign(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + size);
    }
    CAxisLinkPort& port = AxisLinkPort();
    port.LoadOutLineSlotDataFromBuffer(plan.data(), iOutLineSlot);
    port.SGO(iThread, iAxis, fPositions[0]);
    port.TILLSTOP(iThread, iAxis);
    int axes[1] = {iAxis};
    port.TILL_INTERPOLATION_S_AFTER_END(iThread, iOutLineSlot, axes, 0, 0);
}

}  // namespace ZR_Controller_Extend_Cmd
