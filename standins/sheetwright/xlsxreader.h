// The xlsx reader of the Sheetwright stand-in: worksheets in the workbook's
// order, cell texts as stored (shared strings with rich-text runs joined and
// phonetic runs skipped, inline strings, numbers, booleans and formula
// results as their stored text), _xHHHH_ escapes decoded, CR, LF, tabs and
// outer blanks kept.
#pragma once

#include <string>
#include <vector>

// Worksheets -> rows -> cells (UTF-16). Trailing empty cells are not kept.
typedef std::vector<std::vector<std::vector<std::u16string>>> SwBook;

constexpr int kSwMaxRows = 1048576;
constexpr int kSwMaxCols = 16384;

// Reads the xlsx file at path (UTF-8) into book. false, with why, when it is
// not a readable workbook: not a zip, a missing part, malformed XML, a member
// above 256 MiB uncompressed, a cell reference beyond the format's limits, or
// a book that would take more than 512 MiB held as rows of cells (its slots,
// the empty ones before each cell included, and its texts); also when memory
// runs out while reading (no std::bad_alloc leaves it). A refused read leaves
// book empty.
bool SwReadXlsx(const std::string& path, SwBook& book, std::string& why);

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string SwUtf8ToUtf16(const std::string& text);
