// COSVersion: questions about the operating system's version, its bitness and
// the installed .NET Framework, as the system's components ask them.
//
// The Windows version has no meaning on Linux, so the version that the
// comparisons see is a configured value: the environment variable
// ZR_WINDOWS_VERSION as "major.minor" (e.g. "6.1"); absent or unreadable, the
// system reports 10.0. The bitness is the machine's real architecture. The
// .NET probes read the registry (CWinRegControl), where nothing is installed
// unless a configuration puts the values there, so they answer 0 by default.
// All operations are static and may be called from any thread.
#pragma once

#include "platform/win/wintypes.h"

// Operating-system versions by name; see GetType for the version of each.
enum OPERATION_SYSTEM_TYPE {
    OST_6_0_A = 0,
    OST_4_0_A = 1,
    OST_4_10 = 2,
    OST_4_90 = 3,
    OST_4_0_B = 4,
    OST_5_0 = 5,
    OST_5_1 = 6,
    OST_5_2_A = 7,
    OST_5_2_B = 8,
    OST_5_2_C = 9,
    OST_6_0_B = 11,
    OST_6_0_C = 12,
    OST_6_1_A = 14,
    OST_6_1_B = 15,
    OST_6_2_A = 16,
    OST_6_2_B = 17,
    OST_6_3_A = 18,
    OST_6_3_B = 19,
    OST_10_0_A = 20,
    OST_10_0_B = 21,
};

// The platform's version records, with their Windows layout.
struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(_OSVERSIONINFOW) == 276);
static_assert(sizeof(_OSVERSIONINFOEXW) == 284);

class COSVersion {
public:
    COSVersion() = default;
    virtual ~COSVersion() = default;

    // Nonzero when the system's major and minor numbers equal those of type.
    // A type that stands for no version (10, 13, below 0, above 21) raises
    // the assertion report; so do the other comparisons.
    static int IsWinVersionEqual(OPERATION_SYSTEM_TYPE type);
    // Nonzero when the system's version is higher than type's.
    static int IsWinVersionGreaterThan(OPERATION_SYSTEM_TYPE type);
    // Nonzero when the system's version is lower than type's.
    static int IsWinVersionLessThan(OPERATION_SYSTEM_TYPE type);
    static int IsWinVersionGreaterThanAndEqual(OPERATION_SYSTEM_TYPE type);
    static int IsWinVersionLessThanAndEqual(OPERATION_SYSTEM_TYPE type);
    // Not supported: every call raises the assertion report.
    static int GetSystemTypeInfo(_OSVERSIONINFOW& info);
    // 64 on a 64-bit machine (x86-64, ARM64 and every other 64-bit
    // architecture), 32 otherwise; a 32-bit program on a 64-bit kernel gets 64.
    static int GetWinBit();
    // 1 when the registry records the .NET Framework 4 (client profile
    // "Version" value), else 0.
    static int IsNetfx40Supported();
    // 1 when the registry records a .NET Framework 4.5 "Release" number, else 0.
    static int IsNetfx45Supported();

    // The version the comparisons see (see the class comment).
    static void GetConfiguredVersion(DWORD& major, DWORD& minor);
    // The bitness of a machine name as uname() reports it ("x86_64" -> 64,
    // "aarch64" -> 64, "i686" -> 32 ...).
    static int BitsOfMachine(const char* machine);

private:
    // Writes type's major and minor numbers into info; a type without
    // version raises the assertion report.
    static void GetType(OPERATION_SYSTEM_TYPE type, _OSVERSIONINFOEXW& info);
};
