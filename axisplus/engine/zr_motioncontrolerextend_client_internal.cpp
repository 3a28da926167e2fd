// The extension engine object: construction, the free controller threads,
// the controller properties and the worker's slots.
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/threadtid.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"

using namespace zr_engine_detail;

namespace {

// The call scope of the exports builds the engine on the first call and
// deletes it on Stop_Buffer_Sync; it learns how while the library loads.
ZR_VovoziVuzodoverExtend_Client_Internal* CreateEngine() { return new ZR_VovoziVuzodoverExtend_Client_Internal(); }
void DeleteEngine(ZR_VovoziVuzodoverExtend_Client_Internal* pEngine) { delete pEngine; }
const int g_bEngineRegistered = (ZR_RegisterExtendEngine(&CreateEngine, &DeleteEngine), 1);

}  // namespace

void ZR_VovoziVuzodoverExtend_Client_Internal::RegisterWithCallScopeForTest() {
    ZR_RegisterExtendEngine(&CreateEngine, &DeleteEngine);
}

const WCHAR* const ZR_VovoziVuzodoverExtend_Client_Internal::kFeedbackFile =
    u"zrfeedback/ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr";

ZR_VovoziVuzodoverExtend_Client_Internal::ZR_VovoziVuzodoverExtend_Client_Internal() {
    // Only the user switches are taken from the file: everything else in it
    // describes a machine this engine has not read yet.
    {
        tControl_Config saved;
        CStructSerializeMethod_Table table;
        if (table.DeSerializeFromFile(saved, FeedbackFilePath().GetBuffer(), 1) == 1) m_cConfig.cUserConfig = saved.cUserConfig;
    }
    // A machine the registers cannot hold has been reported (shown and
    // traced); the engine stays unread, so every later reading raises it again.
    try {
        Update_Prop();
    } catch (const CMy_Assert_Exception&) {
    }
    // A looping program an earlier engine left on the last thread keeps
    // running until this engine's first loop takes over: its jumps reach
    // further back than 200, so that thread gets the window the loop was
    // handed over with (or keeps the one it has when that is not known).
    const int threads = m_cConfig.cProp.nThreadCount;
    const int leftWindow = threads > 0 ? ContinueAfterLeftLoop(threads - 1) : -1;
    for (int t = 0; t < threads; ++t) {
        if (t != threads - 1 || leftWindow < 0)
            SetBackJmpInsSize_Ex(t, 200);
        else if (leftWindow > 0)
            SetBackJmpInsSize_Ex(t, std::max(200, leftWindow));
    }
    Init(6, 2, 300000);
}

ZR_VovoziVuzodoverExtend_Client_Internal::~ZR_VovoziVuzodoverExtend_Client_Internal() {
    // No job may run once the members start to go.
    ReleaseSubClass_CQueueTask_MutiTask_Thread();
    // A queued save of the configuration lists it from this engine.
    if (m_bSaveQueued.load()) CStructSerializeMethod_Base::WaitQueuedSaves();
    m_csEngine.Lock_Write(-1);
    m_cConfig.nScanThread = -1;
    m_csEngine.Unlock_Write();
    // An open structure's own destructor would raise its report here, and a
    // throw out of a destructor ends the process.
    DiscardOpenJmpSlots();
}

CMyStringW ZR_VovoziVuzodoverExtend_Client_Internal::FeedbackFilePath() const {
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    CMyStringW path;
    if (!ec) {
        path = CMyStringW(folder.c_str());
        path += u"/";
    }
    path += m_pFeedbackFile;
    return path;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(CMyStringW strText) {
    MessageBoxW(nullptr, strText.GetBuffer(), u"", MB_OK);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::IDInRange(const WCHAR* name, int nID, int nMaxID) {
    if (nID >= 0 && nID <= nMaxID) return 1;
    CMyStringW text(name);
    CMyStringW rest;
    rest.Format(u" 应该在 [ 0 , %d ] 之间 , 当前值 %d", nMaxID, nID);
    text << rest;
    ShowMessageBox(text);
    return 0;
}

namespace {

// The highest estimate of 0 below the scan thread's (the last), turned into
// 1 by one compare-and-swap; -1 when there is none (an unsized list has
// none). The scan walks the storage by pointer, its size and address read
// once, so that passing a taken thread is a load, a test and one taken
// branch: with an index the estimates' atomic loads made the compiler read
// both again for each range check. Always in line, so that the take that
// finds a thread makes no call.
using tPending = CMyArray<ZR_VovoziVuzodoverExtend_Records::tRelaxed<int>>;
__attribute__((always_inline)) inline int ClaimFreeThread(tPending& pending) {
    const int count = pending.GetSize();
    if (count < 2) return -1;
    auto* const first = pending.GetData();
    auto* slot = first + count - 1;  // the scan thread's: never taken
    while (slot != first) {
        --slot;
        int expected = 0;
        if (__builtin_expect(slot->Get() == 0, 0) && slot->CompareSet(expected, 1))
            return static_cast<int>(slot - first);
    }
    return -1;
}

}  // namespace

// In line (its callers are in this file): a public function of the library
// would be called, as another library could replace it.
inline int ZR_VovoziVuzodoverExtend_Client_Internal::Take_Free_Thread() {
    // A take only turns a 0 into 1, with one compare-and-swap. Every other
    // writer of the estimates holds the instruction-count lock (Sign_Thread_Ins
    // alone, since a generator may hold the engine lock for reading; the
    // worker's read-back and the sizing inside the engine lock too): a
    // booking adds to a claim it meets, and a read-back keeps a claim made
    // since the one before it (Pending_Read_Back). Once the properties are
    // read the estimates keep their size, so this scan reads them without a
    // lock.
    return m_bPropRead.load(std::memory_order_acquire) ? ClaimFreeThread(m_cRuntime.gnPending) : -1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Take_Free_Thread_Locked() {
    // Again under the lock, where no estimate can become 0, so a failure's
    // snapshot shows what the scan saw.
    const uint32_t self = ZrThreadTid();  // one look-up for the lock and its release
    m_csInsCount.LockAs(self);
    const int t = ClaimFreeThread(m_cRuntime.gnPending);
    if (t < 0) m_cRuntime.gnPendingSnapshot = m_cRuntime.gnPending;
    m_csInsCount.UnlockAs(self);
    return t;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Pending_Read_Back(int iThread, int nEstimate) {
    tRelaxed<int>& pending = m_cRuntime.gnPending[iThread];
    // Its registers were read before this store, maybe before a claim made
    // since the last read-back stored 0: such an owner may have written
    // nothing yet that they could show, and a 0 stored now would hand the
    // thread to a second caller while the first writes its program into it.
    // A 0 becomes more by a claim (or a booking on a thread a caller was
    // given): the thread is in use either way. Once this pass stored 1 the
    // next one stores what it reads, so an owner has a whole pass to book
    // or write, and a claim never booked comes free.
    const bool storedFree = m_cRuntime.gnPendingReadBack[iThread] == 0;
    int seen = pending.Get();
    for (;;) {
        const int value = Output_Thread_Read_Back(iThread, storedFree && seen != 0 && nEstimate == 0 ? 1 : nEstimate);
        // A take may claim a 0 at any moment, also between the load and the
        // store: the store replaces only what was seen, and a claim it meets
        // is judged again.
        if (pending.CompareSet(seen, value)) return value;
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Free_Thread(int nMode) {
    Update_Prop();
    // The common take, a thread found free by the scan without a lock, in
    // line and before anything the waits need: it saves and restores no
    // more registers than the scan uses.
    if (nMode != 0) {
        const int t = Take_Free_Thread();
        if (t >= 0) return t;
    }
    return Get_Free_Thread_Slow(nMode);
}

__attribute__((noinline)) int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Free_Thread_Slow(int nMode) {
    if (nMode == 0) {
        int threads = 0;
        {
            CEngineReadLock read(m_csEngine);
            threads = m_cConfig.cProp.nThreadCount;
        }
        for (int t = threads - 2; t >= 0; --t) {
            int n = 0;
            if (ZR_Controller_Extend_Cmd::Check_Thread_Idle(t, n) != 1) return -2;
            if (n == 0) return t;
        }
        return -1;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first try's scan without the lock was Get_Free_Thread's.
        int t = attempt > 0 ? Take_Free_Thread() : -1;
        if (t < 0) t = Take_Free_Thread_Locked();
        if (t >= 0) return t;
        // Nothing free: wait, without the lock, for the worker's next read-back.
        const int seen = m_nLoopPassCount.load();
        for (int i = 0; i < 10 && m_nLoopPassCount.load() == seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

double ZR_VovoziVuzodoverExtend_Client_Internal::Get_Controller_Time_Sec_Per_Tick() {
    Update_Prop();
    CEngineReadLock read(m_csEngine);
    return m_cConfig.cProp.fSecondsPerTick;
}

ZR_VovoziVuzodoverExtend_Client_Internal::tRuntime_State ZR_VovoziVuzodoverExtend_Client_Internal::RuntimeForTest() {
    CEngineReadLock read(m_csEngine);
    CAutoLock<CMyLeanPiLock> counts(&m_csInsCount);
    return m_cRuntime;
}

ZR_VovoziVuzodoverExtend_Client_Internal::tControl_Config ZR_VovoziVuzodoverExtend_Client_Internal::ConfigForTest() {
    CEngineReadLock read(m_csEngine);
    return m_cConfig;
}
