#include "drawconv/plt/filedatatransmiter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "basekit/system/debugcheck.h"
#include "basekit/system/myfindfile.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/dxf/workfolder.h"
#include "drawconv/failurereport.h"
#include "platform/win/debugout.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"
#include "platform/win/threadsignalmask.h"

namespace {

CMyStringW FoldExtension(const CMyStringW& e) {
    std::string s = MyPathToSystem(e);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return MyPathFromSystem(s.c_str());
}

std::string WithSlash(const std::string& d) { return !d.empty() && d.back() == '/' ? d : d + "/"; }

}  // namespace

CFileSender::CFileSender(CFifo* fifo) : m_pFifo(fifo) { MY_ASSERT(fifo != nullptr); }

int CFileSender::CreateFifo(int nFifoLen) {
    ZR_DEBUG_CHECK(nFifoLen == 0x100000);
    return m_pFifo->CreateFifo(1, static_cast<unsigned>(nFifoLen));
}

int CFileSender::Append(const unsigned char* data, unsigned nReqDataLen, unsigned* nActDataLen) {
    const int room = m_pFifo->GetFifoEmptyLen();
    const unsigned n = room > 0 ? static_cast<unsigned>(room) : 0u;
    *nActDataLen = nReqDataLen < n ? nReqDataLen : n;
    if (*nActDataLen > 0 && !m_pFifo->AppendDataArray(data, static_cast<int>(*nActDataLen))) {
        const std::u16string text = WFormat(u"Append : nFifoLen %d, nReqDataLen: %d, nActDataLen: %d", room,
                                            static_cast<int>(nReqDataLen), static_cast<int>(*nActDataLen));
        AfxMessageBox(text.c_str());
        ZR_DEBUG_CHECK(!"FIFO refused the append");
    }
    return 1;
}

CFileDataTransmiter::CFileDataTransmiter(CFifo* fifo, CPltFileNameInfo* owner, const CMyStringW& extension)
    : m_pOwner(owner), m_Sender(fifo), m_Sleep([this](int ms) { Pause(ms); }) {
    MY_ASSERT(owner != nullptr);
    MY_ASSERT(!extension.IsEmpty());
    m_Extensions.push_back(FoldExtension(extension));
}

CFileDataTransmiter::~CFileDataTransmiter() { StopTransmit(); }

int CFileDataTransmiter::AddFileExtName(const CMyStringW& extension) {
    ZR_DEBUG_CHECK(!extension.IsEmpty());
    m_Extensions.push_back(FoldExtension(extension));
    return 1;
}

std::vector<CMyStringW> CFileDataTransmiter::Extensions() const { return m_Extensions; }

int CFileDataTransmiter::StartTransmit(const CMyStringW& folder) {
    MY_ASSERT(!m_Worker.joinable());
    m_FileList.CheckAndCreateDirectory(folder);
    m_strFolder = folder;
    m_strOldFolder = MyPathFromSystem((WithSlash(MyPathToSystem(folder)) + "old").c_str());
    m_FileList.CheckAndCreateDirectory(m_strOldFolder);
    const std::vector<CMyStringW> ext = Extensions();
    m_FileList.DeleteDirectoryFiles(folder, &ext);
    if (m_Sender.CreateFifo(0x100000) != 1) {
        ZR_DEBUG_CHECK(!"the transmitter's FIFO cannot be created");
        return 0;
    }
    m_bStop = false;
    m_nStreamPos = 0;  // the fresh FIFO's stream starts here
    m_Worker = StartSignalMaskedThread([this] { TransmitThreadProc(); });
    return 1;
}

void CFileDataTransmiter::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_bWoken = true;
    }
    m_WakeSignal.notify_one();
}

void CFileDataTransmiter::Pause(int ms) {
    std::unique_lock<std::mutex> lock(m_WakeMutex);
    m_WakeSignal.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bWoken; });
    m_bWoken = false;
}

void CFileDataTransmiter::StopTransmit() {
    m_bStop = true;
    Wake();
    if (m_Worker.joinable()) m_Worker.join();
}

CMyStringW CFileDataTransmiter::GetFileNameFromPath(const CMyStringW& path) {
    const std::string s = MyPathToSystem(path);
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? CMyStringW() : MyPathFromSystem(s.substr(slash + 1).c_str());
}

int CFileDataTransmiter::OpenToSend(const std::string& path, std::string& why, int& fd, unsigned long long& len,
                                    bool& leased) {
    // Never blocks (a FIFO is opened and refused at once) and never follows
    // a link; kind and size come from the descriptor.
    int err = 0;
    fd = OpenDrawingFile(path, true, why, &err);
    // A link, a file this process may not read, another kind or a size
    // beyond the bound never becomes readable; anything else is tried again.
    if (fd < 0) return err == 0 || err == ELOOP || err == EACCES || err == EPERM ? -2 : 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return 0;
    }
    leased = false;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        leased = true;
        // The kernel tells the lease holder of a writer's open with SIGIO,
        // whose default action ends the process (an application of its own
        // that never asked for it). Nobody owns the descriptor's signals
        // then: no signal is sent, the writer's open waits until the send
        // ends and the lease goes.
        fcntl(fd, F_SETOWN, 0);
    } else if (errno == EINVAL || errno == EACCES) {
        // No lease here (a file system without them, or a file of another
        // owner): take the file once it has stopped changing.
        // The time's two fields apart: seconds times 10^9 leaves 64 bits
        // past the year 2262.
        const std::tuple<long long, long long, long long> now{static_cast<long long>(st.st_size),
                                                              static_cast<long long>(st.st_mtim.tv_sec),
                                                              static_cast<long long>(st.st_mtim.tv_nsec)};
        auto it = m_Seen.find(path);
        const bool steady = it != m_Seen.end() && it->second == now;
        m_Seen[path] = now;
        if (!steady) {
            close(fd);
            return 0;
        }
    } else {
        close(fd);  // a writer holds it open
        return 0;
    }
    len = static_cast<unsigned long long>(st.st_size);
    m_Seen.erase(path);
    // One plot stream takes at most 2^31 - 1 bytes of a file. The open above
    // refused a file beyond the size bound; under a bound set higher, a file
    // past the stream's limit can never be sent either, so it goes aside as
    // such entries do, instead of a box and another try at every scan.
    if (len > static_cast<unsigned long long>(kPlotStreamMaxBytes)) {
        why = PastPlotStreamReason(path, static_cast<int64_t>(len));
        if (leased) fcntl(fd, F_SETLEASE, F_UNLCK);
        close(fd);
        return -2;
    }
    return 1;
}

int CFileDataTransmiter::SendFileBytes(int fd, unsigned long long len, std::string& why) {
    // The bytes go out as they are read, a piece at a time: the parser
    // starts on the first piece, and the file is never held whole here.
    // "IN;" goes out in front of the first piece and "PG;" after the last,
    // so a file that fits one piece reaches the parser in one append and
    // wakes it once, with the whole plot there.
    unsigned char* const piece = m_Piece.data();
    std::memcpy(piece, kStreamHead, sizeof kStreamHead);
    size_t head = sizeof kStreamHead;
    unsigned long long got = 0;
    for (;;) {
        const size_t room = kSendPiece - head;
        const size_t want = len - got < room ? static_cast<size_t>(len - got) : room;
        ssize_t r = 0;
        if (want > 0) {
            r = read(fd, piece + head, want);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                why = r < 0 ? std::string("read failed: ") + std::strerror(errno)
                            : "the file ended " + std::to_string(len - got) + " bytes early";
                // The head still goes out: the stream holds "IN;" and the
                // bytes read so far, the caller closes it.
                return head > 0 && SendPiece(piece, static_cast<unsigned>(head)) != 1 ? -1 : 0;
            }
        }
        got += static_cast<unsigned long long>(r);
        size_t n = head + static_cast<size_t>(r);
        head = 0;
        const bool last = got == len;
        if (last) {
            std::memcpy(piece + n, kStreamTail, sizeof kStreamTail);
            n += sizeof kStreamTail;
        }
        if (SendPiece(piece, static_cast<unsigned>(n)) != 1) return -1;
        if (last) return 1;
    }
}

int CFileDataTransmiter::SendPiece(const unsigned char* data, unsigned len) {
    unsigned sent = 0;
    while (sent < len) {
        unsigned n = 0;
        m_Sender.Append(data + sent, len - sent, &n);
        sent += n;
        m_nStreamPos += n;
        if (n > 0) m_pOwner->NotifyData();
        if (m_bStop) return -1;
        if (n == 0) m_Sleep(1);  // the FIFO is full: let the parser read
    }
    return 1;
}

void CFileDataTransmiter::Refuse(const std::string& name, const std::string& why) {
    if (m_Refused.count(name)) return;
    const std::string folder = WithSlash(MyPathToSystem(m_strFolder));
    const std::string aside = folder + "refused/";
    ::mkdir(aside.c_str(), 0700);
    const std::string text = "CFileDataTransmiter: " + name + " refused: " + why;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.c_str());
    OutputDebugStringA((text + "\n").c_str());
    if (::renameat2(AT_FDCWD, (folder + name).c_str(), AT_FDCWD, (aside + name).c_str(), RENAME_NOREPLACE) != 0) {
        m_Refused.insert(name);  // left in place, but tried no more
        return;
    }
    // The reason appears whole: it is written beside its name and renamed
    // over it, so whoever looks into the folder never reads a part of it.
    const std::string reason = aside + name + ".reason";
    const std::string line = why + "\n";
    std::string temporary;
    const int fd = zrfile::CreateFileOfItsOwn(reason, ".tmp", temporary);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
    } else if (fd >= 0 && zrfile::WriteAndRename(fd, temporary, reason, {{line.data(), line.size()}})) {
        return;
    }
    OutputDebugStringA("CFileDataTransmiter: reason not written\n");
}

bool CFileDataTransmiter::MoveIntoOld(const std::string& from, const std::string& target, const std::string& aside) {
    // Replacing the older copy in the rename itself would free its blocks
    // there, before the first byte is sent: on a file system that discards
    // freed blocks that is a wait for the device, and ext4 would also start
    // writing the new copy out at once. So the older copy steps aside under
    // a hidden name and the new one takes a free name; the caller deletes
    // the older copy once the file has been sent.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return false;
    struct stat st {};
    if (errno == EEXIST && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        int r = ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (r != 0 && errno == EEXIST) {
            ::unlink(aside.c_str());  // left by a run that ended before deleting it
            r = ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        }
        if (r == 0 && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (r == 0) ::rename(aside.c_str(), target.c_str());  // the name did not come free: as it was
    }
    // No such rename here, or anything else in the way: one rename replaces
    // the older copy.
    if (::rename(from.c_str(), target.c_str()) != 0) {
        OutputDebugStringA(("CFileDataTransmiter: cannot move " + from + ": " + std::strerror(errno) + "\n").c_str());
        if (::unlink(from.c_str()) != 0)
            AfxMessageBox(Utf8ToUtf16("Cannot delete " + from + ": " + std::strerror(errno)).c_str(), MB_OK | MB_ICONERROR);
    }
    return false;
}

int CFileDataTransmiter::TransmitFile(const CMyStringW& path) {
    try {
        if (m_Piece.empty()) m_Piece.resize(kSendPiece + sizeof kStreamTail);
    } catch (const std::bad_alloc&) {
        return 0;  // tried again at the next scan
    }
    const std::string sys = MyPathToSystem(path);
    std::string why;
    int fd = -1;
    unsigned long long len = 0;
    bool leased = false;
    const int open = OpenToSend(sys, why, fd, len, leased);
    if (open == -2) {
        const size_t slash = sys.rfind('/');
        Refuse(slash == std::string::npos ? sys : sys.substr(slash + 1), why);
    }
    if (open != 1) return 0;
    // The open descriptor reads the file wherever its name goes now.
    const CMyStringW name = GetFileNameFromPath(path);
    const std::string oldFolder = WithSlash(MyPathToSystem(m_strOldFolder));
    const std::string aside = oldFolder + kReplacedName;
    bool displaced = false;
    if (name.IsEmpty()) {
        unlink(sys.c_str());
    } else {
        displaced = MoveIntoOld(sys, oldFolder + MyPathToSystem(name), aside);
        TrimOldFolder(oldFolder, kReplacedName);
    }
    // The name goes out with its stream range before the bytes, so the
    // parser can name every plot it stores from this file, however many.
    CString drive, folder, base, extension;
    SplitFilePath(CString(Utf8ToUtf16(sys)), drive, folder, base, extension);
    const uint64_t begin = m_nStreamPos;
    m_pOwner->AnnounceFileName(base, begin, begin + 6 + len);
    int sent = SendFileBytes(fd, len, why);
    if (leased) fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    if (sent == 0) {
        // The bytes sent so far cannot be taken back: the range ends with
        // the closing PG, and the plot it closes is refused with the reason.
        const std::string text = sys + ": " + why;
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, ("CFileDataTransmiter: " + text).c_str());
        m_pOwner->CutFileRange(begin, m_nStreamPos, m_nStreamPos + 3, "the drawing file could not be read whole: " + text);
        sent = SendPiece(kStreamTail, sizeof kStreamTail);
    }
    // The parser has the file now; the older copy goes while it works.
    if (displaced) ::unlink(aside.c_str());
    return sent == 1 ? 1 : -1;
}

void CFileDataTransmiter::TransmitThreadProc() {
    try {
        int idle = 0;
        const std::vector<CMyStringW> ext = Extensions();
        while (!m_bStop) {
            const int n = m_FileList.ScanDirectory(m_strFolder, &ext);
            for (const std::string& name : m_FileList.UnnamedEntries()) Refuse(name, "the name is not valid UTF-8");
            if (n > 0) {
                idle = 0;
                FileListStruct f;
                while (!m_bStop && m_FileList.GetFirstFile(f)) {
                    const int r = TransmitFile(f.strFilePath);
                    if (r == -1) break;
                    ++m_nFileCount;
                    char line[64];
                    std::snprintf(line, sizeof line, "CFileDataTransmiter : %d \n", m_nFileCount);
                    OutputDebugStringA(line);
                }
            } else if (idle < 100) {
                ++idle;
            }
            if (m_bStop) break;
            m_Sleep(idle == 100 ? 500 : 10);
        }
    } catch (const CMy_Assert_Exception&) {
        // The report itself is already in the trace log. Nothing leaves the
        // worker's top, where it would end the process: the failure may be a
        // lack of memory, so its trace is made without throwing.
        DebugOutputNoThrow([] { return std::string("CFileDataTransmiter worker ended: assertion report\n"); });
    } catch (const std::exception& e) {
        DebugOutputNoThrow([&e] { return std::string("CFileDataTransmiter worker ended: ") + e.what() + "\n"; });
    } catch (...) {
        DebugOutputNoThrow([] { return std::string("CFileDataTransmiter worker ended: unknown exception\n"); });
    }
}
