// C_SoftI2C: an I2C bus master in software on two pins. SCL and SDA are
// open-drain lines: released with SetHigh() (the bus pull-up lifts them),
// driven low with SetLow(), read with GetInput(). Every step is paced by the
// owner's delay callback: a byte costs 27 delays, Start and Stop 4 each,
// Sync 41. SCL is never read during a byte (no clock stretching).
//
// A line that does not follow a release, or SDA moving while SCL is high,
// releases both lines and makes the primitive return 0.
//
// The pins are not owned. Thread safety: none; one caller at a time.
#pragma once

#include "basekit/embedded/i2c.h"
#include "basekit/embedded/pin.h"

class C_SoftI2C : public C_I2C {
public:
    // pDelay null: no pacing.
    C_SoftI2C(C_Pin* pSCL, C_Pin* pSDA, void (*pDelay)());
    ~C_SoftI2C() override = default;

    // Makes both pins open-drain outputs, released. Once per object;
    // requires both pins.
    int Init() override;
    int Start() override;
    int Stop() override;
    // The multi-byte transfers are C_I2C's.
    using C_I2C::Read;
    using C_I2C::Write;
    // 1 when the byte went out and read back from SDA unchanged.
    int Write(unsigned char byte, int& bAck) override;
    int Read(unsigned char& byte, int bAck) override;
    // 20 clock pulses with SDA released, then a START and a STOP.
    int Sync() override;

    // Releases SCL, then SDA. Returns 1.
    int ForceReleaseBus();
    // Moves one byte both ways: out on SDA, in from SDA; ackOut drives the
    // ninth clock, ack := 1 when SDA was low there.
    int TransferByte(unsigned char out, int ackOut, unsigned char& in, int& ack);
    // Placeholders for clock-edge events: always the report.
    void CallBack_ClockRisingEdge();
    void CallBack_ClockFallingEdge();

private:
    void RequireInit() const;

    bool m_bInit = false;
    C_Pin* m_pSCL;
    C_Pin* m_pSDA;
    void (*m_pDelay)();
};
