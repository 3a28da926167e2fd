// The argument predicates and the free-thread pick on the scripted
// controller double.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

// One row per predicate: a value just inside its range and one just outside.
TEST(EnginePredicates, EachAcceptsJustInsideAndRefusesJustOutside) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        std::function<int(double)> pred;
        std::vector<double> inside, outside;
    };
    const std::vector<Row> rows = {
        {"index into 4 entries (back-jump windows, mirrors)", [](double v) { return Engine::ArgValid_Index(int(v), 4); },
         {0, 3}, {-1, 4}},
        {"index into an empty table", [](double v) { return Engine::ArgValid_Index(int(v), 0); }, {}, {0, -1}},
        {"level", [](double v) { return Engine::ArgValid_Level(int(v)); }, {0, 1}, {-1, 2}},
        {"axis, output or thread of a list", [](double v) { return Engine::ArgValid_NonNegative(int(v)); },
         {0, 7}, {-1}},
        {"point element", Engine::ArgValid_PointElement,
         {0.0, -0.0, 1e20, -1e20, std::nextafter(DBL_MIN, 1.0), -1e-300},
         {std::nextafter(1e20, inf), -std::nextafter(1e20, inf), DBL_MIN, 1e-310, nan, inf, -inf}},
    };
    for (const Row& r : rows) {
        for (double v : r.inside) EXPECT_EQ(r.pred(v), 1) << r.what << ": " << v;
        for (double v : r.outside) EXPECT_EQ(r.pred(v), 0) << r.what << ": " << v;
    }
}

class EngineFreeThread : public zrplus::EngineTest {};

// The pick looks from the second-to-last thread down; the last (the scan
// thread) is never looked at, even when free.
TEST_F(EngineFreeThread, TheHighestFreeThreadBelowTheScanThreadIsTakenAndMarked) {
    Engine& e = Make();
    const int n = e.RuntimeForTest().gnPending.GetSize();
    ASSERT_GT(n, 3);
    struct Row {
        const char* what;
        std::vector<int> free;  // entries at 0, every other at 4
        int expected;
    };
    const std::vector<Row> rows = {
        {"all free", {}, n - 2},
        {"only the first", {0}, 0},
        {"two free", {1, n - 3}, n - 3},
    };
    for (const Row& r : rows) {
        e.ChangeForTest([&](auto&, auto& rt) {
            for (int t = 0; t < n; ++t) rt.gnPending[t] = r.free.empty() ? 0 : 4;
            for (int t : r.free) rt.gnPending[t] = 0;
        });
        EXPECT_EQ(e.Get_Free_Thread(1), r.expected) << r.what;
        const auto rt = e.RuntimeForTest();
        EXPECT_EQ(rt.gnPending[r.expected], 1) << r.what;
        EXPECT_EQ(rt.gnPending[n - 1], r.free.empty() ? 0 : 4) << r.what;
    }
}

}  // namespace
