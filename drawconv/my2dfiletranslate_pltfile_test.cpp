#include "drawconv/my2dfiletranslate_pltfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "basekit/system/myfindfile.h"
#include "drawconv/my2dfiletranslate.h"
#include "drawconv/plt/pltfolder_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/scopedenv.h"

namespace fs = std::filesystem;

namespace {

using t2DCurve = IC_My2DFileTranslate::t2DCurve;

const char kSquare[] = "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;";

class PltAdapterTest : public WorkFolderTest {
protected:
    // A caller's file outside the work folder.
    std::string Source(const std::string& name, const std::string& text) {
        const std::string p = m_root + "/in/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static CMyStringW W(const std::string& s) { return MyPathFromSystem(s.c_str()); }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    static CMyArray<t2DCurve> Stale() {
        CMyArray<t2DCurve> c;
        c.Add(t2DCurve{});
        return c;
    }
};

TEST_F(PltAdapterTest, ReadsASquareThroughTheWorkFolderInMillimetres) {
    C_My2DFileTranslate_PltFile a;
    ASSERT_TRUE(a.OwnsWorkFolder());
    const std::string src = Source("square.plt", kSquare);
    CMyArray<t2DCurve> curves = Stale();
    ASSERT_EQ(a.GetAllCurves(W(src), curves, 0), 1) << a.LastFailure();
    ExpectSquareMm(curves);
    EXPECT_EQ(Read(src), kSquare);  // the caller's file is only copied
    EXPECT_EQ(Read(m_work + "old/square.plt"), kSquare);
    // Option 1: 275 units to the millimetre.
    ASSERT_EQ(a.GetAllCurves(W(src), curves, 1), 1) << a.LastFailure();
    EXPECT_NEAR(curves[0].cPoints[1].m_Val[0], 4000.0 / 275, 1e-9);
    // No hidden copy is left behind.
    for (const auto& e : fs::directory_iterator(m_work))
        EXPECT_NE(e.path().filename().string().rfind(".zr_drop_", 0), 0u) << e.path();
}

TEST_F(PltAdapterTest, RefusalsEmptyTheDrawingAndCopyNothing) {
    C_My2DFileTranslate_PltFile a;
    int polls = 0;
    a.SetSleep([&](int ms) {
        EXPECT_EQ(ms, 100);
        ++polls;
    });
    for (const char* name : {"x.DXF", "x.Dxf", "x.dxf"}) {
        CMyArray<t2DCurve> curves = Stale();
        EXPECT_EQ(a.GetAllCurves(W(Source(name, "0\nEOF\n")), curves, 0), 0) << name;
        EXPECT_EQ(curves.GetSize(), 0);
        EXPECT_FALSE(fs::exists(m_work + name));
    }
    EXPECT_EQ(polls, 0);
    // A missing file: the copy fails at once.
    CMyArray<t2DCurve> curves = Stale();
    EXPECT_EQ(a.GetAllCurves(W(m_root + "/in/missing.plt"), curves, 0), 0);
    EXPECT_EQ(curves.GetSize(), 0);
    EXPECT_EQ(polls, 0);
    // A file the transmitter does not take: 0 after the whole poll, the copy stays.
    const std::string txt = Source("notes.txt", kSquare);
    EXPECT_EQ(a.GetAllCurves(W(txt), curves, 0), 0);
    EXPECT_EQ(polls, 100);
    EXPECT_EQ(Read(m_work + "notes.txt"), kSquare);
    // A second request for a name still waiting fails at once.
    EXPECT_EQ(a.GetAllCurves(W(txt), curves, 0), 0);
    EXPECT_EQ(polls, 100);
    EXPECT_NE(a.LastFailure().find("still waits"), std::string::npos) << a.LastFailure();
    // Nothing waits: an empty path gives 0 at once.
    EXPECT_EQ(a.CheckCurve(CMyStringW()), 0);
    EXPECT_EQ(a.GetAllCurves(CMyStringW(), curves, 0), 0);
    EXPECT_EQ(polls, 100);
}

TEST_F(PltAdapterTest, AnEmptyPathReadsTheOldestDrawingWaiting) {
    C_My2DFileTranslate_PltFile a;
    // Files another program dropped straight into the folder, one after the other.
    for (const char* name : {"first.plt", "second.plt"}) {
        const std::string tmp = m_root + "/in/stage";
        std::ofstream(tmp, std::ios::binary) << (std::string(name) == "first.plt" ? "IN;SP2;PD0,0,40,0;" : "IN;SP3;PD0,0,0,40;");
        fs::rename(tmp, m_work + name);
        ASSERT_TRUE(WaitFor([&] { return !fs::exists(m_work + name); }));
    }
    ASSERT_TRUE(WaitFor([&] { return a.CheckCurve(CMyStringW()) == 2; }));
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(a.GetAllCurves(CMyStringW(), curves, 0), 1) << a.LastFailure();
    ASSERT_EQ(curves.GetSize(), 1);
    EXPECT_EQ(curves[0].iCraft, 2);
    EXPECT_EQ(a.CheckCurve(CMyStringW()), 1);
    ASSERT_EQ(a.GetAllCurves(CMyStringW(), curves, 0), 1);
    EXPECT_EQ(curves[0].iCraft, 3);
}

TEST_F(PltAdapterTest, APenOutOfRangeFailsTheDrawingAndAnEmptyOneIsGood) {
    C_My2DFileTranslate_PltFile a;
    CMyArray<t2DCurve> curves = Stale();
    EXPECT_EQ(a.GetAllCurves(W(Source("pen9.plt", "IN;SP1;PD10,0,20,0;PU;SP9;PD30,0;PU;")), curves, 0), 0);
    EXPECT_EQ(curves.GetSize(), 0);
    EXPECT_NE(a.LastFailure().find("pen 9"), std::string::npos) << a.LastFailure();
    // A drawing with nothing drawn translates: 1 and no curves.
    curves = Stale();
    EXPECT_EQ(a.GetAllCurves(W(Source("blank.plt", "IN;SP1;PU100,100;")), curves, 0), 1) << a.LastFailure();
    EXPECT_EQ(curves.GetSize(), 0);
}

// A pen put down and lifted in place is a dot, and so is a pen still down
// where the drawing ends.
TEST_F(PltAdapterTest, APenPutDownInPlaceIsADotAlsoAtTheEnd) {
    C_My2DFileTranslate_PltFile a;
    CMyArray<t2DCurve> curves = Stale();
    ASSERT_EQ(a.GetAllCurves(W(Source("dots.plt", "IN;SP2;PU40,80;PD;PU;PU400,800;PD;")), curves, 0), 1)
        << a.LastFailure();
    ASSERT_EQ(curves.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(curves[i].iCraft, 2) << i;
        ASSERT_EQ(curves[i].cPoints.GetSize(), 1) << i;
    }
    EXPECT_NEAR(curves[0].cPoints[0].m_Val[0], 1, 1e-12);
    EXPECT_NEAR(curves[0].cPoints[0].m_Val[1], 2, 1e-12);
    EXPECT_NEAR(curves[1].cPoints[0].m_Val[0], 10, 1e-12);
    EXPECT_NEAR(curves[1].cPoints[0].m_Val[1], 20, 1e-12);
}

// Both readers refuse, at once and with the reason, a path that is not a
// regular file or is larger than the set bound; nothing lands in the work
// folder.
TEST_F(PltAdapterTest, OnlyRegularFilesWithinTheBoundAreRead) {
    zrtest::ScopedEnv bound("ZR_DRAWCONV_MAX_FILE_MB", "1");
    const std::string in = m_root + "/in/";
    ASSERT_EQ(::mkfifo((in + "pipe.plt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((in + "pipe.dxf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", in + "zero.plt");
    fs::create_symlink("/dev/zero", in + "zero.dxf");
    fs::create_directory(in + "folder.plt");
    const std::string big(1u << 20, ';');
    Source("big.plt", big + ";");
    Source("big.dxf", big + ";");
    struct Row {
        const char* name;
        const char* why;
    };
    const Row rows[] = {{"pipe.plt", "a FIFO"},        {"pipe.dxf", "a FIFO"},
                        {"zero.plt", "a character device"}, {"zero.dxf", "a character device"},
                        {"folder.plt", "a folder"},    {"big.plt", "ZR_DRAWCONV_MAX_FILE_MB"},
                        {"big.dxf", "ZR_DRAWCONV_MAX_FILE_MB"}};
    C_My2DFileTranslate readers;
    auto* plt = static_cast<C_My2DFileTranslate_PltFile*>(readers.GetTranslator(0));
    int polls = 0;
    plt->SetSleep([&](int) { ++polls; });
    for (const Row& row : rows) {
        const std::string path = in + row.name;
        auto read = std::async(std::launch::async, [&] {
            CMyArray<t2DCurve> curves = Stale();
            const int r = readers.GetAllCurves(W(path), curves, 0);
            return r == 0 && curves.GetSize() == 0;
        });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << row.name << " blocked the reader";
            // A reader blocked in the FIFO's open: writers release it.
            while (read.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        EXPECT_TRUE(read.get()) << row.name;
        if (fs::path(row.name).extension() == ".plt") {
            EXPECT_NE(plt->LastFailure().find(row.why), std::string::npos) << row.name << ": " << plt->LastFailure();
        }
        EXPECT_FALSE(fs::exists(m_work + row.name)) << row.name;
        EXPECT_FALSE(fs::exists(m_work + "old/" + row.name)) << row.name;
    }
    EXPECT_EQ(polls, 0);
    // The bound itself still reads.
    plt->SetSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    CMyArray<t2DCurve> curves;
    EXPECT_EQ(readers.GetAllCurves(W(Source("edge.plt", std::string(kSquare) + std::string((1u << 20) - sizeof kSquare + 1, ' '))),
                                   curves, 0),
              1)
        << plt->LastFailure();
}

// Under a size bound set above 2 GiB, a plot file past what one plot stream
// takes (2^31 - 1 bytes) is refused at once with the reason, before a byte of
// it is copied into the work folder (the source is sparse; the file size
// limit keeps a copy that would start from writing more than 64 MiB).
TEST_F(PltAdapterTest, APlotPastTheStreamLimitIsRefusedBeforeItIsCopied) {
    zrtest::ScopedEnv bound("ZR_DRAWCONV_MAX_FILE_MB", "8192");
    C_My2DFileTranslate_PltFile a;
    int polls = 0;
    a.SetSleep([&](int) { ++polls; });
    for (const unsigned long long size : {(1ull << 31), (1ull << 32) + 5}) {
        const std::string name = "huge" + std::to_string(size) + ".plt";
        const std::string src = Source(name, "");
        fs::resize_file(src, size);
        CMyArray<t2DCurve> curves = Stale();
        {
            zrtest::FileSizeLimit limit(64 << 20);
            ASSERT_TRUE(limit.set());
            EXPECT_EQ(a.GetAllCurves(W(src), curves, 0), 0) << name;
        }
        EXPECT_EQ(curves.GetSize(), 0);
        EXPECT_NE(a.LastFailure().find("larger than 2147483647 bytes"), std::string::npos) << a.LastFailure();
        EXPECT_FALSE(fs::exists(m_work + name)) << name;
        for (const auto& e : fs::directory_iterator(m_work))
            EXPECT_NE(e.path().filename().string().rfind(".zr_drop_", 0), 0u) << e.path();
    }
    EXPECT_EQ(polls, 0);
}

// A drawing that lost a coordinate (cut off in a command, a number that is
// not finite) is a failure with the reason, never an empty drawing.
TEST_F(PltAdapterTest, ATruncatedOrNotFiniteDrawingIsAFailure) {
    C_My2DFileTranslate_PltFile a;
    const char* const files[][2] = {
        {"cut.plt", "IN;SP1;PU0,0;PD4000,0,40"},
        {"huge.plt", "IN;SP1;PU0,0;PD1e39,0;PU;"},
        {"nan.plt", "IN;SP1;PU0,0;PDnan,nan;PU;"},
    };
    for (const auto& f : files) {
        CMyArray<t2DCurve> curves = Stale();
        EXPECT_EQ(a.GetAllCurves(W(Source(f[0], f[1])), curves, 0), 0) << f[0];
        EXPECT_EQ(curves.GetSize(), 0) << f[0];
        EXPECT_NE(a.LastFailure().find("plot refused"), std::string::npos) << f[0] << ": " << a.LastFailure();
    }
    // A whole drawing after them reads.
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(a.GetAllCurves(W(Source("square.plt", kSquare)), curves, 0), 1) << a.LastFailure();
    ExpectSquareMm(curves);
}

TEST_F(PltAdapterTest, ALateDrawingIsNeverHandedToTheNextRequest) {
    C_My2DFileTranslate_PltFile a;
    std::string big = "IN;SP1;PD";
    while (big.size() < (6u << 20)) big += "1234,5678,";
    big += "0,0;PU;";
    // The first request gives up at once, long before its plot is parsed.
    a.SetSleep([](int) {});
    CMyArray<t2DCurve> curves;
    EXPECT_EQ(a.GetAllCurves(W(Source("big.plt", big)), curves, 0), 0);
    a.SetSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    ASSERT_EQ(a.GetAllCurves(W(Source("small.plt", "IN;SP4;PD0,0,400,0;")), curves, 0), 1) << a.LastFailure();
    ASSERT_EQ(curves.GetSize(), 1);
    EXPECT_EQ(curves[0].iCraft, 4);
    EXPECT_EQ(curves[0].cPoints.GetSize(), 2);
    // The late drawing stays listed under its own name.
    ASSERT_TRUE(WaitFor([&] { return a.Translator()->GetFileCount(CMyStringW(u"big")) == 1; }, 30000));
    EXPECT_EQ(a.Translator()->GetFileCount(CMyStringW(u"small")), 0);
}

TEST_F(PltAdapterTest, ClearWaitsForARunningReadThenReplacesTheRoad) {
    C_My2DFileTranslate_PltFile a;
    std::promise<void> inside;
    std::atomic<bool> first{true}, cleared{false};
    a.SetSleep([&](int ms) {
        EXPECT_FALSE(cleared.load());  // no poll runs once Clear has returned
        if (first.exchange(false)) inside.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    std::string body = "IN;SP1;PD";
    while (body.size() < (2u << 20)) body += "12,34,";
    body += "0,0;PU;";
    const std::string src = Source("clear.plt", body);
    int result = -1;
    int curveCount = -1;
    std::thread reader([&] {
        CMyArray<t2DCurve> curves;
        result = a.GetAllCurves(W(src), curves, 0);
        curveCount = curves.GetSize();
    });
    inside.get_future().wait();
    EXPECT_EQ(a.Clear(), 1);
    cleared = true;
    reader.join();
    // The read finished on the old road, whole.
    EXPECT_EQ(result, 1) << a.LastFailure();
    EXPECT_GT(curveCount, 0);
    EXPECT_NE(a.Translator(), nullptr);
    EXPECT_TRUE(a.OwnsWorkFolder());
    // The fresh road reads.
    a.SetSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    CMyArray<t2DCurve> curves;
    EXPECT_EQ(a.GetAllCurves(W(Source("after.plt", kSquare)), curves, 0), 1) << a.LastFailure();
}

// A second process on the same work folder reads in its own area, while the
// owner reads at the same time.
TEST(PltAdapterChild, SecondProcessOnTheWorkFolder) {
    const char* src = std::getenv("ZR_TEST_PLT_SECOND");
    if (!src) GTEST_SKIP() << "runs only as a child of the work-folder test";
    const std::string work = std::getenv("ZR_DRAWCONV_WORKDIR");
    // Left by a process that ended: its lock is free, so it goes.
    EXPECT_TRUE(fs::exists(work + ".areas/stale-1/.zr_drawconv.lock"));
    C_My2DFileTranslate_PltFile a;
    ASSERT_FALSE(a.OwnsWorkFolder());
    const std::string area = MyPathToSystem(a.GetWorkFolder());
    EXPECT_EQ(area.rfind(work + ".areas/", 0), 0u) << area;
    EXPECT_FALSE(fs::exists(work + ".areas/stale-1"));
    // Tell the parent the area exists, then read while the parent reads.
    std::ofstream(std::string(src) + ".ready") << area;
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(a.GetAllCurves(MyPathFromSystem(src), curves, 0), 1) << a.LastFailure();
    ExpectSquareMm(curves);
    EXPECT_TRUE(fs::exists(area + "old/child.plt"));
    EXPECT_EQ(a.Clear(), 1);
    EXPECT_FALSE(a.OwnsWorkFolder());
    ASSERT_EQ(a.GetAllCurves(MyPathFromSystem(src), curves, 0), 1) << a.LastFailure();
}

TEST_F(PltAdapterTest, TwoProcessesReadAtOnceAndStealNothing) {
    C_My2DFileTranslate_PltFile a;
    ASSERT_TRUE(a.OwnsWorkFolder());
    // Files the owner's road has not taken: a waiting record file and a
    // drawing dropped under a name the transmitter skips.
    std::ofstream(m_work + "kept.hpgl") << "x";
    std::ofstream(m_work + "kept.txt") << "y";
    // A private area left by a process that ended.
    fs::create_directories(m_work + ".areas/stale-1/old");
    std::ofstream(m_work + ".areas/stale-1/.zr_drawconv.lock") << "";
    std::ofstream(m_work + ".areas/stale-1/old/x.plt") << kSquare;
    // The owner reads a large drawing while the child reads its own.
    std::string big = "IN;SP2;PD";
    while (big.size() < (4u << 20)) big += "12,34,";
    big += "0,0;PU;";
    const std::string bigSrc = Source("big.plt", big);
    const std::string src = Source("child.plt", kSquare);
    const pid_t child = zrtest::SpawnSelf("PltAdapterChild.SecondProcessOnTheWorkFolder",
                                          {"ZR_TEST_PLT_SECOND=" + src, "ZR_DRAWCONV_WORKDIR=" + m_work});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(src + ".ready"); }, 60000));
    CMyArray<t2DCurve> curves;
    EXPECT_EQ(a.GetAllCurves(W(bigSrc), curves, 0), 1) << a.LastFailure();
    EXPECT_GT(curves.GetSize(), 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    EXPECT_TRUE(fs::exists(m_work + "kept.hpgl"));
    EXPECT_TRUE(fs::exists(m_work + "kept.txt"));
    EXPECT_FALSE(fs::exists(m_work + "child.plt"));
    EXPECT_FALSE(fs::exists(m_work + "old/child.plt"));
    // The child's area went with it.
    EXPECT_TRUE(fs::is_empty(m_work + ".areas"));
    // The owner still reads.
    EXPECT_EQ(a.GetAllCurves(W(src), curves, 0), 1) << a.LastFailure();
}

// A second adapter in the process, and one made after the owner has gone,
// each get a road: in a private area, then in the work folder again.
TEST_F(PltAdapterTest, ASecondAdapterReadsInAPrivateAreaAndClearTakesTheFolderOver) {
    auto first = std::make_unique<C_My2DFileTranslate_PltFile>();
    C_My2DFileTranslate_PltFile second;
    ASSERT_FALSE(second.OwnsWorkFolder());
    const std::string area = MyPathToSystem(second.GetWorkFolder());
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(second.GetAllCurves(W(Source("square.plt", kSquare)), curves, 0), 1) << second.LastFailure();
    ExpectSquareMm(curves);
    first.reset();
    EXPECT_EQ(second.Clear(), 1);
    EXPECT_TRUE(second.OwnsWorkFolder());
    EXPECT_FALSE(fs::exists(area));
    ASSERT_EQ(second.GetAllCurves(W(Source("again.plt", kSquare)), curves, 0), 1) << second.LastFailure();
    EXPECT_TRUE(fs::exists(m_work + "old/again.plt"));
}

// Reads a drawing and leaves without releasing the adapter.
TEST(PltAdapterChild, ExitWithTheRoadRunning) {
    const char* src = std::getenv("ZR_TEST_PLT_EXIT");
    if (!src) GTEST_SKIP() << "runs only as a child of the exit test";
    auto* a = new C_My2DFileTranslate_PltFile;
    CMyArray<t2DCurve> curves;
    ASSERT_EQ(a->GetAllCurves(MyPathFromSystem(src), curves, 0), 1) << a->LastFailure();
    ASSERT_EQ(curves.GetSize(), 1);
    std::exit(0);
}

TEST_F(PltAdapterTest, AProcessEndingWithTheRoadRunningExitsCleanly) {
    const std::string src = Source("exit.plt", kSquare);
    // The adapter is left to the operating system on purpose: the leak
    // checker of a sanitizer build is off in the child.
    const pid_t child = zrtest::SpawnSelf("PltAdapterChild.ExitWithTheRoadRunning",
                                          {"ZR_TEST_PLT_EXIT=" + src, "ZR_DRAWCONV_WORKDIR=" + m_work,
                                           "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

}  // namespace
