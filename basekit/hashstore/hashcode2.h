// CHashCode2: the record table under the hash store (CHashOpt), with its
// blob and file form.
//
// A record is a key (a byte string) mapped either to data (a byte string) or
// to a stored object (CHashObjectBase). Keys are equal when they have the same
// length and bytes. Look-ups are O(1) on average and allocate nothing: open
// addressing with linear probing over a power-of-two slot table at most half
// full, with one-word slots; deletion shifts the following entries back (no
// tombstones). Records keep their insertion order, so equal stores save equal
// bytes.
//
// The look-up is inline (hash, slot search, key compare), so a query chain in
// a caller compiles to a few loads: a hit reads one slot and one record. A
// record with a key of up to 16 bytes is one 32- or 64-byte block of a
// per-store pool, within one cache line, holding its key and short data.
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
#include <cstring>

#include "platform/win/wintypes.h"

class CBuffer;
class CHashObjectBase;

// One record: this 16-byte header, the key bytes (padded to 8), then the
// payload: the data itself while it fits the inline capacity, else the
// address of its own block of dataCap bytes (dataCap 0: inline), or the
// address of the stored object (dataCap = kObject). A key of up to 8 bytes
// makes a 32-byte record (8 data bytes inline), a key of up to 16 bytes a
// 64-byte one (32 inline): a hit reads one slot and one cache line.
struct CHashRecord {
    static constexpr uint32_t kObject = 0xFFFFFFFFu;
    uint32_t keyLen;
    uint32_t dataLen;
    uint32_t dataCap;
    uint32_t order;  // index in the store's insertion-order list

    static constexpr uint32_t KeyArea(uint32_t n) { return (n + 7u) & ~7u; }
    // The bytes of a record (a pooled block of 32 or 64 up to 16 key bytes).
    static constexpr uint32_t Bytes(uint32_t n) {
        return n <= 8 ? 32u : n <= 16 ? 64u : (16u + KeyArea(n) + 16u + 15u) & ~15u;
    }
    static constexpr uint32_t InlineCap(uint32_t n) { return Bytes(n) - 16u - KeyArea(n); }

    unsigned char* Key() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Key() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    unsigned char* Payload() { return Key() + KeyArea(keyLen); }
    const unsigned char* Payload() const { return Key() + KeyArea(keyLen); }
    bool IsInline() const { return dataCap == 0; }
    bool HasObject() const { return dataCap == kObject; }
    // The payload's address word (data block or object).
    void* Pointer() const {
        void* p;
        std::memcpy(&p, Payload(), sizeof p);
        return p;
    }
    void SetPointer(const void* p) { std::memcpy(Payload(), &p, sizeof p); }
    // The data bytes (a data record only).
    const unsigned char* Data() const { return IsInline() ? Payload() : static_cast<const unsigned char*>(Pointer()); }
    unsigned char* Data() { return IsInline() ? Payload() : static_cast<unsigned char*>(Pointer()); }
    CHashObjectBase* Object() const { return HasObject() ? static_cast<CHashObjectBase*>(Pointer()) : nullptr; }
};

// A pool of equal record blocks: aligned chunks chained through their first
// block, a free list, and the unused tail of the newest chunk.
struct CHashRecordPool {
    void* chunks = nullptr;
    void* freeBlocks = nullptr;
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
    uint32_t chunkBlocks = 0;
};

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
    // Writes the blob to path (relative: to the program's folder). The blob
    // goes to a temporary of the save's own beside the file, is flushed to the
    // disk and renamed over the file (zrfile::ReplaceWhole, which keeps the
    // file's permission bits and owner), so the path always names a whole blob,
    // also while another process saves or loads it (the last save wins); then
    // a ".tmp" left by an interrupted save is deleted (one beside a complete
    // file is older than it and is deleted first; beside an incomplete one it
    // stays until the new blob is in place). Where ReplaceWhole leaves the
    // path to be written in place (no regular file, a second hard link, a
    // folder that takes no new file), it is:
    // when it exists and path".tmp" does not, it is first renamed to
    // path".tmp", and the ".tmp" is deleted once the new file is on the disk.
    // Returns 1, or 0 when the file cannot be created or written (the old
    // file, or the ".tmp", then stays). A null path asserts.
    int SaveToFile(const WCHAR* path, int unused = 0);
    // Loads the blob of path (relative = 1: a relative path is taken from the
    // program's folder; else the path is used unchanged). When path".tmp"
    // exists (a save was interrupted): a complete file at path is kept and
    // the ".tmp" deleted; a file at path that is there but does not read (an
    // I/O error) leaves both names as they are and the load fails; otherwise
    // the ".tmp" is renamed over path. A save
    // and a load that find a ".tmp" act on it only while holding its lock
    // (flock), so a load in another process never brings it back over the
    // blob a save beside it has just put in place.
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
                     CHashObjectBase*& object) const {
        const CHashRecord* r = FindRecord(key, keyLen);
        data = nullptr;
        object = nullptr;
        if (!r) return -1;
        object = r->Object();
        if (object) return 0;
        if (r->dataLen) data = r->Data();
        return static_cast<int>(r->dataLen);
    }
    // The record of key, or null.
    const CHashRecord* FindRecord(const unsigned char* key, uint32_t keyLen) const {
        if (keyLen > 16) [[unlikely]]
            return m_pSlots ? FindLongRecord(HashLongKey(key, keyLen), key, keyLen) : nullptr;
        return FindShort(Words(key, keyLen), keyLen);
    }
    // The same for a key held in whole words (readable up to a multiple of
    // 8 bytes past keyLen, as the query's staging buffer is).
    const CHashRecord* FindRecordInWords(const uint64_t* key, uint32_t keyLen) const {
        if (keyLen > 16) [[unlikely]] {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(key);
            return m_pSlots ? FindLongRecord(HashLongKey(bytes, keyLen), bytes, keyLen) : nullptr;
        }
        return FindShort({key[0] & Mask(keyLen), keyLen > 8 ? key[1] & Mask(keyLen - 8) : 0}, keyLen);
    }
    // Writes data under key, replacing a record there (and its object).
    void WriteRecord(const unsigned char* key, uint32_t keyLen, const unsigned char* data, uint32_t dataLen);
    // Deletes the record of key; 1 when one was deleted.
    int DeleteRecord(const unsigned char* key, uint32_t keyLen);
    // The object of kind at key; a new one from create() when the key is
    // absent (owned by the store). An existing record of another kind
    // (data included) raises the assertion report.
    CHashObjectBase* BindObject(const unsigned char* key, uint32_t keyLen, int kind, CHashObjectBase* (*create)());

    // A hash of key bytes (64-bit; in memory only, never saved).
    static uint64_t HashKey(const unsigned char* key, uint32_t keyLen) {
        if (keyLen > 16) return HashLongKey(key, keyLen);
        return HashWords(Words(key, keyLen), keyLen);
    }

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
    static constexpr uint64_t kPointerMask = (1ull << 48) - 1;

    // A key of up to 16 bytes as two words, its bytes zero-extended: the
    // first 8 and the rest. Read with overlapping loads of its first and last
    // bytes (no library call, no byte loop, nothing read past the key).
    // Longer keys take the out-of-line path.
    struct KeyWords {
        uint64_t a, b;
    };
    static uint64_t Load8(const unsigned char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint32_t Load4(const unsigned char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // The low n bytes (n <= 8).
    static uint64_t Mask(uint32_t n) { return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1; }
    static KeyWords Words(const unsigned char* p, uint32_t n) {
        if (n >= 8) return {Load8(p), n > 8 ? Load8(p + n - 8) >> (8 * (16 - n)) : 0};
        if (n >= 4) return {Load4(p) | (static_cast<uint64_t>(Load4(p + n - 4)) << (8 * (n - 4))), 0};
        if (n) return {p[0] | (static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2))) | (static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1))), 0};
        return {0, 0};
    }
    // A record's key: its area is padded to 8 and followed by at least 8
    // payload bytes, so whole words can be read and masked.
    static KeyWords RecordWords(const CHashRecord* r, uint32_t n) {
        const unsigned char* k = r->Key();
        return {Load8(k) & Mask(n), n > 8 ? Load8(k + 8) & Mask(n - 8) : 0};
    }
    const CHashRecord* FindShort(KeyWords w, uint32_t keyLen) const {
        if (!m_pSlots) return nullptr;
        const uint64_t hash = HashWords(w, keyLen);
        const uint64_t tag = hash & ~kPointerMask;
        uint32_t i = static_cast<uint32_t>(hash) & m_nMask;
        while (const uint64_t slot = m_pSlots[i]) {
            if ((slot & ~kPointerMask) == tag) {
                const CHashRecord* r = reinterpret_cast<const CHashRecord*>(slot & kPointerMask);
                if (r->keyLen == keyLen && SameWords(RecordWords(r, keyLen), w)) return r;
            }
            i = (i + 1) & m_nMask;
        }
        return nullptr;
    }
    static bool SameWords(KeyWords x, KeyWords y) { return ((x.a ^ y.a) | (x.b ^ y.b)) == 0; }
    // One 64 x 64 -> 128-bit multiply, folded: every output bit depends on
    // every input bit, which linear probing on the low bits needs.
    static uint64_t HashWords(KeyWords w, uint32_t n) {
        const uint64_t x = w.a ^ 0x2d358dccaa6c78a5ull;
        const uint64_t y = w.b ^ 0x8bb84b93962eacc9ull ^ (static_cast<uint64_t>(n) << 56);
#if defined(__x86_64__)
        // The two halves straight from the instruction's registers (the
        // compiler's 128-bit form went through the stack).
        uint64_t lo, hi;
        __asm__("mulq %3" : "=a"(lo), "=d"(hi) : "a"(x), "rm"(y) : "cc");
        return lo ^ hi;
#else
        const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
        return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
#endif
    }
    static uint64_t HashLongKey(const unsigned char* key, uint32_t keyLen);
    const CHashRecord* FindLongRecord(uint64_t hash, const unsigned char* key, uint32_t keyLen) const;

    // Index of the slot holding key, or of the empty slot where it would go.
    uint32_t FindSlot(uint64_t hash, const unsigned char* key, uint32_t keyLen) const;
    CHashRecord* NewRecord(const unsigned char* key, uint32_t keyLen);
    // Enters a new record (key absent) at the empty slot, growing first when needed.
    void InsertNew(CHashRecord* record, uint64_t hash);
    void Unlink(uint32_t slot);
    void DestroyRecord(CHashRecord* r);
    void Grow();
    void CompactOrder();
    void CopyFrom(const CHashCode2& other);
    void Swap(CHashCode2& other);
    void* PoolBlock(CHashRecordPool& pool, uint32_t blockBytes);

    Slot* m_pSlots = nullptr;
    uint32_t m_nMask = 0;           // slot count - 1 (slot count is a power of two)
    uint32_t m_nCount = 0;
    // Records in insertion order; a deleted record leaves a null until the
    // list is compacted.
    CHashRecord** m_pOrder = nullptr;
    uint32_t m_nOrderSize = 0;
    uint32_t m_nOrderCap = 0;
    int m_nIncID = 0;
    // The pools of 32- and 64-byte record blocks.
    CHashRecordPool m_cPool32;
    CHashRecordPool m_cPool64;
};
