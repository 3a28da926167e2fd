// A simulated machine behind the bridge calls on a fresh manual clock, with
// the card layer's latches cleared: the fixture of the card and CAN tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standins/card/cardclock.h"
#include "standins/card/simcard.h"
#include "pulsehost/host/card/cardlatch.h"
#include "pulsehost/host/card/pci_e_v1.h"

class CardSimFixture : public ::testing::Test {
protected:
    std::shared_ptr<CSimCardSystem> Start(const SimScenario& s) {
        clock = &UseCardClock(1);
        CardResetLatchesForTest();
        sim = std::make_shared<CSimCardSystem>(s);
        SetCardBridgeBackend(sim);
        return sim;
    }
    void AdvanceMs(int ms) {
        clock->AdvanceUs(int64_t{ms} * 1000);
        sim->Sync();
    }
    static SimScenario OneCard(int fw = 6, int hw = 1) {
        SimScenario s;
        SimCardSpec card;
        card.fw = static_cast<uint8_t>(fw);
        card.hw = static_cast<uint8_t>(hw);
        s.cards.push_back(card);
        return s;
    }
    static int TraceHas(const CString& text) {
        for (const CString& line : CardRecentTrace())
            if (line.Find(text.GetString()) >= 0) return 1;
        return 0;
    }
    void TearDown() override {
        SetCardBridgeBackend(nullptr);
        CardResetLatchesForTest();
    }
    ICardClock* clock = nullptr;
    std::shared_ptr<CSimCardSystem> sim;
};
