// Sheetwright: the workbook library the spreadsheet bridge loads at run time
// (libSheetwright.so, "Sheetwright.dll" in the system's code). Workbooks are
// addressed by handles; worksheets, rows and cells by indexes from 0; texts
// are UTF-16 (char16_t), zero-terminated.
//
// xlsx is written with libxlsxwriter into a temporary file beside the
// target and renamed over it on success; it is read by our own reader over
// minizip and expat. xls is read through libfreexl; nothing writes xls, so
// CreateXls gives -1. A save fails while another process holds an exclusive
// flock on the target ("open in another program").
//
// Every call is thread-safe: handles live in one table under a lock.
#pragma once

extern "C" {

// A new workbook with one empty worksheet, saved to path by SaveXlsx; -1 when path is null.
int Sheetwright_CreateXlsx(const char16_t* path, int option);
// Reads the xlsx file; -1 when it cannot be read (missing, not a workbook,
// malformed XML, a member above 256 MiB, a cell beyond the format's limits,
// cells that would take more than 512 MiB in memory, memory run out).
int Sheetwright_OpenXlsx(const char16_t* path, int option);
// No xls writer exists: -1 (traced once).
int Sheetwright_CreateXls(const char16_t* path, int option);
// Reads the xls file; -1 when it cannot be read.
int Sheetwright_OpenXls(const char16_t* path, int option);
// Adds an empty worksheet; its index, -1 for an unknown handle.
int Sheetwright_CreateSheet(int handle);
// -1 for an unknown handle or worksheet.
int Sheetwright_GetSheetsCount(int handle);
int Sheetwright_GetRowsCount(int handle, int sheet);
int Sheetwright_GetCellsCount(int handle, int sheet, int row);
// 1 written; 0 for an unknown handle, a negative index, a row >= 1,048,576,
// a column >= 16,384 or a text over 32,767 units. A worksheet beyond the
// last adds empty ones.
int Sheetwright_SetCellValue(int handle, int sheet, int row, int col, const char16_t* text);
// Copies the cell's text with its zero into buffer (size units); returns the
// length, -1 when length + 1 > size or the handle or worksheet is unknown.
int Sheetwright_GetCellValue(int handle, int sheet, int row, int col, char16_t* buffer, int size);
// Writes the workbook to its path as xlsx; 1 saved, 0 failed (the old file stays).
int Sheetwright_SaveXlsx(int handle);
// Accepted for compatibility; returns 1.
int Sheetwright_SetExceptionMessageEnable(int enable);
// Frees the workbook; 1 freed, 0 unknown handle.
int Sheetwright_CloseWorkbook(int handle);
}
