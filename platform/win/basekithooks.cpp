// The sinks and the services of platform/win/basekithooks.h.
#include "platform/win/basekithooks.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win/debugout.h"
#include "platform/win/textconv.h"

namespace {

// Writes the text to standard error in one call where the system takes it
// whole (lines of several threads stay whole); a reader that has gone ends
// nothing.
void WriteStandardError(const std::string& text) { WriteToStandardError(text.data(), text.size()); }

void DefaultTraceLine(const char* place, int line, const char* text) {
    ZR_WriteTraceUnlessNoMemory([&] {
        WriteStandardError(std::string("[trace] ") + (place ? place : "") + ":" + std::to_string(line) + ": " +
                           (text ? text : "") + "\n");
    });
}

void DefaultAssertReport(const CString& message, const char* date, const char* time, const CString& module,
                         const char* signature, int line, const WCHAR* buildWord) {
    WriteStandardError("[assertion] " + message.ToUtf8() + "\n" + date + " " + time + "\nmodule: " + module.ToUtf8() +
                       " (" + Utf16ToUtf8(buildWord ? buildWord : u"") + ")\nfunc: " + signature +
                       "\nline: " + std::to_string(line) + "\n");
    std::abort();
}

constexpr ZrBaseKitSinks kDefaultSinks{DefaultTraceLine, DefaultAssertReport};

// Constant-initialized: valid before any constructor of any library runs.
constinit std::atomic<const ZrBaseKitSinks*> g_sinks{&kDefaultSinks};

}  // namespace

bool ZR_InstallBaseKitSinks(const ZrBaseKitSinks* sinks) {
    if (!sinks || !sinks->traceLine || !sinks->assertReport) return false;
    const ZrBaseKitSinks* expected = &kDefaultSinks;
    return g_sinks.compare_exchange_strong(expected, sinks, std::memory_order_acq_rel) || expected == sinks;
}

const ZrBaseKitSinks& ZR_BaseKitSinks() { return *g_sinks.load(std::memory_order_acquire); }

void TraceLog2File(const char* place, int line, const char* text) { ZR_BaseKitSinks().traceLine(place, line, text); }

void TraceLog2File(const char* place, int line, const WCHAR* text) {
    ZR_WriteTraceUnlessNoMemory([&] { TraceLog2File(place, line, Utf16ToUtf8(text ? text : u"").c_str()); });
}

void TraceLog2FileUnlessRepeated(const char* place, int line, const std::string& text) {
    static std::mutex lock;
    bool repeated = true;
    // A line without memory to be kept as the last is dropped, and the last
    // stays the one before it (the assignment changes nothing when it fails).
    ZR_WriteTraceUnlessNoMemory([&] {
        // Never destroyed: a library thread still tracing while the program's
        // exit runs the static destructors keeps the last line. Made here, so
        // that a first line without memory for it is dropped like any other.
        static std::string& last = *new std::string;
        std::lock_guard<std::mutex> guard(lock);
        if (text == last) return;
        last = text;
        repeated = false;
    });
    if (!repeated) TraceLog2File(place, line, text.c_str());
}

void MyAssertRaise(const CString& message, const char* date, const char* time, const CString& module,
                   const char* signature, int line, const WCHAR* buildWord) {
    ZR_BaseKitSinks().assertReport(message, date, time, module, signature, line, buildWord);
    std::abort();  // a sink that returns breaks the contract: the check still stops here
}

void MyAssertRaise(const WCHAR* message, const char* date, const char* time, const CString& module,
                   const char* signature, int line, const WCHAR* buildWord) {
    MyAssertRaise(CString(message), date, time, module, signature, line, buildWord);
}

void MyAssertRaise(const char* message, const char* date, const char* time, const CString& module,
                   const char* signature, int line, const WCHAR* buildWord) {
    MyAssertRaise(CString(message), date, time, module, signature, line, buildWord);
}

namespace zrproc {

namespace {

// Where the runtime folder goes when it cannot be used: below a file that is
// no folder, so every open, bind and mkdir beneath it fails (ENOTDIR), for
// root as well.
constexpr char kRefusedFolder[] = "/dev/null/zr-runtime-refused";

// Traces the refusal of a folder, not again on every call (a lock that is
// retried asks for the folder each time).
void TraceRefusal(const std::string& folder, const std::string& reason) {
    TraceLog2FileUnlessRepeated(__PRETTY_FUNCTION__, __LINE__, "runtime folder " + folder + " refused: " + reason);
}

}  // namespace

std::string RuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir == '/') {
        std::string folder = dir;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    // Without a session's own folder, a folder of this user's inside the
    // shared temporary folder: made owner-only, and used only while it is a
    // real folder (no link) of the effective user that nobody else can enter.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const uid_t uid = ::geteuid();
    const std::string folder = (base == "/" ? "" : base) + "/zr-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        TraceRefusal(folder, std::string("cannot be made: ") + std::strerror(errno));
        return kRefusedFolder;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        TraceRefusal(folder, std::string("cannot be read: ") + std::strerror(errno));
        return kRefusedFolder;
    }
    if (!S_ISDIR(info.st_mode)) {
        TraceRefusal(folder, S_ISLNK(info.st_mode) ? "a symbolic link" : "not a folder");
        return kRefusedFolder;
    }
    if (info.st_uid != uid) {
        TraceRefusal(folder, "owned by user " + std::to_string(info.st_uid));
        return kRefusedFolder;
    }
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
        TraceRefusal(folder, std::string("open to other users (mode ") + mode + ")");
        return kRefusedFolder;
    }
    return folder;
}

}  // namespace zrproc

CString ZR_ProgramPath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return CString();
    buffer[n] = 0;
    // A program whose file was replaced while it runs (an update renames a new
    // file over it) or removed reads back as "<path> (deleted)". Its path is
    // the text without that mark, so the folder beside the program stays the
    // same; a file whose name really ends in the mark is kept as it is.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string_view link(buffer, static_cast<size_t>(n));
    struct stat info;
    if (link.size() > kDeleted.size() && link.ends_with(kDeleted) && ::lstat(buffer, &info) != 0)
        link.remove_suffix(kDeleted.size());
    std::u16string path = Utf8PathToUtf16(link);
    if (path.size() > static_cast<size_t>(MAX_PATH - 1)) path.resize(MAX_PATH - 1);
    return CString(std::move(path));
}

WCHAR* ZR_GetModulePathOfAddress(const void* address, WCHAR* buffer, int units) {
    buffer[0] = 0;
    Dl_info info{};
    link_map* map = nullptr;
    std::string path;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map) {
        // The main program's link map has an empty name: its path is the executable's.
        if (map->l_name && map->l_name[0]) {
            char resolved[PATH_MAX];
            path = ::realpath(map->l_name, resolved) ? resolved : map->l_name;
        } else {
            path = ZR_ProgramPath().ToUtf8();
        }
    }
    std::u16string wide = Utf8PathToUtf16(path);
    WStrCpy(buffer, static_cast<size_t>(units), wide.c_str());
    return buffer;
}

CString ZR_ModuleFileNameOfPath(const WCHAR* path) {
    std::u16string_view rest(path ? path : u"");
    if (rest.size() >= 2 && rest[1] == u':') rest.remove_prefix(2);
    size_t sep = rest.find_last_of(u"\\/");
    if (sep != std::u16string_view::npos) rest.remove_prefix(sep + 1);
    return CString(std::u16string(rest));
}
