// The BLAS worker pool: a program that loads ZR_BaseKit runs its BLAS on the
// calling thread and holds no pool, whatever size the BLAS library gave it.
#include "basekit/matrix/blasthreads.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "basekit/matrix/matrix.h"
#include "testsupport/childprocess.h"

namespace {

int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Child mode: writes its thread count after the library loaded and again
// after products large enough that a threaded BLAS would split them.
TEST(BlasThreadsChild, ReportsItsThreads) {
    const char* out = std::getenv("ZR_TEST_BLAS_THREADS_OUT");
    if (out == nullptr) GTEST_SKIP() << "runs only as a child of the pool test";
    // A thread of the test's own, ended before counting: the thread sanitizer
    // starts its background thread with a process's first thread, which would
    // otherwise come only where BLAS started its pool.
    std::thread([] {}).join();
    const int atStart = ThreadsOfThisProcess();
    CMatrix a;
    a.CreateMatrix(300, 300);
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 300; ++c) a(r, c) = r == c ? 300.0 : 1.0 / (1 + r + c);
    const CMatrix p = a * a;
    const CMatrix inv = a.GetInvertMatrix();
    const CMatrix one = a * inv;
    EXPECT_NEAR(one(17, 17), 1.0, 1e-12);
    EXPECT_NEAR(one(17, 4), 0.0, 1e-12);
    EXPECT_GT(p(0, 0), 90000.0);
    EXPECT_TRUE(BlasOnCallingThread());
    std::ofstream(out) << atStart << ' ' << ThreadsOfThisProcess() << '\n';
}

// The library's default pool (one worker per processor: the setting empty),
// a pool the user sized, and no pool at all leave the same threads: none of
// BLAS's own, before and after BLAS work.
TEST(BlasThreads, NoWorkerPoolWhateverTheLibrarysSetting) {
    char folder[] = "/tmp/zr_files_blas_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string out = std::string(folder) + "/threads.txt";
    auto threadsWith = [&](const std::string& setting) {
        std::remove(out.c_str());
        const pid_t child = zrtest::SpawnSelf("BlasThreadsChild.ReportsItsThreads",
                                              {"ZR_TEST_BLAS_THREADS_OUT=" + out, setting});
        EXPECT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << setting;
        std::ifstream in(out);
        std::string counts;
        std::getline(in, counts);
        return counts;
    };
    const std::string none = threadsWith("OPENBLAS_NUM_THREADS=1");
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(threadsWith("OPENBLAS_NUM_THREADS="), none) << "the default pool, " << sysconf(_SC_NPROCESSORS_ONLN)
                                                          << " processors";
    EXPECT_EQ(threadsWith("OPENBLAS_NUM_THREADS=3"), none);
    std::remove(out.c_str());
    rmdir(folder);
}

}  // namespace
