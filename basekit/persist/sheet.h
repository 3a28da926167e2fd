// CSheet: a table of wide-string cells, the in-memory form under the CSV
// files, the signed tables, the workbook bridge and the language table.
//
// A sheet is a list of rows; each row is a list of CMyStringW cells of its
// own length. Cells are addressed by row and cell index from 0; addressing a
// cell beyond the end grows the sheet. A row that the list grew past without
// touching it is "absent": it counts as a row and has no cells.
//
// Copies share rows: copying a sheet copies the row holders, so a cell
// written through either sheet shows in both, while rows added to or removed
// from one sheet leave the other's row list as it was.
//
// Failures: negative indexes and bad ranges raise the assertion report.
// Thread safety: none; sheets that share rows count as one object.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/smartpointer.h"

class CSheet {
public:
    typedef CMyArray<CMyStringW> tRow;
    typedef CSmartPointer<tRow, 1> tRowHolder;

    CSheet() = default;
    CSheet(const CSheet&) = default;
    CSheet& operator=(const CSheet&) = default;
    virtual ~CSheet() = default;

    // The cell (r, c), growing the sheet so that it exists (r, c >= 0).
    // Valid until that row grows, or the sheet is cleared, compressed or destroyed.
    CMyStringW& Get_Cell(int r, int c);
    CMyStringW& operator()(int r, int c) { return Get_Cell(r, c); }
    // Rows, absent rows included.
    int Get_Row_Count() const { return m_cRows.GetSize(); }
    // Cells of row r (r >= 0); 0 past the last row or for an absent row. Never grows.
    int Get_Cell_Count(int r) const;
    // Empties every cell of every present row, then leaves no rows.
    void Clear_Sheet();
    // Removes b rows from row a on (a >= 0; b == 0 removes nothing; else b >= 1
    // and a + b <= row count). Later rows move up.
    void Remove_Row(int a, int b);
    // Inserts b new empty rows before row a (0 <= a <= row count, b >= 0).
    void Insert_Row(int a, int b);
    // Drops empty cells at the end of each row, then rows without cells at
    // the end of the sheet.
    void Compress();
    // Compress, then removes every row without cells, keeping the order.
    void Remove_Empty_Row();
    // 1 when both have the same rows with equal cell texts (absent rows equal
    // rows without cells), else 0.
    int operator==(const CSheet& other) const;
    // 4 bytes: CRC-32C register from 0, no inversion, over the non-empty
    // cells (rows ascending, cells from the last to the first), each as i32
    // row, i32 cell, UTF-16LE text; little-endian. Empty sheet: 00 00 00 00.
    CMyArray<char> Hash();
    void Hash(CMyArray<char>& out) { out = Hash(); }

protected:
    // The CSV reader creates every row before its workers run, so that they
    // never register rows concurrently.
    friend class C_CSV_File;

    // Row r, creating it (and absent rows before it) when needed.
    tRow& Access_Row(int r);
    // Cell c of row, growing the row to c + 1 cells when needed.
    CMyStringW& Access_Cell(tRow& row, int c);

private:
    // Sets the row count to n; slots dropped are emptied so that later growth
    // shows new rows, never old ones.
    void SetRowCount(int n);
    static void SetCellCount(tRow& row, int n);

    CMyArray<tRowHolder> m_cRows;
};
