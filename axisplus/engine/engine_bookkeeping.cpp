// Register blocks of applications, the per-thread instruction accounting and
// the identifiers the engine numbers itself (data inputs, output data,
// objects).
#include <chrono>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/reg_alloc.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/threadtid.h"

using namespace zr_engine_detail;

namespace {

// Index of a device stream in the data-input and output-data tables.
int StreamKey(int nCanID, int nChannel) {
    // The controller's CAN ids end at 255: a larger one would only grow the
    // stream tables (and overflow the key past INT_MAX / 256).
    MY_ASSERT(nCanID >= 0 && nCanID < 256 && nChannel >= 0 && nChannel < 256,
              u"device stream: CAN id or channel out of range");
    return nChannel + nCanID * 256;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::New_Reg(int nThread, int nCount) {
    // A count of 0 would hand out the block's own high guard, a negative
    // count the first register of the next block.
    MY_ASSERT(nCount >= 1, u"New_Reg: a register block needs at least one register");
    Update_Prop();
    CEngineWriteLock write(m_csEngine);
    tController_Prop& prop = m_cConfig.cProp;
    MY_ASSERT(nThread >= -2 && nThread < prop.nThreadCount, u"New_Reg: no such register bank");
    CMyArray<CMyArray<tReg_Alloc>>& table = prop.gcRegBlocks;
    while (table.GetSize() < nThread + 3) table.Add(CMyArray<tReg_Alloc>());
    // The scan thread's bank also holds the engine's single registers.
    CMyArray<int> taken;
    if (nThread == prop.nThreadCount - 1)
        for (int r = 0; r < prop.gnRegSlots.GetSize(); ++r)
            if (prop.gnRegSlots[r] != 0) taken.Add(r);
    const int end = tReg_Alloc::Bank_End(nThread, prop.nThreadRegCount, prop.nGlobalRegCount);
    return tReg_Alloc::Find_Free(nThread, table[nThread + 2], nCount, end, &taken);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Delete_Reg(int nThread, int nFirstReg) {
    CEngineWriteLock write(m_csEngine);
    CMyArray<CMyArray<tReg_Alloc>>& table = m_cConfig.cProp.gcRegBlocks;
    MY_ASSERT(nThread >= -2 && nThread + 2 < table.GetSize(), u"Delete_Reg: no block in that register bank");
    MY_ASSERT(tReg_Alloc::Free_Reg(nThread, table[nThread + 2], nFirstReg) == 1, u"Delete_Reg: the block was not freed");
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Sign_Thread_Ins(int iThread, int nCount) {
    const uint32_t self = ZrThreadTid();  // one look-up for the lock and its release
    m_csInsCount.LockAs(self);
    CMyArray<long long>& totals = m_cRuntime.gnInsTotal;
    if (iThread < 0 || iThread >= totals.GetSize() || iThread >= m_cRuntime.gnPending.GetSize()) {
        m_csInsCount.UnlockAs(self);
        MY_ASSERT(false, u"Sign_Thread_Ins: thread outside the instruction table");
    }
    totals[iThread] += nCount;
    // Under the lock only a take changes the estimate, and only from 0 to 1:
    // a 0 is raised by a compare-and-swap, anything else by a plain store.
    tRelaxed<int>& pending = m_cRuntime.gnPending[iThread];
    int seen = pending.Get();
    if (seen != 0 || !pending.CompareSet(seen, nCount)) pending.Set(seen + nCount);
    m_csInsCount.UnlockAs(self);
}

long long ZR_VovoziVuzodoverExtend_Client_Internal::Get_Thread_Ins_AllCount(int iThread) {
    m_csInsCount.Lock();
    const CMyArray<long long>& totals = m_cRuntime.gnInsTotal;
    if (iThread < 0 || iThread >= totals.GetSize()) {
        m_csInsCount.Unlock();
        MY_ASSERT(false, u"Get_Thread_Ins_AllCount: thread outside the instruction table");
    }
    const long long total = totals[iThread];
    m_csInsCount.Unlock();
    return total;
}

ZR_VovoziVuzodoverExtend_Client_Internal::tDataIn_Config ZR_VovoziVuzodoverExtend_Client_Internal::Get_DataIn_Config(
    int nCanID, int nChannel) {
    const int key = StreamKey(nCanID, nChannel);
    CEngineWriteLock write(m_csEngine);
    CMyArray<tDataIn_Config>& table = m_cConfig.gcDataIn;
    while (table.GetSize() < key + 1) table.Add(tDataIn_Config());
    tDataIn_Config& entry = table[key];
    if (entry.nID == -1) {
        entry.nKey = key;
        entry.nID = m_cConfig.nNextDataInID++;
    }
    return entry;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Output_Data_ID(int nCanID, int nChannel, int bCreate, int nDataType) {
    const int key = StreamKey(nCanID, nChannel);
    int id = -1;
    bool created = false;
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<int>& table = m_cConfig.gnOutputDataID;
        if (table.GetSize() < key + 1) {
            // A stream without an id and no creation changes nothing.
            if (bCreate != 1) return -1;
            while (table.GetSize() < key + 1) table.Add(-1);
        }
        if (table[key] == -1 && bCreate == 1) {
            table[key] = m_cRuntime.nNextOutputDataID++;
            created = true;
        }
        id = table[key];
    }
    // Only the caller that created the id maps it, so a stream is mapped once;
    // the engine lock is not held while the thread is awaited.
    if (created && nDataType >= 0) {
        int thread = Get_Free_Thread(1);
        while (thread < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            thread = Get_Free_Thread(1);
        }
        AxisLinkPort().SET_OUTPUT_DATA_MAP(thread, nCanID, nChannel, nDataType, id);
        Sign_Thread_Ins(thread, 1);
        ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread);
    }
    return id;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::New_Object_ID() {
    CEngineWriteLock write(m_csEngine);
    return m_cRuntime.nNextObjectID++;
}
