// CZRVovoziVuzodov_SimpleAPI: multi-axis moves, the input-edge seek and the
// (unfinished) axis watch program.
#include "basekit/system/debugcheck.h"
#include "netscan/zrmotioncontrol_simpleapi.h"

namespace {
// Line targets and curve points may lie this far beyond a software limit.
constexpr double kLimitTolerance = 1e-9;
}  // namespace

// Checks the axes and gathers the parallel arrays that TILL_INTERPOLATION_S takes. The caller must
// pass as many speeds as axes and a fresh out, because everything but props is appended. Each axis
// that passes gets a TILLSTOP on the thread at once, so the interpolation queued afterwards starts
// from standing axes; a failure at a later axis leaves the earlier waits queued.
bool CZRVovoziVuzodov_SimpleAPI::CollectInterpolationAxes(
    int thread, const std::vector<unsigned>& axes, const std::vector<tSpeed>& speeds,
    const std::function<bool(size_t, const tAxis_Prop&)>& extraCheck, tInterpolationAxes& out) {
    out.props.resize(axes.size());
    for (size_t i = 0; i < axes.size(); ++i) {
        if (!GetAxisProp(axes[i], out.props[i])) {
            CString text;
            // The number shown is the place in the list, counted from 0, not the axis id: for axes
            // {4, 7} with 7 not initialised the text names 1.
            text.Format(u"第 %d 轴未初始化 .", static_cast<int>(i));
            ShowMessage(text);
            return false;
        }
        if (!speeds[i].IsValid()) {
            CString text;
            text.Format(u"第 %d 轴速度的各项应该是正值 .", static_cast<int>(i));
            ShowMessage(text);
            return false;
        }
        // LinearMoveOnThread uses this hook to test its one target per axis. CurveMoveOnThread
        // passes nullptr and tests its points later against the collected props.
        if (extraCheck && !extraCheck(i, out.props[i])) return false;
        out.vel.push_back(speeds[i].fVel);
        out.acc.push_back(speeds[i].fAcc);
        out.jerk.push_back(speeds[i].fJerk);
        out.useCombined.push_back(1);
        out.ids.push_back(static_cast<int>(axes[i]));
        m_cControler.TILLSTOP(thread, static_cast<int>(axes[i]));
    }
    return true;
}

// The number of axes picks the path: none is a success with nothing queued, one becomes an
// ordinary MoveAxisOnThread in which combined plays no part, and two or more become one
// interpolated move.
int CZRVovoziVuzodov_SimpleAPI::LinearMoveOnThread(int thread, const std::vector<unsigned>& axes,
                                                   const std::vector<double>& targets,
                                                   const std::vector<tSpeed>& speeds, tSpeed combined) {
    const size_t n = axes.size();
    if (targets.size() != n) {
        ShowMessage(CString(u"终点位置的数量和轴的数量不一致 ."));
        return 0;
    }
    if (speeds.size() != n) {
        ShowMessage(CString(u"轴速度数量和轴的数量不一致 ."));
        return 0;
    }
    if (n == 0) return 1;
    if (n == 1) {
        tSpeed speed = speeds[0];
        const int moved = MoveAxisOnThread(thread, axes[0], &speed, targets[0]);
        ZR_DEBUG_CHECK(moved == 1);
        return moved;  // a refused move is not reported as done
    }
    tInterpolationAxes a;
    auto withinLimits = [&](size_t i, const tAxis_Prop& prop) {
        // With a maximum of 20, a target of 20.0000000005 passes and 20.001 is refused. Written as
        // a plain "greater than", the test would let a NaN through, and so would the lower-limit
        // test below.
        if (!(targets[i] <= prop.fMaxPos + kLimitTolerance)) {  // a NaN too
            ShowMessage(CString(u"输入位置超过软件限位 code:3 ."));
            return false;
        }
        if (prop.fMinPos - kLimitTolerance > targets[i]) {
            ShowMessage(CString(u"输入位置超过软件限位 code:4 ."));
            return false;
        }
        return true;
    };
    if (!CollectInterpolationAxes(thread, axes, speeds, withinLimits, a)) return 0;
    if (!combined.IsValid()) {
        ShowMessage(CString(u"合成速度的各项应该是正值 ."));
        return 0;
    }
    std::vector<double> positions(targets);
    // The 1 after the axis count is the number of points: a line is a path with a single end
    // point, laid out as in CurveMoveOnThread.
    m_cControler.TILL_INTERPOLATION_S(thread, positions.data(), a.ids.data(), static_cast<int>(n), 1, a.vel.data(),
                                      a.acc.data(), a.jerk.data(), a.useCombined.data(), combined.fVel, combined.fAcc,
                                      combined.fJerk, 0);
    return 1;
}

// The three pointers are dereferenced untested and must not be null. The move itself runs on
// interpolation thread 0, apart from the axes' own motion threads.
int CZRVovoziVuzodov_SimpleAPI::LinearMove(const std::vector<unsigned>* axes, const std::vector<double>* targets,
                                           const std::vector<tSpeed>* speeds, tSpeed combined, int wait) {
    if (axes->size() < 2) {
        ShowMessage(CString(u"输入的轴的数量小于 2 , 应使用单轴运动 SGO 指令 ."));
        return 0;
    }
    const int g = GetInterpolationThread(0);
    // A refused move returns before the loop below, so the motion threads get no waits for a move
    // that was never queued.
    if (LinearMoveOnThread(g, *axes, *targets, *speeds, combined) != 1) return 0;
    // Later moves queued on the axes' motion threads start only after the
    // interpolated move has stopped the axes.
    for (unsigned axis : *axes) {
        const int thread = GetAxisMotionThread(static_cast<int>(axis));
        m_cControler.TILLTIME(thread, 1);
        m_cControler.TILLSTOP(thread, static_cast<int>(axis));
        m_cControler.TILLTIME(thread, 1);
    }
    // Without wait, 1 means that the move was accepted, not that the axes have arrived.
    if (wait == 1 && WaitThreadIdle(g, nullptr) != 1) return 0;
    return 1;
}

// Each entry of points is one position with a coordinate per axis, in the order of axes, and the
// path ends at the last entry. All points are checked before the curve is queued, so one bad point
// refuses the whole curve.
int CZRVovoziVuzodov_SimpleAPI::CurveMoveOnThread(int thread, std::vector<unsigned> axes,
                                                  std::vector<std::vector<double>> points,
                                                  std::vector<tSpeed> speeds, tSpeed combined) {
    const size_t n = axes.size(), m = points.size();
    if (speeds.size() != n) {
        ShowMessage(CString(u"轴速度数量和轴的数量不一致 ."));
        return 0;
    }
    if (n < 2) {
        ShowMessage(CString(u"曲线插补需要 2 轴或以上 ."));
        return 0;
    }
    tInterpolationAxes a;
    // Has to run before the point checks, which take the limits of each axis from a.props.
    if (!CollectInterpolationAxes(thread, axes, speeds, nullptr, a)) return 0;
    std::vector<double> positions(n * m);
    for (size_t j = 0; j < m; ++j) {
        if (points[j].size() != n) {
            CString text;
            text.Format(u"曲线上的点 [ %d ] 的维度 是 %d , 和轴的数量 %d 不一致 .", static_cast<int>(j),
                        static_cast<int>(points[j].size()), static_cast<int>(n));
            ShowMessage(text);
            return 0;
        }
        for (size_t k = 0; k < n; ++k) {
            if (!(points[j][k] <= a.props[k].fMaxPos + kLimitTolerance)) {  // a NaN too
                ShowMessage(CString(u"输入位置超过软件限位 code:5 ."));
                return 0;
            }
            if (points[j][k] < a.props[k].fMinPos - kLimitTolerance) {
                ShowMessage(CString(u"输入位置超过软件限位 code:6 ."));
                return 0;
            }
            // Points lie one after another, each with its n coordinates together. For 2 axes and
            // the points {12, 11}, {14, 13}, {15, 16}, the last coordinate has j = 2, k = 1 and
            // goes to index 5.
            positions[j * n + k] = points[j][k];
        }
    }
    if (!combined.IsValid()) {
        ShowMessage(CString(u"合成速度的各项应该是正值 ."));
        return 0;
    }
    m_cControler.TILL_INTERPOLATION_S(thread, positions.data(), a.ids.data(), static_cast<int>(n), static_cast<int>(m),
                                      a.vel.data(), a.acc.data(), a.jerk.data(), a.useCombined.data(), combined.fVel,
                                      combined.fAcc, combined.fJerk, 0);
    return 1;
}

// The sign of distance chooses the search direction. From position 100, a distance of 15 escapes
// towards 115 and searches down to 85; -15 swaps the two.
int CZRVovoziVuzodov_SimpleAPI::SeekInputEdgeRel(unsigned axis, tSpeed* speed, unsigned input, int level,
                                                 double distance, double offset, double slowRatio, int reg, int wait,
                                                 int* finished) {
    double p = 0;
    if (!GetAxisPos(axis, &p)) p = 0;
    return SeekInputEdge(axis, speed, input, level, p + distance, p - distance, offset, slowRatio, reg, wait,
                         finished);
}

// Queues a whole search program on the axis's motion thread: a fast pass finds the edge roughly, a
// slow one finds it again, and the axis ends at the slow result plus offset. For a switch active
// below 95, with escapePos 110, searchPos 80 and offset 2, it comes to rest near 97. escapePos
// must lie on the inactive side of the edge and searchPos on the active side, or the input waits
// are not met.
int CZRVovoziVuzodov_SimpleAPI::SeekInputEdge(unsigned axis, tSpeed* speed, unsigned input, int level,
                                              double escapePos, double searchPos, double offset, double slowRatio,
                                              int reg, int wait, int* finished) {
    // Any level but 1 means that the input counts as active when it reads 0.
    if (level != 1) level = -1;
    const double active = level == 1 ? 1.0 : 0.0;
    ZR_DEBUG_CHECK(slowRatio > 0);
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    ZR_DEBUG_CHECK(IsDigitInInit(input) == 1);
    const int t = GetAxisMotionThread(static_cast<int>(axis));
    const int a = static_cast<int>(axis), in = static_cast<int>(input);
    int remain = 0;
    if (!GetThreadInsRemain(t, &remain)) return 0;
    if (remain != 0) {
        ShowMessage(CString(u"正在工作中 ."));
        return 1;
    }
    // Waits for "active" and "not active" in the level's sense.
    auto tillActive = [&] { level == 1 ? m_cControler.TILLIO(t, in) : m_cControler.TILLIO_NEG(t, in); };
    auto tillInactive = [&] { level == 1 ? m_cControler.TILLIO_NEG(t, in) : m_cControler.TILLIO(t, in); };
    // Makes reg a register of this thread, so its use as scratch for the edge position leaves the
    // global register of the same number alone.
    m_cControler.USE_LOCAL_REG(t);
    const int speedSet = SetAxisSpeedOnThread(t, axis, speed);
    ZR_DEBUG_CHECK(speedSet == 1);
    // Fast pass: leave an active input first, search the edge, go back to it.
    m_cControler.GET_INPUT_IO(t, in, reg);
    // The jump distance counts from the jump itself, so 2 passes over just the escape move. An
    // axis that starts with the input not active therefore goes straight on to the search.
    m_cControler.CONDITION_NEG_JMP(t, reg, active, 2);
    m_cControler.SGO(t, a, escapePos);
    tillInactive();
    m_cControler.SGO(t, a, searchPos);
    tillActive();
    // The axis is still running towards searchPos when the input turns active. Its position is
    // noted at that moment, and SGO_R then brings it back from wherever it has got to.
    m_cControler.GET_OUTPUT_POS(t, a, reg);
    // The offset is 0 in this pass: the axis returns to the edge itself, and the caller's offset
    // is added after the slow pass.
    m_cControler.ADD_R_C(t, reg, reg, 0.0);
    m_cControler.SGO_R(t, a, reg);
    m_cControler.TILLSTOP(t, a);
    // Slow pass: back across the edge and onto it again, then the offset.
    m_cControler.SET_MAX_VEL(t, a, speed != nullptr ? speed->fVel * slowRatio : 0.0);
    m_cControler.SGO(t, a, escapePos);
    // Both waits are needed. tillInactive alone would pass at once if the input happened to read
    // inactive here, before the axis had crossed the edge on its way out.
    tillActive();
    tillInactive();
    m_cControler.SGO(t, a, searchPos);
    tillActive();
    m_cControler.GET_OUTPUT_POS(t, a, reg);
    m_cControler.ADD_R_C(t, reg, reg, offset);
    // The reduced speed served the measurement; the final move to the offset position runs at the
    // caller's speed again.
    m_cControler.SET_MAX_VEL(t, a, speed != nullptr ? speed->fVel : 0.0);
    m_cControler.SGO_R(t, a, reg);
    m_cControler.TILLSTOP(t, a);
    // A result of 1 does not prove that the edge was found: WaitAxisProgramEnd also returns 1,
    // with *finished 0, when it clears a program whose axis stands still waiting for an input.
    // Without wait, finished is not written.
    if (wait == 1 && WaitAxisProgramEnd(axis, finished) != 1) return 0;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::SetAxisWatchInputs(unsigned axis, int in1, int in2) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    // -1 stands for "no input" and needs no initialisation.
    ZR_DEBUG_CHECK(in1 == -1 || IsDigitInInit(static_cast<unsigned>(in1)) == 1);
    ZR_DEBUG_CHECK(in2 == -1 || IsDigitInInit(static_cast<unsigned>(in2)) == 1);
    // GenAxisWatchProgram reads this while it queues instructions, so a later change does not
    // reach a program already on a thread.
    Axis(axis).nWatchIn1 = in1;
    Axis(axis).nWatchIn2 = in2;
    ZR_DEBUG_CHECK(false && "SetAxisWatchInputs is unfinished");
    ZR_DEBUG_CHECK(false && "SetAxisWatchInputs: the watch program does not read nWatchIn2");
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::GenAxisWatchProgram(int thread, int* regBase) {
    const int n = static_cast<int>(m_vAxis.size());
    const int b = *regBase;
    if (!WriteReg(thread, b, n)) return 0;
    for (int i = 0; i < n; ++i) {
        // Each axis works in its own block of 16 registers: with a base of 100, axis 2 starts at
        // 132 and its position goes to 139.
        const int d = b + 16 * i;
        m_cControler.GET_POS(thread, i, d + 7);
        m_cControler.CONDITION_JMP(thread, d + 0, 1.0, 3);
        m_cControler.SET_REG_VAL(thread, d + 8, 0.0);
        m_cControler.JMP(thread, 11);
        // Both branches queue exactly one instruction. The jumps around them count instructions,
        // so a branch that queued more or fewer would shift their targets.
        if (m_vAxis[static_cast<size_t>(i)].nWatchIn1 != -1)
            m_cControler.GET_INPUT_IO(thread, m_vAxis[static_cast<size_t>(i)].nWatchIn1, d + 1);
        else
            m_cControler.SET_REG_VAL(thread, d + 1, 0.0);
        m_cControler.CONDITION_NEG_JMP(thread, d + 1, 1.0, 7);
        m_cControler.CONDITION_NEG_JMP(thread, d + 2, 0.0, 2);
        m_cControler.SET_REG_VAL(thread, d + 8, 1.0);
        m_cControler.CMPL_R_R(thread, d + 6, d + 7, d + 10);
        m_cControler.CONDITION_NEG_JMP(thread, d + 10, 1.0, 2);
        m_cControler.SET_REG_VAL(thread, d + 8, 1.0);
        m_cControler.JMP(thread, 2);
        m_cControler.SET_REG_VAL(thread, d + 8, 0.0);
        m_cControler.OR2_R(thread, d + 9, d + 8, d + 10);
        // Passes over just the next instruction, so the axis is paused only when register d + 10
        // holds 1.
        m_cControler.CONDITION_NEG_JMP(thread, d + 10, 1.0, 2);
        m_cControler.AXIS_PAUSE(thread, i);
        m_cControler.SET_REG_VAL_R(thread, d + 7, thread, d + 6);
    }
    ZR_DEBUG_CHECK(false && "GenAxisWatchProgram is unfinished");
    *regBase += 1;
    return 1;
}
