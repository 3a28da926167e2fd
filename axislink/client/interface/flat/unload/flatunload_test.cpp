// Unloading libAxisLink.so while its global controller lives: the library's
// application object deletes the controller, whose workers end first, so no
// thread of the library outlives its code. The program loads the library
// itself (it is not linked against it), so dlclose really unloads it.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "testsupport/childprocess.h"

namespace {

std::set<std::string> Threads() {
    std::set<std::string> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return ids;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(dir);
    return ids;
}

TEST(FlatUnload, UnloadingTheLibraryEndsEveryThreadOfTheController) {
    void* library = dlopen(AXISLINK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Init = void (*)(int, char16_t*);
    using Release = void (*)();
    auto init = reinterpret_cast<Init>(dlsym(library, "InitDevice_PC_Local_Controler"));
    auto release = reinterpret_cast<Release>(dlsym(library, "ReleaseDevice"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(release, nullptr);
    // A first controller released by hand leaves only process-wide workers.
    init(0, nullptr);
    release();
    const std::set<std::string> workers = Threads();
    init(0, nullptr);
    const std::set<std::string> live = Threads();
    std::set<std::string> own;  // the threads of the live controller
    for (const std::string& t : live)
        if (!workers.count(t)) own.insert(t);
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(AXISLINK_SO, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    const std::set<std::string> after = Threads();
    for (const std::string& t : own) EXPECT_FALSE(after.count(t)) << "thread " << t << " of the controller outlived the library";
    for (const std::string& t : after) EXPECT_TRUE(workers.count(t)) << "thread " << t << " appeared";
}

// Loaded again after it was unloaded, the library works as at its first
// load: what it entered in the registries of the class library that stays
// loaded must not refer to its unloaded code or data. A fault would end the
// process, so the rounds run in a child of this program.
TEST(FlatUnload, TheLibraryLoadsAndWorksAgainAfterItWasUnloaded) {
    const pid_t child = zrtest::SpawnSelf("FlatUnloadChild.LoadUseAndUnloadTwice", {"ZR_FLAT_UNLOAD_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(FlatUnloadChild, LoadUseAndUnloadTwice) {
    if (!std::getenv("ZR_FLAT_UNLOAD_CHILD"))
        GTEST_SKIP() << "runs as the child of FlatUnload.TheLibraryLoadsAndWorksAgainAfterItWasUnloaded";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        void* library = dlopen(AXISLINK_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto init = reinterpret_cast<void (*)(int, char16_t*)>(dlsym(library, "InitDevice_PC_Local_Controler"));
        auto release = reinterpret_cast<void (*)()>(dlsym(library, "ReleaseDevice"));
        auto setPoints = reinterpret_cast<void (*)(int, double*, int, int)>(dlsym(library, "SetPositionPoints"));
        auto getPoints = reinterpret_cast<void (*)(int, double*&, int&, int&)>(dlsym(library, "GetPositionPoints"));
        ASSERT_TRUE(init && release && setPoints && getPoints);
        init(0, nullptr);
        double points[4] = {1, 2, 3, 4.0 + round};
        setPoints(3, points, 2, 2);
        double* got = nullptr;
        int dem = 0, count = 0;
        getPoints(3, got, dem, count);
        ASSERT_EQ(dem * count, 4);
        EXPECT_EQ(got[3], 4.0 + round);
        release();
        EXPECT_EQ(dlclose(library), 0);
        EXPECT_EQ(dlopen(AXISLINK_SO, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    }
}

}  // namespace
