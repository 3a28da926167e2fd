// CSheetwright: the spreadsheet bridge. Reads and writes workbooks (xlsx,
// xls) through the workbook library "Sheetwright.dll" (libSheetwright.so),
// loaded and bound on first use, so programs that never touch a workbook run
// without it. The environment variable ZR_SHEETWRIGHT_LIBRARY, read once,
// names another library file (tests).
//
// Without a usable library Check_Dll_Valid is 0 and every conversion gives 0;
// the state is decided once per process. Writing never deletes the old file
// first: the workbook is made and saved to a temporary file, which replaces
// the target only when the save succeeded; a target held by another program
// (an exclusive flock) is retried 10 times, 100 ms apart.
//
// Thread safety: the first check runs under a process-wide lock; the library
// keeps its workbooks under its own lock.
#pragma once

#include "basekit/containers/mystringw.h"
#include "basekit/persist/sheet.h"
#include "platform/win/wintypes.h"

namespace CSheetwright {

// 1 when the library is loaded and its calls bound, else 0 (decided once).
int Check_Dll_Valid();

// Check_Dll_Valid, then the library's call: a workbook handle, -1 on failure.
// With an unusable library: the assertion report.
int CreateXlsx(const WCHAR* path, int option);
int OpenXlsx(const WCHAR* path, int option);
int CreateXls(const WCHAR* path, int option);
int OpenXls(const WCHAR* path, int option);

// The library's calls (after Check_Dll_Valid returned 1; report otherwise).
int CreateSheet(int handle);
int GetSheetsCount(int handle);
int GetRowsCount(int handle, int sheet);
int GetCellsCount(int handle, int sheet, int row);
int SetCellValue(int handle, int sheet, int row, int col, const WCHAR* text);
int GetCellValue(int handle, int sheet, int row, int col, WCHAR* buffer, int size);
int SaveXlsx(int handle);
int SetExceptionMessageEnable(int enable);
int CloseWorkbook(int handle);

// Reads a cell of any length into text; 1 read, 0 when the library refuses.
int GetCellValueString(int handle, int sheet, int row, int col, CMyStringW& text);

// Writes table as worksheet sheet of a new workbook at path; 1 saved, 0 not
// (the file at path is then unchanged).
int Sheet2Xlsx(const WCHAR* path, int sheet, const CSheet& table, int option);
// Reads worksheet sheet into table (cleared first); 1 read, 0 not (table empty).
int Xlsx2Sheet(const WCHAR* path, int sheet, CSheet& table, int option);
// The same for xls; no xls writer exists, so Sheet2Xls gives 0.
int Sheet2Xls(const WCHAR* path, int sheet, const CSheet& table, int option);
int Xls2Sheet(const WCHAR* path, int sheet, CSheet& table, int option);

}  // namespace CSheetwright
