#include "axisplus/remote/automalloc.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/basekithooks.h"

namespace {

// The call list and its lock, created on first use and destroyed when the
// library is unloaded.
struct CCallList {
    std::mutex lock;
    std::vector<std::unique_ptr<CAutoMalloc::tCallData>> records;  // registration order

    // The index of the first record of thread, or -1. Called under the lock.
    int FindFirst(int thread) const {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i]->nThreadID == thread) return static_cast<int>(i);
        return -1;
    }
};

CCallList& Calls() {
    static CCallList list;
    return list;
}

int ThisThread() { return static_cast<int>(GetCurrentThreadId()); }

}  // namespace

void CAutoMalloc::AddCallData() {
    auto record = std::make_unique<tCallData>();
    record->nThreadID = ThisThread();
    CCallList& calls = Calls();
    std::lock_guard<std::mutex> hold(calls.lock);
    calls.records.push_back(std::move(record));
}

void* CAutoMalloc::AllocMem(int size) {
    CCallList& calls = Calls();
    void* memory = nullptr;
    bool found = false, twice = false;
    {
        std::lock_guard<std::mutex> hold(calls.lock);
        const int i = calls.FindFirst(ThisThread());
        if (i >= 0) {
            found = true;
            tCallData& record = *calls.records[i];
            if (record.nAllocated != 0) {
                twice = true;
            } else {
                record.nAllocated = 1;
                record.cReply.AllocateBuffer(size > 0 ? size : 0, 0);
                memory = record.cReply.GetBuffer();
            }
        }
    }
    MY_ASSERT(!twice, "CAutoMalloc::AllocMem: the reply memory of this send was already handed out");
    MY_ASSERT(found || size <= 0, "CAutoMalloc::AllocMem: the calling thread registered no send");
    return memory;
}

int CAutoMalloc::RecvMem(void*, CBuffer& out) {
    CCallList& calls = Calls();
    bool never = false;
    {
        std::lock_guard<std::mutex> hold(calls.lock);
        const int i = calls.FindFirst(ThisThread());
        if (i < 0) return 0;
        if (calls.records[i]->nAllocated != 1) {
            never = true;
        } else {
            out = std::move(calls.records[i]->cReply);
            calls.records.erase(calls.records.begin() + i);
        }
    }
    MY_ASSERT(!never, "CAutoMalloc::RecvMem: no reply memory was handed out for this send");
    return 1;
}

int CAutoMalloc::DropCallData() {
    CCallList& calls = Calls();
    std::lock_guard<std::mutex> hold(calls.lock);
    const int i = calls.FindFirst(ThisThread());
    if (i < 0) return 0;
    calls.records.erase(calls.records.begin() + i);
    return 1;
}

int CAutoMalloc::GetCallDataCount() {
    CCallList& calls = Calls();
    std::lock_guard<std::mutex> hold(calls.lock);
    return static_cast<int>(calls.records.size());
}
