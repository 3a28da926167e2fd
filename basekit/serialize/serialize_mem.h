// CStructSerializeMethod_Mem: the memory-chain form of the structure
// serializer, in which remote calls carry objects between processes; and
// CAutoSerialize, the scope object over it.
//
// The chain (docs/arch/serialize.md, "Memory chain"): records from offset 0,
// each a head of four little-endian int32 {data offset = record offset + 16,
// element size, element count, next record offset or -1} and count x size
// bytes. Values in listing order, no keys: a scalar is one element of its
// size (int 4, unsigned char 1, double and 64-bit integers 8), a CBuffer
// {1, n}, a CMyStringW {2, length + 1} with its terminating zero, a list of
// numbers one record of n elements, any other list an int32 count record
// followed by its elements. Record and list brackets write nothing.
//
// Reading checks the whole chain before anything is filled (every head and
// data range inside the bytes, counts not negative, next offsets forward
// only, every record of two-byte elements a text ending in its zero): a
// damaged chain gives 0 and leaves the record untouched. A record
// whose element size does not fit the member, or a text without its closing
// zero, is a wrong kind: the member and every later one keep their values.
#pragma once

#include <cstdint>

#include "basekit/serialize/structserialize.h"

class CStructSerializeMethod_Mem : public CStructSerializeMethod_Base {
public:
    CStructSerializeMethod_Mem() = default;
    CStructSerializeMethod_Mem(const CStructSerializeMethod_Mem& other) : CStructSerializeMethod_Base(other) {}
    CStructSerializeMethod_Base* Clone() const override { return new CStructSerializeMethod_Mem(*this); }

    // A remote call's message: the bytes of Serialize_VariableArg(out, sig,
    // text, image) where image holds Serialize(record): a bytes record with
    // the record's own chain, then the text. The record's chain is written
    // in place, not made apart and copied in. 1, or 0 when the form fails.
    int SerializeCall(CBuffer& out, CMyStringW& text, CStructSerialize_Base& record);
    // Reads such a message into text and record, as DeSerialize_VariableArg
    // and DeSerialize of the image would, reading the record from the chain
    // inside the message. 0, with neither touched, when the message is not
    // exactly those two records or the record's chain is damaged; otherwise
    // the record's reading result (1 / -1, as DeSerialize).
    int DeSerializeCall(const CBuffer& in, CMyStringW& text, CStructSerialize_Base& record);
    // The parts of such a message in the length bytes at p: its text, and
    // where the record's chain lies in it (image, imageLength). 1, or 0 with
    // nothing filled when the bytes are not exactly those two records.
    int ReadCallMessage(const void* p, int64_t length, CMyStringW& text, const unsigned char*& image, int& imageLength);

protected:
    void OnBeginWrite() override;
    int OnEndWrite(CBuffer& out) override;
    int OnBeginRead(const CBuffer& in) override;
    int OnEndRead() override;
    int OnAtom(ESerialKind kind, void* p, const CSerializeKey& note) override;
    int OnBeginRecord() override { return 1; }
    void OnEndRecord() override {}
    int OnBeginList(int& count, int elementKind) override;
    void OnEndList() override {}
    int OnScalarList(ESerialKind kind, void* data, int& count, void* (*resize)(void*, int, int), void* ctx) override;
    int OnFixedArray(double* p, int n) override;

private:
    struct CRecord {
        int m_nData;   // offset of the data
        int m_nSize;   // element size
        int m_nCount;  // element count
    };
    // Appends one record of count elements of size bytes.
    void WriteRecord(int size, int count, const void* data);
    // Parses and checks the chain of length bytes at p (the caller's).
    int BeginChain(const unsigned char* p, int64_t length);
    // The text of a checked record of two-byte elements.
    void ReadText(const CRecord& r, CMyStringW& s) const;
    // In the chain parsed last, a call message's parts (see ReadCallMessage).
    int CallParts(CMyStringW& text, const unsigned char*& image, int& imageLength);
    // The next record for a value of element size: null when the chain is
    // used up (absent) or broken; a size mismatch breaks the chain.
    const CRecord* NextRecord(int size);

    CBuffer m_cOut;         // the chain being written
    int m_nBase = 0;        // where in m_cOut that chain starts (a chain inside a record)
    int m_nLastHead = -1;   // offset of the last head written, from m_nBase
    const unsigned char* m_pIn = nullptr;  // the chain being read (the caller's buffer)
    CMyArray<CRecord> m_aRecord;  // the checked records of the chain read
    int m_nNext = 0;        // the next record to read
    int m_bBroken = 0;      // a wrong kind stopped the reading
};

// Serialises an object for the length of a scope and restores it at its end.
// - CAutoSerialize(object, buffer): reads buffer into object now (a null
//   object is the program's error); at the end writes object back into buffer.
// - CAutoSerialize() then AutoSerialize(object): writes object into the
//   scope's own buffer and returns it (a caller may replace its content); at
//   the end reads that buffer back into object.
class CAutoSerialize {
public:
    CAutoSerialize() = default;
    CAutoSerialize(CStructSerialize_Base* object, CBuffer& buffer);
    ~CAutoSerialize();
    CAutoSerialize(const CAutoSerialize&) = delete;  // the end step would run twice
    CAutoSerialize& operator=(const CAutoSerialize&) = delete;

    CBuffer& AutoSerialize(CStructSerialize_Base& object);

private:
    CStructSerializeMethod_Mem m_cMethod;
    CStructSerialize_Base* m_pObject = nullptr;
    CBuffer* m_pTarget = nullptr;  // the caller's buffer of the first form
    CBuffer m_cOwn;                // the buffer of the second form
};
