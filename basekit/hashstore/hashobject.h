// Objects that a hash store (CHashOpt) can hold under a key instead of plain
// data: the base CHashObjectBase and the buffer, text and FIFO objects.
// The ID set CHashGather is in hashgather.h.
//
// The store owns every object it holds: it creates one when a key is first
// bound to that kind, copies it deeply when the store is copied, writes it in
// the store's blob (except the FIFO object, which lives in memory only) and
// deletes it with its record. Callers keep the pointer only until the record
// changes.
#pragma once

#include <cstdint>
#include <string>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/fifo.h"
#include "platform/win/wintypes.h"

class CHashObjectBase {
public:
    // Record kinds, as written in the blob (docs/arch/buffers.md).
    enum : uint8_t { KIND_DATA = 0, KIND_GATHER = 1, KIND_BUFFER = 2, KIND_STRING = 3, KIND_FIFO = 4 };

    virtual ~CHashObjectBase() = default;
    // One of the KIND_ values.
    virtual int GetHashObjectKind() const = 0;
    // A deep copy, owned by the caller.
    virtual CHashObjectBase* CloneHashObject() const = 0;
    // Appends the stored form to out; returns 0 when the kind is not stored.
    virtual int SaveHashObject(CBuffer& out) const = 0;
    // Rebuilds the object from its stored form (n bytes at p, input from
    // outside). Returns 1, or 0 when the form is malformed (the object is
    // then left empty or as it was).
    virtual int LoadHashObject(const unsigned char* p, uint32_t n) = 0;
};

// Stored object holding one byte buffer.
class CHashObject_Buffer : public CHashObjectBase {
public:
    CBuffer m_cBuffer;

    CBuffer& GetBuffer() { return m_cBuffer; }
    int GetHashObjectKind() const override { return KIND_BUFFER; }
    CHashObjectBase* CloneHashObject() const override { return new CHashObject_Buffer(*this); }
    int SaveHashObject(CBuffer& out) const override;
    int LoadHashObject(const unsigned char* p, uint32_t n) override;
};

// Stored narrow text (UTF-8: the "ANSI code page" of this system).
class CHashObject_String : public CHashObjectBase {
public:
    CHashObject_String() = default;
    CHashObject_String(const CHashObject_String& other) : CHashObjectBase(), m_strText(other.GetText()) {}
    CHashObject_String& operator=(const CHashObject_String& other);
    // Stores a copy of the text (null: empty).
    CHashObject_String& operator=(const char* text);
    // Stores the wide text converted to UTF-8 (null: empty).
    CHashObject_String& operator=(const WCHAR* text);
    // 1 when the texts are equal byte for byte (case-sensitive).
    int operator==(const char* text) const;

    // n != 0: sizes the text buffer to n + 1 bytes (the text so far is kept
    // as far as it fits; byte n is a terminator) and returns it for writing.
    // n == 0: the current text, writable, at its current size.
    char* GetBuffer(size_t n);
    // The text, up to its first zero byte.
    const char* GetText() const { return m_strText.c_str(); }
    int GetLength() const;
    // A wide copy of the text, held in the object until its next conversion.
    const WCHAR* GetUnicodeStr();
    // Appends narrow text, or wide text converted (null: nothing).
    void AppendStr(const char* text);
    void AppendStr(const WCHAR* text);
    // Appends text formatted with the system's narrow printf (MSVC
    // conventions; "%S" takes wide text). The formatted text is bounded to
    // kMaxFormatBytes - 1 bytes: longer output is cut.
    void AppendFormat(const char* format, ...);
    // Appends the text formatted from a wide format and two wide texts.
    void AppendFormat(const WCHAR* format, const WCHAR* text1, const WCHAR* text2);
    static constexpr size_t kMaxFormatBytes = 1u << 20;

    int GetHashObjectKind() const override { return KIND_STRING; }
    CHashObjectBase* CloneHashObject() const override { return new CHashObject_String(*this); }
    int SaveHashObject(CBuffer& out) const override;
    int LoadHashObject(const unsigned char* p, uint32_t n) override;

private:
    void TrimToText();  // drops bytes after the first zero
    std::string m_strText;
    std::u16string m_strWide;
};

// Stored FIFO (in memory only: a store that holds one saves without it).
class CHashObject_Fifo : public CHashObjectBase {
public:
    CFifo m_cFifo;

    CFifo& GetFifo() { return m_cFifo; }
    int GetHashObjectKind() const override { return KIND_FIFO; }
    CHashObjectBase* CloneHashObject() const override { return new CHashObject_Fifo(*this); }
    int SaveHashObject(CBuffer&) const override { return 0; }
    int LoadHashObject(const unsigned char*, uint32_t) override { return 0; }
};
