#include "testsupport/mcusim/simwire.h"

#include <cstdio>

void CSimWire::Drive(int nId, int nLevel) {
    m_drivers[nId] = nLevel != 0 ? 1 : 0;
    int level = 1;
    for (const auto& d : m_drivers) level &= d.second;
    if (level == m_nLevel) return;
    m_nLevel = level;
    for (auto& fn : m_observers) fn();
}

void CSimPin::Apply() { m_wire.Drive(m_nId, m_bOutput ? m_nLatch : 1); }

int CSimPin::SetInput() {
    m_bOutput = false;
    Apply();
    return 1;
}

int CSimPin::SetPPOutput(tIOState level) {
    m_nLatch = level != 0 ? 1 : 0;
    m_bOutput = true;
    Apply();
    return 1;
}

int CSimPin::SetODOutput(tIOState level) { return SetPPOutput(level); }

int CSimPin::SetHigh() {
    ++m_nSetCalls;
    m_nLatch = 1;
    Apply();
    return 1;
}

int CSimPin::SetLow() {
    ++m_nSetCalls;
    m_nLatch = 0;
    Apply();
    return 1;
}

namespace {
std::string Hex(unsigned int byte, bool ack) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%c", byte & 0xFF, ack ? '+' : '-');
    return text;
}
}  // namespace

CSimI2CBus::CSimI2CBus() {
    m_nDeviceId = m_sda.NewDriver();
    m_nHoldId = m_sda.NewDriver();
    m_scl.NewDriver();  // keeps the hold id distinct on both wires
    m_scl.NewDriver();
    m_scl.AddObserver([this] { OnChange(); });
    m_sda.AddObserver([this] { OnChange(); });
}

void CSimI2CBus::OnChange() {
    const int scl = m_scl.Level(), sda = m_sda.Level();
    if (scl != m_nScl) {
        m_nScl = scl;
        if (scl) {
            OnSclRise();
        } else {
            OnSclFall();
        }
        return;
    }
    if (sda == m_nSda) return;
    m_nSda = sda;
    if (!m_nScl) return;
    // SDA moved while SCL is high: a START or a STOP, and a fault when it
    // happens inside a byte.
    // The clock of a START or STOP counts as the first bit of a byte; past
    // it, the condition cuts a byte.
    if ((m_eState != EState::Idle && m_eState != EState::Ignore) && (m_nBit > 1 || m_bAckClock)) m_log.push_back("!");
    m_sda.Drive(m_nDeviceId, 1);
    m_nBit = 0;
    m_nByte = 0;
    m_bAckClock = false;
    if (sda == 0) {
        m_log.push_back("S");
        m_eState = EState::Address;
        m_nDataIndex = 0;
        m_bFirstData = true;
    } else {
        m_log.push_back("P");
        m_eState = EState::Idle;
    }
}

void CSimI2CBus::OnSclRise() {
    ++m_nSclPulses;
    m_risingSda.push_back(m_nSda);
    switch (m_eState) {
        case EState::Address:
        case EState::Write:
            if (!m_bAckClock && m_nBit < 8) {
                m_nByte = (m_nByte << 1) | static_cast<unsigned>(m_nSda);
                ++m_nBit;
            }
            break;
        case EState::Read:
            if (m_bAckClock) {
                m_nMasterAck = m_nSda;
                m_log.push_back(Hex(m_nOut, m_nSda == 0));
            } else if (m_nBit < 8) {
                ++m_nBit;
            }
            break;
        default:
            break;
    }
}

void CSimI2CBus::OnSclFall() {
    switch (m_eState) {
        case EState::Address:
        case EState::Write:
            if (!m_bAckClock && m_nBit == 8) {
                bool ack;
                if (m_eState == EState::Address) {
                    ack = (m_nByte & 0xFE) == 0xA0;
                    if (ack && m_nNackAddress > 0) {
                        --m_nNackAddress;
                        ack = false;
                    }
                    m_bReadWrite = (m_nByte & 1) != 0;
                } else {
                    ack = m_nDataIndex != m_nNackByte;
                    if (ack) {
                        if (m_bFirstData) {
                            m_nPtr = static_cast<int>(m_nByte & 0xFF);
                        } else {
                            m_mem[m_nPtr++ & 0xFF] = static_cast<unsigned char>(m_nByte);
                        }
                        m_bFirstData = false;
                    }
                    ++m_nDataIndex;
                }
                m_log.push_back(Hex(m_nByte, ack));
                m_bAcked = ack;
                m_bAckClock = true;
                if (ack) m_sda.Drive(m_nDeviceId, 0);
            } else if (m_bAckClock) {
                m_sda.Drive(m_nDeviceId, 1);
                m_bAckClock = false;
                m_nBit = 0;
                m_nByte = 0;
                if (m_eState == EState::Address) {
                    if (!m_bAcked) {
                        m_eState = EState::Ignore;
                    } else if (m_bReadWrite) {
                        m_eState = EState::Read;
                        m_nOut = m_mem[m_nPtr++ & 0xFF];
                        m_sda.Drive(m_nDeviceId, (m_nOut >> 7) & 1);
                    } else {
                        m_eState = EState::Write;
                    }
                }
            }
            break;
        case EState::Read:
            if (m_bAckClock) {
                m_bAckClock = false;
                m_nBit = 0;
                if (m_nMasterAck == 0) {
                    m_nOut = m_mem[m_nPtr++ & 0xFF];
                    m_sda.Drive(m_nDeviceId, (m_nOut >> 7) & 1);
                } else {
                    m_sda.Drive(m_nDeviceId, 1);
                    m_eState = EState::Ignore;
                }
            } else if (m_nBit == 8) {
                m_sda.Drive(m_nDeviceId, 1);  // the master answers in the ninth clock
                m_bAckClock = true;
            } else {
                m_sda.Drive(m_nDeviceId, (m_nOut >> (7 - m_nBit)) & 1);
            }
            break;
        default:
            break;
    }
}
