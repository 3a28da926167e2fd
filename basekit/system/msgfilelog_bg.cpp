// The background message log and its shared writer; see msgfilelog_bg.h.
#include "basekit/system/msgfilelog_bg.h"

#include <mutex>
#include <string>
#include <vector>

#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/basebindthread.h"
#include "platform/win/textconv.h"

namespace {

// One queued write: a private copy of the bytes and the log they go to (not owned).
struct CTraceLogData {
    std::string bytes;
    CMsgFileLog* target;
};

// The one writer of all background logs. Producers append under the queue
// lock; the writer swaps the whole queue out and writes it under the write
// lock, which a flush takes too, so a flush returns only when everything
// published before it is in its file.
class CMsgFileLogWithBackGroundWriteFile_Thread final : public CBaseBindThread {
public:
    ~CMsgFileLogWithBackGroundWriteFile_Thread() {
        ReleaseSubClass_CBaseBindThread();
        // Entries published after the writer's last pass.
        Flush();
    }

    void Append(CMsgFileLog* target, const void* data, unsigned bytes) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(CTraceLogData{std::string(static_cast<const char*>(data), bytes), target});
    }

    void Flush() {
        std::lock_guard<std::mutex> write(m_writeMutex);
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_batch.swap(m_queue);
        }
        // A failed write is dropped: the entry is gone all the same.
        for (CTraceLogData& entry : m_batch)
            entry.target->CMsgFileLog::LogFile(entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
        m_batch.clear();  // keeps its capacity for the next batch
    }

    void Start() {
        std::lock_guard<std::mutex> lock(m_startMutex);
        // Mode 0: two logs made at once must not both start it.
        if (!beThreadInfactRun()) BeginThread(nullptr, 0, 0, 300000, u"MsgLogWriter");
    }

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override {
        Flush();
        My_Sleep(10);
    }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}

private:
    std::mutex m_startMutex;
    std::mutex m_writeMutex;  // held while a batch is written
    std::mutex m_queueMutex;  // held while an entry is published or the queue swapped
    std::vector<CTraceLogData> m_queue;
    std::vector<CTraceLogData> m_batch;
};

CMsgFileLogWithBackGroundWriteFile_Thread& Writer() {
    static CMsgFileLogWithBackGroundWriteFile_Thread writer;
    return writer;
}

}  // namespace

CMsgFileLogWithBackGroundWriteFile::CMsgFileLogWithBackGroundWriteFile() { Writer().Start(); }

CMsgFileLogWithBackGroundWriteFile::~CMsgFileLogWithBackGroundWriteFile() {
    Writer().Flush();
    CloseFileLog();
}

int CMsgFileLogWithBackGroundWriteFile::InitialFileLog(const WCHAR* path, bool append) {
    Writer().Flush();
    return CMsgFileLog::InitialFileLog(path, append);
}

void CMsgFileLogWithBackGroundWriteFile::LogFile(const void* data, unsigned int bytes) {
    MY_ASSERT(IsFileOpen(), u"");
    Writer().Append(this, data, bytes);
}

void CMsgFileLogWithBackGroundWriteFile::LogMsg(const WCHAR* text) {
    MY_ASSERT(IsFileOpen(), u"");
    std::string narrow = Utf16ToUtf8(text ? text : u"");
    Writer().Append(this, narrow.data(), static_cast<unsigned>(narrow.size()));
}

void CMsgFileLogWithBackGroundWriteFile::FlushAll() { Writer().Flush(); }

int CMsgFileLogWithBackGroundWriteFile::GetWriterThreadID() {
    int id = 0;
    return Writer().GetCurrentRunThreadID(id) ? id : 0;
}
