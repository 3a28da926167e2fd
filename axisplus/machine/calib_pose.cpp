// CBJ_Test: import, computation and play of the calibration-pose runs.
#include "axisplus/machine/calib_pose.h"

#include <cstring>

#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/mymatx.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/basekithooks.h"

namespace {

// Passed where a limit has to be given but none is wanted; the follower axis also gets it as its
// speed limit while it tracks a run.
constexpr double kNoLimit = 1e9;
constexpr double kTwoPi = 6.283185307179586;

// j is the index in gcOutline and counts from 0, so "第 1 段" names the second run.
CMyStringW RunText(const char16_t* what, int j) {
    CMyStringW text(u"CBJ_Test::Cal : ");
    text << what << u" , 第 " << j << u" 段";
    return text;
}

}  // namespace

// Compares bytes, so 0.0 and -0.0 differ and there is no tolerance. Cal uses it to check that runs
// join, which means the joining pose must be a copy of the previous end and not a recomputed one.
// The speed of a tOutline_V takes no part.
bool CBJ_Test::tOutline::operator==(const tOutline& other) const {
    return std::memcmp(fVector, other.fVector, sizeof fVector) == 0 &&
           std::memcmp(fPos, other.fPos, sizeof fPos) == 0;
}

std::atomic<int>& CBJ_Test::RunCounter() {
    // Built on first use, so it is ready whatever the order in which static objects start. As it
    // is atomic, two plays at once draw different markers.
    static std::atomic<int> counter{100};
    return counter;
}

CBJ_Test::CBJ_Test() = default;
CBJ_Test::~CBJ_Test() = default;

// Everything is checked and built in a local list first; the members are set at the end. A refused
// curve therefore leaves the record as it was.
int CBJ_Test::ImportCurve(CCurve_Edit& edit) {
    edit.Save2LogFile(1, nullptr);
    CMyArray<CMyArray<tOutline_V>> runs;
    // Starts at 1, as command 0 yields no run. Each later command gives one run, in order.
    for (int i = 1; i < edit.m_gcCmd.GetSize(); ++i) {
        const CCurve_Edit::C_Cmd& cmd = edit.m_gcCmd[i];
        const int n = cmd.gcCmd_Pos.GetSize();
        MY_ASSERT(n > 0, u"CBJ_Test::ImportCurve : 指令没有位置");
        // The first position sets the width for the whole command. Values after the sixth are
        // allowed but not taken.
        const int width = cmd.gcCmd_Pos[0].GetSize();
        // A pose needs its direction and its position.
        MY_ASSERT(width >= 6, u"CBJ_Test::ImportCurve : 指令位置少于 6 个值");
        MY_ASSERT(cmd.gfCmd_Vel.GetSize() == n, u"CBJ_Test::ImportCurve : 指令速度与指令位置数量不同");
        CMyArray<tOutline_V> run;
        for (int j = 0; j < n; ++j) {
            const CMyArray<double>& p = cmd.gcCmd_Pos[j];
            MY_ASSERT(p.GetSize() == width, u"CBJ_Test::ImportCurve : 指令位置长度不一致");
            tOutline_V v;
            for (int k = 0; k < 3; ++k) {
                v.fVector[k] = p[k];
                v.fPos[k] = p[3 + k];
            }
            v.fVel = cmd.gfCmd_Vel[j];
            run.Add(v);
        }
        runs.Add(run);
    }
    MY_ASSERT(edit.m_gcInv_Conv.GetSize() == 1, u"CBJ_Test::ImportCurve : 曲线需要且只能有一个坐标变换");
    const CCurve_Edit::C_Conv& conv = edit.m_gcInv_Conv[0];
    const CCurve_Edit::C_Param& param = edit.m_cUser_Param;
    MY_ASSERT(param.giAxis.GetSize() == 3, u"CBJ_Test::ImportCurve : 轴号需要 3 个");

    gcOutline = runs;
    gfMechOffset = conv.gfMechine_Offset;
    // An empty list means no offset, or a ratio of 1 below. A list of another wrong length is
    // taken over here and refused later by Cal.
    if (gfMechOffset.GetSize() == 0)
        for (int k = 0; k < 6; ++k) gfMechOffset.Add(0.0);
    gfAxisRatio = conv.gfPhy_Ratio;
    if (gfAxisRatio.GetSize() == 0)
        for (int k = 0; k < 3; ++k) gfAxisRatio.Add(1.0);
    gnAxisID = param.giAxis;
    // The lengths of the three limit lists are not checked here; Cal does that when it plans a
    // run.
    gfMaxVel = param.gfAxis_Vel;
    gfMaxAcc = param.gfAxis_Acc;
    gfMaxJerk = param.gfAxis_Jerk;
    return 1;
}

// Results are gathered in local arrays and handed over after the last run, so a report raised in
// the middle leaves the caller's arrays untouched. The runs must be computed in order, because
// each takes its start position and start speed from the one before.
int CBJ_Test::Cal(CMyArray<CBuffer>& buffers, CMyArray<CMyArray<double>>& starts) {
    MY_ASSERT(gfMechOffset.GetSize() == 6, u"CBJ_Test::Cal : 机械偏移需要 6 个值");
    MY_ASSERT(gfAxisRatio.GetSize() == nAxisCount, u"CBJ_Test::Cal : 物理轴比例数量不对");
    DEZUvavevUzavurodu& c = m_cControler;

    c.BeginSetSpaceCoordinatesConversion(0);
    {
        // The rotary axis is added first, then x, then y. That order fixes the columns of every
        // axis row below and must match gnAxisID, gfAxisRatio and the limit lists.
        double point[3] = {gfMechOffset[0], gfMechOffset[1], gfMechOffset[2]};
        double axis[3] = {0.0, 0.0, 1.0};
        c.AddRotateConversionAxis(0, point, axis, 0);
        double x[3] = {1.0, 0.0, 0.0};
        c.AddTranslationConversionAxis(0, x, 0);
        double y[3] = {0.0, 1.0, 0.0};
        c.AddTranslationConversionAxis(0, y, 0);
        double vector[3] = {1.0, 0.0, 0.0};
        c.AddOrgTargetVector(0, 2, vector, 0, -1, 1);
        double target[3] = {gfMechOffset[3], gfMechOffset[4], gfMechOffset[5]};
        c.AddOrgTargetPoint(0, 2, target, 0, -1, 1);
    }
    // The combined speed is measured over the position, not the direction.
    int mask[6] = {0, 0, 0, 1, 1, 1};

    CMyArray<double> start;
    for (int k = 0; k < nAxisCount; ++k) start.Add(0.0);
    double fPrevEndVel = 0.0;
    const int runs = gcOutline.GetSize();
    CMyArray<CBuffer> outBuffers;
    CMyArray<CMyArray<double>> outStarts;
    // Sized for all runs up front, so a skipped run keeps an empty entry and index j means the
    // same run here as in gcOutline.
    outBuffers.SetArraySize(runs);
    outStarts.SetArraySize(runs);

    for (int j = 0; j < runs; ++j) {
        const CMyArray<tOutline_V>& run = gcOutline[j];
        const int n = run.GetSize();
        MY_ASSERT(n > 0, RunText(u"没有姿态", j));
        // A single pose has no movement to plan. start and fPrevEndVel stay as they are, so the
        // next run goes on from the last one that moved.
        if (n == 1) continue;
        if (j > 0) {
            // The run before may have been one pose; it still ends where it stands.
            const CMyArray<tOutline_V>& prev = gcOutline[j - 1];
            MY_ASSERT(prev.GetSize() > 0 && run[0] == prev[prev.GetSize() - 1], RunText(u"与上一段不连接", j));
        }
        CMyArray<double> points;
        for (int k = 0; k < n; ++k) {
            // Direction first, position second: the speed mask above relies on this layout.
            for (int d = 0; d < 3; ++d) points.Add(run[k].fVector[d]);
            for (int d = 0; d < 3; ++d) points.Add(run[k].fPos[d]);
        }
        const double fEndVel = run[n - 1].fVel;

        c.SetPositionPoints(0, points.GetData(), 6, n);
        c.ReduceClosePoint(0, 1, 0, mask);
        c.GetOutLineParameterFromPoints(1, mask, 0);
        WCHAR* err = nullptr;
        // A pose out of reach leaves slot 0 as the run before left it: that
        // outline must never be played as this run.
        const int converted =
            c.ConvertSpaceCoordinatesOutLineToAxisOutLine(0, 1, 0, start.GetData(), 0.0001, 0.001, &err, 1);
        // err may still be null after a failure, so its text is added to the report only if there
        // is one.
        if (converted != 1) {
            CMyStringW text = RunText(u"坐标变换失败", j);
            if (err != nullptr) text << u" : " << err;
            MY_ASSERT(false, text);
        }

        double* dirs = nullptr;
        double* pos = nullptr;
        double* times = nullptr;
        int dim = 0, count = 0;
        c.GetOutLineInformation(0, 0, 0.001, dirs, pos, times, dim, count, -1);
        // At least two rows are needed, since the plan below works on the sections between points.
        MY_ASSERT(dim == nAxisCount && pos != nullptr && times != nullptr && count >= 2, RunText(u"轴轮廓维数不对", j));

        CMyMatx m;
        m.CreateMatrix(count, dim);
        // The outline's rows and times are copied out here, before slot 0 is filled again with the
        // scaled points.
        for (int r = 0; r < count; ++r)
            for (int l = 0; l < dim; ++l) m(r, l) = pos[static_cast<size_t>(r) * dim + l];
        CMyArray<double> lineTimes;
        lineTimes.SetData(times, count);
        CMyArray<double> nextStart;
        // Taken before the scaling below, because the conversion of the next run expects its start
        // in unscaled machine values.
        for (int l = 0; l < dim; ++l) nextStart.Add(m(count - 1, l));
        for (int r = 0; r < count; ++r) {
            for (int l = 0; l < dim; ++l) m(r, l) *= gfAxisRatio[l];
            // The angle is in radians. A quarter turn with ratio 2 becomes 1.5708 * 2 / 6.2832 =
            // 0.5.
            m(r, 0) /= kTwoPi;  // the rotary axis runs in turns times its ratio
        }
        c.SetPositionPoints(0, m.GetData(), dim, count);
        // The scaled points get the section times of the unscaled outline back, so the timing
        // along the line is unchanged by the ratios.
        c.GetOutLineParameterFromPointsAndSectionTimes(0, lineTimes.GetData());

        const int p = c.GetOutLinePointCount(0);
        MY_ASSERT(p >= 2, RunText(u"轴轮廓点数不对", j));
        CMyArray<double> speeds;
        // One speed per section, p - 1 in all, and each is the speed of the run's first pose. The
        // last pose's speed serves as the end speed instead.
        for (int k = 0; k < p - 1; ++k) speeds.Add(run[0].fVel);
        c.SetDataList(0, speeds.GetData(), 1, p - 1);
        MY_ASSERT(gfMaxVel.GetSize() == nAxisCount && gfMaxAcc.GetSize() == nAxisCount &&
                      gfMaxJerk.GetSize() == nAxisCount,
                  u"CBJ_Test::Cal : 速度参数数量不对");
        c.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(
            0, gfMaxVel.GetData(), gfMaxAcc.GetData(), gfMaxJerk.GetData(), kNoLimit, kNoLimit, kNoLimit, kNoLimit,
            kNoLimit, -1, -1, -1, 0, -1, -1, 1, fPrevEndVel, fEndVel, 1);
        // This speed is the start speed of the next run. With pose speeds 1, 2 and then 1, 2, 3,
        // the first run is planned from 0 to 2 and the second from 2 to 3.
        fPrevEndVel = fEndVel;

        CMyArray<double> first(nAxisCount);
        int firstDim = nAxisCount;  // in: the room of the list, out: the outline's dimension
        c.GetPositionFromLineTime(0, 0.0, first.GetData(), firstDim);
        MY_ASSERT(firstDim == nAxisCount, RunText(u"起点维数不对", j));
        // In controller units, as read from the planned outline, whereas start stays in unscaled
        // machine values.
        outStarts[j] = first;
        SaveOutLineSlotToBuffer(c, 0, outBuffers[j]);
        // Slot 0 is used again by the next run, so the outline has to be in its buffer by now.
        start = nextStart;
    }
    buffers = outBuffers;
    starts = outStarts;
    return 1;
}

int CBJ_Test::Execuse(int iThread, int iFollowThread, int nFollow, double fRatio) {
    nFollowAxis = nFollow;
    fFollowRatio = fRatio;
    CMyArray<CBuffer> buffers;
    CMyArray<CMyArray<double>> starts;
    // Must come before the first use of the port: a report raised in Cal then leaves both
    // controller threads without a single instruction.
    Cal(buffers, starts);
    MY_ASSERT(gnAxisID.GetSize() == nAxisCount, u"CBJ_Test::Execuse : 轴号数量不对");

    // Finds the last run that has an outline. The last entry of the list will not do, as it may be
    // a skipped run of one pose.
    int last = -1;
    for (int i = 0; i < buffers.GetSize(); ++i)
        if (buffers[i].GetLogicalBufferSize64() != 0) last = i;
    CAxisLinkPort& port = AxisLinkPort();
    const int T = iThread;
    const int F = iFollowThread;
    bool bFirst = true;
    for (int i = 0; i < buffers.GetSize(); ++i) {
        if (buffers[i].GetLogicalBufferSize64() == 0) continue;
        port.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(buffers[i].GetBuffer()), 0);
        if (bFirst) {
            // Approach the first played run from where the axes stand.
            bFirst = false;
            CMyArray<int> flags;
            for (int k = 0; k < nAxisCount; ++k) flags.Add(1);
            port.TILL_INTERPOLATION_S(T, starts[i].GetData(), gnAxisID.GetData(), nAxisCount, 1, gfMaxVel.GetData(),
                                      gfMaxAcc.GetData(), gfMaxJerk.GetData(), flags.GetData(), kNoLimit, kNoLimit,
                                      kNoLimit, 0);
        }
        const bool bFollow = fFollowRatio != 0.0;
        // S1 belongs to the playing thread, S2 and S3 to the follower. S2 holds the follower's
        // start position, the ratio, the saved speed limit and the run marker; S3 takes the values
        // read in each round of the loop.
        ZR_Controller_Stack S1(T);
        ZR_Controller_Stack S2, S3;
        if (bFollow) {
            S2.Init(F);
            S3.Init(F);
        }
        const int c = ++RunCounter();
        port.USE_LOCAL_REG(T);
        if (bFollow) {
            // The marker reaches the follower's S2[3] before the loop is handed over. Otherwise
            // the first comparison could see an old marker and leave at once.
            port.SET_REG_VAL(T, S1, c);
            port.SET_REG_VAL_R(T, S1, F, S2[3]);
            // The instructions up to END_COPY_INS are meant for thread F, though they are written
            // with thread number T.
            port.BEGIN_COPY_INS(T, F);
            port.USE_LOCAL_REG(T);
            port.GET_POS(T, nFollowAxis, S2[0]);
            port.SET_REG_VAL(T, S2[1], fFollowRatio);
            port.GET_MAX_VEL(T, nFollowAxis, S2[2]);
            // The old limit was just saved in S2[2] and is given back after the loop.
            port.SET_MAX_VEL(T, nFollowAxis, kNoLimit);
            {
                ZR_Controller_Jmp loop;
                loop.WHILE(T);
                port.GET_CUR_INTERPOLATION_POS_AND_TIME(T, T, S3[0], S3[1], S3[2], S3[3], S3[4]);
                {
                    // Tested before the move, so the follower makes no further step once the
                    // marker has changed.
                    ZR_Controller_Jmp other;
                    other.IF_NOT_EQUAL(T, S2[3], c);
                    loop.BREAK();
                    other.END_IF();
                }
                // The target is the start position plus ratio times S3[1]. With a start of 20, a
                // ratio of 0.5 and a value of 8 the axis is sent to 24.
                port.MUL_R_R(T, S3[1], S2[1], S3[1]);
                port.ADD_R_R(T, S3[1], S2[0], S3[1]);
                port.RAPID_GO_R(T, nFollowAxis, S3[1]);
                port.TILLTIME(T, 1);
                loop.END_WHILE();
            }
            port.SET_MAX_VEL_R(T, nFollowAxis, S2[2]);
            port.END_COPY_INS(T);
        }
        // The final argument is 1 while another run follows and 0 for the last one played.
        port.TILL_INTERPOLATION_S_AFTER_END(T, 0, gnAxisID.GetData(), i, i == last ? 0 : 1);
        // Drawn even without a follower, so a run always uses two numbers. The follower's loop
        // ends because this value differs from c.
        const int cEnd = ++RunCounter();
        if (bFollow) {
            port.SET_REG_VAL(T, S1, cEnd);
            port.SET_REG_VAL_R(T, S1, F, S2[3]);
        }
    }
    return 1;
}

void CBJ_Test::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    // Exactly 4 poses of 3 values; places added are 0.
    CMyArray<CMyArray<double>> poses;
    // Applied to the record itself, when writing as well as when reading: surplus poses and values
    // are cut, missing ones become 0. An empty record turns into four poses of zeros.
    for (int i = 0; i < 4; ++i) {
        CMyArray<double> row;
        for (int k = 0; k < 3; ++k)
            row.Add(i < gcCalibPose.GetSize() && k < gcCalibPose[i].GetSize() ? gcCalibPose[i][k] : 0.0);
        poses.Add(row);
    }
    gcCalibPose = poses;
    if (m.PrePack_Struct("CBJ_Test::PackStruct2Serializer")) {
        m.PushPackLevel();
        m.Pack_Var(u"机械标定姿态", gcCalibPose);
        m.RaisePackLevel();
        CStructSerialize_Base::PackStruct2Serializer(m);
        m.LowerPackLevel();
        m.CheckAndPopPackLevel();
        m.PostPack_Struct(nullptr);
    }
}
