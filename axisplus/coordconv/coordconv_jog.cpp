// The jog paths of the chain: straight and rotary tool moves from the
// current pose, solved batch by batch as far as the inverse conversion can.
#include <cmath>
#include <limits>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/math/stepsearch.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Samples of a straight move, and also the least number for a rotary one.
constexpr int kLineSamples = 50;
// Ends the search even if the step never falls below kStopStep.
constexpr int kMaxTries = 10000;
constexpr double kStopStep = 1e-4;
// Half a turn, about 3.1416 radians, gives 628 samples.
constexpr double kSamplesPerRadian = 200.0;

}  // namespace

// The search starts at the whole move; a solved batch moves it up towards 1,
// a failed one down towards 0. The rows of the last solved batch are kept.
template <typename MakeBatch>
CMyArray<CMyArray<double>> C_CoordConv_Extend::SearchSolvableFraction(DEZUvavevUzavurodu& controller,
                                                                      const CMyArray<double>& positions,
                                                                      MakeBatch makeBatch, double* pFraction) const {
    CMyArray<CMyArray<double>> solved;
    C_Seek cSeek;
    cSeek.fValue = 1.0;
    double f = 1.0;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        CMyArray<CMyArray<double>> rows;
        // A batch counts as a whole: a non-null text from Inv0 sends the search down, and that
        // batch's rows are dropped.
        if (Inv0(controller, makeBatch(f), positions, rows) != nullptr) {
            f = cSeek.Next(-1, 0.0);
        } else {
            // Fraction and rows are updated together, so they describe the same batch. If nothing
            // solves, the rows stay empty and the fraction is not written, which is why the
            // callers set it to 0 beforehand.
            if (pFraction) *pFraction = f;
            solved = rows;
            f = cSeek.Next(1, 1.0);
        }
        if (cSeek.fStep < kStopStep) break;
    }
    return solved;
}

CMyArray<CMyArray<double>> C_CoordConv_Extend::GenJogLine(DEZUvavevUzavurodu& controller, CMyArray<double> positions,
                                                          CMyVector<3> direction, double* pFraction) const {
    if (pFraction) *pFraction = 0.0;
    const CMyArray<tConv> base = Conv(positions);
    auto makeBatch = [&](double f) {
        CMyArray<CMyArray<tConv>> batch;
        // 50 samples span 49 gaps, so sample 0 is the current pose and the last one lies at f
        // times the direction. A direction of (49, 0, 0) with f = 0.5 gives steps of 0.5 and ends
        // at 24.5.
        const CPointND<double, 3> step = direction * (f / (kLineSamples - 1));
        for (int i = 0; i < kLineSamples; ++i) {
            CMyArray<tConv> sample = base;
            // Vector entries keep their base value, so the tool moves without turning.
            for (int t = 0; t < sample.GetSize(); ++t)
                if (base[t].nType == kTargetPoint || base[t].nType == kTargetPointWithCoord)
                    sample[t].cPoint = base[t].cPoint + step * static_cast<double>(i);
            batch.Add(sample);
        }
        return batch;
    };
    return SearchSolvableFraction(controller, positions, makeBatch, pFraction);
}

CMyArray<CMyArray<double>> C_CoordConv_Extend::GenRotateCurve(DEZUvavevUzavurodu& controller,
                                                              CMyArray<double> positions, CMyVector<3> rotation,
                                                              CMyPoint<3> point, double* pFraction) const {
    if (pFraction) *pFraction = 0.0;
    const CMyArray<tConv> base = Conv(positions);
    // Points with a coordinate frame are refused here, although GenJogLine moves them: the
    // rotation below handles plain points and treats everything else as a vector.
    for (int t = 0; t < base.GetSize(); ++t) MY_ASSERT(base[t].nType == kTargetPoint || base[t].nType == kTargetVector);
    const double fullAngle = rotation.GetLength();
    // The angle is the caller's: a turn whose samples the batch cannot count
    // (its sample list, and the three values per target and sample uploaded
    // by Inv0, are int-sized lists) is refused before a sample is built. The
    // search only shortens the turn, so the full angle bounds every try. A
    // NaN angle passes on to the search, where nothing solves.
    const int width = 3 * (base.GetSize() > 0 ? base.GetSize() : 1);
    // For one point and one vector the width is 6, which allows 357913941 samples, or about 1.79
    // million radians. The negated >= matters: with NaN the comparison is false and the assertion
    // holds, whereas a plain < would fail.
    MY_ASSERT(!(kSamplesPerRadian * fullAngle >= static_cast<double>(std::numeric_limits<int>::max() / width)),
              u"rotation of more samples than a batch can hold (angle too large)");
    auto makeBatch = [&](double f) {
        const double angle = f * fullAngle;
        // Compared in double: a NaN angle takes the least count.
        const double fSamples = std::trunc(kSamplesPerRadian * angle);
        // A turn of 0.1 radians would give 20 samples and is raised to 50. The cast is reached
        // only for values above 50, and the check on the full angle keeps them within int.
        const int samples = fSamples > kLineSamples ? static_cast<int>(fSamples) : kLineSamples;
        CMyArray<CMyArray<tConv>> batch;
        for (int i = 0; i < samples; ++i) {
            // The angle is computed from the index rather than summed up, so rounding does not
            // build up and the last sample lies at the full angle. The divisor is at least 49.
            const double a = angle * i / (samples - 1);
            CMyArray<tConv> sample = base;
            for (int t = 0; t < sample.GetSize(); ++t) {
                // A point turns about the line through the given point, while a vector is a
                // direction without a place and needs the axis alone. Both start from the base
                // pose, not from the previous sample.
                if (base[t].nType == kTargetPoint)
                    sample[t].cPoint = RotatePointAroundLine(a, rotation, point, base[t].cPoint);
                else
                    sample[t].cVector = RotatePointAroundAxis(a, rotation, base[t].cVector);
            }
            batch.Add(sample);
        }
        return batch;
    };
    return SearchSolvableFraction(controller, positions, makeBatch, pFraction);
}

namespace {

constexpr int kJogOutLineSlot = 0;
// More records than directions: the loop below fills the first three at most, and the others keep
// their defaults.
constexpr int kJogRecords = 6;

}  // namespace

// Joins the backward and forward jog lines of three directions into one path each and stores the
// outline data the controller makes of it. Positions come in and go to the controller in user
// values; the solving in between uses the chain's units.
CMyArray<C_CoordConv_Extend::tJogParam> C_CoordConv_Extend::GenJogOutline(
    DEZUvavevUzavurodu& controller, CMyArray<double> userPositions, const CMyArray<double>& scale,
    const CMyArray<double>& offset, CMyVector<3> direction0, CMyVector<3> direction1, CMyPoint<3> /*point*/) const {
    const int n = userPositions.GetSize();
    MY_ASSERT(scale.GetSize() == n);
    MY_ASSERT(offset.GetSize() == n);
    CMyArray<double> unit;
    // With scale 360 and offset 10, a user position of 190 becomes 0.5; the upload below reverses
    // this, 0.5 * 360 + 10 = 190.
    for (int i = 0; i < n; ++i) unit.Add((userPositions[i] - offset[i]) / scale[i]);

    CMyArray<tJogParam> result;
    result.SetArraySize(kJogRecords);
    for (int k = 0; k < kJogRecords; ++k) result[k] = tJogParam();

    // The third direction is perpendicular to the other two, and its length is their geometric
    // mean: lengths 4 and 9 give 6.
    const CMyVector<3> z = direction0.CrossProduct(direction1).GetNormVector() *
                           std::sqrt(direction0.GetLength() * direction1.GetLength());
    const CMyVector<3> directions[3] = {direction0, direction1, z};
    for (int k = 0; k < 3; ++k) {
        const CMyVector<3>& d = directions[k];
        const double reach = d.GetLength();
        double fp = 0.0, fn = 0.0;
        const CMyArray<CMyArray<double>> forward = GenJogLine(controller, unit, d, &fp);
        const CMyArray<CMyArray<double>> backward = GenJogLine(controller, unit, CMyVector<3>(d * -1.0), &fn);
        const int N = backward.GetSize(), M = forward.GetSize();
        // If neither side solves, the record keeps its defaults and the controller is not called
        // for this direction.
        if (N == 0 && M == 0) continue;
        const double fLen = fp * reach, fLenNeg = fn * reach;

        CMyArray<double> lengths;
        // Lengths count from the far backward end. With 50 rows and a reach of 10 on both sides
        // they run from 0 to 10 at the current pose and on to 20, 99 values in all. Without
        // backward rows fn is still 0, so the list starts at 0.
        for (int i = 0; i + 1 < N; ++i) lengths.Add(fLenNeg * i / (N - 1));
        lengths.Add(fLenNeg);
        for (int j = 1; j < M; ++j) lengths.Add(fLenNeg + fLen * j / (M - 1));

        CMyArray<CMyArray<double>> rows;
        // The backward rows start at the current pose, so they are added in reverse to make the
        // path run from the far backward end.
        for (int i = N - 1; i >= 0; --i) rows.Add(backward[i]);
        // Both lines contain the current pose, the last row so far and the first forward one. One
        // copy is dropped, so 50 and 50 rows give 99, matching the lengths.
        if (M > 0 && N > 0) rows.SetArraySize(rows.GetSize() - 1);
        for (int j = 0; j < M; ++j) rows.Add(forward[j]);
        MY_ASSERT(rows.GetSize() == lengths.GetSize());

        CMyArray<double> points;
        for (int r = 0; r < rows.GetSize(); ++r) {
            MY_ASSERT(rows[r].GetSize() == n);
            for (int i = 0; i < n; ++i) points.Add(rows[r][i] * scale[i] + offset[i]);
        }
        // The points have to be in the slot before the outline is computed from them. The next
        // direction overwrites the same slot, so its data is saved into the record within this
        // pass.
        controller.SetPositionPoints(kJogOutLineSlot, points.GetData(), n, rows.GetSize());
        controller.GetOutLineParameterFromPointsAndSectionTimes(kJogOutLineSlot, lengths.GetData());

        tJogParam& jog = result[k];
        // The current pose's place along the path, which is where a jog starts; it is 0 if the
        // backward side did not solve.
        jog.fLen_Start = fLenNeg;
        jog.fLen_Total = fLenNeg + fLen;
        jog.nOutLineSlot = kJogOutLineSlot;
        void* data = nullptr;
        int size = 0;
        controller.SaveOutLineSlotDataToBuffer(kJogOutLineSlot, data, size);
        jog.gcOutLineData.SetArraySize(0);
        // Copies the bytes into the record, so the result does not depend on the buffer after this
        // pass.
        for (int b = 0; b < size; ++b) jog.gcOutLineData.Add(static_cast<const char*>(data)[b]);
    }
    return result;
}
