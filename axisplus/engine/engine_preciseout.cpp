// Precise-trigger outputs: their set-up (device channels, clock
// synchronisation, queue FIFOs and scan-thread registers), the queries, and
// the timed changes a controller thread queues for the loop part.
#include <chrono>
#include <functional>
#include <utility>
#include <thread>

#include "axisplus/engine/controller_lock.h"
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kMaxSetUpID = 5000;
// Inclusive bound of the immediate setter. The set-ups pass the lower kMaxSetUpID to their range
// check instead.
constexpr int kMaxImmediateID = 8192;
const char16_t* const kNeedBufferSync = u"请先调用 Start_Buffer_Sync 初始化 .";

// Register slots of a first-form record.
enum { kRegState = 0, kRegLevel = 1, kRegSync = 2, kRegOffEdge = 3, kRegOnEdge = 4 };

void ShowAlreadyInitialised(int nOutIoID) {
    CMyStringW text;
    text.Format(u"输出点 %d 已经初始化 , 请勿重复初始化 .", nOutIoID);
    ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(text);
}

// A mode-0 thread for a set-up: waits while every thread is busy (-1), ends
// with -2 when the controller cannot be asked.
int FindSetUpThread(ZR_VovoziVuzodoverExtend_Client_Internal& e) {
    for (;;) {
        const int t = e.Get_Free_Thread(0);
        // A negative result other than -2 counts as busy and is tried again, with no limit on the
        // number of tries.
        if (t >= 0 || t == -2) return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::IoOutIDInRange(int nOutIoID) {
    return IDInRange(u"nOutIoID", nOutIoID, kMaxSetUpID);
}

// Returns a copy of the record, so callers go on without the engine lock. The scan thread is read
// under the same lock as the record, which keeps the two consistent with each other. A number past
// the end of the table yields a default record, whose bInitialised the callers then test.
ZR_VovoziVuzodoverExtend_Client_Internal::tIoOut_Prop ZR_VovoziVuzodoverExtend_Client_Internal::LookupIoOut(
    int nOutIoID, int& scan) {
    MY_ASSERT(nOutIoID >= 0, u"precise output: negative output number");
    {
        // An output the table holds is only copied: readers of the engine
        // run side by side. The write lock is taken only to grow the table.
        CEngineReadLock read(m_csEngine);
        if (nOutIoID < m_cConfig.gcIoOut.GetSize()) {
            scan = m_cConfig.nScanThread;
            return m_cConfig.gcIoOut[nOutIoID];
        }
    }
    // The read lock is gone before this one is taken, so another thread may have grown the table
    // in between. The loop below therefore tests the size again: with 3 records and output 5 it
    // adds three, and it adds none if somebody else already did.
    CEngineWriteLock write(m_csEngine);
    CMyArray<tIoOut_Prop>& table = m_cConfig.gcIoOut;
    while (table.GetSize() < nOutIoID + 1) table.Add(tIoOut_Prop());
    scan = m_cConfig.nScanThread;
    return table[nOutIoID];
}

// Reserves an output number for one set-up and hands out a copy of its record to fill in. After a
// result of 1 the caller owes either StoreIoOut or DropIoOutClaim, since a claim left behind would
// refuse later set-ups of that number. A result of 0 leaves no claim, and the user has been told
// why.
int ZR_VovoziVuzodoverExtend_Client_Internal::ClaimIoOut(int nOutIoID, bool bByMapped, tIoOut_Prop& out) {
    bool noSync = false, taken = false;
    {
        CEngineWriteLock write(m_csEngine);
        if (m_cConfig.nScanThread < 0) {
            noSync = true;
        } else {
            CMyArray<tIoOut_Prop>& table = m_cConfig.gcIoOut;
            while (table.GetSize() < nOutIoID + 1) table.Add(tIoOut_Prop());
            // The caller changes this copy and stores it whole, so fields it does not set keep the
            // values they had here.
            out = table[nOutIoID];
            // A set-up in progress counts as set up: a second call would map
            // the output again and its record would replace the first one's.
            bool claimed = false;
            for (int i = 0; i < m_gnIoOutClaims.GetSize(); ++i) claimed = claimed || m_gnIoOutClaims[i] == nOutIoID;
            taken = claimed || (bByMapped ? out.bPrecise != 0 : out.bInitialised != 0);
            // The test and the entry happen under one write lock, so of two simultaneous calls for
            // the same output just one gets the claim.
            if (!taken) m_gnIoOutClaims.Add(nOutIoID);
        }
    }
    // The outcome is carried out of the locked block in two flags, so no message box is open while
    // the engine write lock is held.
    if (noSync) {
        ShowMessageBox(kNeedBufferSync);
        return 0;
    }
    if (taken) {
        ShowAlreadyInitialised(nOutIoID);
        return 0;
    }
    return 1;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::DropIoOutClaim(int nOutIoID) {
    CEngineWriteLock write(m_csEngine);
    // Runs from the end because RemoveData shifts the later entries down, which would make a
    // forward loop skip one.
    for (int i = m_gnIoOutClaims.GetSize() - 1; i >= 0; --i)
        if (m_gnIoOutClaims[i] == nOutIoID) m_gnIoOutClaims.RemoveData(i, 1);
}

// Publishes the finished record and ends its claim under one write lock, so no other set-up can
// find the number unclaimed with the old record still in place. The table is indexed without
// growing it: ClaimIoOut must have run for this number before.
void ZR_VovoziVuzodoverExtend_Client_Internal::StoreIoOut(int nOutIoID, const tIoOut_Prop& out) {
    CEngineWriteLock write(m_csEngine);
    m_cConfig.gcIoOut[nOutIoID] = out;
    for (int i = m_gnIoOutClaims.GetSize() - 1; i >= 0; --i)
        if (m_gnIoOutClaims[i] == nOutIoID) m_gnIoOutClaims.RemoveData(i, 1);
}

namespace {

// Holds a critical section for a scope (a report raised inside releases it).
class CSectionHold {
public:
    explicit CSectionHold(CMyCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CSectionHold() { m_cs.Unlock(); }
    CSectionHold(const CSectionHold&) = delete;
    CSectionHold& operator=(const CSectionHold&) = delete;

private:
    CMyCriticalSection& m_cs;
};

// Drops the claim of a set-up on every path that does not store the record.
class CIoOutClaimScope {
public:
    CIoOutClaimScope(std::function<void()> drop) : m_drop(std::move(drop)) {}
    ~CIoOutClaimScope() {
        if (m_drop) m_drop();
    }
    CIoOutClaimScope(const CIoOutClaimScope&) = delete;
    CIoOutClaimScope& operator=(const CIoOutClaimScope&) = delete;
    // To be called after StoreIoOut, which has already removed the claim. Otherwise the destructor
    // would drop by number once more and could hit a claim made since: an output just mapped as
    // plain may at once be claimed by DigitOut_PreciousTrig_Init.
    void Stored() { m_drop = nullptr; }

private:
    std::function<void()> m_drop;
};

}  // namespace

// First form of set-up, with a time channel on the device. It claims the number, creates the ids,
// maps the channels and sends a first clock value, waits until the controller has run all of it,
// and then publishes the record. Leaving early drops the claim through the scope object.
int ZR_VovoziVuzodoverExtend_Client_Internal::DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex,
                                                                          int nTimeChannel, int nFallChannel,
                                                                          int nRiseChannel, double fSyncTime,
                                                                          int nOutIoID) {
    MY_ASSERT(nTimeChannel >= 0 && nTimeChannel <= 255, u"DigitOut_PreciousTrig_Init: time channel outside 0 ... 255");
    MY_ASSERT(nFallChannel >= 0 && nFallChannel <= 255,
              u"DigitOut_PreciousTrig_Init: falling-edge channel outside 0 ... 255");
    MY_ASSERT(nRiseChannel >= 0 && nRiseChannel <= 255,
              u"DigitOut_PreciousTrig_Init: rising-edge channel outside 0 ... 255");
    Update_Prop();
    if (!IoOutIDInRange(nOutIoID)) return 0;
    tIoOut_Prop rec;
    if (!ClaimIoOut(nOutIoID, false, rec)) return 0;
    CIoOutClaimScope claim([this, nOutIoID] { DropIoOutClaim(nOutIoID); });

    int scan = -1;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
    }
    // The thread first and then the controller lock: a set-up that cannot
    // ask the controller, or that no loop grants the lock, ends before it
    // takes anything, so no time-channel id is left created but unmapped
    // (later outputs of the device would rely on its map).
    const int t = FindSetUpThread(*this);
    if (t < 0) return 0;
    int timeID = -1, fallID = -1, riseID = -1, fifo0 = -1, fifo1 = -1;
    int regs[5];
    {
        // The lock holds the loop off clearing T while the maps and the first
        // synchronisation go out as one atomic run, and while they are
        // waited for.
        ZR_Controller_Stack s(t, 2);
        const int s0 = s[0], s1 = s[1];
        CControllerLock lock(*this, t);
        bool mapsTime = false;
        {
            // Looking for the time-channel id and creating it must be one step. Two set-ups on the
            // same device could otherwise both find none and both create and map one.
            CSectionHold one(m_csTimeChannel);
            timeID = Get_Output_Data_ID(nCanID, nTimeChannel, 0, -1);
            mapsTime = timeID < 0;
            if (mapsTime) timeID = Get_Output_Data_ID(nCanID, nTimeChannel, 1, -1);
        }
        fallID = Get_Output_Data_ID(nCanID, nFallChannel, 1, -1);
        riseID = Get_Output_Data_ID(nCanID, nRiseChannel, 1, -1);
        fifo0 = New_Object_ID();
        fifo1 = New_Object_ID();
        for (int& r : regs) r = New_Reg();

        CAxisLinkPort& port = AxisLinkPort();
        // Outputs of one device with the same time channel share its id, so just the set-up that
        // created the id maps it. The edge channels belong to one output and are mapped each time.
        if (mapsTime) port.SET_OUTPUT_DATA_MAP(t, nCanID, nTimeChannel, 6, timeID);
        port.SET_OUTPUT_DATA_MAP(t, nCanID, nFallChannel, 6, fallID);
        port.SET_OUTPUT_DATA_MAP(t, nCanID, nRiseChannel, 6, riseID);
        port.SET_IOOUT_MAP(t, nCanID, nChannel, iOutIoIndex, nOutIoID);
        port.USE_LOCAL_REG(t);
        // The controller time is read once and scaled by 1000, and that same value goes both to
        // the device and to the scan thread's sync register. A second GET_TIME for the register
        // would give the two sides different reference times.
        port.GET_TIME(t, s0);
        port.SET_REG_VAL(t, s1, 1000.0);
        port.MUL_R_R(t, s0, s1, s0);
        port.OUTPUT_DATA_R(t, timeID, s0);
        port.SET_REG_VAL_R(t, s0, scan, regs[kRegSync]);
        port.OUTPUT_DATA(t, fallID, -1.0);
        port.OUTPUT_DATA(t, riseID, -1.0);
        port.SET_REG_VAL(t, s0, 0.0);
        port.SET_REG_VAL_R(t, s0, scan, regs[kRegState]);
        port.SET_REG_VAL(t, s0, -1.0);
        // The edge registers start with the same -1.0 that was just sent to the two edge channels,
        // so scan thread and device begin alike.
        port.SET_REG_VAL_R(t, s0, scan, regs[kRegOffEdge]);
        port.SET_REG_VAL_R(t, s0, scan, regs[kRegOnEdge]);
        lock.FlushCmd();
        // The record is stored further down, after this wait, so nobody can queue changes through
        // it before the maps and the synchronisation have run.
        X::WaitForAllInsFinish(t);
    }

    rec.nCanID = nCanID;
    rec.nChannel = nChannel;
    rec.nOutIndex = iOutIoIndex;
    rec.bPrecise = 1;
    rec.nTimeChannel = nTimeChannel;
    rec.nFallChannel = nFallChannel;
    rec.nRiseChannel = nRiseChannel;
    rec.nTimeDataID = timeID;
    rec.nFallDataID = fallID;
    rec.nRiseDataID = riseID;
    rec.gnObjectID[0] = fifo0;
    rec.gnObjectID[1] = fifo1;
    for (int i = 0; i < 5; ++i) rec.gnReg[i] = regs[i];
    rec.fSyncTime = fSyncTime;
    // 1 marks the first form and DigitOut_PreciousTrig_Init2 stores 2. The timed calls in this
    // file test for nonzero, so both values take the queued path.
    rec.bInitialised = 1;
    StoreIoOut(nOutIoID, rec);
    claim.Stored();
    // Has to follow StoreIoOut, so that the record is already in the table when the loop part
    // takes up the request.
    RequestLoopUpdate(1);
    return 1;
}

// Second form of set-up, without a time channel: no clock value is sent and no scan-thread
// registers are created. The edge channels are mapped with 7 where the first form passes 6, and
// the controller period must be exactly 0.002 s.
int ZR_VovoziVuzodoverExtend_Client_Internal::DigitOut_PreciousTrig_Init2(int nCanID, int nChannel, int iOutIoIndex,
                                                                           int nFallChannel, int nRiseChannel,
                                                                           int nOutIoID) {
    MY_ASSERT(iOutIoIndex == 0, u"DigitOut_PreciousTrig_Init2: the bit index must be 0");
    MY_ASSERT(Get_Controller_Time_Sec_Per_Tick() == 0.002, u"DigitOut_PreciousTrig_Init2: needs a 0.002 s period");
    MY_ASSERT(nFallChannel >= 0 && nFallChannel <= 255,
              u"DigitOut_PreciousTrig_Init2: falling-edge channel outside 0 ... 255");
    MY_ASSERT(nRiseChannel >= 0 && nRiseChannel <= 255,
              u"DigitOut_PreciousTrig_Init2: rising-edge channel outside 0 ... 255");
    Update_Prop();
    if (!IoOutIDInRange(nOutIoID)) return 0;
    tIoOut_Prop rec;
    if (!ClaimIoOut(nOutIoID, false, rec)) return 0;
    CIoOutClaimScope claim([this, nOutIoID] { DropIoOutClaim(nOutIoID); });

    const int t = FindSetUpThread(*this);
    if (t < 0) return 0;
    const int fallID = Get_Output_Data_ID(nCanID, nFallChannel, 1, -1);
    const int riseID = Get_Output_Data_ID(nCanID, nRiseChannel, 1, -1);
    const int fifo0 = New_Object_ID();
    const int fifo1 = New_Object_ID();
    {
        ZR_Controller_Stack s(t);
        CAxisLinkPort& port = AxisLinkPort();
        port.SET_IOOUT_MAP(t, nCanID, nChannel, iOutIoIndex, nOutIoID);
        port.SET_OUTPUT_DATA_MAP(t, nCanID, nFallChannel, 7, fallID);
        port.SET_OUTPUT_DATA_MAP(t, nCanID, nRiseChannel, 7, riseID);
    }
    // As in the first form, the maps must have run before the record becomes visible to others.
    X::WaitForAllInsFinish(t);

    rec.nFallChannel = nFallChannel;
    rec.nRiseChannel = nRiseChannel;
    rec.nFallDataID = fallID;
    rec.nRiseDataID = riseID;
    rec.gnObjectID[0] = fifo0;
    rec.gnObjectID[1] = fifo1;
    rec.bInitialised = 2;
    StoreIoOut(nOutIoID, rec);
    claim.Stored();
    RequestLoopUpdate(1);
    return 1;
}

// Maps an output as plain, or, with bPrecise set, derives the channel numbers from the bit index
// and hands over to the first form of set-up.
int ZR_VovoziVuzodoverExtend_Client_Internal::IoOut_Map(int nCanID, int nChannel, int iOutIoIndex, int bPrecise,
                                                         int nOutIoID) {
    Update_Prop();
    if (!IoOutIDInRange(nOutIoID)) return 0;
    if (bPrecise != 0) {
        // The first form makes its own claim; the mapped flag is checked here
        // as well, so a plain output is not set up again.
        int scan = -1;
        {
            CEngineWriteLock write(m_csEngine);
            scan = m_cConfig.nScanThread;
        }
        if (scan < 0) {
            ShowMessageBox(kNeedBufferSync);
            return 0;
        }
        // Tests the record without claiming the number. A claim made here would still stand when
        // DigitOut_PreciousTrig_Init makes its own, and that call would be refused.
        if (LookupIoOut(nOutIoID, scan).bPrecise != 0) {
            ShowAlreadyInitialised(nOutIoID);
            return 0;
        }
        const X::tDeviceHW hw = X::ReadDeviceHW(nCanID);
        MY_ASSERT(iOutIoIndex >= 0 && iOutIoIndex <= 47, u"IoOut_Map: bit index outside 0 ... 47");
        // Highest bit index usable for precise outputs: bits 0 to 5 on hardware kind 1, bits 0 to
        // 3 on kinds 2 and 11. Other kinds keep -1 and fail the assertion.
        int last = -1;
        if (hw == 1)
            last = 5;
        else if (hw == 2 || hw == 11)
            last = 3;
        MY_ASSERT(last >= 0, u"IoOut_Map: the device's hardware kind has no precise outputs");
        MY_ASSERT(iOutIoIndex <= last, u"IoOut_Map: bit index outside the device's precise outputs");
        // Time channel 100 is common to the device, and each bit gets its own pair of edge
        // channels after it: bit 0 uses 101 and 102, bit 3 uses 107 and 108, bit 5 uses 111 and
        // 112. The pairs do not overlap.
        return DigitOut_PreciousTrig_Init(nCanID, nChannel, iOutIoIndex, 100, 2 * iOutIoIndex + 101,
                                          2 * iOutIoIndex + 102, 0.0, nOutIoID);
    }
    tIoOut_Prop rec;
    if (!ClaimIoOut(nOutIoID, true, rec)) return 0;
    CIoOutClaimScope claim([this, nOutIoID] { DropIoOutClaim(nOutIoID); });
    // A single try, unlike the waiting search of the two set-up forms: having no free thread is an
    // assertion here.
    const int t = Get_Free_Thread(0);
    MY_ASSERT(t >= 0, u"IoOut_Map: no free controller thread");
    AxisLinkPort().SET_IOOUT_MAP(t, nCanID, nChannel, iOutIoIndex, nOutIoID);
    rec.nCanID = nCanID;
    rec.nChannel = nChannel;
    rec.nOutIndex = iOutIoIndex;
    // Set for a plain output too, so the flag means mapped. bInitialised is left as it was; while
    // it is 0 the timed calls use the plain output instructions, and the first form can still set
    // the output up by a direct call.
    rec.bPrecise = 1;
    StoreIoOut(nOutIoID, rec);
    claim.Stored();
    return 1;
}

// Gives 0 for an output that is not set up, otherwise 1 or 2 for the form used. A number outside
// the table also gives 0 and, unlike in LookupIoOut, does not grow it.
int ZR_VovoziVuzodoverExtend_Client_Internal::DigitOut_PreciousTrig_Check_Inited(int nOutIoID) {
    CEngineReadLock read(m_csEngine);
    const CMyArray<tIoOut_Prop>& table = m_cConfig.gcIoOut;
    return nOutIoID >= 0 && nOutIoID < table.GetSize() ? table[nOutIoID].bInitialised : 0;
}

// Returns the fSyncTime handed to the first form, which is 0.0 for outputs set up through
// IoOut_Map. Numbers outside the table give 0.0 as well.
double ZR_VovoziVuzodoverExtend_Client_Internal::DigitOut_PreciousTrig_Get_Sync_Time(int nOutIoID) {
    CEngineReadLock read(m_csEngine);
    const CMyArray<tIoOut_Prop>& table = m_cConfig.gcIoOut;
    return nOutIoID >= 0 && nOutIoID < table.GetSize() ? table[nOutIoID].fSyncTime : 0.0;
}

// Queues the emptying of both FIFOs on iThread, so it takes effect after the instructions already
// waiting there. An output that is not set up has no FIFOs and is left alone.
void ZR_VovoziVuzodoverExtend_Client_Internal::Clear_Output_Fifo(int iThread, int nOutIoID) {
    int scan = -1;
    const tIoOut_Prop rec = LookupIoOut(nOutIoID, scan);
    if (rec.bInitialised == 0) return;
    CAxisLinkPort& port = AxisLinkPort();
    port.CLEAR_FIFO(iThread, rec.gnObjectID[0]);
    port.CLEAR_FIFO(iThread, rec.gnObjectID[1]);
    Sign_Thread_Ins(iThread, 2);
}

// ---- timed changes ----

void ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID,
                                                                                   double fDelay_ms, int bVal) {
    MY_ASSERT(fDelay_ms >= 0, u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO: negative delay");
    MY_ASSERT(bVal == 0 || bVal == 1, u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO: the level must be 0 or 1");
    int scan = -1;
    const tIoOut_Prop rec = LookupIoOut(nOutIoID, scan);
    CAxisLinkPort& port = AxisLinkPort();
    // An output without set-up has no queue. It is switched when the thread reaches this
    // instruction, and the delay plays no part.
    if (rec.bInitialised == 0) {
        port.SET_OUTPUT_IO(iThread, nOutIoID, static_cast<BYTE>(bVal));
        Sign_Thread_Ins(iThread, 1);
        return;
    }
    if (scan < 0) {
        ShowMessageBox(kNeedBufferSync);
        return;
    }
    // Number of instructions booked for the thread: the six that are issued for either level. It
    // must be kept in step when an instruction is added or removed below.
    int count = 6;
    {
        ZR_Controller_Stack s(iThread, 2);
        const int s0 = s[0], s1 = s[1];
        // Keeps the steps from reading the clock to appending the entry together as one atomic
        // run.
        X::CLock_AtomThreadIns section(iThread);
        port.USE_LOCAL_REG(iThread);
        port.GET_TIME(iThread, s0);
        port.SET_REG_VAL(iThread, s1, 1000.0);
        port.MUL_R_R(iThread, s0, s1, s0);
        // Time and delay are both scaled by 1000 before they are added: a clock reading of 500 and
        // a delay of 2 ms give 502000.
        port.ADD_R_C(iThread, s0, s0, fDelay_ms * 1000.0);
        // The sign of the queued time carries the level. High is queued as it is, for example
        // 502000, and low as 0 - 502000 = -502000, which costs two more instructions.
        if (bVal == 0) {
            port.SET_REG_VAL(iThread, s1, 0.0);
            port.SUB_R_R(iThread, s1, s0, s0);
            count += 2;
        }
        port.APPEND_DATA_TO_FIFO_R(iThread, s0, rec.gnObjectID[0]);
    }
    Sign_Thread_Ins(iThread, count);
}

// Register version of the timed change: delay and level are not known until the thread runs, so
// the choice between a positive and a negative time is made by a jump in the controller.
void ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(int iThread, int nOutIoID,
                                                                                     int iDelayReg, int iValReg) {
    MY_ASSERT(iDelayReg != iValReg, u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R: the delay and level registers are one");
    int scan = -1;
    const tIoOut_Prop rec = LookupIoOut(nOutIoID, scan);
    CAxisLinkPort& port = AxisLinkPort();
    if (rec.bInitialised == 0) {
        port.SET_OUTPUT_IO_R(iThread, nOutIoID, iValReg);
        Sign_Thread_Ins(iThread, 1);
        return;
    }
    {
        ZR_Controller_Stack s(iThread, 2);
        const int s0 = s[0], s1 = s[1];
        port.GET_TIME(iThread, s0);
        // The delay is added before the scaling, so the register holds it in the unit of the clock
        // reading. With 500 and 2 the result is (500 + 2) * 1000 = 502000, the same as in the
        // constant version.
        port.ADD_R_R(iThread, s0, iDelayReg, s0);
        port.SET_REG_VAL(iThread, s1, 1000.0);
        port.MUL_R_R(iThread, s0, s1, s0);
        // Branches on the level past the two instructions that negate the time. The distance 3
        // counts from the jump to the append, so it must change if an instruction is put in
        // between.
        port.CONDITION_NEG_JMP(iThread, iValReg, 0.0, 3);
        port.SET_REG_VAL(iThread, s1, 0.0);
        port.SUB_R_R(iThread, s1, s0, s0);
        port.APPEND_DATA_TO_FIFO_R(iThread, s0, rec.gnObjectID[0]);
        // Notes the requested level on the scan thread as soon as the change is queued, not when
        // it takes effect. DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO reads this register.
        port.SET_REG_VAL_R(iThread, iValReg, scan, rec.gnReg[kRegLevel]);
    }
    // Counts all nine queued instructions, including the two the jump may pass over.
    Sign_Thread_Ins(iThread, 9);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int iThread, int nOutIoID,
                                                                                         double fDelay_ms, int bVal,
                                                                                         double fWidth) {
    int scan = -1;
    const tIoOut_Prop rec = LookupIoOut(nOutIoID, scan);
    if (rec.bInitialised == 0) {
        CMyStringW text;
        text.Format(u"输出点 nOutIoID = %d 不是精密触发输出点 , 不支持脉冲输出 .", nOutIoID);
        ShowMessageBox(text);
        return;
    }
    MY_ASSERT(scan >= 0, u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE: needs buffer sync");
    MY_ASSERT(bVal == 0 || bVal == 1, u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE: the level must be 0 or 1");
    CAxisLinkPort& port = AxisLinkPort();
    {
        ZR_Controller_Stack s(iThread, 3);
        const int s0 = s[0], s1 = s[1], s2 = s[2];
        port.GET_TIME(iThread, s0);
        port.SET_REG_VAL(iThread, s1, 1000.0);
        port.MUL_R_R(iThread, s0, s1, s0);
        port.ADD_R_C(iThread, s0, s0, fDelay_ms * 1000.0);
        // Must come before the negation below, because the end of the pulse is derived from the
        // still positive start. s1 can be reused here since the factor 1000 is no longer needed.
        port.ADD_R_C(iThread, s0, s1, fWidth * 1000.0);
        port.SET_REG_VAL(iThread, s2, 0.0);
        // One of the two edges is low and gets the negative sign. With a clock of 500, a delay of
        // 2 and a width of 3, a high pulse queues 502000 and -505000, and a low pulse queues
        // -502000 and 505000.
        if (bVal == 0)
            port.SUB_R_R(iThread, s2, s0, s0);
        else
            port.SUB_R_R(iThread, s2, s1, s1);
        // Both edges go into the same FIFO, the start first, so they stand in order of time.
        port.APPEND_DATA_TO_FIFO_R(iThread, s0, rec.gnObjectID[0]);
        port.APPEND_DATA_TO_FIFO_R(iThread, s1, rec.gnObjectID[0]);
    }
    Sign_Thread_Ins(iThread, 9);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO(int iThread, int nOutIoID,
                                                                                   int iDestReg) {
    int scan = -1;
    const tIoOut_Prop rec = LookupIoOut(nOutIoID, scan);
    // For an output that is set up, the level is copied from the scan thread's register instead of
    // being read from the output, which may still be waiting for a queued change.
    if (rec.bInitialised != 0) {
        Sign_Thread_Ins(iThread, X::COPY_REG_THREAD(iThread, scan, rec.gnReg[kRegLevel], iThread, iDestReg));
        return;
    }
    AxisLinkPort().GET_OUTPUT_IO(iThread, nOutIoID, iDestReg);
    Sign_Thread_Ins(iThread, 1);
}

// Reads the level, inverts it and queues the result in one atomic section. For an output of the
// first form the next toggle starts from the level queued here, even if its delay has not run out
// yet.
void ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO_R(int iThread, int nOutIoID,
                                                                                        int iDelayReg) {
    ZR_Controller_Stack s(iThread, 1);
    const int level = s[0];
    X::CLock_AtomThreadIns section(iThread);
    DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO(iThread, nOutIoID, level);
    AxisLinkPort().NOT(iThread, level, level);
    DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, nOutIoID, iDelayReg, level);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(int iThread, int nOutIoID,
                                                                                      double fDelay_ms) {
    MY_ASSERT(fDelay_ms >= 0, u"DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO: negative delay");
    ZR_Controller_Stack s(iThread, 1);
    const int delay = s[0];
    X::CLock_AtomThreadIns section(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    port.SET_REG_VAL(iThread, delay, fDelay_ms);
    // The delay register stays reserved by this method's stack object during the call. The inner
    // method therefore gets another register for the level, as the register version requires.
    DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO_R(iThread, nOutIoID, delay);
}

// Switches an output at once from the calling program and also queues the same level with zero
// delay on a controller thread. Returns 1 when both have been issued, 0 for a number out of range
// or a controller that cannot be asked or refuses the direct call.
int ZR_VovoziVuzodoverExtend_Client_Internal::DigitOut_PreciousTrig_SetCurIoOutput(int nOutIoID, int bVal) {
    if (nOutIoID < 0 || nOutIoID > kMaxImmediateID) {
        CMyStringW text;
        text.Format(u"DigitOut_PreciousTrig_SetCurIoOutput::nOutIoID == %d 超出范围 [ 0 , 8192 ] .", nOutIoID);
        ShowMessageBox(text);
        return 0;
    }
    MY_ASSERT(bVal == 0 || bVal == 1, u"DigitOut_PreciousTrig_SetCurIoOutput: the level must be 0 or 1");
    // Taken before the direct call, so that for concurrent setters the direct calls and the queued
    // changes follow one order.
    COutputThreadHold hold(*this);
    const int t = hold.Thread();
    if (t == -2) return 0;
    MY_ASSERT(t >= 0, u"DigitOut_PreciousTrig_SetCurIoOutput: no free controller thread");
    // Leaving here without Keep lets the destructor clear the appending mark, and the previously
    // kept thread stays recorded.
    if (AxisLinkPort().SetCurIoOutput(nOutIoID, static_cast<unsigned char>(bVal)) != 1) return 0;
    DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(t, nOutIoID, 0.0, bVal);
    // Has to come after the change is queued and booked, because Keep records the thread's
    // instruction total as it then stands.
    hold.Keep();
    return 1;
}

// Members are initialised in the order the class declares them, so m_order must be declared ahead
// of m_nThread for the order section to cover the choice of the thread.
ZR_VovoziVuzodoverExtend_Client_Internal::COutputThreadHold::COutputThreadHold(
    ZR_VovoziVuzodoverExtend_Client_Internal& engine)
    : m_engine(engine), m_order(engine.m_csOutputOrder), m_nThread(engine.Take_Output_Thread()) {}

ZR_VovoziVuzodoverExtend_Client_Internal::COutputThreadHold::~COutputThreadHold() {
    // Members are destroyed after this body, so the mark is cleared before m_order goes and cannot
    // wipe out the mark of the next setter.
    if (!m_bKept) m_engine.m_nOutputAppending.store(-1, std::memory_order_release);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::COutputThreadHold::Keep() {
    m_engine.Keep_Output_Thread(m_nThread);
    m_bKept = true;
}

// Picks the thread for the next immediate change, preferring the one used last, so that a newer
// level cannot overtake an older one on another thread. The thread is marked as being appended to
// until Keep_Output_Thread or the destructor of the hold clears the mark.
int ZR_VovoziVuzodoverExtend_Client_Internal::Take_Output_Thread() {
    {
        CAutoLock<CMyLeanPiLock> counts(&m_csInsCount);
        const int p = m_nOutputThread;
        // A pending estimate of 0 (read back from the controller) means the
        // last levels are applied, and any free thread keeps the order. A
        // read-back of 0 also drops the kept thread (Output_Thread_Read_Back),
        // since a take may claim it from then on: a claimed thread shows 1
        // and the same total until its new owner books.
        if (p >= 0 && p < m_cRuntime.gnPending.GetSize() && p < m_cRuntime.gnInsTotal.GetSize() &&
            m_cRuntime.gnPending[p] != 0 && m_cRuntime.gnInsTotal[p] == m_nOutputThreadTotal) {
            // Reached when the kept thread still has work pending and nobody else has booked on
            // it. If it was kept at a total of 120 and another caller booked 3, the total is 123
            // and a free thread is taken instead.
            m_nOutputAppending.store(p, std::memory_order_release);
            return p;
        }
    }
    const int t = Get_Free_Thread(1);
    if (t >= 0) m_nOutputAppending.store(t, std::memory_order_release);
    return t;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Keep_Output_Thread(int iThread) {
    CAutoLock<CMyLeanPiLock> counts(&m_csInsCount);
    m_nOutputThread = iThread;
    m_nOutputThreadTotal = m_cRuntime.gnInsTotal[iThread];
    // Cleared last, after the thread and its total are recorded. The release store pairs with the
    // acquire load in Output_Thread_Read_Back: whoever sees -1 from here also sees the bookings
    // made before it.
    m_nOutputAppending.store(-1, std::memory_order_release);
}

// Turns an estimate read back from the controller into the value to store as pending. Nonzero
// estimates pass unchanged, and a 0 becomes 1 while a setter is still appending to that thread.
int ZR_VovoziVuzodoverExtend_Client_Internal::Output_Thread_Read_Back(int iThread, int nEstimate) {
    if (nEstimate != 0) return nEstimate;
    // The thread a setter appends to stays taken until the setter books, as
    // a claimed thread does: read back as 0 (the controller has not seen the
    // new instructions yet) it would be free for another caller's claim.
    if (iThread == m_nOutputAppending.load(std::memory_order_acquire)) return 1;
    // Decided before the 0 is stored: from then on a lock-free take may
    // claim the thread, and a claimed thread shows 1 and the same total, so
    // a test of the stored estimate afterwards could keep a claimed thread.
    if (iThread == m_nOutputThread) m_nOutputThread = -1;
    return 0;
}
