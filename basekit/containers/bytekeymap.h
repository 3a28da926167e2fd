// CByteKeyMap: a map from byte-string keys to 32-bit values, kept in the
// library's hash store (CHashOpt).
//
// The pools and the sparse array use it for their address and key maps; it
// keeps the hash store out of their headers. Keys are copied; an address key
// is the address taken as a 64-bit integer (8 bytes).
//
// Thread safety: none; the owner serialises every call.
#pragma once

#include <cstdint>

class CHashOpt;

class CByteKeyMap {
public:
    CByteKeyMap();
    ~CByteKeyMap();
    CByteKeyMap(const CByteKeyMap&) = delete;  // one owner of the store
    CByteKeyMap& operator=(const CByteKeyMap&) = delete;

    // 1 and value when key (length bytes at key) is present; 0 when absent.
    int Find(const void* key, int length, int& value) const;
    // Binds value to key, replacing a former value.
    void Set(const void* key, int length, int value);
    // Removes key; 1 when it was present, 0 when absent.
    int Remove(const void* key, int length);

    // The same with an address as the key.
    int FindAddress(const void* address, int& value) const;
    void SetAddress(const void* address, int value);
    int RemoveAddress(const void* address);

private:
    CHashOpt* m_pStore;  // owned
};
