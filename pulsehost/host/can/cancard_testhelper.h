// The CAN layer bound to a card set on the simulated card, stepped one 2 ms
// cycle at a time on the manual clock.
#pragma once

#include <memory>
#include <vector>

#include "pulsehost/host/can/cancycle_testhelper.h"
#include "pulsehost/host/card/cardtest_testhelper.h"

class CanCardFixture : public CardSimFixture {
protected:
    void Build(const SimScenario& s) {
        can.reset();
        cards.reset();
        Start(s);
        cards = std::make_unique<C_PCI_E_v1>();
        can = std::make_unique<CCanProtoMutiChannel_HardWareBase>();
        can->SetCardSet(cards.get());
    }
    void Cycle(std::vector<CanHandedFrame>* handed = nullptr) {
        AdvanceMs(2);
        RunCanCardCycle(*can, *cards, handed);
    }
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) Cycle();
    }
    void TearDown() override {
        can.reset();
        cards.reset();
        CardSimFixture::TearDown();
    }
    std::unique_ptr<C_PCI_E_v1> cards;
    std::unique_ptr<CCanProtoMutiChannel_HardWareBase> can;
};
