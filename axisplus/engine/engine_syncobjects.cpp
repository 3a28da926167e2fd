// Sync objects: one 48-bit mask in the scan thread's register 7, changed by
// short programs that read, change and write it back within one control
// cycle (no blocking instruction in between), so no other controller thread
// sees it half changed.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/buffers/buffer.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

namespace {

// The scan thread's register with the mask, and the number of objects.
constexpr int kMaskReg = 7;
constexpr int kObjects = 24;

// The thread's report when a set names no created object: the mask's 8
// bytes in hexadecimal and the line of the check.
CMyStringW NotCreatedText(unsigned long long bits, int nLine) {
    CBuffer raw;
    raw.SetBuffer(&bits, sizeof(bits));
    CMyStringW hex;
    hex.FormatHex(raw, 0);
    CMyStringW text = u"同步锁未调用 SyncObject_Create , mask2b=0x";
    text += hex.GetBuffer();
    CMyStringW line;
    line.Format(u",L%d", nLine);
    text += line.GetBuffer();
    return text;
}

// Ends a sync-object program's section. A release register that was not
// written leaves the program at its gate until some later section's
// release: nothing of it has run, so the call fails rather than report the
// change as made.
void ExitSyncSection(ZR_VovoziVuzodoverExtend_Client_Internal& engine, int t, const WCHAR* pName) {
    if (engine.ThreadInsCriticalSection_Exit(t) == 1) return;
    CMyStringW text(pName);
    text += u": the section's release register could not be written, the program did not run";
    MY_ASSERT(false, static_cast<const WCHAR*>(text));
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::SyncScanThread() {
    CEngineReadLock read(m_csEngine);
    return RequireScanThread();
}

unsigned long long ZR_VovoziVuzodoverExtend_Client_Internal::SyncObjectMask(const CMyArray<int>& ids) const {
    unsigned long long mask = 0;
    for (int i = 0; i < ids.GetSize(); ++i) {
        const int k = ids[i] - m_nSyncObjectIDBase;
        MY_ASSERT(k >= 0 && k < kObjects, u"无效的同步锁对象 .");
        mask |= 3ull << (2 * k);
    }
    return mask;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::SyncObject_Require(const CMyArray<int>& ids) {
    SyncScanThread();
    SyncObjectMask(ids);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SyncObject_Create_Lambda(int t, ZR_Controller_Stack& s, int c,
                                                                       int r) {
    CAxisLinkPort& port = AxisLinkPort();
    int count = 0;
    port.SET_REG_VAL(t, s[1], 3);
    port.SET_REG_VAL(t, s[3], kObjects);
    count += 2;
    ZR_Controller_Jmp loop;
    count += loop.FOR_WHILE(t, c, s[3]);
    // s4 := 3 << 2c, then the pair's bits of the mask.
    port.SHIFT_UINT48_DATA_R(t, s[1], s[4], c);
    port.SHIFT_UINT48_DATA_R(t, s[4], s[4], c);
    port.BIT_AND_UINT48(t, s[0], s[4], s[4]);
    count += 3;
    ZR_Controller_Jmp free;
    count += free.IF_EQUAL(t, s[4], 0);
    port.SET_REG_VAL(t, s[1], 1);
    port.SHIFT_UINT48_DATA_R(t, s[1], s[4], c);
    port.SHIFT_UINT48_DATA_R(t, s[4], s[4], c);
    port.BIT_OR_UINT48(t, s[0], s[4], s[0]);
    port.SET_REG_VAL_R(t, c, t, r);
    count += 5;
    count += loop.BREAK();
    count += free.END_IF();
    count += loop.END_WHILE();
    ZR_Controller_Jmp none;
    count += none.IF_EQUAL(t, c, kObjects);
    port.SET_REG_VAL_R(t, c, t, r);  // 24: none free
    ++count;
    count += none.END_IF();
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SyncObject_Create(CMyArray<int>& ids) {
    const int scan = SyncScanThread();
    const int n = ids.GetSize();
    MY_ASSERT(n >= 1, u"SyncObject_Create: no object asked for");
    const int t = Get_Free_Thread(1);
    MY_ASSERT(t >= 0, u"SyncObject_Create: no free controller thread");
    int first = -1, last = -1;
    {
        ZR_Controller_Stack s(t), c(t, 1), r(t);
        // One run of n consecutive registers, read back with one request. The
        // lowest free registers need not be consecutive (another stack may
        // hold one in between): ask for a run.
        r.Alloc(n);
        MY_ASSERT(r.GetCount() == n && r[n - 1] - r[0] + 1 == n,
                  u"SyncObject_Create: no run of consecutive registers for the results");
        first = r[0];
        last = r[n - 1];
        SetBackJmpInsSize_Ex(t, 200);
        ThreadInsCriticalSection_Enter(t, 1000);
        try {
            CAxisLinkPort& port = AxisLinkPort();
            port.USE_LOCAL_REG(t);
            X::COPY_REG_THREAD(t, scan, kMaskReg, t, s[0]);
            port.SET_REG_VAL(t, c, 0);
            for (int i = 0; i < n; ++i) SyncObject_Create_Lambda(t, s, c, r[i]);
            X::COPY_REG_THREAD(t, t, s[0], scan, kMaskReg);
        } catch (...) {
            // What was appended has no write-back of the mask: harmless to run.
            ThreadInsCriticalSection_Exit(t);
            throw;
        }
        ExitSyncSection(*this, t, u"SyncObject_Create");
        MY_ASSERT(X::WaitForAllInsFinish(t) == 1, u"SyncObject_Create: the program did not complete");
    }
    CMyArray<double> values;
    values.SetArraySize(n);
    MY_ASSERT(AxisLinkPort().ReadControlerRegVal(t, first, last, values.GetData()) == 1,
              u"SyncObject_Create: the results could not be read");
    for (int j = 0; j < n; ++j) {
        const double v = values[j];
        if (!(v >= 0 && v < kObjects)) {
            ShowMessageBox(u"创建了过多的同步对象 .");
            ids.SetArraySize(j);
            if (j > 0) SyncObject_Destroy(ids);
            ids.SetArraySize(n);
            for (int i = 0; i < n; ++i) ids[i] = 0;
            return 0;
        }
        ids[j] = static_cast<int>(v) + m_nSyncObjectIDBase;
    }
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SyncObject_Destroy(CMyArray<int> ids) {
    const int scan = SyncScanThread();
    const double mask = static_cast<double>(SyncObjectMask(ids));
    const int t = Get_Free_Thread(1);
    MY_ASSERT(t >= 0, u"SyncObject_Destroy: no free controller thread");
    {
        ZR_Controller_Stack s(t);
        ThreadInsCriticalSection_Enter(t, 1000);
        try {
            CAxisLinkPort& port = AxisLinkPort();
            port.USE_LOCAL_REG(t);
            X::COPY_REG_THREAD(t, scan, kMaskReg, t, s[0]);
            port.SET_REG_VAL(t, s[1], mask);
            port.BIT_NOT_UINT48(t, s[1], s[2]);
            port.BIT_AND_UINT48(t, s[0], s[2], s[0]);
            X::COPY_REG_THREAD(t, t, s[0], scan, kMaskReg);
        } catch (...) {
            ThreadInsCriticalSection_Exit(t);
            throw;
        }
        ExitSyncSection(*this, t, u"SyncObject_Destroy");
    }
    MY_ASSERT(X::WaitForAllInsFinish(t) == 1, u"SyncObject_Destroy: the program did not complete");
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SYNC_OBJECT_SET(int t, CMyArray<int> ids) {
    const int scan = SyncScanThread();
    const unsigned long long bits = SyncObjectMask(ids);
    ZR_Controller_Stack s(t);
    int count = ThreadInsCriticalSection_Enter(t, 1000);
    try {
        CAxisLinkPort& port = AxisLinkPort();
        port.USE_LOCAL_REG(t);
        count += 1 + X::COPY_REG_THREAD(t, scan, kMaskReg, t, s[0]);
        port.SET_REG_VAL(t, s[1], static_cast<double>(bits));
        port.BIT_AND_UINT48(t, s[0], s[1], s[2]);
        count += 2 + X::CONTROLLER_ASSERT_REG(t, s[2], NotCreatedText(bits, __LINE__).GetBuffer());
        port.BIT_OR_UINT48(t, s[0], s[1], s[0]);
        count += 1 + X::COPY_REG_THREAD(t, t, s[0], scan, kMaskReg);
    } catch (...) {
        ThreadInsCriticalSection_Exit(t);
        throw;
    }
    ExitSyncSection(*this, t, u"SYNC_OBJECT_SET");
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SyncObject_SetSignal(CMyArray<int> ids) {
    SyncScanThread();
    SyncObjectMask(ids);
    const int t = Get_Free_Thread(1);
    MY_ASSERT(t >= 0, u"SyncObject_SetSignal: no free controller thread");
    SYNC_OBJECT_SET(t, ids);
    return X::WaitForAllInsFinish(t) == 1 ? 1 : 0;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SYNC_OBJECT_WAIT(int t, CMyArray<int> ids, int nTimeOut_Tick,
                                                               int nResultReg) {
    const int scan = SyncScanThread();
    const double mask = static_cast<double>(SyncObjectMask(ids));

    ZR_Controller_Stack s(t), e(t, 1);
    SetBackJmpInsSize_Ex(t, 200);
    int count = ThreadInsCriticalSection_Enter(t, 1000);
    try {
        CAxisLinkPort& port = AxisLinkPort();
        port.USE_LOCAL_REG(t);
        port.SET_REG_VAL(t, e, 0);
        count += 2;
        ZR_Controller_Jmp loop;
        count += loop.WHILE(t);
        // The mask is read on every pass: it changes while the thread waits.
        count += X::COPY_REG_THREAD(t, scan, kMaskReg, t, s[0]);
        port.SET_REG_VAL(t, s[1], mask);
        port.BIT_AND_UINT48(t, s[0], s[1], s[2]);
        count += 2;
        ZR_Controller_Jmp all;
        count += all.IF_EQUAL(t, s[2], mask);
        count += loop.BREAK();
        count += all.END_IF();
        if (nTimeOut_Tick >= 0) {
            port.CMPHE_R_C(t, e, s[2], nTimeOut_Tick);
            ++count;
            ZR_Controller_Jmp late;
            count += late.IF_EQUAL(t, s[2], 1);
            port.SET_REG_VAL(t, e, -1);
            ++count;
            count += loop.BREAK();
            count += late.END_IF();
        }
        // The counter counts control ticks (one TILLTIME each), whatever
        // the controller's frequency.
        port.TILLTIME(t, 1);
        port.ADD_R_C(t, e, e, 1);
        count += 2;
        count += loop.END_WHILE();
        ZR_Controller_Jmp outcome;
        count += outcome.IF_EQUAL(t, e, -1);
        if (nResultReg >= 0) {
            port.SET_REG_VAL(t, nResultReg, 0);
            ++count;
        }
        count += outcome.ELSE();
        if (nResultReg >= 0) {
            port.SET_REG_VAL(t, nResultReg, ids.GetSize());
            ++count;
        }
        // Both bits of every listed object cleared: the objects are free again.
        port.BIT_NOT_UINT48(t, s[1], s[2]);
        port.BIT_AND_UINT48(t, s[0], s[2], s[0]);
        count += 2 + X::COPY_REG_THREAD(t, t, s[0], scan, kMaskReg);
        count += outcome.END_IF();
    } catch (...) {
        ThreadInsCriticalSection_Exit(t);
        throw;
    }
    ExitSyncSection(*this, t, u"SYNC_OBJECT_WAIT");
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SyncObject_WaitSignal(CMyArray<int> ids, int nTimeOut_Tick,
                                                                    int& nResult) {
    SyncScanThread();
    SyncObjectMask(ids);
    const int t = Get_Free_Thread(1);
    MY_ASSERT(t >= 0, u"SyncObject_WaitSignal: no free controller thread");
    int reg = -1;
    {
        ZR_Controller_Stack r(t, 1);
        reg = r;
        SYNC_OBJECT_WAIT(t, ids, nTimeOut_Tick, reg);
        if (X::WaitForAllInsFinish(t) != 1) {
            nResult = 0;
            return 0;
        }
        double value = 0;
        const int read = AxisLinkPort().ReadControlerRegVal(t, reg, reg, &value);
        if (read != 1) return read;
        nResult = static_cast<int>(value);
    }
    return 1;
}
