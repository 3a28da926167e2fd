/*
 * Maps (CAN id, channel) pairs to owners under one mutex; the first claim holds until Unregister
 * is called for its server.
 */
#include "pulsehost/host/server/outputchannelregistry.h"

int COutputChannelRegistry::Register(int nCanID, int nChannel, const std::u16string& instruction, int nServer,
                                     Owner& owner) {
    std::lock_guard<std::mutex> lock(m_cLock);
    // try_emplace leaves an existing entry untouched, so even the same instruction asking again
    // gets 0 and its own entry back.
    auto [it, added] = m_cOwners.try_emplace({nCanID, nChannel}, Owner{instruction, nServer});
    if (added) return 1;
    owner = it->second;
    return 0;
}

void COutputChannelRegistry::Unregister(int nServer) {
    std::lock_guard<std::mutex> lock(m_cLock);
    for (auto it = m_cOwners.begin(); it != m_cOwners.end();) {
        if (it->second.nServer == nServer)
            it = m_cOwners.erase(it);
        else
            ++it;
    }
}

int COutputChannelRegistry::Count() const {
    std::lock_guard<std::mutex> lock(m_cLock);
    return static_cast<int>(m_cOwners.size());
}
