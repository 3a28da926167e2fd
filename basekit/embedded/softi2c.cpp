#include "basekit/embedded/softi2c.h"

#include "basekit/hooks/vcdumpmessage.h"

namespace {
void NoDelay() {}
}  // namespace

C_SoftI2C::C_SoftI2C(C_Pin* pSCL, C_Pin* pSDA, void (*pDelay)())
    : m_pSCL(pSCL), m_pSDA(pSDA), m_pDelay(pDelay != nullptr ? pDelay : NoDelay) {}

void C_SoftI2C::RequireInit() const { MY_ASSERT(m_bInit, u"C_SoftI2C: Init has not run"); }

int C_SoftI2C::Init() {
    MY_ASSERT(!m_bInit, u"C_SoftI2C::Init runs once");
    MY_ASSERT(m_pSCL != nullptr);
    MY_ASSERT(m_pSDA != nullptr);
    MY_ASSERT(m_pSCL->SetODOutput(IOState_High) == 1);
    MY_ASSERT(m_pSDA->SetODOutput(IOState_High) == 1);
    m_bInit = true;
    return 1;
}

int C_SoftI2C::ForceReleaseBus() {
    RequireInit();
    m_pSCL->SetHigh();
    m_pSDA->SetHigh();
    return 1;
}

int C_SoftI2C::Start() {
    RequireInit();
    m_pDelay();
    m_pSDA->SetHigh();
    m_pDelay();
    if (m_pSDA->GetInput() != 1) return ForceReleaseBus(), 0;
    m_pSCL->SetHigh();
    m_pDelay();
    if (m_pSCL->GetInput() != 1) return ForceReleaseBus(), 0;
    m_pSDA->SetLow();
    m_pDelay();
    m_pSCL->SetLow();
    return 1;
}

int C_SoftI2C::Stop() {
    RequireInit();
    m_pDelay();
    m_pSDA->SetLow();
    m_pDelay();
    m_pSCL->SetHigh();
    m_pDelay();
    if (m_pSCL->GetInput() == 0) return ForceReleaseBus(), 0;
    m_pSDA->SetHigh();
    m_pDelay();
    if (m_pSDA->GetInput() == 0) return ForceReleaseBus(), 0;
    return 1;
}

int C_SoftI2C::TransferByte(unsigned char out, int ackOut, unsigned char& in, int& ack) {
    for (int bit = 0; bit < 8; ++bit) {
        const unsigned char mask = static_cast<unsigned char>(0x80 >> bit);
        m_pDelay();
        if (out & mask) {
            m_pSDA->SetHigh();
        } else {
            m_pSDA->SetLow();
        }
        m_pDelay();
        m_pSCL->SetHigh();
        const int sample = m_pSDA->GetInput();
        m_pDelay();
        const int again = m_pSDA->GetInput();
        if (again != sample) return ForceReleaseBus(), 0;
        if (again) {
            in = static_cast<unsigned char>(in | mask);
        } else {
            in = static_cast<unsigned char>(in & ~mask);
        }
        m_pSCL->SetLow();
    }
    m_pDelay();
    if (ackOut) {
        m_pSDA->SetLow();
    } else {
        m_pSDA->SetHigh();
    }
    m_pDelay();
    const int sample = m_pSDA->GetInput();
    m_pSCL->SetHigh();
    m_pDelay();
    const int level = m_pSDA->GetInput();
    if (level != sample) return ForceReleaseBus(), 0;
    ack = level == 0 ? 1 : 0;
    m_pSCL->SetLow();
    return 1;
}

int C_SoftI2C::Write(unsigned char byte, int& bAck) {
    RequireInit();
    unsigned char back = 0;
    if (TransferByte(byte, 0, back, bAck) != 1) return 0;
    return back == byte ? 1 : 0;
}

int C_SoftI2C::Read(unsigned char& byte, int bAck) {
    RequireInit();
    int ignored = 0;
    return TransferByte(0xFF, bAck, byte, ignored);
}

int C_SoftI2C::Sync() {
    RequireInit();
    m_pSDA->SetHigh();
    m_pDelay();
    for (int i = 0; i < 20; ++i) {
        m_pSCL->SetLow();
        m_pDelay();
        m_pSCL->SetHigh();
        m_pDelay();
    }
    m_pSDA->SetLow();
    m_pSDA->SetHigh();
    return 1;
}

void C_SoftI2C::CallBack_ClockRisingEdge() {
    RequireInit();
    MY_ASSERT(false, u"C_SoftI2C::CallBack_ClockRisingEdge is not used");
}

void C_SoftI2C::CallBack_ClockFallingEdge() {
    RequireInit();
    MY_ASSERT(false, u"C_SoftI2C::CallBack_ClockFallingEdge is not used");
}
