// Test helper: serial-axis chain records built from a list of connections.
#pragma once

#include <Eigen/Core>
#include <vector>

#include "planning/kinematics/serialaxis.h"

// One connection of a chain. dir need not have unit length, because the forward code normalises
// it; point lies on the axis of a rotary connection and has no effect on the forward result of a
// linear one.
struct Conn {
    bool rotary;
    Eigen::Vector3d dir, point;
    double group = 1;
    double input = 0;  // 0: its own input (index = position + 1)
};

// A record from connections, vectors and points with their K and groups
// (empty groups: all 1). The range stays empty (the default).
inline CSerialAxisConnectInvertTransformData Chain(const std::vector<Conn>& conns,
                                                   const std::vector<Eigen::Vector3d>& vecs,
                                                   const std::vector<double>& vK,
                                                   const std::vector<Eigen::Vector3d>& pts,
                                                   const std::vector<double>& pK, std::vector<double> vG = {},
                                                   std::vector<double> pG = {}) {
    CSerialAxisConnectInvertTransformData c;
    const int N = static_cast<int>(conns.size());
    c.RotateVectorsOrBasisVector = CEmxReal(3, N);
    c.RotatePointsOrNop = CEmxReal(3, N);
    // One remap record for each connection, as the forward code refuses a count that differs from
    // the number of values.
    c.iInputAxis2ScaleRemapData.SetDefaults(1, N);
    c.iAxis2SeariesConnectionDataGroup = CEmxReal(1, N);
    c.BeRotateOrBasis = CEmxReal(1, N);
    c.iAxisLogicalIndex2AxisInputList = CEmxReal(1, N);
    for (int k = 0; k < N; ++k) {
        for (int r = 0; r < 3; ++r) {
            c.RotateVectorsOrBasisVector.At(r, k) = conns[k].dir[r];
            c.RotatePointsOrNop.At(r, k) = conns[k].point[r];
        }
        c.iAxis2SeariesConnectionDataGroup[k] = conns[k].group;
        c.BeRotateOrBasis[k] = conns[k].rotary;
        // The list counts inputs from 1. Connections naming the same input share its value: with
        // input 0 on the first and 1 on the second, both read entry 1.
        c.iAxisLogicalIndex2AxisInputList[k] = conns[k].input ? conns[k].input : k + 1;
    }
    // Fills one kind of item, so vectors and points get the same layout: a column of three for
    // each item, with K and group in rows of n.
    auto items = [](const std::vector<Eigen::Vector3d>& v, const std::vector<double>& K, std::vector<double> G,
                    CEmxReal& out, CEmxReal& outK, CEmxReal& outG) {
        const int n = static_cast<int>(v.size());
        out = CEmxReal(3, n);
        outK = CEmxReal(1, n);
        outG = CEmxReal(1, n);
        for (int i = 0; i < n; ++i) {
            for (int r = 0; r < 3; ++r) out.At(r, i) = v[i][r];
            // K needs an entry for each item, and so does G unless it is empty; neither length is
            // checked here.
            outK[i] = K[i];
            outG[i] = G.empty() ? 1 : G[i];
        }
    };
    items(vecs, vK, vG, c.OrgUserVectors, c.OrgUserVectorsK, c.iSeriesOrgUserVectorsGroup);
    items(pts, pK, pG, c.OrgUserPoints, c.OrgUserPointsK, c.iSeriesOrgUserPointsGroup);
    c.iConstraintGroupOfOrgUserVectors = CEmxReal(1, static_cast<int>(vecs.size()));
    c.iConstraintGroupOfOrgUserPoints = CEmxReal(1, static_cast<int>(pts.size()));
    return c;
}
