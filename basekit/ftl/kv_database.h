// C_KV_Database: the in-memory key-value database, saved as a signed CSV sheet.
//
// Records are kept in one array sorted by key (code-unit order), so a lookup
// bisects and an insert moves the records behind it. A record holds bytes
// (the interface's values) or a text; double and integer records come only
// from loaded files and are seen only by Save and operator==.
//
// Save gives the bytes of a CSV sheet (GB18030, see docs/arch/ftl-kvdb.md):
// one row per record (key, type word, value) and a last row ("签名", "Sign",
// hex text of CSheet::Hash over the other rows). Load reads such bytes back:
// a checksum that does not match, or a missing signature row, gives 0 with the
// records loaded; bytes that are no CSV, a malformed hex text or a second
// signature row give 0 and leave the database exactly as it was. The database
// never touches a file itself.
//
// Thread safety: none; one thread at a time, Save and Load included.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/ftl/kvdb_base.h"
#include "platform/win/wintypes.h"

class C_KV_Database : public C_KVDB_Base {
public:
    // One record. Writing a value sets the type and that value's field only;
    // the other value fields keep what they held and still count for operator==.
    class CKV {
    public:
        CMyStringW m_strKey;
        int m_nType = 0;  // 0 bytes, 1 text, 2 double, 3 integer
        CMyArray<unsigned char> m_gcBin;
        CMyStringW m_strValue;
        double m_dValue = 0.0;
        int m_nValue = 0;

        // All six fields equal (doubles by ==, so a NaN never equals).
        int operator==(const CKV& other) const;
        // Key order (code units), so record arrays sort by key.
        int operator<=(const CKV& other) const { return m_strKey <= other.m_strKey; }
    };

    C_KV_Database() = default;
    C_KV_Database(const C_KV_Database& other) : C_KVDB_Base(other), m_gcRecord(other.m_gcRecord) {}
    C_KV_Database& operator=(const C_KV_Database& other);
    ~C_KV_Database() override;

    // 1 when both hold equal records at every position, else 0.
    int operator==(const C_KV_Database& other) const;

    // Every key in record order (ascending); returns 1.
    int ListKey(CMyArray<CMyStringW>& keys) override;
    // The bytes of a byte record; 0 when absent or of another type.
    int Read(const WCHAR* key, CMyArray<unsigned char>& value) override;
    // Makes key a byte record holding a copy of value; returns 1. The empty
    // key is refused (0, traced, nothing written): Load leaves it out; so is
    // a key holding half of a surrogate pair, which the saved GB18030 text
    // cannot hold.
    int Write(const WCHAR* key, const CMyArray<unsigned char>& value) override;
    // Removes the record of key (the later one of duplicates); 0 when absent.
    int Delete(const WCHAR* key) override;
    // The text of a text record; 0 when absent or of another type.
    virtual int Read(const WCHAR* key, CMyStringW& value);
    // Makes key a text record holding value (null reads as empty); returns 1,
    // or 0 for the empty key and for a key or value with half of a surrogate
    // pair, as above.
    virtual int Write(const WCHAR* key, const WCHAR* value);

    // Replaces the records with those of the CSV bytes (see the header
    // comment); 1 when they parsed and their signature matched, else 0.
    int Load(CMyArray<char>& bytes);
    // Replaces bytes with the signed CSV sheet of all records.
    void Save(CMyArray<char>& bytes);

    // Self-test of save, load and the typed reads; a failed check raises the report.
    static void Test();
    // The interface's stress test stays callable beside the self-test.
    using C_KVDB_Base::Test;

protected:
    // Index of the record with key (the last of duplicates), or -1.
    int Find_Key(const WCHAR* key);
    // Index of the record with key, inserting an empty one at its sorted place when none.
    int Open_Key(const WCHAR* key);

    CMyArray<CKV> m_gcRecord;  // ascending by key; duplicates only from Load, in file order

private:
    // Index of the last record whose key is <= key, or -1 when every key is greater.
    int Find_Floor(const WCHAR* key) const;
};
