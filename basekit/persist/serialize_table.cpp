#include "basekit/persist/serialize_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "platform/win/crtnum.h"

// The rows of a table being read, found by the CRC-64 of their key text.
struct CStructSerializeMethod_Table::CIndex {
    struct CEntry {
        uint64_t m_nCrc;
        int m_nRow;
    };
    std::vector<CEntry> m_aEntry;  // sorted by checksum, then row
    std::vector<char> m_aUsed;     // per row: consumed
    int m_nRows = 0;               // rows that hold values
    int m_nNext = 0;               // the row expected next (listing order)
    int m_nConsumed = 0;
    int m_bOrderDiffers = 0;
};

namespace {

int IsSignatureRow(const CMyStringW& key) { return key == u"CompileTime" || key == u"Signature"; }

// The key text of the current path with a suffix.
CMyStringW KeyText(const CMyStringW& path, const char16_t* suffix) {
    CMyStringW key(path);
    if (suffix != nullptr) key.Append(suffix, -1);
    return key;
}

// FormatDouble(v, 16) where it reads back exactly, otherwise the shortest
// exact text (numbers below 1e-16 or needing more fraction digits).
CMyStringW NumberText(double v) {
    CMyStringW text = CMyStringW::Double2String(v, 16);
    if (!std::isfinite(v)) return text;
    char ascii[400];
    const int n = std::min(text.GetLength(), 399);
    for (int i = 0; i < n; ++i) ascii[i] = static_cast<char>(text[i]);
    double back = 0;
    const auto r = std::from_chars(ascii, ascii + n, back);
    if (r.ec == std::errc() && r.ptr == ascii + n && back == v) return text;
    const auto w = std::to_chars(ascii, ascii + sizeof ascii, v);
    *w.ptr = 0;
    return CMyStringW(ascii);
}

// The decimal digits of an integer (a minus sign before a negative one). For
// an int these are the digits NumberText gives (FormatDouble of an integer
// within 2^53 is its decimal digits, which read back exactly), without the
// formatting and the read-back.
template <class T>
CMyStringW IntegerText(T v) {
    char ascii[24];
    const auto w = std::to_chars(ascii, ascii + sizeof ascii - 1, v);
    *w.ptr = 0;
    return CMyStringW(ascii);
}

// A number text of the table forms: decimal with optional exponent (sign
// allowed), "1.#INF", "-1.#INF", "NaN", and the marker "#DeN" after tiny
// numbers. 0 when the text is none of these.
int ParseNumber(const CMyStringW& text, double& value) {
    const int n = text.GetLength();
    if (text == u"1.#INF") return value = HUGE_VAL, 1;
    if (text == u"-1.#INF") return value = -HUGE_VAL, 1;
    if (text == u"NaN") return value = std::nan(""), 1;
    char ascii[400];
    int m = 0;
    for (int i = 0; i < n && m < 399; ++i) {
        const WCHAR c = text[i];
        if (c == u'#') break;  // "#DeN"
        if (c > 0x7F) return 0;
        ascii[m++] = static_cast<char>(c);
    }
    if (m == 0) return 0;
    const char* begin = ascii;
    if (*begin == '+') ++begin;
    const auto r = std::from_chars(begin, ascii + m, value);
    if (r.ec == std::errc::result_out_of_range) {
        value = zrcrt::atof(std::string(begin, r.ptr).c_str());  // infinity or zero, as the C library rounds
        return r.ptr == ascii + m;
    }
    return r.ec == std::errc() && r.ptr == ascii + m ? 1 : 0;
}

// "[n]HEX": n bytes; 0 when the text is not such a value.
int ParseByteValue(const CMyStringW& text, std::vector<unsigned char>& bytes) {
    const int length = text.GetLength();
    if (length < 3 || text[0] != u'[') return 0;
    int i = 1;
    long long n = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9' && n <= 0x7FFFFFFF; ++i) n = n * 10 + (text[i] - u'0');
    if (i == 1 || i >= length || text[i] != u']') return 0;
    ++i;
    if (length - i != 2 * n) return 0;
    bytes.assign(static_cast<size_t>(n), 0);
    for (long long k = 0; k < 2 * n; ++k) {
        const int h = SerialHexDigit(text[i + static_cast<int>(k)]);
        if (h < 0) return 0;
        bytes[static_cast<size_t>(k / 2)] = static_cast<unsigned char>(bytes[static_cast<size_t>(k / 2)] * 16 + h);
    }
    return 1;
}

// A whole decimal integer text, exactly; 0 when the text is not one.
template <class T>
int ParseInteger(const CMyStringW& text, T& value) {
    char ascii[32];
    const int n = text.GetLength();
    if (n == 0 || n > 31) return 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] > 0x7F) return 0;
        ascii[i] = static_cast<char>(text[i]);
    }
    const auto r = std::from_chars(ascii, ascii + n, value);
    return r.ec == std::errc() && r.ptr == ascii + n ? 1 : 0;
}

// A 64-bit value: exact digits, an "[8]" byte value, or a whole number.
template <class T>
int ParseWide(const CMyStringW& text, T& value) {
    if (ParseInteger(text, value)) return 1;
    std::vector<unsigned char> bytes;
    if (ParseByteValue(text, bytes)) {
        if (bytes.size() != 8) return 0;
        std::memcpy(&value, bytes.data(), 8);
        return 1;
    }
    double d;
    if (!ParseNumber(text, d) || std::trunc(d) != d) return 0;
    if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d < 18446744073709551616.0)) return 0;
    if (std::is_signed_v<T> && !(d < 9223372036854775808.0)) return 0;
    value = static_cast<T>(d);
    return 1;
}

}  // namespace

CStructSerializeMethod_Table::CStructSerializeMethod_Table() : CStructSerializeMethod_Base(1) {}

CStructSerializeMethod_Table::CStructSerializeMethod_Table(const CStructSerializeMethod_Table&)
    : CStructSerializeMethod_Base(1) {}

CStructSerializeMethod_Table::~CStructSerializeMethod_Table() = default;

// ---- Writing ----

void CStructSerializeMethod_Table::OnBeginWrite() {
    m_pSheet = std::make_unique<CSheet>();
    m_nRow = 0;
}

void CStructSerializeMethod_Table::WriteRow(const char16_t* suffix, const CMyStringW& value, const CSerializeKey& note) {
    // The row is new: asking for its last cell first gives it all of its
    // cells at once, where growing it cell by cell would construct (and, in
    // a sheet, allocate) every cell of each intermediate size again.
    m_pSheet->Get_Cell(m_nRow, note.IsNull() ? 1 : 2);
    m_pSheet->Get_Cell(m_nRow, 0) = KeyText(m_cPath, suffix);
    m_pSheet->Get_Cell(m_nRow, 1) = value;
    if (!note.IsNull()) note.AppendTo(m_pSheet->Get_Cell(m_nRow, 2));
    ++m_nRow;
}

int CStructSerializeMethod_Table::OnEndWrite(CBuffer& out) {
    CMyArray<char> bytes;
    C_CSV_File::Sheet2Bin(*m_pSheet, bytes);
    out.SetBuffer(bytes.GetData(), static_cast<ULONGLONG>(bytes.GetSize()));
    m_pSheet.reset();
    return 1;
}

// ---- Reading ----

int CStructSerializeMethod_Table::OnBeginRead(const CBuffer& in) {
    CMyArray<char> bytes;
    bytes.SetArraySize(in.GetLogicalBufferSize());
    if (bytes.GetSize() > 0) std::memcpy(bytes.GetData(), in.GetBuffer(), static_cast<size_t>(bytes.GetSize()));
    auto sheet = std::make_unique<CSheet>();
    if (!C_CSV_File::Bin2Sheet(bytes, *sheet, 1)) return 0;
    auto index = std::make_unique<CIndex>();
    const int rows = sheet->Get_Row_Count();
    index->m_aUsed.assign(static_cast<size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        if (sheet->Get_Cell_Count(r) == 0) {
            index->m_aUsed[static_cast<size_t>(r)] = 1;  // an empty row holds nothing
            continue;
        }
        const CMyStringW& key = sheet->Get_Cell(r, 0);
        if (IsSignatureRow(key)) {
            index->m_aUsed[static_cast<size_t>(r)] = 1;
            continue;
        }
        index->m_aEntry.push_back(CIndex::CEntry{key.CRC64(0), r});
        ++index->m_nRows;
    }
    std::sort(index->m_aEntry.begin(), index->m_aEntry.end(), [](const CIndex::CEntry& a, const CIndex::CEntry& b) {
        return a.m_nCrc != b.m_nCrc ? a.m_nCrc < b.m_nCrc : a.m_nRow < b.m_nRow;
    });
    m_pSheet = std::move(sheet);
    m_pIndex = std::move(index);
    return 1;
}

int CStructSerializeMethod_Table::OnEndRead() {
    const CIndex& index = *m_pIndex;
    const int same = !index.m_bOrderDiffers && index.m_nConsumed == index.m_nRows;
    m_pIndex.reset();
    m_pSheet.reset();
    return same;
}

const CMyStringW* CStructSerializeMethod_Table::FindRow(const char16_t* suffix) {
    CIndex& index = *m_pIndex;
    const CMyStringW key = KeyText(m_cPath, suffix);
    const uint64_t crc = key.CRC64(0);
    auto it = std::lower_bound(index.m_aEntry.begin(), index.m_aEntry.end(), crc,
                               [](const CIndex::CEntry& e, uint64_t c) { return e.m_nCrc < c; });
    for (; it != index.m_aEntry.end() && it->m_nCrc == crc; ++it) {
        const int r = it->m_nRow;
        if (index.m_aUsed[static_cast<size_t>(r)] || !(m_pSheet->Get_Cell(r, 0) == key)) continue;
        index.m_aUsed[static_cast<size_t>(r)] = 1;
        ++index.m_nConsumed;
        // Rows are expected in listing order, past rows that hold nothing.
        while (index.m_nNext < static_cast<int>(index.m_aUsed.size()) && index.m_nNext != r &&
               m_pSheet->Get_Cell_Count(index.m_nNext) == 0)
            ++index.m_nNext;
        if (r != index.m_nNext) index.m_bOrderDiffers = 1;
        index.m_nNext = r + 1;
        while (index.m_nNext < static_cast<int>(index.m_aUsed.size()) && m_pSheet->Get_Cell_Count(index.m_nNext) > 0 &&
               IsSignatureRow(m_pSheet->Get_Cell(index.m_nNext, 0)))
            ++index.m_nNext;
        return m_pSheet->Get_Cell_Count(r) > 1 ? &m_pSheet->Get_Cell(r, 1) : &m_pSheet->Get_Cell(r, 1);
    }
    MarkLayoutDiffers();
    return nullptr;
}

int CStructSerializeMethod_Table::OnAtom(ESerialKind kind, void* p, const CSerializeKey& note) {
    if (BeSerialize()) {
        CMyStringW value;
        switch (kind) {
        case ESerialKind::Int: value = IntegerText(*static_cast<int*>(p)); break;
        case ESerialKind::UChar: value = IntegerText(int{*static_cast<unsigned char*>(p)}); break;
        case ESerialKind::Double: value = NumberText(*static_cast<double*>(p)); break;
        case ESerialKind::Int64: value = IntegerText(*static_cast<int64_t*>(p)); break;
        case ESerialKind::UInt64: value = IntegerText(*static_cast<uint64_t*>(p)); break;
        case ESerialKind::Text: value = *static_cast<const CMyStringW*>(p); break;
        case ESerialKind::Bytes: {
            const CBuffer& b = *static_cast<const CBuffer*>(p);
            CMyStringW hex;
            hex.FormatHex(b, 0);
            value = u"[";
            value.Append(IntegerText(b.GetLogicalBufferSize()));
            value.Append(u"]");
            value.Append(hex);
            break;
        }
        }
        WriteRow(nullptr, value, note);
        return 1;
    }
    const CMyStringW* cell = FindRow(nullptr);
    if (cell == nullptr) return 0;
    const CMyStringW& text = *cell;
    switch (kind) {
    case ESerialKind::Int:
    case ESerialKind::UChar: {
        double d;
        if (!ParseNumber(text, d) || !std::isfinite(d)) return -1;
        d = std::trunc(d);  // signed tables write ints as numbers; a fraction truncates toward zero
        const double low = kind == ESerialKind::Int ? -2147483648.0 : 0.0;
        const double high = kind == ESerialKind::Int ? 2147483647.0 : 255.0;
        if (d < low || d > high) return -1;
        if (kind == ESerialKind::Int) *static_cast<int*>(p) = static_cast<int>(d);
        else *static_cast<unsigned char*>(p) = static_cast<unsigned char>(d);
        return 1;
    }
    case ESerialKind::Double: {
        double d;
        if (!ParseNumber(text, d)) return -1;
        *static_cast<double*>(p) = d;
        return 1;
    }
    case ESerialKind::Int64: return ParseWide(text, *static_cast<int64_t*>(p)) ? 1 : -1;
    case ESerialKind::UInt64: return ParseWide(text, *static_cast<uint64_t*>(p)) ? 1 : -1;
    case ESerialKind::Text: *static_cast<CMyStringW*>(p) = text; return 1;
    case ESerialKind::Bytes: {
        std::vector<unsigned char> bytes;
        if (!ParseByteValue(text, bytes)) return -1;
        static_cast<CBuffer*>(p)->SetBuffer(bytes.data(), bytes.size());
        return 1;
    }
    }
    return -1;
}

int CStructSerializeMethod_Table::OnBeginList(int& count, int) {
    if (BeSerialize()) {
        WriteRow(u"[]", IntegerText(count), CSerializeKey());
        return 1;
    }
    const CMyStringW* cell = FindRow(u"[]");
    if (cell == nullptr) return 0;
    double d;
    if (!ParseNumber(*cell, d) || std::trunc(d) != d || d < 0) return -1;
    // A count never exceeds the rows the table holds.
    if (d > m_pIndex->m_nRows) return -1;
    count = static_cast<int>(d);
    return 1;
}
