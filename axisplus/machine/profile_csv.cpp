// The machine profile's CSV file: the writer and the cell-by-cell reader
// (docs/arch/axisplus-machine.md, "Machine profile file").
#include <cmath>
#include <string>

#include "axisplus/machine/mechine_easytrim.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/myfileedit.h"
#include "platform/win/crtnum.h"

namespace {

using Trim = CMechine_EasyTrim;

// The same text seen through the other pointer type. Nothing is copied, so the result lives only
// as long as s.
const WCHAR* W(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

// The text after key when the cell starts with key exactly, else null.
const WCHAR* After(const CMyStringW& cell, const char16_t* key) {
    // A cell shorter than the key differs at its terminating zero, which ends the comparison
    // there. The result points into the cell's own text, so it must be used before the cell
    // changes. "CANID=5" gives "5", while "CANID=" gives an empty text and not null.
    const WCHAR* p = cell.GetBuffer();
    int i = 0;
    for (; key[i] != 0; ++i)
        if (p[i] != key[i]) return nullptr;
    return p + i;
}

// Cells every parser takes without effect: empty, or "=" and a note.
bool Ignored(const CMyStringW& cell) { return cell.IsEmpty() || cell[0] == u'='; }

CMyStringW Real(double x) { return CMyStringW::Double2String(x, 16); }

CMyStringW Int(const char16_t* key, int v) {
    CMyStringW s(W(key));
    CMyStringW n;
    n.Format(u"%d", v);
    s += n;
    return s;
}

CMyStringW Text(const char16_t* key, const CMyStringW& v) { return CMyStringW(W(key)) + v; }
CMyStringW RealCell(const char16_t* key, double v) { return CMyStringW(W(key)) + Real(v); }

// Fills one row of the sheet cell by cell.
class RowWriter {
public:
    RowWriter(CSheet& sheet, int& row) : m_sheet(sheet), m_row(row) {}
    // The row advances when the writer dies. An unnamed writer lives to the end of its statement,
    // so one chain of << makes one row; a named one fills its row until its scope closes.
    ~RowWriter() { ++m_row; }
    RowWriter& operator<<(const CMyStringW& cell) {
        m_sheet.Get_Cell(m_row, m_col++) = cell;
        return *this;
    }

private:
    CSheet& m_sheet;
    int& m_row;
    int m_col = 0;
};

// A rotation or translation vector that is a signed unit coordinate axis is
// written "Vector(n)"; any other (slanted, zero, undefined) keeps its three
// numbers, so a save never changes the machine's kinematics.
CMyStringW VectorItem(const CMyVector<3>& v) {
    // Only exact values count. (0,-1,0) gives axis 1 and sign -1, written as "Vector(-2)"; (1,1,0)
    // has a second nonzero part, so others becomes 1 and all three numbers are written. A NaN
    // differs from 0.0 and counts among the others too.
    int axis = -1, sign = 0, others = 0;
    for (int i = 0; i < 3; ++i) {
        if (v[i] == 1.0 || v[i] == -1.0) {
            if (axis < 0) {
                axis = i;
                sign = v[i] > 0 ? 1 : -1;
                continue;
            }
            ++others;
        } else if (v[i] != 0.0) {
            ++others;
        }
    }
    CMyStringW s;
    if (axis >= 0 && others == 0) {
        s.Format(u"Vector(%d)", sign * (axis + 1));
        return s;
    }
    s = u"Vector(";
    s << Real(v[0]) << u"," << Real(v[1]) << u"," << Real(v[2]) << u")";
    return s;
}

CMyStringW PointItem(const CMyPoint<3>& p) {
    CMyStringW s(u"Point(");
    s << Real(p[0]) << u"," << Real(p[1]) << u"," << Real(p[2]) << u")";
    return s;
}

CMyStringW ConvCell(const Trim::tConv& c) {
    CMyStringW s;
    // A target has no axis, ratio or offset, only a vector and a point. Its vector is written with
    // three numbers even when it is a unit axis; Load_Conv reads both forms.
    if (c.nType == 4) {
        s = u"Target=Vector(";
        s << Real(c.cVector[0]) << u"," << Real(c.cVector[1]) << u"," << Real(c.cVector[2]) << u"),"
          << PointItem(c.cPoint);
        return s;
    }
    // Every type other than 1 and 4 is written as a translation and so comes back as type 0. Only
    // a rotation carries a point.
    s = c.nType == 1 ? u"Rotate=轴(" : u"Translate=轴(";
    s << c.strAxis << u"),Ratio(" << Real(c.fRatio) << u"),Offset(" << Real(c.fOffset) << u"),"
      << VectorItem(c.cVector);
    if (c.nType == 1) s << u"," << PointItem(c.cPoint);
    return s;
}

// A level cell of a limit: one digit 0 or 1, a comma, the input name.
int LoadLimit(const WCHAR* p, CMyArray<int>& levels, CMyArray<CMyStringW>& names) {
    // "1,LS" adds level 1 and the name "LS". The test comes before both additions, so a refused
    // cell leaves the two lists equally long, and the same index in each describes one limit.
    if ((p[0] != u'0' && p[0] != u'1') || p[1] != u',') return 0;
    levels.Add(p[0] - u'0');
    names.Add(CMyStringW(p + 2));
    return 1;
}

// A key and the member it fills. A further integer key of an axis needs only a row in the table
// below, plus a cell in Profile2Sheet if it is to be saved.
struct tIntKey {
    const char16_t* key;
    int Trim::tAxis_Prop::*field;
};
struct tRealKey {
    const char16_t* key;
    double Trim::tAxis_Prop::*field;
};

// Each key has its one '=' at the end, so no key can be the start of a different one and the order
// of the rows decides nothing.
const tIntKey kAxisInts[] = {
    {u"CANID=", &Trim::tAxis_Prop::nCANID},
    {u"Channel=", &Trim::tAxis_Prop::nChannel},
    {u"旋转轴=", &Trim::tAxis_Prop::bRotate},
    {u"绑定虚拟轴=", &Trim::tAxis_Prop::nBind_VirAxis},
};
// Two keys fill fPulsePerTurn: both are read, the later cell of a row wins, and the writer uses
// the first. After compares from the start of the cell, so the key for acceleration does not match
// inside the longer key for jerk.
const tRealKey kAxisReals[] = {
    {u"每圈脉冲=", &Trim::tAxis_Prop::fPulsePerTurn}, {u"脉冲系数=", &Trim::tAxis_Prop::fPulsePerTurn},
    {u"每圈距离=", &Trim::tAxis_Prop::fDistPerTurn},  {u"最小位置=", &Trim::tAxis_Prop::fMinPos},
    {u"最大位置=", &Trim::tAxis_Prop::fMaxPos},       {u"最大速度=", &Trim::tAxis_Prop::fMaxVel},
    {u"加速度=", &Trim::tAxis_Prop::fAcc},            {u"加加速度=", &Trim::tAxis_Prop::fJerk},
    {u"点动速度=", &Trim::tAxis_Prop::fJogVel},       {u"点动步长=", &Trim::tAxis_Prop::fJogDistance},
    {u"延迟ms=", &Trim::tAxis_Prop::fDelayMs},
};

// The three position keys of inputs, outputs, encoders, handwheels and
// analog inputs; 1 when the cell was one of them.
template <typename T>
int LoadPlace(T& p, const CMyStringW& cell, bool withIndex) {
    // The comma operator stores the number and then returns 1. _wtoi gives 0 for text without a
    // leading number, so "CANID=" is accepted as 0.
    if (const WCHAR* v = After(cell, u"CANID=")) return p.nCANID = _wtoi(v), 1;
    if (const WCHAR* v = After(cell, u"Channel=")) return p.nChannel = _wtoi(v), 1;
    // The requires test lets the template compile for records without an nIndex member; withIndex
    // then decides at run time. Where it is false an "Index=" cell is not taken, and the caller
    // reports it.
    if constexpr (requires { p.nIndex; })
        if (withIndex)
            if (const WCHAR* v = After(cell, u"Index=")) return p.nIndex = _wtoi(v), 1;
    return 0;
}

// Reads "n1,n2,...)" at p: the numbers of a Vector or Point item. The list
// stops at its last number (no further comma, or the closing bracket first),
// or at a fourth number: no item takes more than three, so a longer list is
// refused whatever follows.
void ReadNumbers(const CMyStringW& cell, int pos, CMyArray<double>& out) {
    for (;;) {
        // _wtof stops at the first character that cannot belong to a number, so the comma or
        // bracket needs no cutting off. An empty list still yields one entry, 0, which Load_Conv
        // refuses for a vector and for a point.
        out.Add(_wtof(cell.GetBuffer() + pos));
        if (out.GetSize() > 3) return;
        const int comma = cell.Find(u',', pos);
        const int close = cell.Find(u')', pos);
        // For "1,0,0)" the loop goes on after the first two numbers and returns after the third,
        // since no comma precedes the bracket. A comma behind the bracket belongs to the next
        // item. A missing bracket after the last number is tolerated.
        if (comma < 0 || (close >= 0 && close < comma)) return;
        pos = comma + 1;
    }
}

}  // namespace

// ---- cell parsers ----

int Trim::CParam::Load_Axis(tAxis_Prop& a, const CMyStringW& cell) {
    // Like the other cell parsers, this returns 1 for a cell it took or ignored and 0 for one it
    // does not know. It shows no message itself, because only the caller knows the row and column.
    if (Ignored(cell)) return 1;
    for (const tIntKey& k : kAxisInts)
        if (const WCHAR* v = After(cell, k.key)) return a.*k.field = _wtoi(v), 1;
    for (const tRealKey& k : kAxisReals)
        if (const WCHAR* v = After(cell, k.key)) return a.*k.field = _wtof(v), 1;
    // Unlike the other keys, which overwrite their field, a limit cell adds an entry, so an axis
    // row may hold several for each direction.
    if (const WCHAR* v = After(cell, u"负限位=")) return LoadLimit(v, a.gnNegLimit_Level, a.gcNegLimit_Input);
    if (const WCHAR* v = After(cell, u"正限位=")) return LoadLimit(v, a.gnPosLimit_Level, a.gcPosLimit_Input);
    return 0;
}

int Trim::CParam::Load_IoIn(tIoIn_Prop& p, const CMyStringW& cell) {
    if (Ignored(cell) || LoadPlace(p, cell, true)) return 1;
    if (const WCHAR* v = After(cell, u"反相=")) return p.bInvert = _wtoi(v), 1;
    return 0;
}

int Trim::CParam::Load_IoOut(tIoOut_Prop& p, const CMyStringW& cell) {
    if (Ignored(cell) || LoadPlace(p, cell, true)) return 1;
    if (const WCHAR* v = After(cell, u"精密触发=")) return p.bPreciseTrig = _wtoi(v), 1;
    if (const WCHAR* v = After(cell, u"安全状态=")) return p.nSafeState = _wtoi(v), 1;
    return 0;
}

int Trim::CParam::Load_Encoder(tEncoder_Prop& p, const CMyStringW& cell) {
    // Passing false makes an "Index=" cell an unknown one for this kind.
    return Ignored(cell) || LoadPlace(p, cell, false) ? 1 : 0;
}
int Trim::CParam::Load_HandWheel(tHandWheel_Prop& p, const CMyStringW& cell) {
    return Ignored(cell) || LoadPlace(p, cell, false) ? 1 : 0;
}
int Trim::CParam::Load_AnalogIn(tAnalogIn_Prop& p, const CMyStringW& cell) {
    return Ignored(cell) || LoadPlace(p, cell, false) ? 1 : 0;
}

int Trim::CParam::Load_SeekOrigin(tSeek_Origin& p, const CMyStringW& cell) {
    // Keys may come in any order, and a key that is absent leaves the field as the record was
    // created. Text values run to the end of the cell, spaces included.
    if (Ignored(cell)) return 1;
    if (const WCHAR* v = After(cell, u"运行序列=")) return p.nRunOrder = _wtoi(v), 1;
    if (const WCHAR* v = After(cell, u"速度=")) return p.fVel = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"原点输入=")) return p.strOrigin_Input = v, 1;
    if (const WCHAR* v = After(cell, u"原点方向=")) return p.nOrigin_Dir = _wtoi(v), 1;
    if (const WCHAR* v = After(cell, u"最大正向位置=")) return p.fMaxPos_Search = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"最大负向位置=")) return p.fMaxNeg_Search = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"完成后偏移=")) return p.fOffset_Finish = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"二次寻找速度比例=")) return p.fSecond_VelRatio = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"传感器行程比例=")) return p.fSensor_TravelRatio = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"传感器偏移=")) return p.fSensor_Offset = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"寻找Z信号圈数=")) return p.fZ_Turns = _wtof(v), 1;
    if (const WCHAR* v = After(cell, u"输出点控制驱动器=")) return p.strDriver_Output = v, 1;
    return 0;
}

int Trim::CParam::Load_Model(tModel& m, const CMyStringW& cell) {
    if (Ignored(cell)) return 1;
    const WCHAR* v = After(cell, u"型号=");
    if (!v) return 0;
    // Set_Model gets only the record, so the name must be stored before the call. A refused name
    // is emptied again, because an empty name marks a slot without a module for the writer and for
    // Gen_Signal_Points.
    m.strName = v;
    if (Set_Model(m)) return 1;
    m.strName.Empty();
    return 0;
}

int Trim::CParam::Load_Conv(tConv& c, const CMyStringW& cell) {
    // Only an empty cell is passed over here; Sheet2Profile drops the "=" notes before it calls.
    if (cell.IsEmpty()) return 1;
    int pos = 0;
    if (const WCHAR* v = After(cell, u"Rotate=")) {
        c.nType = 1;
        pos = static_cast<int>(v - cell.GetBuffer());
    } else if (const WCHAR* v = After(cell, u"Translate=")) {
        c.nType = 0;
        pos = static_cast<int>(v - cell.GetBuffer());
    } else if (const WCHAR* v = After(cell, u"Target=")) {
        c.nType = 4;
        // A target cell is not tied to an axis by name, so the number is set to -1 here.
        c.nBindAxis = -1;
        pos = static_cast<int>(v - cell.GetBuffer());
    } else {
        return 0;
    }
    static const char16_t* const kOpeners[] = {u"Vector(", u"Point(", u"轴(", u"Ratio(", u"Offset("};
    // Where each opener next occurs at or after pos (-1: nowhere), searched
    // again only once pos has passed it, so a cell of many items is read in
    // one pass over its text.
    int next[5] = {-2, -2, -2, -2, -2};
    // Each pass takes the leftmost opener at or after pos, so items may come in any order and text
    // between them is skipped. In "Rotate=轴(A),Ratio(2)" pos starts at 7, the axis name is read
    // from 9, and pos moves to 12, where "Ratio(" begins.
    for (;;) {
        int which = -1, at = -1;
        for (int i = 0; i < 5; ++i) {
            // -2 means not searched yet. A -1 stays valid for the rest of the cell because pos
            // only moves forward.
            if (next[i] == -2 || (next[i] >= 0 && next[i] < pos)) next[i] = cell.Find(W(kOpeners[i]), pos);
            const int f = next[i];
            if (f >= 0 && (at < 0 || f < at)) at = f, which = i;
        }
        // No opener left is the normal end. Items that did not occur keep the values conv was
        // created with.
        if (which < 0) return 1;
        const int start = at + static_cast<int>(std::char_traits<char16_t>::length(kOpeners[which]));
        if (which == 2) {
            // An axis name ends at the first closing bracket, so it cannot contain one.
            const int close = cell.Find(u')', start);
            if (close < 0) return 0;
            c.strAxis = cell.Mid(start, close - start);
            // Steps over the bracket and the comma behind it. When the bracket is the last
            // character, pos lands one past the length: "Rotate=轴(A)" has 11 characters, the
            // bracket is at 10 and pos becomes 12. The loop must end then, before a search starts
            // beyond the text.
            pos = close + 2;
            if (pos > cell.GetLength()) return 1;
            continue;
        }
        if (which == 3 || which == 4) {
            (which == 3 ? c.fRatio : c.fOffset) = _wtof(cell.GetBuffer() + start);
            // Moving just behind the opener is enough: the number contains no opener, so the next
            // search passes over it.
            pos = start;
            continue;
        }
        CMyArray<double> n;
        ReadNumbers(cell, start, n);
        if (which == 0) {
            if (n.GetSize() == 1) {
                const double k = n[0];
                // Checked on the double: a number past the int range (or NaN)
                // has no int to convert to.
                if (k != std::trunc(k) || !(std::fabs(k) >= 1 && std::fabs(k) <= 3)) return 0;
                // Undoes the short form of VectorItem: "Vector(-2)" gives axis 2 and the vector
                // (0,-1,0). Zero is refused by the test above, since it has no sign to carry a
                // direction.
                const int axis = static_cast<int>(std::fabs(k));
                c.cVector = CMyVector<3>(0, 0, 0);
                c.cVector[axis - 1] = k < 0 ? -1.0 : 1.0;
            } else if (n.GetSize() == 3) {
                // Taken as written, without scaling to unit length.
                c.cVector = CMyVector<3>(n[0], n[1], n[2]);
            } else {
                return 0;
            }
        } else {
            // Three numbers exactly: a shorter or longer list would be stored
            // as some other point.
            if (n.GetSize() != 3) return 0;
            c.cPoint = CMyPoint<3>(n[0], n[1], n[2]);
        }
        pos = start;
    }
}

void Trim::CParam::Report_Cell_Error(int row, int column) {
    CMyStringW text;
    // Both arguments count from zero, while the message names the cell as a spreadsheet does: row
    // 4, column 2 is shown as C 5.
    text.Format(u"文件 %c %d 单元无法解析", static_cast<int>(u'A' + column), row + 1);
    text.Message_Box(0);
}

// ---- writing ----

void Trim::CParam::Profile2Sheet(CSheet& sheet) const {
    // The sections are parted by an extra ++r, which leaves an empty row that Sheet2Profile skips.
    // Keys written here must match those of the cell parsers exactly, or the saved file will not
    // load.
    int r = 0;
    RowWriter(sheet, r) << Text(u"控制器=", strController) << Int(u"连接超时ms=", nConnectTimeOut)
                        << Int(u"允许控制器断言异常=", bAllowCtrlAssert);
    ++r;
    // The index in gcModel is the CANID itself, so slots without a name are gaps and get no row.
    for (int i = 0; i < gcModel.GetSize(); ++i)
        if (!gcModel[i].strName.IsEmpty()) RowWriter(sheet, r) << Int(u"CANID=", i) << Text(u"型号=", gcModel[i].strName);
    ++r;
    for (int i = 0; i < gcAxis.GetSize(); ++i) {
        const tAxis_Prop& a = gcAxis[i];
        // The writer is named because the limit loops below still add cells to this row; it moves
        // to the next row at the end of each pass.
        RowWriter w(sheet, r);
        w << Text(u"轴=", a.strName) << Int(u"CANID=", a.nCANID) << Int(u"Channel=", a.nChannel)
          << RealCell(u"每圈脉冲=", a.fPulsePerTurn) << RealCell(u"每圈距离=", a.fDistPerTurn)
          << RealCell(u"最小位置=", a.fMinPos) << RealCell(u"最大位置=", a.fMaxPos) << Int(u"旋转轴=", a.bRotate)
          << Int(u"绑定虚拟轴=", a.nBind_VirAxis) << RealCell(u"最大速度=", a.fMaxVel) << RealCell(u"加速度=", a.fAcc)
          << RealCell(u"加加速度=", a.fJerk) << RealCell(u"点动速度=", a.fJogVel)
          << RealCell(u"点动步长=", a.fJogDistance) << RealCell(u"延迟ms=", a.fDelayMs);
        for (int j = 0; j < a.gcNegLimit_Input.GetSize(); ++j)
            w << Int(u"负限位=", a.gnNegLimit_Level[j]) + u"," + a.gcNegLimit_Input[j];
        for (int j = 0; j < a.gcPosLimit_Input.GetSize(); ++j)
            w << Int(u"正限位=", a.gnPosLimit_Level[j]) + u"," + a.gcPosLimit_Input[j];
    }
    ++r;
    for (int i = 0; i < gcIoIn.GetSize(); ++i) {
        const tIoIn_Prop& p = gcIoIn[i];
        // Points marked bAuto come from Gen_Signal_Points, which creates them anew on each load.
        // Saving them would make them appear twice after reading the file back.
        if (p.bAuto == 1) continue;
        RowWriter(sheet, r) << Text(u"输入点=", p.strName) << Int(u"CANID=", p.nCANID) << Int(u"Channel=", p.nChannel)
                            << Int(u"Index=", p.nIndex) << Int(u"反相=", p.bInvert);
    }
    ++r;
    for (int i = 0; i < gcIoOut.GetSize(); ++i) {
        const tIoOut_Prop& p = gcIoOut[i];
        if (p.bAuto == 1) continue;
        RowWriter w(sheet, r);
        w << Text(u"输出点=", p.strName) << Int(u"CANID=", p.nCANID) << Int(u"Channel=", p.nChannel)
          << Int(u"Index=", p.nIndex);
        // The first output shows every key, so a new file lists them all.
        if (i == 0 || p.bPreciseTrig == 1) w << Int(u"精密触发=", p.bPreciseTrig);
        // Later outputs show this key only for 0 or 1; for any other value the cell is left out
        // and the reader keeps the record's initial value.
        if (i == 0 || p.nSafeState == 0 || p.nSafeState == 1) w << Int(u"安全状态=", p.nSafeState);
    }
    ++r;
    for (int i = 0; i < gcSeekOrigin.GetSize(); ++i) {
        const tSeek_Origin& s = gcSeekOrigin[i];
        RowWriter(sheet, r) << Text(u"寻找原点=", s.strName) << Int(u"运行序列=", s.nRunOrder)
                            << RealCell(u"速度=", s.fVel) << Text(u"原点输入=", s.strOrigin_Input)
                            << Int(u"原点方向=", s.nOrigin_Dir) << RealCell(u"最大正向位置=", s.fMaxPos_Search)
                            << RealCell(u"最大负向位置=", s.fMaxNeg_Search) << RealCell(u"完成后偏移=", s.fOffset_Finish)
                            << RealCell(u"二次寻找速度比例=", s.fSecond_VelRatio)
                            << RealCell(u"传感器行程比例=", s.fSensor_TravelRatio)
                            << RealCell(u"传感器偏移=", s.fSensor_Offset) << RealCell(u"寻找Z信号圈数=", s.fZ_Turns)
                            << Text(u"输出点控制驱动器=", s.strDriver_Output);
    }
    ++r;
    for (int i = 0; i < gcEncoder.GetSize(); ++i)
        RowWriter(sheet, r) << Text(u"编码器=", gcEncoder[i].strName) << Int(u"CANID=", gcEncoder[i].nCANID)
                            << Int(u"Channel=", gcEncoder[i].nChannel);
    ++r;
    for (int i = 0; i < gcHandWheel.GetSize(); ++i)
        RowWriter(sheet, r) << Text(u"手轮=", gcHandWheel[i].strName) << Int(u"CANID=", gcHandWheel[i].nCANID)
                            << Int(u"Channel=", gcHandWheel[i].nChannel);
    ++r;
    for (int i = 0; i < gcAnalogIn.GetSize(); ++i)
        RowWriter(sheet, r) << Text(u"模拟输入=", gcAnalogIn[i].strName) << Int(u"CANID=", gcAnalogIn[i].nCANID)
                            << Int(u"Channel=", gcAnalogIn[i].nChannel);
    ++r;
    // All items go into one row behind the heading, because the reader starts the list afresh at
    // each such row.
    if (gcConv.GetSize() > 0) {
        RowWriter w(sheet, r);
        w << CMyStringW(u"捷联结构");
        for (int i = 0; i < gcConv.GetSize(); ++i) w << ConvCell(gcConv[i]);
    }
    ++r;
    RowWriter(sheet, r) << Int(u"搜索电机参数功能=", bSearchMotorParam);
}

int Trim::CParam::Save_Profile(const WCHAR* path) const {
    CSheet sheet;
    Profile2Sheet(sheet);
    return C_CSV_File::Sheet2File(path, sheet) == 1 ? 1 : 0;
}

// ---- reading ----

namespace {

// The rows of one kind: the record is named by the rest of the first cell,
// every further cell goes through the kind's parser.
template <typename T>
int LoadRow(CSheet& sheet, int r, const WCHAR* name, int (*parse)(T&, const CMyStringW&), CMyArray<T>& list) {
    // Each row starts from a fresh record, which joins the list only after its last cell was
    // accepted. A refused cell is reported here, so the caller just returns 0 without a second
    // message.
    T rec;
    rec.strName = name;
    for (int c = 1; c < sheet.Get_Cell_Count(r); ++c) {
        if (!parse(rec, sheet.Get_Cell(r, c))) {
            Trim::CParam::Report_Cell_Error(r, c);
            return 0;
        }
    }
    list.Add(rec);
    return 1;
}

}  // namespace

int Trim::CParam::Sheet2Profile(CSheet& sheet) {
    // The record lists are gathered in locals and handed to the members after the last row, so a
    // refused row leaves the member lists untouched. The controller settings and the modules are
    // written to the members as their rows are read.
    CMyArray<tAxis_Prop> axes;
    CMyArray<tIoIn_Prop> ins;
    CMyArray<tIoOut_Prop> outs;
    CMyArray<tSeek_Origin> seeks;
    CMyArray<tEncoder_Prop> encoders;
    CMyArray<tHandWheel_Prop> wheels;
    CMyArray<tAnalogIn_Prop> analogs;
    CMyArray<tConv> convs;

    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        const int cells = sheet.Get_Cell_Count(r);
        if (cells == 0) continue;
        const CMyStringW first = sheet.Get_Cell(r, 0);
        // A row with an empty first cell is skipped whole, whatever its further cells hold.
        if (first.IsEmpty()) continue;
        int ok = 1;
        if (const WCHAR* v = After(first, u"控制器=")) {
            strController = v;
            for (int c = 1; c < cells; ++c) {
                const CMyStringW& cell = sheet.Get_Cell(r, c);
                if (cell.IsEmpty()) continue;
                if (const WCHAR* t = After(cell, u"连接超时ms=")) {
                    nConnectTimeOut = _wtoi(t);
                } else if (const WCHAR* t = After(cell, u"允许控制器断言异常=")) {
                    bAllowCtrlAssert = _wtoi(t);
                } else {
                    Report_Cell_Error(r, c);
                    return 0;
                }
            }
        } else if (const WCHAR* v = After(first, u"CANID=")) {
            const int id = _wtoi(v);
            // An id out of range, including the 0 that text without a number gives, costs only
            // this row; reading goes on after the message.
            if (id < 1 || id > 63) {
                CMyStringW(u"模块 CANID 应该在 [ 1 , 63 ] 之间 .").Message_Box(0);
                continue;
            }
            // The array is indexed by CANID and only grows: "CANID=5" makes it at least 6 long,
            // and a smaller id later keeps the entries above it.
            if (gcModel.GetSize() < id + 1) gcModel.SetArraySize(id + 1);
            for (int c = 1; c < cells; ++c) {
                if (!Load_Model(gcModel[id], sheet.Get_Cell(r, c))) {
                    Report_Cell_Error(r, c);
                    return 0;
                }
            }
            // A module row without a model is only a warning. Axes on that CANID then get no
            // signal points.
            if (gcModel[id].strName.IsEmpty()) {
                CMyStringW text;
                text.Format(u"模块 CANID = %d 型号未指定 , 应该是以下型号 :\n\nQX-101\nQX-102\nQX-103\nQX-104\nQX-105\nQX-"
                            u"106\nQX-107\nQX-108",
                            id);
                text.Message_Box(0);
            }
        } else if (const WCHAR* v = After(first, u"轴=")) {
            ok = LoadRow(sheet, r, v, &Load_Axis, axes);
        } else if (const WCHAR* v = After(first, u"输入点=")) {
            ok = LoadRow(sheet, r, v, &Load_IoIn, ins);
        } else if (const WCHAR* v = After(first, u"输出点=")) {
            ok = LoadRow(sheet, r, v, &Load_IoOut, outs);
        } else if (const WCHAR* v = After(first, u"寻找原点=")) {
            ok = LoadRow(sheet, r, v, &Load_SeekOrigin, seeks);
        } else if (const WCHAR* v = After(first, u"编码器=")) {
            ok = LoadRow(sheet, r, v, &Load_Encoder, encoders);
        } else if (const WCHAR* v = After(first, u"手轮=")) {
            ok = LoadRow(sheet, r, v, &Load_HandWheel, wheels);
        } else if (const WCHAR* v = After(first, u"模拟输入=")) {
            ok = LoadRow(sheet, r, v, &Load_AnalogIn, analogs);
        } else if (After(first, u"捷联结构")) {
            convs.SetArraySize(0);  // a later structure row replaces an earlier one
            for (int c = 1; c < cells; ++c) {
                const CMyStringW& cell = sheet.Get_Cell(r, c);
                if (Ignored(cell)) continue;
                tConv conv;
                if (!Load_Conv(conv, cell)) {
                    Report_Cell_Error(r, c);
                    return 0;
                }
                convs.Add(conv);
            }
        } else if (const WCHAR* v = After(first, u"搜索电机参数功能=")) {
            const int flag = _wtoi(v);
            // Any value other than 0 and 1 counts as 0.
            bSearchMotorParam = flag == 0 || flag == 1 ? flag : 0;
        } else {
            Report_Cell_Error(r, 0);
            return 0;
        }
        if (!ok) return 0;
    }

    // These come before Gen_Signal_Points, which appends to gcIoIn and gcIoOut. Replacing both
    // lists also drops the generated points of an earlier load.
    gcIoIn = ins;
    gcIoOut = outs;
    gcEncoder = encoders;
    gcHandWheel = wheels;
    gcAnalogIn = analogs;
    gcSeekOrigin = seeks;
    gcConv = convs;
    // Axes that existed before keep their master and axis numbers; the
    // numbering below sets them again where it decides them.
    const int before = gcAxis.GetSize();
    gcAxis.SetArraySize(axes.GetSize());
    for (int i = 0; i < axes.GetSize(); ++i) {
        // Both numbers must be read before the record is overwritten two lines on. With two axes
        // before and three in the file, the first two keep theirs and the third gets -1. The match
        // is by position, not by name.
        const int master = i < before ? gcAxis[i].nMaster_Axis : -1;
        const int id = i < before ? gcAxis[i].nAxis_ID : -1;
        gcAxis[i] = axes[i];
        gcAxis[i].nMaster_Axis = master;
        gcAxis[i].nAxis_ID = id;
    }
    Check_Name();
    // Runs once all rows are read, so a module row may stand below the axes that use it.
    Gen_Signal_Points();
    if (!Assign_Axis_Number()) return 0;
    // Set last, after the numbering has succeeded.
    bLoaded = 1;
    return 1;
}

void Trim::CParam::Gen_Signal_Points() {
    for (int i = 0; i < gcAxis.GetSize(); ++i) {
        tAxis_Prop& a = gcAxis[i];
        // An axis whose CANID has no known module gets no points, and its signal numbers stay as
        // they are.
        if (a.nCANID < 0 || a.nCANID >= gcModel.GetSize() || gcModel[a.nCANID].strName.IsEmpty()) continue;
        const tModel& m = gcModel[a.nCANID];
        // The axis's place within its module, from zero. With a first axis channel of 2 and four
        // axes, channels 2 to 5 are accepted, and channel 4 gives d = 2, which is added to each
        // signal's base index. A channel outside the range is reported, and the other axes still
        // get their points.
        const int d = a.nChannel - m.nAxisChannel;
        if (d < 0 || d > m.nAxisCount - 1) {
            CMyStringW text;
            text.Format(u"轴 %s 的通道号是 %d , 超出 CANID=%d 模块 %s 的支持范围 .", a.strName.GetBuffer(), a.nChannel,
                        a.nCANID, m.strName.GetBuffer());
            text.Message_Box(0);
            continue;
        }
        auto out = [&](const char16_t* suffix, int index) {
            tIoOut_Prop p;
            p.bAuto = 1;
            p.strName = a.strName + W(suffix);
            p.nCANID = a.nCANID;
            p.nChannel = m.nOutChannel;
            p.nIndex = index;
            gcIoOut.Add(p);
            // The number handed back is the position in gcIoOut, so the list must not be reordered
            // or shortened while axes hold such numbers.
            return gcIoOut.GetSize() - 1;
        };
        auto in = [&](const char16_t* suffix, int index) {
            tIoIn_Prop p;
            p.bAuto = 1;
            p.bInvert = 0;
            p.strName = a.strName + W(suffix);
            p.nCANID = a.nCANID;
            p.nChannel = m.nInChannel;
            p.nIndex = index;
            gcIoIn.Add(p);
            return gcIoIn.GetSize() - 1;
        };
        // Each axis adds two outputs and four inputs, named after it: axis "X" gets "X.EN". With
        // three inputs from the file, the first axis served gets input numbers 3 to 6.
        a.nEnable_Output_ID = out(u".EN", m.nEN_Base + d);
        a.nClrAlm_Output_ID = out(u".ClrAlm", m.nClrAlm_Base + d);
        a.nAlarm_Input_ID = in(u".Alarm", m.nAlarm_Base + d);
        a.nInPos_Input_ID = in(u".InPos", m.nInPos_Base + d);
        a.nReady_Input_ID = in(u".Ready", m.nReady_Base + d);
        a.nIndex_Input_ID = in(u".Index", m.nIndex_Base + d);
    }
}

int Trim::CParam::Load_Profile(const WCHAR* path) {
    CMyArray<char> bytes;
    // Each stage that fails shows its own message and ends the load before any member is changed;
    // errors in single cells are reported further down, by Sheet2Profile.
    if (CMyFileEdit::ImportFile(path, bytes) != 1) {
        (CMyStringW(path) + u"\n读取文件失败 .").Message_Box(0);
        return 0;
    }
    CSheet sheet;
    if (C_CSV_File::Bin2Sheet(bytes, sheet, 1) != 1) {
        (CMyStringW(path) + u"\n解析 csv 格式失败 .").Message_Box(0);
        return 0;
    }
    return Sheet2Profile(sheet);
}
