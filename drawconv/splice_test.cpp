#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/drawing_testhelper.h"
#include "drawconv/my2dfiletranslate.h"

namespace {

using Groups = std::vector<std::vector<int>>;

// A curve spanning [from, to] along x (direction 0 or 2) or y (1 or 3).
IC_My2DFileTranslate::t2DCurve Span(int direction, double from, double to) {
    return direction % 2 == 0 ? Curve(1, {{from, 0}, {to, 5}}) : Curve(1, {{0, from}, {5, to}});
}

struct Result {
    int ret = -1;
    Groups groups;
    std::vector<XY> cuts;
};

Result Splice(const Drawing2D& d, double width, double height, int direction, XY start) {
    CMyArray<CMyArray<int>> groups;
    CMyArray<CMyVector<2>> cuts;
    cuts.Add(CMyVector<2>(-1, -1));  // emptied first
    Result r;
    r.ret = C_My2DFileTranslate::SpliceDrawing1(CMyPoint<2>(width, height), direction, d,
                                                CMyVector<2>(start.first, start.second), groups, cuts);
    for (int i = 0; i < groups.GetSize(); ++i) r.groups.push_back(Ints(groups[i]));
    for (int i = 0; i < cuts.GetSize(); ++i) r.cuts.emplace_back(cuts[i].m_Val[0], cuts[i].m_Val[1]);
    return r;
}

TEST(Splice, DividesAlongEachDirection) {
    struct Row {
        std::string name;
        Drawing2D drawing;
        double width, height;
        int direction;
        XY start;
        Groups groups;
        std::vector<XY> cuts;
    };
    const std::vector<Row> rows = {
        {"an empty drawing is one empty piece", Draw({}), 50, 50, 0, {0, 0}, {{}}, {{50, 0}, {50, 0}}},
        {"a gap makes an empty piece", Draw({Span(0, 0, 10), Span(0, 100, 110)}), 50, 10, 0, {0, 0},
         {{0}, {}, {1}}, {{50, 0}, {100, 0}, {150, 0}, {160, 0}}},
        {"towards +y", Draw({Span(1, 0, 10), Span(1, 100, 110)}), 10, 50, 1, {0, 0},
         {{0}, {}, {1}}, {{0, 50}, {0, 100}, {0, 150}, {0, 160}}},
        {"towards -x mirrors +x", Draw({Span(2, -10, 0), Span(2, -110, -100)}), 50, 10, 2, {0, 0},
         {{0}, {}, {1}}, {{-50, 0}, {-100, 0}, {-150, 0}, {-160, 0}}},
        {"towards -y", Draw({Span(3, -10, 0), Span(3, -110, -100)}), 10, 50, 3, {0, 0},
         {{0}, {}, {1}}, {{0, -50}, {0, -100}, {0, -150}, {0, -160}}},
        {"a curve across the first cut starts the second window", Draw({Span(0, 40, 60)}), 50, 10, 0, {0, 0},
         {{}, {0}}, {{50, 0}, {90, 0}, {110, 0}}},
        {"the first window reaches back to a curve before the start", Draw({Span(0, 0, 10)}), 50, 10, 0, {20, 0},
         {{0}}, {{50, 0}, {60, 0}}},
        {"a curve exactly as wide as the window fits", Draw({Span(0, 0, 50)}), 50, 10, 0, {0, 0},
         {{0}}, {{50, 0}, {100, 0}}},
        {"a curve without points waits for a window over the origin",
         Draw({Span(0, -110, -100), Curve(1, {}), Span(0, 20, 30)}), 50, 10, 0, {-120, 0},
         {{0}, {}, {1, 2}}, {{-70, 0}, {-20, 0}, {30, 0}, {80, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = Splice(row.drawing, row.width, row.height, row.direction, row.start);
        EXPECT_EQ(r.ret, 1);
        EXPECT_EQ(r.groups, row.groups);
        EXPECT_EQ(r.cuts, row.cuts);
    }
}

TEST(Splice, RefusesDrawingsItCannotDivide) {
    struct Row {
        std::string name;
        Drawing2D drawing;
        double width;
        XY start;
    };
    const std::vector<Row> rows = {
        {"wider than the window", Draw({Span(0, 0, 10), Span(0, 0, 50.5)}), 50, {0, 0}},
        {"taller than the window", Draw({Curve(1, {{0, 0}, {1, 10.5}})}), 50, {0, 0}},
        {"a coordinate that is not a number", Draw({Curve(1, {{0, 0}, {NAN, 1}})}), 50, {0, 0}},
        {"an infinite coordinate", Draw({Curve(1, {{INFINITY, 0}})}), 50, {0, 0}},
        {"a start that is not finite", Draw({Span(0, 0, 10)}), 50, {-INFINITY, 0}},
        // The window length is lost in the rounding of the position.
        {"windows that cannot move on", Draw({Curve(1, {{2e17, 0}})}), 1, {1e17, 0}},
        {"more than a million windows", Draw({Curve(1, {{1e7, 0}})}), 1, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = Splice(row.drawing, row.width, 10, 0, row.start);
        EXPECT_EQ(r.ret, 0);
        EXPECT_TRUE(r.groups.empty());
        EXPECT_TRUE(r.cuts.empty());
    }
}

TEST(Splice, ReportsBadArgumentsBeforeWriting) {
    const Drawing2D d = Draw({Span(0, 0, 10)});
    struct Row {
        std::string name;
        double width, height;
        int direction;
        bool groupsFilled;
    };
    const std::vector<Row> rows = {
        {"direction 4", 50, 10, 4, false},     {"direction -1", 50, 10, -1, false},
        {"width 0", 0, 10, 0, false},          {"negative height", 50, -1, 1, false},
        {"width not a number", NAN, 10, 0, false}, {"infinite height", 50, INFINITY, 1, false},
        {"groups not empty", 50, 10, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMyArray<CMyArray<int>> groups;
        if (row.groupsFilled) groups.Add(CMyArray<int>());
        CMyArray<CMyVector<2>> cuts;
        cuts.Add(CMyVector<2>(7, 7));
        EXPECT_THROW(C_My2DFileTranslate::SpliceDrawing1(CMyPoint<2>(row.width, row.height), row.direction, d,
                                                         CMyVector<2>(0, 0), groups, cuts),
                     CMy_Assert_Exception);
        EXPECT_EQ(groups.GetSize(), row.groupsFilled ? 1 : 0);
        ASSERT_EQ(cuts.GetSize(), 1);
        EXPECT_EQ(cuts[0].m_Val[0], 7);
    }
}

}  // namespace
