/*
 * Binds the workbook library's exports at run time and copies whole sheets to and from workbooks
 * through them. Check_Dll_Valid loads the library once and fills the process-wide CBinding, which
 * the other calls go through. The create and open calls run that check themselves and yield a
 * handle; the calls after them expect it to have succeeded. WriteBook and ReadBook hold the steps
 * common to xlsx and xls, and take the create or open function as a parameter.
 */
#include "basekit/persist/sheetwright.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "basekit/persist/persisttrace.h"
#include "basekit/system/dllbinding.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// These signatures must match the library's exports exactly: Bind casts to them, so neither
// compiler nor loader notices a difference.
typedef int (*tPathFun)(const WCHAR*, int);
typedef int (*tHandleFun)(int);
typedef int (*tSheetFun)(int, int);
typedef int (*tRowFun)(int, int, int);
typedef int (*tSetFun)(int, int, int, int, const WCHAR*);
typedef int (*tGetFun)(int, int, int, int, WCHAR*, int);

// The function pointers count only while state is 1. After a failed bind some of them may be set
// although state is 0, so test state, not a pointer.
struct CBinding {
    std::mutex lock;
    int state = -1;  // -1 not checked, 0 unusable, 1 usable
    CModule_Dll dll;
    tPathFun createXlsx = nullptr, openXlsx = nullptr, createXls = nullptr, openXls = nullptr;
    tHandleFun createSheet = nullptr, getSheetsCount = nullptr, saveXlsx = nullptr, setExceptionMessageEnable = nullptr,
               closeWorkbook = nullptr;
    tSheetFun getRowsCount = nullptr;
    tRowFun getCellsCount = nullptr;
    tSetFun setCellValue = nullptr;
    tGetFun getCellValue = nullptr;
};

// The library stays loaded until the process ends; never destroyed.
CBinding& Binding() {
    static CBinding* b = new CBinding;
    return *b;
}

// Looks up one export and stores it in fun, whose type selects F. A missing export is shown to the
// user with file and call name, and gives false.
template <class F>
bool Bind(CBinding& b, const CMyStringW& file, const char* name, F& fun) {
    // Through void (*)(): the generic function pointer type converts to any
    // other without a warning; the export has the type F.
    fun = reinterpret_cast<F>(reinterpret_cast<void (*)()>(MyGetProcAddress(b.dll, name)));
    if (fun != nullptr) return true;
    CMyStringW text(u"无法加载模块 ");
    text << file << u" ! " << name;
    AfxMessageBox(text, MB_OK);
    ZR_PERSIST_TRACE("workbook library without the call %s: workbooks are not available", name);
    return false;
}

// Asserts instead of loading: calls that take a handle come after a create or open call, which has
// already run the check.
CBinding& Bound() {
    CBinding& b = Binding();
    MY_ASSERT(b.state == 1, "workbook calls need a usable workbook library (CSheetwright::Check_Dll_Valid)");
    return b;
}

}  // namespace

namespace CSheetwright {

int Check_Dll_Valid() {
    CBinding& b = Binding();
    std::lock_guard<std::mutex> g(b.lock);
    if (b.state != -1) return b.state;
    // Set before the attempt, so that each failing path below leaves 0 and later calls return at
    // once without loading again or repeating a message.
    b.state = 0;
    const char* env = std::getenv("ZR_SHEETWRIGHT_LIBRARY");
    // An empty variable counts as unset and gives the default name.
    const CMyStringW file(env != nullptr && *env != 0 ? CMyStringW(env) : CMyStringW(u"Sheetwright.dll"));
    MyLoadLibrary(file, b.dll);
    if (!b.dll.m_bLoaded) {
        ZR_PERSIST_TRACE("workbook library not found: workbooks are not available");
        return 0;
    }
    // The && chain stops at the first missing export, so the user sees one message box, not one
    // for each call.
    const bool ok = Bind(b, file, "Sheetwright_CreateXlsx", b.createXlsx) && Bind(b, file, "Sheetwright_OpenXlsx", b.openXlsx) &&
                    Bind(b, file, "Sheetwright_CreateXls", b.createXls) && Bind(b, file, "Sheetwright_OpenXls", b.openXls) &&
                    Bind(b, file, "Sheetwright_CreateSheet", b.createSheet) &&
                    Bind(b, file, "Sheetwright_GetSheetsCount", b.getSheetsCount) &&
                    Bind(b, file, "Sheetwright_GetRowsCount", b.getRowsCount) &&
                    Bind(b, file, "Sheetwright_GetCellsCount", b.getCellsCount) &&
                    Bind(b, file, "Sheetwright_SetCellValue", b.setCellValue) &&
                    Bind(b, file, "Sheetwright_GetCellValue", b.getCellValue) && Bind(b, file, "Sheetwright_SaveXlsx", b.saveXlsx) &&
                    Bind(b, file, "Sheetwright_SetExceptionMessageEnable", b.setExceptionMessageEnable) &&
                    Bind(b, file, "Sheetwright_CloseWorkbook", b.closeWorkbook);
    if (ok) b.state = 1;
    return b.state;
}

// The check comes first because it may be what loads the library; until then the pointer is null.
// The three calls below follow the same pattern.
int CreateXlsx(const WCHAR* path, int option) {
    MY_ASSERT(Check_Dll_Valid() == 1, "no usable workbook library");
    return Binding().createXlsx(path, option);
}
int OpenXlsx(const WCHAR* path, int option) {
    MY_ASSERT(Check_Dll_Valid() == 1, "no usable workbook library");
    return Binding().openXlsx(path, option);
}
int CreateXls(const WCHAR* path, int option) {
    MY_ASSERT(Check_Dll_Valid() == 1, "no usable workbook library");
    return Binding().createXls(path, option);
}
int OpenXls(const WCHAR* path, int option) {
    MY_ASSERT(Check_Dll_Valid() == 1, "no usable workbook library");
    return Binding().openXls(path, option);
}
int CreateSheet(int handle) { return Bound().createSheet(handle); }
int GetSheetsCount(int handle) { return Bound().getSheetsCount(handle); }
int GetRowsCount(int handle, int sheet) { return Bound().getRowsCount(handle, sheet); }
int GetCellsCount(int handle, int sheet, int row) { return Bound().getCellsCount(handle, sheet, row); }
int SetCellValue(int handle, int sheet, int row, int col, const WCHAR* text) {
    return Bound().setCellValue(handle, sheet, row, col, text);
}
int GetCellValue(int handle, int sheet, int row, int col, WCHAR* buffer, int size) {
    return Bound().getCellValue(handle, sheet, row, col, buffer, size);
}
int SaveXlsx(int handle) { return Bound().saveXlsx(handle); }
int SetExceptionMessageEnable(int enable) { return Bound().setExceptionMessageEnable(enable); }
int CloseWorkbook(int handle) { return Bound().closeWorkbook(handle); }

// Finds the length by trying: the room doubles from 100 until the library returns a length instead
// of a negative value. A cell of 300 units fails at 100 and 200 and fits at 400. The last try has
// room for 102,400 units; after that text is emptied and the result is 0.
int GetCellValueString(int handle, int sheet, int row, int col, CMyStringW& text) {
    // A cell holds at most 32,767 units: a buffer beyond that which is still
    // too small means the library refuses the cell, not that it is longer.
    for (int room = 100; room <= (1 << 17); room *= 2) {
        WCHAR* buf = text.GetBufferSetLength(room);
        // The extra unit is for the terminating null, which the buffer has beyond its room units.
        const int n = GetCellValue(handle, sheet, row, col, buf, room + 1);
        if (n >= 0) {
            text.SetNull(n);
            return 1;
        }
    }
    text.Empty();
    return 0;
}

namespace {

// Once create has given a handle, each way out must close it, or the workbook stays open in the
// library. The first cell refused ends the write before anything is saved.
int WriteBook(const WCHAR* path, int sheet, const CSheet& table, int option, tPathFun create) {
    if (Check_Dll_Valid() != 1 || path == nullptr) return 0;
    const int h = create(path, option);
    if (h == -1) return 0;
    CSheet& rows = const_cast<CSheet&>(table);  // read only: counts and cells of present rows
    for (int r = 0; r < rows.Get_Row_Count(); ++r) {
        // An absent row has 0 cells, so Get_Cell is never reached for it and the caller's sheet
        // does not grow.
        for (int c = 0; c < rows.Get_Cell_Count(r); ++c) {
            if (SetCellValue(h, sheet, r, c, rows.Get_Cell(r, c)) != 1) {
                CloseWorkbook(h);
                return 0;
            }
        }
    }
    int saved = 0;
    // Ten attempts with a pause before all but the first: a target that stays held costs about 900
    // ms before the result is 0.
    for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
        if (attempt > 0) usleep(100000);
        saved = SaveXlsx(h) == 1;
    }
    CloseWorkbook(h);
    return saved;
}

// The table is cleared before the open, so a workbook that can't be opened leaves it empty.
int ReadBook(const WCHAR* path, int sheet, CSheet& table, int option, tPathFun open) {
    table.Clear_Sheet();
    const int h = open(path, option);
    if (h == -1) return 0;
    const int rows = GetRowsCount(h, sheet);
    for (int r = 0; r < rows; ++r) {
        const int cells = GetCellsCount(h, sheet, r);
        // table(r, c) grows the sheet as cells arrive. A row without cells never gets there:
        // between filled rows it becomes an absent row, and at the end of the worksheet it isn't
        // counted.
        for (int c = 0; c < cells; ++c) GetCellValueString(h, sheet, r, c, table(r, c));
    }
    CloseWorkbook(h);
    return 1;
}

}  // namespace

int Sheet2Xlsx(const WCHAR* path, int sheet, const CSheet& table, int option) {
    // WriteBook checks again, but this check can't be dropped: createXlsx is read as an argument
    // before WriteBook runs, and is null until the library is bound.
    if (Check_Dll_Valid() != 1) return 0;
    return WriteBook(path, sheet, table, option, Binding().createXlsx);
}

int Sheet2Xls(const WCHAR* path, int sheet, const CSheet& table, int option) {
    if (Check_Dll_Valid() != 1) return 0;
    return WriteBook(path, sheet, table, option, Binding().createXls);
}

int Xlsx2Sheet(const WCHAR* path, int sheet, CSheet& table, int option) {
    if (Check_Dll_Valid() != 1 || path == nullptr) return 0;
    return ReadBook(path, sheet, table, option, Binding().openXlsx);
}

int Xls2Sheet(const WCHAR* path, int sheet, CSheet& table, int option) {
    if (Check_Dll_Valid() != 1) {
        TraceLog2File(__FUNCTION__, __LINE__, u"CSheetwright 加载 dll 失败 .");
        return 0;
    }
    if (path == nullptr) return 0;
    return ReadBook(path, sheet, table, option, Binding().openXls);
}

}  // namespace CSheetwright
