// Developer procedures run by hand on the test device: sync objects, curve
// blending and shape matching.
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/selftest/selftest.h"
#include "axisplus/math/mymatx.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"

int ZR_Controler_Extend::Sync_Object_Test() {
    const int repeats = SelfTestSettings().nSyncObjectRepeats;
    for (int r = 0; r < repeats; ++r) {
        int ids[24];
        MY_ASSERT(SyncObject_Create(ids, 24) == 24, u"Sync_Object_Test: 24 sync objects were not created");
        MY_ASSERT(SyncObject_Destroy(ids, 24) == 1, u"Sync_Object_Test: the 24 sync objects were not destroyed");
    }
    constexpr int kThreads = 12;
    CAxisLinkPort& port = AxisLinkPort();
    for (int r = 0; r < repeats; ++r) {
        int a[kThreads], b[kThreads];
        for (int t = 0; t < kThreads; ++t) {
            port.USE_LOCAL_REG(t);
            MY_ASSERT(SyncObject_Create(&a[t], 1) == 1, u"Sync_Object_Test: a wait object was not created");
            SYNC_OBJECT_WAIT(t, &a[t], 1, -1, -1);
            port.GET_TIME(t, t);
            MY_ASSERT(SyncObject_Create(&b[t], 1) == 1, u"Sync_Object_Test: a done object was not created");
            SYNC_OBJECT_SET(t, &b[t], 1);
        }
        MY_ASSERT(SyncObject_SetSignal(a, kThreads) == 1, u"Sync_Object_Test: the wait objects were not set");
        // Every thread sets its done object once it woke; a bounded poll
        // (about 10 s) rather than a wait that could last for ever.
        int done = 0;
        for (int poll = 0; poll < 1000 && done != kThreads; ++poll) {
            done = 0;
            if (SyncObject_WaitSignal(b, kThreads, 10, done) != 1) done = 0;
        }
        MY_ASSERT(done == kThreads, u"Sync_Object_Test: not every thread set its done object");
        double first = 0;
        for (int t = 0; t < kThreads; ++t) {
            double time = 0;
            MY_ASSERT(port.ReadControlerRegVal(t, t, t, &time) == 1, u"Sync_Object_Test: a time register was not read");
            if (t == 0) first = time;
            MY_ASSERT(time == first, u"Sync_Object_Test: the threads did not wake in the same cycle");
        }
    }
    return 1;
}

int ZR_Controler_Extend::DualCurve_Transition_Test() {
    constexpr int kPoints = 1000;
    std::vector<double> src1(kPoints * 3), src2(kPoints * 3), out(kPoints * 3);
    for (int i = 0; i < kPoints; ++i) {
        const double angle = 2 * std::numbers::pi * i / kPoints;
        src1[3 * i] = src2[3 * i] = 10 * std::cos(angle);
        src1[3 * i + 1] = src2[3 * i + 1] = 10 * std::sin(angle);
        src1[3 * i + 2] = 0.0;
        src2[3 * i + 2] = 1.0;
    }
    const int index[9] = {0, 100, 200, 300, 400, 500, 600, 700, 999};
    const double weight[9] = {0, 0, 1, 1, 0.5, 0.5, 1, 1, 1};
    MY_ASSERT(DualCurve_Transition(src1.data(), src2.data(), 3, kPoints, 9, index, weight, out.data()) == 1,
              u"DualCurve_Transition_Test: the blend failed");
    const int dims[2] = {3, kPoints};
    const std::pair<const char16_t*, const std::vector<double>*> files[3] = {
        {u"z:\\cSrc1", &src1}, {u"z:\\cSrc2", &src2}, {u"z:\\cResult", &out}};
    for (const auto& f : files)
        MY_ASSERT(CMyMatx::Save2MatlabFile(f.second->data(), dims, 2, CMyFileCopy::DriveZPath(f.first).GetBuffer()) == 1,
                  u"DualCurve_Transition_Test: a matrix file was not written");
    return 1;
}

int ZR_Controler_Extend::Curve2D_MatchShape_Test() {
    double maxError = 0;
    int loops = 0;
    // What the matcher makes of empty lists is not judged here: the call
    // must come back (a report leaves as the exception).
    double src[2] = {0, 0}, target[2] = {0, 0}, times[1] = {0};
    Curve2D_MatchShape(0, src, 0, target, 0, times, &maxError, &loops, 1.0);
    return 1;
}
