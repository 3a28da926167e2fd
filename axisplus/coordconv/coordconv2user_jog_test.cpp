// Jog planning of the user axis layer: ranges, errors, the joined outline
// against the jog line or arc, and the two sides run in parallel.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "axisplus/coordconv/coordconv2user_jog.h"
#include "axisplus/coordconv/coordconv2user_testhelper.h"
#include "axisplus/coordconv/pooldirt_testhelper.h"
#include "basekit/threads/parfor.h"

using namespace coordconv2_test;

namespace {

using Jog = User::tGenJog_Param;

// The outline of a jog as its rows (user positions) and line times.
struct Outline {
    // One vector per row, each holding one value per axis in user order; times[r] belongs to
    // rows[r].
    std::vector<std::vector<double>> rows;
    std::vector<double> times;
    bool planned = false;
};
// Decodes cOutline through a controller of its own, not a pooled one, so what earlier jogs left in
// the pool cannot colour the reading. The planner saves from slot 0 and this loads into slot 3, so
// the buffer must not depend on its slot number.
Outline Read(const Jog& jog) {
    DEZUvavevUzavurodu c;
    CBuffer copy = jog.cOutline;
    c.LoadOutLineSlotDataFromBuffer(copy.GetBuffer(), 3);
    Outline o;
    o.planned = c.BeOutLineParameterAvalidate(3) == 1;
    double* directions = nullptr;
    double* points = nullptr;
    double* times = nullptr;
    int dims = 0, count = 0;
    c.GetOutLineInformation(3, 0, 0.0, directions, points, times, dims, count, 0);
    // The points lie row after row: with 5 axes, row 2 is points[10] to points[14]. They are
    // copied out because c ends with this function.
    for (int r = 0; r < count; ++r) {
        o.rows.emplace_back(points + r * dims, points + (r + 1) * dims);
        o.times.push_back(times[r]);
    }
    return o;
}

std::vector<unsigned char> BytesOf(const CBuffer& b) { return Bytes(b); }

CMyArray<double> Arr(const std::vector<double>& v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

// Chain B with a user side that is not the identity and a target offset.
User Framed() {
    User u = LayerOf(ChainB());
    u.Set_AxisScale(A({0.5, -2, 1, 4, 1}));
    u.Set_AxisOffset(A({1, -3, 0.5, 0.25, -1}));
    u.Set_AxisReOrder(I({4, 3, 2, 1, 0}));
    const CMatrix m = FrameAboutZ(0.4, V3(5, -2, 1));
    u.m_cConvMatx_Unit2User = m;
    // The matrix was assigned directly, so its inverse has to be rebuilt here. The argument must
    // be 0, since 1 would put back the identity matrix, order, scales and offsets set above.
    u.Update_UserConv(0);
    u.Set_TargetPointOffset(V3(0, 0, 0.1), 0);
    return u;
}

// Neither direction has length 1, so a planner that skipped the normalisation would travel too far
// along kDir.
const double kDir[3] = {1, 1, 0};
const double kAxis[3] = {0, 0, 2};

}  // namespace

// Clamping keeps the sign of fLimit while the planning uses absolute values: 5000 becomes 1000 and
// -5000 becomes -1000, yet both jogs must give byte-identical outlines.
TEST(CoordConv2UserJog, AStraightRangeIsClampedAndSignsDoNotMatter) {
    const User u = LayerOf(ChainB());
    Jog a;
    a.gfAxisPos = A({1, 2, 3, 0.05, 0.1});
    a.pVector = kDir;
    a.fDistance = 0.5;
    a.fLimit = 5000;
    ASSERT_EQ(u.GenJog(a), 1);
    EXPECT_EQ(a.fLimit, 1000);
    Jog b = a;
    b.fDistance = -0.5;
    b.fLimit = -5000;
    ASSERT_EQ(u.GenJog(b), 1);
    EXPECT_EQ(b.fLimit, -1000);
    EXPECT_EQ(BytesOf(b.cOutline), BytesOf(a.cOutline));
    EXPECT_EQ(b.fCurLineTime, a.fCurLineTime);

    // Planned over 1000 on each side.
    const Outline o = Read(a);
    ASSERT_TRUE(o.planned);
    const P3 start = u.Convert_Axis2Coord(a.gfAxisPos, nullptr, 1).Point[0];
    const V3 v = V3(1, 1, 0).GetNormVector();
    const P3 first = u.Convert_Axis2Coord(Arr(o.rows.front()), nullptr, 1).Point[0];
    const P3 last = u.Convert_Axis2Coord(Arr(o.rows.back()), nullptr, 1).Point[0];
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(first[k], start[k] - 1000 * v[k], 0.01);
        EXPECT_NEAR(last[k], start[k] + 1000 * v[k], 0.01);
    }
}

// Covers the checks made before the sides are solved. limitAfter tells how far each call got: a
// zero direction is refused before the clamp, so 5000 stays, whereas the rotary distances are
// checked after it, so 12 has become 10.
TEST(CoordConv2UserJog, BrokenJogsAreReportsWithTheOutputsUnwritten) {
    const User u = LayerOf(ChainB());
    const double zero[3] = {0, 0, 0};
    const double centre[3] = {1, 0, 0};
    struct Case {
        const char* what;
        const double* vector;
        const double* point;
        double limit, distance, limitAfter;
    };
    // A range of 10 gives 101 samples 0.1 apart, so a distance of 20 is 200 steps and is refused.
    // NaN fails the same comparison because any ordered comparison with it is false.
    const Case cases[] = {
        {"zero direction", zero, nullptr, 5000, 0, 5000},
        {"rotary range 0", kAxis, centre, 0, 0, 0},
        {"distance beyond the range", kAxis, centre, 12, 20, 10},
        {"distance 1e300", kAxis, centre, 12, 1e300, 10},
        {"infinite distance", kAxis, centre, 12, -HUGE_VAL, 10},
        {"distance NaN", kAxis, centre, 12, NAN, 10},
    };
    for (const Case& k : cases) {
        Jog j;
        j.gfAxisPos = A({1, 2, 3, 0.05, 0.1});
        j.pVector = k.vector;
        j.pRotatePoint = k.point;
        j.fLimit = k.limit;
        j.fDistance = k.distance;
        // Marker values: any write to the outputs before the report would replace them.
        j.cOutline.SetBuffer("ab", 2);
        j.fCurLineTime = -7;
        EXPECT_NE(ReportOf([&] { u.GenJog(j); }), "<none>") << k.what;
        EXPECT_EQ(j.cOutline.GetLogicalBufferSize(), 2) << k.what;
        EXPECT_EQ(j.fCurLineTime, -7) << k.what;
        EXPECT_EQ(j.fLimit, k.limitAfter) << k.what;
    }
    // Two positions for a five-axis chain break the rule that a non-empty list holds one value per
    // axis.
    Jog wrong;
    wrong.gfAxisPos = A({1, 2});
    wrong.pVector = kDir;
    wrong.fLimit = 1;
    EXPECT_NE(ReportOf([&] { u.GenJog(wrong); }), "<none>");
}

// Straight and rotary jogs under the identity and a framed user side: the
// joined outline runs from the far end of the negative side, passes the
// current pose at fCurLineTime and stays on the jog line or arc.
TEST(CoordConv2UserJog, TheJoinedOutlineFollowsTheJogThroughTheCurrentPose) {
    const double centreUser[3] = {2, 1, 0};
    struct Case {
        const char* what;
        bool framed;
        bool rotary;
        double limit, distance;
    };
    // A rotary range of 2 is sampled every 0.1, so distance 0.25 is inserted between 0.2 and 0.3.
    // In floating point 0.3 / 0.1 falls just below 3, so the sample at 0.3 is found as the upper
    // neighbour, not the lower one. The range 0.5 uses the minimum of 10 samples, about 0.056
    // apart.
    const Case cases[] = {
        {"straight, identity", false, false, 2.0, 0.5},
        {"straight, framed", true, false, 2.0, 0.5},
        {"straight, no distance", true, false, 2.0, 0.0},
        {"rotary, identity", false, true, 2.0, 0.25},
        {"rotary, framed", true, true, 0.5, 0.1},
        // The distance sample falls on an existing one (the first at 0, the
        // fourth at 0.3): no second point at the same section time.
        {"rotary, no distance", true, true, 2.0, 0.0},
        {"rotary, distance on a sample", false, true, 2.0, 0.3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const User u = k.framed ? Framed() : LayerOf(ChainB());
        Jog j;
        j.gfAxisPos = A({1, 2, 3, 0.05, 0.1});
        j.pVector = k.rotary ? kAxis : kDir;
        j.pRotatePoint = k.rotary ? centreUser : nullptr;
        j.fLimit = k.limit;
        j.fDistance = k.distance;
        // The spare lists get different sizes so that a change to them by the planner would show.
        j.gfSpare1 = A({1});
        j.gfSpare3 = A({3, 3});
        ASSERT_EQ(u.GenJog(j), 1);
        EXPECT_EQ(j.gfSpare1.GetSize(), 1);
        EXPECT_EQ(j.gfSpare2.GetSize(), 0);
        EXPECT_EQ(j.gfSpare3.GetSize(), 2);

        const Outline o = Read(j);
        ASSERT_TRUE(o.planned);
        ASSERT_GE(o.rows.size(), 3u);
        // Exact comparison holds because the first time is the negative side's last section time
        // minus itself.
        EXPECT_EQ(o.times.front(), 0.0);
        for (size_t r = 1; r < o.times.size(); ++r) EXPECT_GE(o.times[r], o.times[r - 1]) << r;
        // The row at fCurLineTime is the current pose.
        size_t at = o.times.size();
        for (size_t r = 0; r < o.times.size(); ++r)
            if (std::fabs(o.times[r] - j.fCurLineTime) <= 1e-12) at = r;
        ASSERT_LT(at, o.times.size());
        // Axis positions are compared, not just the tool point, since another set of axis values
        // could reach the same point.
        for (int a = 0; a < 5; ++a) EXPECT_NEAR(o.rows[at][a], j.gfAxisPos[a], 1e-6) << a;

        // Everything from here on is in user coordinates, so the same geometry checks serve the
        // identity and the framed layer. The radius is the length of r0 after its part along the
        // axis is removed.
        const P3 p0 = u.Convert_Axis2Coord(j.gfAxisPos, nullptr, 1).Point[0];
        const V3 v = V3(j.pVector[0], j.pVector[1], j.pVector[2]).GetNormVector();
        const P3 c(centreUser[0], centreUser[1], centreUser[2]);
        const V3 r0 = p0 - c;
        const double radius = (r0 - v * r0.DotProduct(v)).GetLength();
        for (size_t r = 0; r < o.rows.size(); ++r) {
            const P3 p = u.Convert_Axis2Coord(Arr(o.rows[r]), nullptr, 1).Point[0];
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << r;
            if (!k.rotary) {
                // What remains of d without its part along v is the distance from the jog line.
                const V3 d = p - p0;
                EXPECT_LT((d - v * d.DotProduct(v)).GetLength(), 0.01) << r;
            } else {
                // A constant height along the axis and a constant distance from it together keep
                // the point on the jog's circle.
                const V3 d = p - c;
                EXPECT_NEAR(d.DotProduct(v), r0.DotProduct(v), 0.01) << r;
                EXPECT_NEAR((d - v * d.DotProduct(v)).GetLength(), radius, 0.01) << r;
            }
        }
        // The first row is the far end of the negative side.
        const P3 first = u.Convert_Axis2Coord(Arr(o.rows.front()), nullptr, 1).Point[0];
        // fLimit is read after the call, so it is the clamped range; for a rotary jog it is an
        // angle in radians.
        const double a = std::fabs(j.fLimit);
        const P3 far = k.rotary ? C_CoordConv_Extend::RotatePointAroundLine(-a, v, c, p0) : P3(p0 + v * -a);
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(first[q], far[q], 0.01);
    }
}

namespace {

// Each side waits, bounded, until the other has started, so the two record
// overlapping intervals exactly when they run at the same time.
std::atomic<int> g_started{0};
std::atomic<int> g_overlapped{0};
// If the sides ran one after the other, the first would time out having seen one start and only
// the second would count itself, leaving g_overlapped at 1. A value of 2 therefore proves that
// both were running together.
void MeetingHook(int, int phase) {
    if (phase != 0) return;
    ++g_started;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_started.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (g_started.load() >= 2) ++g_overlapped;
}

}  // namespace

TEST(CoordConv2UserJog, TheTwoSidesRunAtOnceAndGiveTheSerialResult) {
    const User u = Framed();
    const double centre[3] = {2, 1, 0};
    // The cast gives both list elements the type const double*; a bare nullptr would leave the
    // list without a common type.
    for (const double* point : {static_cast<const double*>(nullptr), centre}) {
        Jog j;
        j.gfAxisPos = A({1, 2, 3, 0.05, 0.1});
        j.pVector = point ? kAxis : kDir;
        j.pRotatePoint = point;
        j.fLimit = 2.0;
        j.fDistance = 0.25;
        // Copied before the first call, so both runs start from the same inputs.
        Jog serial = j;

        // The counters add up over calls, so a leftover 2 from the straight jog would let the
        // rotary one pass without a meeting.
        g_started = 0;
        g_overlapped = 0;
        coordconv2_jog::SideHook() = &MeetingHook;
        ASSERT_EQ(u.GenJog(j), 1);
        coordconv2_jog::SideHook() = nullptr;
        // With a single processor an overlap is not demanded, but the results are still compared.
        if (std::thread::hardware_concurrency() >= 2) {
            EXPECT_EQ(g_overlapped.load(), 2);
        }

        // The reference run is limited to one processor. Bytes can be compared without a tolerance
        // because each side writes only its own record and the joining starts after both have
        // ended.
        CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(1);
        ASSERT_EQ(u.GenJog(serial), 1);
        CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(0);
        EXPECT_EQ(BytesOf(serial.cOutline), BytesOf(j.cOutline));
        EXPECT_EQ(serial.fCurLineTime, j.fCurLineTime);
    }
}

// The planner builds its outline in a borrowed controller whose slot it clears first. Dirtying the
// pool between two identical jogs would reveal any leftover slot data that reached the saved
// bytes.
TEST(CoordConv2UserJog, TheSavedOutlineDoesNotDependOnThePooledObjectsHistory) {
    const User u = Framed();
    auto jog = [&] {
        Jog j;
        j.gfAxisPos = A({1, 2, 3, 0.05, 0.1});
        j.pVector = kDir;
        j.fLimit = 2.0;
        j.fDistance = 0.5;
        EXPECT_EQ(u.GenJog(j), 1);
        return BytesOf(j.cOutline);
    };
    const std::vector<unsigned char> first = jog();
    // Without this, two empty outlines would also compare equal.
    ASSERT_FALSE(first.empty());
    pooldirt_test::DirtyPool(8);
    EXPECT_EQ(jog(), first);
}
