// The math pack's named plot windows: a slot's points or outline, or a data
// slot's rows, drawn into a CZRPlot window chosen by name.
#include <string>
#include <vector>

#include "mathpack/mathpack.h"
#include "planning/outline/outline.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/plot/zrplot.h"
#include "basekit/hashstore/hashopt.h"
#include "basekit/hooks/vcdumpmessage.h"

// Pairs the open plots with a name index whose values are positions in m_PlotList, so removing or
// reordering list entries would send a name to another window. Add does not look for an existing
// name: callers run Find first and Add after a -1, as PlotXYToNamedWindow does.
struct CVovoziVuzodovMathPack::CPlotWindows {
    CMyArray<CSmartPointer<CZRPlot, 0>> m_PlotList;
    CHashOpt m_PlotNameIndex;

    // The index of the name's window, or -1.
    int Find(const WCHAR* name) {
        // The key is the name's characters without the terminator, counted in bytes: u"pw one" has
        // 6 characters of 2 bytes, so 12. Add builds its key the same way, or Find would miss the
        // entry.
        const uint32_t bytes = uint32_t(std::char_traits<WCHAR>::length(name) * sizeof(WCHAR));
        m_PlotNameIndex.AddIndexKey(static_cast<void*>(const_cast<WCHAR*>(name))) == bytes;
        int len = -1;
        // An overloaded operator, not a comparison: its result is dropped and what counts is the
        // value it leaves in len. A len that is still negative means the name has no entry.
        m_PlotNameIndex > len;
        if (len < 0) return -1;
        int index = -1;
        m_PlotNameIndex >= index;
        return index;
    }
    void Add(const WCHAR* name, int index) {
        const uint32_t bytes = uint32_t(std::char_traits<WCHAR>::length(name) * sizeof(WCHAR));
        // Same key as in Find, then index is bound as its value, then the overloaded ++ ends the
        // sequence. The order matters because the three calls work on one pending entry.
        m_PlotNameIndex.AddIndexKey(static_cast<void*>(const_cast<WCHAR*>(name))) == bytes;
        m_PlotNameIndex.BindLogInVar(index);
        m_PlotNameIndex++;
    }
};

// Defined in this source because CPlotWindows is complete here; deleting an incomplete type would
// skip its destructor and leave the plots behind. A null p, when nothing was ever drawn, is fine
// for delete.
CVovoziVuzodovMathPack::CPlotWindowsHolder::~CPlotWindowsHolder() { delete p; }

namespace {

// The range check of the display operations (0 <= slot < 32).
void CheckPlotSlot(int index, const WCHAR* operation) {
    // The unsigned cast covers both ends in one comparison: -1 becomes 4294967295 and fails like
    // 32 does.
    if (static_cast<unsigned>(index) < static_cast<unsigned>(CVovoziVuzodovMathPack::kSlotCount)) return;
    CString text;
    text.Format(u"执行 %s 发生错误, iOutLineSlot 的范围为 %d  <= iOutLineSlot < %d", operation, 0,
                CVovoziVuzodovMathPack::kSlotCount);
    MY_ASSERT(false, text);
}

// The dimension count of a valid outline that has at least one section;
// anything else raises the report with an empty message.
int CheckedOutLineDims(const OutLineParameterStruct& s) {
    MY_ASSERT(s.m_bOutLineParameterAvalidate == 1);
    const emxArray_real_T& o = s.m_OutLinePar;
    MY_ASSERT(o.numDimensions == 2);
    // One leading row plus six rows per dimension: 13 rows leave 12 and give 2 dimensions, while
    // 12 rows leave 11 and are refused. A single row passes with 0 dimensions, which DispOutLineXY
    // then rejects.
    MY_ASSERT(o.size[0] >= 1 && (o.size[0] - 1) % 6 == 0);
    // An outline without a section has no end time to sample up to.
    MY_ASSERT(o.size[1] >= 1);
    return (o.size[0] - 1) / 6;
}

void Row(const CMyArray<double>& m, int rows, int cols, int r, CMyArray<double>& out) {
    out.SetArraySize(cols);
    // The matrix is stored column by column, so a row is read with a stride of rows: with 2 rows,
    // r = 1 takes elements 1, 3, 5. The product is formed in 64 bits to keep large samples from
    // overflowing int.
    for (int c = 0; c < cols; ++c) out[c] = m[static_cast<__int64>(c) * rows + r];
}

}  // namespace

int CVovoziVuzodovMathPack::GetPlotWindowCount() const {
    return m_cPlotWindows.p ? m_cPlotWindows.p->m_PlotList.GetSize() : 0;
}

// Hands out a borrowed pointer: the list entry keeps the plot, so the caller must not delete it or
// use it after the pack is gone. An unknown name gives null and creates nothing.
CZRPlot* CVovoziVuzodovMathPack::GetPlotWindow(const WCHAR* pPloterName) const {
    if (!m_cPlotWindows.p) return nullptr;
    const int i = m_cPlotWindows.p->Find(pPloterName ? pPloterName : u"");
    return i < 0 ? nullptr : m_cPlotWindows.p->m_PlotList[i].operator->();
}

void CVovoziVuzodovMathPack::PlotXYToNamedWindow(WCHAR* pPloterName, CMyArray<double>& x, CMyArray<double>& y,
                                                 int bAddOn, int bDispPot) {
    const WCHAR* name = pPloterName ? pPloterName : u"";
    // The window table is created by the first drawing, which is why the getters test p for null.
    if (!m_cPlotWindows.p) m_cPlotWindows.p = new CPlotWindows();
    CPlotWindows& w = *m_cPlotWindows.p;
    int index = w.Find(name);
    if (index < 0) {
        CSmartPointer<CZRPlot, 0> plot(1);
        // The size is taken before the append, so it equals the position the new plot will get:
        // with two plots in the list the third is stored at 2.
        index = w.m_PlotList.GetSize();
        w.m_PlotList.Add(plot);
        w.Add(name, index);
    }
    CZRPlot* plot = w.m_PlotList[index].operator->();
    plot->ShowScatterPoint(bDispPot);
    plot->Plot(CString(name), x, y, bAddOn, 500, 400, CZRGraph::SolidLine, CString(u""));
}

void CVovoziVuzodovMathPack::GetOutLinePointsProcess(CMyArray<double>& positions, CMyArray<double>& times,
                                                     int iOutLineSlot, int nDem, int, int& nRows, int& nCols) {
    const emxArray_real_T& o = m_OutLineSlots[iOutLineSlot].m_OutLinePar;
    MY_ASSERT(o.size[1] >= 1);
    // Ten samples per section: 3 sections give 30 samples, and 60 returned values then mean 2 rows
    // of 30. The slot index is used unchecked, so callers run CheckPlotSlot and CheckedOutLineDims
    // first.
    const int n = 10 * o.size[1];
    std::vector<double> pos, t;
    GetOutLinePoints(View(&o), n, &pos, &t);
    MY_ASSERT(n > 0 && pos.size() % size_t(n) == 0);
    nRows = int(pos.size() / size_t(n));
    nCols = n;
    MY_ASSERT(nRows == nDem);
    positions.SetData(pos.data(), int(pos.size()));
    times.SetData(t.data(), int(t.size()));
}

void CVovoziVuzodovMathPack::DispPositionPointXY(int iOutLineSlot, int iDemX, int iDemY, WCHAR* pPloterName,
                                                 int bAddOn, int bDispPot) {
    CheckPlotSlot(iOutLineSlot, u"DispPositionPointXY");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bHavePosList == 1);
    const emxArray_real_T& p = s.m_PosList;
    MY_ASSERT(p.numDimensions == 2);
    const int rows = p.size[0], cols = p.size[1];
    MY_ASSERT(rows >= 2);
    MY_ASSERT(iDemX != iDemY);
    // Both row numbers are proved before they enter the data offset below; a value equal to rows
    // would read into the next point.
    MY_ASSERT(iDemX >= 0 && iDemX < rows);
    MY_ASSERT(iDemY >= 0 && iDemY < rows);
    CMyArray<double> x, y;
    x.SetArraySize(cols);
    y.SetArraySize(cols);
    for (int k = 0; k < cols; ++k) {
        // Points lie one after another: for 2 x 3 data 0, 1, 10, 11, 20, 21 and iDemX = 1 the
        // offsets 1, 3, 5 give 1, 11, 21.
        x[k] = p.data[static_cast<size_t>(k) * rows + iDemX];
        y[k] = p.data[static_cast<size_t>(k) * rows + iDemY];
    }
    PlotXYToNamedWindow(pPloterName, x, y, bAddOn, bDispPot);
}

void CVovoziVuzodovMathPack::DispOutLineXY(int iOutLineSlot, int iDemX, int iDemY, WCHAR* pPloterName, int bAddOn,
                                           int bDispPot) {
    CheckPlotSlot(iOutLineSlot, u"DispOutLineXY");
    const int dims = CheckedOutLineDims(m_OutLineSlots[iOutLineSlot]);
    MY_ASSERT(dims >= 2);
    MY_ASSERT(iDemX != iDemY);
    MY_ASSERT(iDemX >= 0 && iDemX < dims);
    MY_ASSERT(iDemY >= 0 && iDemY < dims);
    CMyArray<double> positions, times, x, y;
    int rows = 0, cols = 0;
    GetOutLinePointsProcess(positions, times, iOutLineSlot, dims, 0, rows, cols);
    Row(positions, rows, cols, iDemX, x);
    Row(positions, rows, cols, iDemY, y);
    PlotXYToNamedWindow(pPloterName, x, y, bAddOn, bDispPot);
}

void CVovoziVuzodovMathPack::DispOutLinePT(int iOutLineSlot, WCHAR* pPloterName, int bAddOn, int bDispPot) {
    CheckPlotSlot(iOutLineSlot, u"DispOutLinePT");
    const int dims = CheckedOutLineDims(m_OutLineSlots[iOutLineSlot]);
    CMyArray<double> positions, times, y;
    int rows = 0, cols = 0;
    GetOutLinePointsProcess(positions, times, iOutLineSlot, dims, 0, rows, cols);
    MY_ASSERT(rows == dims);
    for (int i = 0; i < dims; ++i) {
        Row(positions, rows, cols, i, y);
        // The first dimension follows the caller's bAddOn and the later ones add on; passing
        // bAddOn through for each would, when it is 0, leave just the last dimension's curve.
        PlotXYToNamedWindow(pPloterName, times, y, i == 0 ? bAddOn : 1, bDispPot);
    }
}

void CVovoziVuzodovMathPack::DispData(int iDataSlot, WCHAR* pPloterName, int bAddOn, int bDispPot) {
    const emxArray_real_T& d = m_DataSlots[iDataSlot].m_Data;
    MY_ASSERT(d.numDimensions == 2);
    const int rows = d.size[0], cols = d.size[1];
    CMyArray<double> x, y;
    x.SetArraySize(cols);
    for (int c = 0; c < cols; ++c) x[c] = c;
    y.SetArraySize(cols);
    // Each row becomes one curve over the column numbers, so a 5 x 1 list draws five curves of one
    // point. With no rows the loop does not run and no window is created.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) y[c] = d.data[static_cast<size_t>(c) * rows + r];
        PlotXYToNamedWindow(pPloterName, x, y, r == 0 ? bAddOn : 1, bDispPot);
    }
}
