#include "drawconv/dxf/dxffile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracewait.h"
#include "drawconv/dxf/arcflatten.h"
#include "drawconv/dxf/curveduplicates.h"
#include "drawconv/dxf/spline.h"
#include "drawconv/dxf/workfolder.h"
#include "drawconv/failurereport.h"
#include "platform/win/basekithooks.h"
#include "platform/win/textconv.h"

namespace {

// ---- Preparing the bytes ----

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The text without the blanks, tabs and carriage returns around it: what the
// section and end groups may have around their code and value.
std::string_view TrimBlanks(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The group codes whose values dxflib reads as real numbers.
bool IsRealCode(long code) {
    return (code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239) ||
           (code >= 460 && code <= 469) || (code >= 1010 && code <= 1059);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with a separator ('.' or ',', which dxflib reads as '.')
// rewritten as its digits and a decimal exponent: "-1.25e3" -> "-125e1". The
// value is the same real number, so strtod rounds it to the same double, and
// without a separator no locale's numpunct changes how it parses. Anything
// else is returned unchanged.
std::string LocaleFreeReal(const std::string& value) {
    const std::string s = Trim(value);
    size_t i = 0;
    std::string out;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    std::string digits;
    while (i < s.size() && IsDigit(s[i])) digits += s[i++];
    if (i >= s.size() || (s[i] != '.' && s[i] != ',')) return value;
    ++i;
    long long fraction = 0;
    while (i < s.size() && IsDigit(s[i])) {
        digits += s[i++];
        ++fraction;
    }
    if (digits.empty()) return value;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        if (i >= s.size() || !IsDigit(s[i])) return value;
        while (i < s.size() && IsDigit(s[i])) {
            // Saturated far beyond any exponent that keeps a double finite
            // and non-zero for the at most 1,023 digits of a line.
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return value;
    const size_t nonZero = digits.find_first_not_of('0');
    out += nonZero == std::string::npos ? std::string("0") : digits.substr(nonZero);
    out += 'e';
    out += std::to_string(exponent - fraction);
    // A number of some thousand digits that would no longer fit the line
    // stays as written.
    return out.size() <= static_cast<size_t>(kMaxDxfLineBytes) ? out : value;
}

// Entity kinds whose declared counts size dxflib's buffers, and those codes.
bool IsCountCode(const std::string& entity, long code) {
    if (entity == "LWPOLYLINE") return code == 90;
    if (entity == "SPLINE") return code == 72 || code == 73 || code == 74;
    if (entity == "LEADER") return code == 76;
    return false;
}

// The code that declares how many points of group 10 an entity holds, 0 for
// an entity without one. dxflib keeps only the declared number: each point
// past it overwrites the last, so the drawing would lose points silently.
long PointCountCode(const std::string& entity) {
    if (entity == "LWPOLYLINE") return 90;
    if (entity == "SPLINE") return 73;
    return 0;
}

const char* PointName(const std::string& entity) { return entity == "SPLINE" ? "control points" : "vertices"; }

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool Finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

std::string NotFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return Format("value %g is not finite", v);
    return std::string();
}

// A regular file of at most the set size (see workfolder.h), read whole.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    const int fd = OpenDrawingFile(path, false, why);
    if (fd < 0) return false;
    const bool read = ReadDrawingFile(fd, path, bytes, why);
    ::close(fd);
    return read;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::string why;
    return ReadWholeFile(path, bytes, why);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

// Copies source to target through a temporary name beside the target, so an
// older copy is replaced only by a complete one.
bool CopyThroughTemporary(const std::string& source, const std::string& target, std::string& why) {
    std::string bytes;
    if (!ReadWholeFile(source, bytes, why)) return false;
    const std::string temporary = target + ".tmp" + std::to_string(::getpid()) + "_" +
                                  std::to_string(reinterpret_cast<uintptr_t>(&bytes));
    if (!WriteWholeFile(temporary, bytes) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        why = "cannot write the copy " + target + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CopyThroughTemporary(const std::string& source, const std::string& target) {
    std::string why;
    return CopyThroughTemporary(source, target, why);
}

std::string ToUtf8(const CMyStringW& text) {
    const WCHAR* p = text.GetBuffer();
    return Utf16ToUtf8(std::u16string_view(p != nullptr ? p : u"", static_cast<size_t>(text.GetLength())));
}

void TraceAttributes(const DL_Attributes& a) {
    std::string line = "  Attributes: Layer: " + a.getLayer() + ",  Color: ";
    const int color = a.getColor();
    line += color == 256 ? "BYLAYER" : color == 0 ? "BYBLOCK" : std::to_string(color);
    line += " Width: ";
    const int width = a.getWidth();
    line += width == -1 ? "BYLAYER" : width == -2 ? "BYBLOCK" : width == -3 ? "DEFAULT" : std::to_string(width);
    line += " Type: " + a.getLinetype() + "\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace

int PrepareDxfBytes(const std::string& in, std::string& out, std::string& why, DxfGroupsSeen* seen) {
    if (seen) *seen = DxfGroupsSeen();
    out.clear();
    out.reserve(in.size() + in.size() / 8 + 16);
    // Pass 1: the line count bounds every declared count.
    long long lines = 0;
    for (char c : in)
        if (c == '\n') ++lines;
    if (!in.empty() && in.back() != '\n') ++lines;
    const long long groups = lines / 2;
    const long long bound = groups < kMaxDrawingPoints ? groups : kMaxDrawingPoints;

    long long index = 0;
    long code = -1;
    std::string entity;
    long long declaredPoints = 0;  // the entity's declared point count (0 when none is given)
    long long heldPoints = 0;      // its points of group 10 so far
    // Whether the entity that ends holds more points than it declares.
    auto tooManyPoints = [&] {
        if (PointCountCode(entity) == 0 || heldPoints <= declaredPoints) return false;
        why = entity + " declares " + std::to_string(declaredPoints) + " " + PointName(entity) + " and holds " +
              std::to_string(heldPoints);
        out.clear();
        return true;
    };
    bool codeZero = false;  // the pair's code, blanks around it allowed, is "0"
    size_t pos = 0;
    while (pos < in.size()) {
        size_t end = in.find('\n', pos);
        if (end == std::string::npos) end = in.size();
        std::string line = in.substr(pos, end - pos);
        // A UTF-8 byte-order mark that a Windows editor put before the first
        // group code is no part of it: dxflib would read the code as 0 only
        // by chance, and the section check would not see its "0".
        if (pos == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > static_cast<size_t>(kMaxDxfLineBytes)) line.resize(kMaxDxfLineBytes);
        if (index % 2 == 0) {
            code = std::strtol(Trim(line).c_str(), nullptr, 10);
            codeZero = TrimBlanks(line) == "0";
        } else {
            if (seen && codeZero) {
                const std::string_view value = TrimBlanks(line);
                seen->section = seen->section || value == "SECTION";
                seen->end = seen->end || value == "EOF";
            }
            if (code == 0) {
                if (tooManyPoints()) return 0;
                entity = Trim(line);
                declaredPoints = 0;
                heldPoints = 0;
            } else if (IsRealCode(code)) {
                if (code == 10) ++heldPoints;
                // dxflib reads "nan" and "inf" as 0 and a value beyond the
                // double range as the largest double; all are refused here.
                line = LocaleFreeReal(line);
                const double v = std::strtod(line.c_str(), nullptr);
                if (!std::isfinite(v)) {
                    why = "value " + Trim(line) + " of group " + std::to_string(code) + (entity.empty() ? "" : " in ") +
                          entity + " is not finite";
                    out.clear();
                    return 0;
                }
            } else if (IsCountCode(entity, code)) {
                errno = 0;
                const long count = std::strtol(Trim(line).c_str(), nullptr, 10);
                if (errno != 0 || count < 0 || count > bound) {
                    why = entity + " declares a count of " + Trim(line) + " (group " + std::to_string(code) +
                          "), more than the file holds";
                    out.clear();
                    return 0;
                }
                if (code == PointCountCode(entity)) declaredPoints = count;
            }
        }
        out += line;
        out += '\n';
        ++index;
    }
    // The last entity is checked at the EOF group that a whole file ends with.
    return 1;
}

// ---- The reader ----

C_My2DFileTranslate_DxfFile::C_My2DFileTranslate_DxfFile() = default;
C_My2DFileTranslate_DxfFile::~C_My2DFileTranslate_DxfFile() = default;

void C_My2DFileTranslate_DxfFile::SetFileSeams(ReadFileFn read, SleepFn sleep) {
    m_ReadFile = std::move(read);
    m_Sleep = std::move(sleep);
}

void C_My2DFileTranslate_DxfFile::ResetRead() {
    m_Curves.ReleaseMem();
    m_nElementType = 0;
    m_nElementCount = 0;
    m_iCraft = 0;
    m_nPolylineFlags = 0;
    m_PendingPoints.ReleaseMem();
    m_PendingBulges.ReleaseMem();
    m_nPointTotal = 0;
    m_bRefused = false;
}

void C_My2DFileTranslate_DxfFile::Refuse(const char* kind, const char* detail) {
    if (m_bRefused) return;
    m_bRefused = true;
    // Also the refusal of a parser that ran out of memory: the trace is made
    // without throwing.
    TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__,
                    [kind, detail] { return std::string("DXF file refused: ") + kind + ": " + detail; });
}

void C_My2DFileTranslate_DxfFile::Refuse(const char* kind, const std::string& detail) { Refuse(kind, detail.c_str()); }

void C_My2DFileTranslate_DxfFile::AddCurve(int craft, CMyArray<CMyPoint<2>>& points) {
    if (m_bRefused || points.GetSize() == 0) return;
    // Finite values far apart can still flatten beyond the double range (an
    // ellipse's axis times its ratio, the sums of spline and bulge points).
    for (int i = 0; i < points.GetSize(); ++i) {
        if (!std::isfinite(points[i].m_Val[0]) || !std::isfinite(points[i].m_Val[1])) {
            Refuse("drawing", "a flattened point is not finite (values beyond the double range)");
            return;
        }
    }
    m_nPointTotal += points.GetSize();
    if (m_nPointTotal > kMaxDrawingPoints) {
        Refuse("drawing", "more than " + std::to_string(kMaxDrawingPoints) + " points");
        return;
    }
    const int n = m_Curves.GetSize();
    m_Curves.SetArraySize(n + 1);
    m_Curves[n].iCraft = craft;
    m_Curves[n].cPoints = std::move(points);
}

int C_My2DFileTranslate_DxfFile::ReadFileWithRetries(const std::string& path, std::string& bytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const bool read = m_ReadFile ? m_ReadFile(path, bytes) : ReadWholeFile(path, bytes);
        if (read) return 1;
        if (m_Sleep)
            m_Sleep(100);
        else
            My_Sleep(100);
    }
    return 0;
}

int C_My2DFileTranslate_DxfFile::GetAllCurves(CMyStringW file, CMyArray<IC_My2DFileTranslate::t2DCurve>& curves,
                                              int option) {
    const std::string path = ToUtf8(CMyFileCopy::GetAbsPath(file));
    const size_t slash = path.rfind('/');
    MY_ASSERT(slash != std::string::npos);  // an absolute path holds a '/'
    const std::string name = path.substr(slash);
    std::string old = ToUtf8(DrawConvWorkFolder()) + "old";
    if (::mkdir(old.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    std::string why;
    if (!CopyThroughTemporary(path, old + name, why)) {
        // A file that is not a regular one, or too large, is refused here at
        // once, before any retry.
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, ("DXF file not read: " + why).c_str());
        return 0;
    }
    TrimOldFolder(old);
    std::string bytes;
    if (!ReadFileWithRetries(path, bytes)) return 0;
    return ReadBytes(bytes, curves, option);
}

int C_My2DFileTranslate_DxfFile::ReadBytes(const std::string& bytes,
                                           CMyArray<IC_My2DFileTranslate::t2DCurve>& curves, int option) {
    try {
        BeginCallbacks();
        std::string prepared;
        std::string why;
        DxfGroupsSeen seen;
        if (!PrepareDxfBytes(bytes, prepared, why, &seen)) {
            Refuse("file", why);
        } else {
            try {
                std::istringstream stream(prepared);
                if (!seen.section)
                    Refuse("file", "no DXF section in it");
                else if (!seen.end)
                    // dxflib completes an entity at the next code 0: the last
                    // one of a file cut short would be lost unseen.
                    Refuse("file", "it ends before its EOF group: the file is cut short");
                else
                    m_Dxf.in(stream, this);
            } catch (const std::exception& e) {
                Refuse("parser", e.what());
            }
        }
        return FinishCallbacks(curves, option);
    } catch (...) {
        // A read that ends in an exception (memory ran out outside the
        // parser) keeps nothing of the drawing: the reader goes back to its
        // pool without holding that memory.
        ResetRead();
        throw;
    }
}

void C_My2DFileTranslate_DxfFile::BeginCallbacks() { ResetRead(); }

int C_My2DFileTranslate_DxfFile::FinishCallbacks(CMyArray<IC_My2DFileTranslate::t2DCurve>& curves, int option) {
    if (!m_bRefused) FlushElement();
    if (m_bRefused) {
        ResetRead();
        return 0;
    }
    if (option == 1) {
        for (int i = 0; i < m_Curves.GetSize() && !m_bRefused; ++i) {
            CMyArray<CMyPoint<2>>& points = m_Curves[i].cPoints;
            for (int k = 0; k < points.GetSize(); ++k) {
                points[k].m_Val[0] *= 25.4;
                points[k].m_Val[1] *= 25.4;
                if (!Finite({points[k].m_Val[0], points[k].m_Val[1]})) {
                    Refuse("drawing", "a coordinate in inches overflows in millimetres");
                    break;
                }
            }
        }
        if (m_bRefused) {
            ResetRead();
            return 0;
        }
    }
    curves = std::move(m_Curves);
    ResetRead();
    RemoveDuplicateCurves(curves);
    return 1;
}

// ---- Elements ----

void C_My2DFileTranslate_DxfFile::FlushElement() {
    MY_ASSERT(m_nElementType >= 0 && m_nElementType <= 3);
    MY_ASSERT(m_nElementType != 0 || m_nElementCount == 0);
    if (m_nElementType == 1) Flush_Polyline();
    if (m_nElementType == 3) Flush_Spline();
    m_nElementType = 0;
    m_nElementCount = 0;
    m_PendingPoints.SetArraySize(0);
    m_PendingBulges.SetArraySize(0);
}

void C_My2DFileTranslate_DxfFile::AddBulgeSegment(const CMyPoint<2>& v0, const CMyPoint<2>& v1, double bulge) {
    CMyArray<CMyPoint<2>> points;
    FlattenBulgeSegment(v0, v1, bulge, points);  // a degenerate segment comes back straight
    AddCurve(m_iCraft, points);
}

// The polyline's vertices with their bulges become, in vertex order, one
// curve per maximal straight run and one 11-point curve per bulged segment;
// neighbours share their junction vertex. A closed polyline (bit 0 of the
// flags, not a mesh) gets one closing segment from its last vertex to its
// first, straight or by the last vertex's bulge; an open polyline's trailing
// bulge has no segment and is dropped. A single vertex is a dot.
void C_My2DFileTranslate_DxfFile::Flush_Polyline() {
    const int n = m_PendingPoints.GetSize();
    if (n == 0) return;
    auto plane = [this](int i) { return CMyPoint<2>(m_PendingPoints[i].m_Val[0], m_PendingPoints[i].m_Val[1]); };
    if (n == 1) {
        CMyArray<CMyPoint<2>> dot;
        dot.Add(plane(0));
        AddCurve(m_iCraft, dot);
        return;
    }
    const bool closed = (m_nPolylineFlags & 1) != 0 && (m_nPolylineFlags & (16 | 64)) == 0;
    const int segments = closed ? n : n - 1;
    CMyArray<CMyPoint<2>> run;
    for (int s = 0; s < segments && !m_bRefused; ++s) {
        const int next = (s + 1) % n;
        const double bulge = m_PendingBulges[s];
        if (bulge == 0) {
            if (run.GetSize() == 0) run.Add(plane(s));
            run.Add(plane(next));
            continue;
        }
        if (run.GetSize() >= 2) AddCurve(m_iCraft, run);
        run.SetArraySize(0);
        AddBulgeSegment(plane(s), plane(next), bulge);
    }
    if (run.GetSize() >= 2) AddCurve(m_iCraft, run);
}

void C_My2DFileTranslate_DxfFile::Flush_Spline() {
    MY_ASSERT(m_nPolylineFlags == 0);
    const int k = m_PendingPoints.GetSize();
    if (k < 2) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      ("DXF spline with " + std::to_string(k) + " control points skipped").c_str());
        return;
    }
    if (11LL * (k - 1) + 1 + m_nPointTotal > kMaxDrawingPoints) {
        Refuse("SPLINE", std::to_string(k) + " control points exceed the point cap");
        return;
    }
    CMyArray<CMyPoint<2>> control;
    control.SetArraySize(k);
    for (int i = 0; i < k; ++i) control[i] = CMyPoint<2>(m_PendingPoints[i].m_Val[0], m_PendingPoints[i].m_Val[1]);
    CMyArray<CMyPoint<2>> points;
    FlattenSplineControlPoints(control, points);
    AddCurve(m_iCraft, points);
}

// ---- Callbacks ----

void C_My2DFileTranslate_DxfFile::addPoint(const DL_PointData& d) {
    if (m_bRefused) return;
    FlushElement();
    if (!Finite({d.x, d.y, d.z})) return Refuse("POINT", NotFinite({d.x, d.y, d.z}));
    CMyArray<CMyPoint<2>> points;
    points.Add(CMyPoint<2>(d.x, d.y));
    AddCurve(attributes.getColor(), points);
}

void C_My2DFileTranslate_DxfFile::addLine(const DL_LineData& d) {
    if (m_bRefused) return;
    FlushElement();
    if (!Finite({d.x1, d.y1, d.z1, d.x2, d.y2, d.z2}))
        return Refuse("LINE", NotFinite({d.x1, d.y1, d.z1, d.x2, d.y2, d.z2}));
    CMyArray<CMyPoint<2>> points;
    points.Add(CMyPoint<2>(d.x1, d.y1));
    points.Add(CMyPoint<2>(d.x2, d.y2));
    AddCurve(attributes.getColor(), points);
}

void C_My2DFileTranslate_DxfFile::addArc(const DL_ArcData& d) {
    if (m_bRefused) return;
    FlushElement();
    CMyArray<CMyPoint<2>> points;
    if (!Finite({d.cx, d.cy, d.cz, d.radius, d.angle1, d.angle2}))
        return Refuse("ARC", NotFinite({d.cx, d.cy, d.cz, d.radius, d.angle1, d.angle2}));
    if (FlattenArc(d.cx, d.cy, d.radius, d.angle1, d.angle2, points) == 0)
        return Refuse("ARC", Format("radius %g cannot be flattened", d.radius));
    AddCurve(attributes.getColor(), points);
}

void C_My2DFileTranslate_DxfFile::addCircle(const DL_CircleData& d) {
    if (m_bRefused) return;
    FlushElement();
    CMyArray<CMyPoint<2>> points;
    if (!Finite({d.cx, d.cy, d.cz, d.radius})) return Refuse("CIRCLE", NotFinite({d.cx, d.cy, d.cz, d.radius}));
    if (FlattenCircle(d.cx, d.cy, d.radius, points) == 0)
        return Refuse("CIRCLE", Format("radius %g cannot be flattened", d.radius));
    AddCurve(attributes.getColor(), points);
}

void C_My2DFileTranslate_DxfFile::addEllipse(const DL_EllipseData& d) {
    if (m_bRefused) return;
    FlushElement();
    CMyArray<CMyPoint<2>> points;
    if (FlattenEllipse(d.cx, d.cy, d.mx, d.my, d.ratio, d.angle1, d.angle2, points) == 0)
        return Refuse("ELLIPSE", NotFinite({d.cx, d.cy, d.mx, d.my, d.ratio, d.angle1, d.angle2}));
    AddCurve(attributes.getColor(), points);
}

void C_My2DFileTranslate_DxfFile::addPolyline(const DL_PolylineData& d) {
    if (m_bRefused) return;
    FlushElement();
    m_nElementType = 1;
    m_nElementCount = d.number > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(d.number);
    m_iCraft = attributes.getColor();
    m_nPolylineFlags = d.flags;
}

void C_My2DFileTranslate_DxfFile::addVertex(const DL_VertexData& d) {
    if (m_bRefused) return;
    if (m_nElementType != 1) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "DXF vertex outside a polyline ignored");
        return;
    }
    if (!Finite({d.x, d.y, d.z, d.bulge})) return Refuse("VERTEX", NotFinite({d.x, d.y, d.z, d.bulge}));
    if (m_PendingPoints.GetSize() >= kMaxDrawingPoints)
        return Refuse("VERTEX", "more than " + std::to_string(kMaxDrawingPoints) + " vertices");
    m_PendingPoints.Add(CMyPoint<3>(d.x, d.y, d.z));
    m_PendingBulges.Add(d.bulge);
}

void C_My2DFileTranslate_DxfFile::addSpline(const DL_SplineData& d) {
    if (m_bRefused) return;
    FlushElement();
    m_nElementType = 3;
    m_nElementCount = d.nControl > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(d.nControl);
    m_nPolylineFlags = 0;
    m_iCraft = attributes.getColor();
}

void C_My2DFileTranslate_DxfFile::addControlPoint(const DL_ControlPointData& d) {
    if (m_bRefused) return;
    if (m_nElementType != 3) return;  // a control point belongs to the spline that is pending
    if (!Finite({d.x, d.y, d.z, d.w})) return Refuse("SPLINE", NotFinite({d.x, d.y, d.z, d.w}));
    if (m_PendingPoints.GetSize() >= kMaxDrawingPoints)
        return Refuse("SPLINE", "more than " + std::to_string(kMaxDrawingPoints) + " control points");
    m_PendingPoints.Add(CMyPoint<3>(d.x, d.y, d.z));
}

void C_My2DFileTranslate_DxfFile::addInsert(const DL_InsertData&) {
    const std::string text = "addInsert " + ToUtf8(m_strCurFile);
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.c_str());
}

void C_My2DFileTranslate_DxfFile::addMText(const DL_MTextData& d) {
    MY_TRACE1("addMText %s x = %f , y = %f , z = %f , dx = %f , dy = %f , dz = %f , h = %f , w = %f , a = %f\n",
              d.text.c_str(), d.ipx, d.ipy, d.ipz, d.dirx, d.diry, d.dirz, d.height, d.width, d.angle);
    TraceAttributes(attributes);
}

void C_My2DFileTranslate_DxfFile::addText(const DL_TextData& d) {
    MY_TRACE1("addText %s x = %f , y = %f , z = %f , dx = %f , dy = %f , dz = %f , h = %f , s = %f , a = %f\n",
              d.text.c_str(), d.ipx, d.ipy, d.ipz, d.apx, d.apy, d.apz, d.height, d.xScaleFactor, d.angle);
    TraceAttributes(attributes);
}

// ---- Developer batch check ----

int C_My2DFileTranslate_DxfFile::test(CString* path) {
    const char* folder = std::getenv("ZR_DRAWCONV_DXF_TESTDIR");
    if (folder == nullptr || *folder == 0) return 1;
    CMyArray<CMyStringW> files;
    CMyFileCopy::ListAllPathSeconds(CMyStringW(Utf8ToUtf16(folder).c_str()), files, CMyStringW(u"*.dxf"), 1, 0, 0, 0);
    for (int i = 0; i < files.GetSize(); ++i) {
        const std::string file = ToUtf8(files[i]);
        if (path != nullptr) *path = CString(files[i].GetBuffer());
        m_strCurFile = files[i];
        const std::string copy = file + ".zrdxf";
        if (!CopyThroughTemporary(file, copy)) continue;
        std::string bytes;
        MY_ASSERT(ReadWholeFile(copy, bytes));
        CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
        ReadBytes(bytes, curves, 0);
        MY_ASSERT(::unlink(copy.c_str()) == 0);
    }
    m_strCurFile = CMyStringW();
    return 1;
}

// ---- The pooled translator ----

int C_My2DFileTranslate_DxfFile2::GetAllCurves(CMyStringW file, CMyArray<t2DCurve>& curves, int option) {
    // The reader goes back to the pool when the call ends, however it ends
    // (the pool's give-back needs no memory).
    CMyPoolSimple_pTarget<C_My2DFileTranslate_DxfFile> reader(m_ReaderPool, 0);
    return reader.GetTarget()->GetAllCurves(file, curves, option);
}
