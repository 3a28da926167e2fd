/*
 * Keeps open workbooks in memory as dense grids of UTF-16 texts (worksheet, row, cell) and serves
 * them through C functions that take integer handles. A create or open call builds its Workbook
 * without the lock, and Add then moves it into the one process-wide table. The sheet and cell
 * calls find it there by handle and work on the grid under the table's lock, without touching the
 * file. A save copies the workbook out under the lock and writes the copy, so changes reach the
 * disk through that call alone and closing a handle drops what was not saved.
 */
#include "standins/sheetwright/sheetwright.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <unistd.h>

#include <freexl.h>
#include <xlsxwriter.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/win/utf8codec.h"
#include <vector>

#include "standins/sheetwright/xlsxreader.h"

namespace {

// An open workbook: its grid and the path a save writes to, which is the path it was created or
// opened with.
struct Workbook {
    std::string path;  // UTF-8
    SwBook book;
};

// lock guards both books and next. Handles count up from 1 and an erased one is not given out
// again, so a stale handle finds nothing rather than another workbook, and -1 stays free to mean
// failure.
struct Table {
    std::mutex lock;
    std::map<int, Workbook> books;
    int next = 1;
};

Table& Books() {
    // Never deleted, so a call made while static objects are being destroyed at exit still finds a
    // live table and mutex.
    static Table* t = new Table;  // used until the process ends
    return *t;
}

// text must be non-null and zero-terminated, because the scan for its end has no other bound; the
// exported functions test for null first.
std::string Utf8(const char16_t* text) {
    std::string out;
    const char16_t* end = text;
    while (*end) ++end;
    utf8codec::EncodeValid(text, end, [&out](char c) { out += c; });
    return out;
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// The format stores control characters as _xHHHH_; a text that holds such a
// sequence itself gets its underscore escaped (_x005F_), so it reads back as
// written. U+FFFE and U+FFFF are no characters of XML at all: written as
// they are they would make the whole workbook unreadable, so they take the
// same escape (the writer library escapes only the control characters).
std::u16string EscapeUnderscores(const std::u16string& t) {
    std::u16string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == 0xFFFE || t[i] == 0xFFFF) {
            out += t[i] == 0xFFFE ? u"_xFFFE_" : u"_xFFFF_";
            continue;
        }
        // The shortest sequence is 7 units, hence i + 6 must still be inside the text. Only the
        // underscore is replaced and the loop goes on at the x: _x0041_ becomes _x005F_x0041_,
        // which the reader turns back into _x0041_.
        if (t[i] == u'_' && i + 6 < t.size() && t[i + 1] == u'x' && IsHex(t[i + 2]) && IsHex(t[i + 3]) && IsHex(t[i + 4]) &&
            IsHex(t[i + 5]) && t[i + 6] == u'_') {
            out += u"_x005F_";
            continue;
        }
        out += t[i];
    }
    return out;
}

void Trace(const char* text) { std::fprintf(stderr, "Sheetwright: %s\n", text); }

// Takes the lock itself, so a caller must not hold it: std::mutex is not recursive.
int Add(Workbook&& wb) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    const int h = t.next++;
    t.books.emplace(h, std::move(wb));
    return h;
}

// The workbook of handle (t.lock held), or null.
Workbook* Find(Table& t, int handle) {
    // The pointer is good only while the lock is held, since CloseWorkbook on another thread may
    // erase the entry.
    auto it = t.books.find(handle);
    return it == t.books.end() ? nullptr : &it->second;
}

// Holds this thread in the "C" locale while it lives. The xlsx writer
// prints the format's own numbers (page margins, versions) with the C
// library's printf, which takes the decimal point from the locale; a
// display toolkit sets the process's locale from the user's, and a comma
// there makes a file other programs refuse.
class CLocaleScope {
public:
    // uselocale changes the calling thread only, so other threads keep the user's locale. If
    // newlocale fails, both members stay null, the thread's locale is left as it was and the
    // destructor does nothing.
    CLocaleScope() : m_c(newlocale(LC_ALL_MASK, "C", nullptr)), m_previous(m_c ? uselocale(m_c) : nullptr) {}
    ~CLocaleScope() {
        // The old locale goes back before the new one is freed; a locale still in use by a thread
        // must not be freed.
        if (m_previous) uselocale(m_previous);
        if (m_c) freelocale(m_c);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    // Declared before m_previous because members are initialised in this order and m_previous
    // reads m_c.
    locale_t m_c;
    locale_t m_previous;
};

// Writes book as xlsx to path through a temporary file beside it.
bool WriteXlsx(const SwBook& book, const std::string& path) {
    // Has to outlive workbook_close below, where the library prints the parts of the file.
    const CLocaleScope cLocale;
    const size_t slash = path.rfind('/');
    // In the target's own folder, because rename cannot move a file across file systems. A path
    // d/a.xlsx gives d/.sheetwright-XXXXXX; a path without a slash gives a name in the current
    // folder.
    std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".sheetwright-XXXXXX";
    // mkstemp replaces the X's in tmp itself and creates the file, which reserves the name. The
    // descriptor is not needed, as the library opens the file by name.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    close(fd);
    lxw_workbook* wb = workbook_new(tmp.c_str());
    bool ok = wb != nullptr;
    // ok is part of all three loop conditions, so the first failed write ends the whole walk.
    for (size_t s = 0; ok && s < book.size(); ++s) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
        ok = ws != nullptr;
        for (size_t r = 0; ok && r < book[s].size(); ++r) {
            for (size_t c = 0; ok && c < book[s][r].size(); ++c) {
                const std::u16string& text = book[s][r][c];
                // Blank slots of the dense grid are not written, so blank cells at the end of a
                // row are gone after saving and reading again.
                if (text.empty()) continue;
                ok = worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                            Utf8(EscapeUnderscores(text).c_str()).c_str(), nullptr) == LXW_NO_ERROR;
            }
        }
    }
    // Called after a failed write too, because it also frees the workbook. It is the step that
    // produces the file, so its result counts as much as those of the writes.
    if (wb != nullptr && workbook_close(wb) != LXW_NO_ERROR) ok = false;
    if (ok) {
        // "Open in another program": another process holds the target locked.
        const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A target that cannot be opened, such as one that does not exist yet, skips the lock
        // test. LOCK_NB makes a held lock fail at once instead of waiting, and our own lock lasts
        // until the close after the rename.
        if (target >= 0 && flock(target, LOCK_EX | LOCK_NB) != 0) ok = false;
        if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
        if (target >= 0) close(target);
    }
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// Turns each cell into text. On false the book may be partly filled, and the caller has to drop
// it.
bool ReadXls(const std::string& path, SwBook& book) {
    const void* h = nullptr;
    if (freexl_open(path.c_str(), &h) != FREEXL_OK) return false;
    unsigned int sheets = 0;
    bool ok = freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) == FREEXL_OK;
    for (unsigned s = 0; ok && s < sheets; ++s) {
        book.emplace_back();
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(h, static_cast<unsigned short>(s)) != FREEXL_OK ||
            freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
            ok = false;
            break;
        }
        for (unsigned r = 0; r < rows && ok; ++r) {
            std::vector<std::u16string> row;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) {
                    ok = false;
                    break;
                }
                std::string text;
                char num[64];
                switch (v.type) {
                case FREEXL_CELL_INT:
                    std::snprintf(num, sizeof num, "%d", v.value.int_value);
                    text = num;
                    break;
                case FREEXL_CELL_DOUBLE: {
                    // printf's "%.17g" in the C locale: a display toolkit may
                    // have set a locale whose decimal separator is a comma.
                    const auto r = std::to_chars(num, num + sizeof num, v.value.double_value,
                                                 std::chars_format::general, 17);
                    text.assign(num, r.ptr);
                    break;
                }
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    text = v.value.text_value ? v.value.text_value : "";
                    break;
                default:
                    break;
                }
                // Blank cells are pushed as well, so a cell's place in the row is its column.
                // Those at the end are cut off after the loop: A, blank, B, blank leaves three
                // cells.
                row.push_back(SwUtf8ToUtf16(text));
            }
            while (!row.empty() && row.back().empty()) row.pop_back();
            // A row left empty is still added, or the rows after it would move up.
            book.back().push_back(std::move(row));
        }
    }
    freexl_close(h);
    return ok;
}

}  // namespace

extern "C" {

// Only stores the path; the file is neither created nor checked before SaveXlsx.
int Sheetwright_CreateXlsx(const char16_t* path, int) {
    if (path == nullptr) return -1;
    Workbook wb;
    wb.path = Utf8(path);
    wb.book.emplace_back();
    return Add(std::move(wb));
}

int Sheetwright_OpenXlsx(const char16_t* path, int) {
    if (path == nullptr) return -1;
    Workbook wb;
    wb.path = Utf8(path);
    std::string why;
    // Runs without the table's lock, so a long read does not hold up calls on other workbooks.
    if (!SwReadXlsx(wb.path, wb.book, why)) {
        Trace(("xlsx not read: " + why).c_str());
        return -1;
    }
    return Add(std::move(wb));
}

int Sheetwright_CreateXls(const char16_t*, int) {
    static std::once_flag once;
    std::call_once(once, [] { Trace("no xls writer is available: CreateXls gives -1"); });
    return -1;
}

int Sheetwright_OpenXls(const char16_t* path, int) {
    if (path == nullptr) return -1;
    Workbook wb;
    wb.path = Utf8(path);
    if (!ReadXls(wb.path, wb.book)) return -1;
    return Add(std::move(wb));
}

int Sheetwright_CreateSheet(int handle) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    Workbook* wb = Find(t, handle);
    if (wb == nullptr) return -1;
    wb->book.emplace_back();
    return static_cast<int>(wb->book.size()) - 1;
}

int Sheetwright_GetSheetsCount(int handle) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    Workbook* wb = Find(t, handle);
    return wb ? static_cast<int>(wb->book.size()) : -1;
}

int Sheetwright_GetRowsCount(int handle, int sheet) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    Workbook* wb = Find(t, handle);
    if (!wb || sheet < 0 || sheet >= static_cast<int>(wb->book.size())) return -1;
    // Counts stored rows, blank ones included: one text set at row 9 of an empty worksheet gives
    // 10.
    return static_cast<int>(wb->book[sheet].size());
}

int Sheetwright_GetCellsCount(int handle, int sheet, int row) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    Workbook* wb = Find(t, handle);
    if (!wb || sheet < 0 || sheet >= static_cast<int>(wb->book.size()) || row < 0) return -1;
    const auto& rows = wb->book[sheet];
    // A row past the last stored one is simply blank and has 0 cells; only a bad handle, worksheet
    // or negative row gives -1.
    return row < static_cast<int>(rows.size()) ? static_cast<int>(rows[row].size()) : 0;
}

int Sheetwright_SetCellValue(int handle, int sheet, int row, int col, const char16_t* text) {
    if (sheet < 0 || row < 0 || col < 0 || row >= kSwMaxRows || col >= kSwMaxCols || text == nullptr) return 0;
    std::u16string value(text);
    if (value.size() > 32767) return 0;
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    Workbook* wb = Find(t, handle);
    // Worksheet indexes above 4096 are refused too, which bounds how many empty worksheets one
    // call can add.
    if (!wb || sheet > 4096) return 0;
    if (sheet >= static_cast<int>(wb->book.size())) wb->book.resize(static_cast<size_t>(sheet) + 1);
    auto& rows = wb->book[sheet];
    // The resizes here only grow, so existing cells stay. Row 5, column 3 on an empty worksheet
    // makes 6 rows, the last with 4 cells and the others with none. An empty text grows the grid
    // in the same way.
    if (row >= static_cast<int>(rows.size())) rows.resize(static_cast<size_t>(row) + 1);
    auto& cells = rows[row];
    if (col >= static_cast<int>(cells.size())) cells.resize(static_cast<size_t>(col) + 1);
    cells[col] = std::move(value);
    return 1;
}

int Sheetwright_GetCellValue(int handle, int sheet, int row, int col, char16_t* buffer, int size) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    Workbook* wb = Find(t, handle);
    if (!wb || sheet < 0 || sheet >= static_cast<int>(wb->book.size()) || row < 0 || col < 0) return -1;
    const auto& rows = wb->book[sheet];
    // Gives the reference below something to bind to for a cell outside the stored grid, which
    // therefore reads as an empty text of length 0.
    static const std::u16string empty;
    const std::u16string& text = row < static_cast<int>(rows.size()) && col < static_cast<int>(rows[row].size())
                                     ? rows[row][col]
                                     : empty;
    const int len = static_cast<int>(text.size());
    // The buffer needs room for the zero: 5 units of text take a size of 6. When it is too small,
    // nothing is written to it.
    if (buffer == nullptr || len + 1 > size) return -1;
    text.copy(buffer, text.size());
    buffer[len] = 0;
    return len;
}

int Sheetwright_SaveXlsx(int handle) {
    Workbook copy;
    {
        Table& t = Books();
        std::lock_guard<std::mutex> g(t.lock);
        Workbook* wb = Find(t, handle);
        if (!wb) return 0;
        // Edits made by other threads after this copy are not in the saved file, and closing the
        // handle meanwhile does not disturb the save.
        copy = *wb;  // written outside the lock
    }
    return WriteXlsx(copy.book, copy.path) ? 1 : 0;
}

int Sheetwright_SetExceptionMessageEnable(int) { return 1; }

int Sheetwright_CloseWorkbook(int handle) {
    Table& t = Books();
    std::lock_guard<std::mutex> g(t.lock);
    return t.books.erase(handle) ? 1 : 0;
}
}
