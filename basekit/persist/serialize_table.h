// CStructSerializeMethod_Table: the CSV-table form of the structure
// serializer, in which the engine writes its feedback and trim error files and
// the curve editor keeps its execution records.
//
// Layout (docs/arch/serialize.md, "Table"): a CSV file in C_CSV_File's
// dialect, one row per atomic value {key path, value text[, note]} in listing
// order; a list's count row "path[]" comes before its rows "path[i]"; record
// scope names are not written. Numbers are FormatDouble(v, 16) texts (the
// shortest exact text where sixteen fraction digits would lose the number),
// 64-bit integers exact decimal digits, a CBuffer "[n]" and upper-case hex.
//
// Reading finds rows by the CRC-64 of their key text (the text compared too;
// the first unconsumed match counts), so rows in another order are found. It
// also reads what CAutoSave2Table writes: FormatDoubleG numbers, "1.#INF" and
// "-1.#INF", ints truncated toward zero, "[8]" 64-bit values and "[n]HEX"
// bytes; its "CompileTime" and "Signature" rows are ignored. A count never
// exceeds the rows the table holds.
#pragma once

#include <memory>

#include "basekit/serialize/structserialize.h"

class CSheet;

class CStructSerializeMethod_Table : public CStructSerializeMethod_Base {
public:
    CStructSerializeMethod_Table();
    CStructSerializeMethod_Table(const CStructSerializeMethod_Table& other);
    ~CStructSerializeMethod_Table() override;
    CStructSerializeMethod_Base* Clone() const override { return new CStructSerializeMethod_Table(*this); }

    // The rows index (internal).
    struct CIndex;

protected:
    void OnBeginWrite() override;
    int OnEndWrite(CBuffer& out) override;
    int OnBeginRead(const CBuffer& in) override;
    int OnEndRead() override;
    int OnAtom(ESerialKind kind, void* p, const CSerializeKey& note) override;
    int OnBeginRecord() override { return 1; }
    void OnEndRecord() override {}
    int OnBeginList(int& count, int elementKind) override;
    void OnEndList() override {}

private:
    // Writing: one row {path + suffix, value[, note]}.
    void WriteRow(const char16_t* suffix, const CMyStringW& value, const CSerializeKey& note);
    // Reading: the value cell of the row of path + suffix; null when absent.
    const CMyStringW* FindRow(const char16_t* suffix);

    std::unique_ptr<CSheet> m_pSheet;
    int m_nRow = 0;
    std::unique_ptr<CIndex> m_pIndex;
};
