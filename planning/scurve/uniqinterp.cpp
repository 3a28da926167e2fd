/*
 * Turns a list of positions with D coordinates each into a chain of quintic sections in time.
 * Point times are given or estimated from the positions. Each point's velocity and acceleration
 * come from polynomials fitted over windows of at most seven neighbouring points, and each pair of
 * neighbours is joined by a quintic built from their two states. A packing step then writes the
 * sections as columns of one outline matrix with cumulative end times. Window fits can be taken
 * from a reuse store, and finished estimates from an optional memo. Point, coordinate and window
 * indices count from 1, array offsets from 0.
 */
#include "planning/scurve/uniqinterp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/core/smalllinalg.h"
#include "planning/core/wholepowers.h"
#include "planning/points/linedistance.h"
#include "planning/solvers/polyfit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The derivative factor rows of n coefficients from the state's memo.
const std::vector<double>& DerivativeFactors(PlanningState* st, int n) {
    // Entry n - 1 holds three rows end to end: n - 1 factors of the first derivative, n - 2 of the
    // second and n - 3 of the third, highest power first. For n = 4 that is 3 2 1, then 6 2, then
    // 6. For n = 1 the entry stays empty, and the evaluation below answers that with an assertion.
    std::vector<std::vector<double>>& memo = st->iDem_2_fp_List;
    // Growing the outer list can move its entries, so a reference returned earlier must not be
    // used after a call with a larger n.
    if (static_cast<int>(memo.size()) < n) memo.resize(n);
    std::vector<double>& e = memo[n - 1];
    if (e.empty() && n >= 2) {
        for (int k = 1; k <= 3; ++k)
            for (int i = 0; i < n - k; ++i) {
                // The coefficient at index i belongs to the power p = n - 1 - i, and its k-th
                // derivative brings down p (p - 1) ... with k factors.
                double f = 1.0;
                for (int j = 0; j < k; ++j) f *= n - 1 - i - j;
                e.push_back(f);
            }
    }
    return e;
}

// Indices must lie in 1 ... D because users such as EstimateTFormPos subtract 1 and take the
// result as an array offset without another test.
void CheckIndexList(DimIndexList idx, int D, const char* name) {
    for (int k = 0; k < idx.count; ++k)
        if (idx.index[k] < 1 || idx.index[k] > D) rtIndexError(ZR_RT_HERE, idx.index[k], 1, D, name);
}

int RoundToInt(double v) {
    const double r = std::round(v);
    // The range test is negated so that NaN, which fails both comparisons, also ends in the
    // overflow error. Converting a value outside the range to int would be undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) rtIntegerOverflowError(ZR_RT_HERE);
    return static_cast<int>(r);
}

}  // namespace

// Evaluates D polynomials of n coefficients each, highest power first, at M times. The results are
// D x M with one column per time, and Jert may be null. With M = 0 nothing is written; with n = 1
// and at least one time the call fails its assertion, since a constant has no factor rows.
void GetAccAndVelFrom4TimeLineParAndTimes(ArcInterSpaceFrom3PointStackData* SD, const double* LinePar, int n, int D,
                                          const double* Ts, int M, double* Vel, double* Acc, double* Jert) {
    MY_ASSERT(n >= 1 && D >= 0 && M >= 0);
    if (M == 0) return;
    const std::vector<double>& f = DerivativeFactors(SD->pd, n);
    if (f.empty()) rtAssertionFailed(ZR_RT_HERE);
    const double* first = f.data();
    const double* second = first + (n - 1);
    const double* third = second + (n - 2 > 0 ? n - 2 : 0);
    double tList[64];
    MY_ASSERT(n - 1 <= 64);
    for (int k = 0; k < M; ++k) {
        const double t = Ts[k];
        double whole[64];
        WholePowers(t, n - 2, whole);
        // tList[j] is t^(n-2-j), so the higher derivatives use the same table shifted by one and
        // two places. With n = 4 and t = 2 the table is 4 2 1: the velocity is 4*3*c0 + 2*2*c1 +
        // 1*1*c2 and the acceleration 2*6*c0 + 1*2*c1.
        for (int j = 0; j < n - 1; ++j) tList[j] = whole[n - 2 - j];
        for (int d = 0; d < D; ++d) {
            const double* c = LinePar + static_cast<size_t>(n) * d;
            double v = 0.0, a = 0.0, jk = 0.0;
            for (int j = 0; j < n - 1; ++j) v += tList[j] * first[j] * c[j];
            for (int j = 0; j < n - 2; ++j) a += tList[j + 1] * second[j] * c[j];
            for (int j = 0; j < n - 3; ++j) jk += tList[j + 2] * third[j] * c[j];
            Vel[d + static_cast<size_t>(D) * k] = v;
            Acc[d + static_cast<size_t>(D) * k] = a;
            if (Jert) Jert[d + static_cast<size_t>(D) * k] = jk;
        }
    }
}

std::vector<double> EstimateTFormPos(const double* P, int D, int N, DimIndexList idx) {
    std::vector<double> triples;
    return EstimateTFormPos(P, D, N, idx, triples, 0);
}

// Times are chained over triples that share an end point: points 1-3, 3-5, 5-7 and so on, each
// added to the time at which the one before it ended. The list triples keeps two offsets per
// triple, and the first known of them are read from it instead of computed. The caller must
// therefore have that many kept, made from the same leading positions and the same idx.
std::vector<double> EstimateTFormPos(const double* P, int D, int N, DimIndexList idx, std::vector<double>& triples,
                                     int known) {
    CheckIndexList(idx, D, "P");
    const int R = idx.count;
    std::vector<double> sel(static_cast<size_t>(R) * (N > 0 ? N : 0));
    for (int i = 0; i < N; ++i)
        for (int r = 0; r < R; ++r)
            sel[r + static_cast<size_t>(R) * i] = P[(idx.index[r] - 1) + static_cast<size_t>(D) * i];
    std::vector<double> T(N > 0 ? N : 0, 0.0);
    double s = 0.0;
    int last = 0;
    double w[3];
    for (int k = 3; k <= N; k += 2) {
        const size_t t = static_cast<size_t>(k - 3) / 2;
        if (static_cast<int>(t) < known) {
            w[1] = triples[2 * t];
            w[2] = triples[2 * t + 1];
        } else {
            GetPolyTFromPos(sel.data() + static_cast<size_t>(R) * (k - 3), R, 3, w);
            if (triples.size() < 2 * t + 2) triples.resize(2 * t + 2);
            triples[2 * t] = w[1];
            triples[2 * t + 1] = w[2];
        }
        T[k - 2] = s + w[1];
        T[k - 1] = s + w[2];
        s = T[k - 1];
        last = k;
    }
    // An even N, or fewer than three points, leaves a tail, which is timed from the last three
    // points alone. With N = 6 the triples end at point 5; points 4, 5 and 6 are then timed from
    // point 4, which replaces the time of point 5 and sets that of point 6. The tail is not stored
    // in triples, because its place changes as the list grows.
    if (N < 3 || last < N) {
        const int start = N - 2 > 1 ? N - 2 : 1;
        const int cnt = N - start + 1;
        std::vector<double> secT(cnt > 0 ? cnt : 1);
        GetPolyTFromPos(sel.data() + static_cast<size_t>(R) * (start - 1), R, cnt > 0 ? cnt : 0, secT.data());
        for (int i = 1; i < cnt; ++i) T[start - 1 + i] = T[start - 1] + secT[i];
    }
    return T;
}

// Centres a window of SampleNum points on CurIndex and moves it inward at the list ends instead of
// shortening it. For index 9 of 10 points and 7 samples it starts as 6 ... 12, is cut at 10 and
// moved back to 4 ... 10. It is shorter only where the list itself is: 4 points give 1 ... 4.
void GetVelAndAcc_GenStartAndEndIndex(double CurIndex, int SampleNum, int PointNum, int* StartIndex, int* EndIndex) {
    const int s = RoundToInt(CurIndex - std::floor(SampleNum / 2.0));
    int start = s > 1 ? s : 1;
    const int64_t e = static_cast<int64_t>(start) + SampleNum - 1;
    const int end = static_cast<int>(e < PointNum ? e : PointNum);
    start = end - SampleNum + 1 > 1 ? end - SampleNum + 1 : 1;
    // Limits every window to seven points, which the fixed arrays of ChordWindow rely on.
    if (end - start > 6) rtAssertionFailed(ZR_RT_HERE);
    *StartIndex = start;
    *EndIndex = end;
}

// Fits a polynomial of degree K - 1 per coordinate to the K window points and differentiates it at
// WinIndex. The K x D coefficients left in epOut hold for times counted from the window's first
// point, so they must be evaluated at such times. Without secTs the times are estimated from the
// window's positions. A null CombineVel skips the speeds and also the index check that goes with
// them.
void Estmate4TimeLineVelAndAccFrom5Pos2(ArcInterSpaceFrom3PointStackData* SD, const double* secPos, int D, int K,
                                        int WinIndex, DimIndexList idx, const double* secTs, double* Vel, double* Acc,
                                        double* Jert, double* CombineVel, std::vector<double>* epOut) {
    // The window's times from its start: on the stack for the given times
    // of a window of up to 64 points.
    double fixedT[64];
    std::vector<double> estimated;
    const double* T = fixedT;
    int nT = K;
    if (secTs && K <= 64) {
        for (int i = 0; i < K; ++i) fixedT[i] = secTs[i] - secTs[0];
    } else {
        if (secTs) {
            estimated.resize(K);
            for (int i = 0; i < K; ++i) estimated[i] = secTs[i] - secTs[0];
        } else {
            estimated = EstimateTFormPos(secPos, D, K, idx);
        }
        T = estimated.data();
        nT = static_cast<int>(estimated.size());
    }
    double Pt[7 * 64];
    std::vector<double> big;
    double* pt = Pt;
    if (static_cast<size_t>(K) * D > sizeof(Pt) / sizeof(double)) {
        big.resize(static_cast<size_t>(K) * D);
        pt = big.data();
    }
    // The window arrives with one column per point, while the fit takes one column per coordinate.
    for (int i = 0; i < K; ++i)
        for (int d = 0; d < D; ++d) pt[i + static_cast<size_t>(K) * d] = secPos[d + static_cast<size_t>(D) * i];
    std::vector<double>& ep = *epOut;
    ep.resize(static_cast<size_t>(K > 0 ? K : 1) * D);
    my_polyfit(T, nT, pt, D, K - 1, ep.data());
    if (WinIndex < 1 || WinIndex > nT) rtIndexError(ZR_RT_HERE, WinIndex, 1, nT, "T");
    const double t0 = T[WinIndex - 1];
    GetAccAndVelFrom4TimeLineParAndTimes(SD, ep.data(), K, D, &t0, 1, Vel, Acc, Jert);
    if (!CombineVel) return;
    CheckIndexList(idx, D, "ep");
    for (int k = 0; k < idx.count; ++k) {
        const double* c = ep.data() + static_cast<size_t>(K) * (idx.index[k] - 1);
        for (int i = 0; i < K; ++i) {
            // Horner's rule on the derivative, at every window time but only for the selected
            // coordinates. For K = 3 it gives 2 c0 T + c1.
            double v = K >= 2 ? c[0] * (K - 1) : 0.0;
            for (int j = 1; j < K - 1; ++j) v = v * T[i] + c[j] * (K - 1 - j);
            CombineVel[k + static_cast<size_t>(idx.count) * i] = v;
        }
    }
}

bool SpeedRuleAccepts(const double* CombineVel, int rows, int K) {
    double mx = -std::numeric_limits<double>::infinity(), mn = std::numeric_limits<double>::infinity();
    for (int i = 0; i < K; ++i) {
        double s = 0.0;
        for (int k = 0; k < rows; ++k) {
            const double v = CombineVel[k + static_cast<size_t>(rows) * i];
            s += v * v;
        }
        s = std::sqrt(s);
        // std::max and std::min as called here would keep the old value when s is NaN, so an
        // undefined speed would go unnoticed without this test.
        if (std::isnan(s)) return false;
        mx = std::max(mx, s);
        mn = std::min(mn, s);
    }
    return mx < 1.05 && mn > 0.95;
}

namespace {
// The fit reuse's tag of a chord window's fit and distance.
constexpr int kChordWindowTag = 2;

// One window of the chord rule (K <= 7 points from winPos, their times
// secTs): the window's fit (ep, the estimate's velocity, acceleration and
// jerk at WinIndex) and the largest distance E of the fit from the window's
// chords, both functions of the window's relative times and positions. A
// fit reuse keeps them per window, so a window met again (at the other
// points whose windows it is, or in a later fit of the same positions)
// takes them kept: the same bits, without the fit and the chords' powers.
void ChordWindow(ArcInterSpaceFrom3PointStackData* SD, const double* winPos, int D, int K, int WinIndex,
                 DimIndexList idx, const double* secTs, double* vel, double* acc, double* jerk,
                 std::vector<double>& ep, std::vector<double>& pos, double& E) {
    double rel[7];
    for (int i = 0; i < K; ++i) rel[i] = secTs[i] - secTs[0];
    // The key: D, K, the relative times, then the positions.
    thread_local std::vector<double> key;
    const size_t nPos = static_cast<size_t>(K) * D;
    key.resize(2 + K + nPos);
    // D and K lead the key so that windows of different shape cannot match: 2 coordinates by 4
    // points and 3 by 3 both make a key of 14 numbers. WinIndex is left out, as neither the fit
    // nor its distance depends on it.
    key[0] = D;
    key[1] = K;
    std::copy(rel, rel + K, key.data() + 2);
    std::copy(winPos, winPos + nPos, key.data() + 2 + K);
    const int nKey = static_cast<int>(key.size());
    const KeptLookup window = LookUpKeptForAbscissae(kChordWindowTag, key.data(), nKey);
    if (const double* kept = window.found) {
        // A kept record is the nPos fit coefficients followed by E. The derivatives are not part
        // of it and are worked out again for this WinIndex.
        ep.assign(kept, kept + nPos);
        E = kept[nPos];
        // The estimate's steps after its fit.
        if (WinIndex < 1 || WinIndex > K) rtIndexError(ZR_RT_HERE, WinIndex, 1, K, "T");
        const double t0 = rel[WinIndex - 1];
        GetAccAndVelFrom4TimeLineParAndTimes(SD, ep.data(), K, D, &t0, 1, vel, acc, jerk);
        CheckIndexList(idx, D, "ep");
        return;
    }
    // The chord rule has no use for the combined speeds: only their index
    // check is made.
    Estmate4TimeLineVelAndAccFrom5Pos2(SD, winPos, D, K, WinIndex, idx, secTs, vel, acc, jerk, nullptr, &ep);
    CheckIndexList(idx, D, "ep");
    double E2 = -std::numeric_limits<double>::infinity();
    pos.resize(D);
    // Room for the widest window: 6 chords, 3 points on each, and the powers 0 to 6.
    double chordPowers[6 * 3 * 7];
    // The powers of t at the three quarter points of every chord, once
    // for every coordinate (the values std::pow gives: WholePowersOf, all
    // points' products side by side). They follow from the window's times
    // alone, so a fit reuse keeps them for windows of the same times.
    const size_t tableSize = static_cast<size_t>(K - 1) * 3 * K;
    const KeptLookup powersKept = LookUpKeptForAbscissae(kChordPowersTag, rel, K);
    const double* table = powersKept.found;
    if (!table) {
        double quarter[6 * 3];
        for (int i = 0; i + 1 < K; ++i) {
            const double ta = rel[i], tb = rel[i + 1];
            const double stepq = (tb - ta) / 4.0;
            // Only inner points are sampled, as the fit meets the window's points at the chord
            // ends. A chord from 0 to 0.4 is tested at 0.1, 0.2 and 0.3.
            for (int q = 1; q <= 3; ++q) quarter[i * 3 + (q - 1)] = ta + q * stepq;
        }
        WholePowersOf(quarter, (K - 1) * 3, K - 1, chordPowers);
        // The store may return null. The local array holds the powers in either case, so this call
        // does not depend on their being kept.
        if (double* keep = KeepForAbscissae(kChordPowersTag, rel, K, tableSize, powersKept))
            std::copy(chordPowers, chordPowers + tableSize, keep);
        table = chordPowers;
    }
    for (int i = 0; i + 1 < K; ++i) {
        // The chord and the distance take in all D coordinates, not just those in idx.
        const PointLineDistance chord(winPos + static_cast<size_t>(D) * i,
                                      winPos + static_cast<size_t>(D) * (i + 1), D);
        for (int q = 1; q <= 3; ++q) {
            // Power e of the point at index e; the fit's coefficients run
            // from the highest power down.
            const double* powers = table + (static_cast<size_t>(i) * 3 + (q - 1)) * K;
            for (int d = 0; d < D; ++d) {
                double v = 0.0;
                for (int j = 0; j < K; ++j) v += powers[K - 1 - j] * ep[j + static_cast<size_t>(K) * d];
                pos[d] = v;
            }
            // The largest square, rooted once below (sqrt is monotone:
            // the same value as the largest root). A NaN never counts.
            const double dist2 = chord.Squared(pos.data());
            if (dist2 > E2) E2 = dist2;
        }
    }
    // If no distance counted, E stays minus infinity; taking the root of that would turn it into
    // NaN.
    E = E2 == -std::numeric_limits<double>::infinity() ? E2 : std::sqrt(E2);
    if (double* keep = KeepForAbscissae(kChordWindowTag, key.data(), nKey, nPos + 1, window)) {
        std::copy(ep.begin(), ep.begin() + static_cast<std::ptrdiff_t>(nPos), keep);
        keep[nPos] = E;
    }
}

}  // namespace

// Tries windows of 7, 5 and 3 points and returns the state of the last one kept. The chord rule
// keeps the widest window and goes on to a narrower one only while ChordRuleKeepsSmaller agrees.
// The speed rule stops at the first window that SpeedRuleAccepts and otherwise ends with the
// 3-point one. The chord rule without times raises an index error.
void GetVelAndAcc(ArcInterSpaceFrom3PointStackData* SD, double CurIndex, int PointNum, const double* eTargetTs,
                  int nTs, const double* PosList, int D, DimIndexList idx, WindowRule rule, double* Vel, double* Acc) {
    const bool haveTs = eTargetTs && nTs >= 1;
    // The working rows of this thread, kept from call to call (no call
    // inside uses them again).
    struct Rows {
        std::vector<double> vel, acc, jerk, keptV, keptA, ep, comb, pos;
    };
    thread_local Rows rows;
    std::vector<double>&vel = rows.vel, &acc = rows.acc, &jerk = rows.jerk, &keptV = rows.keptV,
                        &keptA = rows.keptA, &ep = rows.ep, &comb = rows.comb, &pos = rows.pos;
    // The rows outlive the call, so they are sized for this D and cleared of the previous point's
    // values.
    for (std::vector<double>* r : {&vel, &acc, &jerk, &keptV, &keptA}) r->assign(D, 0.0);
    double Eprev = -std::numeric_limits<double>::infinity();
    bool haveKept = false;
    for (int SampleNum : {7, 5, 3}) {
        int start = 0, end = 0;
        GetVelAndAcc_GenStartAndEndIndex(CurIndex, SampleNum, PointNum, &start, &end);
        if (haveTs && end > nTs) rtIndexError(ZR_RT_HERE, end, 1, nTs, "eTargetTs");
        const int K = end - start + 1;
        // Position of the point inside its window, from 1: index 9 in the window 4 ... 10 is the
        // sixth point.
        const int WinIndex = RoundToInt(CurIndex - start + 1);
        const double* secTs = haveTs ? eTargetTs + (start - 1) : nullptr;
        const double* winPos = PosList + static_cast<size_t>(D) * (start - 1);
        if (rule == WindowRule::Chord && secTs) {
            // The window's fit and its chord distance follow from the
            // window's relative times and positions alone: a window met
            // before (here or at another point of the list) takes them kept.
            double E = 0.0;
            ChordWindow(SD, winPos, D, K, WinIndex, idx, secTs, vel.data(), acc.data(), jerk.data(), ep, pos, E);
            if (haveKept && !ChordRuleKeepsSmaller(E, Eprev)) break;
            // Copied because the next, narrower trial overwrites vel and acc even if it is then
            // refused.
            keptV = vel;
            keptA = acc;
            haveKept = true;
            Eprev = E;
            continue;
        }
        comb.assign(static_cast<size_t>(idx.count) * K, 0.0);
        Estmate4TimeLineVelAndAccFrom5Pos2(SD, winPos, D, K, WinIndex, idx, secTs, vel.data(), acc.data(), jerk.data(),
                                           comb.data(), &ep);
        if (rule == WindowRule::Speed) {
            keptV = vel;
            keptA = acc;
            haveKept = true;
            if (SpeedRuleAccepts(comb.data(), idx.count, K)) break;
            continue;
        }
        // The chord rule needs the window's times.
        rtIndexError(ZR_RT_HERE, 1, 1, 0, "secTargetTs");
    }
    for (int d = 0; d < D; ++d) {
        Vel[d] = keptV[d];
        Acc[d] = keptA[d];
    }
}

namespace {
// The keys are whole doubles and ints: hashed eight bytes at a time.
uint64_t MemoKeyHash(const std::string& k) {
    // The hash only chooses where to look; Slot compares the key bytes, so two keys with one hash
    // stay apart. Ints can leave a remainder of fewer than eight bytes, which the last loop mixes
    // in one at a time.
    uint64_t h = 0x9e3779b97f4a7c15ull ^ k.size();
    size_t i = 0;
    for (; i + 8 <= k.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, k.data() + i, sizeof w);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 32;
    }
    for (; i < k.size(); ++i) h = (h ^ static_cast<unsigned char>(k[i])) * 0x100000001b3ull;
    return h ^ (h >> 29);
}
}  // namespace

// Linear probing for the key last built by MakeKey: returns the slot that holds it or the first
// empty one. The mask needs a slot count that is a power of two and not zero, and the loop ends
// only because Keep leaves at least half of the slots empty.
size_t VelAccMemo::Slot() const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(keyHash_) & mask;; i = (i + 1) & mask) {
        const int e = slots_[i];
        if (e < 0) return i;
        const Entry& k = entries_[static_cast<size_t>(e)];
        if (k.hash == keyHash_ && k.keyLength == key_.size() &&
            std::memcmp(keys_.data() + k.keyAt, key_.data(), key_.size()) == 0)
            return i;
    }
}

bool VelAccMemo::MakeKey(double CurIndex, int PointNum, const double* eTargetTs, int nTs, const double* PosList,
                         int D, DimIndexList idx, WindowRule rule) {
    int start7 = 0, end7 = 0;
    GetVelAndAcc_GenStartAndEndIndex(CurIndex, 7, PointNum, &start7, &end7);
    const bool haveTs = eTargetTs && nTs >= 1;
    // Too few times: nothing is kept, the estimate reports it.
    if (haveTs && end7 > nTs) return false;
    // The key: rule, coordinates, the position in the widest window and the
    // two narrower windows relative to it, then the widest window's
    // positions and times as bits.
    std::string& key = key_;
    key.clear();
    auto put = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    auto putInt = [&put](int v) { put(&v, sizeof v); };
    const int K = end7 - start7 + 1;
    // Stored relative to the window, so the same window at another place in a list matches. The
    // times go in as given, so equal positions at shifted times do not. Comparison is by bits: 0.0
    // and -0.0 are different keys.
    const double at = CurIndex - start7;
    putInt(static_cast<int>(rule));
    putInt(D);
    putInt(idx.count);
    put(idx.index, sizeof(int) * static_cast<size_t>(idx.count));
    put(&at, sizeof at);
    putInt(K);
    for (int SampleNum : {5, 3}) {
        int s = 0, e = 0;
        GetVelAndAcc_GenStartAndEndIndex(CurIndex, SampleNum, PointNum, &s, &e);
        putInt(s - start7);
        putInt(e - start7);
    }
    putInt(haveTs ? 1 : 0);
    put(PosList + static_cast<size_t>(D) * (start7 - 1), sizeof(double) * static_cast<size_t>(D) * K);
    if (haveTs) put(eTargetTs + (start7 - 1), sizeof(double) * static_cast<size_t>(K));
    keyHash_ = MemoKeyHash(key);
    return true;
}

bool VelAccMemo::Find(double CurIndex, int PointNum, const double* eTargetTs, int nTs, const double* PosList, int D,
                      DimIndexList idx, WindowRule rule, double* Vel, double* Acc) {
    // The test for no entries comes first because Slot cannot run before the first Keep has made
    // the slots. On a miss Vel and Acc are left untouched.
    if (entries_.empty() || !MakeKey(CurIndex, PointNum, eTargetTs, nTs, PosList, D, idx, rule)) return false;
    const int e = slots_[Slot()];
    if (e < 0) return false;
    const double* va = values_.data() + entries_[static_cast<size_t>(e)].valueAt;
    std::copy(va, va + D, Vel);
    std::copy(va + D, va + 2 * static_cast<size_t>(D), Acc);
    return true;
}

void VelAccMemo::Keep(double CurIndex, int PointNum, const double* eTargetTs, int nTs, const double* PosList, int D,
                      DimIndexList idx, WindowRule rule, const double* Vel, const double* Acc) {
    if (!MakeKey(CurIndex, PointNum, eTargetTs, nTs, PosList, D, idx, rule)) return;
    // Growing before the slot is looked up keeps that slot number valid and the table at most half
    // full. It starts with 1024 slots and doubles when the 513th entry is due (2 * 513 > 1024), so
    // the count remains a power of two.
    if (2 * (entries_.size() + 1) > slots_.size()) {
        // Twice the slots, the entries placed again.
        std::vector<int> grown(slots_.empty() ? 1024 : 2 * slots_.size(), -1);
        const size_t mask = grown.size() - 1;
        for (size_t e = 0; e < entries_.size(); ++e) {
            size_t i = static_cast<size_t>(entries_[e].hash) & mask;
            while (grown[i] >= 0) i = (i + 1) & mask;
            // The entries have distinct keys, so the first free slot will do and no key bytes are
            // compared.
            grown[i] = static_cast<int>(e);
        }
        slots_.swap(grown);
    }
    const size_t slot = Slot();
    size_t at;
    if (slots_[slot] >= 0) {
        at = entries_[static_cast<size_t>(slots_[slot])].valueAt;  // the same key: the same D
    } else {
        at = values_.size();
        values_.resize(at + 2 * static_cast<size_t>(D));
        // Entries hold offsets, not pointers, because both pools may move when they grow. The key
        // offset is the pool's size before the append below, so the order of these two lines
        // matters.
        entries_.push_back(Entry{keyHash_, keys_.size(), key_.size(), at});
        keys_.append(key_);
        slots_[slot] = static_cast<int>(entries_.size() - 1);
    }
    std::copy(Vel, Vel + D, values_.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(Acc, Acc + D, values_.begin() + static_cast<std::ptrdiff_t>(at + D));
}

// Writes an n x 6 page, one row per coordinate with c5 ... c0 over the section's local time. The
// start state gives c2 = a/2, c1 = v and c0 = p directly; c5, c4 and c3 are solved so that
// position, velocity and acceleration at T match the end state.
void Get5TimesTimeLineFromBeginAndEndStatus_And_Time(const double* p1, const double* p2, const double* v1,
                                                     const double* v2, const double* a1, const double* a2, int n,
                                                     double T, double* LinePar) {
    for (int i = 0; i < 6 * n; ++i) LinePar[i] = 0.0;
    // The powers of T and the factors of the boundary system are those of
    // every coordinate: made once.
    const bool solved = !(T < 1e-10);
    double T2 = 0, T3 = 0, T4 = 0, T5 = 0;
    SmallLu lu;
    if (solved) {
        double whole[6];
        WholePowers(T, 5, whole);
        T2 = whole[2], T3 = whole[3], T4 = whole[4], T5 = whole[5];
        // Column-major: one column each for c5, c4 and c3, with the rows position, velocity and
        // acceleration at T.
        const double A[9] = {T5, 5 * T4, 20 * T3, T4, 4 * T3, 12 * T2, T3, 3 * T2, 6 * T};
        lu.Factor(3, A);
    }
    for (int i = 0; i < n; ++i) {
        const double pS = p1[i], pE = p2[i], vS = v1[i], vE = v2[i], aS = a1[i], aE = a2[i];
        double c5 = 0, c4 = 0, c3 = 0, c2 = 0;
        if (solved) {
            // What the start state alone would miss at T. For a move from 0 to 1 at rest with T =
            // 1 this is {1, 0, 0}, and the solution is c5 = 6, c4 = -15, c3 = 10.
            const double b[3] = {pE - (vS * T + aS / 2 * T2 + pS), vE - (aS * T + vS), aE - aS};
            double x[3];
            lu.Solve(b, x);
            c5 = x[0];
            c4 = x[1];
            c3 = x[2];
            c2 = aS / 2;
        }
        const double row[6] = {c5, c4, c3, c2, vS, pS};
        for (int c = 0; c < 6; ++c) LinePar[i + static_cast<size_t>(n) * c] = row[c];
    }
}

double GetSectinLinParStructFromBoundCondition(const double* p1, const double* p2, const double* v1, const double* v2,
                                               const double* a1, const double* a2, int n, double T, double* LinePar) {
    // A NaN in the first start velocity stands for no velocities given. Both ends then get the
    // unit vector from p1 to p2 and zero acceleration, so v2, a1 and a2 are ignored too. From (0,
    // 0) to (3, 4) the velocity is (0.6, 0.8).
    if (n >= 1 && std::isnan(v1[0])) {
        std::vector<double> dir(n), zero(n, 0.0);
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            dir[i] = p2[i] - p1[i];
            s += dir[i] * dir[i];
        }
        const double len = std::sqrt(s);
        for (int i = 0; i < n; ++i) dir[i] /= len;
        Get5TimesTimeLineFromBeginAndEndStatus_And_Time(p1, p2, dir.data(), dir.data(), zero.data(), zero.data(), n, T,
                                                        LinePar);
    } else {
        Get5TimesTimeLineFromBeginAndEndStatus_And_Time(p1, p2, v1, v2, a1, a2, n, T, LinePar);
    }
    // Durations a little below zero, down to -1e-8, are let through and returned unchanged; their
    // section is the unsolved one with start position and velocity only.
    if (T < -1e-8) rtAssertionFailed(ZR_RT_HERE);
    return T;
}

namespace {

// Estimates the state of every point first and then builds the N - 1 sections. Both sections at an
// inner point use the same stored velocity and acceleration, which is what makes them join
// smoothly. ToptList gets the durations and SectionParList one D x 6 page per section.
void InterpolateSections(ArcInterSpaceFrom3PointStackData* SD, const double* P, int D, int N, DimIndexList idx,
                         const std::vector<double>& Ts, WindowRule rule, std::vector<double>* ToptList,
                         std::vector<double>* SectionParList, VelAccMemo* memo = nullptr) {
    std::vector<double> vel(static_cast<size_t>(D) * N), acc(static_cast<size_t>(D) * N);
    const int nTs = static_cast<int>(Ts.size());
    for (int j = 1; j <= N; ++j) {
        double* v = vel.data() + static_cast<size_t>(D) * (j - 1);
        double* a = acc.data() + static_cast<size_t>(D) * (j - 1);
        // A hit fills v and a with the kept estimate, so the window fits for this point are
        // skipped.
        if (memo && memo->Find(j, N, Ts.data(), nTs, P, D, idx, rule, v, a)) continue;
        GetVelAndAcc(SD, j, N, Ts.data(), nTs, P, D, idx, rule, v, a);
        if (memo) memo->Keep(j, N, Ts.data(), nTs, P, D, idx, rule, v, a);
    }
    const int S = N - 1;
    ToptList->assign(S, 0.0);
    SectionParList->assign(static_cast<size_t>(D) * 6 * S, 0.0);
    for (int k = 0; k < S; ++k) {
        if (Ts.empty()) rtAssertionFailed(ZR_RT_HERE);
        if (k + 1 >= static_cast<int>(Ts.size()))
            rtIndexError(ZR_RT_HERE, k + 2, 1, static_cast<int>(Ts.size()), "eTargetTs");
        // Offsets of the section's start point k and end point k + 1, shared by positions,
        // velocities and accelerations because all three are D x N.
        const size_t a = static_cast<size_t>(D) * k, b = a + D;
        (*ToptList)[k] = GetSectinLinParStructFromBoundCondition(
            P + a, P + b, vel.data() + a, vel.data() + b, acc.data() + a, acc.data() + b, D, Ts[k + 1] - Ts[k],
            SectionParList->data() + static_cast<size_t>(D) * 6 * k);
    }
}

}  // namespace

void GenUniqVelInterpolation2(ArcInterSpaceFrom3PointStackData* SD, const double* PosList, int D, int N,
                              DimIndexList idx, const double* eTargetTs, int nTs, std::vector<double>* ToptList,
                              std::vector<double>* SectionParList, VelAccMemo* memo) {
    std::vector<double> Ts;
    // Given times select the chord rule further down, estimated ones the speed rule. The estimated
    // times are still passed on, so the windows use the times of the whole list and do not
    // estimate their own.
    const bool given = eTargetTs && nTs >= 1;
    if (given) {
        Ts.assign(eTargetTs, eTargetTs + nTs);
    } else {
        Ts = EstimateTFormPos(PosList, D, N, idx);
        if (N == 2 && Ts[1] - Ts[0] < 1e-10) {
            // Coincident in the checked coordinates: time the move by the
            // coordinate that moves most, so the section keeps a duration.
            int m = 1;
            // Starting from NaN lets the first comparable coordinate win even if its change is 0.
            // If every change is NaN, m stays at coordinate 1. With idx {1, 2, 3} and only
            // coordinate 4 moving, m becomes 4.
            double best = std::numeric_limits<double>::quiet_NaN();
            for (int i = 0; i < D; ++i) {
                const double c = std::fabs(PosList[i + D] - PosList[i]);
                if (std::isnan(c)) continue;
                if (std::isnan(best) || c > best) {
                    best = c;
                    m = i + 1;
                }
            }
            const std::vector<double> t = EstimateTFormPos(PosList, D, N, DimIndexList{&m, 1});
            Ts = {0.0, t[1]};
        }
    }
    if (N < 1 && given) rtNegativeSizeError(ZR_RT_HERE, N - 1);
    InterpolateSections(SD, PosList, D, N, idx, Ts, given ? WindowRule::Chord : WindowRule::Speed, ToptList,
                        SectionParList, memo);
}

// The stricter form for three coordinates: one time per position, the first exactly 0 and each
// later one larger than the last. The order of the checks decides which error is raised: a count
// mismatch is reported before an empty list.
void GenUniqVelInterpolation2(ArcInterSpaceFrom3PointStackData* SD, const double* PosList, int N,
                              const double* eTargetTs, int nTs, std::vector<double>* ToptList,
                              std::vector<double>* SectionParList) {
    if (nTs != N) rtExplicitError(ZR_RT_HERE);
    if (nTs < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "eTargetTs");
    if (!(eTargetTs[0] == 0.0)) rtExplicitError(ZR_RT_HERE);
    // Negated like the test for 0 above, so a NaN time is refused as well.
    for (int k = 0; k + 1 < nTs; ++k)
        if (!(eTargetTs[k + 1] - eTargetTs[k] > 0.0)) rtExplicitError(ZR_RT_HERE);
    static const int all3[3] = {1, 2, 3};
    // Copied because a single position is extended below, and the caller's list must stay as it
    // is.
    std::vector<double> P(PosList, PosList + 3 * static_cast<size_t>(N));
    std::vector<double> Ts(eTargetTs, eTargetTs + nTs);
    if (N == 1) {
        // One position: repeat it with its time, one section of length 0.
        P.insert(P.end(), PosList, PosList + 3);
        Ts.push_back(Ts[0]);
    }
    InterpolateSections(SD, P.data(), 3, static_cast<int>(Ts.size()), DimIndexList{all3, 3}, Ts, WindowRule::Chord,
                        ToptList, SectionParList);
}

// Writes one column of 6 D + 1 values per section: the end time, then c5 ... c0 for each
// coordinate in turn. For D = 3 that is 19 rows. No sections at all is an index error.
void PackOutLinePar(const std::vector<double>& ToptList, const std::vector<double>& SectionParList, int D,
                    emxArray_real_T* OutLinePar) {
    const int S = static_cast<int>(ToptList.size());
    if (S < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "ToptList");
    const int R = 6 * D + 1;
    emxResize2D(OutLinePar, R, S);
    double sum = 0.0;
    for (int k = 0; k < S; ++k) {
        // Durations become end times: 0.5 and 0.25 are stored as 0.5 and 0.75.
        sum = k == 0 ? ToptList[0] : ToptList[k] + sum;
        double* col = OutLinePar->data + static_cast<size_t>(R) * k;
        col[0] = sum;
        const double* page = SectionParList.data() + static_cast<size_t>(D) * 6 * k;
        // The page runs through the coordinates first and the column through the powers first, so
        // this loop transposes.
        for (int d = 0; d < D; ++d)
            for (int c = 0; c < 6; ++c) col[1 + 6 * d + c] = page[d + static_cast<size_t>(D) * c];
    }
}

// Interpolates and packs in one step, reading D and N from the matrix size with one position per
// column. A null eTargetTs, or nTs below 1, leads to estimated times. The memo may be null and is
// handed through unchanged.
void NextProcessPosList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, DimIndexList idx,
                        const double* eTargetTs, int nTs, emxArray_real_T* OutLinePar, VelAccMemo* memo) {
    const int D = PosList->size[0], N = PosList->size[1];
    std::vector<double> topt, par;
    GenUniqVelInterpolation2(SD, PosList->data, D, N, idx, eTargetTs, nTs, &topt, &par, memo);
    PackOutLinePar(topt, par, D, OutLinePar);
}

void NextProcessPosList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                        const double* eTargetTs, int nTs, emxArray_real_T* OutLinePar) {
    // The overload called below takes no dimension and reads three values per position, so another
    // row count would misread the data.
    MY_ASSERT(PosList->size[0] == 3);
    std::vector<double> topt, par;
    GenUniqVelInterpolation2(SD, PosList->data, PosList->size[1], eTargetTs, nTs, &topt, &par);
    PackOutLinePar(topt, par, 3, OutLinePar);
}
