/*
 * Keeps each serialized value as one record in a CHashCode2 store, keyed by the value's whole
 * path, and reads it back by looking that key up. Writing fills a new store that OnEndWrite saves
 * into one buffer; reading loads such a buffer, and since values are found by key, their order
 * does not matter. The value methods serve both directions, choosing by BeSerialize(), and share
 * Write and Lookup, which build the same key bytes. The store lives from the begin call to the
 * matching end call.
 */
#include "basekit/serialize/serialize_hashopt.h"

#include <cstring>
#include <vector>

#include "basekit/hashstore/hashcode2.h"

namespace {

// The UTF-16LE bytes of path followed by suffix and a zero unit.
std::vector<unsigned char> KeyBytes(const CMyStringW& path, const char16_t* suffix) {
    std::vector<unsigned char> key;
    const int n = path.GetLength();
    // The 8 spare bytes cover "[]" (4) and the zero unit (2). Path "a" with "[]" gives 61 00 5B 00
    // 5D 00 00 00.
    key.reserve(2 * static_cast<size_t>(n) + 8);
    auto put = [&key](char16_t c) {
        key.push_back(static_cast<unsigned char>(c & 0xFF));
        key.push_back(static_cast<unsigned char>(c >> 8));
    };
    for (int i = 0; i < n; ++i) put(path[i]);
    for (; suffix != nullptr && *suffix != 0; ++suffix) put(*suffix);
    put(0);
    return key;
}

}  // namespace

CStructSerializeMethod_HashOpt::CStructSerializeMethod_HashOpt() : CStructSerializeMethod_Base(1) {}

// A copy starts without a store and with nothing consumed; a serialization in progress stays with
// the original.
CStructSerializeMethod_HashOpt::CStructSerializeMethod_HashOpt(const CStructSerializeMethod_HashOpt&)
    : CStructSerializeMethod_Base(1) {}

// Defined here because unique_ptr needs the complete CHashCode2 to delete it, and the header only
// declares that class.
CStructSerializeMethod_HashOpt::~CStructSerializeMethod_HashOpt() = default;

void CStructSerializeMethod_HashOpt::OnBeginWrite() { m_pStore = std::make_unique<CHashCode2>(); }

int CStructSerializeMethod_HashOpt::OnEndWrite(CBuffer& out) {
    const int r = m_pStore->SaveToMem(out);
    m_pStore.reset();
    return r;
}

int CStructSerializeMethod_HashOpt::OnBeginRead(const CBuffer& in) {
    // Loaded into a local first, so a blob that fails to load leaves m_pStore and m_nConsumed as
    // they were.
    auto store = std::make_unique<CHashCode2>();
    if (!store->LoadFromMem(in)) return 0;
    m_pStore = std::move(store);
    m_nConsumed = 0;
    return 1;
}

int CStructSerializeMethod_HashOpt::OnEndRead() {
    // With 3 records and 2 successful lookups this is 0: the blob holds something the structure
    // did not ask for.
    const int same = m_nConsumed == m_pStore->GetRecordCount();
    m_pStore.reset();
    return same;
}

void CStructSerializeMethod_HashOpt::Write(const char16_t* suffix, const void* data, size_t n) {
    const std::vector<unsigned char> key = KeyBytes(m_cPath, suffix);
    m_pStore->WriteRecord(key.data(), static_cast<uint32_t>(key.size()), static_cast<const unsigned char*>(data),
                          static_cast<uint32_t>(n));
}

int CStructSerializeMethod_HashOpt::Lookup(const char16_t* suffix, const unsigned char*& data) {
    const std::vector<unsigned char> key = KeyBytes(m_cPath, suffix);
    CHashObjectBase* object = nullptr;
    const int n = m_pStore->LookupRecord(key.data(), static_cast<uint32_t>(key.size()), data, object);
    // An entry that comes back with an object is treated like a missing one, since only plain data
    // can fill a value.
    if (n < 0 || object != nullptr) {
        MarkLayoutDiffers();
        return -1;
    }
    ++m_nConsumed;
    return n;
}

int CStructSerializeMethod_HashOpt::OnAtom(ESerialKind kind, void* p, const CSerializeKey&) {
    if (BeSerialize()) {
        switch (kind) {
        case ESerialKind::Text: {
            const CMyStringW& s = *static_cast<const CMyStringW*>(p);
            Write(nullptr, s.GetBuffer(), 2 * static_cast<size_t>(s.GetLength()));
            break;
        }
        case ESerialKind::Bytes: {
            const CBuffer& b = *static_cast<const CBuffer*>(p);
            Write(nullptr, b.GetBuffer(), b.GetLogicalBufferSize64());
            break;
        }
        default: Write(nullptr, p, static_cast<size_t>(SerialKindSize(kind))); break;
        }
        return 1;
    }
    const unsigned char* data = nullptr;
    const int n = Lookup(nullptr, data);
    if (n < 0) return 0;
    switch (kind) {
    case ESerialKind::Text: {
        // The size is checked before the string is touched, so a wrong kind leaves the old text in
        // place.
        if (n % 2 != 0) return -1;
        CMyStringW& s = *static_cast<CMyStringW*>(p);
        WCHAR* w = s.GetBufferSetLength(n / 2);
        if (n > 0) std::memcpy(w, data, static_cast<size_t>(n));
        s.SetNull(n / 2);
        return 1;
    }
    case ESerialKind::Bytes: static_cast<CBuffer*>(p)->SetBuffer(data, static_cast<ULONGLONG>(n)); return 1;
    default:
        if (n != SerialKindSize(kind)) return -1;
        std::memcpy(p, data, static_cast<size_t>(n));
        return 1;
    }
}

int CStructSerializeMethod_HashOpt::OnBeginList(int& count, int) {
    if (BeSerialize()) {
        const int32_t n = count;
        Write(u"[]", &n, 4);
        return 1;
    }
    const unsigned char* data = nullptr;
    const int n = Lookup(u"[]", data);
    if (n < 0) return 0;
    int32_t v = 0;
    if (n != 4) return -1;
    std::memcpy(&v, data, 4);
    // Every element lives in a record of its own (or the list is empty).
    if (v < 0 || v > m_pStore->GetRecordCount()) return -1;
    // Set only after the checks; on 0 or -1 the caller's count is unchanged.
    count = v;
    return 1;
}

int CStructSerializeMethod_HashOpt::OnScalarList(ESerialKind kind, void* data, int& count, void* (*resize)(void*, int, int),
                                                 void* ctx) {
    const int size = SerialKindSize(kind);
    if (BeSerialize()) {
        Write(nullptr, data, static_cast<size_t>(size) * static_cast<size_t>(count));
        return 1;
    }
    const unsigned char* bytes = nullptr;
    const int n = Lookup(nullptr, bytes);
    if (n < 0) return 0;
    if (n % size != 0) return -1;
    // No count is stored: 12 bytes of a 4-byte kind mean 3 elements. resize also runs for 0, which
    // empties the list.
    count = n / size;
    void* target = resize(ctx, count, 0);
    if (n > 0) std::memcpy(target, bytes, static_cast<size_t>(n));
    return 1;
}

int CStructSerializeMethod_HashOpt::OnFixedArray(double* p, int n) {
    if (BeSerialize()) {
        Write(nullptr, p, 8 * static_cast<size_t>(n));
        return 1;
    }
    const unsigned char* bytes = nullptr;
    const int length = Lookup(nullptr, bytes);
    if (length < 0) return 0;
    // Another length is reported as a layout difference, not as -1, and the array keeps its
    // values.
    if (length == 8 * n) std::memcpy(p, bytes, static_cast<size_t>(length));
    else MarkLayoutDiffers();
    return 1;
}
