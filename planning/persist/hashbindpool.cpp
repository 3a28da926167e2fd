#include "planning/persist/hashbindpool.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "basekit/containers/mypool.h"
#include "basekit/system/platform/linux/purecpp_platform.h"

namespace {

// The pool with its address table (address -> ID), behind one recursive
// lock. A function-local static: built on first use, and at exit it deletes
// the objects the planning library never gave back.
CMyPool<CMatlabHashBindInterface>& Pool() {
    static CMyPool<CMatlabHashBindInterface> pool;
    return pool;
}

// The folder a test set in place of the program's, and whether it is set.
WCHAR g_testRunDir[PATH_MAX];
std::atomic<bool> g_bTestRunDir{false};

}  // namespace

int CMatlabHashBindInterface::MatlabHashBind_CopyBuffer(unsigned char* dst, int len) {
    if (len != m_Buffer.GetLogicalBufferSize()) return 0;
    if (len > 0) memcpy(dst, m_Buffer.GetBuffer(), static_cast<size_t>(len));
    return 1;
}

CMatlabHashBindInterface* MatlabHashBind_Create(int) { return Pool().GetPoolData(); }

int MatlabHashBind_Delete(int, void* address) {
    return Pool().ReleasePoolData(static_cast<CMatlabHashBindInterface*>(address), 1, 0);
}

const WCHAR* MatlabHashBind_FillRunDir() {
    if (g_bTestRunDir.load(std::memory_order_acquire)) return g_testRunDir;
    // Filled once under the static's own guard: callers on several threads
    // read one finished text instead of rewriting a shared buffer.
    static const struct RunDir {
        WCHAR text[PATH_MAX];
        RunDir() : text{} {
            const WCHAR* folder = PureCpp_GetExeFolder();
            int n = 0;
            while (folder && folder[n] != 0 && n < PATH_MAX - 1) {
                text[n] = folder[n];
                ++n;
            }
        }
    } runDir;
    return runDir.text;
}

void MatlabHashBind_SetRunDirForTest(const WCHAR* folder) {
    g_bTestRunDir.store(false, std::memory_order_release);
    if (folder == nullptr) return;
    int n = 0;
    for (; folder[n] != 0 && n < PATH_MAX - 1; ++n) g_testRunDir[n] = folder[n];
    g_testRunDir[n] = 0;
    g_bTestRunDir.store(true, std::memory_order_release);
}

int MatlabHashBind_PoolID(const void* address) {
    int id = -1;
    return Pool().FindPoolID(static_cast<const CMatlabHashBindInterface*>(address), id) ? id : -1;
}

int MatlabHashBind_LiveCount() { return Pool().GetUsedPoolDataCount(); }
