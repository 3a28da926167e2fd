// Operating-system version, bitness and .NET probes; see osversion.h.
#include "basekit/system/osversion.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/winregcontrol.h"

namespace {

// Compares the configured version with type's: -1 lower, 0 equal, 1 higher.
int CompareWithConfigured(const _OSVERSIONINFOEXW& wanted) {
    DWORD major = 0, minor = 0;
    COSVersion::GetConfiguredVersion(major, minor);
    if (major != wanted.dwMajorVersion) return major > wanted.dwMajorVersion ? 1 : -1;
    if (minor != wanted.dwMinorVersion) return minor > wanted.dwMinorVersion ? 1 : -1;
    return 0;
}

}  // namespace

void COSVersion::GetType(OPERATION_SYSTEM_TYPE type, _OSVERSIONINFOEXW& info) {
    struct Version {
        DWORD major, minor;
    };
    // Index: the type's value; {0, 0} marks the values that stand for no version.
    static const Version kVersions[22] = {{6, 0}, {4, 0}, {4, 10}, {4, 90}, {4, 0}, {5, 0}, {5, 1}, {5, 2},
                                          {5, 2}, {5, 2}, {0, 0},  {6, 0},  {6, 0}, {0, 0}, {6, 1}, {6, 1},
                                          {6, 2}, {6, 2}, {6, 3},  {6, 3},  {10, 0}, {10, 0}};
    const int index = static_cast<int>(type);
    MY_ASSERT(index >= 0 && index < 22 && kVersions[index].major != 0, u"");
    info.dwMajorVersion = kVersions[index].major;
    info.dwMinorVersion = kVersions[index].minor;
}

void COSVersion::GetConfiguredVersion(DWORD& major, DWORD& minor) {
    major = 10;
    minor = 0;
    const char* text = std::getenv("ZR_WINDOWS_VERSION");
    if (!text) return;
    char* end = nullptr;
    unsigned long ma = std::strtoul(text, &end, 10);
    if (end == text || *end != '.') return;
    const char* minorText = end + 1;
    unsigned long mi = std::strtoul(minorText, &end, 10);
    if (end == minorText || *end != 0 || ma > 1000 || mi > 1000) return;
    major = static_cast<DWORD>(ma);
    minor = static_cast<DWORD>(mi);
}

int COSVersion::IsWinVersionEqual(OPERATION_SYSTEM_TYPE type) {
    _OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetType(type, info);
    return CompareWithConfigured(info) == 0 ? 1 : 0;
}

int COSVersion::IsWinVersionGreaterThan(OPERATION_SYSTEM_TYPE type) {
    _OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetType(type, info);
    return CompareWithConfigured(info) > 0 ? 1 : 0;
}

int COSVersion::IsWinVersionLessThan(OPERATION_SYSTEM_TYPE type) {
    _OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetType(type, info);
    return CompareWithConfigured(info) < 0 ? 1 : 0;
}

int COSVersion::IsWinVersionGreaterThanAndEqual(OPERATION_SYSTEM_TYPE type) {
    return IsWinVersionEqual(type) || IsWinVersionGreaterThan(type) ? 1 : 0;
}

int COSVersion::IsWinVersionLessThanAndEqual(OPERATION_SYSTEM_TYPE type) {
    return IsWinVersionEqual(type) || IsWinVersionLessThan(type) ? 1 : 0;
}

int COSVersion::GetSystemTypeInfo(_OSVERSIONINFOW& info) {
    (void)info;
    MY_ASSERT(false, u"");
    return 0;
}

int COSVersion::BitsOfMachine(const char* machine) {
    if (!machine) return 32;
    // Every 64-bit Linux architecture names itself with "64" (x86_64,
    // aarch64, ppc64le, riscv64, mips64, sparc64, loongarch64, ia64), except
    // s390x and alpha.
    if (std::strstr(machine, "64") || std::strcmp(machine, "s390x") == 0 || std::strcmp(machine, "alpha") == 0)
        return 64;
    return 32;
}

int COSVersion::GetWinBit() {
    struct utsname name {};
    if (::uname(&name) != 0) return static_cast<int>(sizeof(void*) * 8);
    return BitsOfMachine(name.machine);
}

int COSVersion::IsNetfx40Supported() {
    CWinRegControl reg;
    BYTE buffer[200];
    DWORD size = 0, type = 0;
    return reg.GetRegKeyValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client",
                              u"Version", buffer, 200, size, type)
               ? 1
               : 0;
}

int COSVersion::IsNetfx45Supported() {
    CWinRegControl reg;
    BYTE buffer[8];
    DWORD size = 0, type = 0;
    return reg.GetRegKeyValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full",
                              u"Release", buffer, 8, size, type)
               ? 1
               : 0;
}
