#include "drawconv/plt/hpglcmdparser2.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/plt/filesave.h"
#include "platform/win/debugout.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"
#include "platform/win/threadsignalmask.h"

namespace {

constexpr size_t kPathUnits = 260;
constexpr unsigned int kCopyGrowth = 1024;
constexpr double kPi = 3.141592653589793;

enum : int {
    kTypeIN = 1,
    kTypeSP = 6,
    kTypeLT = 7,
    kTypePD = 8,
    kTypePU = 9,
    kTypePA = 10,
    kTypeEscDot = 11,
    kTypePG = 14,
    kTypeAA = 25,
    kTypeCI = 26,
};

// Holds the list lock for one scope; owns it only when the wait succeeded.
class ListLockGuard {
public:
    // limitMs < 0 waits without limit.
    ListLockGuard(std::timed_mutex& lock, int limitMs) : m_lock(lock) {
        if (limitMs < 0) {
            m_lock.lock();
            m_owned = true;
        } else {
            // try_lock in 1 ms steps rather than try_lock_for: the library's
            // timed wait (pthread_mutex_clocklock) is invisible to the thread
            // sanitizer, which then reports every guarded access.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
            while (!(m_owned = m_lock.try_lock()) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ListLockGuard() {
        if (m_owned) m_lock.unlock();
    }
    ListLockGuard(const ListLockGuard&) = delete;
    ListLockGuard& operator=(const ListLockGuard&) = delete;
    bool Owned() const { return m_owned; }

private:
    std::timed_mutex& m_lock;
    bool m_owned = false;
};

// The single-precision value of v; false when v lies outside its range (a
// record cannot hold it).
bool ToFloat(double v, float& out) {
    if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(v);
    return true;
}

// Deletes a file, dropping any failure: the callers only tidy up.
void DeleteQuietly(const WCHAR* path) {
    if (path != nullptr && path[0] != 0) ::unlink(Utf16ToUtf8(path).c_str());
}

}  // namespace

CHPGLCmdParser2::CHPGLCmdParser2(CPltFileNameInfo* pNames) : m_pNames(pNames) {
    MY_ASSERT(pNames != nullptr);
    m_Buffer.pFile = new CMyMemFile(kRecordGrowth);
    m_Buffer.pFile->SetLength(kRecordReserve);
    m_Buffer.pFile->SetLength(0);
    m_Buffer.pFile->SeekToBegin();
    m_CurPos.fType = kTypePA;
}

CHPGLCmdParser2::~CHPGLCmdParser2() {
    // The parser owns its entries: whatever ClearFileList did not free goes here.
    for (HPGL_File_Info* entry : m_FileList) delete entry;
    for (HPGL_File_Info* entry : m_SpareList) delete entry;
    // The helper may still be writing a buffer: it ends before the buffers go.
    DropSpill();
    delete m_Buffer.pFile;
    delete m_pSpillSpare;
}

int CHPGLCmdParser2::DispatchDecodedCommand() {
    if (!m_bCmdValid) {
        // A drawing command that did not decode is a lost part of the plot.
        if (m_nCmdError == 2 || m_nCmdError == 3) {
            switch (m_nCmdCode) {
                case 0:  // a command cut off at the read limit
                case kTypeSP:
                case kTypePD:
                case kTypePU:
                case kTypePA:
                case kTypeAA:
                case kTypeCI:
                    RefusePlot((m_nCmdError == 2 ? "parameter syntax (or a number that is not finite) in \""
                                                 : "wrong parameter count in \"") +
                               CommandText() + "\"");
                    break;
                default: break;
            }
        }
        return 0;
    }
    m_nLastDispatchEnd = m_nCmdStreamEnd;
    switch (m_nCmdCode) {
        case kTypeIN: return InitializeCommandProcess(1.0);
        case kTypeSP: return SelectPenCommandProcess();
        case kTypeLT: return LineTypeCommandProcess();
        case kTypePD: return PenDownCommandProcess();
        case kTypePU: return PenUpCommandProcess();
        case kTypePA: return PenAbsoluteCommandProcess();
        case kTypeEscDot: return EscapeCommandProcess(1.0);
        case kTypePG: return PageCommandProcess();
        case kTypeAA: return ArcAbsoluteCommandProcess();
        case kTypeCI: return CircleCommandProcess();
        default: return 1;
    }
}

void CHPGLCmdParser2::WriteRecord(float fType, float fP1, float fP2) {
    PLT_CMD cmd;
    cmd.fType = fType;
    cmd.fParam[0] = fP1;
    cmd.fParam[1] = fP2;
    WriteCmd(cmd);
    m_LastCmd = cmd;
}

int CHPGLCmdParser2::Reject() {
    RefusePlot("rejected command \"" + CommandText() + "\"");
    return 0;
}

void CHPGLCmdParser2::RefusePlot(const std::string& why) {
    // Only the first reason of a plot that was started is kept.
    if (m_bPlotValid && m_strPlotFailure.empty()) m_strPlotFailure = why;
    m_bPlotValid = 0;
}

std::string CHPGLCmdParser2::CommandText() const {
    if (m_pCmdText == nullptr || m_nCmdLen <= 0) return std::string();
    const int n = m_nCmdLen < 40 ? m_nCmdLen : 40;
    std::string text;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = m_pCmdText[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (n < m_nCmdLen) text += "...";
    return text;
}

void CHPGLCmdParser2::StartPlot(double dScale) {
    m_dScale = dScale > 0 ? dScale : 1.0;
    FinishCmdFile(false);
    m_CurPos = PLT_CMD{};
    m_CurPos.fType = kTypePA;
    m_bPlotValid = 1;
    m_bPenDown = 0;
}

int CHPGLCmdParser2::InitializeCommandProcess(double dScale) {
    StartPlot(dScale);
    // The plot is valid before its first record, so a record that cannot be
    // appended makes it invalid.
    WriteRecord(kTypeIN, 0, 0);
    return 1;
}

int CHPGLCmdParser2::EscapeCommandProcess(double dScale) {
    StartPlot(dScale);
    return 1;
}

int CHPGLCmdParser2::SelectPenCommandProcess() {
    const int n = m_nCmdParamCount;
    if (n >= 2) return Reject();
    WriteRecord(kTypeSP, n == 1 ? static_cast<float>(m_pCmdParams[0]) : 0.0f, 0);
    return 1;
}

int CHPGLCmdParser2::LineTypeCommandProcess() {
    const int n = m_nCmdParamCount;
    const double* p = m_pCmdParams;
    if (n == 0) {
        WriteRecord(kTypeLT, -1, -1);
        return 1;
    }
    if (n == 1) {
        if (p[0] == 99 || (p[0] > -9 && p[0] < 9)) {
            WriteRecord(kTypeLT, static_cast<float>(p[0]), -1);
            return 1;
        }
        return Reject();
    }
    if (n >= 4) return Reject();
    if (!(p[0] > -9 && p[0] < 9) || !(p[1] >= 1)) return Reject();
    if (n == 3 && p[2] != 1) return Reject();
    // A pattern length beyond single precision cannot be recorded.
    float length = 0;
    if (!ToFloat(p[1] * 40, length)) return Reject();
    WriteRecord(kTypeLT, static_cast<float>(p[0]), length);
    return 1;
}

void CHPGLCmdParser2::WritePoints() {
    // A value divided by 1 is the value itself: the usual scale of 1 costs
    // no division per coordinate.
    const double scale = m_dScale;
    const bool unscaled = scale == 1.0;
    for (int i = 0; i + 1 < m_nCmdParamCount; i += 2) {
        const float x = static_cast<float>(unscaled ? m_pCmdParams[i] : m_pCmdParams[i] / scale);
        const float y = static_cast<float>(unscaled ? m_pCmdParams[i + 1] : m_pCmdParams[i + 1] / scale);
        m_CurPos.fParam[0] = x;
        m_CurPos.fParam[1] = y;
        WriteRecord(kTypePA, x, y);
    }
}

int CHPGLCmdParser2::PenDownCommandProcess() {
    const int n = m_nCmdParamCount;
    if (n == 1) return Reject();
    if (n == 0 || !m_bPenDown) WriteRecord(kTypePD, 0, 0);
    WritePoints();
    m_bPenDown = 1;
    return 1;
}

int CHPGLCmdParser2::PenUpCommandProcess() {
    const int n = m_nCmdParamCount;
    if (n == 1) return Reject();
    if (n == 0 || m_bPenDown) WriteRecord(kTypePU, 0, 0);
    WritePoints();
    m_bPenDown = 0;
    return 1;
}

int CHPGLCmdParser2::PenAbsoluteCommandProcess() {
    const int n = m_nCmdParamCount;
    if (n == 1) return Reject();
    if (n == 0) {
        m_CurPos.fType = kTypePA;
        m_LastCmd = PLT_CMD{};
        m_LastCmd.fType = kTypePA;
        m_LastCmd.fParam[0] = -1;
        m_LastCmd.fParam[1] = -1;
        return 1;
    }
    WritePoints();
    m_CurPos = m_LastCmd;
    return 1;
}

int CHPGLCmdParser2::PageCommandProcess() {
    WriteRecord(kTypePG, 0, 0);
    FinishCmdFile(m_bPlotValid != 0);
    m_bPlotValid = 0;
    m_bPenDown = 0;
    return 1;
}

int CHPGLCmdParser2::ArcAbsoluteCommandProcess() {
    const int n = m_nCmdParamCount;
    if (n != 3 && n != 4) return Reject();
    const double* p = m_pCmdParams;
    const double cx = p[0] / m_dScale;
    const double cy = p[1] / m_dScale;
    const double sweep = p[2];
    // The pen turns counter-clockwise about the centre: the row vector
    // (x, y, 1) times a move to the centre, the rotation and the move back.
    const double a = sweep / 180 * kPi;
    PltMatrix toCentre;
    PltMatrix rotation;
    PltMatrix fromCentre;
    for (int i = 0; i < 3; ++i) toCentre(i, i) = rotation(i, i) = fromCentre(i, i) = 1;
    toCentre(2, 0) = -cx;
    toCentre(2, 1) = -cy;
    rotation(0, 0) = std::cos(a);
    rotation(0, 1) = std::sin(a);
    rotation(1, 0) = -std::sin(a);
    rotation(1, 1) = std::cos(a);
    fromCentre(2, 0) = cx;
    fromCentre(2, 1) = cy;
    CZR_Matx<double, 1, 3> pos;
    pos(0, 0) = m_CurPos.fParam[0];
    pos(0, 1) = m_CurPos.fParam[1];
    pos(0, 2) = 1;
    const CZR_Matx<double, 1, 3> turned = ((pos * toCentre) * rotation) * fromCentre;
    // A pen position beyond single precision is refused like a bad command.
    float x = 0;
    float y = 0;
    if (!ToFloat(turned(0, 0), x) || !ToFloat(turned(0, 1), y)) return Reject();

    PLT_CMD cmd;
    cmd.fType = kTypeAA;
    cmd.fParam[0] = static_cast<float>(cx);
    cmd.fParam[1] = static_cast<float>(cy);
    cmd.fParam[2] = static_cast<float>(sweep);
    cmd.fParam[3] = n == 4 ? static_cast<float>(p[3]) : 0.0f;
    WriteCmd(cmd);
    m_LastCmd = cmd;
    m_CurPos.fParam[0] = x;
    m_CurPos.fParam[1] = y;
    return 1;
}

int CHPGLCmdParser2::CircleCommandProcess() {
    const int n = m_nCmdParamCount;
    if (n != 1 && n != 2) return Reject();
    WriteRecord(kTypeCI, static_cast<float>(m_pCmdParams[0] / m_dScale),
                n == 2 ? static_cast<float>(m_pCmdParams[1]) : 0.0f);
    return 1;
}

int CHPGLCmdParser2::IdleTimeoutProcess() {
    if (m_LastCmd.fType != static_cast<float>(kTypeSP) || m_LastCmd.fParam[0] != 0) return 1;
    if (m_bPlotValid) {
        PLT_CMD end;
        end.fType = kTypePG;
        end.fParam[0] = 1;
        WriteCmd(end);
        // A failed append above makes the plot invalid.
        FinishCmdFile(m_bPlotValid != 0);
    } else {
        FinishCmdFile(false);
    }
    m_LastCmd = PLT_CMD{};
    m_bPlotValid = 0;
    m_bPenDown = 0;
    return 1;
}

void CHPGLCmdParser2::AppendRecord(const PLT_CMD& cmd) { m_Buffer.pFile->Write(&cmd, sizeof(cmd)); }

int CHPGLCmdParser2::WriteCmd(const PLT_CMD& cmd) {
    bool appended = false;
    try {
        AppendRecord(cmd);
        ++m_Buffer.nCount;
        appended = true;
    } catch (const CMy_Assert_Exception&) {
    } catch (const std::bad_alloc&) {
    }
    if (appended) {
        if (kSectionFilterOn || m_Buffer.pFile->GetLength() < kSpillBytes || m_strRecordFolder.GetLength() == 0)
            return 1;
        std::string why;
        if (SpillRecords(&why)) return 1;
        RefusePlot("the records cannot be stored: " + why);
        TraceLog2File("CHPGLCmdParser2::WriteCmd", __LINE__, ("the records cannot be stored: " + why).c_str());
        return 0;
    }
    // A plot with a lost record would be stored with a gap: it is discarded
    // at its end instead, and the cause is reported once per plot.
    RefusePlot("a record could not be stored: out of memory");
    if (!m_bWriteFailReported) {
        m_bWriteFailReported = true;
        const std::u16string text = std::u16string(WinErrorText(ERROR_NOT_ENOUGH_MEMORY)).substr(0, 256);
        TraceLog2File("CHPGLCmdParser2::WriteCmd", __LINE__, text.c_str());
        AfxMessageBox(text.c_str(), MB_OK);
    }
    return 0;
}

void CHPGLCmdParser2::ResetBuffer() {
    m_Buffer.pFile->SetLength(0);
    m_Buffer.pFile->SeekToBegin();
    m_Buffer.nCount = 0;
    m_bWriteFailReported = false;
    DropSpill();
    m_bSpillFailed = false;
}

namespace {

// 0 when all count bytes were written, else the write's errno.
int WriteError(int fd, const unsigned char* data, size_t count) {
    int err = 0;
    return WriteAllToFd(fd, data, count, err) ? 0 : err;
}

// Creates "<folder>.zr_plot.<pid>.<serial>.hpgl" in the mode a new plot
// file gets, 0666 less the umask as SaveFile makes them: the file becomes
// the stored plot by a rename, so a private temporary's 0600 would stay with
// it. The descriptor, or -1 with errno.
int CreateSpillFile(const std::string& folder, std::string& path) {
    return zrfile::CreateFileOfItsOwn(folder + ".zr_plot", ".hpgl", path);
}

bool WriteAllTo(int fd, const unsigned char* data, size_t count, std::string* why) {
    const int err = WriteError(fd, data, count);
    if (err == 0) return true;
    *why = std::strerror(err);
    return false;
}

}  // namespace

bool CHPGLCmdParser2::SpillRecords(std::string* why) {
    CMyMemFile* buffer = m_Buffer.pFile;
    if (!m_bSpillFailed) {
        if (m_nSpillFd < 0) {
            // Named like a record file, so a file left by a process that
            // ended is deleted with the other leftovers when a parser starts.
            std::string folder = Utf16ToUtf8(m_strRecordFolder.GetString());
            if (folder.back() != '/') folder += '/';
            std::string tmpl;
            int fd = CreateSpillFile(folder, tmpl);
            if (fd < 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0777) == 0) fd = CreateSpillFile(folder, tmpl);
            if (fd < 0) {
                *why = std::string(std::strerror(errno)) + " in " + folder;
                m_bSpillFailed = true;
            } else {
                m_nSpillFd = fd;
                m_strSpillPath = tmpl;
                m_nSpilledBytes = 0;
            }
        }
        if (m_nSpillFd >= 0 && SettleSpillWrite(why)) {
            // The full buffer goes to the helper and the one it wrote last
            // takes the records that follow: the parser never waits for the
            // page cache unless the helper is a whole buffer behind.
            if (m_pSpillSpare == nullptr) m_pSpillSpare = new (std::nothrow) CMyMemFile(kRecordGrowth);
            const size_t n = static_cast<size_t>(buffer->GetLength());
            m_nSpilledBytes += n;
            if (m_pSpillSpare != nullptr) {
                m_Buffer.pFile = m_pSpillSpare;
                m_pSpillSpare = buffer;
                StartSpillWrite(buffer, n);
                buffer = m_Buffer.pFile;
            } else {
                // No second buffer: written here.
                m_nSpillWriteErr = WriteError(m_nSpillFd, buffer->GetPtr(), n);
                SettleSpillWrite(why);
            }
        }
    }
    buffer->SetLength(0);
    buffer->SeekToBegin();
    return !m_bSpillFailed;
}

void CHPGLCmdParser2::StartSpillWrite(const CMyMemFile* buffer, size_t len) {
    const int fd = m_nSpillFd;
    const unsigned char* data = const_cast<CMyMemFile*>(buffer)->GetPtr();
    m_nSpillWriteErr = 0;
    try {
        m_SpillWriter = StartSignalMaskedThread([this, fd, data, len] { m_nSpillWriteErr = WriteError(fd, data, len); });
    } catch (const std::exception&) {
        // No helper (no stack for it, or no memory for its state): written here.
        m_nSpillWriteErr = WriteError(fd, data, len);
    }
}

bool CHPGLCmdParser2::SettleSpillWrite(std::string* why) {
    if (m_SpillWriter.joinable()) m_SpillWriter.join();
    const int err = m_nSpillWriteErr;
    m_nSpillWriteErr = 0;
    if (err == 0) return true;
    *why = std::string(std::strerror(err)) + " in " + m_strSpillPath;
    m_bSpillFailed = true;
    DropSpill();
    return false;
}

void CHPGLCmdParser2::DropSpill() {
    if (m_SpillWriter.joinable()) m_SpillWriter.join();
    m_nSpillWriteErr = 0;
    if (m_nSpillFd < 0) return;
    ::close(m_nSpillFd);
    ::unlink(m_strSpillPath.c_str());
    m_nSpillFd = -1;
    m_strSpillPath.clear();
    m_nSpilledBytes = 0;
}

int CHPGLCmdParser2::StoreSpilled(WCHAR* name) {
    std::string why;
    // FinishCmdFile settled the helper's write before.
    const int fd = m_nSpillFd;
    m_nSpillFd = -1;
    const bool written = WriteAllTo(fd, m_Buffer.pFile->GetPtr(), static_cast<size_t>(m_Buffer.pFile->GetLength()), &why);
    if (::close(fd) != 0 && written) why = std::strerror(errno);
    int r = 0;
    if (written && why.empty()) {
        r = PlaceFile(m_strSpillPath, name);
        if (r == 1) {
            m_strSpillPath.clear();
            return 1;
        }
    } else {
        TraceLog2File("CHPGLCmdParser2::FinishCmdFile", __LINE__, ("the records cannot be stored: " + why).c_str());
    }
    ::unlink(m_strSpillPath.c_str());
    m_strSpillPath.clear();
    return r;
}

CString CHPGLCmdParser2::SourceOfPlot() {
    CString source;
    // The file whose announced range holds the plot's last command; a stream
    // without announcements (tests feeding bytes) takes the oldest plain name.
    if (m_nLastDispatchEnd == 0 || m_pNames->NameAtOffset(m_nLastDispatchEnd - 1, source) != 1)
        m_pNames->PopFileName(source);
    return source;
}

void CHPGLCmdParser2::ListFailure(const std::string& why) {
    const CString source = SourceOfPlot();
    const std::string text = "plot refused: " + why;
    TraceLog2File("CHPGLCmdParser2::FinishCmdFile", __LINE__, text.c_str());
    AddFileToList(u"", 0, source.GetString(), text.c_str());
}

void CHPGLCmdParser2::FinishCmdFile(bool bStore) {
    std::string why;
    if (!SettleSpillWrite(&why)) {
        // The last move to the hidden file failed: refused as when the move
        // itself had failed.
        RefusePlot("the records cannot be stored: " + why);
        TraceLog2File("CHPGLCmdParser2::FinishCmdFile", __LINE__, ("the records cannot be stored: " + why).c_str());
        bStore = false;
    }
    std::string cut;
    if ((bStore || !m_strPlotFailure.empty()) && m_nLastDispatchEnd > 0 &&
        m_pNames->CutAtOffset(m_nLastDispatchEnd - 1, cut)) {
        // The sender could not read its file whole: the plot lacks the rest,
        // which is also why a command cut in two may have been refused.
        m_strPlotFailure = cut;
        bStore = false;
    }
    std::string failure;
    failure.swap(m_strPlotFailure);
    if (!bStore && !failure.empty()) {
        ListFailure(failure);
        ResetBuffer();
        return;
    }
    if (m_Buffer.nCount == 0 || !bStore) {
        ResetBuffer();
        return;
    }
    WCHAR name[kPathUnits] = {};
    MakeCmdFileName(name);
    const CString source = SourceOfPlot();
    // The records go to disk straight from the buffer; only the dashing
    // filter needs the source-record file and a copy it can rewrite.
    CMyMemFile* records = m_Buffer.pFile;
    CMyMemFile copy(kCopyGrowth);
    if constexpr (kSectionFilterOn) {
        copy.Write(m_Buffer.pFile->GetPtr(), static_cast<unsigned int>(m_Buffer.pFile->GetLength()));
        const std::u16string base = RecordFileBase(name);
        std::u16string sourcePath = base + u"Source";
        if (source.GetLength() > 0) {
            // A long source name is cut so the path still fits.
            const size_t room = kPathUnits - 1 - sourcePath.size() - 1 - 5;
            sourcePath += u"_";
            sourcePath += std::u16string(source.GetString()).substr(0, room < kPathUnits ? room : 0);
        }
        sourcePath += u".zrgl";
        WCHAR sourceName[kPathUnits] = {};
        WStrCpy(sourceName, kPathUnits, sourcePath.c_str());
        if (SaveFile(&copy, sourceName) != 1) {
            ListFailure("the plot cannot be stored in " + Utf16ToUtf8(m_strRecordFolder.GetString()));
            ResetBuffer();
            return;
        }
        if (SourceFileFilterProcess(&copy, name) != 1) {
            ResetBuffer();
            return;
        }
        DeleteQuietly(sourceName);
        records = &copy;
    }

    ++m_nFinished;
    OutputDebugStringA(("CHPGLCmdParser2 : " + std::to_string(m_nFinished) + "\n").c_str());

    // The records already in the hidden file are named with the rest.
    const uint64_t bytes = m_nSpilledBytes + m_Buffer.pFile->GetLength();
    if ((m_nSpillFd >= 0 ? StoreSpilled(name) : SaveFile(records, name)) != 1) {
        ListFailure("the plot cannot be stored in " + Utf16ToUtf8(m_strRecordFolder.GetString()));
        ResetBuffer();
        return;
    }
    m_nSpilledBytes = 0;
    AddFileToList(name, static_cast<float>(bytes) / 1024, source.GetString());
    ResetBuffer();
}

void CHPGLCmdParser2::MakeCmdFileName(WCHAR* pszName) {
    for (size_t i = 0; i < kPathUnits; ++i) pszName[i] = 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::u16string text = WFormat(u"%d年%d月%d日 %d-%d-%d.hpgl", local.tm_year + 1900, local.tm_mon + 1,
                                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string folder = Utf16ToUtf8(m_strRecordFolder.GetString());
    if (!folder.empty()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) ::mkdir(folder.c_str(), 0777);
    }
    std::u16string path = m_strRecordFolder.GetString();
    if (!path.empty() && path.back() != u'/') path += u'/';
    path += text;
    WStrCpy(pszName, kPathUnits, path.c_str());
}

uint64_t CHPGLCmdParser2::FileListVersion() {
    std::lock_guard<std::mutex> lock(m_SignalMutex);
    return m_nListVersion;
}

uint64_t CHPGLCmdParser2::WaitForFileList(uint64_t seen, int ms) {
    std::unique_lock<std::mutex> lock(m_SignalMutex);
    m_Signal.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_nListVersion != seen; });
    return m_nListVersion;
}

int CHPGLCmdParser2::AddFileToList(const WCHAR* pszName, float fSizeKB, const WCHAR* pszSource,
                                   const char* pszFailure) {
    const int added = AddFileToListLocked(pszName, fSizeKB, pszSource, pszFailure);
    if (added == 1) {
        {
            std::lock_guard<std::mutex> lock(m_SignalMutex);
            ++m_nListVersion;
        }
        m_Signal.notify_all();
    }
    return added;
}

int CHPGLCmdParser2::AddFileToListLocked(const WCHAR* pszName, float fSizeKB, const WCHAR* pszSource,
                                         const char* pszFailure) {
    ListLockGuard lock(m_ListLock, -1);
    if (!lock.Owned()) return 0;
    HPGL_File_Info* entry = nullptr;
    if (!m_SpareList.empty()) {
        entry = m_SpareList.front();
        m_SpareList.pop_front();
    } else {
        entry = new (std::nothrow) HPGL_File_Info;
        if (entry == nullptr) return 0;
    }
    *entry = HPGL_File_Info{};
    WStrCpy(entry->szFileName, kPathUnits, pszName != nullptr ? pszName : u"");
    entry->fSizeKB = fSizeKB;
    WStrCpy(entry->szSourceName, 260, pszSource != nullptr ? pszSource : u"");
    if (pszFailure != nullptr) {
        std::strncpy(entry->szFailure, pszFailure, sizeof entry->szFailure - 1);
        entry->szFailure[sizeof entry->szFailure - 1] = 0;
    }
    m_FileList.push_back(entry);
    return 1;
}

int CHPGLCmdParser2::GetFileCount() {
    ListLockGuard lock(m_ListLock, m_nListWaitMs);
    if (!lock.Owned()) return 0;
    return static_cast<int>(m_FileList.size());
}

int CHPGLCmdParser2::GetFileCount(const CString& source) {
    ListLockGuard lock(m_ListLock, m_nListWaitMs);
    if (!lock.Owned()) return 0;
    int n = 0;
    for (const HPGL_File_Info* entry : m_FileList)
        if (source == CString(entry->szSourceName)) ++n;
    return n;
}

int CHPGLCmdParser2::GetFileFromList(HPGL_File_Info* pOut, const CString* source) {
    ListLockGuard lock(m_ListLock, m_nListWaitMs);
    if (!lock.Owned()) return -1;
    for (auto it = m_FileList.begin(); it != m_FileList.end(); ++it) {
        HPGL_File_Info* entry = *it;
        if (entry->nState != 1 || entry->bTaken != 0) continue;
        if (source != nullptr && !(*source == CString(entry->szSourceName))) continue;
        m_FileList.erase(it);
        entry->bTaken = 1;
        *pOut = *entry;
        m_SpareList.push_back(entry);
        return 1;
    }
    return 0;
}

int CHPGLCmdParser2::GetFileList(CMyArray<CString>& names, CMyArray<float>& sizes, CMyArray<int>& taken,
                                 CMyArray<int>& states) {
    ListLockGuard lock(m_ListLock, m_nListWaitMs);
    if (!lock.Owned()) return 0;
    names.SetArraySize(0);
    sizes.SetArraySize(0);
    taken.SetArraySize(0);
    states.SetArraySize(0);
    for (const HPGL_File_Info* entry : m_FileList) {
        names.Add(CString(entry->szFileName));
        sizes.Add(entry->fSizeKB);
        taken.Add(entry->bTaken);
        states.Add(entry->nState);
    }
    return 1;
}

int CHPGLCmdParser2::ReleaseFile(HPGL_File_Info* pEntry) {
    ListLockGuard lock(m_ListLock, -1);
    if (!lock.Owned()) return -1;
    int moved = 0;
    for (auto it = m_FileList.begin(); it != m_FileList.end();) {
        if (*it == pEntry) {
            m_SpareList.push_back(*it);
            it = m_FileList.erase(it);
            moved = 1;
        } else {
            ++it;
        }
    }
    return moved;
}

int CHPGLCmdParser2::SetFileState(const std::list<CString>& names, int nState, bool bAll) {
    ListLockGuard lock(m_ListLock, -1);
    if (!lock.Owned()) return -1;
    if (bAll) {
        for (HPGL_File_Info* entry : m_FileList) entry->nState = nState;
    } else {
        for (const CString& name : names) {
            for (HPGL_File_Info* entry : m_FileList) {
                if (name == entry->szFileName) {
                    entry->nState = nState;
                    break;
                }
            }
        }
    }
    if (nState == -1) {
        for (auto it = m_FileList.begin(); it != m_FileList.end();) {
            HPGL_File_Info* entry = *it;
            if (entry->nState == -1) {
                DeleteQuietly(entry->szFileName);
                m_SpareList.push_back(entry);
                it = m_FileList.erase(it);
            } else {
                ++it;
            }
        }
    }
    return 1;
}

int CHPGLCmdParser2::ClearFileList() {
    ListLockGuard lock(m_ListLock, m_nClearWaitMs);
    if (!lock.Owned()) return 0;
    for (HPGL_File_Info* entry : m_FileList) delete entry;
    m_FileList.clear();
    for (HPGL_File_Info* entry : m_SpareList) delete entry;
    m_SpareList.clear();
    return 1;
}
