// Command outlines: a smooth curve through a command's user points,
// parametrised by line length in the path-velocity columns and sampled a
// fixed number of times per section, and the extra sample before a slowed
// non-zero end.
#include <string>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/curve/outline_sampling.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The sampled positions and line times into the command.
void StoreSamples(CCurveEdit_2::C_Cmd& cmd, const COutlineSampling& s) {
    cmd.m_gfLineTime.SetArraySize(s.nCount);
    for (int i = 0; i < s.nCount; ++i) cmd.m_gfLineTime[i] = s.pTime[i];
    cmd.m_mOutline.CreateMatrix(s.nCount, s.nDem);
    // s.pPos is one flat array in row order: with nDem = 3, row 2 column 1 is read from index 7.
    for (int r = 0; r < s.nCount; ++r)
        for (int c = 0; c < s.nDem; ++c) cmd.m_mOutline(r, c) = s.pPos[r * s.nDem + c];
}

void StoreExtent(DEZUvavevUzavurodu& ctl, int slot, CCurveEdit_2::C_Cmd& cmd, int nDem) {
    cmd.m_gfMinPos.SetArraySize(nDem);
    cmd.m_gfMaxPos.SetArraySize(nDem);
    // The call also fills two more arrays of nDem values; they are needed as targets and dropped
    // here.
    CMyArray<double> t0, t1;
    t0.SetArraySize(nDem);
    t1.SetArraySize(nDem);
    ctl.GetOutLineMaxMinArea(slot, cmd.m_gfMinPos.GetData(), cmd.m_gfMaxPos.GetData(), t0.GetData(), t1.GetData());
}

// The sampling writes its row map counted from 1; the offsets count rows
// from 0, so each mapped offset moves down by one to name its own sample.
void MapOffsetsToSamples(DEZUvavevUzavurodu& ctl, CMyArray<int>& offsets) {
    CCurveEdit_2::ReOrder_PointOffset_IncPoint(ctl, 0, offsets);
    // An offset of -1 is left alone, so it keeps its meaning instead of turning into -2. For a
    // line with 12 samples the end point is mapped to 12 and becomes 11, the last row.
    for (int i = 0; i < offsets.GetSize(); ++i)
        if (offsets[i] != -1) offsets[i] -= 1;
}

}  // namespace

// On entry m_mOutline holds the points, one per row, and m_giPointOffset names rows in it; on
// return both speak of samples. The flagged columns are fitted first, alone, because their length
// supplies the line times. Then all columns are fitted over those same times in slot 0, so the
// other columns follow the path without adding to its length.
void CCurveEdit_2::Cal_Outline_FreeCurve(C_Cmd& cmd) {
    // A single point needs no fit: its row stays as the outline, the only line time is 0, and both
    // ends of the extent are the point itself.
    if (cmd.m_giPointOffset.GetSize() == 1) {
        const int nCol = cmd.m_mOutline.GetColCount();
        MY_ASSERT(cmd.m_mOutline.GetRowCount() >= 1);
        cmd.m_gfLineTime.SetArraySize(1);
        cmd.m_gfLineTime[0] = 0.0;
        cmd.m_fLineLen = 0.0;
        cmd.m_gfMinPos.SetArraySize(nCol);
        for (int c = 0; c < nCol; ++c) cmd.m_gfMinPos[c] = cmd.m_mOutline(0, c);
        cmd.m_gfMaxPos = cmd.m_gfMinPos;
        return;
    }
    const int nRow = cmd.m_mOutline.GetRowCount();
    const int nCol = cmd.m_mOutline.GetColCount();
    MY_ASSERT(nRow >= 2);
    tCmd_Data& d = cmd.m_cCmd;
    // The flags are indexed by column below and handed on as a bare array, so there must be one
    // for each column.
    MY_ASSERT(d.m_giCombineVel.GetSize() == nCol);

    CMyArray<int> ones;
    ones.SetArraySize(nCol);
    ones.Fill(1);
    // Follows every row through the reduction. The command's own offsets cannot serve for this,
    // because a joined curve has none for its context rows.
    CMyArray<int> rowMap;
    rowMap.SetArraySize(nRow);
    for (int i = 0; i < nRow; ++i) rowMap[i] = i;

    // Given back to the pool on every way out, a report included.
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();

    ctl.SetPositionPoints(0, cmd.m_mOutline.GetData(), nCol, nRow);
    CMyArray<int> pathCols;
    for (int j = 0; j < nCol; ++j)
        if (d.m_giCombineVel[j] == 1) pathCols.Add(j);
    // Slot 0 keeps all columns, slot 1 gets the path columns, and slot 2 gets those without their
    // close points.
    ctl.GetSectionDemPoints(0, 1, pathCols.GetData(), pathCols.GetSize());
    ctl.ReduceClosePoint(1, 2, 0, ones.GetData());
    ctl.GetOutLineParameterFromPoints(2, ones.GetData(), 0);
    const COutlineSampling path = SampleOutlineSlot(ctl, 2, 0, 0.0, 1, pathCols.GetSize());
    CMyArray<double> pathTimes;
    pathTimes.SetArraySize(path.nCount);
    for (int i = 0; i < path.nCount; ++i) pathTimes[i] = path.pTime[i];
    const double L = pathTimes.GetEndData();

    // A path of 0.0099 counts as still, one of 0.0101 as a path.
    if (L < 0.01) {
        // The path columns stay (nearly) still: the outline runs over every
        // column in a short fixed line time, and the command has no length.
        ctl.ReduceClosePoint(0, 1, 0, ones.GetData());
        C_MathTool_OnController::ReOrder_PointOffset_ReduceClosePoint(ctl, 0, cmd.m_giPointOffset);
        ctl.GetOutLineParameterFromPoints(1, ones.GetData(), 0);
        const COutlineSampling all = SampleOutlineSlot(ctl, 1, 0, 0.0, 0, nCol);
        CMyArray<double> T;
        T.SetArraySize(all.nCount);
        for (int i = 0; i < all.nCount; ++i) T[i] = all.pTime[i];
        // Below this length the fitted times stay, which also keeps the divisor away from zero. A
        // turn from 0 to 3 has its times multiplied by m_fSmallMoveLineTime / 3.
        if (T.GetEndData() > 0.01) {
            const double k = CurveEdit_Option.m_fSmallMoveLineTime / T.GetEndData();
            for (int i = 0; i < T.GetSize(); ++i) T[i] *= k;
            // Set outright, since the scaled product may miss the exact value by rounding.
            T.GetEndData() = CurveEdit_Option.m_fSmallMoveLineTime;
            ctl.GetOutLineParameterFromPointsAndSectionTimes(1, T.GetData());
        }
        ctl.CopyOutLineParameterToOtherOutLineSlot(1, 0);
        const COutlineSampling out = SampleOutlineSlot(ctl, 0, CurveEdit_Option.m_nSectionPoint, 0.0, 0, nCol);
        StoreSamples(cmd, out);
        cmd.m_fLineLen = 0.0;
        StoreExtent(ctl, 0, cmd, out.nDem);
        MapOffsetsToSamples(ctl, cmd.m_giPointOffset);
        return;
    }

    // Whenever the path reduction dropped points, the same points leave
    // every column: slot 0 then holds exactly one point per section time.
    if (path.nCount < nRow) {
        // A single command may drop points only as a free curve; the joined
        // curve of a free-point run has no point list of its own.
        if (d.m_mPos.GetRowCount() != 0) MY_ASSERT(d.m_nAttr == 1);
        // Closeness is judged by the path columns again, but whole rows leave. Slot 2 can be
        // overwritten because its line times are already in pathTimes.
        ctl.ReduceClosePoint(0, 2, 0, d.m_giCombineVel.GetData());
        ctl.CopyPositionPointsToOtherOutLineSlot(2, 0);
        C_MathTool_OnController::ReOrder_PointOffset_ReduceClosePoint(ctl, 0, rowMap);
        // Offsets are mapped twice, in this order: first to the kept points, later to the samples.
        // With points 1 and 2 of four coinciding, 0,1,2,3 becomes 0,1,1,2 and then 0,11,11,22.
        C_MathTool_OnController::ReOrder_PointOffset_ReduceClosePoint(ctl, 0, cmd.m_giPointOffset);
    }
    // The last row maps to the last kept point, so a map of 0,1,1,2 means 3 points. Without a
    // reduction this is nRow.
    const int nKept = rowMap.GetEndData() + 1;
    // The times go to the fit without a count, so a shortfall has to be caught here.
    MY_ASSERT(nKept <= pathTimes.GetSize());
    CMyArray<double> sectionTimes;
    sectionTimes.SetArraySize(nKept);
    for (int i = 0; i < nKept; ++i) sectionTimes[i] = pathTimes[i];
    ctl.GetOutLineParameterFromPointsAndSectionTimes(0, sectionTimes.GetData());
    const COutlineSampling out = SampleOutlineSlot(ctl, 0, CurveEdit_Option.m_nSectionPoint, 0.0, 0, nCol);
    StoreSamples(cmd, out);
    cmd.m_fLineLen = cmd.m_gfLineTime.GetEndData();
    StoreExtent(ctl, 0, cmd, out.nDem);
    MapOffsetsToSamples(ctl, cmd.m_giPointOffset);
    // Must come last, as it shifts an end offset that already names a sample.
    InsertEndPosVel(ctl, 0, cmd);
}

// Adds a sample just before the end when the speed falls to an end speed above zero. The command's
// line times must run on the clock of iOutLineSlot, since the new position is read from there.
// Speeds 40 to 20 over length 10 give dl = 0.02, so a sample at 9.98 becomes row 11 and the end
// moves to row 12.
void CCurveEdit_2::InsertEndPosVel(DEZUvavevUzavurodu& ctl, int iOutLineSlot, C_Cmd& cmd) {
    const CMyArray<double>& S = cmd.m_cCmd.m_gfSpeed;
    if (S.GetSize() < 2) return;
    const double e = S.GetEndData();
    // Written as negations so that a NaN speed also leaves without a sample.
    if (!(e > 0.0) || !(S[S.GetSize() - 2] > e)) return;
    const double dl = e * 0.001;
    const int n = cmd.m_gfLineTime.GetSize();
    MY_ASSERT(n >= 2 && cmd.m_mOutline.GetRowCount() == n);
    const double t1 = cmd.m_gfLineTime[n - 1], t0 = cmd.m_gfLineTime[n - 2];
    // Keeps the new time more than dl behind the previous sample, so the line times still rise
    // strictly.
    if (!(t1 - t0 > 2 * dl)) return;
    const int nCol = cmd.m_mOutline.GetColCount();
    cmd.m_gfLineTime.InsertData(t1 - dl, n - 1);
    cmd.m_mOutline.InsertRows(n - 1, 1);
    int nDem = nCol;
    ctl.GetPositionFromLineTime(iOutLineSlot, t1 - dl, cmd.m_mOutline(n - 1), nDem);
    MY_ASSERT(nDem == nCol);
    cmd.m_giPointOffset.GetEndData() += 1;
}

// Fits one curve through the context before, the commands nIndex to m_nLastCalCmd and the context
// after, then cuts out one piece per command. The context only shapes the curve; its commands are
// not written. The bounds in var come from FastCheckIndex_CalOutline_FreeCurvePoint.
int CCurveEdit_2::Cal_Outline_FreeCurvePoint(int nIndex, const tFreeCurve_ConnectVar& var) {
    const int a = nIndex;
    MY_ASSERT(var.m_nFirstCmd >= 0 && var.m_nFirstCmd <= a && a <= var.m_nLastCalCmd &&
              var.m_nLastCalCmd <= var.m_nLastCmd && var.m_nLastCmd < m_gcCmd.GetSize());
    const tCmd_Data& da = m_gcCmd[a].m_cCmd;
    const int nCol = da.m_mPos.GetColCount();
    // The joined curve of the section with its context; its own point list
    // stays empty.
    C_Cmd J;
    J.m_cCmd.m_giAxis = da.m_giAxis;
    J.m_cCmd.m_giCombineVel = da.m_giCombineVel;
    J.m_mOutline.CreateMatrix(var.m_nPointCount, nCol);
    int s = 0;
    auto append = [&](const CMyMatx& m, int r) {
        MY_ASSERT(s < var.m_nPointCount);
        for (int c = 0; c < nCol; ++c) J.m_mOutline(s, c) = m(r, c);
        ++s;
    };
    auto sameAxes = [&](const tCmd_Data& d) {
        MY_ASSERT(d.m_giAxis == da.m_giAxis);
        MY_ASSERT(d.m_mPos.GetColCount() == nCol);
    };
    // Each command leaves out its last row here, because the next command starts with that same
    // point.
    for (int i = var.m_nFirstCmd; i < a; ++i) {
        const tCmd_Data& d = m_gcCmd[i].m_cCmd;
        if (i != var.m_nFirstCmd) MY_ASSERT(d.m_nAttr == 4);
        sameAxes(d);
        for (int r = 0; r + 1 < d.m_mPos.GetRowCount(); ++r) append(d.m_mPos, r);
    }
    MY_ASSERT(da.m_nAttr == 4 && da.m_mPos.GetRowCount() >= 1);
    // Offsets are recorded from here on and stop before the look-ahead, so entry 0 is the start of
    // command a.
    J.m_giPointOffset.Add(s);
    append(da.m_mPos, 0);
    CMyArray<int> startRow;
    for (int k = a; k <= var.m_nLastCalCmd; ++k) {
        const tCmd_Data& d = m_gcCmd[k].m_cCmd;
        sameAxes(d);
        if (d.m_nAttr != 4) MY_ASSERT(d.m_nAttr == 0 && k == var.m_nLastCalCmd);
        // The row appended last is the start of command k. After six context rows, two-row
        // commands start at rows 6, 7, 8.
        startRow.Add(s - 1);
        for (int r = 1; r < d.m_mPos.GetRowCount(); ++r) {
            J.m_giPointOffset.Add(s);
            append(d.m_mPos, r);
        }
    }
    for (int m = var.m_nLastCalCmd + 1; m <= var.m_nLastCmd; ++m) {
        const tCmd_Data& d = m_gcCmd[m].m_cCmd;
        sameAxes(d);
        if (d.m_nAttr != 4) MY_ASSERT(d.m_nAttr == 0 && m == var.m_nLastCmd);
        for (int r = 1; r < d.m_mPos.GetRowCount(); ++r) append(d.m_mPos, r);
    }
    MY_ASSERT(s == var.m_nPointCount);
    // With one offset the fit would take its single-point way out.
    MY_ASSERT(J.m_giPointOffset.GetSize() > 1);
    Cal_Outline_FreeCurve(J);

    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    // The fit has given its controller back, so the curve is rebuilt here from its samples and
    // line times.
    GetOutLineParameterFromPointsAndSectionTimes(ctl, 0, J.m_mOutline, J.m_gfLineTime);
    for (int k = a; k <= var.m_nLastCalCmd; ++k) {
        C_Cmd& t = m_gcCmd[k];
        const int nRows = t.m_cCmd.m_mPos.GetRowCount();
        t.m_giPointOffset.SetArraySize(nRows);
        // For start rows 6, 7, 8 the second command reads entries 1 and 2.
        for (int c = 0; c < nRows; ++c) t.m_giPointOffset[c] = J.m_giPointOffset[startRow[k - a] + c - startRow[0]];
        const int first = t.m_giPointOffset[0], last = t.m_giPointOffset.GetEndData();
        // If the command's points were all merged into one, first equals last and the piece has a
        // single row.
        ctl.GetSectionOutLine(0, 1, J.m_gfLineTime[first], J.m_gfLineTime[last]);
        t.m_gfLineTime.SetArraySize(last - first + 1);
        for (int i = 0; i <= last - first; ++i) t.m_gfLineTime[i] = J.m_gfLineTime[first + i];
        t.m_mOutline.CreateMatrix(last - first + 1, J.m_mOutline.GetColCount());
        // Slot 0 runs on the joined curve's times, so these queries must precede the shift to 0
        // below.
        for (int i = 0; i <= last - first; ++i) {
            int nDem = t.m_mOutline.GetColCount();
            ctl.GetPositionFromLineTime(0, t.m_gfLineTime[i], t.m_mOutline(i), nDem);
            MY_ASSERT(nDem == t.m_mOutline.GetColCount());
        }
        const double t0 = t.m_gfLineTime[0];
        for (int i = 0; i < t.m_gfLineTime.GetSize(); ++i) t.m_gfLineTime[i] -= t0;
        // A still path has line times but no length, and its pieces take over that zero.
        t.m_fLineLen = J.m_fLineLen != 0.0 ? t.m_gfLineTime.GetEndData() : 0.0;
        for (int c = 0; c < nRows; ++c) t.m_giPointOffset[c] -= first;
        MY_ASSERT(t.m_mOutline.GetRowCount() == t.m_giPointOffset.GetEndData() + 1);
        // The times now start at 0, hence slot 1, which holds just this section.
        InsertEndPosVel(ctl, 1, t);
        StoreExtent(ctl, 1, t, nCol);
        MY_ASSERT(t.m_mOutline.GetRowCount() == t.m_gfLineTime.GetSize());
        MY_ASSERT(t.m_giPointOffset.GetSize() == t.m_cCmd.m_gfSpeed.GetSize());
        MY_ASSERT(t.m_nState == STATE_PRETREAT);
        t.m_nState = STATE_OUTLINE;
    }
    return 1;
}
