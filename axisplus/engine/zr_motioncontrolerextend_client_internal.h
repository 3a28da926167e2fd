// ZR_VovoziVuzodoverExtend_Client_Internal: the extension engine, the one
// object of a process behind AxisPlus's flat exports.
//
// It owns the engine configuration (tControl_Config), the run-state tables
// (tRuntime_State), the locks that guard them, the open program structures of
// the exported IF/WHILE calls, and a queue-task worker with six job slots.
// Every service builds a short controller program and sends it through the
// AxisLink port. The scan thread (the last controller thread, fixed when
// buffer sync starts) runs the engine's looping program and keeps the
// engine's bookkeeping registers in its local registers: 0 to 10 are taken
// first (2 loop generation and stop marker, 5 manual all-stop, 7 sync-object
// mask, 8 to 10 controller-lock handshake).
//
// Locks: the engine lock (reader/writer) guards the configuration, the
// run-state tables and the register tables; the instruction-count lock and the
// structure-slot lock may be taken inside it, never the reverse. No engine
// lock is held while a controller thread is awaited or while a retry sleeps.
// Exported calls may run at once on any threads. docs/arch/axisplus-engine.md.
#pragma once

#include <atomic>
#include <bit>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "axisplus/engine/engine_records.h"
#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/mycriticalsection_rw.h"
#include "basekit/threads/queuetask_muti.h"

class ZR_VovoziVuzodoverExtend_Client_Internal : public CQueueTask_MutiTask_Thread,
                                                  public ZR_VovoziVuzodoverExtend_Records {
public:
    // Builds the records, takes the user switches from the feedback file
    // when it can be read, reads the controller properties, sets a back-jump
    // window of 200 on every thread (not on the last one while a looping
    // program an earlier engine left runs there) and starts the six worker
    // slots.
    ZR_VovoziVuzodoverExtend_Client_Internal();
    // Stops the worker before any member goes.
    virtual ~ZR_VovoziVuzodoverExtend_Client_Internal();
    ZR_VovoziVuzodoverExtend_Client_Internal(const ZR_VovoziVuzodoverExtend_Client_Internal&) = delete;  // workers call back this object
    ZR_VovoziVuzodoverExtend_Client_Internal& operator=(const ZR_VovoziVuzodoverExtend_Client_Internal&) = delete;

    // The feedback file, relative to the working folder.
    static const WCHAR* const kFeedbackFile;
    // The feedback file's path: the working folder of the call, then the
    // name. The file layer would take a relative name against the program's
    // folder, which is not where the application works.
    CMyStringW FeedbackFilePath() const;

    // ---- the engine object ----

    // A controller thread free for a short generated program, never the
    // scan thread (the last). nMode 0 asks the controller, threads count - 2
    // down to 0: -2 when a query fails. Otherwise takes a thread whose
    // pending estimate is 0 (marking it 1), up to five tries each followed by
    // a wait of at most 10 ms for the worker's next pass. -1: none free.
    int Get_Free_Thread(int nMode);
    // Seconds per controller tick (1 / frequency).
    double Get_Controller_Time_Sec_Per_Tick();
    // Shows the text in a box with an OK button.
    static void ShowMessageBox(CMyStringW strText);
    // 1 when 0 <= nID <= nMaxID; else the box "<name> 应该在 [ 0 , max ] 之间 ,
    // 当前值 id" and 0.
    static int IDInRange(const WCHAR* name, int nID, int nMaxID);
    // Reads the controller properties and takes the engine's registers, once
    // per engine; later calls return at once (one load, in line: most
    // services start with it).
    void Update_Prop() {
        if (!m_bPropRead.load(std::memory_order_acquire)) Read_Prop();
    }

    // ---- single scan-thread registers and back-jump windows ----

    // One free register number of the scan thread (0 to 5999); numbers that
    // lie inside a register block of the scan thread's bank are skipped.
    // Running out raises the assertion report.
    int New_Reg();
    // Frees a number New_Reg() handed out; any other number raises the report.
    void Delete_Reg(int nReg);
    // Raises the thread's back-jump window to at least nBackJmpInsSize and
    // sends it (every call); the result of the send. iThread outside the
    // threads: the argument check's box and report.
    int SetBackJmpInsSize_Ex(int iThread, int nBackJmpInsSize);

    // ---- program structures held by handle ----

    int Controller_IF_EQUAL(int iThread, int nReg, double fVal);
    int Controller_IF_NOT_EQUAL(int iThread, int nReg, double fVal);
    void Controller_ELSE_IF_EQUAL(int nHandle, int nReg, double fVal);
    void Controller_ELSE_IF_NOT_EQUAL(int nHandle, int nReg, double fVal);
    void Controller_ELSE(int nHandle);
    // Closes the IF and frees its handle.
    void Controller_END_IF(int nHandle);
    int Controller_WHILE(int iThread);
    // 1 when nHandle holds an open structure, 0 for a freed slot, -1 for an
    // index outside the slots.
    int Controller_JmpState(int nHandle);
    void Controller_CONTINUE(int nHandle);
    void Controller_BREAK(int nHandle);
    // Closes the WHILE and frees its handle.
    void Controller_END_WHILE(int nHandle);

    // ---- sorted arrays in controller registers ----
    // An array at base register B of a thread: B the capacity, B + 1 the
    // count, B + 2 ... the elements in ascending order. The routines run on
    // the controller; T is the first of the temporaries they use.

    // B := capacity, B + 1 := 0.
    static void ARRAY_INIT(int iThread, int B, int nCapacity);
    // Copies as many registers as nCountReg holds from the register numbered
    // by nSrcPtr on to the one numbered by nDstPtr on, in the direction that
    // is safe for overlapping ranges. Uses T ... T + 3.
    void ARRAY_MOVE(int iThread, int nSrcPtr, int nDstPtr, int nCountReg, int T);
    // Inserts the value of nValueReg behind the elements not above it; the
    // thread reports when the count then passes the capacity. Uses T ... T + 7.
    void ARRAY_INSERT_SORT(int iThread, int B, int nValueReg, int T);
    // Removes as many elements as nCountReg holds from the index nIndexReg
    // holds on; the thread reports a negative index. Uses T ... T + 6.
    void ARRAY_REMOVE(int iThread, int B, int nIndexReg, int nCountReg, int T);
    // Runs the routines on thread 0: an array of capacity 10 at base 2
    // filled with 12, 13, 14, 11, 12.3, 12.2 and 12.5 (values from registers
    // 11 ... 14, preset to their numbers, and from register 20), then the
    // element at index 1 removed. Waits for the thread; 1 when it finished.
    int ARRAY_SelfTest();

    // lo + ((x - lo) mod (hi - lo)), the result in [lo, hi).
    static double Cal_Ring_Range(double x, double lo, double hi);

    // ---- thread instruction sections ----

    // Opens a section on iThread: its atomic instruction section (waited
    // for at most nTimeLimit_ms, else the report) and a gate at its head
    // that holds the controller thread until the section's Exit raised the
    // thread's release register above the section's number. The
    // instructions appended: 10 on the scan thread, 12 elsewhere. Requires
    // buffer sync (the release registers are the scan thread's) and
    // 0 <= iThread < thread count: otherwise the report, nothing taken.
    int ThreadInsCriticalSection_Enter(int iThread, int nTimeLimit_ms);
    // Writes the release register at once, then releases the atomic section
    // (the outermost release flushes). 1, or 0 when the register write
    // failed (the section is released all the same).
    int ThreadInsCriticalSection_Exit(int iThread);

    // ---- sync objects ----
    // 24 objects in the scan thread's register 7, two bits each (2k
    // created, 2k + 1 set); IDs 10234 ... 10257. Every call requires buffer
    // sync (the report otherwise, before anything is emitted); an ID outside
    // the range raises the report "无效的同步锁对象 .".

    // Creates ids.GetSize() objects (at least 1) and fills ids with their
    // IDs: 1. Not enough free objects: the box "创建了过多的同步对象 .", the
    // call's objects freed again, ids all 0, result 0.
    int SyncObject_Create(CMyArray<int>& ids);
    // Frees the listed objects (both bits); 1.
    int SyncObject_Destroy(CMyArray<int> ids);
    // Sets the listed objects from the PC: 1 when the program completed.
    int SyncObject_SetSignal(CMyArray<int> ids);
    // Appends the set to iThread (the thread reports when none of the
    // objects was created; the set still takes place). The instructions appended.
    int SYNC_OBJECT_SET(int iThread, CMyArray<int> ids);
    // Waits on a free thread until every listed object is set (then they are
    // free again: nResult = their count) or nTimeOut_Tick control ticks
    // passed (nResult 0): 1. 0 with nResult 0 when the program did not
    // complete; a failed read of the result gives the read's result.
    int SyncObject_WaitSignal(CMyArray<int> ids, int nTimeOut_Tick, int& nResult);
    // Raises the report, as the services above would, when buffer sync has
    // not started or an ID maps to no slot; emits nothing. For generators
    // that must refuse before they emit a program around the objects.
    void SyncObject_Require(const CMyArray<int>& ids);
    // Appends the wait to iThread; it tests once per control tick, and
    // gives up after nTimeOut_Tick ticks (0: one test; < 0: no limit).
    // nResultReg < 0 writes no result. The instructions appended.
    int SYNC_OBJECT_WAIT(int iThread, CMyArray<int> ids, int nTimeOut_Tick, int nResultReg);

    // ---- the looping program's requests ----

    // Resets the worker's pass counter and waits up to nWait_ms, 1 ms at a
    // time, for two passes (one that started after the call has ended): 1,
    // or 0 when they did not come (at once for 0).
    int Refresh_Buffer(int nWait_ms);
    // Requests the all-stop action: 1.0 into the scan thread's register 5;
    // the write's result. Requires buffer sync (the report otherwise).
    int Manual_Trig_All_Stop();
    // The scan thread, -1 before buffer sync (no report).
    int Get_Scan_Thread();
    // Appends a move of the axis to fTargetPos whose release the looping
    // program controls: the axis's gate register (its move-counter register
    // on the scan thread) gets s - 9 at once and again when the thread
    // reaches the move, s - 1 once the move started (s = 10, 20, 30 ... per
    // engine). Requires buffer sync and an axis of the controller (the
    // report otherwise, nothing emitted or written).
    void SGO_Extend(int iThread, int nAxisID, double fTargetPos);

    // ---- test seams ----

    // The run-state tables (also under the instruction-count lock) and the
    // configuration as copies under the read lock.
    tRuntime_State RuntimeForTest();
    tControl_Config ConfigForTest();
    // Runs f on the configuration and run-state tables under the write lock
    // and the instruction-count lock (the order the locks allow).
    template <class F>
    void ChangeForTest(F&& f) {
        m_csEngine.Lock_Write(-1);
        const uint32_t self = CMyLeanPiLock::ThreadTid();
        m_csInsCount.LockAs(self);
        f(m_cConfig, m_cRuntime);
        m_csInsCount.UnlockAs(self);
        m_csEngine.Unlock_Write();
    }
    // Registers this engine's builder and deleter with the export call scope
    // again (done once while the library loads; tests that registered a
    // stand-in put the engine back), while no engine lives.
    static void RegisterWithCallScopeForTest();
    // Counts one pass of the worker's register job.
    void CountLoopPassForTest() { m_nLoopPassCount.fetch_add(1); }
    int JmpSlotCountForTest();

protected:
    void OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) override;
    void OnPreEndProcessQueueTask_Thread(int) override {}

private:
    // The scan thread under the engine lock; without buffer sync the report
    // (the scan thread is -1 then, and -1 would address the controller's
    // global registers, an application's).
    int RequireScanThread() const;
    // The scan thread (under the read lock), or the report without buffer sync.
    int SyncScanThread();
    // The mask of the listed objects; an invalid ID raises the report.
    unsigned long long SyncObjectMask(const CMyArray<int>& ids) const;
    // Appends the search for one free pair from the counter register on:
    // the pair is marked created in the mask register and its index (24
    // when none is free) goes into nResultReg.
    int SyncObject_Create_Lambda(int iThread, ZR_Controller_Stack& s, int nCounterReg, int nResultReg);
    // The free-thread pick: the highest thread below the scan thread whose
    // pending estimate is 0, marked 1 by one compare-and-swap without a lock
    // (while other threads give threads back, one freed above the thread
    // being tested may be passed over); -1 when none is free or the
    // properties are not read yet.
    int Take_Free_Thread();
    // The same scan under the instruction-count lock, where no estimate can
    // become 0; -1 fills the pending snapshot with the estimates it saw.
    int Take_Free_Thread_Locked();
    // Get_Free_Thread once its first scan found nothing (or nMode is 0).
    int Get_Free_Thread_Slow(int nMode);
    // Update_Prop's work while the properties are not read yet.
    void Read_Prop();
    // The thread of an output setter that does not wait for its thread
    // (the immediate setter, Set_IoOut_State2): the one the last such call
    // used while that thread still holds the call's instructions and nothing
    // was booked on it since, else a free one. Two calls on two threads can
    // run in one controller cycle in thread order, which is not the calls'
    // order; on one thread they run in order. Both under m_csOutputOrder;
    // Keep_Output_Thread after the call's booking. The thread taken counts
    // as appended to until the keep (or a failure that appends nothing).
    int Take_Output_Thread();
    void Keep_Output_Thread(int iThread);
    // An output setter's hold of its thread: m_csOutputOrder for the scope,
    // the thread from Take_Output_Thread, and the keep after the setter's
    // booking; any other way out (a refusal, a report, a box) hands the
    // thread back to the read-backs as it goes.
    class COutputThreadHold {
    public:
        explicit COutputThreadHold(ZR_VovoziVuzodoverExtend_Client_Internal& engine);
        ~COutputThreadHold();
        COutputThreadHold(const COutputThreadHold&) = delete;
        COutputThreadHold& operator=(const COutputThreadHold&) = delete;
        // Take_Output_Thread's result.
        int Thread() const { return m_nThread; }
        void Keep();

    private:
        ZR_VovoziVuzodoverExtend_Client_Internal& m_engine;
        std::lock_guard<std::mutex> m_order;
        const int m_nThread;
        bool m_bKept = false;
    };
    // Under the instruction-count lock, from the worker's read-back for each
    // thread before its estimate is stored; returns the estimate to store:
    // the thread a setter appends to reads at least 1, and a kept thread read
    // back as 0 is kept no longer (a take may claim it without the lock from
    // then on, and own it before it books).
    int Output_Thread_Read_Back(int iThread, int nEstimate);
    // Under the instruction-count lock, from the worker's read-back: stores
    // the estimate read back for the thread and returns it. A thread the
    // last read-back stored as free that has been claimed since stays taken
    // (at least 1) through this pass, whatever its registers showed; a claim
    // never booked comes free at the next pass.
    int Pending_Read_Back(int iThread, int nEstimate);
    // The structure of an open handle (a free slot or an index outside the
    // slots raises the report).
    CSmartPointer<ZR_Controller_Jmp> JmpAt(int nHandle);
    // A new structure in the first free slot; its handle.
    int TakeJmpSlot(CSmartPointer<ZR_Controller_Jmp>& jmp);
    void FreeJmpSlot(int nHandle);
    // Ends the structures still open (the engine goes): each is discarded
    // without emitting, and one report, stored and traced, names their
    // count; nothing is thrown.
    void DiscardOpenJmpSlots();

    // 1. Open program structures; an empty pointer is a free slot.
    CMyArray<CSmartPointer<ZR_Controller_Jmp>> m_cJmpSlots;
    // 2. Guards member 1.
    CMyCriticalSection m_csJmpSlots;
    // 3. Added to a bit-pair index to form a sync-object ID.
    int m_nSyncObjectIDBase = 10234;
    // 4. Raised at the end of every pass of the worker's register job; read
    // without a lock by waits.
    std::atomic<int> m_nLoopPassCount{0};
    // 5. Guards the instruction totals and pending estimates.
    CMyLeanPiLock m_csInsCount;
    // 6. The engine lock.
    CMyCriticalSection_RW m_csEngine;
    // 7. The configuration.
    tControl_Config m_cConfig;
    // 8. The run-state tables.
    tRuntime_State m_cRuntime;
    // 9. 1 when the worker must read the tables again.
    std::atomic<int> m_bRefresh{0};
    // 10. The feedback file's name.
    const WCHAR* m_pFeedbackFile = kFeedbackFile;
    // 11. Guards the controller-lock handshake.
    CMyCriticalSection m_csControllerLock;
    // Serialises the output setters that do not wait; the thread the last
    // one appended to and that thread's instruction total after it (-1:
    // none yet).
    std::mutex m_csOutputOrder;
    int m_nOutputThread = -1;
    long long m_nOutputThreadTotal = 0;
    // The thread a setter took and has not kept yet (-1: none); read by the
    // worker's read-back under the instruction-count lock.
    std::atomic<int> m_nOutputAppending{-1};
    // Set (release) once the properties are read, so the many callers of
    // Update_Prop pass without the engine lock afterwards.
    std::atomic<bool> m_bPropRead{false};
    // Set while a save of the configuration waits on the save queue (a
    // Save_Config meanwhile joins it); m_bSaveQueued once this engine queued
    // any save (Save_Config's or the loop generation's), so the destructor
    // waits for it: a queued save lists its record and releases it with this
    // library's code, which an unload of the library would take away.
    std::atomic<bool> m_bSavePending{false};
    std::atomic<bool> m_bSaveQueued{false};
    // Lists the configuration into the save queue's serializer under the
    // engine lock for reading (the queued save's record).
    void PackConfigForSave(CStructSerializeMethod_Base& m);
    friend class CEngineConfigSave;

public:
    // ---- register blocks, instruction accounting and engine ids ----

    // A block of nCount consecutive registers of thread nThread's bank (-1:
    // the controller's global registers), framed by two guard registers;
    // returns the first usable register. The first block of a bank starts
    // at 5000. In the scan thread's bank the single registers New_Reg()
    // holds count as taken. A count below 1, a thread outside -2 ... thread
    // count - 1, or a block that would reach the register stack of generated
    // programs (6020) or the end of the bank raises the assertion report
    // before anything changes.
    int New_Reg(int nThread, int nCount);
    // Frees the block whose first usable register is nFirstReg after
    // checking both guards; a missing block or a changed guard raises the
    // report and keeps the block.
    void Delete_Reg(int nThread, int nFirstReg);
    // Books nCount emitted instructions for iThread: its total and its
    // pending estimate grow. A thread outside the table raises the report.
    void Sign_Thread_Ins(int iThread, int nCount);
    // All instructions booked for iThread since the properties were read
    // (64-bit: a thread passes 2^31 in a long run; callers take differences).
    long long Get_Thread_Ins_AllCount(int iThread);
    // The data-input record of a device stream (key CAN id x 256 + channel),
    // created with the next input-data id (from 1000) on first use; a copy.
    tDataIn_Config Get_DataIn_Config(int nCanID, int nChannel);
    // The output-data id of a device stream; with bCreate 1 a stream without
    // one gets the next id (from 1000), and a new id is mapped on a free
    // thread when nDataType >= 0. -1 when the stream has none and bCreate
    // is not 1 (nothing changes then).
    int Get_Output_Data_ID(int nCanID, int nChannel, int bCreate, int nDataType);
    // The next object id, from 0.
    int New_Object_ID();

    // The register arithmetic of the program builders, emitted on iThread
    // and booked there (Sign_Thread_Ins) with the instructions emitted.
    void MOD_R_R(int iThread, int a, int b, int dst);
    void MIN_R_C(int iThread, int src, int dst, double fVal);
    void MIN_R_R(int iThread, int a, int b, int dst);
    void MAX_R_C(int iThread, int src, int dst, double fVal);
    void MAX_R_R(int iThread, int a, int b, int dst);
    void LERP_R_R(int iThread, int a, int b, int t, int dst);
    // dst := lo + ((x - lo) mod (hi - lo)), with t1 and t2 as temporaries:
    // 7 instructions, booked. dst, t1 and t2 must each differ from every
    // register before them (x, lo, hi, dst, t1), else the report with
    // nothing emitted.
    void CAL_RING_RANGE_R(int iThread, int x, int lo, int hi, int dst, int t1, int t2);

    // ---- the client-disconnect action ----

    // Replaces the disconnect action: the threads and axes the looping
    // program stops (taken up with its next generation) and the outputs the
    // devices set by themselves. The present outputs are withdrawn first
    // (device register 512, their enable bit cleared), then each new one is
    // enabled in 512 and given its level in 520 (8-byte masked writes, mask
    // 1 << output index; SetConnectServerTimeOutAction_Apply). Outputs that
    // are not precise outputs are stored but written nowhere. 1; 0 when a
    // device write failed: during the withdrawal the lists stay as they were,
    // afterwards the new lists stay stored. Unequal output and state lists,
    // or a precise output with a negative device or an output index outside
    // 0 ... 63, raise the report.
    int SetConnectServerTimeOutAction(CMyArray<int> threads, CMyArray<int> axes, CMyArray<int> outputs,
                                      CMyArray<int> states);

    // ---- axis services: binding, limits, delay, trim ----
public:
    // The setters change the axis's record under the engine lock (growing
    // the axis records to the axis with defaults; a negative axis raises the
    // report before anything changes) and then ask for the looping program's
    // regeneration (RequestLoopUpdate), which carries the change out.

    // Binds the axis to nMasterAxis (bEnable 1; the master must be an axis
    // of the controller, else the report) with the feedback value, or
    // unbinds it (the feedback value stays). The regeneration's result.
    int Set_Axis_Bind(int nAxis, int nMasterAxis, int bFeedbackToMaster, int bEnable);
    // nMaster := followed master (-1 none), nState := the mirror's bind
    // state (0). 1 when the axis has a record and a mirror, else 0.
    int Get_Axis_Bind_State(int nAxis, int& nMaster, int& nState);
    // The axes that follow nMasterAxis, in axis order: 1.
    int Get_Axis_Slave_Bind_State(int nMasterAxis, CMyArray<int>& gnAxis);
    // Adds, overwrites (bEnable 1) or removes (0) the limit input of one
    // side (bPositive 1, else negative). Flags other than 0/1 raise the
    // report. 1 when nothing changed, else the regeneration's result.
    int Set_Axis_Limit_Sensor(int nAxis, int nInput, int bInverted, int bPositive, int bEnable);
    // Empties both limit lists; the regeneration's result.
    int Set_Axis_Limit_Sensor_Clear(int nAxis);
    // Sets (bEnable 1) or switches off one soft limit: bMaster 1 the
    // master-axis pair, else the slave pair; bPositive 1 the positive side.
    // 1 when the value did not change, else the regeneration's result.
    int Set_Axis_Limit_Pos(int nAxis, int bMaster, int bPositive, int bEnable, double fPos);
    // Adds (bEnable 1) or removes an emergency-stop input: 0 for a repeated
    // add or a missing remove (nothing changed), else the regeneration's result.
    int Set_Axis_Stop_Trig(int nAxis, int nInput, int bInverted, int bEnable);
    // The position delay in seconds (>= 0; a negative value shows the box
    // "fDelay_s 应该不小于 0" and returns 0, NaN raises the report). A
    // delay above 0 gives the axis a delay slot once; slots are kept. 1 when
    // nothing changed, else the regeneration's result.
    int Set_Axis_Delay(int nAxis, double fDelay_s);
    // Fits the trim of the output axis to the taught points (three lists of
    // one length, else the report) and, with bApply 1, stores it and waits
    // for the regeneration (a failed one raises the report). Empty lists fit
    // nothing (0.0) and, applied, reset the trim. The fit result.
    double Set_Axis_Trim(int nInputAxis, const CMyArray<double>& gfInputPos, int nCoupledAxis,
                         const CMyArray<double>& gfCoupledPos, int nOutputAxis, const CMyArray<double>& gfOutputPos,
                         int bApply);
    // Opens the gates of the listed axes' extended moves: each gate register
    // gets the axis's latest move number, through iThread's program for a
    // worker thread, directly for the scan thread. Axes that have no gate
    // register and an engine without buffer sync (no looping program, so no
    // gated move) have nothing to release. 1, or 0 when a direct write failed.
    int ReleaseSGO_Extend(int iThread, const CMyArray<int>& gnAxis);
    // Appends the two-speed search for the input's switching point and the
    // move to it plus fOffset (20 instructions, local register 6000 as
    // scratch): D = fPosA - fPosB, negated for bDirection 0.
    void AXIS_SEEKORIGIN(int iThread, int nAxis, double fVel, int nInput, int bDirection, double fPosA, double fPosB,
                         double fOffset, double fSlowFactor);
    // The looping program's regeneration after a record change
    // (Update_Loop_Ins); bWait 1 waits for it. Before buffer sync no loop
    // runs (the first one takes the records as they are then): 1. The hook
    // (tests) replaces the request.
    int RequestLoopUpdate(int bWait);
    void SetLoopUpdateHookForTest(std::function<int(int)> fn) { m_fnLoopUpdateHook = std::move(fn); }
    // Called by the worker at the start of every generation of the looping
    // program (tests hold a generation back with it). Set before the first.
    void SetGenerationStartHookForTest(std::function<void()> fn) { m_fnGenerationStartHook = std::move(fn); }

    // ---- axis and IO states, read from the mirror ----
    // Single getters: 1, or 0 for an index outside the mirror (the out value
    // unchanged); no lock. A position or velocity that is NaN or outside
    // -1e99 ... 1e99 is invalid: Get_Cur_Axis_Pos and Get_Cur_Axis_Prev_Pos
    // then give NaN and 0. List getters check every index first (the box,
    // then the report, the out lists untouched), size the out lists to the
    // index list and give invalid positions and velocities as NaN: 1.
    // (In line: the getter applications call most, one index check and one load.)
    int Get_Cur_Axis_Pos(int nAxis, double& fPos) noexcept {
        const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
        if (static_cast<unsigned>(nAxis) >= static_cast<unsigned>(mirror.GetSize())) [[unlikely]]
            return 0;
        const double value = mirror.GetData()[nAxis].fPos.Get();
        fPos = value;
        if (InMirrorRange(value)) [[likely]]
            return 1;
        fPos = std::numeric_limits<double>::quiet_NaN();
        return 0;
    }
    // -1e99 <= v <= 1e99 on the bits, in integer registers: with the sign
    // shifted out, the bits of the magnitudes order as the magnitudes do, and
    // every NaN and the infinities lie above the bound. (No floating-point
    // compare and no bound loaded from memory on the getter's path.)
    static bool InMirrorRange(double v) noexcept {
        return std::bit_cast<unsigned long long>(v) << 1 <= std::bit_cast<unsigned long long>(1e99) << 1;
    }
    int Get_Cur_Axis_Prev_Pos(int nAxis, double& fPos);
    int Get_Cur_Axis_Vel(int nAxis, double& fVel);
    int Get_Cur_Axis_Acc(int nAxis, double& fAcc);
    int Get_Cur_Axis_Target_Pos(int nAxis, double& fPos);
    int Get_Cur_Axis_Followee_Pos(int nAxis, double& fPos);
    int Get_Cur_Axis_State(int nAxis, int& nState);
    int Axis_Get_Cur_Interpolation_State(int nAxis, int& nThread);
    int Get_Cur_Axis_Map(int nAxis, int& bMapped);
    // bFirstPair 1: the master-axis pair, 0: the slave-axis pair; any other
    // value raises the report.
    int Get_Cur_Axis_SoftLimit_State(int nAxis, int bFirstPair, int& nLower, int& nUpper);
    int Get_Cur_Axis_SensorLimit_State(int nAxis, int& nLower, int& nUpper);
    int Get_IoIn_State(int nInput, int& nLevel);
    int Get_IoOut_State(int nOutput, int& nLevel);
    int Get_Cur_Axis_Pos2(const CMyArray<int>& gnAxis, CMyArray<double>& gfPos);
    int Get_Cur_Axis_Vel2(const CMyArray<int>& gnAxis, CMyArray<double>& gfVel);
    int Get_Cur_Axis_Target_Pos2(const CMyArray<int>& gnAxis, CMyArray<double>& gfPos);
    int Get_Cur_Axis_State2(const CMyArray<int>& gnAxis, CMyArray<int>& gnState);
    // bFirstPair 1: the master-axis pair; any other value the slave-axis pair.
    int Get_Cur_Axis_SoftLimit_State2(const CMyArray<int>& gnAxis, int bFirstPair, CMyArray<int>& gnLower,
                                      CMyArray<int>& gnUpper);
    int Get_Cur_Axis_SensorLimit_State2(const CMyArray<int>& gnAxis, CMyArray<int>& gnLower, CMyArray<int>& gnUpper);
    int Get_IoIn_State2(const CMyArray<int>& gnIoIn, CMyArray<int>& gnLevel);
    int Get_IoOut_State2(const CMyArray<int>& gnIoOut, CMyArray<int>& gnLevel);
    // The run state of each axis from one fresh read of the scan thread's
    // registers; 2 while the axis's last extended move waits at its gate.
    // Requires buffer sync (the report). 0 for an axis outside the mirror or
    // a failed read (the list unchanged), else 1.
    int Get_Cur_Axis_State_Extend(const CMyArray<int>& giAxis, CMyArray<int>& gnState);
    // The instructions booked on the thread, in its low 32 bits (as an int
    // counter would read): 1, or 0 outside the threads.
    int Get_Thread_Remain_Ins_Count(int iThread, int& nCount);
    // The watchdog limit of the thread: at least the margin; 0 preallocates
    // the thread's buffer and takes the booked count plus the margin, at most
    // INT_MAX. 1, or 0 outside the threads.
    int Set_Thread_Ins_Max(int iThread, int nMax);

    // ---- axis position triggers, position waits and virtual axes ----
    // A series of nCount triggers of the output nTarget (nAction) at fFirstPos,
    // fFirstPos + fIncrement ..., carried out by the looping program.
    // Requires buffer sync (the report); the position register and, unless
    // nCount is -1, the count register are the scan thread's. A negative
    // axis or one from kAxisRecordLimit on raises the report, nothing taken
    // or written. Waits for the regeneration; its result. fUnused has no
    // effect.
    int Set_Axis_Trig_Output(int nAxis, int nMode, double fFirstPos, double fIncrement, int nCount, int nTarget,
                             int nAction, double fUnused);
    // The triggers still to fire on the axis, summed; the list is emptied
    // (the registers stay taken, the loop is not regenerated). 0 for an axis
    // without a record.
    int Get_Axis_Trig_Count(int nAxis);
    // Frees the triggers' registers, empties the list and waits for the
    // regeneration: its result; 0 for an axis without a record.
    int Axis_Clear_Trig(int nAxis);
    // The mirror's triggered count: 1, or 0 outside the mirror; no lock.
    int Axis_Get_Trigged_Count(int nAxis, int& nCount);
    // Appends a wait until the axis crosses fPos: nDirection 1 rising (first
    // at or below, then at or above), -1 falling, 0 either way (ends on fPos
    // or on the other side than at the start); any other direction emits
    // only USE_LOCAL_REG. An axis without a record raises the report first.
    void TILL_AXIS_POS(int iThread, int nAxis, double fPos, int nDirection);
    // Maps the axis as a virtual axis fed from a new register of the scan
    // thread, with the limits when fVel > 0; an axis already mapped keeps
    // its mapping (the new register is freed). Requires buffer sync (the
    // report, nothing taken or emitted). 1, or 0 when the wait or the read
    // failed.
    int Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel, double fAcc, double fJerk);

    // The trigger self-test, with the looping program running: maps the
    // inputs and outputs of CAN device 1, axes 0 .. 3 and the virtual axes
    // 4 .. 7, binds axis i to virtual axis 4 + i and shows the triggered
    // count of virtual axis 4 in a non-modal dialog. Each pass sets its
    // output 0 on at 0.001 and off at 99.999, moves it to 100 and back on
    // thread 0 and waits; no trigger may be left and the count must read.
    // Ends when the dialog is closed or after nMaxPass passes; a failed pass
    // is the report (the dialog closed first).
    // The binding and delay self-test: maps the inputs of CAN device 1 and
    // axes 0 .. 3, starts the looping program, sets up the precise outputs 0
    // and 1 of the device, binds axes 1 and 2 to axis 0, gives axis 2 a
    // delay of 0.0105 s and axis 1 the soft limits 40.0 and 60.0, and moves axis 0 nPass times
    // to 100 and back to 10 on thread 0; each pass sets output 0 on where
    // axis 0 rises through 50 and output 1 on where it falls through 50, and
    // switches the delay of axis 2 off (odd passes) and on again. A refused
    // set-up is the report.
    void Test_Axis_Bind_Delay(int nPass = 10);
    void Test_Axis_Trig(int nMaxPass = 100000);
    // The trigger endurance self-test, with the looping program running:
    // axes 0 .. 3 of CAN device 1 bound to the virtual axes 4 .. 7, a long
    // move of virtual axis 7 on thread 1, then passes until thread 0's wait
    // fails (or nMaxPass passes): three pairs of triggers of output 0 on
    // virtual axis 4 (on at 10, 20 and 30, off at 13, 23 and 33, rising) and
    // a move of the axis to 100 and back to 0 on thread 0.
    void Test_Axis_Trig_Endurance(int nMaxPass = std::numeric_limits<int>::max());
    // The move self-test: the engine's self-test (General_Test), then for
    // x = 0, 10, ... up to fLastX moves on thread 0 that alternate axis 0
    // (to x, then to x + 0.5) with axis 1 (to 400, then back to 0), each
    // pair started 200 ticks apart and waited for with TILLSTOP; returns once
    // thread 0 has run everything.
    void Test_Axis_Move(double fLastX = 390.0);

    // ---- the device map ----
    // Loads the engine configuration from the file (a relative name against
    // the working folder) and gives the axis triggers their scan-thread
    // registers; the scan thread becomes the last thread. The engine's
    // controller properties, register tables and axis loop registers stay.
    // bMap 1 maps the bound axes, the all-stop and limit inputs and the
    // trigger outputs to CAN devices of six positions each (device
    // m / 6 + 1, index m mod 6; inputs and outputs on channel 6, axes on
    // channel m mod 6 with scale 1000) on thread 0 and waits for it. 1, or 0
    // when the file cannot be read (nothing changed, nothing sent).
    int Init_Device_Map(const WCHAR* pFile, int bMap);
    // The engine's self-test from a saved configuration: the one file of the
    // drive-Z folder whose name holds the engine's configuration name is
    // loaded (the engine's controller properties, register tables and axis
    // loop registers stay), the loop is stopped, every configured input, axis
    // and precise output is mapped onto consecutive devices (inputs: device
    // k / 48 + 1, channel 6, index k mod 48, all-stop inputs first; physical
    // axes: device n / 6 + 1, channel n mod 6, scale 65536, the others virtual
    // on register n of thread 2; limits 1000, 10000, 100000; precise outputs:
    // device j / 4 + 1, channel 6, index j mod 4, set up afresh), and the loop
    // is started and regenerated. No file or more than one raises the report;
    // an unreadable file changes nothing.
    void General_Test();

    // The highest axis record the setters grow to, less one: far above the
    // axes of any controller, which the records may exceed (an engine whose
    // property query failed has none). A setter checks it before it takes
    // registers or writes anything.
    static constexpr int kAxisRecordLimit = 4096;

private:
    // The record of nAxis under the held write lock, the records grown with
    // defaults; a negative axis or one from kAxisRecordLimit on raises the
    // report.
    tAxis_Prop& GrowAxisRecords(int nAxis);
    std::function<int(int)> m_fnLoopUpdateHook;
    std::function<void()> m_fnGenerationStartHook;

    // ---- geometry services ----
public:
    // A smooth space curve through the polyline: a circle through every
    // three consecutive points, neighbouring arcs blended by a cosine ramp;
    // N steps per segment (1 + (M - 1) * N points, every input point kept
    // exactly). A closed list (first point equal to the last) gives a closed
    // loop. 0 with a box when three consecutive points are collinear or two
    // coincide, the list unchanged; fewer than three points raise the report.
    // vReserve and fReserve are not used.
    static int PolyArc3D_InterSpace(CMyArray<CMyPoint<3>>& points, int N, CMyArray<CMyVector<3>>& vReserve,
                                    double fReserve);
    // The outline of the points sampled with N points added per section:
    // positions, directions and line times, and for every input point the
    // output index of the point at its place. With a start or end line time
    // (clamped to the curve and written back) the output is that stretch,
    // input points before it mapped to -1, after it to the output's size.
    // Always 1; unexpected shapes from the outline services raise the report.
    int Spline_Interpolation(CMyArray<CMyPoint<3>>& points, int N, CMyArray<CMyPoint<3>>& outPoints,
                             CMyArray<int>& indexMap, CMyArray<CMyVector<3>>& directions,
                             CMyArray<double>& lineTimes, double* pStartLineTime, double* pEndLineTime);
    // Fills every zero vector (one vector per point) from a smooth curve
    // through the given vectors at their points' line times, unit length;
    // given vectors stay as they are. 0 with a box when the first or last
    // vector is zero, the list unchanged.
    static int Vector3D_Interpolation(CMyArray<CMyPoint<3>>& points, CMyArray<CMyVector<3>>& vectors);
    // The same keys, but the vectors before the second key and after the
    // second-to-last fade between the end vectors and the curve along a
    // cosine ramp in line time (those are not normalised); with only the
    // two end vectors the whole list is that ramp.
    static int Vector3D_Transition(CMyArray<CMyPoint<3>>& points, CMyArray<CMyVector<3>>& vectors);
    // Row by row cSrc1 * (1 - w) + cSrc2 * w, w given at the rows listed in
    // gnWeightIndex (from 0 to the last row, never falling) and ramped by a
    // cosine in cSrc1's line time between them. Always 1.
    static int DualCurve_Transition(CMyMatx& cSrc1, CMyMatx& cSrc2, CMyArray<int>& gnWeightIndex,
                                    CMyArray<double>& gfWeight, CMyMatx& cResult);
    // The points converted from the reference space into the measured one
    // by a remap calibrated from the point pairs (equal lists and counts,
    // every coordinate 0 or normal within +-1e20); the calibration is made
    // again only when the pairs change or the controller at hand does not
    // hold it. The error of the calibration in use.
    static double SpaceCoord_Remap(CMyArray<CMyPoint<3>>& reference, CMyArray<CMyPoint<3>>& measured,
                                   CMyArray<CMyPoint<3>>& points);
    // Calibrations made by SpaceCoord_Remap since the library was loaded.
    static long long SpaceCoord_Remap_CalibrationCountForTest();
    // The points (one row each) smoothed in place within fMaxError, the
    // count kept. An element that is not 0 or normal within +-1e20 shows the
    // argument check's box, then raises the report.
    static int SmootiPoint(CMyMatx& cMatx, double fMaxError);

    // ---- sections of the looping program ----
    // Each appends its part of one pass of the looping program to iThread
    // (the scan thread in the loop; any thread in a straight test program).
    // A section either books what it appended with Sign_Thread_Ins or
    // returns the count for its caller to book, never both: the loop's
    // back-jump window rests on the booked total.
public:
    // The axis trim: outReg := the trim polynomial of the positions in xReg
    // (input axis) and yReg (coupled axis). Books its instructions.
    void UpdateLoop_Axis_Trim(int iThread, int xReg, int yReg, int outReg, const tAxis_Trim& trim);
    // The trim with the offset logic that keeps outReg continuous when an
    // input axis's coordinates are reset; takes (and, for an empty trim,
    // gives back) the trim's four state registers. Books its instructions.
    void UpdateLoop_Axis_Trim2(int iThread, int outReg, tAxis_Trim& trim);
    // Soft limits over one entry per bound axis: outputs := inputs clamped
    // direction-aware, states := where the previous values stood. The count.
    int UpdateLoop_Soft_Limit_v(int iThread, const CMyArray<int>& previousRegs, const CMyArray<int>& inputRegs,
                                const CMyArray<int>& outputRegs, CMyArray<double> lowLimits,
                                CMyArray<double> highLimits, const CMyArray<int>& lowStateRegs,
                                const CMyArray<int>& highStateRegs);
    // Limit switches of the listed axes: counts the active ones and holds
    // an axis at its position against an active switch in its target's
    // direction, and in either direction while one of its stop inputs is
    // active. The count.
    int UpdateLoop_Sensor_Limit_v(int iThread, const CMyArray<int>& axisIndexList,
                                  const CMyArray<tAxis_Prop>& axisRecords, const CMyArray<int>& outputRegs);
    // Stop inputs of every engine axis: a mapped axis that is running while
    // one of its stop inputs is active is stopped, in every pass. The count.
    int UpdateLoop_Axis_Stop_Input_v(int iThread, const CMyArray<tAxis_Prop>& axisRecords);
    // The position delay of the bound axes into delayedRegs. The count.
    int UpdateLoop_Axis_Pos_Delay_v(int iThread, const CMyArray<int>& previousRegs, const CMyArray<int>& currentRegs,
                                    const CMyArray<int>& delayedRegs, CMyArray<double> delaySeconds,
                                    CMyArray<int> delayResources);
    // Data inputs drained into their registers; handwheels moving their
    // axes; the buffer state of every thread. Each books its instructions.
    void UpdateLoop_DataIn(int iThread);
    void UpdateLoop_HandWheel(int iThread);
    void UpdateLoop_Thread_Buffer_State(int iThread);
    // The position triggers of one axis. The count.
    int UpdateLoop_Axis_Trig(int iThread, const tAxis_Prop& axis);
    // The disconnect action (scan-thread register 3). Books its instructions.
    void UpdateLoop_DisConnectEvent(int iThread);
    // The start of following and the feedback to the master of the bound
    // axes. The count each.
    int UpdateLoop_Axis_Bind_Start_v(int iThread, const CMyArray<tAxis_Prop>& axisRecords,
                                     const CMyArray<int>& axisIndexList);
    int UpdateLoop_Axis_Bind_Feedback_v(int iThread, const CMyArray<int>& axisIndexList,
                                        const CMyArray<tAxis_Prop>& axisRecords, const CMyArray<int>& workingRegs);
    // The controller-lock steps: try to take the lock (resultReg 0 when
    // taken), release it, and serve the PC's requests. The first two return
    // their count; UpdateLoop_ControllerLock books its instructions.
    int ControllerLock_TryTake_Ins(int iThread, int resultReg);
    int ControllerLock_Release_Ins(int iThread);
    void UpdateLoop_ControllerLock(int iThread);
    // The precise-output part of the loop (the count; 0 and nothing appended
    // without a precise output) and one exchange step of the encoders'
    // trigger outputs (nEncoder_Data_ID -1: every encoder, on a thread the
    // routine takes itself): 1, or 0 on failure.
    int DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(int iThread);
    int Encoder_ExchangeTrig_Routine(int nThread, int nEncoder_Data_ID);


    // ---- the looping program's worker, its generator and the controller lock ----
public:
    // The scope in which the PC owns the controller (controller_lock.h).
    class CControllerLock;
    // Requests the controller lock until the loop grants it: 1. A request
    // that fails, and refusals for more than 5 s, raise the report.
    int ControllerLock_Wait();
    // One request on the scan thread's registers 9 and 10: 1 with the
    // loop's answer (0 granted), 0 when a register access failed, no scan
    // thread is fixed or no loop cleared the request within 5 s (traced).
    int ControllerLock_Request(int& nAnswer);
    // Register 8 of the scan thread := 0.0: the write's result (0 without a
    // scan thread, nothing written).
    int ControllerLock_Release();
    // Job 1's buffer, kept for the life of the job: the register values by
    // register number, and copies of the run state and the configuration
    // taken at the start of each pass.
    class Update_Loop_ReadIns_Buf {
    public:
        CMyArray<double> gfReg;
        tRuntime_State cRuntime;
        tControl_Config cConfig;
    };
    // One pass of the register mirror (job 1): 1 when the mirrors were
    // updated, 0 without a scan thread or when the read failed.
    int Update_Loop_ReadIns(Update_Loop_ReadIns_Buf& buf);
    // One pass of the mapped-resource poll (job 0): 1 when the lists were
    // stored, 0 when the controller's resource query failed.
    int MappedResource_Pass();
    // The input and output ids job 2 asks for, kept from pass to pass.
    class tIoLevel_Lists {
    public:
        CMyArray<int> gnInput;
        CMyArray<int> gnOutput;
        CMyStringW strDropped;  // the ids dropped last, traced once per change
    };
    // One pass of the IO levels (job 2): 1 when the levels were stored, 0
    // when the query failed.
    int IoLevel_Pass(tIoLevel_Lists& lists);
    // One pass of the instruction-count watchdog (job 5): the text to show
    // for the first thread whose remaining count passed its limit, else empty.
    CMyStringW InsWatchdog_Pass();
    // Shows a job's message with style 4096; the same text again only after
    // 1 s (repeats in between are counted and traced with the next showing).
    void ShowJobMessage(const CMyStringW& strText);
    // Registers of retired triggers: the running loop may still use them,
    // so they are freed only after a generation without their records took
    // over. A copy under the read lock.
    CMyArray<int> RetiredTrigRegsForTest();
    // The generator's back-jump window of the process: the length of the
    // last loop generated + 100 (10 before the first).
    static int LoopBackJmpWindowForTest();
    // Starts the generation number at 1 and the window at 10, as for the
    // first loop of a process (for a fresh controller; no generation runs).
    static void ResetLoopGeneratorForTest();

    // Requests a new loop program: 1. With bWait 1 returns once a
    // generation that started after the call has finished. At most one
    // generation runs and two wait; a request beyond them queues nothing
    // (the last waiting one reads the records after this change). Also
    // starts the polling jobs that are not running. Without buffer sync the
    // report "此功能依赖 Buffer_Sync , 请先调用 Start_Buffer_Sync , 再调用此功能 .".
    int Update_Loop_Ins(int bWait);
    // One generation (job 3 only): emits the whole loop behind the running
    // one, writes its generation into register 2 and waits (at most 10 s)
    // until the scan thread runs it. 1 handed over and running; 0 without
    // a scan thread, when the window or the handover write failed, or the
    // takeover was not seen.
    int Update_Loop_Ins_WaitFinish_v();
    // At construction: a loop an earlier engine (of this process or
    // another) handed over on the last thread, read from that thread's
    // registers 0 to 2 (label mark, window, generation). The label counter
    // moves past the mark and the next generation number past the left
    // loop's. The left loop's back-jump window (0 when it is not known);
    // -1 when no loop was left.
    int ContinueAfterLeftLoop(int nLastThread);
    // Job 3's task nSeq has ended (run, failed or raised): wakes the
    // requests that wait for it.
    void Update_Loop_Ins_Done(int nSeq);
    // Frees the first nCount retired trigger registers (a loop without
    // their records has taken over).
    void FreeRetiredTrigRegs(int nCount);
    // Takes the records from nFrom on out of the list; their registers are
    // retired, to be freed once a loop without them has taken over (the
    // running loop still switches the outputs and writes them). The
    // engine's write lock is held.
    void RetireTrigRecords(CMyArray<tAxis_Trig>& list, int nFrom);

private:
    CMyArray<int> m_gnRetiredTrigRegs;
    CMyCriticalSection m_csJobMessage;
    CMyStringW m_strLastJobMessage;
    long long m_nLastJobMessageMs = 0;
    int m_nJobMessageRepeats = 0;

    // ---- loop inputs, disconnect action, controller lock, service bodies ----
public:
    // The disconnect action's device writes for the stored lists, under the
    // engine lock the caller holds for writing: bArm 1 enables each precise
    // output in device register 512 and gives it its level in 520, 0 clears
    // its bit in 512 only. Ids outside the output list and outputs that are
    // not precise outputs are skipped. False at the first write that failed
    // (the outputs before it keep their bits). Unequal lists, or a precise
    // output with a negative device or an index outside 0 ... 63, raise the
    // report.
    bool SetConnectServerTimeOutAction_Apply(int bArm);
    // The argument predicates the services hand to CCheckUserVar: 1 valid,
    // 0 invalid. An index into a table of nCount entries (the back-jump
    // windows, the axis, input and output mirrors); a level (0 or 1); a
    // list element that must not be negative (axes, outputs, threads); an
    // element of a point matrix (0, or normal within +-1e20; NaN refused).
    static int ArgValid_Index(int nValue, int nCount);
    static int ArgValid_Level(int nValue);
    static int ArgValid_NonNegative(int nValue);
    static int ArgValid_PointElement(double fValue);

private:
    // The disconnect section's pause: the pause program of the listed axes
    // that are mapped (a zero velocity, acceleration or jerk limit raised to
    // 1.0, then AXIS_PAUSE) and the output block; the count of its own
    // instructions.
    int DisConnectEvent_Pause_Ins(int iThread, const CMyArray<int>& axes, const CMyArray<int>& outputs,
                                  const CMyArray<int>& levels);
    // Each listed output's queue emptied, then set to its level at once
    // (both book their own instructions).
    void DisConnectEvent_Outputs(int iThread, const CMyArray<int>& outputs, const CMyArray<int>& levels);

    // ---- precise-trigger outputs and PWM ----
    // Outputs of CAN IO devices switched at a microsecond of the device's
    // clock. The record of output n is the engine's output table entry n;
    // its kind is 0 (plain), 1 (first form) or 2 (second form). The five
    // scan-thread registers of a first-form output are, in order: state
    // (level last switched), level (last requested through the register
    // form), sync (µs of the last clock synchronisation), off edge and on
    // edge (µs of the last edges sent, -1 while none). Queue entries are one
    // double each: absolute µs, negated to switch off.
public:
    // Sets up a first-form output: maps the device channels (type 6) and
    // the output on a free thread, sends the first clock synchronisation and
    // -1 on both edge channels, takes two FIFO objects and five registers,
    // then stores the record (kind 1) and waits for the regeneration. 1, or
    // 0 with a box (output outside 0 ... 5000, no buffer sync, already set
    // up or being set up by another call) or when the controller cannot be
    // asked for a thread (nothing taken then). A channel outside
    // 0 ... 255 raises the report.
    int DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex, int nTimeChannel, int nFallChannel,
                                   int nRiseChannel, double fSyncTime, int nOutIoID);
    // The second form (kind 2): the output and two edge channels of type 7,
    // no clock and no registers. Requires bit index 0 and a 0.002 s period
    // (the report). 1 or 0 as the first form.
    int DigitOut_PreciousTrig_Init2(int nCanID, int nChannel, int iOutIoIndex, int nFallChannel, int nRiseChannel,
                                    int nOutIoID);
    // Maps an output: bPrecise set, the first form on channels 100,
    // 2i + 101 and 2i + 102 for bit i (bit range by the device's hardware
    // kind: 1 -> 0 ... 5, 2 and 11 -> 0 ... 3, others refused by the report);
    // otherwise a plain SET_IOOUT_MAP on a free thread. 1, or 0 with a box.
    int IoOut_Map(int nCanID, int nChannel, int iOutIoIndex, int bPrecise, int nOutIoID);
    // The record's kind, and its sync time; 0 beyond the table.
    int DigitOut_PreciousTrig_Check_Inited(int nOutIoID);
    double DigitOut_PreciousTrig_Get_Sync_Time(int nOutIoID);
    // Appends the emptying of a precise output's two FIFOs to iThread
    // (booked 2); nothing for a plain output.
    void Clear_Output_Fifo(int iThread, int nOutIoID);

    // Timed changes appended to iThread. A plain output switches at once
    // (the delay does not apply); a precise output gets a queue entry at
    // the thread's time plus the delay.
    void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms, int bVal);
    // Delay (ms) and level (not 0: on) from local registers of iThread; no
    // USE_LOCAL_REG and no section (the caller's). Also stores the level in
    // the output's level register.
    void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(int iThread, int nOutIoID, int iDelayReg, int iValReg);
    // Level bVal after fDelay_ms, the other level fWidth ms later; a plain
    // output gets a box and nothing.
    void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int iThread, int nOutIoID, double fDelay_ms, int bVal,
                                                  double fWidth);
    // Toggles: a precise output's level register (the level last
    // requested) is read, a plain output's output itself.
    void DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms);
    void DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO_R(int iThread, int nOutIoID, int iDelayReg);
    void DIGITOUT_PRECIOUTTRIG_GET_OUTPUT_IO(int iThread, int nOutIoID, int iDestReg);
    // Sets the output from the PC and queues the level without delay on a
    // free thread, behind the last call's level while that is still queued
    // (the levels reach the output in the calls' order): 1; 0 for an output
    // outside 0 ... 8192 (a box), a failed thread query or a failed PC-side
    // set (nothing queued).
    int DigitOut_PreciousTrig_SetCurIoOutput(int nOutIoID, int bVal);

    // PWM loops on iThread (the thread stays in them until the last period).
    // Each switching point waits, a tick at a time, until it lies less than
    // one period ahead, then goes to the register-form change with the time
    // left as its delay.
    void TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(int iThread, int nOutIoID, double fOnTime_ms, double fOffTime_ms,
                                                 int nCount);
    void TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(int iThread, int nOutIoID, int iOnTimeReg, int iOffTimeReg,
                                                   int iCountReg);
    void TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(int iThread, double fBaseTime_ms, CMyArray<int> gnOutIoID,
                                                            CMyArray<double> gfOnOffset, CMyArray<double> gfOnWidth,
                                                            int nPeriodCount);

    // Program bodies: the level sync of an output at its first due entry
    // (nLevelReg holds the requested level), the clock check of an output
    // against the time register (µs), and the due wait of the PWM loops (R
    // := target - now in ms, left once below one period). Each returns
    // the instructions it appended.
    int PreciseOutput_InitLevel(int iThread, const tIoOut_Prop& out, int nOutIoID, int nLevelReg);
    int PreciseOutput_SyncTime(int iThread, const tIoOut_Prop& out, int nOutIoID, int nTimeReg);
    int PWM_WaitLead(int iThread, int nTargetReg, int nRemainReg, double fPeriod_ms);

private:
    // Output numbers whose set-up is in progress (under the engine lock).
    CMyArray<int> m_gnIoOutClaims;
    // Makes "ask, then create" of a time channel's id one step, so exactly
    // one of two set-ups on one device maps the shared channel.
    CMyCriticalSection m_csTimeChannel;
    // The record of an output under the write lock, the table grown to it;
    // scan receives the scan thread.
    tIoOut_Prop LookupIoOut(int nOutIoID, int& scan);
    // Claims an output for a set-up: 0 with the box when the scan thread is
    // not fixed or the output is set up (bMapped: its mapped flag decides)
    // or claimed; the record copy in out.
    int ClaimIoOut(int nOutIoID, bool bByMapped, tIoOut_Prop& out);
    void DropIoOutClaim(int nOutIoID);
    // Stores the record and drops the claim in one step.
    void StoreIoOut(int nOutIoID, const tIoOut_Prop& out);
    // The box of an output number outside 0 ... 5000: 0, else 1.
    static int IoOutIDInRange(int nOutIoID);

    // ---- encoders, trigger outputs, analog inputs and handwheels ----
    // Encoders (ids 0 ... 100) are data channels 20 ... 23 of CAN IO devices
    // whose 28-bit raw count the worker extends into a 64-bit count; their
    // trigger points are queued on the PC and fed into the device's trigger
    // FIFO by Encoder_ExchangeTrig_Routine. Analog inputs (ids 0 ... 100) are
    // answered from the worker's mirror; handwheels move a bound axis through
    // the looping program. Refusals show a message box and return 0 (the
    // data-input getters -1 for an id outside the table, 0 for one not
    // initialised); programming errors raise the report.
public:
    // A trigger point as the application gives it.
    struct tEncoder_Set_Trig_Output_Var {
        long long nTrig_Pos = 0;     // encoder count, or the device position with bExt_Pos 1
        int bExt_Pos = 0;            // 0 or 1
        int nExtTrigPos_Edge = 0;    // 0 or 1
        int nCompare_Mode = 0;       // 0 ... 6
        int nOutput_Pin = 0;         // 0 ... 3
        int nOutput_Mode = 0;        // 0 ... 5; 0 no output (a marker point), 4 and 5 timed
        double fOutput_Time_ms = 0.0;  // > 0 for the timed output codes
        int nReserved = 0;
    };
    // Maps channel nChannel (20 ... 23) of device nCanID as the encoder:
    // 1, or 0 (a refused id, a second initialisation, no controller answer
    // to the thread search: nothing stored).
    int Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID);
    // The same on any channel with the data type given (ids 0 ... 1000):
    // no device encoder behind it, so no channel check and no reset command.
    int Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID, int nDataType);
    // The reading: extended count + offset.
    int Encoder_Read_Value(int nEncoder_Data_ID, long long* pValue);
    // The readings in list order; stops with 0 at the first id refused.
    int Encoder_BatchGet_Value(const CMyArray<int>& ids, CMyArray<long long>& values);
    // Presets the reading.
    int Encoder_Write_Value(int nEncoder_Data_ID, long long nValue);
    // Makes the reading wrap inside nMin ... nMax (max below min: the report).
    int Encoder_Set_Circular_Range(int nEncoder_Data_ID, long long nMin, long long nMax);
    // The data-input id of the encoder.
    int Encoder_Get_DataIn_Channel(int nEncoder_Data_ID);
    // Packs and queues the points, then waits until a point of the encoder
    // is in the device: 1; 0 after 10 s or when the client link is down.
    int Encoder_Set_TrigOutput(int nEncoder_Data_ID, const CMyArray<tEncoder_Set_Trig_Output_Var>& points);
    // nMode 1: empties the queue and has the exchange reset the device FIFO;
    // any other mode sends the device's reset command only.
    int Encoder_Clear_TrigOutput(int nEncoder_Data_ID, int nMode);
    // Points with an output the device has consumed.
    int Encoder_Get_TrigOutput_DoneCount(int nEncoder_Data_ID, int* pCount);
    // Points with an output still to be output (queued or in the device).
    int Encoder_Get_TrigOutput_PendingCount(int nEncoder_Data_ID, int* pCount);
    // The device's free-entry register of the encoder, as read.
    int Encoder_Get_TrigOutput_FifoSpace(int nEncoder_Data_ID, int* pSpace);
    // The device form of one point of an encoder (the fields are checked:
    // the report). The position of a count is converted through the
    // record's counters.
    static tTrigOutData Encoder_PackTrigPoint(const tEncoder_Value& e, const tEncoder_Set_Trig_Output_Var& v);
    // The device forms of n points into out (n slots), as the one-point
    // form gives them; the number of points without an output. A failing
    // point raises its report, the first one in order.
    static int Encoder_PackTrigPoints(const tEncoder_Value& e, const tEncoder_Set_Trig_Output_Var* points, int n,
                                      tTrigOutData* out);
    // With true, list packing keeps to the baseline instruction set where
    // the processor offers a wider one; false (the default) takes the wider.
    static void Encoder_PackTrigPointsBaselineForTest(bool bBaseline);
    // The free entries of the encoder's device FIFO into nFree (low 16
    // bits of register 512 + 4n): 1; 0 when the request failed (no box) or
    // the device reported a failed read (the box naming the encoder).
    int Encoder_ExchangeTrig_ReadFifoCount(const tEncoder_Value& e, int nEncoder_Data_ID, int& nFree);
    // Learns the device FIFO's size while draining after a reset: with
    // nFree above the free count seen after the reset, the size becomes
    // nFree in the live record and in the copy: 1. Otherwise 0 (try again
    // next pass); a free count of 0 is traced once per encoder.
    int Encoder_ExchangeTrig_ReadFifo(tEncoder_Value& e, int nEncoder_Data_ID, int nFree);

    // Maps the channel as an analog input (a float sample).
    int AnalogIn_Init(int nCanID, int nChannel, int nAnalog_ID);
    // The newest value from the mirror.
    int AnalogIn_Read_Value(int nAnalog_ID, double* pValue);
    int AnalogIn_Get_DataIn_Channel(int nAnalog_ID);
    // Maps the channel as a handwheel (a 32-bit sample); requires buffer sync.
    int HandWheel_Init(int nCanID, int nChannel, int nHandWheel_Data_ID);
    // Binds the handwheel to the axis with the ratio, discards the samples
    // gathered so far and regenerates the looping program.
    int HandWheel_Bind_Axis(int nHandWheel_Data_ID, int nAxisID, double fRatio);
    // The handwheel self-test: moves axis 0 of device 1, binds handwheel 1
    // (device 15, channel 201) to it and ends the process with exit code 0.
    [[noreturn]] void HandWheel_SelfTest();

    // Gives the data input of the device stream its register and counter
    // for the looping program's refresh (once; then the loop is regenerated).
    int DataIn_AutoRefresh2Reg(int nCanID, int nChannel);
    // Writes the engine configuration to the feedback file on the
    // process-wide save queue, so the caller does not wait for the disk:
    // 1, or 0 when the save could not be queued. Calls while a save waits
    // there join it: it lists the configuration as it is when it runs.
    int Save_Config();
    // The worker's update of one encoder from its register value and
    // counter register (the encoder goes live at its first sample); for
    // tests and the register job.
    void Encoder_Update_From_Reg(int nEncoder_Data_ID, double fRegValue, double fCounterValue);

private:
    // The reading of an initialised encoder, read under the read lock: 1,
    // or the not-initialised box and 0.
    int EncoderReading(int nEncoder_Data_ID, long long& nValue);
    // The trigger counts and device place of an initialised encoder, read
    // under the read lock: 1, or the not-initialised box and 0.
    int EncoderTrigCounts(int nEncoder_Data_ID, int& nDone, int& nPending, int& nCanID, int& nEncoder);
    // A controller thread from the controller's own answer, waiting while
    // every thread is busy: -1 when the controller does not answer.
    int WaitFreeThreadFromController();
    // Takes a thread (WaitFreeThreadFromController), gives rec the device
    // stream's data-input id and registers and appends the input's map with
    // the data type and its FIFO reset (2 instructions, not booked). The
    // thread, or -1 with nothing appended.
    int MapDataInput(int nCanID, int nChannel, int nDataType, tDataIn_Config& rec);
    // Causes already traced by the exchange, one per encoder and text.
    std::mutex m_csExchangeTrace;
    std::set<std::pair<int, std::u16string>> m_cExchangeTraced;
    // The exchange step of one encoder, any report caught and traced.
    int ExchangeTrigGuarded(int nThread, int nEncoder_Data_ID);
    void TraceExchangeOnce(int nEncoder_Data_ID, const std::u16string& text);

    // ---- pause, resume and stop ----
public:
    // Pauses the listed axes (a velocity, acceleration or jerk limit of
    // exactly 0 raised to 1.0 first) and sets the listed precise outputs,
    // in one atomic run on iThread (-1: a free thread). With bWait exactly 1
    // it also waits on the controller for every axis's pause, sets the
    // outputs again and waits on the PC until the thread is done. The
    // instructions it emitted itself (1 + 10 per axis, + 1 per axis when
    // waiting; the output calls book their own), or 0: a bad element (box),
    // no answer to the thread query, a failed wait. Lists of different
    // lengths raise the report.
    int GENERAL_PAUSE(int iThread, CMyArray<int> giAxis, CMyArray<int> giIoOut, CMyArray<int> gbIoOutState,
                      int bWait);
    // Lifts the listed axes' pause, sets the outputs and releases their
    // pending extended moves, on a free thread: 1, or 0 as above.
    int General_Resume(CMyArray<int> giAxis, CMyArray<int> giIoOut, CMyArray<int> gbIoOutState);
    // Under the controller lock: pauses the listed axes and waits until they
    // stand, clears the listed threads (never the working one) after pausing
    // every mapped axis one of them interpolates with, then stops those
    // axes by their limits, lifts the pause, sets the outputs and waits. An
    // interpolating axis the caller did not list is handled too and named
    // in a box afterwards. 1, or 0 as above.
    int General_Stop(CMyArray<int> gnThread, CMyArray<int> giAxis, CMyArray<int> giIoOut,
                     CMyArray<int> gbIoOutState);
    // Sets each listed output to its value at once on a free thread (no
    // wait): 1. An output outside the mirror or a value other than 0 and 1
    // shows the box and raises the report, as do lists of different
    // lengths, before anything is emitted.
    int Set_IoOut_State2(const CMyArray<int>& gnIoOut, const CMyArray<int>& gbValue);

private:
    // The argument checks in their order (gnThread null: no thread list):
    // 1, or 0 after the box.
    static int General_CheckArgs(const char* function, const CMyArray<int>* gnThread, const CMyArray<int>& giAxis,
                                 const CMyArray<int>& giIoOut, const CMyArray<int>& gbIoOutState);
    // Get_Free_Thread(0) with its back-jump window raised to 3000: the
    // thread, or -2 when the query failed.
    int General_WorkingThread();
    // The pause of one axis with scratch register iReg: 10 instructions.
    int General_AxisPause_Ins(int iThread, int nAxis, int iReg);
    // Each output's queue emptied, then set to its state at once (booked by
    // the output calls).
    void General_Outputs(int iThread, const CMyArray<int>& giIoOut, const CMyArray<int>& gbIoOutState);
    // USE_LOCAL_REG, the axes' pauses and the outputs; with bWait the
    // controller-side waits and the outputs again. The count without the
    // outputs.
    int General_PauseAndWait_Ins(int iThread, int iReg, const CMyArray<int>& giAxis, const CMyArray<int>& giIoOut,
                                 const CMyArray<int>& gbIoOutState, bool bWait);

    // ---- starting and stopping the looping program ----
public:
    // Fixes the scan thread as the last controller thread (nScan_Thread is
    // not used; a second call keeps it and shows nothing when it is the
    // same, the box otherwise) and starts the looping program without
    // waiting: the result of Update_Loop_Ins(0), or 0 when register 2 of the
    // scan thread cannot be read or no controller thread is known (the box).
    int Start_Buffer_Sync(int nScan_Thread);
    // Ends the looping program (the stop marker, the negated debug-dump
    // access code, into register 2 of the scan thread; the loop leaves at
    // its next test) and every worker job. 1, or 0 when the marker write
    // failed (the jobs end anyway). Without a scan thread no loop runs and
    // no register is written. The next Update_Loop_Ins starts the jobs again.
    int Stop_Buffer_Sync();
    // Adds (bEnable 1; an input already listed keeps its record) or removes
    // (bEnable 0) an all-stop input read as bNormalOpen says, then asks for
    // the loop's regeneration and waits for it. bNormalOpen or bEnable
    // outside 0 ... 1: the box and 0, nothing changed.
    int Set_Axis_All_Stop_Trig(int nIoIn, int bNormalOpen, int bEnable);
};
