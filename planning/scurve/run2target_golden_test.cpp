// The candidate stage of the point-to-point move against recorded tables:
// 30,000 seeded moves (the four classes in turn, seed 5489, the engine's form
// without the jerk-ratio rejection) on one planning state. For every move that
// reached the candidate stage or was refused, testdata/run2target_stage3.bin
// holds its index, row count (-1: refused), chosen case and durations. The
// planner must choose the same case with the same row count, and every
// duration must agree to 1e-12 of the move's total time, so that a faster
// root finder or solver cannot change which table is chosen. Where the
// positions themselves fix the durations less finely (a short move far from
// zero: four units in the last place of its positions take longer than that
// at the move's speed), the durations agree to that time instead. The
// refinement of a case solver wanders along a flat residual in a few
// ill-conditioned moves, so that starts differing in the last bits end up to
// 1e-10 of the total time apart: at most one move in a thousand may differ
// that much, no more.
//
// ZR_UPDATE_GOLDEN=1 rewrites the file (review the change: it must come from
// a deliberate change of the planned moves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "planning/core/planningstate_testhelper.h"
#include "planning/scurve/moveproblems_testhelper.h"
#include "planning/scurve/run2target.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using scurve_problems::MoveClass;
using scurve_problems::MoveProblem;

constexpr int kMoves = 30000;
constexpr uint32_t kMagic = 0x33535a52u;  // "RZS3"

struct Record {
    uint32_t index = 0;
    int32_t count = 0;  // -1: the planner refused the move
    int32_t caseCode = -1;
    std::vector<double> durations;
    double positionTime = 0;  // the time four units in the last place of the positions take (not stored)
};

std::string GoldenPath() { return std::string(ZR_SCURVE_TESTDATA) + "/run2target_stage3.bin"; }

std::vector<Record> PlanSeededMoves() {
    scurve_problems::MoveProblemSource source(5489u);
    PlanningStateFixture f;
    std::vector<Record> out;
    for (int i = 0; i < kMoves; ++i) {
        const MoveProblem m = source.Next(static_cast<MoveClass>(i % 4));
        double P[35];
        int n = 0;
        Run2TargetDiagnostics diag;
        Record r;
        r.index = static_cast<uint32_t>(i);
        testing::internal::CaptureStderr();
        try {
            Run2TargetPos3_SCurve(&f.sd, m.J, m.A, m.V, m.a0, m.v0, m.p0, m.p1, m.v1, m.a1, m.D, false, P, &n, &diag);
        } catch (const CMy_Assert_Exception&) {
            n = -1;
        }
        testing::internal::GetCapturedStderr();
        if (n >= 0 && diag.stage != 3) continue;
        double total = 0;
        for (int k = 0; k < n; ++k) total += P[5 * k];
        const double speed = std::max({std::fabs(m.p1 - m.p0) / total, std::fabs(m.v0), std::fabs(m.v1)});
        const double ulps = 4 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(m.p0), std::fabs(m.p1));
        r.positionTime = speed > 0 ? ulps / speed : 0.0;
        r.count = n;
        r.caseCode = n >= 0 ? diag.caseCode : -1;
        for (int k = 0; k < n; ++k) r.durations.push_back(P[5 * k]);
        out.push_back(std::move(r));
    }
    return out;
}

template <typename T>
void Put(std::ofstream& o, T v) {
    o.write(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
bool Get(std::ifstream& in, T* v) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(v), sizeof *v));
}

void WriteGolden(const std::vector<Record>& records) {
    std::ofstream o(GoldenPath(), std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(o.good()) << GoldenPath();
    Put(o, kMagic);
    Put(o, static_cast<uint32_t>(records.size()));
    for (const auto& r : records) {
        Put(o, r.index);
        Put(o, r.count);
        Put(o, r.caseCode);
        for (double t : r.durations) Put(o, t);
    }
}

bool ReadGolden(std::vector<Record>* records) {
    std::ifstream in(GoldenPath(), std::ios::binary);
    uint32_t magic = 0, n = 0;
    if (!Get(in, &magic) || magic != kMagic || !Get(in, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        Record r;
        if (!Get(in, &r.index) || !Get(in, &r.count) || !Get(in, &r.caseCode) || r.count > 7) return false;
        r.durations.resize(r.count > 0 ? static_cast<size_t>(r.count) : 0);
        for (double& t : r.durations)
            if (!Get(in, &t)) return false;
        records->push_back(std::move(r));
    }
    char extra;
    return !in.read(&extra, 1);
}

}  // namespace

TEST(Run2TargetPos3_SCurve, CandidateStageKeepsTheRecordedTables) {
    const std::vector<Record> now = PlanSeededMoves();
    const char* update = std::getenv("ZR_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        WriteGolden(now);
        GTEST_SKIP() << "rewrote " << GoldenPath() << " (" << now.size() << " moves)";
    }
    std::vector<Record> recorded;
    ASSERT_TRUE(ReadGolden(&recorded)) << "cannot read " << GoldenPath();
    // The seeded set reaches the candidate stage often enough to mean something.
    ASSERT_GT(recorded.size(), static_cast<size_t>(kMoves / 5));
    ASSERT_EQ(recorded.size(), now.size());
    int worse = 0, beyondRelative = 0, wandering = 0;
    double largest = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        const Record& g = recorded[i];
        const Record& r = now[i];
        ASSERT_EQ(g.index, r.index) << "record " << i;
        ASSERT_EQ(g.count, r.count) << "move " << g.index;
        ASSERT_EQ(g.caseCode, r.caseCode) << "move " << g.index;
        double total = 0;
        for (double t : g.durations) total += t;
        bool moveWanders = false;
        for (size_t k = 0; k < g.durations.size(); ++k) {
            const double d = std::fabs(g.durations[k] - r.durations[k]);
            largest = std::max(largest, total > 0 ? d / total : d);
            beyondRelative += !(d <= 1e-12 * total);
            if (d <= std::max(1e-12 * total, r.positionTime)) continue;
            if (d <= 1e-10 * total) {
                moveWanders = true;
                continue;
            }
            {
                if (++worse <= 20)
                    ADD_FAILURE() << "move " << g.index << " row " << k << ": " << r.durations[k] << " recorded "
                                  << g.durations[k] << " (total " << total << ")";
            }
        }
        wandering += moveWanders;
    }
    EXPECT_LE(wandering, static_cast<int>(recorded.size() / 1000)) << "moves whose durations moved beyond the "
                                                                       "positions' resolution";
    std::printf("%zu moves of the candidate stage; largest duration change %.3g of the total time; %d durations "
                "beyond 1e-12 of it, %d moves beyond the positions' resolution\n",
                now.size(), largest, beyondRelative, wandering);
}
