// CAutoSave2Table: base of structures saved as a signed two-column CSV table.
//
// A subclass lists its fields once in IteratorAutoSave2Table, calling Append
// for each; the same listing saves (mode 0), loads (mode 1) and counts rows
// (mode 2), so a file's row order is the declaration order. Every field is
// one row (key name, value text); an array writes "Name[]" = count and
// "Name[i]" elements; a nested table prefixes its fields with "Name.". A
// saved table ends with the rows "CompileTime" (the newest build time among
// the code that declared the fields, "%Y%m%d-%H%M%S") and "Signature" ("[4]"
// and the hex of CSheet::Hash over every row above it). A verified load
// refuses a table whose signature does not match, before any field changes.
// Format details: docs/arch/persist.md, "Signed table".
//
// Values: int and double as FormatDoubleG(v, 16) ("1.#INF", "-1.#INF");
// __int64 as the byte value "[8]" + 16 hex digits of its little-endian
// bytes; bytes as "[n]" + upper-case hex. With cipher keys in force (the key
// argument of Append) the key cell becomes "0x%08X" of CRC-32C over the name
// and the keys, and every value is an AES-256 enciphered byte value.
//
// A load leaves a field unchanged when its row is missing or its text is
// malformed (a file from outside never raises the report); a missing byte
// buffer is emptied.
//
// Thread safety: one pass runs on the caller's thread on its own context;
// SaveAutoSaveTable saves a copy on a background thread per path.
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/runincopyinstance.h"
#include "basekit/persist/sheet.h"
#include "platform/win/cstring.h"
#include "platform/win/oledatetime.h"
#include "platform/win/systemtime.h"

class CAutoSave2Table : public CRunInCopyInstanceNewThread_CallBack {
public:
    // The context of one save, load or count pass.
    struct tDataBase {
        int m_nMode = 0;                     // 0 save, 1 load, 2 count
        CSheet m_cSheet;                     // row r: (key, value)
        int m_nRow = 0;                      // next row; every field operation adds one
        CMyArray<int> m_cRowUsed;            // load: 1 per consumed row, then the search cursor
        COleDateTime m_cCompileTime;         // newest build time met so far (from 1899-12-30)
        CMyArray<CMyStringW> m_cNameStack;   // key prefixes; the last is the current one
        CMyArray<CMyStringW> m_cKeyStack;    // cipher keys in force
    };

    CAutoSave2Table() = default;
    // Copies the path and the compile-time text (the checksum engine is
    // stateless and never copied): the background saver works on copies.
    CAutoSave2Table(const CAutoSave2Table& other)
        : CRunInCopyInstanceNewThread_CallBack(), m_strFilePath(other.m_strFilePath), m_strCompileTime(other.m_strCompileTime) {}
    CAutoSave2Table& operator=(const CAutoSave2Table& other) {
        m_strFilePath = other.m_strFilePath;
        m_strCompileTime = other.m_strCompileTime;
        return *this;
    }

    // Saves the table to m_strFilePath (SaveTableFile).
    int RunCallBack() override;
    // The field listing; this base declares no fields.
    virtual void IteratorAutoSave2Table(tDataBase&) {}

    // ---- Saving and loading (1 success, 0 failure) ----
    // The table's CSV bytes (fields, CompileTime, Signature).
    int SaveTableBin(CMyArray<char>& bytes);
    // SaveTableBin, then CMyFileEdit::ExportFile (written through a ".tmp").
    int SaveTableFile(const WCHAR* path);
    // Parses bytes and reads the fields; with bVerify 1 a missing or wrong
    // Signature refuses the table before any field changes.
    int LoadTableBin(const CMyArray<char>& bytes, int bVerify);
    // CMyFileEdit::ImportFile, then LoadTableBin; 0 when unreadable.
    int LoadTableFile(const WCHAR* path, int bVerify);
    // The trailer rows of db's mode: save writes CompileTime and Signature;
    // load (verification) reads them and checks the hash (1 match); count
    // advances two rows.
    int ProcessTableSignature(tDataBase& db);

    // Saves a copy of obj to path on the background saver of that path (one
    // per class and path, queue limit 2). bWait 1 waits until the saver has
    // ended and returns the last save's result; else 1 at once. Null path: report.
    template <class T>
    static int SaveAutoSaveTable(T& obj, const WCHAR* path, int bWait);

    // ---- Declaring fields (inside IteratorAutoSave2Table) ----
    // One field: name (null: the current prefix itself), value, and an
    // optional cipher key (null: none). Raises db's compile time to the
    // build time of the code that calls it.
    template <class T>
    void Append(tDataBase& db, const WCHAR* name, T& value, const WCHAR* key = nullptr) {
        static const COleDateTime built = ParseBuildTime(__DATE__, __TIME__);
        AppendWithBuildTime(db, name, value, key, built);
    }

    // ---- Static helpers ----
    // Two hex digits per byte (either case); odd length or a non-hex digit
    // gives an empty array.
    static CMyArray<char> HexString2Bin(const CMyStringW& text);
    // Upper-case hex, two digits per byte.
    static CMyStringW Bin2HexString(const CMyArray<char>& bytes);
    // "%4d%02d%02d-%02d%02d%02d-%03d" of time, or of the local time now when null.
    static CMyStringW GetTimeStampString(const SYSTEMTIME* time);
    // CRC-32C from 0 over the text's UTF-16LE units.
    static unsigned GetPathID(const CMyStringW& text);
    // "Mmm dd yyyy" and "hh:mm:ss" (the compiler's build date and time, English
    // month whatever the locale) as a local date; a text that does not parse
    // gives an invalid date.
    static COleDateTime ParseBuildTime(const char* date, const char* time);

    CMyStringW m_strFilePath;     // path of RunCallBack (set by SaveAutoSaveTable)
    CCrc32_X86 m_cCrc32;          // checksum engine of keys and path ids
    CMyStringW m_strCompileTime;  // CompileTime text of the last save or verified load

protected:
    template <class T>
    void AppendWithBuildTime(tDataBase& db, const WCHAR* name, T& value, const WCHAR* key, const COleDateTime& built) {
        CheckMode(db);
        if (built.m_dt > db.m_cCompileTime.m_dt) db.m_cCompileTime = built;
        if (key != nullptr) db.m_cKeyStack.Add(CMyStringW(key));
        Append_Internal(db, name, value);
        if (key != nullptr) db.m_cKeyStack.DelEndData();
    }

    // The value overloads.
    void Append_Internal(tDataBase& db, const WCHAR* name, int& value);
    void Append_Internal(tDataBase& db, const WCHAR* name, double& value);
    void Append_Internal(tDataBase& db, const WCHAR* name, __int64& value);
    void Append_Internal(tDataBase& db, const WCHAR* name, CMyStringW& value);
    void Append_Internal(tDataBase& db, const WCHAR* name, CString& value);
    void Append_Internal(tDataBase& db, const WCHAR* name, CMyArray<char>& value);
    void Append_Internal(tDataBase& db, const WCHAR* name, CBuffer& value);
    template <class T>
    void Append_Internal(tDataBase& db, const WCHAR* name, CMyArray<T>& value);
    template <class T>
        requires std::is_base_of_v<CAutoSave2Table, T>
    void Append_Internal(tDataBase& db, const WCHAR* name, T& value) {
        db.m_cNameStack.Add(BuildKey(db, name));
        value.IteratorAutoSave2Table(db);
        db.m_cNameStack.DelEndData();
    }

    // The key of name under the current prefix, without enciphering.
    static CMyStringW BuildKey(const tDataBase& db, const WCHAR* name);
    // The key cell: BuildKey, or its "0x%08X" form with cipher keys in force.
    CMyStringW KeyCell(const tDataBase& db, const WCHAR* name);
    // Mode 0: writes (key, text) at m_nRow. Mode 1: looks the key up and
    // fills text; returns 1 when found. Every mode advances m_nRow.
    int ProcessRow(tDataBase& db, const WCHAR* name, CMyStringW& text);
    // A byte value: writes or reads (enciphered when keys are in force).
    // Load: 1 read and well-formed, 0 missing or malformed (bytes untouched).
    int ProcessBytes(tDataBase& db, const WCHAR* name, CMyArray<char>& bytes);
    // A number as text, or as enciphered bytes of its width.
    template <class N>
    int ProcessNumber(tDataBase& db, const WCHAR* name, N& value);
    static void CheckMode(const tDataBase& db);

private:
    // Finds the unconsumed row whose first cell is key; -1 when none.
    static int FindRow(tDataBase& db, const CMyStringW& key);
    // The array count: a non-negative count no larger than the table (a file
    // cannot make the array grow without bound); -1 when missing or invalid.
    int ProcessCount(tDataBase& db, int count);
};

// Runs the table save of a copy on a background saver: one process-wide
// list of savers per (class, path id), joined at process end.
std::shared_ptr<CRunInCopyInstanceNewThread_Base> ZrAutoSaveTableSaver(
    const std::type_info& type, unsigned pathID,
    std::shared_ptr<CRunInCopyInstanceNewThread_Base> (*create)(),
    void (*append)(CRunInCopyInstanceNewThread_Base& saver, void* obj), void* obj);

template <class T>
void CAutoSave2Table::Append_Internal(tDataBase& db, const WCHAR* name, CMyArray<T>& value) {
    const CMyStringW key = BuildKey(db, name);
    db.m_cNameStack.Add(key + u"[]");
    const int count = ProcessCount(db, value.GetSize());
    db.m_cNameStack.DelEndData();
    if (db.m_nMode == 2) return;  // counting handles only the count row
    if (db.m_nMode == 1) {
        if (count < 0) return;
        const int before = value.GetSize();
        value.SetArraySize(count);
        // An element the table has no row for keeps its value; one that the
        // count added starts from its default, not from whatever its slot held.
        for (int i = before; i < count; ++i) value[i] = T{};
    }
    for (int i = 0; i < value.GetSize(); ++i) {
        CMyStringW element(key);
        element << u"[" << i << u"]";
        db.m_cNameStack.Add(element);
        Append_Internal(db, nullptr, value[i]);
        db.m_cNameStack.DelEndData();
    }
}

template <class T>
int CAutoSave2Table::SaveAutoSaveTable(T& obj, const WCHAR* path, int bWait) {
    MY_ASSERT(path != nullptr, "SaveAutoSaveTable needs a path");
    obj.m_strFilePath = path;
    auto create = []() -> std::shared_ptr<CRunInCopyInstanceNewThread_Base> {
        return std::make_shared<CRunInCopyInstanceNewThread<T>>();
    };
    auto append = [](CRunInCopyInstanceNewThread_Base& saver, void* p) {
        static_cast<CRunInCopyInstanceNewThread<T>&>(saver).Append_Job(*static_cast<T*>(p), 2);
    };
    std::shared_ptr<CRunInCopyInstanceNewThread_Base> saver =
        ZrAutoSaveTableSaver(typeid(T), GetPathID(CMyStringW(path)), create, append, &obj);
    if (bWait != 1) return 1;
    saver->WaitThreadEnd();
    return saver->GetLastResult();
}
