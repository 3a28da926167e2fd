#include "basekit/persist/csvfile.h"

#include <atomic>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "basekit/containers/mypool.h"
#include "basekit/system/myfileedit.h"
#include "basekit/threads/parfor.h"
#include "platform/win/textconv.h"

namespace {

typedef CMyPoolSimple<CMyArray<WCHAR>> tRowPool;

// Row buffers shared by every Bin2Sheet; never destroyed, so a parse that
// runs while the process ends still finds it.
tRowPool& RowPool() {
    static tRowPool* pool = new tRowPool;
    return *pool;
}

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// Parses the characters [p, p + n) of row k into the sheet, collecting cell
// text in buf. Sets failed on malformed text.
void ParseRow(const WCHAR* p, int n, int k, CSheet& sheet, CMyArray<WCHAR>& buf, std::atomic<int>& failed) {
    if (failed.load(std::memory_order_relaxed) != 0) return;
    if (n > 0 && p[n - 1] == u'\r') --n;
    if (n <= 0) return;
    buf.SetArraySize(0);
    // Room for every cell at once (commas outside quotation marks + 1): the
    // row then never grows cell by cell.
    int cells = 1;
    bool quoted = false;
    for (int i = 0; i < n; ++i) {
        if (p[i] == u'"') quoted = !quoted;
        else if (p[i] == u',' && !quoted) ++cells;
    }
    C_CSV_File::ReserveCells(sheet, k, cells);
    enum { BETWEEN, UNQUOTED, QUOTED, AFTER_QUOTE } state = BETWEEN;
    int c = 0;
    bool storedSinceComma = false;
    auto store = [&]() {
        sheet(k, c).SetString(buf.GetData(), buf.GetSize());
        buf.SetArraySize(0);
        storedSinceComma = true;
    };
    for (int i = 0; i < n; ++i) {
        const WCHAR ch = p[i];
        switch (state) {
        case BETWEEN:
        case AFTER_QUOTE:
            if (IsBlank(ch)) break;
            if (ch == u',') {
                ++c;
                storedSinceComma = false;
                state = BETWEEN;
            } else if (state == AFTER_QUOTE || ch == u'\n') {
                // Text after a closing quotation mark would replace the
                // quoted text; a stray LF splits nothing. Both are malformed.
                failed.store(1, std::memory_order_relaxed);
            } else if (ch == u'"') {
                state = QUOTED;
            } else {
                buf.Add(ch);
                state = UNQUOTED;
            }
            break;
        case UNQUOTED:
            if (ch == u',') {
                store();
                ++c;
                storedSinceComma = false;
                state = BETWEEN;
            } else if (ch == u'"' || ch == u'\n') {
                failed.store(1, std::memory_order_relaxed);
            } else {
                buf.Add(ch);
            }
            break;
        case QUOTED:
            if (ch == u'"') {
                if (i + 1 < n && p[i + 1] == u'"') {
                    buf.Add(ch);
                    ++i;
                } else {
                    store();
                    state = AFTER_QUOTE;
                }
            } else {
                buf.Add(ch);
            }
            break;
        }
    }
    if (state == UNQUOTED || state == QUOTED) store();
    else if (state == BETWEEN && !storedSinceComma) store();
}

}  // namespace

void C_CSV_File::ReserveCells(CSheet& sheet, int row, int cells) { sheet.Access_Row(row).ExpandMem(cells); }

void C_CSV_File::CreateRows(CSheet& sheet, int n) {
    for (int r = 0; r < n; ++r) sheet.Access_Row(r);
}

int C_CSV_File::ParseText(const WCHAR* text, int n, CSheet& sheet, int parallel, void* poolPointer) {
    tRowPool& pool = *static_cast<tRowPool*>(poolPointer);
    sheet.Clear_Sheet();
    // Row boundaries: -1, every LF outside quotation marks, then n unless the
    // last such LF ends the text. A doubled quotation mark toggles twice, so
    // the parity tells whether an LF lies inside a quoted cell.
    CMyArray<int> bounds;
    bounds.Add(-1);
    bool inQuote = false;
    for (int i = 0; i < n; ++i) {
        if (text[i] == u'"') inQuote = !inQuote;
        else if (text[i] == u'\n' && !inQuote) bounds.Add(i);
    }
    if (n > 0 && bounds.GetEndData() != n - 1) bounds.Add(n);
    if (bounds.GetSize() < 2) return 1;
    const int rows = bounds.GetSize() - 1;
    // Every row exists before the workers start: they only fill cells of
    // their own rows and never grow the row table or register rows.
    CreateRows(sheet, rows);
    sheet.Get_Cell(rows - 1, 0);
    std::atomic<int> failed{0};
    // One pooled buffer per range of rows: taking one per row would make the
    // workers meet at the pool's lock for every row.
    auto parseRange = [&](int first, int last) {
        int id = 0;
        CMyArray<WCHAR>& buf = *pool.GetPoolDataWithID(id);
        for (int k = first; k < last; ++k)
            ParseRow(text + bounds[k] + 1, bounds[k + 1] - bounds[k] - 1, k, sheet, buf, failed);
        pool.ReleasePoolDataWithID(id, 0);
    };
    int workers = 1;
    if (parallel == 1 && rows >= 1000) workers = CThreadManage_OOE::Parfor_GetThread(1, rows, 0);
    if (workers <= 1) {
        parseRange(0, rows);
    } else {
        // Rows go out in contiguous chunks, a few per worker: one task per row
        // would cost more in hand-out than most rows cost to parse.
        const int chunks = workers * 4 < rows ? workers * 4 : rows;
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, chunks - 1, static_cast<double>(workers), [&](int ci, C_OOE_Ctrl&) {
            const long long a = static_cast<long long>(rows) * ci / chunks;
            const long long b = static_cast<long long>(rows) * (ci + 1) / chunks;
            parseRange(static_cast<int>(a), static_cast<int>(b));
        });
    }
    return failed.load() != 0 ? 0 : 1;
}

int C_CSV_File::File2Sheet(const WCHAR* path, CSheet& sheet) {
    CMyArray<char> bytes;
    if (!CMyFileEdit::ImportFile(path, bytes)) return 0;
    return Bin2Sheet(bytes, sheet, 1);
}

int C_CSV_File::Sheet2File(const WCHAR* path, CSheet& sheet) {
    CMyArray<char> bytes;
    Sheet2Bin(sheet, bytes);
    return CMyFileEdit::ExportFile(path, bytes);
}

namespace {

// Decodes large GB18030 texts on several threads. GB18030 sequences never
// hold the byte 0x0A, so the text can be cut after any LF byte and the
// pieces decoded apart. Only texts that File2Wchar would read as GB18030
// qualify: no byte-order mark and no zero byte (a zero byte may mean
// UTF-16 without mark). Returns false when the text does not qualify.
bool DecodeGb18030Parallel(const CMyArray<char>& bytes, std::u16string& out) {
    const size_t n = static_cast<size_t>(bytes.GetSize());
    const char* b = bytes.GetData();
    if (n < (1u << 20)) return false;
    if ((b[0] == '\xEF' && b[1] == '\xBB' && b[2] == '\xBF') || (b[0] == '\xFF' && b[1] == '\xFE')) return false;
    if (std::memchr(b, 0, n) != nullptr) return false;
    const int workers = CThreadManage_OOE::Parfor_GetThread(1, 1000, 0);
    if (workers <= 1) return false;
    const int pieces = workers * 2;
    std::vector<size_t> cut(static_cast<size_t>(pieces) + 1, n);
    cut[0] = 0;
    for (int i = 1; i < pieces; ++i) {
        size_t at = std::max(cut[static_cast<size_t>(i) - 1], n / static_cast<size_t>(pieces) * static_cast<size_t>(i));
        const void* lf = at < n ? std::memchr(b + at, '\n', n - at) : nullptr;
        cut[static_cast<size_t>(i)] = lf ? static_cast<size_t>(static_cast<const char*>(lf) - b) + 1 : n;
    }
    std::vector<std::u16string> parts(static_cast<size_t>(pieces));
    C_OOE_Param param;
    Parfor_OOE_Param(param, 0, pieces - 1, static_cast<double>(workers), [&](int i, C_OOE_Ctrl&) {
        const size_t a = cut[static_cast<size_t>(i)], e = cut[static_cast<size_t>(i) + 1];
        parts[static_cast<size_t>(i)] = CodePageToUtf16(CP_GB18030, std::string_view(b + a, e - a));
    });
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    out.clear();
    out.reserve(total);
    for (const auto& p : parts) out += p;
    return true;
}

}  // namespace

int C_CSV_File::Bin2Sheet(const CMyArray<char>& bytes, CSheet& sheet, int parallel) {
    std::u16string decoded;
    if (parallel == 1 && DecodeGb18030Parallel(bytes, decoded))
        return ParseText(decoded.data(), static_cast<int>(decoded.size()), sheet, parallel, &RowPool());
    CMyArray<WCHAR> text;
    CMyFileEdit::File2Wchar(bytes, text);
    return ParseText(text.GetData(), text.GetSize(), sheet, parallel, &RowPool());
}

int C_CSV_File::Str2Sheet(const CMyStringW& text, CSheet& sheet, int parallel) {
    tRowPool pool;
    return ParseText(text.GetBuffer(), text.GetLength(), sheet, parallel, &pool);
}

void C_CSV_File::Sheet2Bin(CSheet& sheet, CMyArray<char>& bytes) {
    // The whole text is built in UTF-16 and encoded once: GB18030 multi-byte
    // sequences never hold the bytes of '"', ',', CR or LF, so deciding the
    // quoting on characters gives the same result as on encoded bytes.
    std::u16string out;
    const int rows = sheet.Get_Row_Count();
    for (int i = 0; i < rows; ++i) {
        const int cells = sheet.Get_Cell_Count(i);
        for (int j = 0; j < cells; ++j) {
            const CMyStringW& cell = sheet.Get_Cell(i, j);
            const WCHAR* p = cell.GetBuffer();
            const int len = cell.GetLength();
            bool quote = len > 0 && (p[0] == u' ' || p[0] == u'\t');
            for (int k = 0; k < len && !quote; ++k)
                quote = p[k] == u'"' || p[k] == u',' || p[k] == u'\n' || p[k] == u'\r';
            if (quote) {
                out += u'"';
                for (int k = 0; k < len; ++k) {
                    if (p[k] == u'"') out += u'"';
                    out += p[k];
                }
                out += u'"';
            } else {
                out.append(p, static_cast<size_t>(len));
            }
            if (j + 1 < cells) out += u',';
        }
        if (i + 1 < rows) out += u"\r\n";
    }
    std::string encoded = Utf16ToCodePage(CP_GB18030, out);
    // Some GB18030 texts begin with the bytes of the UTF-8 mark (EF BB BF:
    // two characters, the first U+9518); the reader would take such a file
    // for UTF-8 and garble it. The first cell is then written quoted, which
    // reads back the same and begins the file with '"'. An unquoted first
    // cell holds no '"', so enclosing it is all the quoting it needs.
    if (encoded.size() >= 3 && encoded.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        out.insert(static_cast<size_t>(sheet.Get_Cell(0, 0).GetLength()), 1, u'"');
        out.insert(0, 1, u'"');
        encoded = Utf16ToCodePage(CP_GB18030, out);
    }
    bytes.SetArraySize(static_cast<int>(encoded.size()));
    if (!encoded.empty()) std::memcpy(bytes.GetData(), encoded.data(), encoded.size());
}
