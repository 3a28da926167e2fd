// The export surface of libAxisLink.so: the flat functions under their plain
// names, the exported class's members, and nothing else of the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"

namespace {

TEST(FlatSurface, TheLibraryExportsOnlyTheFlatFunctionsAndTheExportedClass) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ZR_Controler::ReleaseDevice), &info), 0);
    const std::string command = std::string("nm -D --defined-only '") + info.dli_fname + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> plain;
    std::set<std::string> others;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[4000];
        if (std::sscanf(line, "%63s %7s %3999s", address, type, name) != 3) continue;
        const std::string symbol = name;
        if (symbol.rfind("_Z", 0) == 0) {
            if (symbol.find("18DEZUvavevUzavurodu") == std::string::npos) others.insert(symbol);
        } else {
            plain.insert(symbol);
            EXPECT_EQ(std::string(type), "T") << symbol;
        }
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_TRUE(others.empty()) << "first foreign symbol: " << (others.empty() ? "" : *others.begin());
    std::set<std::string> table = {"InitDevice_PC_Local_Controler", "InitDevice_ARM_Local_Controler", "ReleaseDevice"};
    for (const auto& [name, text] : FlatSignatures()) table.insert(name);
    EXPECT_EQ(table.size(), 338u);
    for (const std::string& symbol : plain) EXPECT_TRUE(table.count(symbol)) << symbol << " is exported but no flat function";
    // Every flat function is exported.
    EXPECT_EQ(plain.size(), 338u);
}

}  // namespace
