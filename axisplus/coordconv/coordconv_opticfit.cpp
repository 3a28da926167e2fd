// The shared steps of the optic-centre calibration: tool frame, linear fit
// and the forked search with its angle test.
#include "axisplus/coordconv/coordconv_opticfit.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "axisplus/coordconv/coordconv_opticcal.h"
#include "axisplus/math/smallmath.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkrunthread.h"
#include "basekit/threads/threadsignal.h"

using namespace coordconv_detail;

namespace coordconv_optic {

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Cosine of the angle between a and b; a product of lengths below 2^-52
// counts as 0 (the cosine is then infinite or NaN).
double CosineOf(const CPointND<double, 3>& a, const CPointND<double, 3>& b) {
    double product = a.GetLength() * b.GetLength();
    if (product < kEps) product = 0.0;
    return a.DotProduct(b) / product;
}

// One search run on the fork-run pool: the arguments, the done flag, the
// signal and an exception the search raised (handed to the caller).
struct tSearchJob {
    DEZUvavevUzavurodu* controller = nullptr;
    int slot = 0;
    double vectors[3] = {0, 0, 0};
    double points[3] = {0, 0, 0};
    double userPoints[3] = {0, 0, 0};
    double maxAbsError = 0.0;
    int loops = 0;
    std::atomic<bool> done{false};
    CSignal signal;
    std::exception_ptr error;
};

struct CSearchRun {
    tSearchJob* job;
    void operator()() const {
        WCHAR fileName[] = u"CalibrationInvSerialTranslation_OpticUserData.dat";
        try {
            SearchEntry()(*job->controller, job->slot, job->vectors, job->points, job->userPoints,
                          kSourceOutLineSlot, 5.0, fileName, fileName, job->loops, job->maxAbsError);
        } catch (...) {
            job->error = std::current_exception();
        }
        job->done.store(true, std::memory_order_release);
        job->signal.Create(1);
    }
};

}  // namespace

void ToolFrame(CMyVector<3>& w, CMyVector<3>& u, CMyVector<3>& v) {
    if (w.GetSquaredLength() <= 1e-6) w = CMyVector<3>(1, 1, 1);
    CMyVector<3> p(1, 0, 0);
    for (int next = 1; !(std::fabs(CosineOf(w, p)) < 0.99); ++next) {
        MY_ASSERT(next <= 2);  // a non-finite direction
        p[next] = 1.0;
    }
    u = w.CrossProduct(p).GetNormVector();
    v = w.CrossProduct(u).GetNormVector();
}

double SolveFit(const CMyArray<tFitPose>& poses, const CMyVector<3>& u, const CMyVector<3>& v,
                const CMyVector<3>& w, tFitResult& out) {
    const int m = poses.GetSize();
    const int unknowns = m + 5;
    CMyArray<CMyArray<double>> rows;
    CMyArray<double> rhs;
    for (int j = 0; j < m; ++j) {
        const tFitPose& f = poses[j];
        for (int k = 0; k < 3; ++k) {
            CMyArray<double> row;
            row.SetArraySize(unknowns);
            row.Fill(0.0);
            row[k] = 1.0;
            row[3] = -f.u[k];
            row[4] = -f.v[k];
            row[5 + j] = -f.w[k];
            rows.Add(row);
            rhs.Add(f.origin[k]);
        }
    }
    double maxAbs = kNaN;
    const CMyArray<double> x = C_Small_Math::Least_Square(rows, rhs, CMyArray<double>(), nullptr, &maxAbs);
    MY_ASSERT(x.GetSize() == unknowns);
    out.fMaxAbsError = maxAbs;
    out.target = CMyPoint<3>(x[0], x[1], x[2]);

    CMyArray<CMyArray<double>> ones;
    CMyArray<double> depths;
    for (int j = 0; j < m; ++j) {
        CMyArray<double> one;
        one.Add(1.0);
        ones.Add(one);
        depths.Add(x[5 + j]);
    }
    double spread = kNaN;
    const CMyArray<double> mean = C_Small_Math::Least_Square(ones, depths, CMyArray<double>(), nullptr, &spread);
    MY_ASSERT(mean.GetSize() == 1);
    const double tMean = mean[0];

    out.offsetPoint = CMyPoint<3>(u * (-x[3]) + v * (-x[4]) + w * (-tMean));
    out.distanceErrors.SetArraySize(0);
    for (int j = 0; j < m; ++j) out.distanceErrors.Add(x[5 + j] - tMean);
    return spread;
}

int RunSearch(DEZUvavevUzavurodu& controller, int conversionSlot, const CMyMatx& poses, CMyPoint<3>& target,
              CMyPoint<3>& offsetPoint, CMyVector<3>& vector, double& maxAbsError) {
    const CPointND<double, 3> pStart = (target + offsetPoint) * -1.0;
    const CMyVector<3> before = vector;
    tSearchJob job;
    job.controller = &controller;
    job.slot = conversionSlot;
    for (int k = 0; k < 3; ++k) {
        job.vectors[k] = before[k];
        job.points[k] = pStart[k];
        job.userPoints[k] = target[k];
    }
    job.maxAbsError = maxAbsError;
    {
        CAutoLock<CMyCriticalSection> lock(&cConvertorLock());
        const int m = poses.GetRowCount();
        const int n = poses.GetColCount();
        CMyArray<double> flat;
        for (int j = 0; j < m; ++j)
            for (int c = 0; c < n; ++c) flat.Add(poses(j, c));
        controller.SetPositionPoints(kSourceOutLineSlot, flat.GetData(), n, m);
        fork(CSearchRun{&job}, 0, 300000);
        while (!job.done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        job.signal.Wait(-1);
    }
    if (job.error) std::rethrow_exception(job.error);
    const CMyPoint<3> p(job.points[0], job.points[1], job.points[2]);
    const CMyVector<3> after(job.vectors[0], job.vectors[1], job.vectors[2]);
    target = CMyPoint<3>(job.userPoints[0], job.userPoints[1], job.userPoints[2]);
    maxAbsError = job.maxAbsError;
    offsetPoint = CMyPoint<3>((p + target) * -1.0);

    const double c = CosineOf(before, after);
    double angle = std::acos(c) * 180.0 / kPi;
    if (c < 0) {
        vector = CMyVector<3>(after * -1.0);
        angle = -angle;
    } else {
        vector = after;
    }
    return angle > 20.0 ? 0 : 1;
}

}  // namespace coordconv_optic
