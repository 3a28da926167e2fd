// One fuzz input through the CSV reader, shared by the libFuzzer target
// (fuzz/csv_fuzz.cpp) and the replay test of the inputs kept under
// basekit/persist/testdata/fuzz/csv/.
//
// The input is the bytes of a CSV file in any of the encodings the reader
// accepts. Invariants: the serial and the parallel parse agree; a text that
// parses writes a form that parses again to the same cells and writes the
// same bytes again; no crash, no report, no leak. The sheets are compared
// compressed: the written form cannot tell empty cells and rows at the end
// from none (a text ending in CR LF reads without a last, empty row). A
// sheet holding a character that GB18030 does not carry (a lone surrogate, or
// a private-use character like U+E818, from UTF-16 input) skips the
// written-form checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "basekit/containers/myarray.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "platform/win/textconv.h"

namespace csvfuzz {

// Whether GB18030, the written form's encoding, carries every cell's text:
// a lone surrogate, or a private-use character the converter cannot encode,
// is replaced on writing.
inline bool CarriesEveryCharacter(CSheet& sheet) {
    for (int r = 0; r < sheet.Get_Row_Count(); ++r)
        for (int c = 0; c < sheet.Get_Cell_Count(r); ++c) {
            const CMyStringW& cell = sheet.Get_Cell(r, c);
            const std::u16string_view text(cell.GetBuffer(), static_cast<size_t>(cell.GetLength()));
            if (CodePageToUtf16(CP_GB18030, Utf16ToCodePage(CP_GB18030, text)) != text) return false;
        }
    return true;
}

}  // namespace csvfuzz

// "" when every invariant holds, else what broke.
inline std::string RunCsvFuzzInput(const uint8_t* data, size_t size) {
    CMyArray<char> bytes;
    bytes.SetArraySize(static_cast<int>(size));
    for (size_t i = 0; i < size; ++i) bytes[static_cast<__int64>(i)] = static_cast<char>(data[i]);
    CSheet serial, parallel;
    const int ok = C_CSV_File::Bin2Sheet(bytes, serial, 0);
    if (ok != 0 && ok != 1) return "serial parse answered " + std::to_string(ok);
    if (C_CSV_File::Bin2Sheet(bytes, parallel, 1) != ok) return "serial and parallel parse disagree on the result";
    if (!ok) return "";
    if (!(serial == parallel)) return "serial and parallel parse give different sheets";
    serial.Hash();
    if (!csvfuzz::CarriesEveryCharacter(serial)) return "";
    serial.Compress();
    CMyArray<char> written;
    C_CSV_File::Sheet2Bin(serial, written);
    CSheet again;
    if (C_CSV_File::Bin2Sheet(written, again, 0) != 1) return "the written form does not parse";
    again.Compress();
    if (!(again == serial)) return "the written form reads back to other cells";
    CMyArray<char> rewritten;
    C_CSV_File::Sheet2Bin(again, rewritten);
    if (rewritten.GetSize() != written.GetSize() ||
        (written.GetSize() > 0 && std::string(written.GetData(), written.GetSize()) !=
                                      std::string(rewritten.GetData(), rewritten.GetSize())))
        return "the written form writes different bytes when read back";
    again.Remove_Empty_Row();
    return "";
}
