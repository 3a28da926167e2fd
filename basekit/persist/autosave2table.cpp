/*
 * Turns an object's field listing into key and value rows of a sheet, and reads such rows back
 * into the fields. Each value goes from an Append_Internal overload, directly or through
 * ProcessNumber or ProcessBytes, to ProcessRow, which writes or looks up one row according to the
 * mode in the shared tDataBase. A save lists the fields first and calls ProcessTableSignature
 * last, so the hash covers them; a verified load calls it first, so a refused table leaves the
 * fields untouched. Background saves go through a process-wide map of savers guarded by one mutex
 * and waited for at exit.
 */
#include "basekit/persist/autosave2table.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>

#include "basekit/buffers/aes256.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/persisttrace.h"
#include "basekit/system/myfileedit.h"

namespace {

int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Reads a number the way CMyStringW::ToDouble does, refusing what it would
// report (a second '.' in the mantissa or the exponent): table texts come
// from files. Returns false for such a text; value is NaN when no number
// stands at the start.
bool SafeToDouble(const CMyStringW& text, double& value) {
    const WCHAR* p = text.GetBuffer();
    int i = 0;
    // Pass 0 scans the mantissa and pass 1 the exponent, each with its own count of points.
    // "1.2.3" is refused at its second point, while "1.5e3" passes. The scan stops at the first
    // character that fits neither part, so trailing text is not an error here.
    for (int part = 0; part < 2; ++part) {
        if (p[i] == u'-') ++i;
        int dots = 0;
        while ((p[i] >= u'0' && p[i] <= u'9') || p[i] == u'.') {
            if (p[i] == u'.' && ++dots > 1) return false;
            ++i;
        }
        if (part == 0 && (p[i] == u'e' || p[i] == u'E')) ++i;
        else break;
    }
    if (text.GetLength() == 0) {
        value = std::nan("");
        return true;
    }
    CMyStringW::ToDouble(p, value);
    return true;
}

// Joined UTF-16LE bytes of the cipher keys, first key first.
CMyArray<char> JoinedKeys(const CAutoSave2Table::tDataBase& db) {
    CMyArray<char> bytes;
    for (int i = 0; i < db.m_cKeyStack.GetSize(); ++i) {
        const CMyStringW& k = db.m_cKeyStack[i];
        for (int j = 0; j < k.GetLength(); ++j) {
            // The low byte goes first. Saving and loading must join the same keys in the same
            // order, since these bytes are what Gen_Key receives on both sides.
            bytes.Add(static_cast<char>(k[j] & 0xFF));
            bytes.Add(static_cast<char>(k[j] >> 8));
        }
    }
    return bytes;
}

// Puts '?' for every half of a surrogate pair in the sheet's cells, as the
// GB18030 file holds them: the signature then covers what the file holds,
// and one such text cannot spoil the verification of the whole table.
void AsTheFileHoldsIt(CSheet& sheet) {
    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        for (int c = 0; c < sheet.Get_Cell_Count(r); ++c) {
            CMyStringW& cell = sheet(r, c);
            std::u16string text(cell.GetBuffer(), static_cast<size_t>(cell.GetLength()));
            bool changed = false;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF) {
                    // Steps over the low half as well, so that the next turn does not take it for
                    // a lone one. The units 'a', D800, 'b', DC00 become "a?b?", while D83D DE00
                    // stays whole.
                    ++i;  // a whole pair
                } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
                    text[i] = u'?';
                    changed = true;
                }
            }
            if (changed) cell.SetString(text.data(), static_cast<int>(text.size()));
        }
    }
}

}  // namespace

void CAutoSave2Table::CheckMode(const tDataBase& db) {
    MY_ASSERT(db.m_nMode >= 0 && db.m_nMode <= 2, "table pass mode must be 0 (save), 1 (load) or 2 (count)");
}

int CAutoSave2Table::RunCallBack() { return SaveTableFile(m_strFilePath); }

// With the prefix "pos", the name "x" gives "pos.x". A null name gives the prefix itself, which is
// how array counts ("Names[]") and array elements ("Names[0]") get their keys.
CMyStringW CAutoSave2Table::BuildKey(const tDataBase& db, const WCHAR* name) {
    if (db.m_cNameStack.GetSize() == 0) return CMyStringW(name);
    CMyStringW key(db.m_cNameStack.GetEndData());
    if (name != nullptr) key << u"." << name;
    return key;
}

CMyStringW CAutoSave2Table::KeyCell(const tDataBase& db, const WCHAR* name) {
    CMyStringW key = BuildKey(db, name);
    if (db.m_cKeyStack.GetSize() == 0) return key;
    // The checksum runs on from the name through each key in stack order, counting two bytes per
    // UTF-16 unit. A load computes the same cell again and searches for it, so the plain name is
    // never recovered from the file; under another key the cell normally differs and the row
    // counts as missing.
    unsigned crc = m_cCrc32.UpdateCrc32Val(0, key.GetBuffer(), 2 * key.GetLength());
    for (int i = 0; i < db.m_cKeyStack.GetSize(); ++i) {
        const CMyStringW& k = db.m_cKeyStack[i];
        crc = m_cCrc32.UpdateCrc32Val(crc, k.GetBuffer(), 2 * k.GetLength());
    }
    CMyStringW cell;
    cell.Format(u"0x%08X", crc);
    return cell;
}

int CAutoSave2Table::FindRow(tDataBase& db, const CMyStringW& key) {
    CMyArray<int>& used = db.m_cRowUsed;
    const int rows = used.GetSize() - 1;
    // The last element of the used-row array is the search cursor, not a row flag, hence the size
    // minus one above. It is held by reference, so moving it carries over to the next search.
    int& cursor = used.GetEndData();
    bool first = true;
    for (int r = cursor; r < rows; ++r) {
        if (used[r] != 0) continue;
        // The cursor moves only to the first unconsumed row, even when the match lies further
        // down. If row 2 is taken while row 0 is free, the cursor stays at 0 and row 0 can still
        // be found. A file in declaration order matches at the first free row each time.
        if (first) {
            cursor = r;  // rows before it are all consumed
            first = false;
        }
        if (db.m_cSheet.Get_Cell_Count(r) > 0 && db.m_cSheet(r, 0) == key) {
            // Marking the row makes duplicate keys match in file order: a second search for the
            // same key takes the next such row.
            used[r] = 1;
            return r;
        }
    }
    return -1;
}

int CAutoSave2Table::ProcessRow(tDataBase& db, const WCHAR* name, CMyStringW& text) {
    CheckMode(db);
    int found = 0;
    if (db.m_nMode == 0) {
        db.m_cSheet(db.m_nRow, 0) = KeyCell(db, name);
        db.m_cSheet(db.m_nRow, 1) = text;
        found = 1;
    } else if (db.m_nMode == 1) {
        const int r = FindRow(db, KeyCell(db, name));
        if (r >= 0) {
            // A row that has only a key cell counts as found with empty text, which differs from a
            // missing row: a text field becomes empty instead of keeping its value.
            text = db.m_cSheet.Get_Cell_Count(r) > 1 ? db.m_cSheet(r, 1) : CMyStringW();
            found = 1;
        }
    }
    // Counting mode does nothing but this step and returns 0, so callers skip their reading part.
    // A load advances too, although it finds rows by key and not by this number.
    ++db.m_nRow;
    return found;
}

int CAutoSave2Table::ProcessBytes(tDataBase& db, const WCHAR* name, CMyArray<char>& bytes) {
    const bool cipher = db.m_cKeyStack.GetSize() > 0;
    if (db.m_nMode == 0) {
        CMyStringW text(u"[");
        if (cipher) {
            CAES256Ext aes;
            aes.Gen_Key(JoinedKeys(db));
            CMyArray<char> sealed;
            aes.Encrypt2(bytes, sealed);
            // The bracket holds the size of the enciphered bytes, not of the plain ones, so the
            // length check on load works before anything is deciphered.
            text << sealed.GetSize() << u"]" << Bin2HexString(sealed);
        } else {
            text << bytes.GetSize() << u"]" << Bin2HexString(bytes);
        }
        return ProcessRow(db, name, text);
    }
    CMyStringW text;
    if (!ProcessRow(db, name, text) || db.m_nMode != 1) return 0;
    // "[n]" followed by exactly 2n hex digits.
    const int close = text.Find(u']');
    int n = -1;
    // The bracket must close at index 2 or later, which demands at least one digit: "[]" is
    // refused, while "[0]" is a valid empty value.
    if (text.GetLength() >= 3 && text[0] == u'[' && close >= 2) {
        n = 0;
        for (int i = 1; i < close && n >= 0; ++i) {
            // The limit is tested before the multiplication, so n ends at 1000000009 at most and
            // neither it nor 2 * n overflows an int.
            if (text[i] < u'0' || text[i] > u'9' || n > 100000000) n = -1;
            else n = n * 10 + (text[i] - u'0');
        }
    }
    // For "[4]0001ABFF" the bracket closes at index 2, so the length must be 2 + 1 + 8 = 11.
    // Missing or surplus digits refuse the value.
    if (n < 0 || text.GetLength() != close + 1 + 2 * n) {
        ZR_PERSIST_TRACE("table row refused: malformed byte value");
        return 0;
    }
    CMyArray<char> read = HexString2Bin(text.Mid(close + 1));
    // HexString2Bin answers a bad digit with an empty array, so the size differs from any n above
    // zero.
    if (read.GetSize() != n) {
        ZR_PERSIST_TRACE("table row refused: bad hex digits in a byte value");
        return 0;
    }
    if (cipher) {
        CAES256Ext aes;
        aes.Gen_Key(JoinedKeys(db));
        CMyArray<char> plain;
        if (aes.Decrypt2(read, plain) != 1) {
            ZR_PERSIST_TRACE("table row refused: enciphered value does not open with the keys in force");
            return 0;
        }
        read = plain;
    }
    // The caller's array is assigned only here, after every check has passed, so a refused value
    // leaves it as it was.
    bytes = read;
    return 1;
}

template <class N>
int CAutoSave2Table::ProcessNumber(tDataBase& db, const WCHAR* name, N& value) {
    if (db.m_cKeyStack.GetSize() > 0) {
        CMyArray<char> bytes;
        if (db.m_nMode == 0) {
            bytes.SetArraySize(sizeof(N));
            std::memcpy(bytes.GetData(), &value, sizeof(N));
        }
        if (!ProcessBytes(db, name, bytes) || db.m_nMode != 1) return 0;
        // The width must match the field's type: an enciphered int holds 4 bytes and a double 8. A
        // field that changes between these types no longer reads its old rows, and the copy below
        // stays within the array.
        if (bytes.GetSize() != static_cast<int>(sizeof(N))) {
            ZR_PERSIST_TRACE("table row refused: enciphered number of %d bytes", bytes.GetSize());
            return 0;
        }
        std::memcpy(&value, bytes.GetData(), sizeof(N));
        return 1;
    }
    CMyStringW text;
    if (db.m_nMode == 0) text.FormatDoubleG(static_cast<double>(value), 16);
    if (!ProcessRow(db, name, text) || db.m_nMode != 1) return 0;
    double x = 0;
    if constexpr (std::is_same_v<N, double>) {
        // Infinity is recognised before the numeric scan, which would stop at '#' and see only the
        // "1." in front. Index 1 is accepted only behind a minus sign.
        const int inf = text.Find(u"1.#INF");
        if (inf == 0 || (inf == 1 && text[0] == u'-')) {
            value = inf == 0 ? INFINITY : -INFINITY;
            return 1;
        }
    }
    if (!SafeToDouble(text, x)) {
        ZR_PERSIST_TRACE("table row refused: malformed number");
        return 0;
    }
    if constexpr (std::is_same_v<N, double>) {
        value = x;
    } else {
        // An int takes the number truncated toward zero; no number, or one
        // outside the int range, leaves the field as it was.
        if (!(x > -2147483649.0 && x < 2147483648.0)) {
            ZR_PERSIST_TRACE("table row refused: no int value");
            return 0;
        }
        value = static_cast<N>(x);
    }
    return 1;
}

int CAutoSave2Table::ProcessCount(tDataBase& db, int count) {
    const int given = count;
    // The null name makes the current prefix the key, so the caller must have pushed "Name[]"
    // first. Saving and counting return the given count unchanged.
    if (!ProcessNumber(db, nullptr, count) || db.m_nMode != 1) return given;
    // A one-row table claiming "Names[],100000000" gives -1 here, and the array overload then
    // returns before it resizes anything.
    if (count < 0 || count > db.m_cSheet.Get_Row_Count()) {
        ZR_PERSIST_TRACE("table row refused: array count %d", count);
        return -1;
    }
    return count;
}

void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, int& value) { ProcessNumber(db, name, value); }

void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, double& value) { ProcessNumber(db, name, value); }

// The value is kept as raw bytes because ProcessNumber's text goes through a double, which cannot
// hold every 64-bit integer exactly beyond 2^53. The number 1 is written as "[8]0100000000000000".
void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, __int64& value) {
    CMyArray<char> bytes;
    bytes.SetArraySize(8);
    std::memcpy(bytes.GetData(), &value, 8);  // little-endian on this platform
    if (ProcessBytes(db, name, bytes) && db.m_nMode == 1) {
        // "[4]01000000" is a well-formed byte value and passes ProcessBytes, so the width has to
        // be checked separately here.
        if (bytes.GetSize() == 8) std::memcpy(&value, bytes.GetData(), 8);
        else ZR_PERSIST_TRACE("table row refused: __int64 of %d bytes", bytes.GetSize());
    }
}

void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, CMyStringW& value) {
    if (db.m_cKeyStack.GetSize() == 0) {
        CMyStringW text(value);
        if (ProcessRow(db, name, text) && db.m_nMode == 1) value = text;
        return;
    }
    CMyArray<char> bytes;
    if (db.m_nMode == 0) {
        // Two bytes per UTF-16 unit and no terminator; the load gets the length back by halving
        // the byte count.
        bytes.SetArraySize(2 * value.GetLength());
        std::memcpy(bytes.GetData(), value.GetBuffer(), bytes.GetSize());
    }
    if (!ProcessBytes(db, name, bytes) || db.m_nMode != 1) return;
    if (bytes.GetSize() % 2 != 0) {
        ZR_PERSIST_TRACE("table row refused: enciphered text of odd length %d", bytes.GetSize());
        return;
    }
    value.SetString(reinterpret_cast<const WCHAR*>(bytes.GetData()), bytes.GetSize() / 2);
}

void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, CString& value) {
    // The text starts as the field's current value, so when the row is missing or refused the
    // assignment below puts the old text back.
    CMyStringW text(value);
    Append_Internal(db, name, text);
    if (db.m_nMode == 1) value = text.GetBuffer();
}

// This overload keeps byte arrays out of the CMyArray<T> template, which would write a count row
// and one row per element.
void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, CMyArray<char>& value) {
    ProcessBytes(db, name, value);
}

void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, CBuffer& value) {
    CMyArray<char> bytes;
    const int n = value.GetLogicalBufferSize();
    bytes.SetArraySize(n);
    if (n > 0) std::memcpy(bytes.GetData(), value.GetBuffer(), n);
    const int read = ProcessBytes(db, name, bytes);
    if (db.m_nMode != 1) return;
    // After a failed read the array still holds the copy of the old contents made above, so it
    // must be cleared explicitly. This covers malformed values as well as missing rows.
    if (!read) bytes.SetArraySize(0);  // a missing buffer is emptied
    value.SetBuffer(bytes.GetData(), bytes.GetSize());
}

int CAutoSave2Table::ProcessTableSignature(tDataBase& db) {
    CheckMode(db);
    if (db.m_nMode == 2) {
        db.m_nRow += 2;
        return 1;
    }
    // The text of the fields' newest build time, before the trailer's own
    // field operations raise it.
    m_strCompileTime = CMyStringW::Format_Time_String(db.m_cCompileTime);
    if (db.m_nMode == 0) {
        Append(db, u"CompileTime", m_strCompileTime);
        // This must come before the hash, since a load hashes the text read from the file. The
        // change touches only the sheet; the object's own strings stay as they are.
        AsTheFileHoldsIt(db.m_cSheet);
        CMyArray<char> hash = db.m_cSheet.Hash();
        Append(db, u"Signature", hash);
        return 1;
    }
    Append(db, u"CompileTime", m_strCompileTime);
    CMyArray<char> stored;
    // The lookup needs an empty name stack, as a prefix would change the key. LoadTableBin
    // therefore calls this outside any field listing.
    if (!ProcessBytes(db, u"Signature", stored)) return 0;
    for (int r = db.m_cSheet.Get_Row_Count() - 1; r >= 0; --r) {
        if (db.m_cSheet.Get_Cell_Count(r) > 0 && db.m_cSheet(r, 0) == u"Signature") {
            // The saved hash was taken before the Signature row existed, so that row has to go
            // before hashing again. The used-row array loses the same index, which keeps its flags
            // in line with the rows and the cursor in last place.
            db.m_cSheet.Remove_Row(r, 1);
            db.m_cRowUsed.RemoveData(r, 1);
            break;
        }
    }
    CMyArray<char> hash = db.m_cSheet.Hash();
    return hash == stored ? 1 : 0;
}

int CAutoSave2Table::SaveTableBin(CMyArray<char>& bytes) {
    tDataBase db;
    db.m_nMode = 0;
    IteratorAutoSave2Table(db);
    ProcessTableSignature(db);
    C_CSV_File::Sheet2Bin(db.m_cSheet, bytes);
    return 1;
}

int CAutoSave2Table::SaveTableFile(const WCHAR* path) {
    CMyArray<char> bytes;
    SaveTableBin(bytes);
    return CMyFileEdit::ExportFile(path, bytes);
}

int CAutoSave2Table::LoadTableBin(const CMyArray<char>& bytes, int bVerify) {
    tDataBase db;
    db.m_nMode = 1;
    if (!C_CSV_File::Bin2Sheet(bytes, db.m_cSheet, 1)) return 0;
    // One flag per row plus the cursor in the extra last element, all starting at zero. FindRow
    // relies on this layout.
    db.m_cRowUsed.SetArraySize(db.m_cSheet.Get_Row_Count() + 1);
    db.m_cRowUsed.Fill(0);
    if (bVerify == 1) {
        // ProcessTableSignature overwrites m_strCompileTime before it knows whether the hash
        // matches, so the old text is kept for the refusal path.
        const CMyStringW previous = m_strCompileTime;
        if (!ProcessTableSignature(db)) {
            m_strCompileTime = previous;
            return 0;
        }
        // Checking the trailer advanced the row counter by two; the field listing starts again
        // from zero.
        db.m_nRow = 0;
    }
    IteratorAutoSave2Table(db);
    // Fields that were missing or refused do not change the result: 1 means that the table was
    // parsed and, if asked for, verified.
    return 1;
}

int CAutoSave2Table::LoadTableFile(const WCHAR* path, int bVerify) {
    CMyArray<char> bytes;
    if (!CMyFileEdit::ImportFile(path, bytes)) return 0;
    return LoadTableBin(bytes, bVerify);
}

CMyArray<char> CAutoSave2Table::HexString2Bin(const CMyStringW& text) {
    CMyArray<char> out;
    const int n = text.GetLength();
    if (n % 2 != 0) return out;
    out.SetArraySize(n / 2);
    for (int i = 0; i < n / 2; ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            out.SetArraySize(0);
            return out;
        }
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

CMyStringW CAutoSave2Table::Bin2HexString(const CMyArray<char>& bytes) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string s(static_cast<size_t>(2 * bytes.GetSize()), u'0');
    for (int i = 0; i < bytes.GetSize(); ++i) {
        // A plain char may be signed, and a negative value would index outside the digit table.
        // The byte 0xAB gives indexes 10 and 11, hence "AB".
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        s[2 * i] = digits[b >> 4];
        s[2 * i + 1] = digits[b & 15];
    }
    return CMyStringW(s.c_str());
}

CMyStringW CAutoSave2Table::GetTimeStampString(const SYSTEMTIME* time) {
    // Declared outside the if block because time may point to it until the text is formatted.
    SYSTEMTIME now;
    if (time == nullptr) {
        GetLocalTime(&now);
        time = &now;
    }
    CMyStringW s;
    s.Format(u"%4d%02d%02d-%02d%02d%02d-%03d", time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute,
             time->wSecond, time->wMilliseconds);
    return s;
}

unsigned CAutoSave2Table::GetPathID(const CMyStringW& text) { return static_cast<unsigned>(text.CRC32(0)); }

COleDateTime CAutoSave2Table::ParseBuildTime(const char* date, const char* time) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, months[i], 3) == 0) month = i + 1;
    }
    int day = 0, year = 0, h = 0, m = 0, s = 0;
    // The month test comes first, so a date without a known month is never read past its third
    // character. "%d" skips leading blanks, so a day padded with a space, as in "Sep  2 2023",
    // parses too.
    if (month == 0 || std::sscanf(date + 3, "%d %d", &day, &year) != 2 || std::sscanf(time, "%d:%d:%d", &h, &m, &s) != 3) {
        COleDateTime unparsed;
        unparsed.m_status = COleDateTime::invalid;
        return unparsed;
    }
    return COleDateTime(year, month, day, h, m, s);
}

// ---- Background savers ----

namespace {

// The process-wide savers, by class and path id. At process end the list
// waits for every saver, so a save asked for before exit completes. The list
// is never destroyed: a thread still asking for saves while the program's
// exit runs the static destructors finds its savers.
class CSaverList {
public:
    void WaitForAll() {
        // The lock is held during all the waits, so a thread asking for a save meanwhile blocks in
        // ZrAutoSaveTableSaver until they are over.
        std::lock_guard<std::mutex> g(m_cLock);
        for (auto& s : m_cSavers) s.second->WaitThreadEnd();
    }
    std::mutex m_cLock;
    // The class is part of the key because the append callback casts the saver to the type for
    // that class; sharing an entry between classes would make that cast wrong.
    std::map<std::pair<std::type_index, unsigned>, std::shared_ptr<CRunInCopyInstanceNewThread_Base>> m_cSavers;
};

CSaverList& Savers() {
    static CSaverList& list = *new CSaverList;
    // The first call creates this object, and its destructor does the waiting at exit. It refers
    // to the list, which outlives it because the list is allocated once and not deleted.
    static const struct WaitAtTheEnd {
        ~WaitAtTheEnd() { list.WaitForAll(); }
    } waitAtTheEnd;
    return list;
}

}  // namespace

std::shared_ptr<CRunInCopyInstanceNewThread_Base> ZrAutoSaveTableSaver(
    const std::type_info& type, unsigned pathID, std::shared_ptr<CRunInCopyInstanceNewThread_Base> (*create)(),
    void (*append)(CRunInCopyInstanceNewThread_Base& saver, void* obj), void* obj) {
    CSaverList& list = Savers();
    std::lock_guard<std::mutex> g(list.m_cLock);
    // Savers whose thread has ended keep nothing worth holding.
    for (auto it = list.m_cSavers.begin(); it != list.m_cSavers.end();) {
        // A use count of 1 means that only the map holds the saver. A caller that waits for its
        // result has its own pointer, so its saver stays listed until that pointer is gone.
        if (!it->second->IsThreadRunning() && it->second.use_count() == 1) it = list.m_cSavers.erase(it);
        else ++it;
    }
    // Indexing inserts an empty pointer for a new class and path, which the next line fills.
    auto& saver = list.m_cSavers[{std::type_index(type), pathID}];
    if (!saver) saver = create();
    // The job is added under the same lock as the clean-up above, so another thread cannot drop
    // this saver between finding it and giving it work.
    append(*saver, obj);
    return saver;
}
