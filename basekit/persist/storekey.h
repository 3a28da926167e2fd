// Keys and small record helpers of the class-data stores: a key is a path of
// components joined into one byte string (ints as 4 little-endian bytes,
// narrow texts with their zero byte), as the hash store's own query steps
// join them. The helpers look records up without the query chain's
// assertions, because loaded stores come from outside.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "basekit/hashstore/hashobject.h"
#include "basekit/hashstore/hashopt.h"

class CStoreKey {
public:
    explicit CStoreKey(int first) { Int(first); }
    CStoreKey& Int(int v) {
        m_s.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    CStoreKey& Text(const char* t) {
        m_s.append(t);
        m_s.push_back('\0');
        return *this;
    }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(m_s.data()); }
    uint32_t Size() const { return static_cast<uint32_t>(m_s.size()); }

private:
    std::string m_s;
};

namespace zr_storekey {

inline int ReadInt(const unsigned char* p) {
    int v;
    std::memcpy(&v, p, 4);
    return v;
}

// The object of kind at key, or null when the key is absent or holds another kind.
inline CHashObjectBase* FindObject(const CHashCode2& s, const CStoreKey& key, int kind) {
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    if (s.LookupRecord(key.Data(), key.Size(), data, object) < 0 || object == nullptr) return nullptr;
    return object->GetHashObjectKind() == kind ? object : nullptr;
}

// The object of kind at key, created when absent; a record of another kind
// there is replaced first (a loaded store is discarded after the load).
CHashObjectBase* BindReplacing(CHashCode2& s, const CStoreKey& key, int kind);

// The text object at key, or null.
inline const char* FindText(const CHashCode2& s, const CStoreKey& key) {
    auto* t = static_cast<CHashObject_String*>(FindObject(s, key, CHashObjectBase::KIND_STRING));
    return t ? t->GetText() : nullptr;
}

// Sets the text object at key.
inline void SetText(CHashCode2& s, const CStoreKey& key, const char* text) {
    *static_cast<CHashObject_String*>(BindReplacing(s, key, CHashObjectBase::KIND_STRING)) = text;
}

// The data record at key: its length (-1 absent or an object), data set.
inline int FindData(const CHashCode2& s, const CStoreKey& key, const unsigned char*& data) {
    CHashObjectBase* object = nullptr;
    const int len = s.LookupRecord(key.Data(), key.Size(), data, object);
    return object != nullptr ? -1 : len;
}

inline void WriteData(CHashCode2& s, const CStoreKey& key, const void* data, size_t n) {
    s.WriteRecord(key.Data(), key.Size(), static_cast<const unsigned char*>(data), static_cast<uint32_t>(n));
}

}  // namespace zr_storekey
