// The front of the HPGL parser chain: reads the byte FIFO the folder
// transmitter fills, prepares the record folder and runs the worker thread
// that decodes the stream command by command and hands each valid command to
// its command process; finished plots are stored as record files and listed.
//
// The worker is a std::thread the destructor joins. Failures on it (a decoder
// step that fails, an assertion report, an exception) are traced with the
// worker's role and end the worker only: its file list is cleared, so the
// chain lists no drawing until it is rebuilt. Nothing ends the process.
//
// At most one parser in the process holds the virtual-COM mode; that mode has
// no data source, so its worker's first read ends the worker with the report.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "drawconv/plt/hpglcmdparser2.h"
#include "drawconv/plt/receivers.h"

class CCommandParser : public CHPGLCmdParser2 {
public:
    // Milliseconds of a monotonic clock, and a pause; tests inject both.
    using TickFn = std::function<uint64_t()>;
    using SleepFn = std::function<void(int milliseconds)>;
    static constexpr uint64_t kIdleLimitMs = 1500;

    // Creates the FIFO (1,048,576 one-byte elements); pFifo and pNames are
    // not owned and never null.
    CCommandParser(CFifo* pFifo, CPltFileNameInfo* pNames);
    // Stops and joins the worker, releases the virtual-COM mode when held.
    ~CCommandParser() override;

    // Before Initialize: the clock and pause the worker uses (by default the
    // pause is a wait that data put into the stream ends).
    void SetClock(TickFn tick, SleepFn sleep);

    // Claims the virtual-COM mode when asked (held by another parser: the
    // assertion report); creates strFolder and its "temp" (one level each);
    // deletes the record files ("hpgl", "hpg") directly in strFolder; starts
    // the worker. Returns 1. Called once.
    int Initialize(const CString& strFolder, bool bVirtualCom);

    // The decoder's data source: the FIFO's waiting bytes; in virtual-COM
    // mode the assertion report.
    int GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) override;

    // True while the worker runs its loop.
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }
    // Why the worker ended early (empty while it runs or after a stop).
    std::string WorkerEnd() const;

protected:
    // The decoder's idle pause: a wait that data put into the stream ends.
    void IdlePause(int milliseconds) override;

private:
    void WorkerProc();
    void WorkerLoop();
    bool ClaimVirtualComOwner();
    void ReleaseVirtualComOwner();

    CFileReceiver m_Receiver;
    std::atomic<bool> m_bStop{false};
    bool m_bVirtualCom = false;
    std::atomic<bool> m_bWorkerRunning{false};
    TickFn m_Tick;
    SleepFn m_Sleep;
    CPltFileNameInfo* m_pStreamNames;
    mutable std::mutex m_EndMutex;
    std::string m_strWorkerEnd;
    std::thread m_Worker;
};
