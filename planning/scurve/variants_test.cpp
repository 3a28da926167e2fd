/*
 * Runs a short form and its general form, with the zeros written out, on equal inputs and requires
 * identical outputs down to the last bit. Each pair is a row of one table, and a single loop runs
 * them all, so a new form is covered by adding a row. The expected numbers are not stated: the
 * test shows that the arguments arrive in the right places, not that the general form is right.
 */
#include "planning/scurve/variants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "planning/core/planningstate_testhelper.h"
#include "planning/scurve/casesolvers.h"
#include "planning/scurve/velocityphases.h"

namespace {

// Output of a case solver or a phase.
struct Out {
    // Room for five rows of five values, the largest table a case here needs; the velocity phases
    // use at most 15 of them.
    double table[25];
    int size[2];
    double end[4];
    int endSize[2];
    // Cells that a call leaves unwritten must be equal on both sides, or the byte comparison would
    // read indeterminate values.
    Out() { std::memset(this, 0, sizeof(*this)); }
    // Stricter than comparing doubles: 0.0 and -0.0 differ here, while two NaNs with the same bits
    // are equal.
    bool operator==(const Out& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

using Call = std::function<void(ArcInterSpaceFrom3PointStackData*, Out&)>;

}  // namespace

TEST(Variants, FixedInputFormsComputeWhatTheGeneralFormsCompute) {
    struct Pair {
        const char* name;
        Call variant;
        Call general;
    };
    // The velocity rows reach both shapes: 0.3 to 2.0 has a plateau and gives three rows, 0.3 to 0
    // falls back to two. Integer literals convert to double, so the argument count still picks the
    // overload.
    const Pair pairs[] = {
        {"StartStatusToVel a=0", [](auto*, Out& o) { StartStatusToVel(2, 1, 1.5, 0.3, 2.0, o.table, o.size, o.end, o.endSize); },
         [](auto*, Out& o) { StartStatusToVel(2, 1, 1.5, 0.0, 0.3, 2.0, o.table, o.size, o.end, o.endSize); }},
        {"StartStatusToVel a=vt=0", [](auto*, Out& o) { StartStatusToVel(2, 1, 1.5, 0.3, o.table, o.size, o.end, o.endSize); },
         [](auto*, Out& o) { StartStatusToVel(2, 1, 1.5, 0.0, 0.3, 0.0, o.table, o.size, o.end, o.endSize); }},
        {"VelToEndStatus", [](auto*, Out& o) { VelToEndStatus(2, 1, 1.5, 0.7, o.table, o.size, o.end, o.endSize); },
         [](auto*, Out& o) { VelToEndStatus(2, 1, 1.5, 0.0, 0.0, 0.7, o.table, o.size, o.end, o.endSize); }},
        {"S000 relative", [](auto* sd, Out& o) { Run_2_Target_Pos3_S000(sd, 1, 0.2, 3, 0.1, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S000(sd, 1, 0, 0.2, 0, 3, 0, 0.1, o.table, o.size, o.end, o.endSize); }},
        {"S000 rest", [](auto* sd, Out& o) { Run_2_Target_Pos3_S000(sd, 1, 1, 5, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S000(sd, 1, 0, 0, 1, 5, 0, 0, o.table, o.size, o.end, o.endSize); }},
        {"S000 zero acc", [](auto* sd, Out& o) { Run_2_Target_Pos3_S000(sd, 1, 0.2, 1, 5, 0.1, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S000(sd, 1, 0, 0.2, 1, 5, 0, 0.1, o.table, o.size, o.end, o.endSize); }},
        {"S001 rest", [](auto* sd, Out& o) { Run_2_Target_Pos3_S001(sd, 1, 0, -1, 5.8, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S001(sd, 1, 0, 0, 0, -1, 5.8, 0, 0, o.table, o.size, o.end, o.endSize); }},
        {"S100 rest", [](auto* sd, Out& o) { Run_2_Target_Pos3_S100(sd, 2, -2, 0, 1, 10, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S100(sd, 2, -2, 0, 0, 0, 1, 10, 0, 0, o.table, o.size, o.end, o.endSize); }},
        {"S101 rest", [](auto* sd, Out& o) { Run_2_Target_Pos3_S101(sd, 2, -2, 0, 1, -1, 10, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S101(sd, 2, -2, 0, 0, 0, 1, -1, 10, 0, 0, o.table, o.size, o.end, o.endSize); }},
        {"S101 from 0", [](auto* sd, Out& o) { Run_2_Target_Pos3_S101(sd, 2, -2, 0.5, 1, -1, 10, 0.2, o.table, o.size, o.end, o.endSize); },
         [](auto* sd, Out& o) { Run_2_Target_Pos3_S101(sd, 2, -2, 0, 0.5, 0, 1, -1, 10, 0, 0.2, o.table, o.size, o.end, o.endSize); }},
    };
    for (const Pair& p : pairs) {
        // Two separate states, so that nothing the first call leaves in its state can reach the
        // second.
        PlanningStateFixture f, g;
        Out a, b;
        p.variant(&f.sd, a);
        p.general(&g.sd, b);
        EXPECT_TRUE(a == b) << p.name;
        // Two calls that both wrote nothing would compare equal, so a positive row count is
        // required as well.
        EXPECT_GT(a.size[0], 0) << p.name;
    }
}
