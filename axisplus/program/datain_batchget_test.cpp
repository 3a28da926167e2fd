// The batched reader of data inputs on the scripted controller: the loop
// program, its regeneration and the sorting of FIFO records to the readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/program/controller_stack.h"
#include "axisplus/program/datain_batchget.h"
#include "axisplus/testing/programtest_support.h"

using zrplus::Reports;
using Lines = std::vector<std::string>;

namespace {

constexpr int kThread = 5;
constexpr int kFifo = 3;
constexpr double kMarker = CDataIn_BatchGet::kRecordMarker;

// The double, noting how many lines the reader thread held when the
// generation register was written.
class CGenerationWatch : public CScriptedController {
public:
    int WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) override {
        if (iThreadID == kThread) linesAtWrite.push_back(static_cast<int>(Lines(kThread).size()));
        return CScriptedController::WriteControlerRegVal(iThreadID, nStartRegID, nEndRegID, pfRegVals);
    }
    std::vector<int> linesAtWrite;
};

class BatchedReads : public ::testing::Test {
protected:
    void SetUp() override { CDataIn_BatchGet::Init(kThread, kFifo); }
    void TearDown() override {
        CDataIn_BatchGet::Reset_All();
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
    }
    // The program lines without the labels and jumps of its blocks.
    static Lines Body(const Lines& lines) {
        Lines body;
        for (const std::string& l : lines)
            if (l.find("SYM(") == std::string::npos) body.push_back(l);
        return body;
    }
    static std::vector<double> Record(int id, double value, double global, double local) {
        return {kMarker, static_cast<double>(id), value, global, local};
    }
    static std::vector<double> Values(CDataIn_BatchGet& r, std::vector<unsigned long long>* global = nullptr) {
        CMyArray<double> v;
        CMyArray<unsigned long long> g, l;
        EXPECT_EQ(r.Take_Data(v, g, l), 1);
        EXPECT_EQ(v.GetSize(), g.GetSize());
        EXPECT_EQ(v.GetSize(), l.GetSize());
        if (global) global->assign(g.GetData(), g.GetData() + g.GetSize());
        return std::vector<double>(v.GetData(), v.GetData() + v.GetSize());
    }
    CGenerationWatch ctl;
    CAxisLinkPortScope scope{ctl};
};

}  // namespace

TEST_F(BatchedReads, ReadersAreReadInAscendingIdOrderByTheProgramEachChangeAppends) {
    CDataIn_BatchGet a, b, c;
    a.CheckIn(7);
    b.CheckIn(3);
    ctl.TakeLines(kThread);
    ctl.TakeServices();
    ctl.linesAtWrite.clear();
    c.CheckIn(5);
    const CMyArray<int> ids = CDataIn_BatchGet::ReaderIDsForTest();
    EXPECT_EQ(std::vector<int>(ids.GetData(), ids.GetData() + ids.GetSize()), (std::vector<int>{3, 5, 7}));

    const Lines lines = ctl.Lines(kThread);
    const std::string g = std::to_string(static_cast<int>(CDataIn_BatchGet::GenerationForTest()));
    Lines want{"USE_LOCAL_REG(5)", "CMPH_R_C(5,6020,6021," + g + ")"};
    for (int id : {3, 5, 7}) {
        const std::string s = std::to_string(id);
        const Lines drain{"GET_DATA_INPUT_EX(5," + s + ",6021,6022,6023,6024)",
                          "APPEND_DATA_TO_FIFO_C(5,31562407,3)",
                          "APPEND_DATA_TO_FIFO_C(5," + s + ",3)",
                          "APPEND_DATA_TO_FIFO_R(5,6021,3)",
                          "APPEND_DATA_TO_FIFO_R(5,6023,3)",
                          "APPEND_DATA_TO_FIFO_R(5,6024,3)"};
        want.insert(want.end(), drain.begin(), drain.end());
    }
    want.push_back("TILLTIME(5,1)");
    EXPECT_EQ(Body(lines), want);
    // Outer loop (head, break test, back jump, end) and three drains.
    EXPECT_EQ(lines.size() - want.size(), 6u + 3 * 6u);
    // The generation is raised once, after the whole program is in the FIFO.
    EXPECT_EQ(ctl.linesAtWrite, (std::vector<int>{static_cast<int>(lines.size())}));
    EXPECT_EQ(ctl.Reg(kThread, 6020), CDataIn_BatchGet::GenerationForTest());
    EXPECT_EQ(ctl.TakeServices(), (Lines{"SetBackJmpInsSize(5,60)", "WriteControlerRegVal(5,6020,6020)"}));

    EXPECT_TRUE(Reports([&] { c.CheckIn(9); }));  // registered already
    EXPECT_EQ(c.GetInputID(), 5);
}

TEST_F(BatchedReads, TheBackJumpWindowCoversTheRunningProgramAndAProgramWithoutReaders) {
    CDataIn_BatchGet x, y, only;
    only.CheckIn(4);
    x.CheckIn(5);
    y.CheckIn(6);
    ctl.TakeServices();
    // The window changes at once, while the program of the previous list
    // still runs: each check-out keeps the larger of the two.
    for (auto [reader, window] : {std::pair{&y, 60}, {&x, 40}, {&only, 20}}) {
        reader->CheckOut();
        EXPECT_EQ(reader->GetInputID(), -1);
        EXPECT_EQ(ctl.TakeServices(), (Lines{"SetBackJmpInsSize(5," + std::to_string(window) + ")",
                                             "WriteControlerRegVal(5,6020,6020)"}));
    }
    // Replacing a program without readers by another: still one reader's window.
    CDataIn_BatchGet::Reset_All();
    EXPECT_EQ(ctl.TakeServices(), (Lines{"SetBackJmpInsSize(5,20)", "WriteControlerRegVal(5,6020,6020)"}));
    CDataIn_BatchGet::Init(kThread, kFifo);
    CDataIn_BatchGet never;  // destroyed unregistered: nothing reaches the controller
    ctl.TakeLines(kThread);
    {
        CDataIn_BatchGet gone;
    }
    only.CheckOut();
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.TakeLines(kThread).empty());
}

TEST_F(BatchedReads, GatherSortsWholeRecordsAndKeepsAPartialOneForTheNextCall) {
    CDataIn_BatchGet a, b;
    a.CheckIn(2);
    b.CheckIn(8);
    std::vector<double> fifo = Record(8, 1.5, 10, 1);
    const std::vector<double> second = Record(2, -4, 11, 1), third = Record(8, 2.5, 12, 2);
    fifo.insert(fifo.end(), second.begin(), second.end());
    fifo.insert(fifo.end(), third.begin(), third.begin() + 2);  // 12 values
    ctl.AppendFifo(kFifo, fifo);
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    std::vector<unsigned long long> global;
    EXPECT_EQ(Values(b, &global), (std::vector<double>{1.5}));
    EXPECT_EQ(global, (std::vector<unsigned long long>{10}));
    EXPECT_EQ(Values(a), (std::vector<double>{-4}));

    ctl.AppendFifo(kFifo, std::vector<double>(third.begin() + 2, third.end()));
    ctl.FailNextFifoRead();  // a failed read changes nothing
    EXPECT_EQ(CDataIn_BatchGet::GatherData(), 0);
    EXPECT_EQ(ctl.Fifo(kFifo).size(), 3u);
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    EXPECT_EQ(Values(b, &global), (std::vector<double>{2.5}));
    EXPECT_EQ(global, (std::vector<unsigned long long>{12}));
    EXPECT_TRUE(Values(a).empty());
    EXPECT_EQ(ctl.ServiceCount("GetDataFromFifoObjectBatch"), 3);
    EXPECT_EQ(ctl.Services().back(), "GetDataFromFifoObjectBatch(3,10000)");
}

TEST_F(BatchedReads, SamplesOfAReaderThatLeftAreDroppedAndALostFramingEmptiesThePendingValues) {
    CDataIn_BatchGet a, b;
    a.CheckIn(1);
    b.CheckIn(6);
    b.CheckOut();  // its old program may still have appended samples
    std::vector<double> fifo = Record(6, 9, 1, 1);
    for (double v : Record(1, 3, 2, 1)) fifo.push_back(v);
    ctl.AppendFifo(kFifo, fifo);
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    EXPECT_EQ(Values(a), (std::vector<double>{3}));

    // A record that does not start with the marker, then a partial one.
    ctl.AppendFifo(kFifo, {7, 1, 2, 3, 4, kMarker, 1, 5});
    EXPECT_EQ(CDataIn_BatchGet::GatherData(), 0);
    ctl.AppendFifo(kFifo, Record(1, 6, 3, 2));  // the next call starts clean
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    EXPECT_EQ(Values(a), (std::vector<double>{6}));
}

TEST_F(BatchedReads, ResetAllUnregistersEveryReaderAndLeavesAWaitingProgram) {
    CDataIn_BatchGet a, b;
    a.CheckIn(1);
    b.CheckIn(2);
    ctl.AppendFifo(kFifo, Record(2, 1, 1, 1));
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    ctl.TakeLines(kThread);
    CDataIn_BatchGet::Reset_All();
    EXPECT_EQ(a.GetInputID(), -1);
    EXPECT_EQ(b.GetInputID(), -1);
    EXPECT_TRUE(Values(b).empty());
    EXPECT_EQ(CDataIn_BatchGet::ReaderIDsForTest().GetSize(), 0);
    const Lines body = Body(ctl.TakeLines(kThread));
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body.back(), "TILLTIME(5,1)");
    EXPECT_TRUE(Reports([&] { a.CheckIn(1); }));  // no Init now
    CDataIn_BatchGet::Init(kThread, kFifo);
}

// Values a gather keeps for the next call are sorted once: neither a
// completed partial record nor the records before a lost framing come again.
// A record whose id is not a whole reader id is dropped, a negative id is
// refused, and a reset with nothing set up sends nothing.
TEST_F(BatchedReads, PendingValuesAreSortedOnceAndBadIdsAreDropped) {
    CDataIn_BatchGet a;
    a.CheckIn(1);
    const std::vector<double> r5 = Record(1, 5, 1, 1);
    ctl.AppendFifo(kFifo, std::vector<double>(r5.begin(), r5.begin() + 3));
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    std::vector<double> fifo(r5.begin() + 3, r5.end());
    for (double v : {kMarker, 1.5, 4.0, 2.0, 1.0}) fifo.push_back(v);  // id 1.5: no reader's
    for (double v : Record(1, 6, 3, 2)) fifo.push_back(v);
    ctl.AppendFifo(kFifo, fifo);
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    EXPECT_EQ(Values(a), (std::vector<double>{5, 6}));
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    EXPECT_TRUE(Values(a).empty());

    // Pending values, then a whole record and one without the marker.
    ctl.AppendFifo(kFifo, std::vector<double>(r5.begin(), r5.begin() + 3));
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    fifo.assign(r5.begin() + 3, r5.end());
    for (double v : {7.0, 1.0, 2.0, 3.0, 4.0}) fifo.push_back(v);
    ctl.AppendFifo(kFifo, fifo);
    EXPECT_EQ(CDataIn_BatchGet::GatherData(), 0);
    ctl.AppendFifo(kFifo, Record(1, 8, 4, 3));
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);
    EXPECT_EQ(Values(a), (std::vector<double>{5, 8}));

    CDataIn_BatchGet negative;
    EXPECT_TRUE(Reports([&] { negative.CheckIn(-1); }));
    EXPECT_EQ(negative.GetInputID(), -1);
    a.CheckOut();
    CDataIn_BatchGet::Reset_All();
    ctl.TakeLines(kThread);
    ctl.TakeServices();
    CDataIn_BatchGet::Reset_All();
    EXPECT_TRUE(ctl.TakeLines(kThread).empty());
    EXPECT_TRUE(ctl.TakeServices().empty());
    CDataIn_BatchGet::Init(kThread, kFifo);
}
