// Flat packing: arrays packed back to back into one buffer (a record chain)
// for messages between clients, servers and controllers.
//
// Record chain (docs/arch/buffers.md, "Flat-pack record chain"): from offset 0,
// each record is a 16-byte header of four int32 {element size, element count,
// data offset (= header offset + 16), next header offset or -1 in the last},
// followed at once by count x size data bytes. No padding, no alignment
// (doubles are often unaligned), no overall header.
//
// CPackArray2FlatBufferDatas builds a chain (InitStoreArray, StoreArray) and
// reads one (InitGetArray, GetStoreArray). A chain from outside (a peer, a
// client, a file) must be read with InitGetArray(data, length): every header,
// data range and next offset is then checked against the length, and a bad
// record is refused (GetStoreArray returns -1, the reader stops) instead of
// raising the assertion report. InitGetArray(data) without a length is for
// chains this program built itself; there an element-size mismatch asserts.
//
// CStructDataPackToFlatDataBase is the base of message structures that pack
// their members into one chain and read them back with the same code.
//
// Thread safety: none; one thread uses a packer at a time.
#pragma once

#include <cstring>
#include <type_traits>

#include "basekit/containers/myarray.h"

class CMyStringW;

class CPackArray2FlatBufferDatas {
public:
    CPackArray2FlatBufferDatas() = default;
    ~CPackArray2FlatBufferDatas() = default;

    // Empties the chain for storing (no last header).
    void InitStoreArray();
    // Appends one record of count elements of T copied from p (p may be null
    // when count is 0). T is any trivially copyable type; wide text is 2-byte
    // WCHAR. A growth failure asserts and leaves the chain as it was.
    template <typename T>
    void StoreArray(const T* p, int count) {
        static_assert(std::is_trivially_copyable_v<T>, "flat records hold plain bytes");
        StoreRawArray(static_cast<int>(sizeof(T)), p, count);
    }
    void StoreRawArray(int elementSize, const void* p, int count);
    // The chain and its length in bytes; the packer owns it (valid until the
    // next store or the packer's end).
    void* GetStoreLinearArraysData(int& len);

    // Starts reading the chain at data from offset 0, unchecked (the
    // program's own chains).
    void InitGetArray(const void* data);
    // Starts reading a chain of length bytes with every record checked.
    void InitGetArray(const void* data, int length);
    // The next record: 1 with p at its elements (null when the count is 0)
    // and n its count; 0 at the end of the chain (p null, n 0); -1 when the
    // record is refused (bounded reading only: bad header, element size other
    // than sizeof(T), data or next offset outside the length; p null, n 0;
    // every later call gives -1 too). Unbounded reading asserts on an element
    // size other than sizeof(T).
    template <typename T>
    int GetStoreArray(T*& p, int& n) {
        void* raw = nullptr;
        const int r = GetRawArray(static_cast<int>(sizeof(T)), raw, n);
        p = static_cast<T*>(raw);
        return r;
    }
    int GetRawArray(int elementSize, void*& p, int& n);
    // 1 while reading a checked chain (InitGetArray with a length).
    int IsBoundedRead() const { return m_nReadLength >= 0 ? 1 : 0; }
    // 1 once a record of a checked chain was refused.
    int IsReadFailed() const { return m_bReadFailed ? 1 : 0; }

private:
    CMyArray<unsigned char> m_gData;   // the chain being stored; its size is the packed length
    int m_nLastHeader = -1;            // offset of the last header stored; -1: none
    const unsigned char* m_pRead = nullptr;  // chain being read
    int m_nReadLength = -1;            // its length, -1 when unchecked
    int m_nReadHeader = -1;            // offset of the next header to read; -1: end
    bool m_bReadFailed = false;
};

// Reading and writing a list of wide texts as flat records: one int32 record
// (count 1) holding n, then n records of UTF-16 units with their terminating 0.
class CVariableArg2FlatData {
public:
    static void StoreStringArray(CPackArray2FlatBufferDatas& pack, const CMyArray<CMyStringW>& list);
    // Reads such a list into list (resized to n). Returns 1; 0 when the
    // records do not have that form (the list then holds what was read so
    // far). On an unchecked chain a count record whose count is not 1 asserts.
    static int ReadStringArray(CPackArray2FlatBufferDatas& pack, CMyArray<CMyStringW>& list);
};

class CStructDataPackToFlatDataBase {
public:
    CStructDataPackToFlatDataBase() = default;
    // A copy shares no chain: it packs anew.
    CStructDataPackToFlatDataBase(const CStructDataPackToFlatDataBase&) {}
    CStructDataPackToFlatDataBase& operator=(const CStructDataPackToFlatDataBase&) { return *this; }
    virtual ~CStructDataPackToFlatDataBase() = default;

    // The hook: a derived structure packs (or unpacks) its members here, in
    // one fixed order, with PackData, PackBuffer, PackArray and PackMember.
    virtual void OptPackStructData(CPackArray2FlatBufferDatas& pack) { (void)pack; }

    // Packs the structure into a buffer held by the object (valid until it
    // packs or unpacks again, or ends); len receives its length.
    void* TranslateStructDataToFlatData(int& len);
    // Fills the members from the chain at p (unchecked: the program's own
    // chains; mismatches assert). Returns 1.
    int TranslateFlatDataToStructData(const void* p);
    // Fills the members from a chain of length bytes from outside. Returns 1,
    // or 0 when a record is missing or does not match its member (members
    // after it are left as they were).
    int TranslateFlatDataToStructData(const void* p, int length);
    // 1 while packing, 0 while unpacking.
    int BeCurPackMode() const { return m_bPackMode; }

    // One record of one element of T. Unpacking copies the value back; the
    // record must hold exactly one element of sizeof(T).
    template <typename T>
    void PackData(T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "flat records hold plain bytes");
        if (m_bPackMode) {
            m_pCur->StoreArray(&value, 1);
            return;
        }
        void* p = nullptr;
        if (ReadRecord(static_cast<int>(sizeof(T)), 1, p) == 1) std::memcpy(&value, p, sizeof(T));
    }
    // bytes / sizeof(T) elements at p as one record. Requires bytes to be a
    // multiple of sizeof(T) (p may be null when bytes is 0). Unpacking
    // requires a record of exactly that many elements of sizeof(T).
    template <typename T>
    void PackBuffer(T* p, int bytes) {
        static_assert(std::is_trivially_copyable_v<T>, "flat records hold plain bytes");
        MY_ASSERT(bytes >= 0 && bytes % static_cast<int>(sizeof(T)) == 0,
                  "PackBuffer: the byte count is not a multiple of the element size");
        const int count = bytes / static_cast<int>(sizeof(T));
        if (m_bPackMode) {
            m_pCur->StoreArray(p, count);
            return;
        }
        void* src = nullptr;
        if (ReadRecord(static_cast<int>(sizeof(T)), count, src) > 0) std::memcpy(p, src, static_cast<size_t>(bytes));
    }
    // The whole array as one record; unpacking resizes it to the record's count.
    template <typename T>
    void PackArray(CMyArray<T>& array) {
        static_assert(std::is_trivially_copyable_v<T>, "flat records hold plain bytes");
        if (m_bPackMode) {
            m_pCur->StoreArray(array.GetData(), array.GetSize());
            return;
        }
        void* src = nullptr;
        const int count = ReadRecord(static_cast<int>(sizeof(T)), -1, src);
        if (count < 0) return;
        array.SetArraySize(count);
        if (count) std::memcpy(array.GetData(), src, sizeof(T) * static_cast<size_t>(count));
    }
    // Packs a nested structure into the same chain in the same direction.
    void PackMember(CStructDataPackToFlatDataBase& member);
    // 1 once unpacking a checked chain failed.
    int IsUnpackFailed() const { return m_bFailed ? 1 : 0; }

protected:
    // Reads the next record of elementSize; count >= 0 requires exactly that
    // many elements. Returns the count, or -1 (the failure is recorded on a
    // checked chain, asserts on an unchecked one).
    int ReadRecord(int elementSize, int count, void*& p);

    CPackArray2FlatBufferDatas m_cPack;                  // this object's own chain
    CPackArray2FlatBufferDatas* m_pCur = &m_cPack;       // the chain being packed or read
    int m_bPackMode = 0;
    bool m_bFailed = false;
    CStructDataPackToFlatDataBase* m_pParent = nullptr;  // set while packed as a member
};
