// Loading C_CoordConv_2 by station id: the four station tables for ids 1 to
// 10, the store of C_CoordConv_Extend chains for the other ids.
//
// Station files come from outside: every fault in them (missing file,
// failed container check, short or malformed record, wrong shape, axis
// kinds other than 0 and 1) refuses the load with result 0, a trace line
// naming the file and the reason, and the object exactly as it was. All
// four tables are read into temporaries; the members change together only
// when everything passed.
#include "axisplus/coordconv/coordconv2_station.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/mysafefileedit.h"
#include "basekit/hooks/systemhooks.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace coordconv2_station {

namespace {

std::mutex& SeamMutex() {
    static std::mutex m;
    return m;
}
std::optional<CString>& KeyOverride() {
    static std::optional<CString> key;
    return key;
}
std::optional<CString>& FolderOverride() {
    static std::optional<CString> folder;
    return folder;
}

bool IsHexKey(const CString& key) {
    if (key.GetLength() != 60) return false;
    for (int i = 0; i < key.GetLength(); ++i) {
        const WCHAR c = key[i];
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}

double ReadDouble(const CMyArray<char>& bytes, int index) {
    double v;
    std::memcpy(&v, bytes.GetData() + 8 * static_cast<size_t>(index), 8);
    return v;
}

}  // namespace

void SetStationTableKeyForTest(const CString* key) {
    std::lock_guard<std::mutex> lock(SeamMutex());
    if (key != nullptr)
        KeyOverride() = *key;
    else
        KeyOverride().reset();
}

void SetProgramFolderForTest(const CString* folder) {
    std::lock_guard<std::mutex> lock(SeamMutex());
    if (folder != nullptr)
        FolderOverride() = *folder;
    else
        FolderOverride().reset();
}

CString ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(SeamMutex());
        if (FolderOverride()) return *FolderOverride();
    }
    return ZR_ProgramFolder();
}

CString StationTableKey() {
    // The setting is read once, on first use.
    static const CString fromEnvironment = [] {
        const char* value = std::getenv("ZR_STATION_TABLE_KEY");
        return value != nullptr ? CString(value) : CString();
    }();
    CString key;
    {
        std::lock_guard<std::mutex> lock(SeamMutex());
        key = KeyOverride() ? *KeyOverride() : fromEnvironment;
    }
    return IsHexKey(key) ? key : CString();
}

int ReadMatrixRecord(const CMyArray<char>& payload, CMyArray<int>& extents, CMyArray<double>& values) {
    const int64_t available = payload.GetSize() / 8;
    if (available < 1) return 0;
    const double d = ReadDouble(payload, 0);
    if (!(d >= 0 && d <= 32) || d != std::floor(d)) return 0;
    const int dims = static_cast<int>(d);
    if (available < 1 + dims) return 0;
    CMyArray<int> e;
    int64_t count = 1;
    for (int i = 0; i < dims; ++i) {
        const double x = ReadDouble(payload, 1 + i);
        if (!(x >= 0 && x <= INT32_MAX) || x != std::floor(x)) return 0;
        e.Add(static_cast<int>(x));
        count *= e[i];
        if (count > INT32_MAX) return 0;
    }
    if (available < 1 + dims + count) return 0;
    CMyArray<double> v;
    v.SetArraySize(static_cast<int>(count));
    for (int i = 0; i < v.GetSize(); ++i) v[i] = ReadDouble(payload, 1 + dims + i);
    extents = e;
    values = v;
    return 1;
}

void TraceRefused(const WCHAR* what, const CString& path, const WCHAR* reason) {
    CString text(what);
    text += path;
    text += u": ";
    text += reason;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.GetString());
}

CMyArray<char> MatrixRecord(const CMyArray<int>& extents, const CMyArray<double>& values) {
    CMyArray<char> out;
    auto put = [&out](double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        for (char c : b) out.Add(c);
    };
    put(extents.GetSize());
    for (int i = 0; i < extents.GetSize(); ++i) put(extents[i]);
    for (int i = 0; i < values.GetSize(); ++i) put(values[i]);
    return out;
}

}  // namespace coordconv2_station

using namespace coordconv2_station;

namespace {

// What one station load reads, before anything is committed.
struct CStationTables {
    CMyArray<int> rotate;
    CBuffer chain;
    CMyPoint<3> point;
    CMyVector<3> vector;
};

enum class ImportResult { kOk, kMissing, kRefused };

ImportResult ImportTable(CMySafeFileEdit& container, const CString& path, CMyArray<char>& payload) {
    const int r = container.ImportFile(path.GetString(), payload);
    if (r == 1) return ImportResult::kOk;
    // ImportFile gives 0 when the file cannot be read, else the container's
    // refusal (-1).
    return r == 0 ? ImportResult::kMissing : ImportResult::kRefused;
}

void TraceRefusal(const CString& path, const WCHAR* reason) {
    coordconv2_station::TraceRefused(u"station table refused: ", path, reason);
}

void Box(const CString& text) { CMyStringW(text.GetString()).Message_Box(0); }

// Reads the four tables of a station folder; 1 with out filled, 0 refused
// (boxes shown for missing files as the station tables always did, traced).
int ReadStationTables(const CString& folder, CStationTables& out) {
    const CString key = StationTableKey();
    if (key.IsEmpty()) {
        TraceRefusal(folder,
                     u"the setting ZR_STATION_TABLE_KEY is missing or not 60 hexadecimal digits");
        return 0;
    }
    CMySafeFileEdit container;
    container.SetKey(key);
    CStationTables read;

    auto matrixTable = [&](const WCHAR* name, CMyArray<int>& extents, CMyArray<double>& values,
                           bool folderBox) -> int {
        const CString path = folder + name;
        CMyArray<char> payload;
        const ImportResult r = ImportTable(container, path, payload);
        if (r == ImportResult::kMissing) {
            Box(CString(u"打开工位文件路径失败 ."));
            if (folderBox) Box(folder + u" 导入文件失败 .");
            TraceRefusal(path, u"the file cannot be read");
            return 0;
        }
        if (r == ImportResult::kRefused) {
            TraceRefusal(path, u"the container does not check (header, checksum or key)");
            return 0;
        }
        if (ReadMatrixRecord(payload, extents, values) != 1) {
            TraceRefusal(path, u"the matrix record is shorter than its extents or malformed");
            return 0;
        }
        return 1;
    };

    // 1: axis kinds, one row.
    CMyArray<int> extents;
    CMyArray<double> values;
    if (!matrixTable(kRotateTable, extents, values, true)) return 0;
    if (extents.GetSize() < 1 || extents[0] != 1) {
        TraceRefusal(folder + kRotateTable, u"the first extent is not 1");
        return 0;
    }
    for (int i = 0; i < values.GetSize(); ++i) {
        const double v = values[i];
        const int kind = (v > -2 && v < 2) ? static_cast<int>(v) : -1;
        if (kind != 0 && kind != 1) {
            TraceRefusal(folder + kRotateTable, u"an axis kind is neither 0 nor 1");
            return 0;
        }
        read.rotate.Add(kind);
    }
    if (read.rotate.GetSize() == 0) {
        TraceRefusal(folder + kRotateTable, u"the table holds no axis");
        return 0;
    }

    // 2: the convertor's bytes, whole.
    {
        const CString path = folder + kChainTable;
        CMyArray<char> payload;
        const ImportResult r = ImportTable(container, path, payload);
        if (r != ImportResult::kOk) {
            TraceRefusal(path, r == ImportResult::kMissing ? u"the file cannot be read"
                                                           : u"the container does not check (header, checksum or key)");
            return 0;
        }
        if (payload.GetSize() == 0) {
            TraceRefusal(path, u"the chain is empty");
            return 0;
        }
        read.chain.SetBuffer(payload.GetData(), static_cast<ULONGLONG>(payload.GetSize()));
    }

    // 3: the target point, 3 x 1.
    if (!matrixTable(kPointTable, extents, values, false)) return 0;
    if (extents.GetSize() < 2 || extents[0] != 3 || extents[1] != 1) {
        TraceRefusal(folder + kPointTable, u"the shape is not 3 x 1");
        return 0;
    }
    read.point = CMyPoint<3>(values[0], values[1], values[2]);

    // 4: the target vector, third column of a 3 x 3.
    if (!matrixTable(kVectorTable, extents, values, false)) return 0;
    if (extents.GetSize() < 2 || extents[0] != 3 || extents[1] != 3) {
        TraceRefusal(folder + kVectorTable, u"the shape is not 3 x 3");
        return 0;
    }
    read.vector = CMyVector<3>(values[6], values[7], values[8]);
    out = read;
    return 1;
}

// A value of an offset triple: in [-1e20, 1e20], and 0 or a normal double.
bool IsValidOffset(double v) {
    if (!(v >= -1e20 && v <= 1e20)) return false;
    return v == 0.0 || v > 2.2250738585072014e-308 || v < -2.2250738585072014e-308;
}

CMyVector<3> ReadTriple(const double* offsets, int& next) {
    for (int i = 0; i < 3; ++i) MY_ASSERT(IsValidOffset(offsets[next + i]));
    CMyVector<3> v(offsets[next], offsets[next + 1], offsets[next + 2]);
    next += 3;
    return v;
}

}  // namespace

int C_CoordConv_2::Add(__int64 nStationID, const double* pOffsets) {
    if (nStationID == m_nStationID) return 1;
    if (nStationID >= 1 && nStationID <= 10) {
        CString folder = ProgramFolder();
        CString id;
        id.Format(u"%lld/", static_cast<long long>(nStationID));
        folder += id;
        CStationTables tables;
        if (ReadStationTables(folder, tables) != 1) return 0;
        CMyArray<CMyVector<3>> rotateOffsets, targetOffsets;
        if (pOffsets != nullptr) {
            int next = 0;
            for (int i = 0; i < tables.rotate.GetSize(); ++i)
                if (tables.rotate[i] == 1) rotateOffsets.Add(ReadTriple(pOffsets, next));
            targetOffsets.Add(ReadTriple(pOffsets, next));  // the one target point
        }
        bRotateAxis = tables.rotate;
        ConvBuffer = tables.chain;
        OrgTarget.Point.SetArraySize(1);
        OrgTarget.Point[0] = tables.point;
        OrgTarget.Vector.SetArraySize(1);
        OrgTarget.Vector[0] = tables.vector;
        gcRotatePointOffset = rotateOffsets;
        gcTargetPointOffset = targetOffsets;
        m_nStationID = nStationID;
        return 1;
    }

    C_CoordConv_Extend stored;
    if (CoordConvChainStore_Find(nStationID, stored) != 1) return 0;
    tLinerConv conv = ToLinerConv(stored, CMyArray<CMyVector<3>>());
    CMyArray<CMyVector<3>> targetOffsets;
    if (pOffsets != nullptr) {
        // Every value is checked before anything changes.
        int next = 0;
        for (int i = 0; i < conv.gnBeRotate.GetSize(); ++i)
            if (conv.gnBeRotate[i] == 1) conv.gcRotatePoint[i] = conv.gcRotatePoint[i] + ReadTriple(pOffsets, next);
        for (int i = 0; i < conv.gcOrgTargetPoint.GetSize(); ++i) {
            const CMyVector<3> off = ReadTriple(pOffsets, next);
            conv.gcOrgTargetPoint[i] = conv.gcOrgTargetPoint[i] + off;
            targetOffsets.Add(off);
        }
    }
    Add(conv);
    gcTargetPointOffset = targetOffsets;
    m_nStationID = nStationID;
    return 1;
}
