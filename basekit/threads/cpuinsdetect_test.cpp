/*
 * Checks processor detection from three sides. A made-up system folder with a known layout is
 * written under /tmp and counted, so the expected numbers hold on whatever machine runs the test.
 * The real machine is then checked only against bounds and the system's own processor count. The
 * rules that turn feature bits into levels take plain numbers, so processors other than the
 * present one can be tried.
 */
#include "basekit/threads/cpuinsdetect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "basekit/hashstore/hashobject.h"

namespace {

// ASSERT_* needs a function that returns void, and its failure leaves only this helper, not the
// calling test. The path must hold a '/' and no single quote, because its folder part goes quoted
// into a shell command.
void WriteFile(const std::string& path, const std::string& text) {
    std::string dir = path.substr(0, path.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// A system folder of one package, 4 cores, 2 processors per core (cpu k and
// k+4 share core k), per-core L1 data + instruction and L2, one shared L3.
std::string MakeTopology() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/zr_cpu_XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    WriteFile(root + "/cpu/online", "0-7\n");
    for (int c = 0; c < 8; ++c) {
        std::string b = root + "/cpu/cpu" + std::to_string(c);
        // Processor 6 gives core 2 and the sibling list "2,6", the same text that processor 2
        // writes.
        const int core = c % 4;
        const std::string sib = std::to_string(core) + "," + std::to_string(core + 4);
        WriteFile(b + "/topology/physical_package_id", "0\n");
        WriteFile(b + "/topology/core_id", std::to_string(core) + "\n");
        const char* types[] = {"Data", "Instruction", "Unified", "Unified"};
        const int levels[] = {1, 1, 2, 3};
        const char* sizes[] = {"32K", "32K", "1024K", "16384K"};
        for (int k = 0; k < 4; ++k) {
            std::string ib = b + "/cache/index" + std::to_string(k);
            WriteFile(ib + "/level", std::to_string(levels[k]) + "\n");
            WriteFile(ib + "/type", std::string(types[k]) + "\n");
            WriteFile(ib + "/size", std::string(sizes[k]) + "\n");
            WriteFile(ib + "/ways_of_associativity", "8\n");
            WriteFile(ib + "/coherency_line_size", "64\n");
            // Each cache is described once under every processor that shares it, so a correct
            // count has to merge these repeats.
            WriteFile(ib + "/shared_cpu_list", k == 3 ? "0-7\n" : sib + "\n");
        }
    }
    WriteFile(root + "/node/node0/cpulist", "0-7\n");
    return root;
}

TEST(CpuInsDetect, CountsAFourCoreTwoWaySmtPackage) {
    const std::string root = MakeTopology();
    // No valid count is -1, so a result left unwritten fails below.
    int packages = -1, cores = -1, logical = -1;
    std::string report;
    ASSERT_EQ(CCPUInsDetect::CountFromSystemFolder(root.c_str(), packages, cores, logical, &report), 1);
    EXPECT_EQ(packages, 1);
    EXPECT_EQ(cores, 4);
    EXPECT_EQ(logical, 8);
    // Four cores with separate data and instruction caches give 8 L1, one L2 per core gives 4, and
    // the shared L3 counts once although eight folders list it.
    EXPECT_NE(report.find("Number of processor L1/L2/L3 caches: 8/4/1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Number of NUMA nodes: 1\n"), std::string::npos);
    // The first entry is core 0 with processors 0 and 4.
    EXPECT_EQ(report.rfind("SYSTEM_LOGICAL_PROCESSOR_INFORMATION[0]\n"
                           "\t.ProcessorMask:\t0x0000000000000011\t//17\n"
                           "\t.Relationship:\t0\t//RelationProcessorCore\n",
                           0),
              0u)
        << report;
    // 32K is 32 * 1024 = 32768 bytes, or 0x8000.
    EXPECT_NE(report.find("\t.Cache.Size:\t0x00008000\t//32768\n\t.Cache.Type:\t2\t//CacheData\n"), std::string::npos);
    // The checks after the count are EXPECT, so a mismatch there still reaches this removal.
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(CpuInsDetect, MissingFolderCountsNothing) {
    // Starting from 1 shows that a failed count also clears its outputs.
    int p = 1, c = 1, l = 1;
    EXPECT_EQ(CCPUInsDetect::CountFromSystemFolder("/nonexistent_zr", p, c, l, nullptr), 0);
    EXPECT_EQ(p + c + l, 0);
}

TEST(CpuInsDetect, ThisMachine) {
    CCPUInsDetect d;
    int p = 0, c = 0, l = 0;
    d.GetCPUNumCountInformation(p, c, l);
    EXPECT_EQ(l, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(c, 1);
    EXPECT_GE(p, 1);
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline.
    EXPECT_GE(d.GetSSESupportLevel(), 2);
    const int avx = d.GetAVXSupportLevel();
    EXPECT_GE(avx, 0);
    EXPECT_LE(avx, 2);
    CString vendor;
    d.GetProcessVendorName(vendor);
    // CPUID leaf 0 returns the vendor as three registers of 4 characters.
    EXPECT_EQ(vendor.GetLength(), 12);
    CHashObject_String brand;
    d.GetProcessBrandName(brand);
    EXPECT_GT(brand.GetLength(), 0);
    // The brand comes from three CPUID leaves of 16 bytes each.
    EXPECT_LE(brand.GetLength(), 48);
#endif
}

TEST(CpuInsDetect, LevelRulesAndBits) {
    EXPECT_EQ(CCPUInsDetect::CountSetBits(0), 0u);
    EXPECT_EQ(CCPUInsDetect::CountSetBits(~0ull), 64u);
    EXPECT_EQ(CCPUInsDetect::CountSetBits((1ull << 63) | 1u), 2u);

    const uint32_t sse = 1u << 25, sse2 = 1u << 26;  // EDX
    EXPECT_EQ(CCPUInsDetect::SSELevelFromFeatures(0, 0), 0);
    EXPECT_EQ(CCPUInsDetect::SSELevelFromFeatures(0, sse | sse2), 2);
    // ECX bits 0, 9, 19 and 20 are SSE3, SSSE3, SSE4.1 and SSE4.2, which raise level 2 to 6 one by
    // one.
    EXPECT_EQ(CCPUInsDetect::SSELevelFromFeatures((1u << 0) | (1u << 9) | (1u << 19) | (1u << 20), sse | sse2), 6);
    // A missing level stops the climb even when higher flags are set.
    EXPECT_EQ(CCPUInsDetect::SSELevelFromFeatures((1u << 0) | (1u << 19) | (1u << 20), sse | sse2), 3);

    // The last argument is a bit mask: 7 includes bit 2, the AVX register state, while 3 lacks it
    // and yields level 0 below.
    EXPECT_EQ(CCPUInsDetect::AVXLevelFromFeatures(1, 1, 1, 7), 2);
    EXPECT_EQ(CCPUInsDetect::AVXLevelFromFeatures(1, 0, 1, 7), 1);
    EXPECT_EQ(CCPUInsDetect::AVXLevelFromFeatures(0, 1, 1, 7), 0);
    EXPECT_EQ(CCPUInsDetect::AVXLevelFromFeatures(1, 1, 1, 3), 0);  // kernel does not save the AVX state
    EXPECT_EQ(CCPUInsDetect::AVXLevelFromFeatures(1, 1, 0, 7), 0);

    // In these codes bits 0-4 hold the lowest bit, bits 5-9 the width less one, and bits 10-11 the
    // register (0 to 3 for EAX to EDX). 0x10081C thus reads as leaf 1, ECX, one bit at 28; in
    // 0xD003E0 the width field is 31, so 32 bits.
    struct Case { uint32_t code, leaf, sub; int reg, width, low; } cases[] = {
        {0x10081C, 1, 0, 2, 1, 28}, {0x700405, 7, 0, 1, 1, 5}, {0x10081B, 1, 0, 2, 1, 27},
        {0xD003E0, 0xD, 0, 0, 32, 0}, {0x80100C00u, 0x80000001u, 0, 3, 1, 0}};
    for (const Case& c : cases) {
        uint32_t leaf, sub;
        int reg, width, low;
        CCPUInsDetect::DecodeCpuidField(c.code, leaf, sub, reg, width, low);
        EXPECT_EQ(leaf, c.leaf) << std::hex << c.code;
        EXPECT_EQ(sub, c.sub);
        EXPECT_EQ(reg, c.reg);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(low, c.low);
    }
}

}  // namespace
