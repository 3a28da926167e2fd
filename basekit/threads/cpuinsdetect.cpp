/*
 * Answers questions about the processor from two sources: CPUID registers for the vendor, brand,
 * SSE and AVX results, and sysfs text files for the package, core and processor counts. The
 * feature methods fetch registers through Cpuid and pass them to static rule functions that touch
 * no hardware. The counting path parses the online processors, groups them into cores, packages
 * and caches, turns each group into a TopoEntry, then derives both the report and the totals from
 * that one table. Nothing is cached, so each call probes again.
 */
#include "basekit/threads/cpuinsdetect.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZR_HAVE_CPUID 1
#else
#define ZR_HAVE_CPUID 0
#endif

#include "basekit/hashstore/hashobject.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {

void Cpuid(uint32_t leaf, uint32_t subLeaf, uint32_t r[4]) {
    // Zeroing first gives a build without CPUID defined registers, in which every feature bit
    // reads as absent and the highest leaf as 0.
    r[0] = r[1] = r[2] = r[3] = 0;
#if ZR_HAVE_CPUID
    __cpuid_count(leaf, subLeaf, r[0], r[1], r[2], r[3]);
#else
    (void)leaf;
    (void)subLeaf;
#endif
}

// Highest leaf of the range that leaf belongs to (basic or extended).
uint32_t MaxLeafOfRange(uint32_t leaf) {
    uint32_t r[4];
    // Keeping just bit 31 selects the base of the range: 7 becomes 0 and 0x80000004 becomes
    // 0x80000000. EAX of that base leaf holds the range's maximum.
    Cpuid(leaf & 0x80000000u, 0, r);
    return r[0];
}

uint64_t ReadXcr0() {
#if ZR_HAVE_CPUID
    uint32_t lo = 0, hi = 0;
    // ECX 0 selects XCR0, which comes back split over EDX (high half) and EAX (low half). Nothing
    // is checked here, so the caller has to test OSXSAVE first.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#else
    return 0;
#endif
}

// ---- the sysfs reader ----

bool ReadFileText(const std::string& path, std::string& text) {
    // On a failed open, text keeps its old content. A successful read replaces it with at most
    // 4095 bytes, minus trailing newlines and spaces, so an empty file gives true with an empty
    // text.
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    buf[n] = 0;
    text.assign(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return true;
}

bool ReadFileInt(const std::string& path, long long& value) {
    std::string t;
    if (!ReadFileText(path, t) || t.empty()) return false;
    char* end = nullptr;
    // A text without a leading number makes strtoll store 0 here although the function then
    // returns false. Callers that need another default must set it again after a failure.
    value = std::strtoll(t.c_str(), &end, 10);
    return end != t.c_str();
}

// "0-3,8,10-11" -> {0,1,2,3,8,10,11}; malformed parts are skipped.
std::vector<int> ParseCpuList(const std::string& text) {
    std::vector<int> out;
    size_t i = 0;
    while (i < text.size()) {
        // The last part has no comma, so the end of the text serves as one and i then moves past
        // the end, which stops the loop.
        size_t comma = text.find(',', i);
        if (comma == std::string::npos) comma = text.size();
        std::string part = text.substr(i, comma - i);
        int a = 0, b = 0;
        if (std::sscanf(part.c_str(), "%d-%d", &a, &b) == 2) {
            // The span limit keeps a damaged range from filling memory. A reversed range such as
            // "5-2" adds nothing.
            for (int k = a; k <= b && k - a < 65536; ++k) out.push_back(k);
        } else if (std::sscanf(part.c_str(), "%d", &a) == 1) {
            out.push_back(a);
        }
        i = comma + 1;
    }
    // Parts may overlap or come unordered: "8,0-3,2" becomes {0,1,2,3,8}. Callers use the size of
    // the result as a processor count, so duplicates must go.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// One entry of the table, in the shape of the Windows logical-processor record.
struct TopoEntry {
    // The mask alone can't give the count on large machines, which is why logical is kept beside
    // it. What word0 holds depends on relationship: a core's flag, a node's number or a cache's
    // packed fields; packages leave it 0.
    uint64_t mask = 0;     // processors below 64
    int logical = 0;       // all processors of the entry (also those above 63)
    int relationship = 0;  // 0 core, 1 NUMA node, 2 cache, 3 package
    uint64_t word0 = 0, word1 = 0;  // the record's union as two 64-bit words
    int level = 0, associativity = 0, lineSize = 0, type = 0;
    uint32_t size = 0;
};

// Processors from 64 up are dropped because a shift by 64 or more is undefined: {0,3,70} gives
// 0x9.
uint64_t MaskOf(const std::vector<int>& cpus) {
    uint64_t m = 0;
    for (int c : cpus)
        if (c >= 0 && c < 64) m |= 1ull << c;
    return m;
}

const char* RelationName(int v) {
    static const char* const names[] = {"RelationProcessorCore", "RelationNumaNode", "RelationCache",
                                        "RelationProcessorPackage", "RelationGroup"};
    // Clamping maps an out-of-range value to the nearest name instead of reading past the array.
    return names[std::clamp(v, 0, 4)];
}
const char* CacheTypeName(int v) {
    static const char* const names[] = {"CacheUnified", "CacheInstruction", "CacheData", "CacheTrace"};
    return names[std::clamp(v, 0, 3)];
}

}  // namespace

void CCPUInsDetect::GetProcessVendorName(CString& vendor) {
    uint32_t r[4];
    Cpuid(0, 0, r);
    char text[1000] = {};
    // CPUID leaf 0 spreads the text over EBX, EDX, ECX in that order, hence indexes 1, 3, 2. The
    // zeroed rest of the array terminates the string.
    std::memcpy(text, &r[1], 4);
    std::memcpy(text + 4, &r[3], 4);
    std::memcpy(text + 8, &r[2], 4);
    vendor = CString(text);
}

void CCPUInsDetect::GetProcessBrandName(CHashObject_String& brand) {
    char* buf = brand.GetBuffer(1000);
    uint32_t r[4];
    Cpuid(0x80000000u, 0, r);
    // The text lies in three leaves, 0x80000002 to 0x80000004, 16 bytes each, so the extended
    // range has to reach the last of them.
    MY_ASSERT(r[0] >= 0x80000004u);
    for (uint32_t k = 0; k < 3; ++k) {
        Cpuid(0x80000002u + k, 0, r);
        std::memcpy(buf + 16 * k, r, 16);
    }
    // The three copies fill bytes 0 to 47, and a full-length text brings no terminator of its own.
    buf[48] = 0;
}

int CCPUInsDetect::SSELevelFromFeatures(uint32_t ecx, uint32_t edx) {
    // The order is the level order: SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2. Counting stops at the
    // first clear flag, so EDX 0x06000000 with ECX 0x00100201 gives level 4: SSE4.2 is set, but
    // SSE4.1 is not.
    const bool flags[6] = {((edx >> 25) & 1u) != 0, ((edx >> 26) & 1u) != 0, ((ecx >> 0) & 1u) != 0,
                           ((ecx >> 9) & 1u) != 0,  ((ecx >> 19) & 1u) != 0, ((ecx >> 20) & 1u) != 0};
    int level = 0;
    while (level < 6 && flags[level]) ++level;
    return level;
}

int CCPUInsDetect::GetSSESupportLevel() {
    uint32_t r[4];
    Cpuid(1, 0, r);
    // The operating-system probe of the original platform (one SSE instruction
    // under a fault guard) has no counterpart: every x86-64 Linux kernel saves
    // the SSE state.
    const int level = SSELevelFromFeatures(r[2], r[3]);
    MY_ASSERT(level != 0);
    return level;
}

int CCPUInsDetect::AVXLevelFromFeatures(int avx, int avx2, int osxsave, uint64_t xcr0) {
    int level = 0;
    // AVX2 counts only together with AVX. With all three flags 1, an XCR0 of 7 gives level 2,
    // while 3 lacks bit 2 and gives 0.
    if (avx == 1) level = avx2 == 1 ? 2 : 1;
    // Bits 1 (SSE state) and 2 (AVX state) of XCR0 say that the kernel saves
    // the registers; without them an AVX instruction faults.
    if (osxsave != 1 || (xcr0 & 6u) != 6u) return 0;
    return level;
}

int CCPUInsDetect::GetAVXSupportLevel() {
    // The code 0x10081B decodes to leaf 1, sub-leaf 0, ECX, one bit at position 27. The two codes
    // below name bit 28 of the same register (AVX) and leaf 7, EBX, bit 5 (AVX2).
    const int osxsave = static_cast<int>(ReadCpuidField(0x10081B));
    // XGETBV is legal only once OSXSAVE is set. The processor's supported-state
    // field (leaf 0Dh) says what the hardware could save, not what the kernel
    // enabled, so the enabled mask is read from XCR0 itself.
    const uint64_t xcr0 = osxsave == 1 ? ReadXcr0() : 0;
    return AVXLevelFromFeatures(static_cast<int>(ReadCpuidField(0x10081C)),
                                static_cast<int>(ReadCpuidField(0x700405)), osxsave, xcr0);
}

void CCPUInsDetect::DecodeCpuidField(uint32_t code, uint32_t& leaf, uint32_t& subLeaf, int& reg, int& width,
                                     int& lowBit) {
    // The top four bits stay in place to select the leaf range, and bits 20 to 27 give the low
    // byte of the leaf. Width is stored minus one, so five bits cover 1 to 32.
    leaf = (code & 0xF0000000u) | ((code >> 20) & 0xFFu);
    subLeaf = (code >> 12) & 0xFFu;
    reg = static_cast<int>((code >> 10) & 3u);
    width = static_cast<int>((code >> 5) & 31u) + 1;
    lowBit = static_cast<int>(code & 31u);
}

uint32_t CCPUInsDetect::ReadCpuidField(uint32_t code) {
    uint32_t leaf, subLeaf;
    int reg, width, lowBit;
    DecodeCpuidField(code, leaf, subLeaf, reg, width, lowBit);
    // Some processors answer a too-high basic leaf with the data of their highest one, which would
    // look like real feature bits.
    if (MaxLeafOfRange(leaf) < leaf) return 0;
    uint32_t r[4];
    Cpuid(leaf, subLeaf, r);
    const uint64_t v = static_cast<uint64_t>(r[reg]) >> lowBit;
    // The mask is built in 64 bits, since shifting a 32-bit 1 by 32 would be undefined.
    return static_cast<uint32_t>(width >= 32 ? v : (v & ((1ull << width) - 1)));
}

unsigned long CCPUInsDetect::CountSetBits(ULONGLONG mask) {
    unsigned long n = 0;
    for (int i = 63; i >= 0; --i) n += static_cast<unsigned long>((static_cast<uint64_t>(mask) >> i) & 1u);
    return n;
}

int CCPUInsDetect::CountFromSystemFolder(const char* systemFolder, int& nPackages, int& nCores,
                                         int& nLogicalProcessors, std::string* report) {
    // Clearing the counts first makes the early return below leave zeros. The totals are later
    // built up by increments, so they must start at 0. systemFolder must not be null.
    nPackages = nCores = nLogicalProcessors = 0;
    const std::string cpuRoot = std::string(systemFolder) + "/cpu";
    std::vector<int> cpus;
    std::string text;
    if (ReadFileText(cpuRoot + "/online", text)) cpus = ParseCpuList(text);
    if (cpus.empty()) {
        if (DIR* d = ::opendir(cpuRoot.c_str())) {
            while (dirent* e = ::readdir(d)) {
                int n = 0;
                char tail = 0;
                // The extra %c rejects names with a tail: "cpu12" converts one item and is taken,
                // "cpu0x" converts two, and "cpufreq" none. Directory order is arbitrary, hence
                // the sort afterwards.
                if (std::sscanf(e->d_name, "cpu%d%c", &n, &tail) == 1) cpus.push_back(n);
            }
            ::closedir(d);
        }
        std::sort(cpus.begin(), cpus.end());
    }
    // This return leaves report untouched.
    if (cpus.empty()) return 0;

    // Cores are (package, core id) pairs; caches are told apart by level,
    // type and the processors that share them.
    std::vector<std::pair<std::pair<long long, long long>, std::vector<int>>> cores;
    std::vector<std::pair<long long, std::vector<int>>> packages;
    std::vector<TopoEntry> caches;
    std::set<std::tuple<int, int, std::string>> seenCaches;
    for (int c : cpus) {
        const std::string base = cpuRoot + "/cpu" + std::to_string(c);
        long long pkg = 0, core = c;
        ReadFileInt(base + "/topology/physical_package_id", pkg);
        // Without a core id the processor counts as a core of its own. The reset is needed because
        // a failed parse may have overwritten core with 0.
        if (!ReadFileInt(base + "/topology/core_id", core)) core = c;
        auto key = std::make_pair(pkg, core);
        auto it = std::find_if(cores.begin(), cores.end(), [&](auto& e) { return e.first == key; });
        if (it == cores.end()) cores.push_back({key, {c}});
        else it->second.push_back(c);
        auto pt = std::find_if(packages.begin(), packages.end(), [&](auto& e) { return e.first == pkg; });
        if (pt == packages.end()) packages.push_back({pkg, {c}});
        else pt->second.push_back(c);

        for (int k = 0; k < 16; ++k) {
            const std::string ib = base + "/cache/index" + std::to_string(k);
            long long level = 0;
            // Cache folders are numbered from index0 without gaps, so the first one lacking a
            // readable level ends the list.
            if (!ReadFileInt(ib + "/level", level)) break;
            std::string type, shared, sizeText;
            ReadFileText(ib + "/type", type);
            // With no sharing list the cache is taken as private to this processor.
            if (!ReadFileText(ib + "/shared_cpu_list", shared)) shared = std::to_string(c);
            const int typeValue = type == "Instruction" ? 1 : type == "Data" ? 2 : 0;
            // Every processor sharing a cache lists it again: an L3 shared by "0-7" turns up eight
            // times and is kept once. Type in the key keeps a core's L1 data and instruction
            // caches apart.
            if (!seenCaches.insert({static_cast<int>(level), typeValue, shared}).second) continue;
            TopoEntry e;
            e.relationship = 2;
            std::vector<int> sharedCpus = ParseCpuList(shared);
            e.mask = MaskOf(sharedCpus);
            e.logical = static_cast<int>(sharedCpus.size());
            e.level = static_cast<int>(level);
            e.type = typeValue;
            long long v = 0;
            if (ReadFileInt(ib + "/ways_of_associativity", v)) e.associativity = static_cast<int>(v & 0xFF);
            if (ReadFileInt(ib + "/coherency_line_size", v)) e.lineSize = static_cast<int>(v & 0xFFFF);
            if (ReadFileText(ib + "/size", sizeText)) {
                unsigned long long s = std::strtoull(sizeText.c_str(), nullptr, 10);
                // The suffix scales the number, so "32K" becomes 32768.
                if (sizeText.find('K') != std::string::npos) s <<= 10;
                if (sizeText.find('M') != std::string::npos) s <<= 20;
                e.size = static_cast<uint32_t>(s);
            }
            // Packs the fields from the low end as the Windows cache descriptor lays them out:
            // level, associativity, line size, size. Level 1, 8 ways, 64-byte lines and 32 KiB
            // give 0x0000800000400801.
            e.word0 = static_cast<uint64_t>(e.level & 0xFF) | (static_cast<uint64_t>(e.associativity & 0xFF) << 8) |
                      (static_cast<uint64_t>(e.lineSize & 0xFFFF) << 16) | (static_cast<uint64_t>(e.size) << 32);
            e.word1 = static_cast<uint64_t>(e.type);
            caches.push_back(e);
        }
    }

    std::vector<TopoEntry> entries;
    for (auto& c : cores) {
        TopoEntry e;
        e.relationship = 0;
        e.mask = MaskOf(c.second);
        e.logical = static_cast<int>(c.second.size());
        e.word0 = e.logical > 1 ? 1 : 0;  // the core's flags: 1 when its processors share it
        entries.push_back(e);
    }
    entries.insert(entries.end(), caches.begin(), caches.end());
    for (auto& p : packages) {
        TopoEntry e;
        e.relationship = 3;
        e.mask = MaskOf(p.second);
        e.logical = static_cast<int>(p.second.size());
        entries.push_back(e);
    }
    for (int n = 0; n < 1024; ++n) {
        if (!ReadFileText(std::string(systemFolder) + "/node/node" + std::to_string(n) + "/cpulist", text)) {
            // A missing node0 is tolerated, but the first missing number after it ends the scan. A
            // node with an empty processor list still gets an entry, with mask 0.
            if (n > 0) break;
            continue;
        }
        TopoEntry e;
        e.relationship = 1;
        std::vector<int> nodeCpus = ParseCpuList(text);
        e.mask = MaskOf(nodeCpus);
        e.logical = static_cast<int>(nodeCpus.size());
        e.word0 = static_cast<uint64_t>(n);
        entries.push_back(e);
    }

    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TopoEntry& e = entries[i];
        // The cast matches the signed 64-bit format, so a mask that includes processor 63 shows as
        // a negative decimal beside its hexadecimal form.
        const long long m = static_cast<long long>(e.mask);
        out += AFormat("SYSTEM_LOGICAL_PROCESSOR_INFORMATION[%d]\n", static_cast<int>(i));
        out += AFormat("\t.ProcessorMask:\t0x%.16I64X\t//%I64d\n", m, m);
        out += AFormat("\t.Relationship:\t%d\t//%s\n", e.relationship, RelationName(e.relationship));
        const long long w[2] = {static_cast<long long>(e.word0), static_cast<long long>(e.word1)};
        for (int k = 0; k < 2; ++k) out += AFormat("\t.Reserved[%d]:\t//0x%.16I64X\t%I64d\n", k, w[k], w[k]);
        if (e.relationship == 2) {
            out += AFormat("\t.Cache.Level:\t%u\n", static_cast<unsigned>(e.level));
            out += AFormat("\t.Cache.Associativity:\t0x%.2X\t//%u\n", e.associativity, e.associativity);
            out += AFormat("\t.Cache.LineSize:\t0x%.4X\t//%u\n", e.lineSize, e.lineSize);
            out += AFormat("\t.Cache.Size:\t0x%.8X\t//%u\n", e.size, e.size);
            out += AFormat("\t.Cache.Type:\t%d\t//%s\n", e.type, CacheTypeName(e.type));
        }
    }
    int numa = 0, l1 = 0, l2 = 0, l3 = 0;
    for (const TopoEntry& e : entries) {
        switch (e.relationship) {
            case 0:
                ++nCores;
                // Counted per processor, not from the mask, so machines with
                // more than 64 processors are counted whole.
                nLogicalProcessors += e.logical;
                break;
            case 1: ++numa; break;
            case 2:
                // Data and instruction caches both count as L1, so four cores with separate ones
                // give 8. Other levels appear in the table but not in the summary.
                if (e.level == 1) ++l1;
                else if (e.level == 2) ++l2;
                else if (e.level == 3) ++l3;
                break;
            case 3: ++nPackages; break;
            default: out += "\nError: Unsupported LOGICAL_PROCESSOR_RELATIONSHIP value.\n"; break;
        }
    }
    out += "\nGetLogicalProcessorInformation results:\n";
    out += AFormat("Number of NUMA nodes: %d\n", numa);
    out += AFormat("Number of physical processor packages: %d\n", nPackages);
    out += AFormat("Number of processor cores: %d\n", nCores);
    out += AFormat("Number of logical processors: %d\n", nLogicalProcessors);
    out += AFormat("Number of processor L1/L2/L3 caches: %d/%d/%d\n", l1, l2, l3);
    if (report) *report = std::move(out);
    return 1;
}

void CCPUInsDetect::GetCPUNumCountInformation(int& nPackages, int& nCores, int& nLogicalProcessors) {
    std::string report;
    if (!CountFromSystemFolder("/sys/devices/system", nPackages, nCores, nLogicalProcessors, &report)) {
        // No topology to read (a container without /sys): the online count
        // still sizes the pools.
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf returns -1 on failure, which becomes 0 here. Packages and cores keep the zeros
        // set by the failed count.
        nLogicalProcessors = n > 0 ? static_cast<int>(n) : 0;
        report = AFormat("no processor topology; %d logical processors online\n", nLogicalProcessors);
    }
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, report.c_str());
}
