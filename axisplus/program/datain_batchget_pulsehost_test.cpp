// The batched reader of data inputs running on PulseHost: two simulated data
// inputs delivering a ramp, read through one looping program.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "axisplus/program/datain_batchget.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/childprocess.h"

namespace {

constexpr int kReaderThread = 3;
constexpr int kFifo = 2;
constexpr int kFirstInput = 11;  // the data inputs 11 and 12, channels 0 and 1

// Counts the FIFO requests, so a test sees one request per gather.
class CCountingPort : public CAxisLinkClassPort {
public:
    using CAxisLinkClassPort::CAxisLinkClassPort;
    int GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize) override {
        ++requests;
        return CAxisLinkClassPort::GetDataFromFifoObjectBatch(nFifoResourceID, pRetDataBuffer, nInOutDataCountSize);
    }
    int requests = 0;
};

// What one reader received, in order.
struct Received {
    std::vector<double> values;
    std::vector<unsigned long long> global, local;
    void Take(CDataIn_BatchGet& r) {
        CMyArray<double> v;
        CMyArray<unsigned long long> g, l;
        r.Take_Data(v, g, l);
        values.insert(values.end(), v.GetData(), v.GetData() + v.GetSize());
        global.insert(global.end(), g.GetData(), g.GetData() + g.GetSize());
        local.insert(local.end(), l.GetData(), l.GetData() + l.GetSize());
    }
    // Each sample once and in order: the ramp and both receive orders only
    // grow. (The ramp may skip values: a host short of processor time lets
    // the card's read FIFO overflow, and the samples lost there never reach
    // the controller.)
    void ExpectInOrder() const {
        ASSERT_EQ(values.size(), global.size());
        ASSERT_EQ(values.size(), local.size());
        for (size_t i = 1; i < values.size(); ++i) {
            ASSERT_GT(values[i], values[i - 1]) << i;
            ASSERT_GT(global[i], global[i - 1]) << i;
            ASSERT_GT(local[i], local[i - 1]) << i;
        }
    }
};

// Every sample the controller stored was gathered: the local receive order
// counts the records stored from the data device (both inputs), so while both
// readers ran the two lists together hold every order exactly once.
void ExpectNoSampleMissed(const Received& a, const Received& b) {
    ASSERT_FALSE(a.local.empty());
    ASSERT_FALSE(b.local.empty());
    const unsigned long long lo = std::max(a.local.front(), b.local.front());
    const unsigned long long hi = std::min(a.local.back(), b.local.back());
    std::vector<unsigned long long> all;
    for (const Received* r : {&a, &b})
        for (unsigned long long o : r->local)
            if (o >= lo && o <= hi) all.push_back(o);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), hi - lo + 1);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], lo + i) << i;
}

class BatchedReadsOnPulseHost : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        scenario = R"({"devices":[{"type":"data","can_id":20,"bus":1,
            "inputs":[{"channel":0,"type":4,"period_ms":2,"source":"ramp"},
                      {"channel":1,"type":4,"period_ms":2,"source":"ramp","value":1000}]}]})";
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        if (HasFatalFailure()) return;
        for (int k = 0; k < 2; ++k) {
            object->SET_INPUT_DATA_MAP(0, 20, k, 4, kFirstInput + k);
            object->RESET_INPUT_DATA_FIFO(0, kFirstInput + k, 4000);
        }
        ASSERT_TRUE(WaitIdle(0));
        counting = std::make_unique<CCountingPort>(*object);
        countingScope = std::make_unique<CAxisLinkPortScope>(*counting);
        CDataIn_BatchGet::Init(kReaderThread, kFifo);
    }
    void TearDown() override {
        CDataIn_BatchGet::Reset_All();
        countingScope.reset();
        counting.reset();
        PulseHostMachine::TearDown();
    }
    // Gathers until done() holds (at most 30 s); false on a failed gather.
    bool GatherUntil(const std::function<bool()>& done, std::vector<std::pair<CDataIn_BatchGet*, Received*>> readers) {
        bool ok = true;
        const bool reached = zrtest::WaitUntil(
            [&] {
                if (CDataIn_BatchGet::GatherData() != 1) ok = false;
                for (auto& [r, into] : readers) into->Take(*r);
                return !ok || done();
            },
            30000, 5);
        return ok && reached;
    }
    std::unique_ptr<CCountingPort> counting;
    std::unique_ptr<CAxisLinkPortScope> countingScope;
};

}  // namespace

TEST_F(BatchedReadsOnPulseHost, EverySampleOfTwoInputsIsGatheredOnceInOrderWithOneRequestPerGather) {
    CDataIn_BatchGet a, b;
    b.CheckIn(kFirstInput + 1);
    a.CheckIn(kFirstInput);
    Received ra, rb;
    int gathers = 0;
    ASSERT_TRUE(GatherUntil(
        [&] {
            ++gathers;
            return ra.values.size() >= 1000 && rb.values.size() >= 1000;
        },
        {{&a, &ra}, {&b, &rb}}));
    EXPECT_EQ(counting->requests, gathers);
    ra.ExpectInOrder();
    rb.ExpectInOrder();
    ExpectNoSampleMissed(ra, rb);
    EXPECT_LT(ra.values.front(), 1000);
    EXPECT_GE(rb.values.front(), 1000);
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(BatchedReadsOnPulseHost, ReadersLeavingAndTheLastOneGoneKeepTheProgramRunning) {
    CDataIn_BatchGet a, b;
    a.CheckIn(kFirstInput);
    b.CheckIn(kFirstInput + 1);
    Received ra, rb;
    ASSERT_TRUE(GatherUntil([&] { return rb.values.size() >= 100; }, {{&a, &ra}, {&b, &rb}}));
    // b leaves while its samples are on their way: they are dropped, a's
    // stream goes on, in order, and no gather fails.
    b.CheckOut();
    const size_t before = ra.values.size();
    ASSERT_TRUE(GatherUntil([&] { return ra.values.size() >= before + 200; }, {{&a, &ra}}));
    ra.ExpectInOrder();

    // No reader at all: the waiting program runs 500 cycles (2 ms each)
    // without a controller error.
    a.CheckOut();
    long long start = 0, now = 0;
    ASSERT_EQ(object->GetControlerTimeTick(start), 1);
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] { return object->GetControlerTimeTick(now) == 1 && now - start >= 500; }, 30000, 10));
    EXPECT_EQ(NextError(0), u"");
    ASSERT_EQ(CDataIn_BatchGet::GatherData(), 1);

    Received again;
    a.CheckIn(kFirstInput);
    ASSERT_TRUE(GatherUntil([&] { return again.values.size() >= 50; }, {{&a, &again}}));
    again.ExpectInOrder();
    EXPECT_GT(again.values.front(), ra.values.back());
    EXPECT_EQ(NextError(0), u"");
}
