// C_CSV_File: CSV text form of a CSheet, in memory and on disk.
//
// Written form (docs/arch/persist.md, "CSV"): GB18030 without byte-order
// mark; rows separated by CR LF, none after the last row; a row without cells
// writes nothing; cells separated by one comma. A cell is enclosed in
// quotation marks, inner quotation marks doubled, when it contains '"', ','
// LF or CR, or begins with a space or tab: the reader drops blanks at the
// start of an unquoted cell and a CR at the end of a row, so such a cell
// would not read back as written. A first cell whose bytes would begin the
// file with those of the UTF-8 mark (EF BB BF) is enclosed too, so that the
// file does not read back as UTF-8.
//
// Reading accepts UTF-8 with mark, UTF-16LE with or without mark and
// GB18030 (CMyFileEdit::File2Wchar). A malformed text (a quotation mark
// inside an unquoted cell, characters other than blanks after a closing
// quotation mark, a stray LF) makes the parse return 0; the rows parsed so
// far stay in the sheet. A quoted cell that is never closed keeps its text.
//
// Thread safety: every conversion is static and may run on several threads
// at once; the caller keeps other threads away from the sheet and the bytes
// of a running conversion.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/sheet.h"
#include "platform/win/cstring.h"

class C_CSV_File {
public:
    C_CSV_File() = default;

    // Stores the path for Load_File/Save_File (no check, no file access).
    void Set_FilePath(const WCHAR* path) { m_strFilePath = path; }
    // File2Sheet / Sheet2File with the stored path.
    int Load_File(CSheet& sheet) { return File2Sheet(m_strFilePath, sheet); }
    int Save_File(CSheet& sheet) { return Sheet2File(m_strFilePath, sheet); }

    // Reads the whole file (CMyFileEdit::ImportFile, which first restores an
    // interrupted save) and parses it in parallel when large. 0 when the file
    // cannot be read (the sheet is untouched) or the text is malformed.
    static int File2Sheet(const WCHAR* path, CSheet& sheet);
    // Writes the sheet's CSV bytes with CMyFileEdit::ExportFile; its result
    // (1 written, 0 failed: the previous content stays recoverable).
    static int Sheet2File(const WCHAR* path, CSheet& sheet);
    // Decodes bytes and parses them into sheet (cleared first). parallel == 1
    // parses texts of 1000 rows or more on one worker per processor. 1 parsed
    // (also an empty text), 0 malformed.
    static int Bin2Sheet(const CMyArray<char>& bytes, CSheet& sheet, int parallel);
    // The same on wide text.
    static int Str2Sheet(const CMyStringW& text, CSheet& sheet, int parallel);
    // Replaces bytes by the sheet's CSV bytes.
    static void Sheet2Bin(CSheet& sheet, CMyArray<char>& bytes);
    // Parses n units of text into sheet with row buffers from pool (internal).
    static int ParseText(const WCHAR* text, int n, CSheet& sheet, int parallel, void* pool);

private:
    // Creates rows 0 .. n - 1 of sheet (on the parsing thread, before workers run).
    static void CreateRows(CSheet& sheet, int n);
public:
    // Gives row room for cells cells (internal, for the row parser).
    static void ReserveCells(CSheet& sheet, int row, int cells);

    CString m_strFilePath;
};
