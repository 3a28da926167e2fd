// Replays of trajectory records: a record the planner left behind is loaded
// into an editor, brought up to date (limits of old records, missing speed
// parameters), its inverse kinematics checked against the recorded
// correction poses, its points and triggers written to trace files, and the
// curve planned again.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/math/mymatx.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

constexpr double kMinPulse = 0.006;  // shortest output pulse a replay sends, s

// The trace file "z:\temp\<name>" below the drive-Z folder.
CMyStringW TracePath(const CMyStringW& name) {
    CMyStringW z = u"z:\\temp\\";
    z += name;
    return CMyFileCopy::DriveZPath(z);
}

CMyStringW Numbered(const char16_t* stem, int n, const char16_t* ext) {
    CMyStringW s = stem;
    CMyStringW num;
    num.Format(u"%d", n);
    s += num;
    s += ext;
    return s;
}

// The record of the program's own folder whose path sorts last; empty when
// there is none.
CMyStringW Last_Record_In_Program_Folder() {
    CMyArray<CMyStringW> list;
    CMyFileCopy::ListAllPathSeconds(CMyStringW(u""), list, CMyStringW(u"*CCurve_Edit.Exec*"), 0, 0, 0, 0);
    std::vector<std::u16string> files;
    for (int i = 0; i < list.GetSize(); ++i) {
        const std::u16string p(list[i].GetBuffer(), list[i].GetLength());
        if (!p.empty() && p.back() != u'/') files.push_back(p);
    }
    if (files.empty()) return CMyStringW();
    std::sort(files.begin(), files.end());
    return CMyStringW(files.back().c_str());
}

// Limits of records written before the rotary limits were kept in degrees
// and in the physical-axis order; 1 when anything changed.
int Migrate_Limits(CCurve_Edit::C_Conv& c) {
    CMyArray<double>& lo = c.gfPhy_LimitMin;
    CMyArray<double>& hi = c.gfPhy_LimitMax;
    if (lo.GetSize() != 5 || hi.GetSize() != 5) return 0;
    int changed = 0, scaled = 0;
    for (int k = 0; k < 2; ++k) {
        if (hi[k] - lo[k] < 10) {
            hi[k] *= 360;
            lo[k] *= 360;
            scaled = 1;
        }
    }
    if (hi[0] == 100 && lo[0] == -100) {
        hi[0] *= 360;
        lo[0] *= 360;
        scaled = 1;
    }
    if (scaled) {
        if (c.giPhy_Order.GetSize() == 5) {
            MY_ASSERT(c.giPhy_OrderInv.GetSize() > 0);
            lo.ReOrderArray(c.giPhy_OrderInv);
            hi.ReOrderArray(c.giPhy_OrderInv);
        }
        changed = 1;
    }
    const CMyArray<double>& off = c.gfPhy_Offset;
    if (off.GetSize() >= 5) {
        int count = 0;
        for (int k = 2; k <= 3; ++k)
            if (std::fabs(off[k]) > 10 && std::fabs(lo[k] + off[k]) < 1) ++count;
        if (count == 2) {
            for (int k = 2; k <= 4; ++k) {
                hi[k] += off[k];
                lo[k] += off[k];
            }
            changed = 1;
        }
    }
    const int order[5] = {4, 3, 0, 1, 2};
    const double ratio[5] = {360, 360, 1, 1, 1};
    bool isOrder = c.giPhy_Order.GetSize() == 5 && c.gfPhy_Ratio.GetSize() == 5 && c.giPhy_OrderInv.GetSize() == 5;
    for (int k = 0; isOrder && k < 5; ++k) isOrder = c.giPhy_Order[k] == order[k] && c.gfPhy_Ratio[k] == ratio[k];
    if (isOrder) {
        c.gfPhy_Ratio.ReOrderArray(c.giPhy_OrderInv);
        changed = 1;
    }
    return changed;
}

double Dist(const CMyPoint<3>& a, const CMyPoint<3>& b) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a.m_Val[k] - b.m_Val[k]) * (a.m_Val[k] - b.m_Val[k]);
    return std::sqrt(s);
}

// The target correction of the recorded poses applied again, then ten
// random pose pairs: a point carried from pose a to pose b keeps its
// distance from the tool point.
void Check_Crossline(CCurve_Edit& e) {
    CMyArray<CMyArray<double>> poses = e.m_gcInv_Conv[0].gcModify_Target;
    e.Modify_Inv_Target_Crossline(0, poses);
    std::mt19937 rng(5489u);
    std::uniform_real_distribution<double> draw(-100.0, 100.0);
    const int n = e.m_gcInv_Conv[0].gcModify_Target[0].GetSize();
    for (int trial = 0; trial < 10; ++trial) {
        CMyArray<double> a, b;
        for (int i = 0; i < n; ++i) {
            a.Add(draw(rng));
            b.Add(draw(rng));
        }
        CMyPoint<3> p;
        p.m_Val[2] = draw(rng);
        p.m_Val[1] = draw(rng);
        p.m_Val[0] = draw(rng);
        CMyArray<CMyVector<3>> va, vb;
        CMyPoint<3> pa, pb;
        MY_ASSERT(e.Axis2Coord(a, va, pa, 0) == 1);
        const double d1 = Dist(pa, p);
        MY_ASSERT(va.GetSize() > 0);
        CMyVector<3> v = va[0];
        MY_ASSERT(e.TargetTransfer(a, b, p, v) == 1);
        MY_ASSERT(e.Axis2Coord(b, vb, pb, 0) == 1);
        const double d2 = Dist(pb, p);
        if (std::fabs(d1) <= 1) {
            MY_ASSERT(std::fabs(d2 - d1) <= 1e-6);
        } else {
            MY_ASSERT(std::fabs(d2 / d1 - 1) <= 1e-6);
        }
    }
}

// The command file (one row per point, an empty row after each command),
// the point matrices and their count (index 0 only) and the trigger file.
// A file that cannot be written is skipped quietly, and so is everything
// when the trace folder is missing.
void Write_Trace_Files(const CCurve_Edit& e, int nParIndex) {
    // The writers would create a missing folder: without it nothing is written.
    if (CMyFileCopy::FolderExist(TracePath(CMyStringW(u""))) != 1) return;
    CSheet sheet;
    int r = 0;
    for (int c = 0; c < e.m_gcCmd.GetSize(); ++c) {
        const CCurve_Edit::C_Cmd& cmd = e.m_gcCmd[c];
        for (int k = 0; k < cmd.gcCmd_Pos.GetSize(); ++k, ++r)
            for (int j = 0; j < cmd.gcCmd_Pos[k].GetSize(); ++j) sheet(r, j) = CMyStringW(cmd.gcCmd_Pos[k][j]);
        ++r;
    }
    // Empty rows at the end still count: the last command's empty row.
    if (r > 0) sheet(r - 1, 0);
    const int saved = C_CSV_File::Sheet2File(TracePath(Numbered(u"cmd", nParIndex, u".csv")).GetBuffer(), sheet);
    if (saved == 1 && nParIndex == 0) {
        int written = 0;
        for (int c = 0; c < e.m_gcCmd.GetSize(); ++c) {
            const CCurve_Edit::C_Cmd& cmd = e.m_gcCmd[c];
            std::vector<double> data;
            for (int k = 0; k < cmd.gcCmd_Pos.GetSize(); ++k)
                for (int j = 0; j < cmd.gcCmd_Pos[k].GetSize(); ++j) data.push_back(cmd.gcCmd_Pos[k][j]);
            const int dims[2] = {cmd.giAxis.GetSize(), cmd.gcCmd_Pos.GetSize()};
            if (static_cast<int>(data.size()) != dims[0] * dims[1]) break;  // a point of another axis count
            if (CMyMatx::Save2MatlabFile(data.data(), dims, 2, TracePath(Numbered(u"Curve", c + 1, u"")).GetBuffer()) !=
                1)
                break;
            ++written;
        }
        const double count = written;
        const int one[2] = {1, 1};
        CMyMatx::Save2MatlabFile(&count, one, 2, TracePath(CMyStringW(u"Curve")).GetBuffer());
    }
    sheet.Clear_Sheet();
    r = 0;
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        const CCurve_Edit::CTrig_Info& g = e.m_gcTrig[t];
        if (g.nAttr == 0) continue;
        const double cells[7] = {static_cast<double>(g.nRef_Point), g.fPos_Offset, g.fTime_Offset,
                                 static_cast<double>(g.nAttr), static_cast<double>(g.nTarget),
                                 static_cast<double>(g.nValue), g.fValue};
        for (int j = 0; j < 7; ++j) sheet(r, j) = CMyStringW(cells[j]);
        ++r;
    }
    C_CSV_File::Sheet2File(TracePath(Numbered(u"trig", nParIndex, u".csv")).GetBuffer(), sheet);
}

}  // namespace

void CCurve_Edit::Test2(const WCHAR* path, CCurve_Edit& e, int bWarnSign, tTestVar& var) {
    // Running the replay on the controller needs the test machine's set-up
    // (axis and output mapping), which this build does not hold yet.
    MY_ASSERT(var.bExec != 1, u"CCurve_Edit::Test2: bExec 1 (running the replay) is not available");

    // 1. The record.
    CMyStringW file;
    if (var.cFile.GetLogicalBufferSize() > 0) {
        CMyArray<char> bytes;
        bytes.SetData(reinterpret_cast<const char*>(var.cFile.GetBuffer()), var.cFile.GetLogicalBufferSize());
        MY_ASSERT(e.LoadTableBin(bytes, 0) == 1);
        var.cFile.SetBuffer(nullptr, 0);
    } else {
        file = path != nullptr ? CMyStringW(path) : Last_Record_In_Program_Folder();
        if (file.IsEmpty()) {
            CMyStringW(u"没有找到运行目录下的测试文件 .").Message_Box(MB_OK);
            return;
        }
        if (e.LoadTableFile(file.GetBuffer(), 1) != 1) {
            if (e.LoadTableFile(file.GetBuffer(), 0) != 1) {
                var.strTestMsg = file;
                var.strTestMsg += u"\n\n加载文件失败 .";
                return;
            }
            if (bWarnSign == 1) {
                var.strTestMsg = file;
                var.strTestMsg += u"\n\n注意 , 文件签名不正确 , 可能被外部修改 .";
            }
        }
    }

    // 2. Switches.
    CurveEdit_TestMode.store(var.bBatchTest_Silence);
    CurveEdit_Option.m_bRecordTrack.store(var.bBatchTest_Silence == 0 ? 1 : 0);

    // 3. Curves with inverse kinematics or five user axes only when asked.
    if (var.bExecInv != 1 && (e.m_cUser_Param.giAxis.GetSize() == 5 || e.m_gcInv_Conv.GetSize() > 0)) return;

    // 4. The conversion record: missing chain ratios are 1, and the working
    // chain is the configured one (with the mechanical offset it always
    // holds; the correction is computed again below).
    if (e.m_gcInv_Conv.GetSize() > 0) {
        C_Conv& c = e.m_gcInv_Conv[0];
        if (c.cConv_Org.m_gfScaleK.GetSize() == 0)
            for (int i = 0; i < c.cConv_Org.GetAxisCount(); ++i) c.cConv_Org.m_gfScaleK.Add(1.0);
        c.Rebuild_Working_Chain();

        // 5. Limits of old records.
        if (Migrate_Limits(c) && !file.IsEmpty()) {
            CMyStringW ask = file;
            ask += u"\n更新反解轴限位值 , 覆写 ?";
            if (ask.Message_Box(MB_OKCANCEL) == IDOK) MY_ASSERT(e.SaveTableFile(file.GetBuffer()) == 1);
        }
    }

    // 6. Missing speed parameters.
    e.Test_TrimData();

    // 7. The recorded correction poses still give a consistent chain.
    if (e.m_gcInv_Conv.GetSize() > 0 && e.m_gcInv_Conv[0].gcModify_Target.GetSize() > 0) Check_Crossline(e);

    // 8. Trace files.
    Write_Trace_Files(e, var.nParIndex);

    // 9. Output pulses the drives can show.
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t)
        if (e.m_gcTrig[t].nAttr == CTrig_Info::kOutputPulse && e.m_gcTrig[t].fValue < kMinPulse)
            e.m_gcTrig[t].fValue = kMinPulse;

    // 10. The outline slot of this test.
    e.m_nCurve_OutlineSlot = var.nParIndex;

    // 11. Planning only.
    e.Cal_All_Info(0);
}
