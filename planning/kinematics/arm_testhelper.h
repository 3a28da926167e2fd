// Test helper: a six-axis arm (base turn, shoulder, elbow, wrist roll, pitch,
// roll) carrying one tool direction and one tool point, and seeded
// reachable poses of it.
#pragma once

#include <random>
#include <vector>

#include "planning/core/planningstate.h"
#include "planning/kinematics/chain_testhelper.h"
#include "planning/kinematics/forward.h"

inline CSerialAxisConnectInvertTransformData SixAxisArm() {
    const Eigen::Vector3d X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    return Chain({{true, Z, {0, 0, 0}},
                  {true, Y, {0, 0, 0.5}},
                  {true, Y, {0, 0, 1.5}},
                  {true, Z, {0, 0, 2.5}},
                  {true, Y, {0, 0, 2.5}},
                  {true, Z, {0, 0, 2.5}}},
                 {X}, {6}, {{0.2, 0.1, 2.9}}, {6});
}

// Poses from seeded input values within +-limit: column i holds pose i's
// tool direction then tool point (6 rows); inputs receives the values.
inline CEmxReal ArmPoses(const CSerialAxisConnectInvertTransformData& arm, int count, unsigned seed, double limit,
                         std::vector<std::vector<double>>* inputs = nullptr) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-limit, limit);
    PlanningState st;
    PlanningStateInitialize(&st);
    ArcInterSpaceFrom3PointStackData sd{&st};
    CEmxReal out(6, count), tv, tp;
    for (int i = 0; i < count; ++i) {
        std::vector<double> q(6);
        for (double& v : q) v = u(gen);
        ForwardSeriesTransform(&sd, arm, q.data(), 6, tv, tp);
        for (int r = 0; r < 3; ++r) {
            out.At(r, i) = tv[r];
            out.At(3 + r, i) = tp[r];
        }
        if (inputs) inputs->push_back(q);
    }
    return out;
}
