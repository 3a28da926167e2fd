// Simulated wires and an I2C bus for the tests of the pin drivers and the
// I2C masters.
//
// CSimWire: an open-drain line with a pull-up: its level is the AND of every
// driver on it (a driver that releases the line counts as 1). Observers are
// told after every change of the level.
// CSimPin: a C_Pin on a wire without registers (the I2C unit tests).
// CSimI2CBus: SCL and SDA wires, a decoder that logs the bus ("S" START,
// "P" STOP, "A0+" a byte with its acknowledge, "!" SDA moving while SCL is
// high in the middle of a byte) and a 24C02-like device at 8-bit address 0xA0
// whose acknowledges can be scripted and whose lines can be held low.
//
// Thread safety: none; one test thread drives a bus.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "basekit/embedded/pin.h"

class CSimWire {
public:
    // Sets the level driver id puts on the line (1: released).
    void Drive(int nId, int nLevel);
    int Level() const { return m_nLevel; }
    // A new driver id.
    int NewDriver() { return m_nNextId++; }
    void AddObserver(std::function<void()> fn) { m_observers.push_back(std::move(fn)); }

private:
    std::map<int, int> m_drivers;
    std::vector<std::function<void()>> m_observers;
    int m_nLevel = 1;
    int m_nNextId = 1;
};

class CSimPin : public C_Pin {
public:
    explicit CSimPin(CSimWire& wire) : m_wire(wire), m_nId(wire.NewDriver()) {}
    int SetInput() override;
    int SetPPOutput(tIOState level) override;
    int SetODOutput(tIOState level) override;
    int GetInput() override { return m_wire.Level(); }
    int GetOutput() override { return m_nLatch; }
    int SetHigh() override;
    int SetLow() override;

    int m_nSetCalls = 0;  // SetHigh and SetLow calls

private:
    void Apply();
    CSimWire& m_wire;
    int m_nId;
    int m_nLatch = 1;
    bool m_bOutput = false;
};

class CSimI2CBus {
public:
    CSimI2CBus();
    CSimWire m_scl, m_sda;

    // The decoded bus, one token per event.
    std::vector<std::string> m_log;
    // SDA at each SCL rising edge, in order.
    std::vector<int> m_risingSda;
    int m_nSclPulses = 0;

    // ---- The 24C02-like device at 0xA0 ----
    unsigned char m_mem[256] = {};
    // Its next m_nNackAddress address bytes are not acknowledged.
    int m_nNackAddress = 0;
    // The data byte with this index (0-based, counted from each START) is
    // not acknowledged; -1: all are.
    int m_nNackByte = -1;
    // Hold SDA or SCL low from the device's side (true) or release (false).
    void HoldSda(bool bLow) { m_sda.Drive(m_nHoldId, bLow ? 0 : 1); }
    void HoldScl(bool bLow) { m_scl.Drive(m_nHoldId, bLow ? 0 : 1); }

private:
    enum class EState { Idle, Address, Write, Read, Ignore };
    void OnChange();
    void OnSclRise();
    void OnSclFall();

    int m_nScl = 1, m_nSda = 1;
    int m_nDeviceId, m_nHoldId;
    EState m_eState = EState::Idle;
    int m_nBit = 0;  // bits of the current byte clocked; 8: the ack clock is next
    bool m_bAckClock = false;
    unsigned int m_nByte = 0;
    int m_nDataIndex = 0;
    bool m_bAcked = false;
    bool m_bReadWrite = false;
    int m_nPtr = 0;
    bool m_bFirstData = true;
    unsigned int m_nOut = 0;
    int m_nMasterAck = 1;
};
