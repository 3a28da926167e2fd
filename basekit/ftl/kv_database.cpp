#include "basekit/ftl/kv_database.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "basekit/persist/csvfile.h"
#include "basekit/persist/persisttrace.h"
#include "basekit/persist/sheet.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/crtnum.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

// The words of the type cell and the signature row (docs/arch/ftl-kvdb.md).
namespace {
const WCHAR* const kWordBytes = u"二进制";
const WCHAR* const kWordText = u"字符串";
const WCHAR* const kWordDouble = u"浮点数";
const WCHAR* const kWordInteger = u"整数";
const WCHAR* const kWordSign = u"Sign";
const WCHAR* const kKeySign = u"签名";

// Hex text form: "[" count "]" and two upper-case digits per byte.
CMyStringW HexText(const unsigned char* p, int n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "[" + std::to_string(n) + "]";
    text.reserve(text.size() + 2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 0x0F];
    }
    return CMyStringW(text.c_str());
}

int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;  // lower case is refused: Save never writes it
}

// Reads the hex text form into out; false (out unchanged) with the reason in
// why when the text is malformed.
bool ParseHex(const CMyStringW& text, CMyArray<unsigned char>& out, const char*& why) {
    const int length = text.GetLength();
    if (length == 0 || text[0] != u'[') {
        why = "no '[' at the start";
        return false;
    }
    const int close = text.Find(u']', 1);
    if (close < 2) {
        why = "no count between '[' and ']'";
        return false;
    }
    const int n = _wtoi(text.GetBuffer() + 1);
    if (n < 0) {
        why = "negative count";
        return false;
    }
    if (static_cast<int64_t>(length) != close + 1 + 2 * static_cast<int64_t>(n)) {
        why = "count and digits disagree";
        return false;
    }
    CMyArray<unsigned char> bytes(n);
    for (int i = 0; i < n; ++i) {
        const int hi = HexDigit(text[close + 1 + 2 * i]);
        const int lo = HexDigit(text[close + 2 + 2 * i]);
        if (hi < 0 || lo < 0) {
            why = "not an upper-case hexadecimal digit";
            return false;
        }
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    out = std::move(bytes);
    return true;
}

// A record's key and position, for sorting the records of Load.
struct CKeyRef {
    const WCHAR* m_pKey = nullptr;
    int m_nIndex = 0;
    int operator<=(const CKeyRef& other) const { return WStrCmp(m_pKey, other.m_pKey) <= 0 ? 1 : 0; }
};

// Cell (r, c) without growing the sheet: rows and cells past the end read as empty.
const CMyStringW& CellOf(CSheet& sheet, int r, int c) {
    static const CMyStringW kEmpty;
    if (c >= sheet.Get_Cell_Count(r)) return kEmpty;
    return sheet.Get_Cell(r, c);
}

// The shortest decimal text that reads back as x, independent of the locale.
CMyStringW DoubleText(double x) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text - 1, x);
    *r.ptr = '\0';
    return CMyStringW(text);
}

// Load leaves rows without a key out, so a record under the empty key would
// be saved, signed and lost on the next load: the writes refuse that key.
bool IsEmptyKey(const WCHAR* key) { return key != nullptr && key[0] == 0; }

// Whether text holds half of a surrogate pair. The saved sheet is GB18030,
// which holds every character but not such a half: it would be saved as '?'
// and fail the file's signature, so the writes refuse it.
bool HoldsLoneSurrogate(const WCHAR* text) {
    for (const WCHAR* p = text; p != nullptr && *p != 0; ++p) {
        if (*p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
            ++p;  // a whole pair
        else if (*p >= 0xD800 && *p <= 0xDFFF)
            return true;
    }
    return false;
}
}  // namespace

int C_KV_Database::CKV::operator==(const CKV& other) const {
    return m_strKey == other.m_strKey && m_nType == other.m_nType && m_gcBin == other.m_gcBin &&
                   m_strValue == other.m_strValue && m_dValue == other.m_dValue && m_nValue == other.m_nValue
               ? 1
               : 0;
}

C_KV_Database& C_KV_Database::operator=(const C_KV_Database& other) {
    C_KVDB_Base::operator=(other);
    m_gcRecord = other.m_gcRecord;
    return *this;
}

C_KV_Database::~C_KV_Database() = default;

int C_KV_Database::operator==(const C_KV_Database& other) const {
    if (m_gcRecord.GetSize() != other.m_gcRecord.GetSize()) return 0;
    for (int i = 0; i < m_gcRecord.GetSize(); ++i)
        if (!(m_gcRecord[i] == other.m_gcRecord[i])) return 0;
    return 1;
}

int C_KV_Database::Find_Floor(const WCHAR* key) const {
    const int count = m_gcRecord.GetSize();
    if (count == 0) return -1;
    if (WStrCmp(m_gcRecord[count - 1].m_strKey, key) <= 0) return count - 1;
    if (WStrCmp(m_gcRecord[0].m_strKey, key) > 0) return -1;
    // Invariant: key(low) <= key < key(high).
    int low = 0, high = count - 1;
    while (low + 1 < high) {
        const int middle = (low + high) / 2;
        if (WStrCmp(m_gcRecord[middle].m_strKey, key) <= 0)
            low = middle;
        else
            high = middle;
    }
    return low;
}

int C_KV_Database::Find_Key(const WCHAR* key) {
    MY_ASSERT(key != nullptr, "C_KV_Database: null key");
    const int k = Find_Floor(key);
    return k >= 0 && WStrCmp(m_gcRecord[k].m_strKey, key) == 0 ? k : -1;
}

int C_KV_Database::Open_Key(const WCHAR* key) {
    MY_ASSERT(key != nullptr, "C_KV_Database: null key");
    const int k = Find_Floor(key);
    if (k >= 0 && WStrCmp(m_gcRecord[k].m_strKey, key) == 0) return k;
    // The records behind the new one move up by move assignment: InsertData
    // would copy every key and value behind it.
    CKV record;
    record.m_strKey = key;
    m_gcRecord.IncSize();
    for (int i = m_gcRecord.GetSize() - 1; i > k + 1; --i) m_gcRecord[i] = std::move(m_gcRecord[i - 1]);
    m_gcRecord[k + 1] = std::move(record);
    return k + 1;
}

int C_KV_Database::ListKey(CMyArray<CMyStringW>& keys) {
    keys.SetArraySize(m_gcRecord.GetSize());
    for (int i = 0; i < m_gcRecord.GetSize(); ++i) keys[i] = m_gcRecord[i].m_strKey;
    return 1;
}

int C_KV_Database::Read(const WCHAR* key, CMyArray<unsigned char>& value) {
    const int k = Find_Key(key);
    if (k < 0 || m_gcRecord[k].m_nType != 0) return 0;
    value = m_gcRecord[k].m_gcBin;
    return 1;
}

int C_KV_Database::Write(const WCHAR* key, const CMyArray<unsigned char>& value) {
    if (IsEmptyKey(key)) {
        ZR_PERSIST_TRACE("key-value database: the empty key is refused (a saved file leaves it out); nothing written");
        return 0;
    }
    if (HoldsLoneSurrogate(key)) {
        ZR_PERSIST_TRACE("key-value database: a key with half a surrogate pair is refused (a saved file cannot hold it)");
        return 0;
    }
    CKV& record = m_gcRecord[Open_Key(key)];
    record.m_nType = 0;
    record.m_gcBin = value;
    return 1;
}

int C_KV_Database::Delete(const WCHAR* key) {
    const int k = Find_Key(key);
    if (k < 0) return 0;
    m_gcRecord.RemoveData(k, 1);
    return 1;
}

int C_KV_Database::Read(const WCHAR* key, CMyStringW& value) {
    const int k = Find_Key(key);
    if (k < 0 || m_gcRecord[k].m_nType != 1) return 0;
    value = m_gcRecord[k].m_strValue;
    return 1;
}

int C_KV_Database::Write(const WCHAR* key, const WCHAR* value) {
    if (IsEmptyKey(key)) {
        ZR_PERSIST_TRACE("key-value database: the empty key is refused (a saved file leaves it out); nothing written");
        return 0;
    }
    if (HoldsLoneSurrogate(key) || HoldsLoneSurrogate(value)) {
        ZR_PERSIST_TRACE("key-value database: a key or text with half a surrogate pair is refused (a saved file cannot hold it)");
        return 0;
    }
    CKV& record = m_gcRecord[Open_Key(key)];
    record.m_nType = 1;
    record.m_strValue = value != nullptr ? value : u"";
    return 1;
}

void C_KV_Database::Save(CMyArray<char>& bytes) {
    CSheet sheet;
    const int count = m_gcRecord.GetSize();
    for (int i = 0; i < count; ++i) {
        const CKV& record = m_gcRecord[i];
        sheet(i, 0) = record.m_strKey;
        switch (record.m_nType) {
        case 0:
            sheet(i, 1) = kWordBytes;
            sheet(i, 2) = HexText(record.m_gcBin.GetData(), record.m_gcBin.GetSize());
            break;
        case 1:
            sheet(i, 1) = kWordText;
            sheet(i, 2) = record.m_strValue;
            break;
        case 2:
            sheet(i, 1) = kWordDouble;
            sheet(i, 2) = DoubleText(record.m_dValue);
            break;
        case 3:
            sheet(i, 1) = kWordInteger;
            sheet(i, 2) = CMyStringW(std::to_string(record.m_nValue).c_str());
            break;
        default:
            MY_ASSERT(false);  // only the four types are ever stored
        }
    }
    const CMyArray<char> hash = sheet.Hash();
    sheet(count, 0) = kKeySign;
    sheet(count, 1) = kWordSign;
    sheet(count, 2) = HexText(reinterpret_cast<const unsigned char*>(hash.GetData()), hash.GetSize());
    C_CSV_File::Sheet2Bin(sheet, bytes);
}

int C_KV_Database::Load(CMyArray<char>& bytes) {
    CSheet sheet;
    if (C_CSV_File::Bin2Sheet(bytes, sheet, 1) != 1) {
        ZR_PERSIST_TRACE("key-value database: the bytes are no CSV text; the records stay as they were");
        return 0;
    }
    // The records are built apart and replace the database only once the
    // whole sheet was read: a damaged or hostile file leaves what the
    // database held.
    CMyArray<CKV> records;
    CMyArray<unsigned char> signature;
    bool bSigned = false;
    const char* why = "";
    int rows = sheet.Get_Row_Count();
    for (int r = 0; r < rows;) {
        CKV record;
        record.m_strKey = CellOf(sheet, r, 0);
        const CMyStringW& word = CellOf(sheet, r, 1);
        if (record.m_strKey.IsEmpty() || word.IsEmpty()) {
            ++r;  // rows without key or type are left out silently (they still count for the checksum)
            continue;
        }
        const CMyStringW& value = CellOf(sheet, r, 2);
        if (word == kWordBytes) {
            if (!ParseHex(value, record.m_gcBin, why)) {
                ZR_PERSIST_TRACE("key-value database: row %d holds a damaged byte value (%s); nothing loaded", r, why);
                return 0;
            }
        } else if (word == kWordText) {
            record.m_nType = 1;
            record.m_strValue = value;
        } else if (word == kWordDouble) {
            record.m_nType = 2;
            record.m_dValue = _wtof(value);
        } else if (word == kWordInteger) {
            record.m_nType = 3;
            record.m_nValue = _wtoi(value);
        } else if (word == kWordSign) {
            if (record.m_strKey == kKeySign) {
                if (bSigned) {
                    ZR_PERSIST_TRACE("key-value database: row %d is a second signature row; nothing loaded", r);
                    return 0;
                }
                if (!ParseHex(value, signature, why)) {
                    ZR_PERSIST_TRACE("key-value database: row %d holds a damaged signature (%s); nothing loaded", r, why);
                    return 0;
                }
                bSigned = true;
                // The checksum covers every row but the signature row, at the indexes they have without it.
                sheet.Remove_Row(r, 1);
                --rows;
                continue;
            }
            // A "Sign" row under another key keeps its key with an empty byte value.
        } else {
            CMyStringW text;
            text.Format(u"文件 ( %d , B ) 无法识别类型 ", r);
            text << word;
            AfxMessageBox(text, MB_OK);
            ++r;
            continue;
        }
        records.IncSize();
        records.GetEndData() = std::move(record);
        ++r;
    }
    // Stable sort (duplicate keys keep their file order) of small key
    // references: the merge sort assigns its elements on every pass, and
    // records would be copied with their keys and values each time.
    CMyArray<CKeyRef> order(records.GetSize());
    for (int i = 0; i < records.GetSize(); ++i) order[i] = CKeyRef{records[i].m_strKey.GetBuffer(), i};
    order.Sort();
    CMyArray<CKV> sorted(records.GetSize());
    for (int i = 0; i < records.GetSize(); ++i) sorted[i] = std::move(records[order[i].m_nIndex]);
    m_gcRecord = std::move(sorted);
    const CMyArray<char> hash = sheet.Hash();
    return bSigned && signature.GetSize() == hash.GetSize() &&
                   std::equal(hash.GetData(), hash.GetData() + hash.GetSize(),
                              reinterpret_cast<const char*>(signature.GetData()))
               ? 1
               : 0;
}

void C_KV_Database::Test() {
    C_KV_Database db;
    CMyArray<unsigned char> bin;
    const unsigned char kBytes[] = {1, 2, 3};
    bin.SetData(kBytes, 3);
    CMyStringW text;
    MY_ASSERT(db.Read(u"0", bin) == 0);
    MY_ASSERT(db.Write(u"0", u"123") == 1);
    MY_ASSERT(db.Write(u"1", bin) == 1);
    CMyArray<char> bytes;
    db.Save(bytes);
    MY_ASSERT(db.Load(bytes) == 1);
    MY_ASSERT(db.Read(u"0", text) == 1 && text == u"123");
    MY_ASSERT(db.Read(u"1", bin) == 1 && bin.GetSize() == 3);
    MY_ASSERT(db.Read(u"1", text) == 0);
    MY_ASSERT(db.Write(u"1", u"456") == 1);
    db.Save(bytes);
    MY_ASSERT(db.Load(bytes) == 1);
    MY_ASSERT(db.Read(u"0", text) == 1 && text == u"123");
    db.Read(u"1", bin);  // a text record now: the result does not matter
    MY_ASSERT(db.Read(u"1", text) == 1 && text == u"456");
}
