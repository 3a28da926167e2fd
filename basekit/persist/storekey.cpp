/*
 * Binds a hash object of the wanted kind at a key of a store, first clearing away whatever else
 * the key holds.
 */
#include "basekit/persist/storekey.h"

#include "basekit/hashstore/hashgather.h"

namespace zr_storekey {

CHashObjectBase* BindReplacing(CHashCode2& s, const CStoreKey& key, int kind) {
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    // A negative length means no record, so nothing is deleted; a plain data record has a null
    // object and is dropped too.
    if (s.LookupRecord(key.Data(), key.Size(), data, object) >= 0 && (object == nullptr || object->GetHashObjectKind() != kind))
        s.DeleteRecord(key.Data(), key.Size());
    switch (kind) {
    case CHashObjectBase::KIND_GATHER:
        return s.BindObject(key.Data(), key.Size(), kind, [] { return static_cast<CHashObjectBase*>(new CHashGather); });
    case CHashObjectBase::KIND_BUFFER:
        return s.BindObject(key.Data(), key.Size(), kind, [] { return static_cast<CHashObjectBase*>(new CHashObject_Buffer); });
    // Kinds without a case of their own also build a string object.
    default:
        return s.BindObject(key.Data(), key.Size(), kind, [] { return static_cast<CHashObjectBase*>(new CHashObject_String); });
    }
}

}  // namespace zr_storekey
