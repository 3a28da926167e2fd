// CVovoziVuzodoverClient: the client object of AxisLink, the part that does
// not depend on the transport.
//
// It is the instruction builders' sink (OnAppendMotionCode: one record ->
// one message 55 {int32 thread, int32 flat length, flat record}), translates
// remapped thread ids (RemapThreadID / GetOrgThreadID), keeps the error
// record (SetLocalErrorMsg) and the call-trace flag of the exported class.
// The transport operations (sending, the server's thread count, the link
// state) are implemented by CVovoziVuzodoverClient_Tcp.
//
// Thread safety: the remap tables are written by RemapThreadID without a
// lock and must not change while builders on other threads translate ids;
// the error record is guarded by its own lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "axislink/client/builders/motioncodeprocessfunpack.h"
#include "basekit/system/tracelog.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"
#include "protocol/messages.h"

class CVovoziVuzodovMathPack;
class CFilePathContentStruct;
class CPerformanceTimeValue;
class CStreamInterpolationProcess;

class CVovoziVuzodoverClient : public CMotionCodeProcessFun_Pack, public ICVovoziVuzodoverClient {
public:
    // The client's outline math pack (its outline, data and conversion slots).
    CVovoziVuzodovMathPack& GetMathPack() { return *m_pMathPack; }
    OutLineParameterStruct* GetOutLineSlotDataPointer(int iOutLineSlot) override;
    double GetOutLineAllLineTime(int iOutLineSlot) override;
    // TILL_INTERPOLATION_S_AFTER_END for the speed-planned outline slot: one
    // axis id per outline dimension, distinct and below the process-wide
    // axis count; refused (report) before a connection.
    void ExecuteInterpolation(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                              int bSeamlessConnectNextInterpolationIns) override;
    // Appends the text to the client log (nothing when the log could not be opened).
    void LogToFile(const WCHAR* pLogStr);
    // A stopwatch per id (any int), started at its first use: with
    // beSetCurTimerToZero it restarts and gives 0.0, otherwise the
    // milliseconds since its start.
    double GetIntervalTimeMs(int nIntercalTimerID, int beSetCurTimerToZero);

    // The two stream interpolation processes (slot 0 or 1; another slot
    // raises the report before anything is touched). A report on their
    // workers is stored as the local error.
    void StreamInterpolation_SetMotionParameter(int iStreamInterpolationSlot, double* fMaxAxisVels,
                                                double* fMaxAxisAccs, double* fMaxAxisJerks, double fMaxCombineVel,
                                                double fMaxCombineAcc, double fMaxCombineJerk, double fLineMaxAcc,
                                                double fLineMaxJerk, int* iIntAxis2BeCombineVelUse,
                                                int nInterpolationDem);
    void StreamInterpolation_AddLineStart(int iStreamInterpolationSlot, double fStartVel);
    void StreamInterpolation_AddNextLinePoint(int iStreamInterpolationSlot, double* pfPosList, int nPosDem,
                                              int nPosPointCount);
    void StreamInterpolation_AddLineEnd(int iStreamInterpolationSlot, double fEndVel);
    void StreamInterpolation_GetNextInterpolationAfterEndData(int iStreamInterpolationSlot,
                                                              void*& pInterpolationAfterEndData,
                                                              int& bSeamlessConnectNextInterpolationIns);
    void StreamInterpolation_ReleaseNextInterpolationAfterEndData(int iStreamInterpolationSlot,
                                                                  void* pInterpolationAfterEndData);

    CVovoziVuzodoverClient();
    ~CVovoziVuzodoverClient() override;

    // Sends pIns to server thread iThread as message 55 and deletes it.
    // Returns 1 sent, 0 not sent (the reason is stored as the local error,
    // or raised while the error watcher runs).
    int OnAppendMotionCode(int iThread, CMotionCodeStruct* pIns) override;
    // The same message 55, its flat form written straight from the block.
    int OnAppendFixedMotionCode(int iThread, int nOpcode, const unsigned char* pBlock, int nLen) override;
    // The own id of an alias; a thread that was remapped is refused with the report.
    int GetOrgThreadID(int iThread) override;

    // ---- transport ----
    // Sends a one-way message; 1 sent, 0 not sent.
    virtual int SendNormalPackMsg_Client(int nMsg, void* pData, int nLen) = 0;
    // 1 while the link is up.
    virtual int BeConnect() = 0;
    int beCurConnectServerAndInterfaceBoard() { return BeConnect(); }
    // 1 while the link is up and its handshake is done: what the connection
    // monitor watches (a handshake that fails closes the link on purpose).
    virtual int BeConnectWatched() { return BeConnect(); }
    // The process-wide controller thread count (0 before the first connection).
    virtual int GetProcessThreadCount() = 0;
    // One request and its reply: 1 with the reply payload when the reply has
    // id nRetMsg and (nRetLen >= 0) exactly nRetLen bytes (nRetMsg < 0: any
    // id); 0 otherwise (not sent, no reply within the bound, link down, wrong
    // id or length: traced, never raised).
    virtual int RequestReply(int nMsg, const void* pData, int nLen, int nRetMsg, int nRetLen,
                             std::vector<unsigned char>& reply, int* pRetMsg = nullptr) = 0;
    // The longest reply payload the link takes in one frame: a reply longer
    // than this closes the link at its frame's header.
    virtual int GetMaxReplyPayloadBytes() = 0;
    // Request eMsg of the message table: 1 with the reply payload when the
    // reply carries the id and the size its row gives (nRetLen >= 0 fixes a
    // size the row leaves variable); 0 otherwise, as RequestReply.
    int Request(EPulseMsg eMsg, const void* pData, int nLen, std::vector<unsigned char>& reply,
                int nRetLen = kVariableReplySize);
    // Request eMsg whose reply id the caller checks (nRetMsg receives it).
    int RequestAnyReply(EPulseMsg eMsg, const void* pData, int nLen, std::vector<unsigned char>& reply, int& nRetMsg);
    // Client pack eMsg of the message table; 1 sent, 0 not sent.
    int SendPack(EPulseMsg eMsg, const void* pData, int nLen);

    // ---- registers, threads and instruction buffers ----
    // Argument checks come first (the report, or a message box and then the
    // report); then one one-way message or one request. 1 done, 0 not sent
    // or no acceptable reply. Register ids: global (thread -1) 0..80959,
    // local 0..8095.
    int WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals);
    int WriteControlerRegValWithRegIDList(int iThreadID, int* pInWriteRegIDList, int nWriteRegCount,
                                          double* pfRegVals);
    int ReadControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals);
    // Checks the thread against the process-wide thread count (0 before the
    // first connection, so every thread is refused then).
    int ReadControlerRegValWithRegIDList(int iThreadID, int* pInReadRegIDList, int nReadRegCount, double* pfRegVals);
    int WaitForReg(int nRegID, double fTargetRegVal);
    int WaitForLocalReg(int iTheadID, int nRegID, double fTargetRegVal);
    int PauseControlerThread(int iThreadID);
    int ResumeControlerThread(int iThreadID);
    int GetThreadInsBufferRemainCount(int iThreadID, int& nBufferLen, int& beFinishAllIns);
    // Repeats request 5 until the thread finished (1); 0 when a request
    // fails or the server is in controller error (its threads stopped).
    int WaitForAllInsFinish(int iThread);
    int ClearInsBuffer(int iThreadID);
    int SetThreadInsAppendToShadowFifoMode(int iThread, int beOpen);
    int UpdateInsFromShadowFifo(int iThread);
    int SetBackJmpInsSize(int iThreadID, UINT nBackJmpInsSize);
    int PreAllocateInsBuffer(int iThreadID, UINT nAllocateInsBufferSize);
    int SetCurControlerPriority(int nPriority);

    // ---- IO, positions and devices ----
    int GetCurIoInput(int nIoID, int& nIoVal);
    int GetCurIoOutput(int nIoID, int& nReadOutVal);
    // nAxisCount in 1..A in; the count the server gave out. A non-finite
    // position shows its box and gives 0.
    int GetCurOutputPos(double* fAxisPos, int& nAxisCount);
    int GetCurLogicalPos(double* fAxisPos, int& nAxisCount);
    int GetControlerTimeTick(long long& nTimeTick);
    int BeAxisRun(int iAxisID, int& beAxisExist, int& beRun);
    int GetSingleAxisMaxVel(int iAxisID, double& fMaxVel);
    int GetSingleAxisMaxAcc(int iAxisID, double& fMaxAcc);
    int GetSingleAxisMaxJerk(int iAxisID, double& fMaxJerk);
    // ndatalen 1..4 (box otherwise).
    int ReadDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess);
    // ndatalen >= 0 (the report otherwise, before anything is allocated).
    int WriteDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess);
    int ExecuteDeviceIns(int nCan, int nExeCode, int& beSuccess);
    // nCanID 0..255 (box otherwise).
    int CheckDeviceExist(int nCanID, int& beExist);
    int CheckDeviceNetIdelSendCount(int nCanID, int& nIdelSendCount);
    // Request 47: at most nMaxDataCount records of the input channel
    // (pdata holds nMaxDataCount values; the order lists may be null).
    int GetInputChannelData(int nInputDataID, int nMaxDataCount, int& nRetDataCount, double* pdata,
                            unsigned long long* pnGlobalRecvOrderIndex, unsigned long long* pnLocalRecvOrderIndex);
    // Request 53: at most nInOutDataCountSize values of the FIFO object into
    // the buffer pRetDataBuffer points at; the count taken comes back. A
    // capacity above what one reply carries is asked for in parts.
    int GetDataFromFifoObjectBatch(int nFifoResourceID, double*& pRetDataBuffer, int& nInOutDataCountSize);
    // One-way messages whose payload the client builds: 51 (output data
    // channel) and 52 (data FIFO object) {int32 id, 4 zero bytes, f64 value};
    // 56 (output IO) {int32 id, u8 value, 3 zero bytes}. The send result.
    int OutputChannelData(int nOutputDataID, double fOutputData);
    int AppendDataToFifoObject(int nFifoResourceID, double fData);
    int SetCurIoOutput(int nIoID, unsigned char nOutVal);
    // Request 49: the mapped ids; each count is the capacity in, the number out.
    int GetAllControlerMapResource(int& nInOutAxisIDCount, int* pAxisIDList, int& nInOutInputIOIDCount,
                                   int* pInputIOIDList, int& nInOutOutputIDCount, int* pOutputIOIDList,
                                   int& nInOutInputChannelIDCount, int* nInputChannelIDList,
                                   int& nInOutOutputChannelIDCount, int* nOutputChannelIDList);
    // Request 81: the values and existence flags of an input and an output IO
    // range (ids 0..8095); null lists are not asked for.
    int GetCurIoStatusRange(BYTE* pnInputVals, BYTE* pnOutputVals, int nStartInputIoID, int nEndInputIoID,
                            int nStartOutputIoID, int nEndOutputIoID, BYTE* pbInputIOExistList,
                            BYTE* pbOutputIOExistList);
    // Request 31; nBindInterpolationID outside 0..63 gives 0 without traffic.
    int GetCurInterpolationPosAndTime(int nBindInterpolationID, int& nCurUserDefineLineID,
                                      double& fCurLineRunedLineTime, double& fCurLineAllLineTime,
                                      double& fCurLineRunedTime, double& fCurLineAllTime);
    // nCanID 0..256, fFeedBackOverTimeSec 1..10 (the report otherwise).
    int SetDeviceFeedBackOverTimeOnece(int nCanID, double fFeedBackOverTimeSec);

    // Gives thread nOrgThreadID (0..n-1) an alias id, a non-negative 31-bit
    // number that is no thread number of the server. A thread is remapped
    // once; the alias addresses it from then on. Nothing is sent.
    int RemapThreadID(int nOrgThreadID);

    // One-way message 24: synchronises the device nCanID (0..256; the server
    // refuses what it does not know). 1 sent, 0 not sent.
    int SynTargetDevice(int nCanID);

    // Stores a client-made error record; 0 when an error is already pending.
    int SetLocalErrorMsg(const WCHAR* pText);
    // Empties the error record and clears the pending flag.
    void ClearLocalErrorMsg();
    // 1 while an error record is pending.
    int IsErrorPending();
    // A copy of the error record (layout: docs/arch/axislink-client.md).
    std::vector<unsigned char> GetErrorRecordCopy();

    // A one-way message of the server (a push), on the link's receive path.
    // Push 67 replaces the error record when it is well formed (n and the
    // text fit the payload, the text ends in its zero); push 66 replaces the
    // file list when it loads and each file's bytes end in their zero byte;
    // anything else is dropped and traced, never raised: the server's bytes
    // are outside input.
    void OnServerPush(int nMsg, const void* pData, int nLen);

    // The pending error: asks the server once in the object's life (request
    // 64), then hands out the record's thread, instruction pointer, text,
    // text bytes and code. The text is a copy owned by the client, valid
    // until a GetError hands out another text (the same text again stays in
    // place, so threads waiting on one error may read it after each other's
    // calls): a push that replaces the record on the link's thread never
    // writes into text the caller is reading. 1 when an error is pending, 0
    // otherwise.
    int GetError(int& iThreadID, long long& nInsPointer, WCHAR*& pErrorStr, int& nErrorStrLen, int& nErrorCode);

    // The instruction-output files of the pending error (push 66), one per
    // call: its path and the start of its bytes, both owned by the client
    // (valid until the next call, also when a push 66 replaces the list). Waits at most 5 s, or until the link is
    // down, for the list, then gives 0; 0 as well when the list is exhausted.
    // Without a pending error the report is raised.
    int GetErrorDumpFileInfo(WCHAR*& pDumpFilePath, void*& pFileContent);
    // The wait of GetErrorDumpFileInfo for push 66 (tests shorten it).
    int m_nDumpListWaitMs = 5000;

    // ---- connection-level services ----
    // The link's reply time-out; requires a connection (the report otherwise).
    void SetConnectServerTimeOutTime(int nTimeOutTimeTick);
    // 1 when four successive pings of pTargetIP (1,500 bytes, 5 s each) succeed.
    int Ping(const WCHAR* pTargetIP);
    // Request 3: the server's computer shuts down; the lost link that follows
    // is reported by the monitor.
    void CloseRemoteComputer();
    // Request 68: the server rebuilds itself and drops the link; waits for the
    // drop and records no lost link. The application connects again. The
    // request carries a fresh claim that the next handshake presents, so
    // the rebuilt server is this client's and not another's that connects
    // in between (PulseHost keeps it for the claim for a while).
    void ReBuildSystem();
    // Message 70: the server process ends; returns once the monitor saw the
    // link down, with no lost-link record.
    void CloseVovoziVuzodoverServer();
    // Signals the local server's debug-dump event when nPasswordNum is the
    // access code (setting ZR_AXISLINK_DUMP_CODE, default 31562407).
    void DumpVovoziVuzodovServerDebugFile(long long nPasswordNum);
    // The reply time-out setter of the transport.
    virtual int SetTimeOutTimeTick(int nTimeOutTimeTick) = 0;

    // The error watcher: while it runs, each error record that becomes
    // pending (pushed or local) is shown once in a message box and raised as
    // the report on the watcher's thread, where it is caught: a server-side
    // error never ends the application; the record stays readable through
    // GetError. beOpen 0 stops the watcher and waits for it; 1 starts it (a
    // thread the system refuses leaves it off and raises the report).
    void OpenCloseErrorMsgAutoAssert(int beOpen);
    // The reports the watcher raised so far (for tests).
    int GetWatcherReportCount() const { return m_nWatcherReports.load(); }
    // The thread priority each worker (watcher, monitor) set for itself; -100 before it ran.
    int GetWatcherPriority() const { return m_nWatcherPriority.load(); }
    int GetMonitorPriority() const { return m_nMonitorPriority.load(); }
    // The report switch of the connection monitor (1: a lost link is stored
    // as an error; 0: a planned close is under way).
    void SetLostLinkReport(int bReport);

    // Lines of push 76 written to the status-trace log so far (for tests).
    int GetStatusTraceLineCount() const { return m_nStatusTraceLines.load(); }

    // Call-trace flag of the exported class: 0 off. Atomic: set on one
    // application thread, read by the calls of every other.
    std::atomic<int> m_bCallTrace{0};
    // 1 while the error watcher runs (a failed send is then raised, not
    // stored). Atomic: the instruction senders of every thread read it.
    std::atomic<int> m_bErrorWatcherRunning{0};

protected:
    // Starts the error watcher and the connection monitor; called by the
    // concrete client once its transport is built (the workers call its
    // virtual operations). StopWorkers ends and joins both; the concrete
    // client calls it first in its destructor. A thread the system refuses
    // leaves neither running: its error number comes back (0: both run).
    int StartWorkers();
    // A connect finished: the link monitor counts the link as up from now on,
    // so a link lost before the monitor's next look is reported as well.
    void NoteLinkUp();
    void StopWorkers();
    // Starts the error watcher unless it runs: 0, or the error number of the
    // thread the system refused (the watcher then stays off).
    int StartWatcher();
    // Called by the connection monitor at each look (every 10 ms), before it
    // looks whether the link is up: the transport's own checks of its link.
    virtual void OnMonitorPass() {}

    // The generator of alias ids: 0..32767, the same sequence in every process.
    int NextAliasRandom();

    // The claim of the last ReBuildSystem, presented by the next handshake
    // instead of 0; 0 when there is none.
    std::atomic<int> m_nRebuildClaim{0};

private:
    // Sends message 55 for the record {nOpcode, nLen, the block}: the flat
    // form of a record, written into the message in one step.
    int SendMotionCode(int iThread, int nOpcode, const unsigned char* pBlock, int nLen);

    std::unique_ptr<CVovoziVuzodovMathPack> m_pMathPack;
    CMyCriticalSection m_cTimerLock;
    std::unordered_map<int, std::unique_ptr<CPerformanceTimeValue>> m_cIntervalTimers;
    std::unordered_map<int, int> m_cOwnToAlias;
    std::unordered_map<int, int> m_cAliasToOwn;
    unsigned m_nAliasSeed = 1;
    CMyCriticalSection m_cErrorLock;
    std::vector<unsigned char> m_cErrorRecord;
    std::u16string m_strHandedErrorText;  // the text the last GetError handed out
    // The text of the error record (its zero units included); under m_cErrorLock.
    std::u16string RecordTextLocked() const;
    int m_bErrorPending = 0;
    // Set once the server was asked for its error (request 64); the ask runs
    // under m_cErrorAskLock, so a caller that comes while it is on its way
    // waits for its answer instead of finding nothing pending.
    std::atomic<int> m_bErrorAsked{0};
    CMyCriticalSection m_cErrorAskLock;
    std::atomic<int> m_nStatusTraceLines{0};
    CMsgFileLog m_cStatusTraceLog;
    CMsgFileLog m_cClientLog;  // the program's path + "_AxisLink.log", appended to  // not bound to a file: this client does not offer the status trace
    void OnStatusTrace(const unsigned char* p, int nLen);
    std::atomic<int> m_nErrorGeneration{0};   // grows with every record that becomes pending
    std::atomic<int> m_nWatcherReports{0};
    std::atomic<int> m_nWatcherPriority{-100};
    std::atomic<int> m_nMonitorPriority{-100};
    CMyCriticalSection m_cDumpLock;
    std::shared_ptr<CFilePathContentStruct> m_pDumpFiles;  // the list of the last push 66
    // The list the last GetErrorDumpFileInfo handed a file of: kept alive
    // until the next call, so a push 66 never frees what the caller reads.
    std::shared_ptr<CFilePathContentStruct> m_pHandedDumpFiles;
    std::atomic<int> m_nDumpCursor{-1};                     // -1 until a list arrived
    std::atomic<bool> m_bWatcherStop{false};
    std::atomic<bool> m_bMonitorStop{false};
    std::thread m_cWatcher;
    std::thread m_cMonitor;
    CMyCriticalSection m_cMonitorLock;
    int m_nLastConnect = 0;
    int m_bReportLostLink = 1;
    void WatcherLoop();
    void MonitorLoop();
    CStreamInterpolationProcess& Stream(int iStreamInterpolationSlot);
    // Last: the streams' workers end before anything they report to.
    std::unique_ptr<CStreamInterpolationProcess> m_pStreams[2];
};
