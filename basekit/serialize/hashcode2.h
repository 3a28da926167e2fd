// CHashCode2: the record table under the hash store (CHashOpt), with its
// blob and file form.
//
// A record is a key (a byte string) mapped either to data (a byte string) or
// to a stored object (CHashObjectBase). Keys are equal when they have the same
// length and bytes. Look-ups are O(1) on average and allocate nothing: open
// addressing with linear probing over a power-of-two slot table at most half
// full, with one-word slots; deletion shifts the following entries back (no
// tombstones). Records
// keep their insertion order, so equal stores save equal bytes.
//
// Blob (the same bytes in memory, in files and on the wire; docs/arch/
// buffers.md, "Hash-store blob"): a 16-byte head {u32 mark 0x6CEECBF6,
// u32 version 1, u32 total length, u32 CRC-32C of bytes 16..end}, the records
// {u8 kind, u32 key length, key, u32 payload length, payload}, then a u32
// record count. Loading checks every length and refuses a bad blob (result 0,
// records unchanged); it never asserts on the bytes.
//
// Thread safety: none; users serialise access to a store.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

class CBuffer;
class CHashObjectBase;
struct CHashRecord;

class CHashCode2 {
public:
    static constexpr uint32_t kFormatMark = 0x6CEECBF6u;
    static constexpr uint32_t kFormatVersion = 1;

    CHashCode2();
    // Copies every record; objects are copied deeply.
    CHashCode2(const CHashCode2& other);
    CHashCode2& operator=(const CHashCode2& other);
    virtual ~CHashCode2();

    // Deletes every record (and the objects they hold).
    void DeleteAllData();
    int GetRecordCount() const { return static_cast<int>(m_nCount); }

    // Writes the blob into out (logical size = blob length). FIFO objects are
    // not stored (they live in memory only). Returns 1.
    int SaveToMem(CBuffer& out) const;
    // Replaces the records by those of the blob. Returns 1; 0 when the blob is
    // refused (records unchanged): shorter than the head, a wrong mark (the
    // message box "CHashCode2 文件格式不一致，当前文件格式标记码为 %x , 之前为 %x"
    // with the expected and the found mark, then "\r\n" and name when given),
    // another version, a length or checksum that does not match, or a record
    // that runs past the end.
    int LoadFromMem(const CBuffer& blob, const WCHAR* name = nullptr);
    // Writes the blob to path (relative: to the program's folder). When the
    // file exists and path".tmp" does not, the file is first renamed to
    // path".tmp"; the new file is written, flushed to the disk and closed, and
    // only then is the ".tmp" deleted. Returns 1, or 0 when the file cannot be
    // created or written (the ".tmp" then stays). A null path asserts.
    int SaveToFile(const WCHAR* path, int unused = 0);
    // Loads the blob of path (relative = 1: a relative path is taken from the
    // program's folder; else the path is used unchanged). When path".tmp"
    // exists (a save was interrupted): a complete file at path is kept and
    // the ".tmp" deleted; otherwise the ".tmp" is moved back to path.
    // Returns 1; 0 when the file cannot be read or is refused (records then
    // stay as they were). A null path asserts.
    int LoadFromFile(const WCHAR* path, int relative);

    // The next value of the store's counter: 1, 2, 3 ... (copied with the store).
    int GetIncID() { return ++m_nIncID; }

    // ---- Record access (used by the query layer) ----
    // Finds key: returns the data length and sets data (null for an empty
    // record) and object (null for a data record; its length is 0); -1 when
    // absent. data stays valid until the record changes.
    int LookupRecord(const unsigned char* key, uint32_t keyLen, const unsigned char*& data,
                     CHashObjectBase*& object) const;
    // Writes data under key, replacing a record there (and its object).
    void WriteRecord(const unsigned char* key, uint32_t keyLen, const unsigned char* data, uint32_t dataLen);
    // Deletes the record of key; 1 when one was deleted.
    int DeleteRecord(const unsigned char* key, uint32_t keyLen);
    // The object of kind at key; a new one from create() when the key is
    // absent (owned by the store). An existing record of another kind
    // (data included) raises the assertion report.
    CHashObjectBase* BindObject(const unsigned char* key, uint32_t keyLen, int kind, CHashObjectBase* (*create)());

    // A hash of key bytes (64-bit; also used by the benchmarks).
    static uint64_t HashKey(const unsigned char* key, uint32_t keyLen);

protected:
    // Called after records were dropped or replaced wholesale (DeleteAllData,
    // a successful LoadFromMem, assignment): the query layer forgets the
    // record it was reading.
    virtual void OnRecordsReplaced() {}

private:
    // A slot is one word: the record's address in the low 48 bits and the top
    // 16 bits of its hash as a tag (0: empty). Half the size of a {hash,
    // pointer} pair, so twice as many slots stay in the processor's cache,
    // and the tag rejects most other keys without touching their records.
    typedef uint64_t Slot;
    // Index of the slot holding key, or of the empty slot where it would go.
    uint32_t FindSlot(uint64_t hash, const unsigned char* key, uint32_t keyLen) const;
    CHashRecord* NewRecord(uint64_t hash, const unsigned char* key, uint32_t keyLen);
    void InsertNew(CHashRecord* record);
    void Unlink(uint32_t slot);
    void Grow();
    void CopyFrom(const CHashCode2& other);
    void Swap(CHashCode2& other);

    Slot* m_pSlots = nullptr;
    uint32_t m_nMask = 0;           // slot count - 1 (slot count is a power of two)
    uint32_t m_nCount = 0;
    CHashRecord* m_pFirst = nullptr;  // insertion order
    CHashRecord* m_pLast = nullptr;
    int m_nIncID = 0;
};
