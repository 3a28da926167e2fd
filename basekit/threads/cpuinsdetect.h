// CCPUInsDetect: what the processor the program runs on is and can do.
//
// Vendor and brand texts, the SSE and AVX instruction-set levels (CPUID on
// x86-64) and the counts of processor packages, cores and logical processors
// (read from /sys/devices/system). The parallel loops size their pools from
// the logical-processor count; the CRC-32C checksum takes its hardware path
// at SSE level 6. The class holds no data: construct one where it is needed.
// Any number of threads may use it at once.
//
// The counting call also builds a report of every topology entry in the
// layout of the Windows logical-processor table; it goes to the trace log
// (never to standard output) and, when asked, to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CHashObject_String;

class CCPUInsDetect {
public:
    CCPUInsDetect() {}
    ~CCPUInsDetect() {}

    // The 12-character vendor text ("GenuineIntel", "AuthenticAMD" ...).
    void GetProcessVendorName(CString& vendor);
    // The 48-byte brand text, stored in brand. A processor without a brand
    // text raises the assertion report.
    void GetProcessBrandName(CHashObject_String& brand);
    // Highest SSE level, 1 (SSE) to 6 (SSE4.2); each level requires all lower
    // ones. Level 0 raises the assertion report.
    int GetSSESupportLevel();
    // Highest AVX level the program may use: 0 none, 1 AVX, 2 AVX and AVX2.
    // Counts only when the operating system saves the AVX state (XCR0).
    int GetAVXSupportLevel();
    // Counts of packages, cores and logical processors of this machine; the
    // report goes to the trace log. An unreadable topology gives zeros for
    // what could not be read (the logical count falls back to the online
    // processor count of the system).
    void GetCPUNumCountInformation(int& nPackages, int& nCores, int& nLogicalProcessors);

    // The counting behind GetCPUNumCountInformation over a system folder laid
    // out like /sys/devices/system (its cpu/ and node/ sub-folders). report
    // (may be null) receives the entry table and the summary. Returns 1 when
    // at least one processor was found, else 0 (all counts 0).
    static int CountFromSystemFolder(const char* systemFolder, int& nPackages, int& nCores,
                                     int& nLogicalProcessors, std::string* report);

    // Number of bits set in a 64-bit mask.
    static unsigned long CountSetBits(ULONGLONG mask);

    // Pure steps of the level rules, exposed so that they can be checked
    // against register values of other processors.
    // SSE level from CPUID leaf 1's ECX and EDX.
    static int SSELevelFromFeatures(uint32_t ecx, uint32_t edx);
    // AVX level from the AVX, AVX2 and OSXSAVE flags and the enabled-state mask XCR0.
    static int AVXLevelFromFeatures(int avx, int avx2, int osxsave, uint64_t xcr0);
    // Decodes a CPUID field code: leaf, sub-leaf, register (0 EAX .. 3 EDX),
    // width in bits and lowest bit.
    static void DecodeCpuidField(uint32_t code, uint32_t& leaf, uint32_t& subLeaf, int& reg, int& width,
                                 int& lowBit);
    // Reads the field named by code on this processor; 0 when the leaf is
    // beyond what the processor reports.
    static uint32_t ReadCpuidField(uint32_t code);
};
