// The process-wide store of conversion chains by id.
#include "axisplus/coordconv/coordconv2_store.h"

#include <map>
#include <mutex>

#include "axisplus/coordconv/coordconv2_station.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "basekit/serialize/serialize_json.h"

namespace {

// Answers for a chain by id from one map guarded by a mutex, and from a JSON file when the map has
// no entry. Registration and file reading both go through the same loadability check. A chain read
// from a file is not put into the map, so the next request for that id reads the file again.
struct CChainStore {
    std::mutex mutex;
    std::map<__int64, C_CoordConv_Extend> chains;
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive at once.
CChainStore& Store() {
    static CChainStore store;
    return store;
}

void TraceNoChain(const CString& path, const WCHAR* reason) {
    coordconv2_station::TraceRefused(u"stored chain refused: ", path, reason);
}

}  // namespace

// With three axes, each target must be bound to axis 2 and the scale list must hold 0 or 3
// entries. A chain without axes, targets and scales passes.
int CoordConvChainStore_IsLoadable(const C_CoordConv_Extend& chain) {
    const int n = chain.m_gcConv.GetSize();
    for (int i = 0; i < n; ++i) {
        const int kind = chain.m_gcConv[i].nType;
        if (kind != C_CoordConv_Extend::kTranslationAxis && kind != C_CoordConv_Extend::kRotateAxis) return 0;
    }
    for (int t = 0; t < chain.m_gcOrgTarget.GetSize(); ++t) {
        const C_CoordConv_Extend::tConv& e = chain.m_gcOrgTarget[t];
        if (e.nBindAxis != n - 1) return 0;
        if (e.nType != C_CoordConv_Extend::kTargetPoint && e.nType != C_CoordConv_Extend::kTargetVector &&
            e.nType != C_CoordConv_Extend::kTargetPointWithCoord)
            return 0;
    }
    const int scales = chain.m_gfScaleK.GetSize();
    return (scales == 0 || scales == n) ? 1 : 0;
}

int CoordConvChainStore_Register(__int64 id, const C_CoordConv_Extend& chain) {
    if (CoordConvChainStore_IsLoadable(chain) != 1) return 0;
    CChainStore& s = Store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.chains[id] = chain;
    return 1;
}

void CoordConvChainStore_Remove(__int64 id) {
    CChainStore& s = Store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.chains.erase(id);
}

int CoordConvChainStore_Find(__int64 id, C_CoordConv_Extend& out) {
    {
        // The chain is copied under the lock, since another thread may remove the entry; the lock
        // is released before the file is read.
        CChainStore& s = Store();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.chains.find(id);
        if (it != s.chains.end()) {
            out = it->second;
            return 1;
        }
    }
    CString path = coordconv2_station::ProgramFolder();
    CString name;
    name.Format(u"CoordConvChains/%lld.json", static_cast<long long>(id));
    path += name;
    // Read into a local, so that a file failing either check cannot leave out half filled.
    C_CoordConv_Extend read;
    CStructSerializeMethod_Json json;
    if (json.DeSerializeFromFile(read, path.GetString()) != 1) {
        TraceNoChain(path, u"no chain for this id (the file is missing or does not read)");
        return 0;
    }
    if (CoordConvChainStore_IsLoadable(read) != 1) {
        TraceNoChain(path, u"the chain cannot be loaded (axis kinds, bound axes or scales)");
        return 0;
    }
    out = read;
    return 1;
}
