// The chain's self-tests: inverse against forward conversion, and the
// optic-centre calibration on simulated poses.
#include <cmath>
#include <cstdint>
#include <random>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// sqrt(2^-52): the distance within which a solved pose must meet its target.
constexpr double kSolveTolerance = 1.4901161193847656e-08;

// The C library's kind of generator (values 0 .. 32767), with its own
// state so that every run draws the same values.
class CSmallRand {
public:
    // A linear congruential step modulo 2^32; the unsigned type makes the wrap-around well
    // defined. Bits 16 to 30 form the result. From the starting state 1 the first state is
    // 2745024, which gives 41.
    int Next() {
        m_x = m_x * 214013u + 2531011u;
        return static_cast<int>((m_x >> 16) & 0x7FFF);
    }

private:
    uint32_t m_x = 1;
};

double Distance(const CPointND<double, 3>& a, const CPointND<double, 3>& b) { return (a - b).GetLength(); }

}  // namespace

void C_CoordConv_Extend::Test(int iterations) {
    using namespace coordconv_fixture;
    // The chains are built before the loop, so a call with zero iterations still exercises their
    // construction.
    const C_CoordConv_Extend a = ChainA(), b = ChainB(), c = ChainC();
    DEZUvavevUzavurodu controller;
    // These poses outlive the rounds. Each is passed both as the start and as the output of its
    // solve, so a round starts from the previous solution and only the first one starts from an
    // empty pose.
    CMyArray<double> pa, pb, pc;
    CSmallRand rnd;
    // Maps 0 .. 32767 to -163.84 .. 163.83 in steps of 0.01; the first draw of 41 becomes -163.43.
    auto r = [&] { return (rnd.Next() - 16384) * 0.01; };
    for (int it = 0; it < iterations; ++it) {
        // Each draw is its own declarator, which fixes their order. Written as constructor
        // arguments they could be evaluated in another order, and the sequence would depend on the
        // compiler.
        const double vx = r(), vy = r();
        const CMyVector<3> v = CMyVector<3>(vx, vy, 0).GetNormVector();
        const double px = r(), py = r(), pz = r();
        const CMyPoint<3> p(px, py, pz);
        CMyArray<CMyVector<3>> vectors, none;
        vectors.Add(v);
        CMyArray<CMyPoint<3>> points;
        points.Add(p);

        // Chain A has translations only and a single target point, so it gets an empty list of
        // directions. Success is a null return; the forward conversion then has to lead back to
        // the point.
        MY_ASSERT(a.Inv1_RotateUnitRound(controller, none, points, pa, pa) == nullptr);
        MY_ASSERT(Distance(a.Conv_RotateUnitRound(pa)[0].cPoint, p) < kSolveTolerance);

        MY_ASSERT(b.Inv1_RotateUnitRound(controller, vectors, points, pb, pb) == nullptr);
        // The forward conversion returns its entries in the order of the chain's targets: the
        // point at 0, the direction at 1.
        const CMyArray<tConv> atB = b.Conv_RotateUnitRound(pb);
        MY_ASSERT(Distance(atB[0].cPoint, p) < kSolveTolerance);
        MY_ASSERT(Distance(atB[1].cVector, v) < kSolveTolerance);

        // Inv3 takes one list of typed entries instead of separate vectors and points, so the
        // kinds must be set and the order must follow the chain's targets.
        CMyArray<tConv> targets;
        tConv tp;
        tp.nType = kTargetPoint;
        tp.cPoint = p;
        targets.Add(tp);
        tConv tv;
        tv.nType = kTargetVector;
        tv.cVector = v;
        targets.Add(tv);
        MY_ASSERT(c.Inv3_RotateUnitRound(controller, targets, pc, pc) == nullptr);
        const CMyArray<tConv> atC = c.Conv_RotateUnitRound(pc);
        MY_ASSERT(Distance(atC[0].cPoint, p) < kSolveTolerance);
        MY_ASSERT(Distance(atC[1].cVector, v) < kSolveTolerance);

        // The first two axes are frozen at the pose just solved, which leaves a chain of three
        // axes. Its positions 0 to 2 correspond to 2 to 4 of the full pose.
        CMyArray<int> lockFlags;
        for (int f : {1, 1, 0, 0, 0}) lockFlags.Add(f);
        const C_CoordConv_Extend locked = c.LockAxis_RotateRoundUnit(lockFlags, pc);
        CMyArray<double> start, solved;
        // The start already is the answer, so the solve on the shortened chain has to reproduce it
        // to within 1e-8.
        for (int j = 2; j < 5; ++j) start.Add(pc[j]);
        MY_ASSERT(locked.Inv1_RotateUnitRound(controller, vectors, points, start, solved) == nullptr);
        MY_ASSERT(solved.GetSize() == 3);
        for (int j = 0; j < 3; ++j) MY_ASSERT(std::fabs(solved[j] - pc[2 + j]) < 1e-8);
    }
}

void C_CoordConv_Extend::Test_CalTargetPoint_OpticCenter() {
    const int n = GetAxisCount();
    // Checked first, because the bindings below are compared with n - 1. The chain needs exactly
    // one point and then one direction, both on the last axis, since the poses below are built in
    // that order.
    MY_ASSERT(n >= 1);
    MY_ASSERT(m_gcOrgTarget.GetSize() == 2);
    MY_ASSERT(m_gcOrgTarget[0].nType == kTargetPoint && m_gcOrgTarget[0].nBindAxis == n - 1);
    MY_ASSERT(m_gcOrgTarget[1].nType == kTargetVector && m_gcOrgTarget[1].nBindAxis == n - 1);
    const double depthNoise = 1.0, lateralNoise = 0.1;

    // The standard fixes the generator's output but not how the distribution maps it to doubles,
    // so the draws repeat exactly only with the same standard library.
    std::mt19937 rng;  // default seed 5489
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    auto U = [&] { return dist(rng); };
    // The draws of a random mark and direction only advance the generator;
    // the fixed ones below are used.
    for (int k = 0; k < 3; ++k) (void)(U() * 100);
    // Usually takes three draws, repeating only for an all-zero direction. Dropping the loop would
    // shift every later draw and with it the simulated poses.
    for (;;) {
        const double x = U(), y = U(), z = U();
        if (x != 0 || y != 0 || z != 0) break;
    }
    const CMyPoint<3> mark(10, 20, 30);
    const CMyVector<3> optic(0.1, 0.2, 1);

    CMyArray<CMyVector<3>> views;
    views.Add(CMyVector<3>(1, 1, -1));
    views.Add(CMyVector<3>(1, -1, -1));
    views.Add(CMyVector<3>(-1, 1, -1));
    // Ten random directions join the three fixed ones, which gives 13 poses.
    while (views.GetSize() < 13) {
        CMyVector<3> u;
        do {
            const double x = U(), y = U(), z = U();
            u = CMyVector<3>(x, y, z);
        } while (u.GetSquaredLength() < 0.1);
        // Directions shorter than about 0.316 (squared length 0.1) have been drawn again, so none
        // is close to the zero vector.
        views.Add(u);
    }

    CMyArray<CMyArray<tConv>> targets;
    for (int j = 0; j < views.GetSize(); ++j) {
        CMyArray<tConv> pose;
        tConv tp;
        tp.nType = kTargetPoint;
        tp.cPoint = mark;
        pose.Add(tp);
        tConv tv;
        tv.nType = kTargetVector;
        tv.cVector = views[j];
        pose.Add(tv);
        targets.Add(pose);
    }
    DEZUvavevUzavurodu controller;
    CMyArray<CMyArray<double>> exact;
    // Solves the poses that bring the mark exactly to its place under each view; the noise is
    // measured from these.
    MY_ASSERT(Inv0(controller, targets, CMyArray<double>(), exact) == nullptr);

    // The two extra directions go into a copy, because this chain must keep two targets to match
    // the two entries of each pose. In the copy they are targets 2 and 3.
    C_CoordConv_Extend noisy = *this;
    noisy.AddOrgTargetVector(n - 1, optic);
    noisy.AddOrgTargetVector(n - 1, CMyVector<3>(1, 0, 0));
    for (int j = 0; j < exact.GetSize(); ++j) {
        const CMyArray<tConv> at = noisy.Conv(exact[j]);
        // Lateral is drawn before depth; exchanging the lines would give other poses.
        const double lateral = U() * lateralNoise;
        const double depth = U() * depthNoise;
        // Only the point moves, by up to 1.0 times the optic direction and 0.1 times the lateral
        // one, both as they stand at this pose. The wanted view stays the same.
        targets[j][0].cPoint = CMyPoint<3>(mark + at[2].cVector * depth + at[3].cVector * lateral);
    }

    CMyArray<CMyArray<double>> poses;
    MY_ASSERT(Inv0(controller, targets, CMyArray<double>(), poses) == nullptr);
    tCalTargetPoint_Export result;
    // Runs on this chain and not on the noisy copy, so the calibration learns of the noise through
    // the poses alone.
    CalTargetPoint_OpticCenter(poses, optic, result);
}

void C_CoordConv_Extend::Test2(CMyArray<double> /*unused*/) {
    const C_CoordConv_Extend c = coordconv_fixture::ChainC();
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < 5; ++i) {
        // Four axes share a drive: axes 0 to 3 go to drive 1, and axis 4 goes to drive 2, channel
        // 0.
        port.SET_AXIS_MAP(0, i / 4 + 1, i % 4, i);
        port.SET_AXIS_SCALE(0, i, 65536);
        port.SET_MAX_VEL(0, i, 100);
        port.SET_MAX_ACC(0, i, 1000);
        port.SET_MAX_JERK(0, i, 10000);
        port.SET_IOOUT_MAP(0, i / 4 + 1, 4, i % 4 + 8, i);
        port.SET_OUTPUT_IO(0, i, 1);
    }
    port.SET_VIRTUAL_AXIS_MAP(0, 1, 10, 5);
    // The virtual axis 5 needs motion limits of its own, since it is the one that is commanded
    // below.
    port.SET_MAX_VEL(0, 5, 100);
    port.SET_MAX_ACC(0, 5, 1000);
    port.SET_MAX_JERK(0, 5, 10000);

    DEZUvavevUzavurodu controller;
    CMyArray<double> zeros, ones;
    CMyArray<int> axes;
    for (int i = 0; i < 5; ++i) {
        zeros.Add(0.0);
        ones.Add(1.0);
        axes.Add(i);
    }
    const CMyArray<tJogParam> jogs = c.GenJogOutline(controller, zeros, ones, zeros, CMyVector<3>(1, 1, 0),
                                                     CMyVector<3>(0, 1, 0), CMyPoint<3>(1, 1, 0));
    // The outline has to be loaded before axis 5 moves, because axes 0 to 4 get no move of their
    // own and follow it along the outline.
    MY_ASSERT(JogOutline2Controller(0, 1, jogs[0], axes, 5, 0) != 0);
    port.SGO(0, 5, 1.0);
    port.TILLSTOP(0, 5);
    port.WaitForAllInsFinish(0);
}
