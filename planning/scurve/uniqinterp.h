// Uniform-velocity interpolation of a position list: the path parameter of
// the positions, windowed velocity and acceleration estimates, the quintic
// section between two boundary states, and the outline matrix through all
// positions.
//
// Position lists are D x N, column major, one position a column. Index lists
// (CombineVCheckIndex) are 1-based coordinate numbers. Failures are run-time
// errors of the planning library (rterror.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "planning/core/planningstate.h"

struct emxArray_real_T;

// A list of 1-based coordinate numbers.
struct DimIndexList {
    const int* index;
    int count;
};

// First, second and third derivatives of every column of LinePar (n x D,
// column major, highest power first, n >= 2) at the M times Ts into Vel, Acc,
// Jert (D x M each; Jert may be null). The derivative factors come from the
// state's memo. n = 1 with M >= 1 fails with "Assertion failed.".
void GetAccAndVelFrom4TimeLineParAndTimes(ArcInterSpaceFrom3PointStackData* SD, const double* LinePar, int n, int D,
                                          const double* Ts, int M, double* Vel, double* Acc, double* Jert);

// The path parameter of the N positions of P (D rows) over the coordinates of
// idx: chained three-position windows of GetPolyTFromPos. N < 2 fails.
std::vector<double> EstimateTFormPos(const double* P, int D, int N, DimIndexList idx);
// The same, for a caller that estimates lists of the same first positions
// again: triples holds the (second, third) times of GetPolyTFromPos for each
// three-position window from the start; the first known of them are taken
// as they are (the caller vouches they belong to these positions), the
// others are computed and stored. The times are bit for bit those above.
std::vector<double> EstimateTFormPos(const double* P, int D, int N, DimIndexList idx, std::vector<double>& triples,
                                     int known);

// The window of SampleNum positions around CurIndex (1-based) in a list of
// PointNum: {StartIndex, EndIndex}, 1-based.
void GetVelAndAcc_GenStartAndEndIndex(double CurIndex, int SampleNum, int PointNum, int* StartIndex, int* EndIndex);

// One window: K positions secPos (D x K) with times secTs (K values, or null
// to estimate them over idx); the fit of degree K - 1 and its derivatives at
// position WinIndex (1-based). CombineVel (idx.count x K) may be null.
void Estmate4TimeLineVelAndAccFrom5Pos2(ArcInterSpaceFrom3PointStackData* SD, const double* secPos, int D, int K,
                                        int WinIndex, DimIndexList idx, const double* secTs, double* Vel, double* Acc,
                                        double* Jert, double* CombineVel, std::vector<double>* ep);

enum class WindowRule { Speed, Chord };
// Speed rule: the window is accepted when every combined speed (column norm of
// CombineVel, rows x K) lies strictly between 0.95 and 1.05; NaN never passes.
bool SpeedRuleAccepts(const double* CombineVel, int rows, int K);
// Chord rule: the smaller window replaces the kept estimate unless its
// deviation E is more than half the previous one (NaN ratios replace).
inline bool ChordRuleKeepsSmaller(double E, double Eprev) { return !(E / Eprev > 0.5); }
// Inside a fit reuse (solvers/polyfit.h) the chord rule keeps, under this
// tag and per list of a window's times from its start, the powers of the
// three quarter points of every chord: for chord i and point q (1 ... 3) of
// a K-point window, K values t^0, ..., t^(K-1) at [(3 i + q - 1) K], as
// std::pow gives them.
constexpr int kChordPowersTag = 1;
// Velocity and acceleration (D values each) at position CurIndex of PosList
// (D x PointNum) from windows of 7, 5 and 3 positions under the given rule.
// eTargetTs: the times of all positions, or null (speed rule only).
void GetVelAndAcc(ArcInterSpaceFrom3PointStackData* SD, double CurIndex, int PointNum, const double* eTargetTs,
                  int nTs, const double* PosList, int D, DimIndexList idx, WindowRule rule, double* Vel, double* Acc);

// Estimates of GetVelAndAcc kept by their windows: the estimate at a
// position depends only on the positions and times of its seven-position
// window (where it lies in the list, the rule and the checked coordinates),
// so a later call over a list that shares a window bit for bit takes the
// kept estimate. A caller that fits a growing list again and again (the
// refinement of an outline inverse) keeps one memo across its fits.
class VelAccMemo {
public:
    // The kept estimate at CurIndex into Vel and Acc (D values each); false
    // when there is none.
    bool Find(double CurIndex, int PointNum, const double* eTargetTs, int nTs, const double* PosList, int D,
              DimIndexList idx, WindowRule rule, double* Vel, double* Acc);
    // Keeps the estimate GetVelAndAcc gave at CurIndex.
    void Keep(double CurIndex, int PointNum, const double* eTargetTs, int nTs, const double* PosList, int D,
              DimIndexList idx, WindowRule rule, const double* Vel, const double* Acc);

private:
    bool MakeKey(double CurIndex, int PointNum, const double* eTargetTs, int nTs, const double* PosList, int D,
                 DimIndexList idx, WindowRule rule);
    // The slot of key_ (hashed into keyHash_): its entry's or the free one
    // it would take.
    size_t Slot() const;
    std::string key_;
    uint64_t keyHash_ = 0;
    // Every key's bytes in keys_, every estimate (Vel then Acc) in values_;
    // open addressing over the hashes, at most half full (-1: free).
    struct Entry {
        uint64_t hash;
        size_t keyAt, keyLength, valueAt;
    };
    std::string keys_;
    std::vector<double> values_;
    std::vector<Entry> entries_;
    std::vector<int> slots_;
};

// The quintic rows (n x 6, column major, c5 ... c0) of n coordinates from
// their boundary states over duration T. T < 1e-10 gives [0 0 0 0 vS pS].
void Get5TimesTimeLineFromBeginAndEndStatus_And_Time(const double* p1, const double* p2, const double* v1,
                                                     const double* v2, const double* a1, const double* a2, int n,
                                                     double T, double* LinePar);
// The entry: a first start velocity of NaN turns the section into the straight
// unit-speed line; T below -1e-8 fails with "Assertion failed." (after the
// rows are computed). Returns T.
double GetSectinLinParStructFromBoundCondition(const double* p1, const double* p2, const double* v1, const double* v2,
                                               const double* a1, const double* a2, int n, double T, double* LinePar);

// The sections through the N positions of PosList: ToptList (N - 1 durations)
// and SectionParList (D x 6 x (N - 1)). eTargetTs (nTs values) null or nTs 0:
// times estimated over idx (speed rule, two-point fallback), otherwise given
// (chord rule).
// memo (may be null): kept estimates, see VelAccMemo.
void GenUniqVelInterpolation2(ArcInterSpaceFrom3PointStackData* SD, const double* PosList, int D, int N,
                              DimIndexList idx, const double* eTargetTs, int nTs, std::vector<double>* ToptList,
                              std::vector<double>* SectionParList, VelAccMemo* memo = nullptr);
// The three-coordinate form: times required, starting at exactly 0 and
// strictly increasing, one per position (otherwise the explicit error).
void GenUniqVelInterpolation2(ArcInterSpaceFrom3PointStackData* SD, const double* PosList, int N,
                              const double* eTargetTs, int nTs, std::vector<double>* ToptList,
                              std::vector<double>* SectionParList);

// Packs the sections into OutLinePar ((6 D + 1) x S): row 1 the running sum
// of the durations, then six coefficients per coordinate.
void PackOutLinePar(const std::vector<double>& ToptList, const std::vector<double>& SectionParList, int D,
                    emxArray_real_T* OutLinePar);
// The outline through PosList (D x N record): general and three-coordinate forms.
void NextProcessPosList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, DimIndexList idx,
                        const double* eTargetTs, int nTs, emxArray_real_T* OutLinePar, VelAccMemo* memo = nullptr);
void NextProcessPosList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                        const double* eTargetTs, int nTs, emxArray_real_T* OutLinePar);
