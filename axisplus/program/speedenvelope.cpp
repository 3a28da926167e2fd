// The distance an axis needs from standstill to reach a velocity, planned on
// the PC with AxisLink's outline planner in an unconnected planning object.
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/mycriticalsection.h"
#include "basekit/system/vcdumpmessage.h"
#include "platform/win/basekithooks.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

constexpr double kUnlimited = 1e9;
constexpr double kVelocityTolerance = 1e-6;
constexpr double kSearchEndStep = 1e-6;

// A search value moved in steps that double after a run of moves in one
// direction and halve when the direction turns; a step never crosses the
// bound, it goes at most half the way there.
struct CStepSearch {
    double value = 1;
    double step = 1;
    int runLimit = 4;
    int counter = 0;  // > 0 while stepping up, < 0 while stepping down

    double Step(int direction, double bound) {
        const double kMinStep = std::ldexp(1.0, -52);
        if (!(step > kMinStep)) step = kMinStep;
        if (direction == 1) {
            if (counter < 0) {
                step /= 2;
                counter = 0;
            } else if (counter >= runLimit) {
                step *= 2;
            }
            step = std::min(step, (bound - value) / 2);
            value += step;
            ++counter;
        } else if (direction == -1) {
            if (counter > 0) {
                step /= 2;
                counter = 0;
            } else if (counter <= -runLimit) {
                step *= 2;
            }
            step = std::min(step, (value - bound) / 2);
            value -= step;
            --counter;
        }
        return value;
    }
};

// 1 when a move over [0, x, 2x] reaches fMaxVel at half its planned time;
// t receives that time.
int ReachesAtHalfWay(DEZUvavevUzavurodu& planner, double x, double fMaxVel, double fMaxAcc, double fMaxJerk,
                     double& t) {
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

}  // namespace

double Axis_SpeedEnvelope2Distance(double fMaxVel, double fMaxAcc, double fMaxJerk, double* pfTime) {
    static DEZUvavevUzavurodu planner;
    static CMyCriticalSection lock;
    double t = 0;
    CStepSearch search;
    {
        CAutoLock<CMyCriticalSection> hold(&lock);
        for (;;) {
            if (ReachesAtHalfWay(planner, search.value, fMaxVel, fMaxAcc, fMaxJerk, t) == 1) {
                search.Step(-1, 0);
                if (search.step < kSearchEndStep) break;
            } else {
                const double before = search.value;
                search.Step(+1, kUnlimited);
                // A velocity that no move up to the bound reaches: the value
                // cannot grow any more, so the bound is the answer.
                if (!(search.value > before)) {
                    CString text;
                    text.Format(u"Axis_SpeedEnvelope2Distance: velocity %g is not reached within %g (acc %g, jerk %g)",
                                fMaxVel, kUnlimited, fMaxAcc, fMaxJerk);
                    TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
                    search.value = kUnlimited;
                    break;
                }
            }
        }
    }
    if (pfTime) *pfTime = t;
    return search.value;
}

}  // namespace ZR_Controller_Extend_Cmd
