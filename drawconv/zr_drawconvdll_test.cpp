#include "drawconv/zr_drawconvdll.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/my2dfiletranslate_pltfile.h"
#include "testsupport/allocrefusal.h"
#include "drawconv/plt/pltfolder_testhelper.h"
#include "drawconv/zr_drawconvdll_impl.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/resourcecounts.h"

namespace fs = std::filesystem;

namespace {

const char kSquare[] = "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;";
const std::string kDxf = std::string(DRAWCONV_TESTDATA) + "/dxf/arcs_r12.dxf";

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

// A drawing built in the test: curves of (craft, points).
struct TestDrawing {
    std::vector<std::vector<double>> points;
    std::vector<tZR_DrawConvDll_Curve> curves;
    tZR_DrawConvDll_Drawing drawing{};
    TestDrawing(std::initializer_list<std::pair<int, std::vector<double>>> list) {
        for (const auto& c : list) points.push_back(c.second);
        int i = 0;
        for (const auto& c : list) {
            curves.push_back({c.first, static_cast<int32_t>(points[i].size() / 2), points[i].empty() ? nullptr : points[i].data()});
            ++i;
        }
        drawing = {static_cast<int32_t>(curves.size()), curves.data()};
    }
};

std::vector<double> Points(const tZR_DrawConvDll_Curve& c) {
    return std::vector<double>(c.pfPosList, c.pfPosList + 2 * c.nPointCount);
}

// Every test gets its own work folder; the translator is released after it.
class DrawConvDllTest : public WorkFolderTest {
protected:
    void TearDown() override {
        ZR_DrawConvDll_DeInit();
        tZR_DrawConvDll::SetTick(nullptr);
        WorkFolderTest::TearDown();
    }
    std::u16string Source(const std::string& name, const std::string& text) {
        const std::string p = m_root + "/in/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return U(p);
    }
    static const tZR_DrawConvDll_Drawing* Get(std::u16string path) { return ZR_DrawConvDll_GetDrawing(path.data()); }
    static C_My2DFileTranslate_PltFile* PltReader() {
        return dynamic_cast<C_My2DFileTranslate_PltFile*>(g_pDrawConvDll.load()->m_cTranslate.GetTranslator(0));
    }
};

TEST_F(DrawConvDllTest, WithoutTheTranslatorTheExportsReport) {
    ZR_DrawConvDll_DeInit();  // nothing to release: nothing happens
    std::u16string path = U(kDxf);
    EXPECT_THROW(ZR_DrawConvDll_GetDrawing(path.data()), CMy_Assert_Exception);
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"请调用 ZR_DrawConvDll_Init 初始化 .");

    EXPECT_THROW(ZR_DrawConvDll_Clear(), CMy_Assert_Exception);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());

    TestDrawing d{{0, {0, 0, 1, 0, 1, 1}}};
    EXPECT_THROW(ZR_DrawConvDll_Transit(&d.drawing, 0, 1, 1), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    // ChangeDir needs the translator only when it writes a reversed curve.
    EXPECT_EQ(ZR_DrawConvDll_ChangeDir(&d.curves[0], 0), &d.curves[0]);
    EXPECT_THROW(ZR_DrawConvDll_ChangeDir(&d.curves[0], 1), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    std::u16string out = U(m_root + "/no_translator.plt");
    EXPECT_EQ(ZR_DrawConvDll_Export_PLT(&d.drawing, out.data()), 1);

    // Init twice keeps the first translator and its contexts.
    EXPECT_EQ(ZR_DrawConvDll_Init(), 1);
    tZR_DrawConvDll* first = g_pDrawConvDll.load();
    const tZR_DrawConvDll_Drawing* r = Get(U(kDxf));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ZR_DrawConvDll_Init(), 1);
    EXPECT_EQ(g_pDrawConvDll.load(), first);
    EXPECT_EQ(first->GetCalCount(), 1);
    EXPECT_EQ(Get(U(kDxf)), r);
}

TEST_F(DrawConvDllTest, ResultsAreTheThreadsOwnBuffers) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    const tZR_DrawConvDll_Drawing* dxf = Get(U(kDxf));
    ASSERT_NE(dxf, nullptr);
    EXPECT_EQ(dxf->nCurveCount, 8);
    EXPECT_EQ(dxf->pCurveList[0].iCraft, 1);
    EXPECT_EQ(dxf->pCurveList[0].nPointCount, 38);
    // The second call on the thread reuses the buffer; its content replaces the first.
    const tZR_DrawConvDll_Drawing* plt = Get(Source("square.plt", kSquare));
    ASSERT_EQ(plt, dxf);
    ASSERT_EQ(plt->nCurveCount, 1);
    EXPECT_EQ(Points(plt->pCurveList[0]), (std::vector<double>{0, 0, 100, 0, 100, 100, 0, 100, 0, 0}));
    // Passed straight back in: the result lands in the same buffer.
    const tZR_DrawConvDll_Drawing* moved = ZR_DrawConvDll_Transit(plt, 0, 1, 2);
    EXPECT_EQ(moved, plt);
    EXPECT_EQ(Points(moved->pCurveList[0]), (std::vector<double>{1, 2, 101, 2, 101, 102, 1, 102, 1, 2}));
    // A file no reader takes (a DXF drawing the reader refuses): null and
    // the buffer untouched.
    EXPECT_EQ(Get(Source("bad.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\nnan\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n")),
              nullptr);
    EXPECT_EQ(Points(moved->pCurveList[0])[0], 1);
    EXPECT_FALSE(fs::exists(m_work + "bad.dxf"));  // never offered to the drop folder
    // A text file: the PLT reader polls in vain (its copy stays waiting),
    // and the DXF reader finds no DXF section in it: null, the buffer untouched.
    int polls = 0;
    PltReader()->SetSleep([&](int) { ++polls; });
    EXPECT_EQ(Get(Source("notes.txt", "text")), nullptr);
    EXPECT_EQ(polls, 100);
    EXPECT_TRUE(fs::exists(m_work + "notes.txt"));
    EXPECT_EQ(Points(moved->pCurveList[0])[0], 1);
    // The same file on another thread: another buffer, equal content.
    const tZR_DrawConvDll_Drawing* mine = Get(U(kDxf));
    const tZR_DrawConvDll_Drawing* theirs = nullptr;
    std::vector<double> theirFirst;
    std::thread([&] {
        theirs = Get(U(kDxf));
        if (theirs) theirFirst = Points(theirs->pCurveList[3]);
    }).join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirFirst, Points(mine->pCurveList[3]));
}

// Many conversions in one process, of both kinds and on threads that end:
// once a call has swept the ended threads' contexts, nothing of theirs is
// left (their client objects hold threads and a descriptor each).
TEST_F(DrawConvDllTest, RepeatedConversionsHoldNothingAfterTheSweep) {
    std::atomic<uint64_t> tick{100000};
    tZR_DrawConvDll::SetTick([&] { return tick.load(); });
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    const std::u16string square = Source("square.plt", kSquare);
    const std::u16string bad =
        Source("bad.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\nnan\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n");
    auto files = [&] {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(m_root)) n += e.is_regular_file() ? 1 : 0;
        return n;
    };
    auto cycle = [&] {
        const tZR_DrawConvDll_Drawing* dxf = Get(U(kDxf));
        ASSERT_NE(dxf, nullptr);
        EXPECT_EQ(dxf->nCurveCount, 8);
        const tZR_DrawConvDll_Drawing* plt = Get(square);
        ASSERT_NE(plt, nullptr);
        EXPECT_EQ(plt->nCurveCount, 1);
        EXPECT_EQ(Get(bad), nullptr);
        std::thread([&] { EXPECT_NE(Get(square), nullptr); }).join();
    };
    auto sweep = [&] {
        tick += tZR_DrawConvDll::kSweepMs + 1;
        ASSERT_NE(Get(square), nullptr);
    };
    for (int i = 0; i < 5; ++i) cycle();
    sweep();
    EXPECT_EQ(g_pDrawConvDll.load()->GetCalCount(), 1);
    const zrtest::ResourceCounts base = zrtest::CountsOf();
    const int before = files();
    for (int i = 0; i < 60; ++i) cycle();
    sweep();
    EXPECT_EQ(g_pDrawConvDll.load()->GetCalCount(), 1);
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
    EXPECT_EQ(files(), before);
}

TEST_F(DrawConvDllTest, ContextsOfEndedThreadsGoAtTheNextSweepOnly) {
    std::atomic<uint64_t> tick{100000};
    tZR_DrawConvDll::SetTick([&] { return tick.load(); });
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    tZR_DrawConvDll* dll = g_pDrawConvDll.load();
    TestDrawing d{{1, {0, 0, 1, 1}}};
    ASSERT_NE(ZR_DrawConvDll_Transit(&d.drawing, 0, 0, 0), nullptr);  // sweeps (first call)
    std::atomic<DWORD> ended{0};
    std::thread([&] {
        ZR_DrawConvDll_Transit(&d.drawing, 0, 0, 0);
        ended = GetCurrentThreadId();
    }).join();
    // The join returns once the thread has left its code; the kernel drops it
    // from the process's thread list a moment later, and a sweep sees only
    // that list.
    const std::string task = "/proc/self/task/" + std::to_string(ended.load());
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(task); }));
    EXPECT_EQ(dll->GetCalCount(), 2);
    tick += 10000;  // not more than 10 s after the sweep
    ZR_DrawConvDll_Transit(&d.drawing, 0, 0, 0);
    EXPECT_EQ(dll->GetCalCount(), 2);
    tick += 1;
    ZR_DrawConvDll_Transit(&d.drawing, 0, 0, 0);
    EXPECT_EQ(dll->GetCalCount(), 1);
}

TEST_F(DrawConvDllTest, ANullPathReadsTheOldestPltDrawingWaiting) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    PltReader()->SetSleep([](int) {});
    EXPECT_EQ(ZR_DrawConvDll_GetDrawing(nullptr), nullptr);
    // Dropped straight into the work folder by another program.
    {
        std::ofstream(m_root + "/in/stage", std::ios::binary) << "IN;SP5;PD0,0,40,0;";
    }
    fs::rename(m_root + "/in/stage", m_work + "dropped.plt");
    ASSERT_TRUE(WaitFor([&] { return PltReader()->CheckCurve(CMyStringW()) == 1; }));
    const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_GetDrawing(nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nCurveCount, 1);
    EXPECT_EQ(r->pCurveList[0].iCraft, 5);
    EXPECT_EQ(Points(r->pCurveList[0]), (std::vector<double>{0, 0, 1, 0}));
}

TEST_F(DrawConvDllTest, ClearBesideARunningGetDrawingWaitsForIt) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    std::string body = "IN;SP1;PD";
    while (body.size() < (1u << 20)) body += "12,34,56,78,";
    body += "0,0;PU;";
    const std::u16string path = Source("busy.plt", body);
    std::atomic<bool> started{false};
    PltReader()->SetSleep([&](int ms) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    const tZR_DrawConvDll_Drawing* r = nullptr;
    std::thread reader([&] { r = Get(path); });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    ZR_DrawConvDll_Clear();
    reader.join();
    EXPECT_NE(r, nullptr);
    // The new chain reads.
    EXPECT_NE(Get(Source("after.plt", kSquare)), nullptr);
}

// ZR_DrawConvDll_DeInit while a call on another thread is inside the
// translator: the call goes on with the translator it started with and gives
// null, and that translator goes (its reader's watcher thread with it) when
// the call leaves it.
TEST_F(DrawConvDllTest, DeInitDuringACallOnAnotherThreadLeavesThatCallItsTranslator) {
    // One cycle first, so what the first translator makes once stays out of
    // the counts.
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    std::thread([&] { ASSERT_NE(Get(U(kDxf)), nullptr); }).join();
    ZR_DrawConvDll_DeInit();
    const zrtest::ResourceCounts base = zrtest::CountsOf();

    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    std::atomic<bool> armed{true}, inside{false}, deInitDone{false};
    // The context's look-up reads the tick: the call holds it there, after
    // the file was read, until the translator has been taken away.
    tZR_DrawConvDll::SetTick([&]() -> uint64_t {
        if (armed.exchange(false)) {
            inside = true;
            WaitFor([&] { return deInitDone.load(); }, 20000);
        }
        return 100000;
    });
    std::atomic<const tZR_DrawConvDll_Drawing*> result{reinterpret_cast<const tZR_DrawConvDll_Drawing*>(1)};
    std::thread caller([&] { result = Get(U(kDxf)); });
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    ZR_DrawConvDll_DeInit();
    deInitDone = true;
    caller.join();
    EXPECT_EQ(g_pDrawConvDll.load(), nullptr);
    EXPECT_EQ(result.load(), nullptr);
    tZR_DrawConvDll::SetTick(nullptr);
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));

    // A new translator serves as before.
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    const tZR_DrawConvDll_Drawing* again = Get(U(kDxf));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->nCurveCount, 8);
}

TEST_F(DrawConvDllTest, ManyThreadsSeeOnlyTheirOwnResults) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    constexpr int kThreads = 16, kCalls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const double mark = t * 1000 + i;
                TestDrawing d{{t, {mark, -mark, mark + 1, 0, mark, 5}}};
                switch (i % 4) {
                    case 0: {
                        const tZR_DrawConvDll_Drawing* r = Get(U(kDxf));
                        if (r == nullptr || r->nCurveCount != 8 || r->pCurveList[1].nPointCount != 12) ++wrong;
                        break;
                    }
                    case 1: {
                        const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_Transit(&d.drawing, 0, 1, 1);
                        std::this_thread::yield();
                        if (r == nullptr || r->pCurveList[0].iCraft != t || r->pCurveList[0].pfPosList[0] != mark + 1) ++wrong;
                        break;
                    }
                    default: {
                        const tZR_DrawConvDll_Curve* c = ZR_DrawConvDll_ChangeDir(&d.curves[0], 1);
                        std::this_thread::yield();
                        if (c == nullptr || c->iCraft != t || c->pfPosList[0] != mark || c->pfPosList[1] != 5) ++wrong;
                        break;
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DrawConvDllTest, TransitMovesByOffsetOrReferenceBox) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    struct Case {
        int craftA, mode;
        double x, y;
        double dx, dy;
    };
    // Craft 3 through (1,1), (4,5); craft 0 through (-100,-100).
    const Case cases[] = {
        {3, 0, 10, -5, 10, -5},   {3, -3, 10, -5, 10, -5}, {3, 1, 0, 0, -1, -1},
        {3, 2, 0, 0, -2.5, -3},   {255, 1, 0, 0, -1, -1},  {3, 1, 7, 8, 6, 7},
    };
    for (const Case& c : cases) {
        TestDrawing d{{c.craftA, {1, 1, 4, 5}}, {0, {-100, -100}}};
        const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_Transit(&d.drawing, c.mode, c.x, c.y);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Points(r->pCurveList[0]), (std::vector<double>{1 + c.dx, 1 + c.dy, 4 + c.dx, 5 + c.dy}))
            << c.craftA << " mode " << c.mode;
        EXPECT_EQ(Points(r->pCurveList[1]), (std::vector<double>{-100 + c.dx, -100 + c.dy}));
        EXPECT_EQ(r->pCurveList[0].iCraft, c.craftA);
        EXPECT_EQ(d.points[0][0], 1);  // the input is never changed
    }
    // Crafts 256 and -1 are no reference: with none, all points make the box.
    for (int craft : {256, -1}) {
        TestDrawing d{{craft, {1, 1, 4, 5}}, {256, {-100, -100}}};
        const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_Transit(&d.drawing, 1, 0, 0);
        EXPECT_EQ(Points(r->pCurveList[1]), (std::vector<double>{0, 0})) << craft;
    }
    TestDrawing d{{3, {1, 1, 4, 5}}};
    EXPECT_THROW(ZR_DrawConvDll_Transit(&d.drawing, 3, 0, 0), CMy_Assert_Exception);
    EXPECT_EQ(ZR_DrawConvDll_Transit(nullptr, 0, 0, 0), nullptr);
    tZR_DrawConvDll_Drawing empty{0, nullptr};
    EXPECT_EQ(ZR_DrawConvDll_Transit(&empty, 0, 1, 1), &empty);
    // A curve without points in a caller's drawing is refused by the report.
    TestDrawing hole{{1, {1, 1}}, {1, {}}};
    EXPECT_THROW(ZR_DrawConvDll_Transit(&hole.drawing, 0, 1, 1), CMy_Assert_Exception);
}

TEST_F(DrawConvDllTest, ChangeDirReversesOrOrients) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    TestDrawing d{{7, {0, 0, 1, 0, 1, 1}}, {7, {0, 0, 1, 0, 1, 1, 0, 1}}, {7, {0, 0, 1, 1}}};
    EXPECT_EQ(ZR_DrawConvDll_ChangeDir(&d.curves[0], 0), &d.curves[0]);
    const tZR_DrawConvDll_Curve* r = ZR_DrawConvDll_ChangeDir(&d.curves[0], 1);
    ASSERT_NE(r, &d.curves[0]);
    EXPECT_EQ(Points(*r), (std::vector<double>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(r->iCraft, 7);
    // r is the first curve of the thread's drawing buffer.
    TestDrawing probe{{1, {0, 0}}};
    EXPECT_EQ(reinterpret_cast<const void*>(ZR_DrawConvDll_Transit(&probe.drawing, 0, 0, 0)->pCurveList), r);
    // The square runs counter-clockwise.
    const tZR_DrawConvDll_Curve* cw = ZR_DrawConvDll_ChangeDir(&d.curves[1], 2);
    ASSERT_NE(cw, &d.curves[1]);
    EXPECT_EQ(Points(*cw), (std::vector<double>{0, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ZR_DrawConvDll_ChangeDir(&d.curves[1], 3), &d.curves[1]);
    for (int type : {2, 3}) EXPECT_EQ(ZR_DrawConvDll_ChangeDir(&d.curves[2], type), &d.curves[2]);
    // A curve of one place (a pen that stays put) has no orientation to change.
    TestDrawing place{{7, {5, -2, 5, -2, 5, -2, 5, -2}}};
    for (int type : {2, 3}) EXPECT_EQ(ZR_DrawConvDll_ChangeDir(&place.curves[0], type), &place.curves[0]);
    EXPECT_THROW(ZR_DrawConvDll_ChangeDir(&d.curves[0], 4), CMy_Assert_Exception);
    EXPECT_EQ(ZR_DrawConvDll_ChangeDir(nullptr, 1), nullptr);
}

TEST_F(DrawConvDllTest, ExportPltWritesHpglWhateverTheLocale) {
    TestDrawing d{{0, {1, 2, 3, 4}}, {4, {}}};
    const std::string want = "SP1;\r\nPU40.000000,80.000000;\r\nPD120.000000,160.000000;\r\n";
    std::u16string path = U(m_root + "/out.plt");
    ASSERT_EQ(ZR_DrawConvDll_Export_PLT(&d.drawing, path.data()), 1);
    std::ifstream f(m_root + "/out.plt", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), want);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        std::u16string p2 = U(m_root + "/de.plt");
        EXPECT_EQ(ZR_DrawConvDll_Export_PLT(&d.drawing, p2.data()), 1);
        std::setlocale(LC_ALL, "C");
        std::ifstream g(m_root + "/de.plt", std::ios::binary);
        std::stringstream t2;
        t2 << g.rdbuf();
        EXPECT_EQ(t2.str(), want);
    }
    TestDrawing blank{{1, {}}, {2, {}}};
    std::u16string p3 = U(m_root + "/blank.plt");
    EXPECT_EQ(ZR_DrawConvDll_Export_PLT(&blank.drawing, p3.data()), 1);
    EXPECT_EQ(fs::file_size(m_root + "/blank.plt"), 0u);
    std::u16string missing = U(m_root + "/no/such/folder/x.plt");
    EXPECT_EQ(ZR_DrawConvDll_Export_PLT(&d.drawing, missing.data()), 0);
    EXPECT_EQ(ZR_DrawConvDll_Export_PLT(nullptr, path.data()), 0);
    // The pen is the craft + 1 for every craft, the largest too.
    TestDrawing top{{INT32_MAX, {0, 0}}};
    std::u16string p5 = U(m_root + "/top.plt");
    ASSERT_EQ(ZR_DrawConvDll_Export_PLT(&top.drawing, p5.data()), 1);
    std::ifstream h(m_root + "/top.plt", std::ios::binary);
    std::stringstream t3;
    t3 << h.rdbuf();
    EXPECT_EQ(t3.str(), "SP2147483648;\r\nPU0.000000,0.000000;\r\n");
    // A point that has no HPGL number (none, or one beyond the range once in
    // plotter units) is refused before the file is made: "nan" or "inf" in
    // it would make a file no reader takes.
    for (const double bad : {double(NAN), double(INFINITY), -1e308}) {
        TestDrawing b{{0, {1, 2, 3, 4}}, {1, {5, 6, 7, bad}}};
        std::u16string p4 = U(m_root + "/bad.plt");
        EXPECT_EQ(ZR_DrawConvDll_Export_PLT(&b.drawing, p4.data()), 0) << bad;
        EXPECT_FALSE(fs::exists(m_root + "/bad.plt")) << bad;
    }
}

TEST_F(DrawConvDllTest, CombinationClosesTheGapsAtTheirMidpoints) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    struct Case {
        const char* what;
        std::vector<double> a, b;
        int merge, reverse;
        std::vector<std::vector<double>> want;
    };
    const Case cases[] = {
        {"merged", {0, 0, 10, 0}, {11, 0, 20, 0}, 1, 0, {{0, 0, 10.5, 0, 20, 0}}},
        {"apart", {0, 0, 10, 0}, {11, 0, 20, 0}, 0, 0, {{0, 0, 10.5, 0}, {10.5, 0, 20, 0}}},
        {"B reversed", {0, 0, 10, 0}, {20, 0, 11, 0}, 1, 0, {{20, 0, 10.5, 0, 0, 0}}},
        {"run backwards", {0, 0, 10, 0}, {11, 0, 20, 0}, 0, 1, {{20, 0, 10.5, 0}, {10.5, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        TestDrawing d{{1, c.a}, {1, c.b}};
        const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_CombHeadTrail2(&d.drawing, 2, c.merge, c.reverse);
        ASSERT_NE(r, nullptr) << c.what;
        ASSERT_EQ(r->nCurveCount, static_cast<int>(c.want.size())) << c.what;
        for (int i = 0; i < r->nCurveCount; ++i) {
            const std::vector<double> got = Points(r->pCurveList[i]);
            ASSERT_EQ(got.size(), c.want[i].size()) << c.what;
            for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.want[i][k], 1e-9) << c.what << " " << i << " " << k;
        }
    }
    // Two chains run backwards: the second chain first, each reversed.
    TestDrawing two{{1, {0, 0, 1, 0}}, {2, {5, 5, 6, 5}}};
    const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_CombHeadTrail2(&two.drawing, 0.1, 1, 1);
    ASSERT_EQ(r->nCurveCount, 2);
    // The chains come out craft 2 (seeded from the end), then craft 1.
    EXPECT_EQ(r->pCurveList[0].iCraft, 1);
    EXPECT_EQ(Points(r->pCurveList[0]), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(Points(r->pCurveList[1]), (std::vector<double>{6, 5, 5, 5}));
    // A curve whose points all coincide passes the gap closing without a report.
    std::vector<double> same;
    for (int i = 0; i < 10; ++i) same.insert(same.end(), {3, 3});
    // The line seeds; the ten equal points join its tail and move by their
    // start offset to the gap's midpoint.
    TestDrawing dot{{1, same}, {1, {0, 0, 2.5, 3}}};
    const tZR_DrawConvDll_Drawing* m = ZR_DrawConvDll_CombHeadTrail(&dot.drawing, 1, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nCurveCount, 2);
    EXPECT_NEAR(m->pCurveList[0].pfPosList[2 * m->pCurveList[0].nPointCount - 2], 2.75, 1e-9);
    ASSERT_EQ(m->pCurveList[1].nPointCount, 10);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(m->pCurveList[1].pfPosList[2 * i], 2.75, 1e-9);
    // Alone (a closed chain of one place): kept where it is.
    TestDrawing alone{{1, same}, {2, {0, 0, 1, 1}}};
    m = ZR_DrawConvDll_CombHeadTrail(&alone.drawing, 1, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Points(m->pCurveList[1]), same);
    // A dot inside a chain is a curve of one place too: it moves to the
    // midpoint of the gap before it, and the chain has no gap left.
    TestDrawing between{{1, {0, 0, 10, 0}}, {1, {10, 0.5}}, {1, {10.2, 0.5, 20, 0}}};
    m = ZR_DrawConvDll_CombHeadTrail(&between.drawing, 1, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nCurveCount, 3);
    const std::vector<std::vector<double>> chained = {{0, 0, 10, 0.25}, {10, 0.25}, {10, 0.25, 20, 0}};
    for (int i = 0; i < 3; ++i) {
        const std::vector<double> got = Points(m->pCurveList[i]);
        ASSERT_EQ(got.size(), chained[i].size()) << i;
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], chained[i][k], 1e-9) << i << " " << k;
    }
    EXPECT_EQ(ZR_DrawConvDll_CombHeadTrail(nullptr, 1, 1), nullptr);
    tZR_DrawConvDll_Drawing empty{0, nullptr};
    EXPECT_EQ(ZR_DrawConvDll_CombHeadTrail(&empty, 1, 1), &empty);
}

TEST_F(DrawConvDllTest, PretreatCutsACurveIntoJoinedSections) {
    const tZR_DrawConvDll_Drawing* dir = reinterpret_cast<const tZR_DrawConvDll_Drawing*>(&dir);
    EXPECT_EQ(ZR_DrawConvDll_Pretreat(nullptr, 0.01, 0, &dir), nullptr);  // before Init too
    EXPECT_EQ(dir, nullptr);
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    // One point: one section holding it, direction (0, 0).
    TestDrawing one{{4, {2, 3}}};
    const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_Pretreat(&one.curves[0], 0.01, 0, &dir);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nCurveCount, 1);
    EXPECT_EQ(Points(r->pCurveList[0]), (std::vector<double>{2, 3}));
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(dir->nCurveCount, 1);
    EXPECT_EQ(Points(dir->pCurveList[0]), (std::vector<double>{0, 0}));
    EXPECT_EQ(dir->pCurveList[0].iCraft, 4);
    // A straight line is one section equal to the input.
    std::vector<double> line;
    for (int i = 0; i < 50; ++i) line.insert(line.end(), {i * 1.0, 0.5 * i});
    TestDrawing straight{{6, line}};
    for (int smooth : {0, 2}) {
        r = ZR_DrawConvDll_Pretreat(&straight.curves[0], 0.01, smooth, nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->nCurveCount, 1) << smooth;
        EXPECT_EQ(Points(r->pCurveList[0]), line);
        EXPECT_EQ(r->pCurveList[0].iCraft, 6);
    }
    // An L: several sections sharing their boundary points.
    std::vector<double> ell;
    for (int i = 0; i < 20; ++i) ell.insert(ell.end(), {i * 1.0, 0});
    for (int i = 1; i <= 20; ++i) ell.insert(ell.end(), {19, i * 1.0});
    TestDrawing L{{9, ell}};
    r = ZR_DrawConvDll_Pretreat(&L.curves[0], 0.01, 0, &dir);
    ASSERT_NE(r, nullptr);
    ASSERT_GT(r->nCurveCount, 1);
    ASSERT_EQ(dir->nCurveCount, r->nCurveCount);
    int total = 0;
    for (int i = 0; i < r->nCurveCount; ++i) {
        total += r->pCurveList[i].nPointCount;
        EXPECT_EQ(r->pCurveList[i].iCraft, 9);
        EXPECT_EQ(dir->pCurveList[i].iCraft, 9);
        EXPECT_EQ(dir->pCurveList[i].nPointCount, r->pCurveList[i].nPointCount);
        if (i > 0) {
            const tZR_DrawConvDll_Curve& a = r->pCurveList[i - 1];
            EXPECT_EQ(a.pfPosList[2 * a.nPointCount - 2], r->pCurveList[i].pfPosList[0]);
            EXPECT_EQ(a.pfPosList[2 * a.nPointCount - 1], r->pCurveList[i].pfPosList[1]);
        }
    }
    EXPECT_EQ(total, 40 + r->nCurveCount - 1);
    // Without ppDirDrawing the direction buffer keeps its content.
    const int before = dir->nCurveCount;
    ASSERT_NE(ZR_DrawConvDll_Pretreat(&straight.curves[0], 0.01, 0, nullptr), nullptr);
    EXPECT_EQ(dir->nCurveCount, before);
    // AxisLink's limit on the line error reaches the caller.
    EXPECT_THROW(ZR_DrawConvDll_Pretreat(&straight.curves[0], 0.0009, 0, nullptr), CMy_Assert_Exception);
    EXPECT_NE(ZR_DrawConvDll_Pretreat(&straight.curves[0], 0.001, 0, nullptr), nullptr);
    // Smoothing a curve keeps its sections' point counts.
    std::vector<double> wave;
    for (int i = 0; i < 60; ++i) wave.insert(wave.end(), {i * 0.5, std::sin(i * 0.2) * 3});
    TestDrawing wavy{{2, wave}};
    r = ZR_DrawConvDll_Pretreat(&wavy.curves[0], 0.05, 1, nullptr);
    ASSERT_NE(r, nullptr);
    // A curve of one place gives null, not AxisLink's report.
    std::vector<double> same;
    for (int i = 0; i < 10; ++i) same.insert(same.end(), {3, 3});
    TestDrawing place{{1, same}};
    dir = r;
    EXPECT_EQ(ZR_DrawConvDll_Pretreat(&place.curves[0], 0.01, 1, &dir), nullptr);
    EXPECT_EQ(dir, nullptr);
    TakeCapturedMessageBoxes();
}

// Results may be passed straight back in: a curve of the direction drawing
// too, whose buffer the call rewrites with another section count.
TEST_F(DrawConvDllTest, PretreatTakesACurveOfItsDirectionDrawingBackIn) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    // An arc (one section at this error, whose directions turn) and a corner.
    std::vector<double> arc;
    for (int i = 0; i < 50; ++i) arc.insert(arc.end(), {100 * std::cos(i * 1.5 / 49), 100 * std::sin(i * 1.5 / 49)});
    arc.insert(arc.end(), {300, 100, 300, -300});
    TestDrawing d{{7, arc}};
    const tZR_DrawConvDll_Drawing* dir = nullptr;
    ASSERT_NE(ZR_DrawConvDll_Pretreat(&d.curves[0], 1, 0, &dir), nullptr);
    ASSERT_NE(dir, nullptr);
    ASSERT_GT(dir->nCurveCount, 1);
    const std::vector<double> directions = Points(dir->pCurveList[0]);
    const tZR_DrawConvDll_Drawing* dir2 = nullptr;
    const tZR_DrawConvDll_Drawing* r = ZR_DrawConvDll_Pretreat(&dir->pCurveList[0], 1, 0, &dir2);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nCurveCount, 1);
    EXPECT_EQ(r->pCurveList[0].iCraft, 7);
    EXPECT_EQ(Points(r->pCurveList[0]), directions);
    ASSERT_EQ(dir2, dir);
    ASSERT_EQ(dir2->nCurveCount, 1);
    EXPECT_EQ(dir2->pCurveList[0].iCraft, 7);
}

// The library alone, as AxisPlus binds it: dlopen and dlsym only.
// Reads a drawing too large for the memory the process may have.
TEST(DrawConvDllChild, OutOfMemoryWhileReading) {
    const char* path = std::getenv("ZR_TEST_DRAWCONV_HUGE");
    if (!path) GTEST_SKIP() << "runs only as a child of the out-of-memory test";
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    // Room for what the process has mapped now and 256 MiB more.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    const rlimit rl{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
    std::u16string wide = U(path);
    const tZR_DrawConvDll_Drawing* d = ZR_DrawConvDll_GetDrawing(wide.data());  // must not throw
    EXPECT_EQ(d, nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// A reader that runs out of memory ends the export with null, never with an
// exception in the caller.
TEST_F(DrawConvDllTest, AReaderOutOfMemoryGivesNullNotAnException) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not go with a sanitizer";
#endif
    // A sparse DXF file of 4 GiB: no disk space, but more bytes than the
    // child may hold.
    const std::string huge = m_root + "/in/huge.dxf";
    { std::ofstream(huge, std::ios::binary) << ""; }
    fs::resize_file(huge, 4ull << 30);
    const pid_t child = zrtest::SpawnSelf("DrawConvDllChild.OutOfMemoryWhileReading",
                                          {"ZR_TEST_DRAWCONV_HUGE=" + huge, "ZR_DRAWCONV_WORKDIR=" + m_work,
                                           "ZR_DRAWCONV_MAX_FILE_MB=100000"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 120000), 0);
    EXPECT_FALSE(fs::exists(m_work + "old/huge.dxf"));
}

// The export answers null, not an exception, also when there is no memory
// left for its own report of the failure.
TEST_F(DrawConvDllTest, AReadWithoutMemoryForItsReportGivesNull) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    std::u16string path = U(kDxf);
    const tZR_DrawConvDll_Drawing* d = reinterpret_cast<const tZR_DrawConvDll_Drawing*>(&path);
    bool threw = false;
    RefuseAllocationsOnThisThread(true);
    try {
        d = ZR_DrawConvDll_GetDrawing(path.data());
    } catch (...) {
        threw = true;
    }
    RefuseAllocationsOnThisThread(false);
    EXPECT_FALSE(threw);
    EXPECT_EQ(d, nullptr);
    // With memory again the same file reads.
    ASSERT_NE(Get(U(kDxf)), nullptr);
    TakeCapturedMessageBoxes();
}

TEST(DrawConvDllChild, BindsAndReadsThroughDlopen) {
    if (!std::getenv("ZR_TEST_DLOPEN")) GTEST_SKIP() << "runs only as a child of the binding test";
    void* lib = dlopen(DRAWCONV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<int (*)()>(dlsym(lib, "ZR_DrawConvDll_Init"));
    auto get = reinterpret_cast<const tZR_DrawConvDll_Drawing* (*)(WCHAR*)>(dlsym(lib, "ZR_DrawConvDll_GetDrawing"));
    auto deinit = reinterpret_cast<void (*)()>(dlsym(lib, "ZR_DrawConvDll_DeInit"));
    ASSERT_TRUE(init && get && deinit);
    ASSERT_EQ(init(), 1);
    std::u16string path = U(kDxf);
    const tZR_DrawConvDll_Drawing* r = get(path.data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nCurveCount, 8);
    EXPECT_EQ(r->pCurveList[0].nPointCount, 38);
    deinit();
}

TEST_F(DrawConvDllTest, TheLibraryExportsItsFunctionsAlone) {
    // Demangled, without addresses: "T ZR_DrawConvDll_Init", "W std::...".
    const std::string cmd = std::string("nm -DC --defined-only ") + DRAWCONV_LIBRARY;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> exported;
    std::vector<std::string> others;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t kind = text.find(' ');
        if (kind == std::string::npos || kind + 3 > text.size()) continue;
        const std::string name = text.substr(kind + 3);
        if (name.rfind("ZR_DrawConvDll_", 0) == 0)
            exported.insert(name);
        else
            others.push_back(name);
    }
    pclose(p);
    EXPECT_EQ(exported, (std::set<std::string>{"ZR_DrawConvDll_ChangeDir", "ZR_DrawConvDll_Clear", "ZR_DrawConvDll_CombHeadTrail",
                                               "ZR_DrawConvDll_CombHeadTrail2", "ZR_DrawConvDll_DeInit",
                                               "ZR_DrawConvDll_Export_PLT", "ZR_DrawConvDll_GetDrawing",
                                               "ZR_DrawConvDll_Init", "ZR_DrawConvDll_Pretreat",
                                               "ZR_DrawConvDll_Transit"}));
    // Nothing of the library's own code is visible: the rest are the
    // standard library's weak instantiations and type information of
    // built-in types.
    for (const auto& n : others) {
        const bool standard = n.rfind("std::", 0) == 0 || n.rfind("void std::", 0) == 0 ||
                              n.rfind("typeinfo for ", 0) == 0 || n.rfind("typeinfo name for ", 0) == 0 ||
                              n == "_init" || n == "_fini";
        for (const char* own : {"CMy", "tZR_", "C_", "CPlt", "CHPGL", "Dxf"}) EXPECT_EQ(n.find(own), std::string::npos) << n;
        EXPECT_TRUE(standard) << n;
    }
    const pid_t child = zrtest::SpawnSelf("DrawConvDllChild.BindsAndReadsThroughDlopen",
                                          {"ZR_TEST_DLOPEN=1", "ZR_DRAWCONV_WORKDIR=" + m_work});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

}  // namespace
