// Splitting the pre-treated commands into speed groups.
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The comparison is a plain less-than, so negative end speeds count as stops too.
constexpr double kZeroEndSpeed = 2.220446049250313e-16;

}  // namespace

// Appends the groups that can be closed using commands up to nLast, resuming after the last stored
// group. A tail that stays open is not stored; the next call walks it again and recounts its
// points from zero.
int CCurveEdit_2::Split_SpeedGroup(int nLast) {
    const int n = m_gcCmd.GetSize();
    int last = -1;
    double startVel = 0.0;
    int points = 0;
    if (m_gcSpeedGroup.GetSize() > 0) {
        last = m_gcSpeedGroup.GetEndData().m_nEndCmd;
        startVel = m_gcSpeedGroup.GetEndData().m_fEndVel;
    }
    // Starting at last + 1 with the previous end speed keeps neighbouring groups free of gaps and
    // speed jumps.
    auto close = [&](int e, double w) {
        MY_ASSERT(last < e);
        tSpeed_Group g;
        g.m_nState = 0;
        g.m_nStartCmd = last + 1;
        g.m_nEndCmd = e;
        g.m_fStartVel = startVel;
        g.m_fEndVel = w;
        m_gcSpeedGroup.Add(g);
        last = e;
        startVel = w;
        points = 0;
    };
    auto isWait = [&](int i) { return m_gcCmd[i].m_cCmd.m_nAttr >= 10; };
    const int maxPoint = CurveEdit_Option.m_nGroupMaxPoint;
    for (int i = last + 1; i < n; ++i) {
        C_Cmd& cmd = m_gcCmd[i];
        // Set before the break, so the command after nLast also gets the index of the next group
        // to close.
        cmd.m_nSpeedGroup = m_gcSpeedGroup.GetSize();
        if (i > nLast) break;
        if (isWait(i)) {
            close(i, 0.0);
            continue;
        }
        MY_ASSERT(cmd.m_cCmd.m_gfSpeed.GetSize() >= 1);
        const double v = cmd.m_cCmd.m_gfSpeed.GetEndData();
        if (v < kZeroEndSpeed) {
            close(i, 0.0);
            continue;
        }
        if (i == n - 1) {
            close(i, 0.0);
            continue;
        }
        // Command i + 1 is compared only once it is within nLast; until then the group stays open
        // for a later call.
        if (i < nLast) {
            if (isWait(i + 1)) {
                close(i, 0.0);
                continue;
            }
            if (!(cmd.m_cCmd.m_cSpeedParam == m_gcCmd[i + 1].m_cCmd.m_cSpeedParam)) {
                close(i, v);
                continue;
            }
        }
        MY_ASSERT(cmd.m_cCmd.m_mPos.GetRowCount() >= 1);
        // A two-row line adds 1, so a limit of 150 is passed at the 151st such line.
        points += cmd.m_cCmd.m_mPos.GetRowCount() - 1;
        if (points > maxPoint) close(i, v);
    }
    return 1;
}
