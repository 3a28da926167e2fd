// One 2 ms cycle of a 32-axis machine through the CAN layers, the card set and
// the simulated card (32 set-points and the syncs out, 32 device frames in),
// beside the same records moved by the bare bridge calls. Both run on the
// manual clock, so the simulated card's own work is in both figures.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/bench_support.h"
#include "standins/card/cardclock.h"
#include "standins/card/ch367.h"
#include "standins/card/simcard.h"
#include "pulsehost/host/can/cancycle_testhelper.h"
#include "pulsehost/host/card/cardlatch.h"

namespace {

// Card 0 with eight 4-axis drives, two per bus on buses 0 to 3.
SimScenario Machine32() {
    SimScenario s;
    SimCardSpec card;
    card.drain_per_ms = 64;
    s.cards.push_back(card);
    for (int bus = 0; bus < 4; ++bus) {
        SimBusSpec def;
        def.frames_per_ms = 32;
        s.buses[bus] = def;
    }
    for (int d = 0; d < 8; ++d) {
        SimDeviceSpec drive;
        drive.type = "servo";
        drive.can_id = d + 1;
        drive.bus = d / 2;
        drive.axes = 4;
        s.devices.push_back(drive);
    }
    return s;
}

void InjectFrames(CSimCardSystem& sim) {
    const uint8_t data[8] = {0, 0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 32; ++i) sim.InjectDeviceFrame(i % 4, (static_cast<uint32_t>(i / 4 + 1) << 16) | 4, data, 8);
}

void BM_CardCycleThroughTheLayers(benchmark::State& state) {
    ICardClock& clock = UseCardClock(1);
    auto sim = std::make_shared<CSimCardSystem>(Machine32());
    SetCardBridgeBackend(sim);
    C_PCI_E_v1 cards;
    CCanProtoMutiChannel_HardWareBase can;
    can.SetCardSet(&cards);
    for (int i = 0; i < 200; ++i) {
        clock.AdvanceUs(2000);
        RunCanCardCycle(can, cards, nullptr);
    }
    const uint8_t setpoint[6] = {1, 2, 3, 4, 0, 0};
    uint8_t group[8];
    for (int d = 0; d < 8; ++d) group[d] = static_cast<uint8_t>(d + 1);
    const uint64_t allocs = zr_bench::AllocationCount();
    for (auto _ : state) {
        for (int d = 1; d <= 8; ++d)
            for (uint8_t axis = 0; axis < 4; ++axis) can.SendShortChannelPack(static_cast<uint32_t>(d), axis, setpoint, 6);
        can.SendCanDatas(6, group, 8);
        InjectFrames(*sim);
        clock.AdvanceUs(2000);
        RunCanCardCycle(can, cards, nullptr);
    }
    ZR_BENCH_REPORT_ALLOCS(state, allocs);
    SetCardBridgeBackend(nullptr);
}
BENCHMARK(BM_CardCycleThroughTheLayers);

uint8_t Sum11(const uint8_t* b) {
    unsigned s = 0;
    for (int i = 0; i < 11; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

void BM_CardCycleBareBridge(benchmark::State& state) {
    ICardClock& clock = UseCardClock(1);
    auto sim = std::make_shared<CSimCardSystem>(Machine32());
    SetCardBridgeBackend(sim);
    CH367mOpenDevice(0, 1, 0, 0);
    uint8_t record[16] = {};
    record[12] = 8;
    const uint64_t allocs = zr_bench::AllocationCount();
    for (auto _ : state) {
        // 32 set-points and 4 sync frames, one record each.
        for (int i = 0; i < 36; ++i) {
            const int bus = i % 4;
            const uint32_t id = i < 32 ? ((static_cast<uint32_t>(i / 4 + 1) << 3) | 4) : 6;
            std::memcpy(record, &id, 4);
            record[13] = Sum11(record);
            record[15] = static_cast<uint8_t>((bus & 1) + 1);
            const ULONG base = bus < 2 ? 32 : 0;
            CH367mAccessBlock(0, CH367_BLOCK_WRITE, base, record, 16);
            CH368mWriteMemDword(0, base + 16, 1);
        }
        InjectFrames(*sim);
        clock.AdvanceUs(2000);
        for (ULONG base : {32u, 0u}) {
            ULONG level = 0;
            CH368mReadMemDword(0, base + 16, &level);
            uint8_t in[16];
            for (ULONG i = 0; i < level; ++i) {
                CH368mWriteMemDword(0, base + 16, 2);
                CH367mAccessBlock(0, CH367_BLOCK_READ, base, in, 16);
            }
            CH368mReadMemDword(0, base + 20, &level);
        }
    }
    ZR_BENCH_REPORT_ALLOCS(state, allocs);
    SetCardBridgeBackend(nullptr);
}
BENCHMARK(BM_CardCycleBareBridge);

}  // namespace
