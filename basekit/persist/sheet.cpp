/*
 * Stores a ragged table of text cells that grows on demand: Access_Row and Access_Cell enlarge it
 * up to the position asked for, and Get_Cell is built on both. A row slot may stay absent (holder
 * 0), which counts as a row of no cells, so code that reaches into a row first checks the holder
 * or its cell count. Shrinking goes through SetRowCount and SetCellCount, which also clear what is
 * dropped.
 */
#include "basekit/persist/sheet.h"

#include "basekit/buffers/crc32c.h"
#include "basekit/hooks/vcdumpmessage.h"

CSheet::tRow& CSheet::Access_Row(int r) {
    MY_ASSERT(r >= 0);
    if (r >= m_cRows.GetSize()) SetRowCount(r + 1);
    tRowHolder& holder = m_cRows[r];
    if (holder == 0) holder = tRowHolder(1);
    return *holder;
}

CMyStringW& CSheet::Access_Cell(tRow& row, int c) {
    MY_ASSERT(c >= 0);
    if (c >= row.GetSize()) SetCellCount(row, c + 1);
    return row[c];
}

CMyStringW& CSheet::Get_Cell(int r, int c) {
    MY_ASSERT(r >= 0);
    MY_ASSERT(c >= 0);
    return Access_Cell(Access_Row(r), c);
}

int CSheet::Get_Cell_Count(int r) const {
    MY_ASSERT(r >= 0);
    if (r >= m_cRows.GetSize()) return 0;
    const tRowHolder& holder = m_cRows[r];
    return holder == 0 ? 0 : holder->GetSize();
}

void CSheet::SetRowCount(int n) {
    // CMyArray keeps dropped elements in its storage; release them now so that
    // a later growth starts from absent rows.
    for (int i = n; i < m_cRows.GetSize(); ++i) m_cRows[i] = 0;
    m_cRows.SetArraySize(n);
}

void CSheet::SetCellCount(tRow& row, int n) {
    for (int i = n; i < row.GetSize(); ++i) row[i].Empty();
    row.SetArraySize(n);
}

void CSheet::Clear_Sheet() {
    for (int i = 0; i < m_cRows.GetSize(); ++i) {
        if (m_cRows[i] != 0) SetCellCount(*m_cRows[i], 0);
    }
    SetRowCount(0);
}

void CSheet::Remove_Row(int a, int b) {
    MY_ASSERT(a >= 0);
    if (b == 0) return;
    MY_ASSERT(b >= 1);
    MY_ASSERT(a + b <= m_cRows.GetSize());
    const int n = m_cRows.GetSize();
    // Ascending order never overwrites a row still to be moved: with 5 rows, removing 2 at 1 moves
    // 3 to 1, then 4 to 2.
    for (int s = a + b; s < n; ++s) m_cRows[s - b] = std::move(m_cRows[s]);
    SetRowCount(n - b);
}

void CSheet::Insert_Row(int a, int b) {
    MY_ASSERT(a >= 0);
    MY_ASSERT(a <= m_cRows.GetSize());
    MY_ASSERT(b >= 0);
    if (b == 0) return;
    const int n = m_cRows.GetSize();
    m_cRows.SetArraySize(n + b);
    // From the end down, since source and target can overlap: with 4 rows, inserting 2 at 1 moves
    // 3 to 5, 2 to 4, 1 to 3. Starting with 1 would overwrite row 3.
    for (int s = n - 1; s >= a; --s) m_cRows[s + b] = std::move(m_cRows[s]);
    for (int i = a; i < a + b; ++i) m_cRows[i] = 0;
}

void CSheet::Compress() {
    for (int i = 0; i < m_cRows.GetSize(); ++i) {
        if (m_cRows[i] == 0) continue;  // an absent row has no cells already
        tRow& row = *m_cRows[i];
        int n = row.GetSize();
        while (n > 0 && row[n - 1].GetLength() == 0) --n;
        SetCellCount(row, n);
    }
    // Only trailing empty rows go; an empty one between filled rows stays, so row numbers hold.
    int n = m_cRows.GetSize();
    while (n > 0 && Get_Cell_Count(n - 1) == 0) --n;
    SetRowCount(n);
}

void CSheet::Remove_Empty_Row() {
    // Needed first: it turns rows of only empty texts into rows of no cells, which the count test
    // below recognizes.
    Compress();
    int kept = 0;
    for (int i = 0; i < m_cRows.GetSize(); ++i) {
        if (Get_Cell_Count(i) == 0) continue;
        if (kept != i) m_cRows[kept] = std::move(m_cRows[i]);
        ++kept;
    }
    SetRowCount(kept);
}

int CSheet::operator==(const CSheet& other) const {
    if (Get_Row_Count() != other.Get_Row_Count()) return 0;
    for (int i = 0; i < Get_Row_Count(); ++i) {
        const int n = Get_Cell_Count(i);
        if (n != other.Get_Cell_Count(i)) return 0;
        for (int j = 0; j < n; ++j) {
            if (!((*m_cRows[i])[j] == (*other.m_cRows[i])[j])) return 0;
        }
    }
    return 1;
}

CMyArray<char> CSheet::Hash() {
    static const CCrc32_X86& crc = *new CCrc32_X86;  // used at process end too: never destroyed
    unsigned reg = 0;
    const int rows = Get_Row_Count();
    for (int i = 0; i < rows; ++i) {
        const int cells = Get_Cell_Count(i);
        for (int j = cells - 1; j >= 0; --j) {
            const CMyStringW& cell = (*m_cRows[i])[j];
            const int len = cell.GetLength();
            // Empty cells add nothing, so Compress leaves the hash unchanged, although operator==
            // may tell the sheet before and after it apart.
            if (len == 0) continue;
            const int32_t pos[2] = {i, j};  // little-endian on this platform
            reg = crc.UpdateCrc32Val(reg, pos, sizeof pos);
            reg = crc.UpdateCrc32Val(reg, cell.GetBuffer(), 2 * len);
        }
    }
    CMyArray<char> out;
    out.SetArraySize(4);
    // Low byte first: 0x11223344 gives 44 33 22 11.
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((reg >> (8 * k)) & 0xFF);
    return out;
}
