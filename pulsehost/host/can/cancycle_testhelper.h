// Runs the card step's per-cycle order over the CAN layer and the card set,
// as the server's card step will: transmit tick, bandwidth statistic, device
// timers, card poll, receive loop under the receive lock, hand-over of the
// function-4 frames. Used by the tests and the benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "pulsehost/host/can/canprotomultichannel.h"
#include "pulsehost/host/card/pci_e_v1.h"

struct CanHandedFrame {
    int device;
    int second;
    uint8_t length;
    uint8_t data[8];
};

inline void RunCanCardCycle(CCanProtoMutiChannel_HardWareBase& can, IC_PCI_E_v1& cards, std::vector<CanHandedFrame>* handed) {
    can.C_TxFifoTick(nullptr);
    can.C_ExceedBandWidStatic();
    can.TickDeviceTimers();
    cards.PollAllCardStatus();
    uint8_t channel = 0, data[8];
    uint32_t id = 0;
    int length = 0;
    can.LockReceive(1);
    while (cards.Get_CAN(channel, id, data, length))
        can.C_OnRecvCanData_MutiChannel(channel, id, data, static_cast<uint8_t>(length));
    can.LockReceive(0);
    CanHandedFrame f{};
    uint8_t function = 0;
    while (can.GetCanDataFromFifo(f.device, f.data, f.length, function, f.second))
        if (function == 4 && handed != nullptr) handed->push_back(f);
}
