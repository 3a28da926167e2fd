// CStructSerializeMethod_HashOpt: the hash-store form of the structure
// serializer, a CHashCode2 blob in which saved variables and recorded call
// arguments are kept.
//
// Layout (docs/arch/serialize.md, "Hash-store form"): each value is one data
// record under the UTF-16LE key of its whole key path, terminator included.
// int 4 bytes, unsigned char 1, double and 64-bit integers 8, a text its
// UTF-16LE units without terminator, a CBuffer its bytes, a list of numbers
// one record of n x size bytes. Other lists: their count as an int under
// "path[]" and their elements under "path[i]"; nested records under
// "path.label". A blob that does not load gives 0 and the record untouched; a
// record of the wrong size is a wrong kind.
#pragma once

#include <memory>

#include "basekit/serialize/structserialize.h"

class CHashCode2;

class CStructSerializeMethod_HashOpt : public CStructSerializeMethod_Base {
public:
    CStructSerializeMethod_HashOpt();
    CStructSerializeMethod_HashOpt(const CStructSerializeMethod_HashOpt& other);
    ~CStructSerializeMethod_HashOpt() override;
    CStructSerializeMethod_Base* Clone() const override { return new CStructSerializeMethod_HashOpt(*this); }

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
    // The data of the record under the current key path (suffix appended);
    // -1 when absent.
    int Lookup(const char16_t* suffix, const unsigned char*& data);
    void Write(const char16_t* suffix, const void* data, size_t n);

    std::unique_ptr<CHashCode2> m_pStore;
    int m_nConsumed = 0;  // records read
};
