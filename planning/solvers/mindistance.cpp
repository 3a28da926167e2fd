/*
 * Searches for the point nearest to a set of lines by packing one parameter per line and the point
 * into a single column. FlatCodeStr writes that column with a table of its fields, and
 * UnFlatCodeStr uses the table to rebuild the record, on each objective call and once more for the
 * best column found. The table and the record it was made from must therefore stay unchanged
 * during the search.
 */
#include "planning/solvers/mindistance.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/solvers/linesinplane.h"
#include "planning/solvers/solvesearch.h"

void GetPointOfMinimizeVectorsDistance_FlatCodeStr(const MinDistanceStructData& StructData, std::vector<double>& X,
                                                   PackData& gpackdata) {
    gpackdata.StructCount = 1;
    // Cleared so that a reused table or X carries nothing over from an earlier call.
    gpackdata.iSection_2_PackData.clear();
    X.clear();
    // The field order must match the one in UnFlatCodeStr, or the point's coordinates would be
    // read as line parameters.
    const CEmxReal* fields[2] = {&StructData.KList, &StructData.Point};
    FlatCodeFields(fields, 2, gpackdata.iSection_2_PackData, X);
}

MinDistanceStructData GetPointOfMinimizeVectorsDistance_UnFlatCodeStr(const MinDistanceStructData& StructData,
                                                                      const PackData& gpackdata, const double* X,
                                                                      int nX) {
    MinDistanceStructData r = StructData;
    // The read positions in the table and in X live outside the loop, so that each record can
    // continue where the one before it ended.
    size_t s = 0;
    int64_t p = 0;
    for (int64_t l = 0; l < gpackdata.StructCount; ++l) {
        CEmxReal* fields[2] = {&r.KList, &r.Point};
        UnFlatCodeFields(fields, 2, gpackdata.iSection_2_PackData, &s, X, nX, &p);
    }
    return r;
}

void GetPointOfMinimizeVectorsDistance_GetY(const double* X, int nX, const MinDistanceStructData& StructData,
                                            const PackData& gpackdata, const MinDistanceGData& GData,
                                            std::vector<double>& Y) {
    const MinDistanceStructData d = GetPointOfMinimizeVectorsDistance_UnFlatCodeStr(StructData, gpackdata, X, nX);
    if (d.Point.Rows() != 3 || d.Point.Cols() != 1) rtSizeMismatch(ZR_RT_HERE, 1, 3, d.Point.Rows());
    // N comes from the unpacked parameters, so further columns in the lists are not read.
    const int N = d.KList.Numel();
    if (GData.VectorList->size[1] < N || GData.PointList->size[1] < N)
        rtIndexError(ZR_RT_HERE, N, 1, GData.VectorList->size[1], "VectorList");
    Y.resize(N);
    for (int i = 0; i < N; ++i) {
        double s = 0.0;
        for (int r = 0; r < 3; ++r) {
            // With KList(i) = 2, direction (1, 0, 0), line point (0, 1, 0) and Point (2, 0, 0) the
            // differences are 0, 1 and 0, so Y(i) = 1.
            const double v = d.KList[i] * GData.VectorList->data[r + 3 * static_cast<size_t>(i)] +
                             GData.PointList->data[r + 3 * static_cast<size_t>(i)] - d.Point[r];
            s += v * v;
        }
        Y[i] = s;
    }
}

MinDistanceResult GetPointOfMinimizeVectorsDistance(ArcInterSpaceFrom3PointStackData* SD,
                                                    const emxArray_real_T* VectorsList,
                                                    const emxArray_real_T* PointsList) {
    const int N = VectorsList->size[1];
    if (PointsList->size[1] != N) rtAssertionFailed(ZR_RT_HERE);
    // No lines: no distance has a largest value.
    if (N == 0) rtEmptyMinMaxError(ZR_RT_HERE);
    CheckLineListRows(VectorsList, PointsList);
    // The shapes given here, 1 x N and 3 x 1, fix the layout of X with N + 3 entries.
    MinDistanceStructData sd{CEmxReal(1, N), CEmxReal(3, 1)};
    std::vector<double> X;
    PackData pack;
    GetPointOfMinimizeVectorsDistance_FlatCodeStr(sd, X, pack);
    const MinDistanceGData g{VectorsList, PointsList};
    // sd, pack and g are captured by reference and live until the search returns; sd serves as the
    // template for unpacking and does not follow the search.
    auto f = [&](const double* x, int n, std::vector<double>& y) {
        GetPointOfMinimizeVectorsDistance_GetY(x, n, sd, pack, g, y);
    };
    const int n = static_cast<int>(X.size());
    SolveSearchForm form = kMinimumDistanceSearch;
    form.stop = LineSearchStop(form, PointsList, N);
    const SolveSearchResult s = GeneralFunctionSolveSearch(SD, f, form, X, {}, {}, {}, n);
    const MinDistanceStructData best =
        GetPointOfMinimizeVectorsDistance_UnFlatCodeStr(sd, pack, s.OptimizeX.Data(), s.OptimizeX.Numel());
    MinDistanceResult r;
    for (int k = 0; k < 3; ++k) r.pfRetMinimizeDistancePoint[k] = best.Point[k];
    // Starting from the first value relies on N = 0 having been refused above. The root is taken
    // once, of the largest square: 4 and 9 give 3.
    double mx = std::fabs(s.BestY[0]);
    for (int i = 1; i < s.BestY.Numel(); ++i) mx = std::fmax(mx, std::fabs(s.BestY[i]));
    if (mx < 0) rtDomainError(ZR_RT_HERE, "sqrt");
    r.fErrorDistance = std::sqrt(mx);
    return r;
}
