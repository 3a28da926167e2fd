#include "drawconv/plt/sectionfilter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "platform/win/msgbox.h"

namespace fs = std::filesystem;

namespace {

class SectionFilter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }

    // Filters the records; returns the result and leaves the output in out.
    int Filter(const std::vector<PLT_CMD>& records, std::vector<PLT_CMD>& out) {
        CMyMemFile file;
        file.Write(records.data(), static_cast<unsigned>(records.size() * sizeof(PLT_CMD)));
        const int r = m_parser.SourceFileFilterProcess(&file, Name().c_str());
        out.assign(static_cast<size_t>(file.GetLength() / sizeof(PLT_CMD)), PLT_CMD{});
        if (!out.empty()) std::memcpy(out.data(), file.GetPtr(), out.size() * sizeof(PLT_CMD));
        return r;
    }
    std::u16string Name() const { return Utf8ToUtf16((m_dir.Path() / "plot.v1.hpgl").string()); }

    TempFolder m_dir;
    CPltFileNameInfo m_names;
    ScriptedParser m_parser{&m_names};
};

TEST_F(SectionFilter, SolidOrPenUpSectionsPassUnchanged) {
    const std::vector<std::vector<PLT_CMD>> cases = {
        // the default line type
        {Rec(1), Rec(6, {1}), Rec(8), Rec(10, {10, 0}), Rec(10, {10, 10}), Rec(9), Rec(14)},
        // a dashed type with the pen up
        {Rec(1), Rec(9), Rec(10, {10, 0}), Rec(10, {10, 10}), Rec(14)},
        // 99 has no pattern: drawn solid
        {Rec(1), Rec(8), Rec(10, {10, 0}), Rec(10, {10, 10}), Rec(14)},
    };
    const std::vector<PLT_CMD> lineTypes[] = {{}, {Rec(7, {2, 40})}, {Rec(7, {99, -1})}};
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<PLT_CMD> in = cases[i];
        in.insert(in.begin() + 1, lineTypes[i].begin(), lineTypes[i].end());
        std::vector<PLT_CMD> out;
        ASSERT_EQ(Filter(in, out), 1) << i;
        EXPECT_EQ(out, cases[i]) << i;
    }
}

TEST_F(SectionFilter, APenBeyondTheIntRangeChangesNothing) {
    // The filter does not draw by pen: the record passes as it is.
    for (const float pen : {1e30f, -1e30f, HUGE_VALF, NAN}) {
        const std::vector<PLT_CMD> in = {Rec(1), Rec(6, {pen}), Rec(7, {2, 40}), Rec(9), Rec(10, {10, 0}), Rec(14)};
        std::vector<PLT_CMD> out;
        ASSERT_EQ(Filter(in, out), 1) << pen;
        EXPECT_EQ(out, (std::vector<PLT_CMD>{Rec(1), Rec(6, {pen}), Rec(9), Rec(10, {10, 0}), Rec(14)})) << pen;
    }
}

TEST_F(SectionFilter, DashesAStraightSegment) {
    std::vector<PLT_CMD> out;
    ASSERT_EQ(Filter({Rec(1), Rec(7, {2, 40}), Rec(8), Rec(10, {100, 0}), Rec(9), Rec(14)}, out), 1);
    const std::vector<PLT_CMD> expected = {
        Rec(1),  Rec(8),  Rec(10, {20, 0}), Rec(9),  Rec(10, {40, 0}),  Rec(8),
        Rec(10, {60, 0}), Rec(9), Rec(10, {80, 0}), Rec(8), Rec(10, {100, 0}), Rec(9),
        Rec(8),  // the closing pen-down
        Rec(9),  Rec(14),
    };
    EXPECT_EQ(out, expected);
}

TEST_F(SectionFilter, CornersRestartOrKeepThePattern) {
    std::vector<PLT_CMD> out;
    // A 90 degree corner inside a gap: the pen goes to the corner, comes down
    // and the pattern starts again there.
    ASSERT_EQ(Filter({Rec(1), Rec(7, {2, 40}), Rec(8), Rec(10, {30, 0}), Rec(10, {30, 30}), Rec(14)}, out), 1);
    EXPECT_EQ(out, (std::vector<PLT_CMD>{Rec(1), Rec(8), Rec(10, {20, 0}), Rec(9), Rec(10, {30, 0}), Rec(8),
                                         Rec(10, {30, 20}), Rec(9), Rec(10, {30, 30}), Rec(8), Rec(14)}));

    // A dash ending exactly at a 90 degree corner: the turn is measured at
    // the polyline's vertex, so the pattern restarts with the pen down.
    ASSERT_EQ(Filter({Rec(1), Rec(7, {3, 40}), Rec(8), Rec(10, {30, 0}), Rec(10, {30, 30}), Rec(14)}, out), 1);
    EXPECT_EQ(out, (std::vector<PLT_CMD>{Rec(1), Rec(8), Rec(10, {30, 0}), Rec(9), Rec(8), Rec(10, {30, 30}), Rec(9),
                                         Rec(8), Rec(14)}));

    // A 10 degree bend inside a dash: the corner point is drawn and the dash
    // runs on along the next segment.
    const float a = static_cast<float>(10.0 / 180 * 3.141592653589793);
    const PLT_CMD end = Rec(10, {10 + 20 * std::cos(a), 20 * std::sin(a)});
    ASSERT_EQ(Filter({Rec(1), Rec(7, {2, 40}), Rec(8), Rec(10, {10, 0}), end, Rec(14)}, out), 1);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[2], Rec(10, {10, 0}));
    EXPECT_NEAR(out[3].fParam[0], 10 + 10 * std::cos(a), 1e-4);
    EXPECT_NEAR(out[3].fParam[1], 10 * std::sin(a), 1e-4);
    EXPECT_EQ(out[4], Rec(9));
    EXPECT_EQ(out[5], end);
    EXPECT_EQ(out[6], Rec(8));
    for (const PLT_CMD& r : out) EXPECT_NE(r.fType, 7.0f);
}

TEST_F(SectionFilter, APlotWithoutInIsCutToItsFilteredLength) {
    std::vector<PLT_CMD> out;
    ASSERT_EQ(Filter({Rec(6, {1}), Rec(7, {2, 40}), Rec(7, {-1, -1}), Rec(9), Rec(10, {10, 0}), Rec(14)}, out), 1);
    EXPECT_EQ(out, (std::vector<PLT_CMD>{Rec(6, {1}), Rec(9), Rec(10, {10, 0}), Rec(14)}));
}

TEST_F(SectionFilter, FailuresLeaveTheDiagnosticFile) {
    const std::vector<std::vector<PLT_CMD>> cases = {
        // arcs and circles have no dashing
        {Rec(1), Rec(8), Rec(10, {10, 0}), Rec(25, {0, 0, 90}), Rec(14)},
        // a pattern of one solid element with the pen down
        {Rec(1), Rec(7, {0, 40}), Rec(8), Rec(10, {10, 0}), Rec(14)},
        // the records end inside a run of points
        {Rec(1), Rec(8), Rec(10, {10, 0})},
        // a pattern length beyond the int range (the parser records any
        // single-precision length)
        {Rec(1), Rec(7, {2, 1e10f}), Rec(8), Rec(10, {100, 0}), Rec(9), Rec(14)},
        {Rec(1), Rec(7, {2, HUGE_VALF}), Rec(8), Rec(10, {100, 0}), Rec(9), Rec(14)},
    };
    for (const auto& in : cases) {
        const fs::path diag = m_dir.Path() / "plotLineTypeFilter.zrgl";
        fs::remove(diag);
        std::vector<PLT_CMD> out;
        EXPECT_EQ(Filter(in, out), 0);
        ASSERT_TRUE(fs::exists(diag));
        EXPECT_EQ(ReadRecordFile(diag), in);
    }
}

TEST(LineTypeInfo, RowsEndAtTheirFirstZero) {
    LINE_TYPE_INFO lt;
    lt.Reset();
    EXPECT_EQ(lt.nType, -1);
    EXPECT_EQ(lt.nLength, 300);
    EXPECT_EQ(lt.nPattern[0], 100);
    EXPECT_EQ(lt.nPattern[1], 0);
    lt.Set(-8, 80);
    EXPECT_EQ(lt.nType, -8);
    EXPECT_EQ(lt.nLength, 80);
    EXPECT_EQ(lt.nPattern[8], 24);
    lt.Set(4, 40);
    EXPECT_EQ((std::vector<int>(lt.nPattern, lt.nPattern + 9)), (std::vector<int>{79, 10, 1, 10, 0, 0, 0, 0, 0}));
    lt.Set(99, 40);
    EXPECT_EQ(lt.nType, -1);
}

}  // namespace
