#include "drawconv/plt/commandparser.h"

#include <time.h>

#include <chrono>
#include <exception>
#include <vector>

#include "basekit/system/myfindfile.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/threads/autolock.h"
#include "drawconv/failurereport.h"
#include "drawconv/plt/directoryfilelist.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "platform/win/threadsignalmask.h"

namespace {

// The process's one virtual-COM owner.
std::mutex g_VirtualComLock;
bool g_bVirtualComClaimed = false;
const CCommandParser* g_pVirtualComOwner = nullptr;

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}


}  // namespace

CCommandParser::CCommandParser(CFifo* pFifo, CPltFileNameInfo* pNames)
    : CHPGLCmdParser2(pNames),
      m_Receiver(pFifo),
      m_Tick(MonotonicMs),
      m_Sleep([pNames](int ms) { pNames->WaitForData(ms); }),
      m_pStreamNames(pNames) {
    m_Receiver.CreateFifo(0x100000);
}

void CCommandParser::IdlePause(int milliseconds) { m_pStreamNames->WaitForData(milliseconds); }

CCommandParser::~CCommandParser() {
    m_bStop = true;
    if (m_Worker.joinable()) m_Worker.join();
    ReleaseVirtualComOwner();
}

void CCommandParser::SetClock(TickFn tick, SleepFn sleep) {
    if (tick) m_Tick = std::move(tick);
    if (sleep) m_Sleep = std::move(sleep);
}

bool CCommandParser::ClaimVirtualComOwner() {
    std::lock_guard<std::mutex> lock(g_VirtualComLock);
    if (g_bVirtualComClaimed) return false;
    g_bVirtualComClaimed = true;
    g_pVirtualComOwner = this;
    return true;
}

void CCommandParser::ReleaseVirtualComOwner() {
    std::lock_guard<std::mutex> lock(g_VirtualComLock);
    if (g_bVirtualComClaimed && g_pVirtualComOwner == this) {
        g_bVirtualComClaimed = false;
        g_pVirtualComOwner = nullptr;
    }
}

int CCommandParser::Initialize(const CString& strFolder, bool bVirtualCom) {
    if (bVirtualCom) MY_ASSERT(ClaimVirtualComOwner());
    m_bVirtualCom = bVirtualCom;
    SetRecordFolder(strFolder);
    CMyStringW folder;
    folder += strFolder;
    CDirectoryFileList list;
    list.CheckAndCreateDirectory(folder);
    const std::string sys = MyPathToSystem(folder);
    CMyStringW temp = folder;
    if (!sys.empty() && sys.back() != '/') temp += "/";
    temp += "temp";
    list.CheckAndCreateDirectory(temp);
    const std::vector<CMyStringW> ext = {MyPathFromSystem("hpgl"), MyPathFromSystem("hpg")};
    list.DeleteDirectoryFiles(folder, &ext);
    m_bWorkerRunning = true;
    m_Worker = StartSignalMaskedThread([this] { WorkerProc(); });
    return 1;
}

int CCommandParser::GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) {
    nActLen = 0;
    // Virtual-COM mode has no data source connected.
    MY_ASSERT(!m_bVirtualCom);
    return m_Receiver.GetData(pData, nMaxLen, nActLen);
}

std::string CCommandParser::WorkerEnd() const {
    std::lock_guard<std::mutex> lock(m_EndMutex);
    return m_strWorkerEnd;
}

void CCommandParser::WorkerProc() {
    // Nothing leaves the worker's top, where it would end the process: the
    // failure that ended the loop may be a lack of memory, so the texts of
    // its end are made and traced without throwing.
    std::string end;
    try {
        WorkerLoop();
        if (!m_bStop) end = "decoder step failed";
    } catch (const CMy_Assert_Exception&) {
        end = TextOrOutOfMemory([] { return "assertion report: " + LastAssertReport().ToUtf8(); });
    } catch (const std::exception& e) {
        end = TextOrOutOfMemory([&e] { return std::string("exception: ") + e.what(); });
    } catch (...) {
        end = TextOrOutOfMemory([] { return std::string("unknown exception"); });
    }
    if (!end.empty()) {
        DebugOutputNoThrow([&end] { return "CCommandParser worker ended: " + end + "\n"; });
        std::lock_guard<std::mutex> lock(m_EndMutex);
        m_strWorkerEnd = std::move(end);
    }
    try {
        ClearFileList();
    } catch (...) {
        DebugOutputNoThrow([] { return std::string("CCommandParser worker: clearing the file list failed\n"); });
    }
    m_bWorkerRunning = false;
}

void CCommandParser::WorkerLoop() {
    bool sleepy = false;
    int idle = 0;
    uint64_t elapsed = 0;
    uint64_t last = m_Tick();
    bool timing = true;
    while (!m_bStop) {
        if (sleepy) m_Sleep(1);
        if (!DecodeNextCommand()) return;  // traced by the caller
        const bool got = m_bCmdValid;
        idle = got ? 0 : idle + 1;
        if (idle > 5) {
            sleepy = true;
            idle = 6;
        } else {
            sleepy = false;
        }
        if (m_bDataArrived) {
            sleepy = false;
            idle = 0;
        }
        if (got) {
            // The clock is read only on steps without a command: a stream
            // of commands costs no clock reading per command, and the idle
            // time starts at the first step after the last command.
            elapsed = 0;
            timing = false;
            DispatchDecodedCommand();  // commands outside the table only reset the time-out
            continue;
        }
        const uint64_t now = m_Tick();
        if (!timing) {
            last = now;
            timing = true;
        }
        elapsed += now - last;
        last = now;
        if (m_nCmdError != 0) {
            DispatchDecodedCommand();  // a drawing command that did not decode refuses its plot
        } else if (elapsed > kIdleLimitMs) {
            elapsed = 0;
            IdleTimeoutProcess();
        }
    }
}
