// Load figures, code residency and exit-dump settings of
// CProcessAndThreadSnapShot; see processsnapshot.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/winregcontrol.h"
#include "platform/win/debugout.h"
#include "platform/win/handle.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {

// Reads "<name>: <n> kB" fields of /proc/meminfo in bytes; false when the
// file cannot be read or a field is missing.
bool ReadMemInfo(const char* const* names, long long* bytes, int count) {
    FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file) return false;
    int found = 0;
    char line[256];
    while (found < count && std::fgets(line, sizeof(line), file)) {
        for (int i = 0; i < count; ++i) {
            const size_t n = std::strlen(names[i]);
            long long kb = 0;
            if (std::strncmp(line, names[i], n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%lld", &kb) == 1) {
                bytes[i] = kb * 1024;
                ++found;
            }
        }
    }
    std::fclose(file);
    return found == count;
}

// Reads one word at address so the system brings its page into memory. The
// address sensor of a sanitizer build would take the read of an image's
// padding for an overflow: this read is meant to cross objects.
__attribute__((no_sanitize("address"))) void TouchPage(uintptr_t address) {
    (void)*reinterpret_cast<const volatile uint32_t*>(address);
}

}  // namespace

int CProcessAndThreadSnapShot::ReadSystemTimes(__int64& idle, __int64& kernel, __int64& user) {
    FILE* file = std::fopen("/proc/stat", "re");
    if (!file) return 0;
    unsigned long long v[8] = {};
    // cpu user nice system idle iowait irq softirq steal (in clock ticks)
    const int n = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                              &v[5], &v[6], &v[7]);
    std::fclose(file);
    if (n < 4) return 0;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    auto units = [](unsigned long long ticks) { return static_cast<__int64>(ticks * 10000000ull / ticksPerSecond); };
    // As on Windows, the kernel time includes the idle time; waiting for I/O
    // counts as idle.
    idle = units(v[3] + v[4]);
    kernel = units(v[2] + v[5] + v[6] + v[7]) + idle;
    user = units(v[0] + v[1]);
    return 1;
}

int CProcessAndThreadSnapShot::GetCPUPercent(int& percent, int intervalMs) {
    if (!m_cSystemTimes.m_pfnGetSystemTimes) return 0;
    if (!m_cSystemTimes.m_pfnGetSystemTimes(m_nIdleTime, m_nKernelTime, m_nUserTime)) return 0;
    m_nPrevIdleTime = m_nIdleTime;
    m_nPrevKernelTime = m_nKernelTime;
    m_nPrevUserTime = m_nUserTime;
    Sleep(intervalMs > 0 ? static_cast<DWORD>(intervalMs) : 0);
    if (!m_cSystemTimes.m_pfnGetSystemTimes(m_nIdleTime, m_nKernelTime, m_nUserTime)) return 0;
    const __int64 dIdle = m_nIdleTime - m_nPrevIdleTime;
    const __int64 dKernel = m_nKernelTime - m_nPrevKernelTime;
    const __int64 dUser = m_nUserTime - m_nPrevUserTime;
    const __int64 total = dKernel + dUser;
    // The counters advance in clock ticks (10 ms): a short interval may see
    // none pass. Dividing by that zero is what the plain formula would do;
    // the previous figure is the best answer then.
    if (total > 0) {
        __int64 value = (total - dIdle) * 100 / total;
        if (value < 0) value = 0;
        if (value > 100) value = 100;
        m_nLastCPUPercent = static_cast<int>(value);
    }
    percent = m_nLastCPUPercent;
    return 1;
}

void CProcessAndThreadSnapShot::GetPhysicMemeryUsestage(__int64& total, __int64& available) {
    static const char* const names[] = {"MemTotal", "MemAvailable"};
    long long bytes[2] = {};
    if (!ReadMemInfo(names, bytes, 2)) {
        const DWORD error = SetLastErrorFromErrno();
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      AFormat("Call GetPerformanceInfo error, error ID: %d", static_cast<int>(error)).c_str());
        return;
    }
    total = bytes[0];
    available = bytes[1];
}

__int64 CProcessAndThreadSnapShot::GetSwapMemerySize() {
    static const char* const names[] = {"SwapTotal"};
    long long bytes[1] = {};
    return ReadMemInfo(names, bytes, 1) ? bytes[0] : 0;
}

void CProcessAndThreadSnapShot::LoadCodeImageToRam(HINSTANCE base) {
    static const long pageSize = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    int pages = 0;
    FILE* file = std::fopen("/proc/self/maps", "re");
    if (file) {
        // The image is the mapping that starts at base and the mappings of the
        // same file that follow it without a gap.
        std::string image;
        uintptr_t expected = 0;
        bool inside = false;
        char line[4096 + 128];
        struct Region {
            uintptr_t begin, end;
            unsigned long long offset;
        };
        std::vector<Region> readable;
        while (std::fgets(line, sizeof(line), file)) {
            unsigned long long b = 0, e = 0, offset = 0;
            char perms[8] = {};
            int nameAt = 0;
            if (std::sscanf(line, "%llx-%llx %7s %llx %*s %*s %n", &b, &e, perms, &offset, &nameAt) < 4) continue;
            std::string name(line + nameAt);
            while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
            if (!inside) {
                if (b != start || name.empty() || name[0] != '/') continue;
                inside = true;
                image = name;
            } else if (b != expected || name != image) {
                break;
            }
            expected = static_cast<uintptr_t>(e);
            // Regions without read access (the gaps between segments) are
            // the guard pages of an image here: not touched.
            if (perms[0] == 'r') readable.push_back(Region{static_cast<uintptr_t>(b), static_cast<uintptr_t>(e), offset});
        }
        std::fclose(file);
        // A file mapping that reaches past the end of its file raises SIGBUS
        // when those pages are read: read only pages backed by the file.
        struct stat info {};
        const unsigned long long fileSize =
            (!image.empty() && ::stat(image.c_str(), &info) == 0) ? static_cast<unsigned long long>(info.st_size) : 0;
        for (const Region& region : readable) {
            for (uintptr_t page = region.begin; page < region.end; page += static_cast<uintptr_t>(pageSize)) {
                if (region.offset + (page - region.begin) >= fileSize) break;
                TouchPage(page);
                ++pages;
            }
        }
    }
    OutputDebugStringW(WFormat(u"Load Instance : %x with %d page count\n", static_cast<unsigned>(start), pages).c_str());
}

void CProcessAndThreadSnapShot::LoadAllCodeOfProcessToRam(int processID) {
    (void)processID;
    CMyArray<HINSTANCE> modules;
    CMyArray<CString> paths;
    GetAllModulesInProcess(GetCurrentProcessId(), modules, paths);
    for (int i = 0; i < modules.GetSize(); ++i) LoadCodeImageToRam(modules[i]);
}

namespace {

struct DumpKeys {
    CString name;    // E: the executable's file name
    CString folder;  // the dump folder beside the executable
};

DumpKeys CurrentDumpKeys(const WCHAR* instance) {
    DumpKeys keys;
    CString drive, dir, fname, ext;
    CMyExecuteProc::SplitPath(CMyExecuteProc::GetCurApplicationFilePath(), drive, dir, fname, ext);
    keys.name = fname + ext;
    if (instance != nullptr && *instance != u'\0') keys.name += CString(u"_") + instance;
    keys.folder = drive + dir + u"ProcessExitMonitorDmpRecord";
    return keys;
}

const WCHAR* const kNativeOptions =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\%s";
const WCHAR* const kNativeExit = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\%s";
const WCHAR* const kWowOptions =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\%s";
const WCHAR* const kWowExit =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\%s";

}  // namespace

int CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(int& errorCode, const WCHAR* instance) {
    const DumpKeys keys = CurrentDumpKeys(instance);
    CWinRegControl reg;
    const DWORD globalFlag = 0x200, dumpType = 2, reportingMode = 6;
    const std::u16string& folder = keys.folder.str();
    const DWORD folderBytes = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
    struct Write {
        const WCHAR* key;
        const WCHAR* value;
        const void* data;
        DWORD size;
        DWORD type;
    } writes[] = {
        {kNativeOptions, u"GlobalFlag", &globalFlag, 4, REG_DWORD},
        {kNativeExit, u"LocalDumpFolder", folder.c_str(), folderBytes, REG_SZ},
        {kNativeExit, u"DumpType", &dumpType, 4, REG_DWORD},
        {kNativeExit, u"ReportingMode", &reportingMode, 4, REG_DWORD},
        {kWowOptions, u"GlobalFlag", &globalFlag, 4, REG_DWORD},
        {kWowExit, u"LocalDumpFolder", folder.c_str(), folderBytes, REG_SZ},
        {kWowExit, u"DumpType", &dumpType, 4, REG_DWORD},
        {kWowExit, u"ReportingMode", &reportingMode, 4, REG_DWORD},
    };
    for (const Write& w : writes) {
        const std::u16string key = WFormat(w.key, keys.name.GetString());
        if (!reg.SetRegKeyValue(key.c_str(), w.value, w.data, w.size, w.type)) {
            errorCode = static_cast<int>(GetLastError());
            return 0;
        }
    }
    errorCode = 0;
    return 1;
}

int CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(int& errorCode, const WCHAR* instance) {
    const DumpKeys keys = CurrentDumpKeys(instance);
    CWinRegControl reg;
    const std::u16string options = WFormat(kNativeOptions, keys.name.GetString());
    const std::u16string exitKey = WFormat(kNativeExit, keys.name.GetString());
    const std::pair<const std::u16string*, const WCHAR*> deletions[] = {
        {&options, u"GlobalFlag"}, {&exitKey, u"LocalDumpFolder"}, {&exitKey, u"DumpType"}, {&exitKey, u"ReportingMode"}};
    for (const auto& d : deletions) {
        if (!reg.DeleteRegKeyValue(d.first->c_str(), d.second)) {
            errorCode = static_cast<int>(GetLastError());
            return 0;
        }
    }
    errorCode = 0;
    return 1;
}

void CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord() {
    int error = 0;
    if (!OpenCurProcessExistSystemDmpRecord(error))
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, AFormat("exit-dump registration not written, error %d", error).c_str());
}

void CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord() {
    int error = 0;
    if (!CloseCurProcessExitSystemDmpRecord(error))
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, AFormat("exit-dump registration not removed, error %d", error).c_str());
}
