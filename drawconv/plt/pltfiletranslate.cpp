#include "drawconv/plt/pltfiletranslate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "platform/win/threadsignalmask.h"

namespace {

// Removes a file on a helper thread. A record file just written still has
// all its pages in the page cache, and giving them back takes about as long
// as splitting the drawing, so the two run side by side. Finish waits for
// the removal and gives its errno (0: removed).
//
// A small file is removed by Finish instead, once the split has closed it:
// its split is over before a helper thread would even run on a busy
// machine, and removing a file still open first puts it on the file
// system's list of orphans, a journal update of its own.
class RemovalBeside {
public:
    static constexpr unsigned long long kBesideBytes = 4ull << 20;

    RemovalBeside(const std::string& path, unsigned long long bytes) : m_path(path) {
        if (bytes < kBesideBytes) return;
        try {
            m_thread = StartSignalMaskedThread([this] { m_err = Remove(); });
            m_bStarted = true;
        } catch (const std::exception&) {
            // No thread (no stack for it, or no memory for its state):
            // removed by Finish.
        }
    }
    RemovalBeside(const RemovalBeside&) = delete;
    RemovalBeside& operator=(const RemovalBeside&) = delete;
    ~RemovalBeside() { Finish(); }
    int Finish() {
        if (m_thread.joinable()) m_thread.join();
        if (!m_bStarted) {
            m_bStarted = true;
            m_err = Remove();
        }
        return m_err;
    }

private:
    int Remove() const { return ::unlink(m_path.c_str()) == 0 ? 0 : errno; }

    const std::string m_path;
    int m_err = 0;
    bool m_bStarted = false;
    std::thread m_thread;
};

void TraceRemoval(const std::string& path, int err) {
    if (err != 0) OutputDebugStringA(("CPltFileTranslate: cannot delete " + path + ": " + std::strerror(err) + "\n").c_str());
}

}  // namespace

CPltFileTranslate::CPltFileTranslate(const CMyStringW& folder, bool bVirtualCom)
    : m_Parser(&m_Fifo, &m_NameInfo), m_Transmiter(&m_Fifo, &m_NameInfo, MyPathFromSystem("plt")) {
    // The transmitter creates the FIFO afresh before the parser's worker
    // starts reading it.
    m_Transmiter.StartTransmit(folder);
    CString f;
    f = CString(std::u16string(folder.GetLength() ? folder.GetBuffer() : u"", static_cast<size_t>(folder.GetLength())));
    m_Parser.Initialize(f, bVirtualCom);
}

CPltFileTranslate::~CPltFileTranslate() {
    JoinClosing();
    m_CmdArray.Clear();
    m_Splitter.StopExecute(-1);
    m_Transmiter.StopTransmit();
}

int CPltFileTranslate::GetFileCount() { return m_Parser.GetFileCount(); }

int CPltFileTranslate::GetFileCount(const CMyStringW& source) {
    return m_Parser.GetFileCount(CString(static_cast<const WCHAR*>(source)));
}

double CPltFileTranslate::NormalizeAngle(double dMaxAngle) {
    double a = std::fabs(dMaxAngle);
    if (!(a <= kMaxAngle)) a = kMaxAngle;  // NaN too
    return a;
}

void CPltFileTranslate::JoinClosing() {
    if (m_Closing.joinable()) m_Closing.join();
}

void CPltFileTranslate::CloseBeside(int fd) {
    JoinClosing();
    try {
        m_Closing = StartSignalMaskedThread([fd] { ::close(fd); });
    } catch (const std::exception&) {
        ::close(fd);  // no thread (no stack, or no memory for its state): closed here
    }
}

int CPltFileTranslate::TranslateNextFile(double dMaxAngle, const CMyStringW* source, IPltGroupSink* sink) {
    JoinClosing();
    m_nCmdCount = 0;
    m_nCmdIndex = 0;
    m_strLastFailure.clear();
    if (m_Parser.GetFileCount() <= 0) {
        m_strLastFailure = "no finished plot listed";
        return 0;
    }
    HPGL_File_Info entry;
    const CString name = source != nullptr ? CString(static_cast<const WCHAR*>(*source)) : CString();
    if (m_Parser.GetFileFromList(&entry, source != nullptr ? &name : nullptr) != 1) {
        m_strLastFailure = "no finished plot handed out";
        return 0;
    }
    entry.szFileName[259] = 0;
    entry.szFailure[sizeof entry.szFailure - 1] = 0;
    if (entry.szFailure[0] != 0) {
        // The parser refused the plot: no record file, only the reason.
        m_strLastFailure = entry.szFailure;
        return 0;
    }
    // The record file is read by the split itself, a piece at a time into
    // the splitter's input, which keeps its storage from one translation to
    // the next: no copy of the records, and never the whole file in memory.
    if (m_Splitter.TakeInput() == nullptr) {
        m_strLastFailure = "the splitter is busy";
        return 0;
    }
    int fd = -1;
    try {
        fd = m_Parser.OpenForLoad(entry.szFileName);
    } catch (...) {
        m_Splitter.ReturnInput();
        throw;
    }
    const std::string path = Utf16ToUtf8(entry.szFileName);
    struct stat st {};
    // The record file is used once, opened or not; a failed delete is traced
    // and the translation goes on with the open file.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        m_Splitter.ReturnInput();
        TraceRemoval(path, ::unlink(path.c_str()) == 0 ? 0 : errno);
        m_strLastFailure = "record file cannot be loaded: " + path;
        return 0;
    }
    int r;
    {
        // Deleted while a large split runs; gone before the translation returns.
        RemovalBeside removal(path, static_cast<unsigned long long>(st.st_size));
        m_Splitter.SetInputSource(fd);
        try {
            if (sink != nullptr) {
                // Groups of an earlier translation go now, not with the next one.
                m_CmdArray.Clear();
                r = m_Splitter.SplitTakenInput(sink, NormalizeAngle(dMaxAngle));
            } else {
                r = m_Splitter.SplitTakenInput(&m_CmdArray, NormalizeAngle(dMaxAngle));
            }
        } catch (...) {
            m_Splitter.SetInputSource(-1);
            ::close(fd);
            throw;
        }
        m_Splitter.SetInputSource(-1);
        if (static_cast<unsigned long long>(st.st_size) < RemovalBeside::kBesideBytes) {
            ::close(fd);
            TraceRemoval(path, removal.Finish());
        } else {
            // A large file, deleted while open, gives its pages back at its
            // last close, which takes a good part of its split's time: that
            // close runs beside the caller.
            TraceRemoval(path, removal.Finish());
            CloseBeside(fd);
        }
    }
    m_strLastFile = MyPathFromSystem(path.c_str());
    if (r != 1) {
        // The drawing is not whole: nothing is handed out.
        m_strLastFailure = "split ended early: " + m_Splitter.LastRunEnd();
        return 0;
    }
    m_nCmdCount = sink != nullptr ? 0 : m_CmdArray.GetSize();
    return 1;
}

int CPltFileTranslate::GetNextCmd(SPLITED_PLT_CMD*& pCmd) {
    if (m_nCmdIndex >= m_nCmdCount) return 0;
    pCmd = m_CmdArray.GetAt(m_nCmdIndex++);
    return 1;
}

void CPltFileTranslate::GetPltPositionElementData(SPLITED_PLT_CMD* pCmd, CMyArray<VECTOR>*& pPoints, int& nPen) {
    MY_ASSERT(pCmd != nullptr && (pCmd->type == 8 || pCmd->type == 10));
    pPoints = &pCmd->points;
    const double p = pCmd->param[0];
    nPen = (p > -2147483649.0 && p < 2147483648.0) ? static_cast<int>(p) : 0;
}
