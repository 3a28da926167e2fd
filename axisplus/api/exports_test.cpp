// The export surface of libAxisPlus.so: exactly the rows of the export
// table, each of its row's type, and a library that loads and unloads
// cleanly.
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <type_traits>

#include "axisplus/api/axisplus_api.h"

namespace {

// Every function's address is a pointer of its row's type.
#define ZR_EXPORT(linkage, result, name, params, scope, frame, threshold)                   \
    static_assert(std::is_same_v<decltype(&ZR_Controler_Extend::name), result(*) params>, \
                  #name " differs from its row");
#include "axisplus/api/exports.def"
#undef ZR_EXPORT

struct Row {
    const char* name;
    bool plain;
};
const Row kRows[] = {
#define ZR_EXPORT(linkage, result, name, params, scope, frame, threshold) {#name, std::string_view(#linkage) == "PLAIN"},
#include "axisplus/api/exports.def"
#undef ZR_EXPORT
};

std::string Demangle(const std::string& symbol) {
    int status = 0;
    char* text = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : symbol;
    std::free(text);
    return out;
}

TEST(ExportSurface, TheLibraryExportsExactlyTheTable) {
    const std::string command = std::string("nm -D --defined-only '") + ZR_AXISPLUS_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[4000];
        if (std::sscanf(line, "%63s %7s %3999s", address, type, name) != 3) continue;
        exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    std::set<std::string> expected;
    for (const Row& row : kRows) {
        if (row.plain) {
            expected.insert(row.name);
            continue;
        }
        // A namespace function: its decorated name demangles to the qualified name.
        bool found = false;
        for (const std::string& s : exported)
            if (Demangle(s).rfind(std::string("ZR_Controler_Extend::") + row.name + "(", 0) == 0) {
                expected.insert(s);
                found = true;
            }
        EXPECT_TRUE(found) << row.name;
    }
    EXPECT_EQ(exported, expected);
}

// The encoder, analog-input, batch-getter and data-input entries are
// looked up by their plain names (a program that loads the library by hand
// names no C++ decoration); the whole list, so that a row turned into a
// namespace function shows here and not only in the table.
TEST(ExportSurface, TheEncoderAndDataInEntriesResolveByPlainName) {
    void* lib = dlopen(ZR_AXISPLUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"Encoder_Set_TrigOutput_Ex", "Encoder_Get_TrigState", "Encoder_Clear_TrigOutput", "Encoder_BatchGet_Value",
          "Axis_BatchGet_Cur_Vel", "Axis_BatchGet_Target_Pos", "Axis_BatchGet_SoftLimit_State",
          "Axis_BatchGet_SensorLimit_State", "AnalogIn_Init", "AnalogIn_Read_Value", "AnalogIn_Get_DataIn_Channel",
          "Get_Axis_Slave_Bind_State", "PID_DATAIN_TO_AXIS"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Every plain row resolves the same way.
    for (const Row& row : kRows) {
        if (row.plain) {
            EXPECT_NE(dlsym(lib, row.name), nullptr) << row.name;
        }
    }
    EXPECT_EQ(dlclose(lib), 0);
}

int TaskCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

TEST(ExportSurface, LoadCallAndUnloadAHundredTimes) {
    const int tasks = TaskCount();
    long rssAfterFirst = 0;
    for (int i = 0; i < 100; ++i) {
        void* lib = dlopen(ZR_AXISPLUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto stop = reinterpret_cast<void (*)()>(dlsym(lib, "Stop_Buffer_Sync"));
        ASSERT_NE(stop, nullptr);
        stop();
        ASSERT_EQ(dlclose(lib), 0);
        if (i == 0) rssAfterFirst = ResidentKb();
    }
    EXPECT_EQ(TaskCount(), tasks);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed blocks in its quarantine, so the
    // resident size grows without a leak; its leak checker guards this build.
    (void)rssAfterFirst;
#else
    EXPECT_LT(ResidentKb() - rssAfterFirst, 20 * 1024) << "memory grows with each load";
#endif
}

int MappingCount() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line)) ++n;
    return n;
}

// Unloading joins the fork pools' threads. The probe library is libAxisPlus.so's
// objects plus one forked export: each round loads it, runs a forked call
// (its body on a worker thread of the library), unloads it and checks that
// it is really gone, so the pool's end ran. A worker still running in the
// unmapped code would crash the loop; one left unjoined keeps its stack
// mapped, so the mapping count would grow with every round.
TEST(ExportSurface, LoadForkAndUnloadAHundredTimes) {
    const int tasks = TaskCount();
    int mapsAfterFirst = 0;
    for (int i = 0; i < 100; ++i) {
        void* lib = dlopen(ZR_AXISPLUS_FORKPROBE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto stop = reinterpret_cast<void (*)()>(dlsym(lib, "Stop_Buffer_Sync"));
        auto run = reinterpret_cast<int (*)(int, int*)>(dlsym(lib, "ZR_ForkProbe_Run"));
        ASSERT_NE(stop, nullptr);
        ASSERT_NE(run, nullptr);
        stop();
        int bodyTid = 0;
        ASSERT_EQ(run(i, &bodyTid), i + 1);
        ASSERT_NE(bodyTid, 0);
        ASSERT_NE(bodyTid, static_cast<int>(gettid()));
        ASSERT_EQ(dlclose(lib), 0);
        ASSERT_EQ(dlopen(ZR_AXISPLUS_FORKPROBE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
        if (i == 0) mapsAfterFirst = MappingCount();
    }
    EXPECT_EQ(TaskCount(), tasks);
    EXPECT_LT(MappingCount() - mapsAfterFirst, 20) << "a worker's stack stays mapped after unload";
}

}  // namespace
