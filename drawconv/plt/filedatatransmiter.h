// The feeder of the HPGL parser chain: a worker thread watches one folder,
// takes every file with a chosen extension, oldest first, moves it into the
// folder's subfolder "old" and writes "IN;", the file's bytes and "PG;" into
// the byte FIFO; before the bytes it announces the file's name (without
// folder and extension) with the stream range they occupy to the owner's name
// list.
//
// A file is taken only when no process holds it open for writing: it is
// opened read-only and a read lease is taken, which the kernel refuses while
// any writer has it open (where no lease can be had, a file is taken
// once its size and modification time are unchanged since the previous
// scan). A file that cannot be taken stays and is tried at the next scan.
//
// An entry that can never be translated (not a regular file, a symbolic
// link, larger than the set bound, a name that is not valid UTF-8) is moved
// into the subfolder "refused" once, beside a "<name>.reason" text, and
// traced; one that cannot be moved is not tried again by this transmitter.
// The folder "old" is trimmed after each move (TrimOldFolder); an older copy
// of the same name is deleted once the new file has been sent.
//
// Scans follow every 10 ms while files arrive and for 100 empty scans after
// the last one, then every 500 ms; Wake (a file was placed) and StopTransmit
// end a pause at once. While the FIFO is full the sender pauses
// 1 ms between attempts that moved nothing. The stop flag is seen between
// scans and after every append attempt; the destructor stops and joins the
// worker. The pauses go through an injectable seam (tests).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "basekit/buffers/fifo.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/mymemfile.h"
#include "drawconv/plt/directoryfilelist.h"
#include "drawconv/plt/filesave.h"
#include "drawconv/plt/pltfilenameinfo.h"

class CFileSender {
public:
    // fifo is kept, not owned; null raises the assertion report.
    explicit CFileSender(CFifo* fifo);
    // Creates the FIFO as nFifoLen one-byte elements (0x100000 expected).
    int CreateFifo(int nFifoLen);
    // Appends as many of nReqDataLen bytes as there is room for; the number
    // in *nActDataLen. Always returns 1.
    int Append(const unsigned char* data, unsigned nReqDataLen, unsigned* nActDataLen);

private:
    CFifo* m_pFifo;
};

class CFileDataTransmiter : public CFileSave {
public:
    using SleepFn = std::function<void(int milliseconds)>;

    // owner (never null) receives the names; extension (not empty) is the
    // first entry of the filter, without the dot.
    CFileDataTransmiter(CFifo* fifo, CPltFileNameInfo* owner, const CMyStringW& extension);
    ~CFileDataTransmiter() override;

    // Before StartTransmit: the pause the worker uses (by default a wait
    // that Wake and StopTransmit end early).
    void SetSleep(SleepFn sleep) { m_Sleep = std::move(sleep); }
    // Ends the worker's current pause between scans: a file was just placed
    // in the folder. Any thread.
    void Wake();
    int AddFileExtName(const CMyStringW& extension);
    // Creates folder and folder/old (one level each), deletes the matching
    // files waiting in folder, creates the FIFO and starts the worker: 1, or
    // 0 when the FIFO cannot be created (no worker then).
    int StartTransmit(const CMyStringW& folder);
    CMyStringW GetDirectory() const { return m_strFolder; }
    // Sets the stop flag and joins the worker.
    void StopTransmit();

    // Reads, archives and sends one file: 1 sent, 0 it cannot be taken now
    // (left where it is), -1 the stop flag ended the sending.
    int TransmitFile(const CMyStringW& path);

    // The text after the last '/'; empty when there is none.
    static CMyStringW GetFileNameFromPath(const CMyStringW& path);

private:
    // Opens the file to send when no writer holds it open (with a read
    // lease where the file system has them): 1 with fd, len and leased; 0
    // not now; -2 never (why tells the reason).
    int OpenToSend(const std::string& path, std::string& why, int& fd, unsigned long long& len, bool& leased);
    // Sends "IN;", the len bytes of fd as they are read and "PG;": 1, 0 when
    // the file could not be read whole (why; "IN;" and the bytes read went
    // out, "PG;" not), -1 when the stop flag ended the sending.
    int SendFileBytes(int fd, unsigned long long len, std::string& why);
    // Moves the entry name (bytes) of the watched folder into "refused" with
    // its reason, once.
    void Refuse(const std::string& name, const std::string& why);
    // Moves the file from into "old" as target. An older copy there is moved
    // to aside instead of being replaced: true when it was (the caller
    // deletes aside).
    bool MoveIntoOld(const std::string& from, const std::string& target, const std::string& aside);
    // Sends len bytes, pausing 1 ms after attempts that moved nothing: 1, or
    // -1 when the stop flag is set.
    int SendPiece(const unsigned char* data, unsigned len);
    void TransmitThreadProc();
    std::vector<CMyStringW> Extensions() const;

    CPltFileNameInfo* m_pOwner;
    CFileSender m_Sender;
    CDirectoryFileList m_FileList;
    CMyStringW m_strFolder;
    CMyStringW m_strOldFolder;
    std::vector<CMyStringW> m_Extensions;
    std::atomic<bool> m_bStop{false};
    SleepFn m_Sleep;
    // Pauses ms unless woken (default pause).
    void Pause(int ms);
    std::mutex m_WakeMutex;
    std::condition_variable m_WakeSignal;
    bool m_bWoken = false;
    // Size and modification time (seconds, nanoseconds) at the previous
    // scan, for files without a lease.
    std::map<std::string, std::tuple<long long, long long, long long>> m_Seen;
    // Entries refused but not movable: not tried again.
    std::set<std::string> m_Refused;
    int m_nFileCount = 0;
    // Bytes appended to the FIFO since it was created (worker only).
    uint64_t m_nStreamPos = 0;
    // The bytes around every file in the stream.
    static constexpr unsigned char kStreamHead[3] = {'I', 'N', ';'};
    static constexpr unsigned char kStreamTail[3] = {'P', 'G', ';'};
    // The hidden name in "old" of an older copy being replaced.
    static constexpr const char* kReplacedName = ".zr_replaced";
    // The piece being sent (with room for the tail), kept from file to file
    // (worker only).
    static constexpr size_t kSendPiece = 1u << 18;
    std::vector<unsigned char> m_Piece;
    std::thread m_Worker;
};
