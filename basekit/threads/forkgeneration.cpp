#include "basekit/threads/forkgeneration.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
std::atomic<int> g_nForkGeneration{0};
const int g_countInChild = ::pthread_atfork(nullptr, nullptr, [] {
    g_nForkGeneration.fetch_add(1, std::memory_order_relaxed);
});

// The objects called around every fork. Made on first use and never
// destroyed, so that an object removed while the statics end still finds it.
class CForkAwareList {
public:
    static CForkAwareList& Instance() {
        static CForkAwareList* list = new CForkAwareList;
        return *list;
    }
    void Add(CForkAware* object) {
        std::lock_guard<std::mutex> g(m_lock);
        if (std::find(m_objects.begin(), m_objects.end(), object) == m_objects.end()) m_objects.push_back(object);
    }
    void Remove(CForkAware* object) {
        std::lock_guard<std::mutex> g(m_lock);
        m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
    }

private:
    CForkAwareList() {
        ::pthread_atfork(&CForkAwareList::BeforeFork, &CForkAwareList::AfterForkInParent,
                         &CForkAwareList::AfterForkInChild);
    }
    // The list stays locked from before the fork to after it, so no object
    // is added or removed (made or destroyed) in between.
    static void BeforeFork() {
        CForkAwareList& list = Instance();
        list.m_lock.lock();
        for (CForkAware* object : list.m_objects) object->BeforeFork();
    }
    static void AfterForkInParent() {
        CForkAwareList& list = Instance();
        for (auto it = list.m_objects.rbegin(); it != list.m_objects.rend(); ++it) (*it)->AfterForkInParent();
        list.m_lock.unlock();
    }
    static void AfterForkInChild() {
        CForkAwareList& list = Instance();
        for (auto it = list.m_objects.rbegin(); it != list.m_objects.rend(); ++it) (*it)->AfterForkInChild();
        list.m_lock.unlock();  // taken by this thread before the fork
    }

    std::mutex m_lock;
    std::vector<CForkAware*> m_objects;
};
}  // namespace

int ZR_ForkGeneration() { return g_nForkGeneration.load(std::memory_order_relaxed); }

void ZR_AddForkAware(CForkAware* object) { CForkAwareList::Instance().Add(object); }

void ZR_RemoveForkAware(CForkAware* object) { CForkAwareList::Instance().Remove(object); }
