// The trace readers drain FIFO object 10 of a PulseHost of the test's own,
// filled by the engine's data-FIFO instructions.
#include "axisplus/motionlib/controller_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/motionlib/motionlib_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/childprocess.h"
#include "testsupport/tracelogsince.h"
#include "basekit/persist/csvfile.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/tracelog.h"

namespace {

using Trace = CControllerTrace;
constexpr double kTag0 = Trace::kDumpAccessCode;  // the tag of message 0

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The UTF-16LE file as text (after the mark, which must be there).
std::u16string Utf16File(const std::string& path) {
    const std::string b = Bytes(path);
    EXPECT_GE(b.size(), 2u);
    if (b.size() < 2) return {};
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(b[1]), 0xFE);
    return filetest::Utf16LeText(b);
}

std::vector<std::vector<std::string>> Csv(const std::string& path) {
    CSheet sheet;
    EXPECT_EQ(C_CSV_File::File2Sheet(CString(path.c_str()), sheet), 1) << path;
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < sheet.Get_Cell_Count(r); ++c)
            rows.back().push_back(CString(sheet.Get_Cell(r, c).GetBuffer()).ToUtf8());
    }
    return rows;
}

// The trace log written since the object was made.
struct LogSince : zrtest::TraceLogSince {
    LogSince() : zrtest::TraceLogSince(TraceLogPath()) {}
};

using mltest::Boxes;

Trace::tMsg Msg(int thread, const char16_t* label, int reg, int rowStart) {
    Trace::tMsg m;
    m.nThread = thread;
    m.strLabel = label;
    m.nReg = reg;
    m.bRowStart = rowStart;
    return m;
}

}  // namespace

class TraceOnPulseHost : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        Trace::ClearForTest();
        char tmpl[] = "/tmp/controller_trace_XXXXXX";
        folder = mkdtemp(tmpl);
    }
    void TearDown() override {
        Trace::ClearForTest();
        std::filesystem::remove_all(folder);
        PulseHostMachine::TearDown();
    }
    // Appends the values to FIFO 10 through thread 0's instructions and waits
    // until the thread ran them.
    void Fill(const std::vector<double>& values) {
        for (double v : values) object->APPEND_DATA_TO_FIFO_C(0, v, Trace::kTraceFifo);
        ASSERT_TRUE(WaitIdle(0));
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    CString W(const std::string& name) const { return CString(Path(name).c_str()); }

    std::string folder;
};

TEST(ControllerTrace, TracePointsAreInactive) {
    Trace::ClearForTest();
    EXPECT_EQ(Trace::Trace(0, u"x", 6000, 1), 0);
    EXPECT_EQ(Trace::Trace(3, nullptr, -1, 0), 0);
    EXPECT_EQ(Trace::MessageCountForTest(), 0);
}

namespace {

// A FIFO whose first read hands out a tag and stays in the read until a
// second read has handed out the value (or 300 ms passed: while the first
// reader holds the trace lock no second read can come).
class StallingFifoPort : public CAxisLinkPort {
public:
    int GetDataFromFifoObjectBatch(int, double* values, int& count) override {
        if (calls.fetch_add(1) == 0) {
            if (zrtest::WaitUntil([&] { return secondDone.load(); }, 300))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the other reader appends first
            values[0] = kTag0;
        } else {
            values[0] = 42;
            secondDone = true;
        }
        count = 1;
        return 1;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> secondDone{false};
};

}  // namespace

// The read belongs under the lock: values read one after the other reach the
// pending values in that order, so the tag of the first read pairs with the
// value of the second.
TEST(ControllerTrace, ReadsThatFollowEachOtherPairInTheirOrder) {
    Trace::ClearForTest();
    Trace::AddMessageForTest(Msg(0, u"a", 1, 0));
    char tmpl[] = "/tmp/controller_trace_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    StallingFifoPort port;
    {
        CAxisLinkPortScope scope(port);
        std::thread first([&] { EXPECT_EQ(Trace::TraceMatx(CString((folder + "/a.csv").c_str())), 1); });
        ASSERT_TRUE(zrtest::WaitUntil([&] { return port.calls.load() >= 1; }, 10000));
        std::thread second([&] { EXPECT_EQ(Trace::TraceMatx(CString((folder + "/b.csv").c_str())), 1); });
        first.join();
        second.join();
    }
    EXPECT_EQ(Csv(folder + "/b.csv"), (std::vector<std::vector<std::string>>{{"0", "0", "1", "42"}}));
    EXPECT_EQ(Trace::PendingCountForTest(), 0);
    Trace::ClearForTest();
    std::filesystem::remove_all(folder);
}

namespace {

// A trace FIFO fed from a seeded stream of damaged values: tags that name a
// message and tags that name none (non-finite, out of the int range, past the
// table), non-finite and extreme values, reads of any length, failed reads
// and reads that report a count outside 0 .. the room given (which take
// nothing).
class DamagedFifoPort : public CAxisLinkPort {
public:
    explicit DamagedFifoPort(unsigned seed) : random(seed) {}
    int GetDataFromFifoObjectBatch(int, double* values, int& count) override {
        const unsigned kind = random() % 10;
        if (kind == 0) return 0;
        if (kind == 1) {
            count = (random() & 1) ? -1 - static_cast<int>(random() % 5) : count + 1 + static_cast<int>(random() % 5);
            return 1;
        }
        const int n = std::min<int>(count, static_cast<int>(random() % 40));
        for (int i = 0; i < n; ++i) {
            const bool tagPlace = (taken.size() + i) % 2 == 0;
            values[i] = tagPlace ? Tag() : Value();
        }
        taken.insert(taken.end(), values, values + n);
        count = n;
        return 1;
    }
    // The message index each tag handed out names (-1: none), by position.
    std::vector<int> tagIndex;
    std::vector<double> taken;

private:
    double Tag() {
        struct {
            double tag;
            int index;
        } static const tags[] = {
            {kTag0, 0}, {kTag0 + 1, 1}, {kTag0 + 2, 2}, {kTag0 + 2.999, 2}, {kTag0 + 3, -1}, {kTag0 - 1, -1},
            {NAN, -1}, {INFINITY, -1}, {-INFINITY, -1}, {1e300, -1}, {-1e300, -1}, {2147483648.0, -1},
            {-2147483649.0, -1}, {0, -1}, {-0.0, -1}, {5e-324, -1},
        };
        const auto& t = tags[random() % std::size(tags)];
        tagIndex.push_back(t.index);
        return t.tag;
    }
    double Value() {
        static const double values[] = {NAN, INFINITY, -INFINITY, 1.7976931348623157e308, -0.0, 5e-324, 1.5, -2e9};
        return values[random() % std::size(values)];
    }
    std::mt19937 random;
};

}  // namespace

// Every read of a damaged stream gives the pairs whose tags name a message,
// in their order, with the message's thread and register; the rest of the
// stream is dropped or stays pending, and nothing crashes.
TEST(ControllerTrace, ADamagedFifoStreamDecodesOnlyThePairsThatNameAMessage) {
    Trace::ClearForTest();
    Trace::AddMessageForTest(Msg(10, u"a", 100, 0));
    Trace::AddMessageForTest(Msg(11, u"b", 101, 1));
    Trace::AddMessageForTest(Msg(12, u"c", 102, 0));
    char tmpl[] = "/tmp/controller_trace_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string csv = folder + "/t.csv", text = folder + "/t.txt";
    DamagedFifoPort port(20270101);
    Boxes boxes;
    std::vector<int> decoded;  // the message index of each decoded pair
    size_t pairsSeen = 0;      // the pairs of the stream that reached a decode
    {
        CAxisLinkPortScope scope(port);
        for (int call = 0; call < 400; ++call) {
            std::filesystem::remove(csv);
            const int written = (call % 20 == 0) ? (Trace::TraceExport(CString(text.c_str()), CString(csv.c_str())),
                                                   std::filesystem::exists(csv) ? 1 : 0)
                                                : Trace::TraceMatx(CString(csv.c_str()));
            const bool read = std::filesystem::exists(csv);
            EXPECT_EQ(written, read ? 1 : 0) << "call " << call;
            if (!read) continue;
            for (const auto& row : Csv(csv)) {
                ASSERT_EQ(row.size() % 4, 0u) << "call " << call;
                for (size_t c = 0; c < row.size(); c += 4) {
                    const int index = std::stoi(row[c + 1]) - 10;
                    EXPECT_EQ(row[c + 2], std::to_string(100 + index)) << "call " << call;
                    decoded.push_back(index);
                }
            }
            pairsSeen = port.taken.size() / 2;
            EXPECT_EQ(Trace::PendingCountForTest(), static_cast<int>(port.taken.size() % 2)) << "call " << call;
        }
    }
    std::vector<int> expected;
    for (size_t k = 0; k < pairsSeen; ++k)
        if (port.tagIndex[k] >= 0) expected.push_back(port.tagIndex[k]);
    EXPECT_EQ(decoded, expected);
    EXPECT_GT(expected.size(), 100u);
    Trace::ClearForTest();
    std::filesystem::remove_all(folder);
}

TEST_F(TraceOnPulseHost, ListingAndTableOfThreePairsKeepTheOddValuePending) {
    Trace::AddMessageForTest(Msg(0, u"A", 6020, 0));
    Trace::AddMessageForTest(Msg(1, u"B", 6021, 1));  // starts a row
    Trace::AddMessageForTest(Msg(2, u"C", 7, 0));
    // Three pairs and the tag of a fourth.
    Fill({kTag0 + 0, 1.5, kTag0 + 1, -2, kTag0 + 2, 0.25, kTag0 + 0});
    Boxes boxes;
    Trace::TraceDisp(W("list.txt"));
    const std::u16string expected =
        u"0  线程:0:[6020]A = 1.5\n1  线程:1:[6021]B = -2\n2  线程:2:[7]C = 0.25\n\n共 3";
    EXPECT_EQ(Utf16File(Path("list.txt")), expected);
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{expected});
    EXPECT_EQ(Trace::PendingCountForTest(), 1);

    // The pending tag pairs with the first value of the next call; the row
    // start moves the following pairs to row 1.
    Fill({9, kTag0 + 1, 4, kTag0 + 2, 5});
    EXPECT_EQ(Trace::TraceMatx(W("table.csv")), 1);
    EXPECT_EQ(Csv(Path("table.csv")), (std::vector<std::vector<std::string>>{
                                          {"0", "0", "6020", "9"},
                                          {"1", "1", "6021", "4", "2", "2", "7", "5"},
                                      }));
    EXPECT_EQ(Trace::PendingCountForTest(), 0);

    // TraceExport without a text path writes only the table, and no box.
    Fill({kTag0 + 2, 8});
    Trace::TraceExport(nullptr, W("export.csv"));
    EXPECT_EQ(Csv(Path("export.csv")), (std::vector<std::vector<std::string>>{{"0", "2", "7", "8"}}));
    EXPECT_TRUE(boxes.Take().empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3);
}

TEST_F(TraceOnPulseHost, TheBoxShowsTheListingUpToFiftyPairs) {
    Trace::AddMessageForTest(Msg(0, u"v", 1, 0));
    Boxes boxes;
    Trace::TraceDisp(W("empty.txt"));  // nothing in the FIFO
    EXPECT_EQ(Utf16File(Path("empty.txt")), u"\n共 0");
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{u"\n共 0"});

    for (int pairs : {50, 51}) {
        std::vector<double> values;
        for (int k = 0; k < pairs; ++k) values.insert(values.end(), {kTag0, double(k)});
        ASSERT_NO_FATAL_FAILURE(Fill(values));
        const std::string name = "list" + std::to_string(pairs) + ".txt";
        Trace::TraceExport(W(name), W(name + ".csv"));
        const std::u16string listing = Utf16File(Path(name));
        EXPECT_EQ(listing.substr(listing.rfind(u'\n') + 1), std::u16string(u"共 ") + CString(std::to_string(pairs).c_str()).GetString());
        const std::vector<std::u16string> shown = boxes.Take();
        ASSERT_EQ(shown.size(), 1u);
        if (pairs == 50)
            EXPECT_EQ(shown[0], listing);
        else
            EXPECT_EQ(shown[0], std::u16string(u"共 51>50 数量过多 , 仅保存到文件 ") + W(name).GetString());
        EXPECT_EQ(Csv(Path(name + ".csv"))[0].size(), size_t(4 * pairs));
    }
}

TEST_F(TraceOnPulseHost, TwoReadersNeverDecodeAPairTwiceOrLoseOne) {
    Trace::AddMessageForTest(Msg(0, u"n", 1, 0));
    constexpr int kPairs = 20000;
    std::atomic<int> decoded{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<std::string>> seen(2);
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            for (int call = 0; !stop; ++call) {
                const std::string name = "r" + std::to_string(r) + "_" + std::to_string(call) + ".csv";
                if (Trace::TraceMatx(W(name)) != 1) continue;
                const auto rows = Csv(Path(name));
                if (rows.empty()) continue;
                for (size_t c = 3; c < rows[0].size(); c += 4) seen[r].push_back(rows[0][c]);
                decoded += static_cast<int>(rows[0].size() / 4);
                std::filesystem::remove(Path(name));
            }
        });
    }
    // One-way appends of the client while both readers drain.
    for (int k = 0; k < kPairs; ++k) {
        object->AppendDataToFifoObject(Trace::kTraceFifo, kTag0);
        object->AppendDataToFifoObject(Trace::kTraceFifo, k);
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return decoded.load() >= kPairs; }, 60000));
    stop = true;
    for (std::thread& t : readers) t.join();
    std::set<std::string> values;
    size_t total = 0;
    for (const auto& s : seen) {
        values.insert(s.begin(), s.end());
        total += s.size();
    }
    EXPECT_EQ(total, size_t(kPairs));
    EXPECT_EQ(values.size(), size_t(kPairs));
    EXPECT_TRUE(values.count("0") && values.count(std::to_string(kPairs - 1)));
    EXPECT_EQ(Trace::PendingCountForTest(), 0);
}

TEST_F(TraceOnPulseHost, UnknownTagsAreDroppedWithOneTraceLinePerCall) {
    Trace::AddMessageForTest(Msg(0, u"a", 1, 0));
    Fill({kTag0 - 1, 1, kTag0 + 1, 2, kTag0, 3, -1e300, 4, kTag0 + 0.5, 5, 1e300, 6});
    LogSince log;
    EXPECT_EQ(Trace::TraceMatx(W("t.csv")), 1);
    // Only the pairs naming message 0 remain (k counts every pair drained).
    EXPECT_EQ(Csv(Path("t.csv")), (std::vector<std::vector<std::string>>{{"2", "0", "1", "3", "4", "0", "1", "5"}}));
    EXPECT_EQ(log.Count("dropped 4 pairs of the trace FIFO"), 1u) << log.Text();
    EXPECT_EQ(Trace::PendingCountForTest(), 0);
}

TEST_F(TraceOnPulseHost, AFileThatCannotBeWrittenIsTraced) {
    Trace::AddMessageForTest(Msg(0, u"a", 1, 0));
    // Below a regular file no folder can be made.
    std::ofstream(Path("file")) << "x";
    Fill({kTag0, 1});
    LogSince log;
    Boxes boxes;
    EXPECT_EQ(Trace::TraceMatx(W("file/sub/t.csv")), 0);
    EXPECT_NE(log.Text().find("could not be written to " + Path("file/sub/t.csv")), std::string::npos) << log.Text();
    // The drained pair is gone, as after a write.
    EXPECT_EQ(Trace::PendingCountForTest(), 0);
    Fill({kTag0, 2});
    Trace::TraceDisp(W("file/sub/t.txt"));
    EXPECT_NE(log.Text().find("could not be written to " + Path("file/sub/t.txt")), std::string::npos);
    EXPECT_TRUE(boxes.Take().empty());
    EXPECT_EQ(Trace::TraceMatx(nullptr), 0);

    // The export gives the same result.
    Fill({kTag0, 3});
    EXPECT_EQ(ZR_Controler_Extend::ControllerTrace_TraceMatx(W("file/sub/e.csv")), 0);
    Fill({kTag0, 4});
    EXPECT_EQ(ZR_Controler_Extend::ControllerTrace_TraceMatx(W("e.csv")), 1);
    EXPECT_EQ(Csv(Path("e.csv")), (std::vector<std::vector<std::string>>{{"0", "0", "1", "4"}}));
}

TEST_F(TraceOnPulseHost, AFailedReadWritesNothingAndKeepsThePendingValues) {
    Trace::AddMessageForTest(Msg(0, u"a", 1, 0));
    Fill({kTag0, 1, kTag0});
    EXPECT_EQ(Trace::TraceMatx(W("first.csv")), 1);
    ASSERT_EQ(Trace::PendingCountForTest(), 1);
    // The link goes with the server.
    host.reset();
    LogSince log;
    Boxes boxes;
    EXPECT_EQ(Trace::TraceMatx(W("second.csv")), 0);
    Trace::TraceDisp(W("second.txt"));
    Trace::TraceExport(W("third.txt"), W("third.csv"));
    EXPECT_EQ(log.Count("reading the trace FIFO failed"), 3u) << log.Text();
    EXPECT_EQ(Trace::PendingCountForTest(), 1);
    // No listing was shown (the client may show its own box of the lost link).
    for (const std::u16string& text : boxes.Take()) EXPECT_EQ(text.find(u"共"), std::u16string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}
