// ICChannelPackCommunication: the device services the controller server asks
// of its container beyond the CAN layer's own operations: a device's one-off
// feedback grace period (message 23) and the devices named in every sync
// packet (message 24). The container owns both, since they concern the bus
// and outlive a rebuilt server.
#pragma once

class ICChannelPackCommunication {
public:
    // Keeps a device that is about to fall silent known for nTicks ticks of
    // 100 ms (10 to 100) from now, once; later frames of the device only
    // raise its countdown to the usual one. 1 when set; 0 when refused (no
    // card, a CAN id outside 0..255 or ticks outside 10..100; traced).
    virtual int SetDeveiceOverTimeTickCount(int nCanID, int nTicks) = 0;
    // Names the device in every sync packet from the next cycle on, whether
    // or not it gets records; naming it again changes nothing. 1 when named
    // (or named before); 0 for a CAN id outside 1..255 (traced; 0 is the bus
    // itself, to which the sync packet is sent).
    virtual int AddSymDevice(int nCanID) = 0;

protected:
    ~ICChannelPackCommunication() = default;
};
