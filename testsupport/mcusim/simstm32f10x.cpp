#include "testsupport/mcusim/simstm32f10x.h"

#include <cstring>

#include "basekit/containers/myarray.h"

namespace {
constexpr uint32_t kRegs[] = {0x40021014, 0x40021018, 0x4002101C, 0x40010004};
constexpr uint32_t kSpiBases[] = {0x40013000, 0x40003800, 0x40003C00};
constexpr uint32_t kDmaISR = 0x40020000, kDmaIFCR = 0x40020004;
constexpr uint32_t kFSize = 0x1FFFF7E0, kKEYR = 0x40022004, kFSR = 0x4002200C, kFCR = 0x40022010,
                   kFAR = 0x40022014;
uint32_t ChannelCCR(int ch) { return 0x40020008u + 20u * static_cast<uint32_t>(ch - 1); }
}

CSimSTM32F10x::CSimSTM32F10x() : m_sram(kSRAMSize, 0) {
    m_regs[0x40021014] = 0x14;  // RCC_AHBENR: SRAM and flash interface clocks
    for (uint32_t a : kRegs) m_regs.emplace(a, 0);
    for (int g = 0; g < 7; ++g) {
        const uint32_t base = PortBase(g);
        m_regs[base + 0x00] = 0x44444444;  // every pin a floating input
        m_regs[base + 0x04] = 0x44444444;
        m_regs[base + 0x08] = 0;
        m_regs[base + 0x0C] = 0;
        m_regs[base + 0x10] = 0;
        m_regs[base + 0x14] = 0;
    }
    for (uint32_t b : kSpiBases) {
        m_regs[b + 0] = 0;
        m_regs[b + 4] = 0;
        m_regs[b + 8] = 0x2;  // TXE
        m_regs[b + 12] = 0;
    }
    m_regs[kDmaISR] = 0;
    m_regs[kDmaIFCR] = 0;
    m_regs[kKEYR] = 0;
    m_regs[kFSR] = 0;
    m_regs[kFCR] = 0x80;  // LOCK
    m_regs[kFAR] = 0;
    SetFlashSizeKb(64);
    for (int ch = 1; ch <= 7; ++ch) {
        for (uint32_t w = 0; w < 5; ++w) m_regs[ChannelCCR(ch) + 4 * w] = 0;
    }
}

void CSimSTM32F10x::SetFlashSizeKb(int nKb) {
    m_nFlashKb = nKb;
    m_regs[kFSize] = static_cast<uint32_t>(nKb) & 0xFFFF;
    m_flash = std::make_unique<CTestFlash>(
        CTestFlash::tGeometry{"stm32f10x main flash", 2, FlashPageSize(), nKb * 1024});
}

void CSimSTM32F10x::FlashControl(uint32_t value) {
    uint32_t& cr = m_regs[kFCR];
    if (cr & 0x80) {
        cr |= value & 0x80;  // locked: only LOCK can be written
        return;
    }
    cr = value & ~0x40u;
    if ((value & 0x40) && (value & 0x2)) {
        const int page = static_cast<int>((m_regs[kFAR] - kFlash) / static_cast<uint32_t>(FlashPageSize()));
        if (m_regs[kFAR] < kFlash || page >= m_nFlashKb * 1024 / FlashPageSize()) return;
        if (m_protected.count(page)) {
            m_regs[kFSR] |= 0x10;
        } else {
            m_flash->Erase_Block(page * FlashPageSize(), FlashPageSize());
            m_regs[kFSR] |= 0x20;
        }
        m_nFlashBusy = m_nFlashBusyReads;
    }
}

bool CSimSTM32F10x::FlashWrite(uint32_t nAddr, int nWidth, uint32_t value) {
    if (nWidth != 2 || (nAddr & 1)) return false;
    const int offset = static_cast<int>(nAddr - kFlash);
    const uint16_t old = static_cast<uint16_t>(m_flash->Image()[offset] | (m_flash->Image()[offset + 1] << 8));
    if (m_protected.count(offset / FlashPageSize())) {
        m_regs[kFSR] |= 0x10;
    } else if (!(m_regs[kFCR] & 0x1) || old != 0xFFFF) {
        m_regs[kFSR] |= 0x04;
    } else {
        CMyArray<unsigned char> half(2);
        half[0] = static_cast<unsigned char>(value);
        half[1] = static_cast<unsigned char>(value >> 8);
        m_flash->WritePage_Data(offset, half);
        m_regs[kFSR] |= 0x20;
    }
    m_nFlashBusy = m_nFlashBusyReads;
    return true;
}

void CSimSTM32F10x::AttachSpiSlave(uint32_t spiBase, int csGroup, int csPin, std::function<uint8_t(uint8_t)> exchange) {
    m_slaves[spiBase] = {csGroup, csPin, std::move(exchange)};
}

bool CSimSTM32F10x::SpiRegister(uint32_t nAddr, uint32_t& base, uint32_t& offset) const {
    for (uint32_t b : kSpiBases) {
        if (nAddr >= b && nAddr < b + 16) {
            base = b;
            offset = nAddr - b;
            return true;
        }
    }
    return false;
}

uint8_t CSimSTM32F10x::Exchange(uint32_t spiBase, uint8_t out) {
    auto it = m_slaves.find(spiBase);
    if (it == m_slaves.end() || !it->second.exchange) return 0xFF;
    if ((InputOf(it->second.nGroup) >> it->second.nPin) & 1) return 0xFF;  // not selected
    return it->second.exchange(out);
}

void CSimSTM32F10x::RunDma(int rxChannel) {
    const uint32_t rx = ChannelCCR(rxChannel), tx = ChannelCCR(rxChannel + 1);
    const uint32_t spi = rxChannel == 2 ? 0x40013000u : 0x40003800u;
    if (!(m_regs[rx] & 1) || !(m_regs[tx] & 1) || (m_regs[spi + 4] & 3) != 3) return;
    const int n = static_cast<int>(m_regs[tx + 4] & 0xFFFF);
    m_dmaChunks.push_back(n);
    const uint32_t shiftRx = 4u * static_cast<uint32_t>(rxChannel - 1), shiftTx = shiftRx + 4;
    if (m_bDmaError) {
        m_regs[kDmaISR] |= (0x9u << shiftRx);  // GIF and TEIF of the receive channel
        return;
    }
    const uint32_t txMem = m_regs[tx + 12], rxMem = m_regs[rx + 12];
    for (int i = 0; i < n; ++i) {
        const uint32_t src = txMem + i - kSRAM, dst = rxMem + i - kSRAM;
        if (src >= kSRAMSize || dst >= kSRAMSize) break;
        m_sram[dst] = Exchange(spi, m_sram[src]);
    }
    m_regs[tx + 4] = 0;
    m_regs[rx + 4] = 0;
    m_regs[kDmaISR] |= (0x3u << shiftRx) | (0x3u << shiftTx);  // GIF and TCIF of both
}

uint32_t CSimSTM32F10x::Peek(uint32_t nAddr) const {
    for (int g = 0; g < 7; ++g) {
        if (nAddr == PortBase(g) + 0x08) return InputOf(g);
    }
    auto it = m_regs.find(nAddr);
    return it != m_regs.end() ? it->second : 0;
}

void CSimSTM32F10x::Poke(uint32_t nAddr, uint32_t nValue) {
    m_regs[nAddr] = nValue;
    for (int g = 0; g < 7; ++g) {
        if (nAddr >= PortBase(g) && nAddr < PortBase(g) + 0x18) UpdatePort(g);
    }
}

void CSimSTM32F10x::Tie(int group, int pin, CSimWire& wire) {
    m_ties[group * 16 + pin] = {&wire, wire.NewDriver()};
    UpdatePort(group);
}

uint32_t CSimSTM32F10x::InputOf(int group) const {
    const uint32_t base = PortBase(group);
    const uint32_t odr = m_regs.at(base + 0x0C);
    uint32_t idr = 0;
    for (int pin = 0; pin < 16; ++pin) {
        const uint32_t cfg = pin < 8 ? m_regs.at(base) : m_regs.at(base + 4);
        const uint32_t mode = (cfg >> (4 * (pin % 8))) & 0xF;
        auto tie = m_ties.find(group * 16 + pin);
        int level;
        if (tie != m_ties.end()) {
            level = tie->second.pWire->Level();
        } else if ((mode & 0x3) != 0 || mode == 8) {
            level = (odr >> pin) & 1;  // an output reads its latch; a pull its direction
        } else {
            level = 0;
        }
        idr |= static_cast<uint32_t>(level) << pin;
    }
    return idr;
}

void CSimSTM32F10x::UpdatePort(int group) {
    const uint32_t base = PortBase(group);
    const uint32_t odr = m_regs[base + 0x0C];
    for (auto& [key, tie] : m_ties) {
        if (key / 16 != group) continue;
        const int pin = key % 16;
        const uint32_t cfg = pin < 8 ? m_regs[base] : m_regs[base + 4];
        const uint32_t mode = (cfg >> (4 * (pin % 8))) & 0xF;
        const bool output = (mode & 0x3) != 0;
        tie.pWire->Drive(tie.nDriver, output ? static_cast<int>((odr >> pin) & 1) : 1);
    }
}

bool CSimSTM32F10x::ReadOne(uint32_t nAddr, int nWidth, uint32_t& value) {
    if (m_failRead.count(nAddr)) return false;
    const uint32_t flashSize = static_cast<uint32_t>(m_nFlashKb) * 1024;
    if (nAddr >= kFlash && nAddr + nWidth <= kFlash + flashSize) {
        value = 0;
        std::memcpy(&value, m_flash->Image().data() + (nAddr - kFlash), nWidth);
        return true;
    }
    if (nAddr == kFSR) {
        value = m_regs[kFSR];
        if (m_nFlashBusy != 0) {
            value |= 0x1;
            if (m_nFlashBusy > 0) --m_nFlashBusy;
        }
        return true;
    }
    if (nAddr >= kSRAM && nAddr + nWidth <= kSRAM + kSRAMSize) {
        value = 0;
        std::memcpy(&value, m_sram.data() + (nAddr - kSRAM), nWidth);
        return true;
    }
    if (!m_regs.count(nAddr)) return false;
    value = Peek(nAddr);
    uint32_t spi, offset;
    if (SpiRegister(nAddr, spi, offset)) {
        if (offset == 8) {
            int& busy = m_spiBusy[spi];
            value = 0x2;
            if (busy != 0) {
                value |= 0x80;
                if (busy > 0) --busy;
            }
        } else if (offset == 12) {
            value = m_spiRx[spi];
        }
    }
    if (nWidth < 4) value &= (1u << (8 * nWidth)) - 1;
    return true;
}

bool CSimSTM32F10x::WriteOne(uint32_t nAddr, int nWidth, uint32_t value) {
    if (m_failWrite.count(nAddr)) return false;
    const uint32_t flashSize = static_cast<uint32_t>(m_nFlashKb) * 1024;
    if (nAddr >= kFlash && nAddr + nWidth <= kFlash + flashSize) return FlashWrite(nAddr, nWidth, value);
    if (nAddr == kKEYR) {
        if (m_nKeyStep == 0 && value == 0x45670123u) {
            m_nKeyStep = 1;
        } else if (m_nKeyStep == 1 && value == 0xCDEF89ABu) {
            m_nKeyStep = 0;
            m_regs[kFCR] &= ~0x80u;
        } else {
            m_nKeyStep = 0;
        }
        return true;
    }
    if (nAddr == kFSR) {
        m_regs[kFSR] &= ~(value & 0x34);
        return true;
    }
    if (nAddr == kFCR) {
        FlashControl(value);
        return true;
    }
    if (nAddr >= kSRAM && nAddr + nWidth <= kSRAM + kSRAMSize) {
        std::memcpy(m_sram.data() + (nAddr - kSRAM), &value, nWidth);
        return true;
    }
    if (!m_regs.count(nAddr)) return false;
    uint32_t spi, offset;
    if (SpiRegister(nAddr, spi, offset) && offset == 12) {
        m_spiRx[spi] = Exchange(spi, static_cast<uint8_t>(value));
        m_spiBusy[spi] = m_nSpiBusyReads;
        return true;
    }
    if (nAddr == kDmaIFCR) {
        m_regs[kDmaISR] &= ~value;
        return true;
    }
    if (nAddr == kDmaISR) return true;  // read-only
    for (int ch : {2, 4}) {
        if (nAddr == ChannelCCR(ch) || nAddr == ChannelCCR(ch + 1)) {
            m_regs[nAddr] = value;
            RunDma(ch);
            return true;
        }
    }
    for (int g = 0; g < 7; ++g) {
        const uint32_t base = PortBase(g);
        if (nAddr < base || nAddr >= base + 0x18) continue;
        uint32_t& odr = m_regs[base + 0x0C];
        switch (nAddr - base) {
            case 0x08: return true;  // IDR is read-only
            case 0x10: odr = (odr | (value & 0xFFFF)) & ~(value >> 16); break;
            case 0x14: odr &= ~(value & 0xFFFF); break;
            default: m_regs[nAddr] = value; break;
        }
        UpdatePort(g);
        return true;
    }
    m_regs[nAddr] = value;
    return true;
}

int CSimSTM32F10x::Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    if (nWidth != 1 && nWidth != 2 && nWidth != 4) return 0;
    const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pAddr));
    for (int i = 0; i < nCount; ++i) {
        const uint32_t a = addr + i * nWidth;  // a block covers consecutive addresses
        uint32_t v = 0;
        if (!ReadOne(a, nWidth, v)) return 0;
        m_log.push_back({false, a, nWidth, v});
        std::memcpy(static_cast<char*>(pBuf) + i * nWidth, &v, nWidth);
    }
    return 1;
}

int CSimSTM32F10x::Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    if (nWidth != 1 && nWidth != 2 && nWidth != 4) return 0;
    const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pAddr));
    for (int i = 0; i < nCount; ++i) {
        const uint32_t a = addr + i * nWidth;
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const char*>(pBuf) + i * nWidth, nWidth);
        if (!WriteOne(a, nWidth, v)) return 0;
        m_log.push_back({true, a, nWidth, v});
    }
    return 1;
}

int CSimSTM32F10x::Access_Malloc(void*& p, int nSize) {
    ++m_nMallocs;
    const uint32_t size = static_cast<uint32_t>(nSize > 0 ? nSize : 1);
    uint32_t at = 0;
    for (const auto& [offset, n] : m_allocations) {
        if (offset >= at + size) break;
        at = (offset + n + 7u) & ~7u;
    }
    if (at + size > kSRAMSize) {
        p = nullptr;
        return 1;
    }
    m_allocations[at] = static_cast<int>(size);
    p = reinterpret_cast<void*>(static_cast<uintptr_t>(kSRAM + at));
    return 1;
}

int CSimSTM32F10x::Access_Free(void* p) {
    ++m_nFrees;
    const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    return m_allocations.erase(addr - kSRAM) == 1 ? 1 : 0;
}
