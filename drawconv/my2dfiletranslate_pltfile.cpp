#include "drawconv/my2dfiletranslate_pltfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfindfile.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/autolock.h"
#include "drawconv/dxf/workfolder.h"
#include "drawconv/plt/pltcurvewalk.h"
#include "drawconv/plt/pltfilenameinfo.h"
#include "platform/win/textconv.h"

namespace {

constexpr char kLockName[] = ".zr_drawconv.lock";
// The folder of the work areas of the processes that do not own the work
// folder, one subfolder each.
constexpr char kPrivateAreas[] = ".areas/";

void Trace(const char* place, int line, const std::string& text) { TraceLog2File(place, line, text.c_str()); }

bool WriteAll(int fd, const unsigned char* data, size_t len) {
    while (len > 0) {
        const ssize_t w = ::write(fd, data, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

C_My2DFileTranslate_PltFile::C_My2DFileTranslate_PltFile()
    : m_strWorkFolder(DrawConvWorkFolder()), m_strFolder(m_strWorkFolder) {
    if (TakeFolderLock()) {
        // Areas left by processes that ended go when the owner starts too.
        SweepPrivateAreas(MyPathToSystem(m_strWorkFolder) + kPrivateAreas);
        BuildTranslator();
    } else if (MakePrivateArea()) {
        BuildTranslator();
    }
}

C_My2DFileTranslate_PltFile::~C_My2DFileTranslate_PltFile() {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    m_pTranslate = 0;  // stops and joins the road
    DropPrivateArea();
    if (m_nLockFd >= 0) ::close(m_nLockFd);
    m_nLockFd = -1;
}

namespace {

// An exclusive flock on path, never waiting: the descriptor, or -1.
int LockFile(const std::string& path, bool create) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool C_My2DFileTranslate_PltFile::TakeFolderLock() {
    if (m_nLockFd >= 0) return true;
    const std::string path = MyPathToSystem(m_strWorkFolder) + kLockName;
    const int fd = LockFile(path, true);
    if (fd < 0) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "work folder in use by another process: " + MyPathToSystem(m_strWorkFolder));
        return false;
    }
    m_nLockFd = fd;
    return true;
}

void C_My2DFileTranslate_PltFile::SweepPrivateAreas(const std::string& parent) {
    DIR* d = ::opendir(parent.c_str());
    if (d == nullptr) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string area = parent + name;
        // The lock of a living area is held by its process; an area whose
        // lock can be taken was left by a process that ended. An area
        // without a lock yet is being made and stays.
        const int fd = LockFile(area + "/" + kLockName, false);
        if (fd < 0) continue;
        RemoveFolderTree(area);
        ::close(fd);
    }
    ::closedir(d);
}

bool C_My2DFileTranslate_PltFile::MakePrivateArea() {
    const std::string parent = MyPathToSystem(m_strWorkFolder) + kPrivateAreas;
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        m_strAreaFailure = "cannot create " + parent + ": " + std::strerror(errno);
        Trace(__PRETTY_FUNCTION__, __LINE__, m_strAreaFailure);
        return false;
    }
    SweepPrivateAreas(parent);
    std::string tmpl = parent + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    if (::mkdtemp(name.data()) == nullptr) {
        m_strAreaFailure = "cannot create a work area in " + parent + ": " + std::strerror(errno);
        Trace(__PRETTY_FUNCTION__, __LINE__, m_strAreaFailure);
        return false;
    }
    const std::string area = std::string(name.data()) + "/";
    // The lock is taken under another name and then renamed into place, so
    // a sweeper never finds an area's lock before it is held.
    const std::string staged = area + kLockName + ".new";
    const int fd = LockFile(staged, true);
    if (fd < 0 || ::rename(staged.c_str(), (area + kLockName).c_str()) != 0) {
        m_strAreaFailure = "cannot lock the work area " + area + ": " + std::strerror(errno);
        Trace(__PRETTY_FUNCTION__, __LINE__, m_strAreaFailure);
        if (fd >= 0) ::close(fd);
        RemoveFolderTree(area);
        return false;
    }
    m_nAreaLockFd = fd;
    m_strArea = area;
    m_strFolder = MyPathFromSystem(area.c_str());
    return true;
}

void C_My2DFileTranslate_PltFile::DropPrivateArea() {
    if (m_nAreaLockFd < 0) return;
    RemoveFolderTree(m_strArea);
    ::close(m_nAreaLockFd);
    m_nAreaLockFd = -1;
    m_strArea.clear();
    m_strFolder = m_strWorkFolder;
}

void C_My2DFileTranslate_PltFile::BuildTranslator() {
    m_pTranslate.LoadFromOutsidePointer(new CPltFileTranslate(m_strFolder, false), 1, 0);
}

int C_My2DFileTranslate_PltFile::Clear() {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    m_pTranslate = 0;  // the old road is stopped and joined before the new one starts
    // The shared folder is taken over once its owner has gone; else the
    // private area (made afresh when there is none) carries the new road.
    if (m_nLockFd < 0 && TakeFolderLock()) DropPrivateArea();
    if (m_nLockFd >= 0 || m_nAreaLockFd >= 0 || MakePrivateArea()) BuildTranslator();
    return 1;
}

int C_My2DFileTranslate_PltFile::CopyIntoFolder(const std::string& source, const std::string& target) {
    // Only a regular file of a bounded size is copied: a FIFO or a device
    // is refused at once, never waited on or read without end.
    const int in = OpenDrawingFile(source, false, m_strLastFailure);
    if (in < 0) return 0;
    // One plot stream takes at most 2^31 - 1 bytes of a file, and the
    // transmitter refuses a larger one: under a size bound set higher, such a
    // file is refused here, before gigabytes are copied for nothing.
    struct stat st {};
    if (::fstat(in, &st) == 0 && st.st_size > kPlotStreamMaxBytes) {
        m_strLastFailure = PastPlotStreamReason(source, st.st_size);
        ::close(in);
        return 0;
    }
    const int64_t setting = DrawConvMaxFileBytes();
    const int64_t bound = setting < kPlotStreamMaxBytes ? setting : kPlotStreamMaxBytes;
    int64_t copied = 0;
    // A hidden name without the drop extension: the transmitter never takes it.
    std::string tmp = MyPathToSystem(m_strFolder) + ".zr_drop_XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    const int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        m_strLastFailure = "cannot create a copy in " + MyPathToSystem(m_strFolder) + ": " + std::strerror(errno);
        ::close(in);
        return 0;
    }
    tmp = name.data();
    bool ok = true;
    // The kernel copies the bytes itself where it can (no trip through this
    // process); where it cannot, they go through a buffer here.
    bool inKernel = true;
    std::vector<unsigned char> chunk;
    auto grewTooLarge = [&] {
        if (bound < setting)
            m_strLastFailure = PastPlotStreamReason(source, copied);
        else
            m_strLastFailure = source + " is larger than " + std::to_string(bound) + " bytes; the bound is the setting " +
                               kDrawConvMaxFileSetting;
        ok = false;
    };
    for (;;) {
        ssize_t r;
        if (inKernel) {
            // At most one byte past the bound in one step, so a file that
            // grew while being copied is refused without copying it all.
            const int64_t room = bound - copied + 1;
            r = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(room < (1 << 24) ? room : (1 << 24)), 0);
            if (r < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EPERM || errno == EBADF)) {
                inKernel = false;
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                m_strLastFailure = "cannot copy " + source + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (r == 0 && copied == 0) {
                // Nothing at the first step: a file whose size the kernel
                // does not know ahead is read the ordinary way.
                inKernel = false;
                continue;
            }
            if (r == 0) break;
            copied += r;
            if (copied > bound) {
                grewTooLarge();
                break;
            }
            continue;
        }
        if (chunk.empty()) chunk.resize(1 << 16);
        r = ::read(in, chunk.data(), chunk.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || !WriteAll(out, chunk.data(), r < 0 ? 0 : static_cast<size_t>(r))) {
            m_strLastFailure = "cannot copy " + source + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (r == 0) break;
        copied += r;
        if (copied > bound) {  // it grew while being copied
            grewTooLarge();
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        m_strLastFailure = "cannot copy " + source + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EINVAL) {
            // No RENAME_NOREPLACE here: link() refuses an existing target as atomically.
            err = ::link(tmp.c_str(), target.c_str()) == 0 ? 0 : errno;
        }
        if (err != 0) {
            m_strLastFailure = err == EEXIST ? target + " still waits in the work folder"
                                             : "cannot place " + target + ": " + std::strerror(err);
            ok = false;
        }
    }
    ::unlink(tmp.c_str());  // gone after the rename; left over after a failure or link()
    return ok ? 1 : 0;
}

int C_My2DFileTranslate_PltFile::CheckCurve(CMyStringW path) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    return CheckCurveLocked(path);
}

int C_My2DFileTranslate_PltFile::CheckCurveLocked(const CMyStringW& path) {
    m_strWaitName = CMyStringW();
    CPltFileTranslate* t = m_pTranslate.GetPointer();
    if (t == nullptr) {
        m_strLastFailure = "no work area: " + m_strAreaFailure;
        return 0;
    }
    if (path.IsEmpty()) return t->GetFileCount();
    if (path.Match(u"*.dxf", 1)) {
        m_strLastFailure = "a DXF file is left to the DXF reader";
        return 0;
    }
    const CMyStringW abs = CMyFileCopy::GetAbsPath(path);
    const std::string source = MyPathToSystem(abs);
    const size_t slash = source.rfind('/');
    MY_ASSERT(slash != std::string::npos);
    const std::string target = MyPathToSystem(m_strFolder) + source.substr(slash + 1);
    if (CopyIntoFolder(source, target) != 1) return 0;
    t->WakeTransmitter();

    // The name the transmitter announces for the copy.
    CString drive, folder, base, extension;
    SplitFilePath(CString(Utf8ToUtf16(target)), drive, folder, base, extension);
    m_strWaitName = CMyStringW(base.GetString());
    if (m_Sleep) {
        // The test seam: kPolls pauses of kPollMs.
        for (int i = 0; i < kPolls; ++i) {
            if (t->GetFileCount(m_strWaitName) > 0) return 1;
            m_Sleep(kPollMs);
        }
    } else {
        // The parser signals every plot it lists: the wait ends at once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPolls * kPollMs);
        for (;;) {
            const uint64_t seen = t->FileListVersion();
            if (t->GetFileCount(m_strWaitName) > 0) return 1;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            t->WaitForFileList(seen, static_cast<int>(left.count()));
        }
    }
    m_strLastFailure = "no plot of " + target + " within " + std::to_string(kPolls * kPollMs) + " ms";
    return 0;
}

int C_My2DFileTranslate_PltFile::GetAllCurves(CMyStringW path, CMyArray<t2DCurve>& curves, int option) {
    curves.SetArraySize(0);
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    m_strLastFailure.clear();
    if (CheckCurveLocked(path) == 0) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "C_My2DFileTranslate_PltFile::CheckNewPltFile:0");
        if (m_strLastFailure.empty()) m_strLastFailure = "no plot waiting";
        Trace(__PRETTY_FUNCTION__, __LINE__, m_strLastFailure);
        return 0;
    }
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "C_My2DFileTranslate_PltFile::CheckNewPltFile:1");
    CPltFileTranslate* t = m_pTranslate.GetPointer();
    const CMyStringW name = m_strWaitName;
    // The groups are walked as the split makes them: a drawing's groups are
    // never all held at once.
    CPltCurveWalk walk(option, curves);
    if (t->TranslateNextFile(3.141592653589793, name.IsEmpty() ? nullptr : &name, &walk) != 1) {
        curves.SetArraySize(0);
        m_strLastFailure = "translation failed: " + t->LastFailure();
        Trace(__PRETTY_FUNCTION__, __LINE__, m_strLastFailure);
        return 0;
    }
    std::string why;
    if (walk.Finish(&why) != 1) {
        curves.SetArraySize(0);
        m_strLastFailure = "drawing refused: " + why;
        Trace(__PRETTY_FUNCTION__, __LINE__, m_strLastFailure);
        return 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "C_My2DFileTranslate_PltFile::Count:%d", curves.GetSize());
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
    return 1;
}
