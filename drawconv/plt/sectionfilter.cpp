/*
 * Rewrites a plot's records in place so that runs of points drawn with a dashed line type become
 * explicit pen-up and pen-down moves. SourceFileFilterProcess works from a copy and asks
 * GetLineSection2 again and again for either one command record or one run of points. Commands
 * update the pen and line-type state; runs go through LineTypeSectionProcess, which appends to the
 * output. The last point reached is carried between calls, so a run starts where the one before it
 * ended unless an IN record came between. Line-type records are consumed, not written. When
 * filtering fails, the unfiltered copy is saved.
 */
#include "drawconv/plt/sectionfilter.h"

#include <cmath>
#include <cstring>
#include <string>

#include "drawconv/plt/filesave.h"
#include "drawconv/plt/hpglcmdparser2.h"
#include "drawconv/plt/pltrecord.h"
#include "platform/win/textconv.h"

namespace {

constexpr size_t kPathUnits = 260;
constexpr float kTypeIN = 1, kTypeSP = 6, kTypeLT = 7, kTypePD = 8, kTypePU = 9, kTypePA = 10, kTypePG = 14;
constexpr double kCosSharp = 0.7071067811865476;  // a turn of more than 45 degrees
constexpr double kCosBend = 0.9961946980917455;   // a turn of more than 5 degrees
// A section whose dashes would need more points than this is refused, so a
// huge coordinate cannot keep the filter busy for ever.
constexpr long long kMaxDashPoints = 1 << 24;

// Rows for the types -8 .. 8, in percent of the pattern length.
constexpr int kPatterns[17][9] = {
    {24, 10, 1, 10, 10, 10, 1, 10, 24},  // -8
    {34, 10, 1, 10, 1, 10, 34},          // -7
    {25, 10, 10, 10, 10, 10, 25},        // -6
    {35, 10, 10, 10, 35},                // -5
    {39, 10, 2, 10, 39},                 // -4
    {35, 30, 35},                        // -3
    {25, 50, 25},                        // -2
    {1, 99},                             // -1
    {100},                               // 0
    {1, 99},                             // 1
    {50, 50},                            // 2
    {75, 25},                            // 3
    {79, 10, 1, 10},                     // 4
    {70, 10, 10, 10},                    // 5
    {50, 10, 10, 10, 10, 10},            // 6
    {68, 10, 1, 10, 1, 10},              // 7
    {48, 10, 1, 10, 10, 10, 1, 10},      // 8
};

void Put(CMyMemFile* out, float type, float p1 = 0, float p2 = 0) {
    PLT_CMD cmd;
    cmd.fType = type;
    cmd.fParam[0] = p1;
    cmd.fParam[1] = p2;
    out->Write(&cmd, sizeof(cmd));
}

// An incomplete record at the end is not counted, so an index below the count always names a whole
// record.
int RecordCount(CMyMemFile* file) { return static_cast<int>(file->GetLength() / sizeof(PLT_CMD)); }

PLT_CMD RecordAt(CMyMemFile* file, int index) {
    PLT_CMD cmd;
    std::memcpy(&cmd, file->GetPtr() + static_cast<size_t>(index) * sizeof(PLT_CMD), sizeof(cmd));
    return cmd;
}

bool DifferentPoints(const PLT_CMD& a, const PLT_CMD& b) {
    return a.fParam[0] != b.fParam[0] || a.fParam[1] != b.fParam[1];
}

// A record's parameter as the int it stands for, truncated toward zero;
// false when it is no number in the int range.
bool WholeOf(float p, int& out) {
    // The test is a negated pair of comparisons so that NaN, which fails both, is refused before
    // the cast; casting a value outside the int range is undefined.
    if (!(p > -2147483649.0 && p < 2147483648.0)) return false;
    out = static_cast<int>(p);
    return true;
}

PLT_CMD Origin() {
    PLT_CMD p;
    p.fType = kTypePA;
    return p;
}

}  // namespace

void LINE_TYPE_INFO::Reset() {
    nType = -1;
    nLength = 300;
    for (int i = 0; i < 9; ++i) nPattern[i] = kPatterns[8][i];
}

void LINE_TYPE_INFO::Set(int type, int length) {
    // A type without a row (a plotter's 99) draws solid.
    const bool known = type >= -8 && type <= 8;
    // Row index is type + 8: type 4 takes row 12 {79, 10, 1, 10}, and an unknown 99 takes row 8,
    // the single solid element.
    const int* row = kPatterns[known ? type + 8 : 8];
    for (int i = 0; i < 9; ++i) nPattern[i] = 0;
    for (int i = 0; i < 9 && row[i] != 0; ++i) nPattern[i] = row[i];
    nLength = length;
    // LineTypeSectionProcess recognises solid by type -1, not by the pattern. Type 0 keeps its 0
    // and is therefore refused while the pen is down.
    nType = known ? type : -1;
}

int LineTypeSectionProcess(CMyMemFile* out, CMyMemFile* section, int /*nPen*/, int bPenDown,
                           const LINE_TYPE_INFO& lt) {
    const int n = RecordCount(section);
    if (!bPenDown || lt.nType == -1) {
        for (int i = 1; i < n; ++i) {
            const PLT_CMD cmd = RecordAt(section, i);
            out->Write(&cmd, sizeof(cmd));
        }
        return 1;
    }
    // A length of 0 would give elements that never advance along the segment, writing points until
    // the point limit is hit.
    if (lt.nPattern[0] == 100 || lt.nLength <= 0 || n == 0) return 0;

    bool drawing = true;
    int k = 0;
    // Distance walked along the current segment. A negative value means that an element was cut by
    // the last vertex, and rest then holds the part of it still to be walked.
    double t = 0;
    double rest = 0;
    long long written = 0;
    PLT_CMD p1 = RecordAt(section, 0);
    PLT_CMD p0 = p1;
    for (int i = 1; i < n; ++i) {
        // pm, p0, p1 are the polyline's vertices; the dash ends walk from p0.
        const PLT_CMD pm = p0;
        p0 = p1;
        p1 = RecordAt(section, i);
        VECTOR u(p0, p1);
        const double length = u.Normalize();
        // Cosine of the turn at p0, from the dot product of the two unit directions. It stays 1,
        // no turn, on the first segment, where pm and p0 are the same point. A 90 degree turn
        // gives 0 (sharp); 10 degrees gives about 0.985 (a bend, not sharp).
        double c = 1;
        if (DifferentPoints(pm, p0) && DifferentPoints(p0, p1)) {
            VECTOR v(pm, p0);
            if (v.Normalize() != 0 && length != 0) c = v.x * u.x + v.y * u.y;
        }
        const bool sharp = c < kCosSharp;
        const bool bend = c < kCosBend;
        // A dash running through a visible bend needs the vertex as a point, or it would be drawn
        // as a chord cutting the corner. Inside a gap the vertex can be left out.
        if (t < 0 && drawing && bend) Put(out, kTypePA, p0.fParam[0], p0.fParam[1]);
        if (t < 0 && std::fabs(t) > 0.05 && sharp) {
            Put(out, kTypePA, p0.fParam[0], p0.fParam[1]);
            t = 0;
        }
        // The pen goes down only after the corner has been reached above; the other order would
        // draw the rest of the gap.
        if (!drawing && sharp) {
            Put(out, kTypePD);
            drawing = true;
        }
        if (sharp) {
            k = 0;
            t = 0;
        }
        PLT_CMD walk = p0;
        while (length > t) {
            double len = lt.nPattern[k] / 100.0 * lt.nLength;
            if (t < 0) {
                len = rest;
                t = 0;
            }
            if (t + len <= length) {
                walk = walk + u * len;
                Put(out, kTypePA, walk.fParam[0], walk.fParam[1]);
                ++k;
                if (k == 9 || lt.nPattern[k] == 0) k = 0;
                Put(out, drawing ? kTypePU : kTypePD);
                drawing = !drawing;
                t += len;
                if (++written > kMaxDashPoints) return 0;
            } else {
                // With type 2 and length 40 the elements are 20 and 20. On a segment of 30 the gap
                // starts at t = 20 and does not fit: rest becomes 20 + 20 - 30 = 10 and t becomes
                // -10, so the next segment first walks 10 units of gap.
                rest = t + len - length;
                t -= length;
                break;
            }
        }
        // An element ended exactly on the vertex, so nothing is carried and the next segment
        // starts with the next element.
        if (t > 0) t = 0;
    }
    // The last element was cut by the end of the run. Even in a gap the pen must arrive at the
    // final point, because the next run starts from there.
    if (t < 0 && std::fabs(t) > 0.1) Put(out, kTypePA, p1.fParam[0], p1.fParam[1]);
    // The section was entered with the pen down, and the caller still counts it as down, so it
    // must be left that way.
    if (!drawing) Put(out, kTypePD);
    return 1;
}

int CHPGLCmdParser2::SaveLineTypeFilterFile(CMyMemFile* pSource, const WCHAR* pszName) {
    const std::u16string path = RecordFileBase(pszName != nullptr ? pszName : u"") + u"LineTypeFilter.zrgl";
    WCHAR name[kPathUnits] = {};
    WStrCpy(name, kPathUnits, path.c_str());
    SaveFile(pSource, name);
    return 1;
}

// Returns 1 with a lone command record, a run led by its start point, or an empty section when
// only repeated points were left; -1 for an unsupported record or for records that end inside a
// run. A command that ends a run is not consumed: the index stays on it and the next call delivers
// it alone.
int CHPGLCmdParser2::GetLineSection2(CMyMemFile* pSource, int* pIndex, CMyMemFile* pSection, PLT_CMD* pPrevious,
                                     PLT_CMD* pSecondPrevious, const WCHAR* pszName) {
    const int n = RecordCount(pSource);
    pSection->SetLength(0);
    pSection->SeekToBegin();
    bool failed = false;
    while (*pIndex < n) {
        const PLT_CMD cmd = RecordAt(pSource, *pIndex);
        const float type = cmd.fType;
        if (type == kTypeIN || type == kTypeSP || type == kTypeLT || type == kTypePD || type == kTypePU ||
            type == kTypePG) {
            if (pSection->GetLength() == 0) {
                pSection->Write(&cmd, sizeof(cmd));
                ++*pIndex;
            }
            return 1;
        }
        if (type != kTypePA) {
            failed = true;
            break;
        }
        // Repeated points are dropped because a segment without length has no direction and would
        // lose the carried part of a dash.
        if (DifferentPoints(cmd, *pPrevious)) {
            if (pSection->GetLength() == 0) pSection->Write(pPrevious, sizeof(PLT_CMD));
            pSection->Write(&cmd, sizeof(cmd));
            *pSecondPrevious = *pPrevious;
            *pPrevious = cmd;
        }
        ++*pIndex;
    }
    // The records ended inside a run of points.
    if (!failed && pSection->GetLength() == 0) return 1;
    SaveLineTypeFilterFile(pSource, pszName);
    return -1;
}

int CHPGLCmdParser2::SourceFileFilterProcess(CMyMemFile* pRecords, const WCHAR* pszName) {
    // The output overwrites pRecords and can outgrow the input, so reading needs a separate copy.
    // After a return of 0 pRecords may be partly overwritten.
    CMyMemFile source(1024);
    source.Write(pRecords->GetPtr(), static_cast<unsigned int>(pRecords->GetLength()));
    pRecords->SeekToBegin();
    const int n = RecordCount(&source);
    int index = 0;
    int pen = 0;
    int penDown = 0;
    PLT_CMD previous = Origin();
    PLT_CMD secondPrevious = Origin();
    LINE_TYPE_INFO lt;
    lt.Reset();
    CMyMemFile section(1024);
    bool failed = false;
    while (index < n && !failed) {
        // GetLineSection2 has already saved the diagnostic file when it fails, hence the direct
        // return.
        if (GetLineSection2(&source, &index, &section, &previous, &secondPrevious, pszName) != 1) return 0;
        const int count = RecordCount(&section);
        if (count == 0) break;
        const PLT_CMD first = RecordAt(&section, 0);
        if (count == 1) {
            if (first.fType == kTypeIN) {
                pen = 0;
                penDown = 0;
                previous = secondPrevious = Origin();
                lt.Reset();
                // IN discards all output written before it, so the result begins at the last IN.
                pRecords->SetLength(0);
                pRecords->SeekToBegin();
                pRecords->Write(&first, sizeof(first));
            } else if (first.fType == kTypeSP) {
                pRecords->Write(&first, sizeof(first));
                // A pen beyond the int range selects none here; the filter
                // does not draw by pen.
                if (!WholeOf(first.fParam[0], pen)) pen = 0;
            } else if (first.fType == kTypeLT) {
                // A type or a pattern length beyond the int range is no line
                // type the filter can dash with.
                int type = 0, length = lt.nLength;
                // A pattern length of -1 keeps the current one: after {2, 40}, the record {3, -1}
                // dashes with 30 on and 10 off.
                if (first.fParam[0] == -1) {
                    lt.Reset();
                } else if (!WholeOf(first.fParam[0], type) ||
                           (first.fParam[1] != -1 && !WholeOf(first.fParam[1], length))) {
                    failed = true;
                } else {
                    lt.Set(type, length);
                }
            } else if (first.fType == kTypePD) {
                pRecords->Write(&first, sizeof(first));
                penDown = 1;
            } else if (first.fType == kTypePU) {
                pRecords->Write(&first, sizeof(first));
                penDown = 0;
            } else if (first.fType == kTypePG) {
                pRecords->Write(&first, sizeof(first));
            } else {
                failed = true;
            }
        } else if (first.fType != kTypePA || LineTypeSectionProcess(pRecords, &section, pen, penDown, lt) != 1) {
            failed = true;
        }
    }
    if (failed) {
        SaveLineTypeFilterFile(&source, pszName);
        return 0;
    }
    // Nothing of the unfiltered records stays behind the filtered ones.
    pRecords->SetLength(pRecords->m_nCurPos);
    return 1;
}
