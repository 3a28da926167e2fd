#include "drawconv/plt/commandparser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/allocrefusal.h"
#include "drawconv/plt/pltfilenameinfo.h"
#include "drawconv/plt/pltfolder_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace fs = std::filesystem;

namespace {

// Waits, bounded, for cond; true when it held in time.

class CommandParserTest : public PltFolderTest {
protected:
    // Starts the parser on a clock the test moves, counting its pauses.
    void StartOnFakeClock(CCommandParser& parser, std::atomic<uint64_t>& now, std::atomic<int>& pauses) {
        parser.SetClock([&now] { return now.load(); }, [&pauses](int) {
            ++pauses;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_EQ(parser.Initialize(Folder(), false), 1);
    }
    CString Folder() const { return CString(Utf8ToUtf16(m_dir)); }
    void Send(CFifo& fifo, const std::string& text) {
        ASSERT_EQ(fifo.AppendDataArray(text.data(), static_cast<int>(text.size())), 1);
    }
    int RecordFiles() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().extension() == ".hpgl") ++n;
        return n;
    }
};

TEST_F(CommandParserTest, InitializePreparesTheFolderAndClearsOldRecordFiles) {
    fs::create_directory(m_dir);
    fs::create_directory(m_dir + "/sub");
    for (const char* n : {"a.hpgl", "b.HPG", "c.Hpgl", "d.txt", "sub/e.hpgl"}) std::ofstream(m_dir + "/" + n) << "x";
    CPltFileNameInfo names;
    CFifo fifo;
    CCommandParser parser(&fifo, &names);
    EXPECT_EQ(fifo.GetAllFifoLen(), 0x100000);
    ASSERT_EQ(parser.Initialize(Folder(), false), 1);
    EXPECT_TRUE(fs::is_directory(m_dir + "/temp"));
    for (const char* n : {"a.hpgl", "b.HPG", "c.Hpgl"}) EXPECT_FALSE(fs::exists(m_dir + "/" + n)) << n;
    for (const char* n : {"d.txt", "sub/e.hpgl"}) EXPECT_TRUE(fs::exists(m_dir + "/" + n)) << n;
    EXPECT_TRUE(parser.IsWorkerRunning());
}

// A worker that runs out of memory ends alone, with the reason: neither the
// handling of the failure nor its trace throws from the worker's top, which
// would end the process. With keep, nothing more can be allocated on the
// worker afterwards, as when the process's address space is used up.
TEST_F(CommandParserTest, AWorkerOutOfMemoryEndsTheWorkerNotTheProcess) {
    for (const bool keep : {false, true}) {
        CPltFileNameInfo names;
        CFifo fifo;
        CCommandParser parser(&fifo, &names);
        parser.SetClock(CCommandParser::TickFn(), [keep](int) {
            RefuseAllocationsOnThisThread(keep);
            throw std::bad_alloc();
        });
        ASSERT_EQ(parser.Initialize(Folder(), false), 1);
        ASSERT_TRUE(WaitFor([&] { return !parser.IsWorkerRunning(); })) << keep;
        EXPECT_EQ(parser.WorkerEnd(), keep ? "out of memory" : "exception: std::bad_alloc");
    }
}

TEST_F(CommandParserTest, StoresAPlotFromTheFifo) {
    CPltFileNameInfo names;
    CFifo fifo;
    CCommandParser parser(&fifo, &names);
    ASSERT_EQ(parser.Initialize(Folder(), false), 1);
    // Commands outside the dispatch table are decoded and passed over.
    Send(fifo, "IN;SC0,100,0,100;IP;SP1;PU0,0;PD100,0,100,100;PU;PE;SP0;PG;");
    ASSERT_TRUE(WaitFor([&] { return parser.GetFileCount() == 1; }));
    EXPECT_EQ(RecordFiles(), 1);
    EXPECT_TRUE(parser.WorkerEnd().empty());
}

TEST_F(CommandParserTest, APlotWithoutPageEndsAfterTheIdleLimit) {
    CPltFileNameInfo names;
    CFifo fifo;
    // The parser's worker reads the clock and the count until the parser ends.
    std::atomic<uint64_t> now{1000};
    std::atomic<int> pauses{0};
    CCommandParser parser(&fifo, &names);
    StartOnFakeClock(parser, now, pauses);
    Send(fifo, "IN;SP1;PU0,0;PD100,0;PU;SP0;");
    // The frozen clock never reaches the limit: nothing is stored, and the
    // idle worker pauses between steps instead of spinning.
    ASSERT_TRUE(WaitFor([&] { return fifo.GetFifoLen() == 0 && pauses.load() > 20; }));
    EXPECT_EQ(parser.GetFileCount(), 0);
    // Past the limit the plot ending in SP0 is stored once.
    ASSERT_TRUE(WaitFor([&] {
        now += CCommandParser::kIdleLimitMs + 1;
        return parser.GetFileCount() == 1;
    }));
    for (int i = 0; i < 5; ++i) {
        now += CCommandParser::kIdleLimitMs + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(parser.GetFileCount(), 1);
}

TEST_F(CommandParserTest, ACommandOutsideTheTableRestartsTheIdleTime) {
    CPltFileNameInfo names;
    CFifo fifo;
    // The parser's worker reads the clock and the count until the parser ends.
    std::atomic<uint64_t> now{1000};
    std::atomic<int> pauses{0};
    CCommandParser parser(&fifo, &names);
    StartOnFakeClock(parser, now, pauses);
    // Waits until the worker has taken everything and idled a while.
    auto settle = [&] {
        const int p = pauses.load();
        return WaitFor([&] { return fifo.GetFifoLen() == 0 && pauses.load() > p + 20; });
    };
    Send(fifo, "IN;SP1;PU0,0;PD100,0;PU;SP0;");
    ASSERT_TRUE(settle());
    now += 1000;
    ASSERT_TRUE(settle());
    Send(fifo, "SC0,10,0,10;");
    ASSERT_TRUE(settle());
    now += 1000;  // 2,000 ms since SP0, but only 1,000 since SC
    ASSERT_TRUE(settle());
    EXPECT_EQ(parser.GetFileCount(), 0);
    // The limit itself is still within it; a millisecond past it is not.
    now += CCommandParser::kIdleLimitMs - 1000;
    ASSERT_TRUE(settle());
    EXPECT_EQ(parser.GetFileCount(), 0);
    now += 1;
    ASSERT_TRUE(WaitFor([&] { return parser.GetFileCount() == 1; }));
}

// The idle time starts at the first step after a command: time that passed
// before the command arrived does not count.
TEST_F(CommandParserTest, TimeBeforeACommandIsNoIdleTime) {
    CPltFileNameInfo names;
    CFifo fifo;
    std::atomic<uint64_t> now{1000};
    std::atomic<int> pauses{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> held{false};
    CCommandParser parser(&fifo, &names);
    // The pause can be held, so the clock moves while the worker reads it not.
    parser.SetClock([&now] { return now.load(); }, [&](int) {
        ++pauses;
        while (hold.load()) {
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        held = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_EQ(parser.Initialize(Folder(), false), 1);
    auto settle = [&] {
        const int p = pauses.load();
        return WaitFor([&] { return fifo.GetFifoLen() == 0 && pauses.load() > p + 20; });
    };
    Send(fifo, "IN;SP1;PU0,0;PD100,0;PU;SP0;");
    ASSERT_TRUE(settle());
    hold = true;
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    now += CCommandParser::kIdleLimitMs - 100;
    Send(fifo, "SC0,10,0,10;");
    hold = false;
    ASSERT_TRUE(settle());
    now += 200;
    ASSERT_TRUE(settle());
    EXPECT_EQ(parser.GetFileCount(), 0);
    now += CCommandParser::kIdleLimitMs;
    ASSERT_TRUE(WaitFor([&] { return parser.GetFileCount() == 1; }));
}

TEST_F(CommandParserTest, VirtualComModeHasOneOwnerAndItsWorkerEndsWithoutEndingTheProcess) {
    CPltFileNameInfo names;
    CFifo fifo1, fifo2, fifo3;
    auto first = std::make_unique<CCommandParser>(&fifo1, &names);
    ASSERT_EQ(first->Initialize(Folder(), true), 1);
    {
        CCommandParser second(&fifo2, &names);
        EXPECT_THROW(second.Initialize(Folder(), true), CMy_Assert_Exception);
        EXPECT_FALSE(second.IsWorkerRunning());
    }
    // The mode has no data source: the first read ends the worker with the
    // report, traced; the process goes on.
    ASSERT_TRUE(WaitFor([&] { return !first->IsWorkerRunning(); }));
    EXPECT_NE(first->WorkerEnd().find("assertion report"), std::string::npos) << first->WorkerEnd();
    EXPECT_EQ(first->GetFileCount(), 0);
    first.reset();
    CCommandParser third(&fifo3, &names);
    EXPECT_EQ(third.Initialize(Folder(), true), 1);
}

TEST_F(CommandParserTest, DestroyingWhileAPlotIsHalfParsedJoinsTheWorker) {
    CPltFileNameInfo names;
    for (int round = 0; round < 3; ++round) {
        CFifo fifo;
        auto parser = std::make_unique<CCommandParser>(&fifo, &names);
        ASSERT_EQ(parser->Initialize(Folder(), false), 1);
        std::string text = "IN;SP1;PD";
        for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "," + std::to_string(i % 7) + ",";
        text += "0,0;";
        Send(fifo, text);
        parser.reset();  // returns only once the worker has ended
    }
}

}  // namespace
