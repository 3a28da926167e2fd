/*
 * Reads an xlsx package into a grid of UTF-16 texts, taking each needed zip member whole into
 * memory and running it through expat with callbacks. The parts are read in the order they depend
 * on each other: relationships, then the workbook's list of worksheets, then the shared strings,
 * then the worksheets, whose cells refer to those strings by index. Values come out as the text
 * stored in the file, with no number or date formatting applied. One memory budget spans all
 * worksheets and is charged before the grid grows. The first failure ends the read, leaves its
 * reason in why and empties the book.
 */
#include "standins/sheetwright/xlsxreader.h"

#include <expat.h>
#include <unzip.h>

#include <cstring>
#include <functional>
#include <map>
#include <new>

namespace {

// Tested against the declared size and again against the bytes really unpacked. It also keeps a
// document's length within the int that XML_Parse takes.
constexpr uint64_t kMaxMember = 256ull << 20;

// The most memory the book may take as it is read: each worksheet, row and
// cell slot it holds (the empty ones before a cell included) and the units of
// each cell's text, counted as they are placed. The book is dense, so a cell
// at the last column makes 16,384 slots and a shared string is copied into
// every cell that names it: a file of some megabytes would otherwise ask for
// terabytes. The language tables this system keeps take some megabytes; a
// book near the limit has more cells than a 256 MiB worksheet member could
// hold at 16 bytes of XML for each (the smallest a cell takes).
constexpr uint64_t kMaxBook = 512ull << 20;
const char* const kBookTooLarge =
    "the worksheets' cells would take more than 512 MiB as rows of cells (cells too far apart or texts repeated)";
// Short enough to be stored without an allocation of its own.
const char* const kNoMemory = "out of memory";

// The memory the book takes so far, by the measure of kMaxBook.
struct BookBudget {
    uint64_t used = 0;
    // false when bytes more would pass the limit (and nothing is counted).
    bool Take(uint64_t bytes) {
        // Compared by subtraction because used never exceeds kMaxBook, so the difference cannot
        // wrap, whereas used + bytes could.
        if (bytes > kMaxBook - used) return false;
        used += bytes;
        return true;
    }
};

// The local part of an expat namespace name "uri|local".
const char* Local(const char* name) {
    // The last bar is the separator, since the namespace part may itself contain one. The result
    // points into expat's own string and lasts no longer than the callback.
    const char* bar = std::strrchr(name, '|');
    return bar ? bar + 1 : name;
}

bool HasNamespace(const char* name) { return std::strchr(name, '|') != nullptr; }

// atts is expat's list of names and values in turn, ended by null. The namespaced flag has to
// match as well: an attribute written r:id arrives as uri|id and is found only with true, a plain
// id only with false. Gives null when there is no match.
const char* Attr(const char** atts, const char* local, bool namespaced = false) {
    for (int i = 0; atts[i]; i += 2) {
        if (std::strcmp(Local(atts[i]), local) == 0 && HasNamespace(atts[i]) == namespaced) return atts[i + 1];
    }
    return nullptr;
}

// One XML document parsed with callbacks; false on malformed XML or when a
// callback set failed.
struct Parser {
    // Any of the three callbacks may stay unset. They receive local names, so the prefixes a file
    // uses do not matter.
    std::function<void(const char*, const char**)> start;
    std::function<void(const char*)> end;
    std::function<void(const char*, int)> text;
    bool failed = false;
    std::string why;
    // Set only while Parse runs, so Fail and OutOfMemory may be called only from within a
    // callback.
    XML_Parser parser = nullptr;

    void Fail(const std::string& reason) {
        // The first reason is kept; later failures do not overwrite it.
        if (!failed) why = reason;
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }

    // A callback's allocation failed: no exception may cross the C parser.
    void OutOfMemory() {
        if (!failed) why = kNoMemory;
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }

    template <class Call>
    static void Guarded(void* u, Call&& call) {
        auto* p = static_cast<Parser*>(u);
        // expat may still deliver some events after XML_StopParser, and they must not reach
        // callbacks whose state is already given up.
        if (p->failed) return;
        try {
            call(*p);
        } catch (const std::bad_alloc&) {
            p->OutOfMemory();
        }
    }

    bool Parse(const std::string& doc) {
        parser = XML_ParserCreateNS(nullptr, '|');
        if (!parser) {
            why = kNoMemory;
            return false;
        }
        // The handlers are lambdas without captures, as a C function pointer requires, so the
        // object reaches them through the user data.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(
            parser,
            [](void* u, const XML_Char* n, const XML_Char** a) {
                Guarded(u, [&](Parser& p) {
                    if (p.start) p.start(Local(n), a);
                });
            },
            [](void* u, const XML_Char* n) {
                Guarded(u, [&](Parser& p) {
                    if (p.end) p.end(Local(n));
                });
            });
        XML_SetCharacterDataHandler(parser, [](void* u, const XML_Char* s, int len) {
            Guarded(u, [&](Parser& p) {
                if (p.text) p.text(s, len);
            });
        });
        // The whole document goes in as one final piece, so a document that ends too early is an
        // error here.
        const bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
        // Read before the parser is freed, because the code is kept in it.
        const XML_Error error = ok ? XML_ERROR_NONE : XML_GetErrorCode(parser);
        XML_ParserFree(parser);
        parser = nullptr;
        // Stopping the parser from a callback also makes XML_Parse report an error. failed is
        // already set then, and the callback's own reason is kept.
        if (!ok && !failed) {
            failed = true;
            if (error == XML_ERROR_NO_MEMORY) why = kNoMemory;
            else why = std::string("malformed XML: ") + XML_ErrorString(error);
        }
        return ok && !failed;
    }
};

// Reads one zip member; false when absent, too large or unreadable.
bool ReadMember(unzFile zf, const std::string& name, std::string& out, std::string& why) {
    // The last argument asks for a case-sensitive match of the name.
    if (unzLocateFile(zf, name.c_str(), 1) != UNZ_OK) {
        why = "no member " + name;
        return false;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        why = "member " + name + " unreadable";
        return false;
    }
    // Refuses by the declared size before anything is unpacked.
    if (info.uncompressed_size > kMaxMember) {
        why = "member " + name + " above 256 MiB";
        return false;
    }
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
        why = "member " + name + " unreadable";
        return false;
    }
    out.clear();
    char buf[65536];
    int n;
    bool ok = true;
    while ((n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > kMaxMember) {  // the size field may lie
            why = "member " + name + " above 256 MiB";
            ok = false;
            break;
        }
    }
    // The loop ends with 0 at the end of the member and with a negative number on a read error.
    if (n < 0) ok = false;
    // Closing reports a checksum mismatch once all the data has been read, so a damaged member is
    // refused even though its bytes could be unpacked.
    if (unzCloseCurrentFile(zf) != UNZ_OK) ok = false;
    // Keeps the size message set in the loop. This relies on why being empty on entry, which holds
    // because ReadBook stops at its first failure.
    if (!ok && why.empty()) why = "member " + name + " unreadable";
    return ok;
}

// The digit's value, or -1 for any other character.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes _xHHHH_ escapes (the format's way of storing control characters).
std::u16string Unescape(const std::string& utf8) {
    std::u16string s = SwUtf8ToUtf16(utf8), out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Example: _x0041_ goes through v = 0, 0, 4, 65 and gives A. The 6 skipped units and the
        // loop's own step pass all 7. Output is not scanned again, so _x005F_x0041_ gives the text
        // _x0041_ and not A.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            int v = 0;
            bool hex = true;
            for (int k = 2; k < 6; ++k) {
                // The range test comes before the narrowing cast, which could otherwise turn a
                // unit such as U+0141 into the letter A.
                const int d = s[i + k] < 128 ? Hex(static_cast<char>(s[i + k])) : -1;
                hex = hex && d >= 0;
                v = v * 16 + (d < 0 ? 0 : d);
            }
            if (hex) {
                out += static_cast<char16_t>(v);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The zip path of a relationship target seen from the xl/ folder.
std::string PartPath(const std::string& target) {
    // An absolute target counts from the package root; zip member names have no leading slash.
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string base = "xl/" + target;
    // Resolve "../" pieces; one above the root stays at the root (which
    // leaves "/../" at the start when an empty piece followed it).
    size_t p;
    // Each pass removes one folder with the ".." after it: xl/a/../b becomes xl/b, and
    // xl/../x/a.xml becomes x/a.xml. At least the four characters of the piece go each time, so
    // the loop ends.
    while ((p = base.find("/../")) != std::string::npos) {
        // At p == 0 there is no folder before the piece, and p - 1 would wrap around.
        const size_t prev = p == 0 ? std::string::npos : base.rfind('/', p - 1);
        base.erase(prev == std::string::npos ? 0 : prev + 1, p + 4 - (prev == std::string::npos ? 0 : prev + 1));
    }
    return base;
}

// Splits a reference such as AB12 into indexes from 0. The letters count in base 26 with A as 1: A
// gives 1, B gives 1 * 26 + 2 = 28, so the column is 27 and the row 11. Lower-case letters, a
// missing part, row 0 and trailing characters are refused, and row and col are then left
// unchanged.
bool ParseCellRef(const char* ref, int& row, int& col) {
    int c = 0, r = 0, i = 0;
    for (; ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        c = c * 26 + (ref[i] - 'A' + 1);
        // Tested after each letter, and the row after each digit, so a long run of either is
        // refused before the int can overflow.
        if (c > kSwMaxCols) return false;
    }
    if (i == 0) return false;
    int digits = 0;
    for (; ref[i] >= '0' && ref[i] <= '9'; ++i, ++digits) {
        r = r * 10 + (ref[i] - '0');
        if (r > kSwMaxRows) return false;
    }
    if (digits == 0 || ref[i] != 0 || r < 1) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// Walks a worksheet's XML as a small state machine. The start callback tracks the position and
// which element is open, the text callback collects characters, and the end of a cell resolves its
// text and places it in rows. The callbacks share the locals below by reference, which works
// because Parse returns before these go out of scope.
bool ReadSheet(const std::string& doc, const std::vector<std::u16string>& shared,
               std::vector<std::vector<std::u16string>>& rows, BookBudget& budget, std::string& why) {
    Parser p;
    // The position of the latest row and cell. Both start at -1, so that counting up for elements
    // without a reference begins at 0.
    int row = -1, col = -1;
    std::string type, value, inlineText;
    bool inV = false, inIs = false, inT = false, inCell = false;
    int rph = 0;
    p.start = [&](const char* n, const char** a) {
        if (!std::strcmp(n, "row")) {
            const char* r = Attr(a, "r");
            if (r) {
                const long v = std::strtol(r, nullptr, 10);
                if (v < 1 || v > kSwMaxRows) return p.Fail("row number out of range");
                row = static_cast<int>(v - 1);
            } else {
                // A row without a number follows the one before it.
                ++row;
            }
            col = -1;
        } else if (!std::strcmp(n, "c")) {
            inCell = true;
            const char* r = Attr(a, "r");
            if (r) {
                int rr, cc;
                if (!ParseCellRef(r, rr, cc)) return p.Fail(std::string("bad cell reference ") + r);
                // A cell's own reference wins over the number of the row element around it.
                row = rr;
                col = cc;
            } else {
                if (row < 0) row = 0;
                // A cell without a reference sits right of the previous one: after C1 comes column
                // index 3.
                if (++col >= kSwMaxCols) return p.Fail("column out of range");
            }
            const char* t = Attr(a, "t");
            // Only s and inlineStr are treated specially at the end of the cell. Other types,
            // numbers and booleans included, take the text of v as it stands.
            type = t ? t : "n";
            value.clear();
            inlineText.clear();
        } else if (inCell && !std::strcmp(n, "v")) {
            inV = true;
        } else if (inCell && !std::strcmp(n, "is")) {
            inIs = true;
        } else if (inIs && !std::strcmp(n, "rPh")) {
            // Phonetic runs contain t elements of their own, whose text is a reading aid and not
            // part of the cell. Counted as a depth, so text is taken again only when the outermost
            // run has closed.
            ++rph;
        } else if (inIs && !std::strcmp(n, "t")) {
            inT = true;
        }
    };
    p.text = [&](const char* s, int len) {
        // Appends because expat may deliver one text in several pieces.
        if (inV) value.append(s, static_cast<size_t>(len));
        else if (inT && rph == 0) inlineText.append(s, static_cast<size_t>(len));
    };
    p.end = [&](const char* n) {
        if (!std::strcmp(n, "v")) {
            inV = false;
        } else if (!std::strcmp(n, "t")) {
            inT = false;
        } else if (!std::strcmp(n, "rPh")) {
            if (rph > 0) --rph;
        } else if (!std::strcmp(n, "is")) {
            inIs = false;
        } else if (!std::strcmp(n, "c") && inCell) {
            inCell = false;
            std::u16string text;
            if (type == "s") {
                char* endp = nullptr;
                const long idx = std::strtol(value.c_str(), &endp, 10);
                // strtol gives 0 for an empty text, so that case needs its own test or it would
                // name the first shared string. *endp != 0 refuses digits followed by anything
                // else.
                if (value.empty() || *endp != 0 || idx < 0 || idx >= static_cast<long>(shared.size()))
                    return p.Fail("shared string index out of range");
                text = shared[static_cast<size_t>(idx)];
            } else if (type == "inlineStr") {
                text = Unescape(inlineText);
            } else {
                text = Unescape(value);
            }
            if (text.empty()) return;  // an empty (styled) cell adds nothing
            const size_t r = static_cast<size_t>(row), c = static_cast<size_t>(col);
            // Counts the text's units and only the slots this cell adds. With 24-byte rows and
            // 32-byte strings, a first text abc at C2 costs 6 + 2 * 24 + 3 * 32 = 150 bytes. A
            // second cell at the same position replaces the first, but its text is counted on top.
            uint64_t bytes = 2 * static_cast<uint64_t>(text.size());
            if (r >= rows.size()) bytes += (r + 1 - rows.size()) * sizeof(rows[0]);
            const size_t have = r < rows.size() ? rows[r].size() : 0;
            if (c >= have) bytes += (c + 1 - have) * sizeof(std::u16string);
            // Must come before the resizes below: one distant reference could otherwise claim the
            // memory before the limit is seen.
            if (!budget.Take(bytes)) return p.Fail(kBookTooLarge);
            // Grows only when needed, so cells and rows may come in any order.
            if (row >= static_cast<int>(rows.size())) rows.resize(static_cast<size_t>(row) + 1);
            auto& cells = rows[static_cast<size_t>(row)];
            if (col >= static_cast<int>(cells.size())) cells.resize(static_cast<size_t>(col) + 1);
            cells[static_cast<size_t>(col)] = std::move(text);
        }
    };
    const bool ok = p.Parse(doc);
    if (!ok) why = p.why;
    return ok;
}

}  // namespace

// Decodes UTF-8 without ever failing: a byte that cannot be decoded becomes U+FFFD and reading
// goes on. n is the number of bytes used up and is at least 1, so the loop always advances.
std::u16string SwUtf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        int n;
        if (b < 0x80) c = b, n = 1;
        else if ((b & 0xE0) == 0xC0) c = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0) c = b & 0x0F, n = 3;
        else if ((b & 0xF8) == 0xF0) c = b & 0x07, n = 4;
        else c = 0xFFFD, n = 1;
        if (n > 1) {
            if (i + n > s.size()) {
                // The sequence runs past the end of the text. Only its lead byte is replaced here;
                // the bytes left over are then looked at one by one.
                c = 0xFFFD, n = 1;
            } else {
                for (int k = 1; k < n; ++k) {
                    const unsigned char cb = static_cast<unsigned char>(s[i + k]);
                    if ((cb & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        // Uses up only the bytes before the offending one, which is then read as a
                        // new start: C3 41 gives U+FFFD and then A.
                        n = k;
                        break;
                    }
                    // Each continuation byte adds 6 bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
                    c = (c << 6) | (cb & 0x3F);
                }
            }
        }
        i += static_cast<size_t>(n);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    return out;
}

namespace {

bool ReadBook(const std::string& path, SwBook& book, std::string& why) {
    unzFile zf = unzOpen64(path.c_str());
    if (!zf) {
        why = "not a zip file";
        return false;
    }
    // Closes the zip on every way out, an exception from a failed allocation included.
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zf};
    std::string doc;
    // Relationships of the workbook part: id -> (type, part path).
    std::map<std::string, std::pair<std::string, std::string>> rels;
    if (!ReadMember(zf, "xl/_rels/workbook.xml.rels", doc, why)) return false;
    {
        Parser p;
        p.start = [&](const char* n, const char** a) {
            if (std::strcmp(n, "Relationship") != 0) return;
            const char* id = Attr(a, "Id");
            const char* target = Attr(a, "Target");
            const char* type = Attr(a, "Type");
            // An entry without an id or a target is passed over, and a repeated id keeps the later
            // one.
            if (id && target) rels[id] = {type ? type : "", PartPath(target)};
        };
        if (!p.Parse(doc)) {
            why = p.why;
            return false;
        }
    }
    std::vector<std::string> sheetParts;
    if (!ReadMember(zf, "xl/workbook.xml", doc, why)) return false;
    {
        Parser p;
        p.start = [&](const char* n, const char** a) {
            if (std::strcmp(n, "sheet") != 0) return;
            // Asks for the namespaced id, the one that names a relationship.
            const char* rid = Attr(a, "id", true);
            auto it = rid ? rels.find(rid) : rels.end();
            if (it == rels.end()) return p.Fail("a worksheet without its relationship");
            // The order of the sheet elements decides the worksheet indexes, whatever the parts
            // are called.
            sheetParts.push_back(it->second.second);
        };
        if (!p.Parse(doc)) {
            why = p.why;
            return false;
        }
    }
    std::vector<std::u16string> shared;
    std::string sharedPart;
    for (auto& r : rels) {
        const std::string& type = r.second.first;
        // Only the end of the type is compared (14 characters), because the address before it
        // differs between the two variants of the format.
        if (type.size() >= 14 && type.compare(type.size() - 14, 14, "/sharedStrings") == 0) sharedPart = r.second.second;
    }
    // A workbook may have no shared strings. The list then stays empty, and a cell that refers to
    // one fails the index test in ReadSheet.
    if (!sharedPart.empty()) {
        if (!ReadMember(zf, sharedPart, doc, why)) return false;
        Parser p;
        bool inSi = false, inT = false;
        int rph = 0;
        std::string text;
        // An entry's index is its position, so an empty si is added as well. Formatted text is
        // split over several t elements of one si, and these are joined because text is cleared
        // only when an si starts.
        p.start = [&](const char* n, const char**) {
            if (!std::strcmp(n, "si")) inSi = true, text.clear();
            else if (inSi && !std::strcmp(n, "rPh")) ++rph;
            else if (inSi && !std::strcmp(n, "t")) inT = true;
        };
        p.text = [&](const char* s, int len) {
            if (inT && rph == 0) text.append(s, static_cast<size_t>(len));
        };
        p.end = [&](const char* n) {
            if (!std::strcmp(n, "t")) inT = false;
            else if (!std::strcmp(n, "rPh")) rph > 0 ? --rph : 0;
            else if (!std::strcmp(n, "si")) inSi = false, shared.push_back(Unescape(text));
        };
        if (!p.Parse(doc)) {
            why = p.why;
            return false;
        }
    }
    book.clear();
    BookBudget budget;
    for (const std::string& part : sheetParts) {
        // Charges for the worksheet's own slot, so a long list of empty worksheets counts as well.
        if (!budget.Take(sizeof(SwBook::value_type))) {
            why = kBookTooLarge;
            return false;
        }
        if (!ReadMember(zf, part, doc, why)) return false;
        book.emplace_back();
        if (!ReadSheet(doc, shared, book.back(), budget, why)) return false;
    }
    return true;
}

}  // namespace

bool SwReadXlsx(const std::string& path, SwBook& book, std::string& why) {
    bool ok = false;
    try {
        ok = ReadBook(path, book, why);
    } catch (const std::bad_alloc&) {
        // The book goes first, which gives the reason room; the longer one
        // may still not fit.
        SwBook().swap(book);
        try {
            why = "out of memory reading the workbook";
        } catch (const std::bad_alloc&) {
            why = kNoMemory;
        }
        return false;
    }
    // A refused read holds nothing: a book stopped at its limit would keep
    // its memory until the caller drops it.
    if (!ok) SwBook().swap(book);
    return ok;
}
