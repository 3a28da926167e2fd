// CHashOpt: the hash store addressed by key paths, and its query state.
//
// Use it as a keyed table of byte records (int -> int maps, text -> value
// maps, address -> id tables, sets) or of stored objects (CHashGather,
// CHashObject_Buffer, CHashObject_String, CHashObject_Fifo), with a blob
// and file form (CHashCode2).
//
// A query is a chain of steps on one store; chains must not interleave, and
// users serialise them under a lock of their own. The steps:
//   store.AddIndexKey(7).ConnectOrOutput("name");   // key path: 7 00 00 00 'n' 'a' 'm' 'e' 00
//   store.BindLogInVar(42).ConnectOrOutput(43);     // data: 2a 00 00 00 2b 00 00 00
//   store++;                                        // write (replaces a record there)
//   int len; store > len;                           // look up: length, -1 when absent
//   int a, b; store >= a; store.ConnectOrOutput(b); // read from the first byte on
//   store--;                                        // delete (asserts when absent)
// An address step (AddIndexKey(void*), BindLogInVar(void*), operator>=(void*),
// ConnectOrOutput(void*)) waits for operator==(n), which appends n bytes at
// the address to the key or data, or copies the next n bytes read to it.
//
// Components: int, unsigned, __int64 (and any other arithmetic type) as their
// sizeof(T) little-endian bytes; narrow text with its 0 byte; wide text as
// 2 x (length + 1) bytes (UTF-16LE with its terminator).
//
// Misuse (a step in the wrong mode, a read past the record's end, a delete of
// an absent key) raises the assertion report. Look-ups allocate nothing:
// the key and data are staged in buffers that are reused across queries.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "basekit/hashstore/hashcode2.h"
#include "platform/win/wintypes.h"

class CHashGather;
class CHashObject_Buffer;
class CHashObject_String;
class CHashObject_Fifo;
class CHashObjectBase;

// Growable bytes with 64 bytes inside the object: short keys and records
// never allocate. The bytes are kept in 64-bit words (inside or on the heap)
// and small appends at a word boundary are word stores: unlike byte stores
// they cannot alias the sizes and pointers around them, so a query chain
// inlined into a caller keeps its key and length in registers. Bytes past
// the size are never read.
class CHashStageBytes {
public:
    CHashStageBytes() = default;
    CHashStageBytes(const CHashStageBytes& other) { Append(other.Data(), other.Size()); }
    CHashStageBytes& operator=(const CHashStageBytes& other);
    ~CHashStageBytes();
    void Clear() { m_nSize = 0; }
    // Replaces the bytes by n <= 8 bytes (the capacity is never below 64).
    void SetWord(const void* p, uint32_t n) {
        m_pWords[0] = Word(p, n);
        m_nSize = n;
    }
    // Appends n bytes; the common small append stays inline (no call).
    void Append(const void* p, uint32_t n) {
        if (n <= 8 && !(m_nSize & 7) && m_nSize + 8 <= m_nCapacity) {
            m_pWords[m_nSize / 8] = Word(p, n);
            m_nSize += n;
            return;
        }
        if (n <= m_nCapacity - m_nSize && n <= 8) {
            unsigned char* d = reinterpret_cast<unsigned char*>(m_pWords) + m_nSize;
            for (uint32_t i = 0; i < n; ++i) d[i] = static_cast<const unsigned char*>(p)[i];
            m_nSize += n;
            return;
        }
        AppendSlow(p, n);
    }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(m_pWords); }
    // The bytes as words (readable to the next multiple of 8).
    const uint64_t* Words() const { return m_pWords; }
    uint32_t Size() const { return m_nSize; }

private:
    // n <= 8 bytes as a little-endian word (zero above them).
    static uint64_t Word(const void* p, uint32_t n) {
        uint64_t w = 0;
        if (n == 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            w = v;
        } else if (n == 8) {
            std::memcpy(&w, p, 8);
        } else {
            for (uint32_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<const unsigned char*>(p)[i]) << (8 * i);
        }
        return w;
    }
    void AppendSlow(const void* p, uint32_t n);
    uint64_t m_gInline[8];
    uint64_t* m_pWords = m_gInline;
    uint32_t m_nSize = 0;
    uint32_t m_nCapacity = sizeof m_gInline;
};

template <typename T>
concept HashScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

class CHashOpt_DataBuffer {
public:
    enum { MODE_NONE = 0, MODE_KEY, MODE_DATA, MODE_READ, MODE_POINTER };

    CHashOpt_DataBuffer() = default;
    // Copies the staged key and data; the read state is not copied.
    CHashOpt_DataBuffer(const CHashOpt_DataBuffer& other);
    CHashOpt_DataBuffer& operator=(const CHashOpt_DataBuffer& other);
    virtual ~CHashOpt_DataBuffer() = default;

    // ---- Key path: start (clears the key, the staged data and the read data) ----
    CHashOpt_DataBuffer& StartAddValToIndex(const char* text);   // text and its 0 byte
    CHashOpt_DataBuffer& StartAddValToIndex(const WCHAR* text);  // 2 x (length + 1) bytes
    template <HashScalar T>
    CHashOpt_DataBuffer& StartAddValToIndex(T value) {
        BeginKey();
        if constexpr (sizeof(T) <= 8) m_cKey.SetWord(&value, sizeof(T));
        else m_cKey.Append(&value, sizeof(T));
        return *this;
    }
    // Starts a key path with no bytes yet; operator==(n) appends n bytes at address.
    CHashOpt_DataBuffer& StartAddValToIndex(const void* address);
    template <typename A>
    CHashOpt_DataBuffer& AddIndexKey(A&& key) {
        return StartAddValToIndex(std::forward<A>(key));
    }

    // ---- Append to the key or data, or read the next bytes (by mode) ----
    CHashOpt_DataBuffer& ConnectIndexDataOrOutputData(const char* text);  // key/data: text and its 0
    CHashOpt_DataBuffer& ConnectIndexDataOrOutputData(const WCHAR* text); // key/data: 2 x (length + 1) bytes
    template <HashScalar T>
    CHashOpt_DataBuffer& ConnectIndexDataOrOutputData(T& value) {  // key/data: append; read: fetch
        Connect(&value, sizeof(T), m_nMode == MODE_READ ? &value : nullptr);
        return *this;
    }
    template <HashScalar T>
    CHashOpt_DataBuffer& ConnectIndexDataOrOutputData(const T& value) {  // key/data only
        Connect(&value, sizeof(T), nullptr);
        return *this;
    }
    // Address step in the current mode (key, data or read).
    CHashOpt_DataBuffer& ConnectIndexDataOrOutputData(void* address);
    template <typename A>
    CHashOpt_DataBuffer& ConnectOrOutput(A&& value) {
        return ConnectIndexDataOrOutputData(std::forward<A>(value));
    }

    // ---- Data to write: start (discards staged data; the key path stays) ----
    CHashOpt_DataBuffer& StartAddVarToLogInData(const WCHAR* text);  // 2 x (length + 1) bytes
    CHashOpt_DataBuffer& StartAddVarToLogInData(const char* text);   // text and its 0 byte
    template <HashScalar T>
    CHashOpt_DataBuffer& StartAddVarToLogInData(T value) {
        BeginData();
        if constexpr (sizeof(T) <= 8) m_cData.SetWord(&value, sizeof(T));
        else m_cData.Append(&value, sizeof(T));
        return *this;
    }
    // Starts the data with no bytes; operator==(n) appends n bytes at address.
    CHashOpt_DataBuffer& StartAddVarToLogInData(const void* address);
    template <typename A>
    CHashOpt_DataBuffer& BindLogInVar(A&& value) {
        return StartAddVarToLogInData(std::forward<A>(value));
    }

    // Completes an address step and returns to the mode before it: key and
    // data modes append n bytes at the address; read mode copies the next n
    // bytes to it (fewer remaining asserts). No address waiting asserts.
    CHashOpt_DataBuffer& operator==(unsigned n);

    // Looks the key path up: len = data length, 0 for a stored object, -1
    // when absent. Mode read, at the first byte. Requires a key path.
    CHashOpt_DataBuffer& operator>(int& len) {
        RequireKey("operator>");
        len = Lookup();
        return *this;
    }
    // Looks the key path up again, restarts at the first byte and reads
    // sizeof(T) bytes into value. Fewer bytes (absent key included) assert.
    template <HashScalar T>
    CHashOpt_DataBuffer& operator>=(T& value) {
        Fetch(&value, sizeof(T));
        return *this;
    }
    // Looks up and restarts; the following operator==(n) copies the first n bytes to destination.
    CHashOpt_DataBuffer& operator>=(void* destination);
    // Binds the object stored at the key path, creating an empty one when
    // absent (the store owns it). Another kind at the key asserts.
    CHashOpt_DataBuffer& operator>=(CHashGather*& object);
    CHashOpt_DataBuffer& operator>=(CHashObject_Buffer*& object);
    CHashOpt_DataBuffer& operator>=(CHashObject_String*& object);
    CHashOpt_DataBuffer& operator>=(CHashObject_Fifo*& object);

    // ---- State ----
    int GetMode() const { return m_nMode; }
    const unsigned char* GetKeyData() const { return m_cKey.Data(); }
    int GetKeyLength() const { return static_cast<int>(m_cKey.Size()); }
    const unsigned char* GetStagedData() const { return m_cData.Data(); }
    int GetStagedDataLength() const { return static_cast<int>(m_cData.Size()); }
    // Bytes of the record read that are not yet consumed (0 when none).
    int GetReadRemain() const { return ReadLive() && m_nReadLen > m_nReadPos ? m_nReadLen - m_nReadPos : 0; }

protected:
    friend class CHashOpt;
    // The steps a look-up chain runs are inline: a query in a caller's loop
    // costs a few stores into the staging buffer and the table's own look-up.
    // The read state (m_pRead, m_nReadLen, m_nReadPos) counts only while a
    // read is live (ReadLive); a new key leaves it as it is, and every step
    // that makes a read live sets it first. The fewer stores a query chain
    // makes, the more look-ups of a caller's loop the processor overlaps.
    void BeginKey() {
        m_cKey.Clear();
        m_cData.Clear();
        m_bKey = 1;
        m_nMode = MODE_KEY;
    }
    bool ReadLive() const {
        return m_nMode == MODE_READ || (m_nMode == MODE_POINTER && m_nModeBeforeAddress == MODE_READ);
    }
    void BeginData();
    void Connect(const void* bytes, uint32_t n, void* readInto) {
        if (m_nMode == MODE_KEY) m_cKey.Append(bytes, n);
        else if (m_nMode == MODE_DATA) m_cData.Append(bytes, n);
        else ConnectRead(n, readInto);
    }
    void ConnectRead(uint32_t n, void* readInto);
    void Fetch(void* into, uint32_t n) {
        if (m_pStore && m_bKey && m_nMode != MODE_POINTER) [[likely]] {
            const CHashRecord* r = m_pStore->FindRecordInWords(m_cKey.Words(), m_cKey.Size());
            if (r && !r->HasObject() && r->dataLen >= n) [[likely]] {
                const unsigned char* data = r->Data();
                m_pRead = r->dataLen ? data : nullptr;
                m_nReadLen = static_cast<int>(r->dataLen);
                m_nReadPos = static_cast<int>(n);
                m_nMode = MODE_READ;  // the store read is m_pStore (m_pReadStore counts without one)
                if (n == 4) std::memcpy(into, data, 4);  // the common widths without a library call
                else if (n == 8) std::memcpy(into, data, 8);
                else std::memcpy(into, data, n);
                return;
            }
        }
        FetchSlow(into, n);
    }
    void FetchSlow(void* into, uint32_t n);
    // Looks the key up in the store this query reads from; sets the read state.
    int Lookup() {
        const CHashCode2* store = m_pStore ? m_pStore : m_pReadStore;
        if (!store) [[unlikely]] NoStore();
        const CHashRecord* r = store->FindRecordInWords(m_cKey.Words(), m_cKey.Size());
        m_pRead = nullptr;
        m_nReadLen = -1;
        if (r) {
            m_nReadLen = r->HasObject() ? 0 : static_cast<int>(r->dataLen);
            if (!r->HasObject() && r->dataLen) m_pRead = r->Data();
        }
        m_nReadPos = 0;
        m_pReadStore = store;
        m_nMode = MODE_READ;
        return m_nReadLen;
    }
    [[noreturn]] static void NoStore();
    CHashObjectBase* Bind(int kind, CHashObjectBase* (*create)());
    void RequireKey(const char* step) const {
        if (!m_bKey || m_nMode == MODE_POINTER) [[unlikely]] MissingKey(step);
    }
    void MissingKey(const char* step) const;

    CHashCode2* m_pStore = nullptr;       // the store of a CHashOpt; null for a standalone query
    const CHashCode2* m_pReadStore = nullptr;  // the store last looked up in
    CHashStageBytes m_cKey;
    CHashStageBytes m_cData;
    const unsigned char* m_pRead = nullptr;  // record read (in its store; valid until it changes)
    // Side by side, so that the steps' constant stores merge (read position
    // and mode on a look-up, mode and key flag on a new key).
    int m_nReadLen = -1;
    int m_nReadPos = 0;
    int m_nMode = MODE_NONE;
    int m_bKey = 0;  // a key path was started
    int m_nModeBeforeAddress = MODE_NONE;
    void* m_pAddress = nullptr;
};

class CHashOpt : public CHashOpt_DataBuffer, public CHashCode2 {
public:
    CHashOpt() { m_pStore = this; }
    CHashOpt(const CHashOpt& other) : CHashOpt_DataBuffer(other), CHashCode2(other) { m_pStore = this; }
    CHashOpt& operator=(const CHashOpt& other);
    ~CHashOpt() override = default;

    // Writes the staged data under the key path, replacing a record there
    // (a commit right after a key step writes an empty record). The key and
    // data stay staged. No key path, or an address step waiting, asserts.
    CHashOpt& operator++(int);
    // Deletes the record of the key path. No key path, or no record, asserts.
    CHashOpt& operator--(int);
    // Looks query's key up in this store: the query then reads that record
    // from its start and its length is returned; -1 when absent.
    int LoadDataFromDataBuffer(CHashOpt_DataBuffer& query);

protected:
    void OnRecordsReplaced() override {
        m_pRead = nullptr;
        m_nReadLen = -1;
        m_nReadPos = 0;
    }

public:
    // The chaining steps, returning this store.
    template <typename A>
    CHashOpt& AddIndexKey(A&& a) {
        CHashOpt_DataBuffer::StartAddValToIndex(std::forward<A>(a));
        return *this;
    }
    template <typename A>
    CHashOpt& ConnectOrOutput(A&& a) {
        CHashOpt_DataBuffer::ConnectIndexDataOrOutputData(std::forward<A>(a));
        return *this;
    }
    template <typename A>
    CHashOpt& BindLogInVar(A&& a) {
        CHashOpt_DataBuffer::StartAddVarToLogInData(std::forward<A>(a));
        return *this;
    }
    CHashOpt& operator==(unsigned n) {
        CHashOpt_DataBuffer::operator==(n);
        return *this;
    }
    CHashOpt& operator>(int& len) {
        CHashOpt_DataBuffer::operator>(len);
        return *this;
    }
    template <typename A>
    CHashOpt& operator>=(A&& a) {
        CHashOpt_DataBuffer::operator>=(std::forward<A>(a));
        return *this;
    }
};

// Hands out empty stores at once and deletes retired ones on a background
// thread, so that freeing a large table never stalls the caller (the control
// cycle that clears its symbol table). A child made by fork() deletes its
// stores on a worker of its own and never joins or waits for its parent's;
// the stores handed over before the fork are the parent's.
class CHashOptWithFastDelete {
public:
    // A new empty store, owned by the caller.
    static CHashOpt* GetNewHashOptObject();
    // Takes store (null: nothing) and deletes it off the caller's thread; the
    // caller never touches it again.
    static void DeleteHashOptObject_InBackGround(CHashOpt* store);
    // Waits (at most timeoutMs) until every store handed over so far is
    // deleted; 1 when done. For tests and orderly shutdown.
    static int WaitBackgroundIdle(int timeoutMs);
};
