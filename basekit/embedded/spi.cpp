#include "basekit/embedded/spi.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include "basekit/hooks/vcdumpmessage.h"

namespace {
constexpr uint32_t kRCC_AHBENR = 0x40021014, kRCC_APB2ENR = 0x40021018, kRCC_APB1ENR = 0x4002101C;
constexpr uint32_t kAFIO_MAPR = 0x40010004;
constexpr uint32_t kDMA1_ISR = 0x40020000, kDMA1_IFCR = 0x40020004;

// A deadline for a bounded poll.
class CDeadline {
public:
    explicit CDeadline(int ms) : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};
}  // namespace

int C_SPI::Transmit_Block(int nCount, const unsigned char* out, unsigned char* in) {
    MY_ASSERT(out != nullptr);
    MY_ASSERT(in != nullptr);
    for (int i = 0; i < nCount; ++i) {
        if (Transmit(out[i], in[i]) != 1) return 0;
    }
    return 1;
}

C_STM32F10x_SPI::C_STM32F10x_SPI(C_MyAccess* pAccess, int nGroup, int nRemap) : C_MyAccess_Interface(pAccess) {
    GroupNumToAddr(nGroup);
    m_nRemap = nRemap;
}

C_STM32F10x_SPI::~C_STM32F10x_SPI() {
    delete m_pSCK;
    delete m_pMOSI;
    delete m_pMISO;
}

uint16_t C_STM32F10x_SPI::Read16(uint32_t nAddr) {
    return static_cast<uint16_t>(Bound()->Access_RegRead(C_MyAccess::Reg<unsigned short>(nAddr)));
}

void C_STM32F10x_SPI::Write16(uint32_t nAddr, int value) {
    Bound()->Access_RegWrite(C_MyAccess::Reg<unsigned short>(nAddr), value);
}

void C_STM32F10x_SPI::GroupNumToAddr(int nGroup) {
    C_MyAccess* a = Bound();
    switch (nGroup) {
        case 1:
            a->Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(kRCC_APB2ENR), 0x1000);
            m_nBase = kSPI1;
            break;
        case 2:
            a->Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(kRCC_APB1ENR), 0x4000);
            m_nBase = kSPI2;
            break;
        case 3:
            a->Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(kRCC_APB1ENR), 0x8000);
            m_nBase = kSPI3;
            break;
        default: MY_ASSERT(false, u"C_STM32F10x_SPI: group must be 1, 2 or 3");
    }
}

int C_STM32F10x_SPI::Init(int nCPOL, int nCPHA, int bMSBFirst) {
    m_nCR1 = Read16(m_nBase + 0);
    m_nCR1 |= 0x0304;
    m_nCR1 = bMSBFirst ? (m_nCR1 & ~0x80) : (m_nCR1 | 0x80);
    m_nCR1 = nCPOL ? (m_nCR1 | 0x2) : (m_nCR1 & ~0x2);
    m_nCR1 = nCPHA ? (m_nCR1 | 0x1) : (m_nCR1 & ~0x1);
    m_nCR1 |= 0x40;
    Write16(m_nBase + 0, m_nCR1);
    MY_ASSERT(PinConfig() == 1);
    m_bInit = 1;
    return 1;
}

int C_STM32F10x_SPI::SetBaudRateDiv(int nDiv) {
    int br = 0;
    for (int limit = 2; br < 7 && nDiv >= limit; limit *= 2) ++br;
    m_nCR1 = Read16(m_nBase + 0);
    m_nCR1 = (m_nCR1 & ~0x38) | (br << 3);
    Write16(m_nBase + 0, m_nCR1);
    return 1;
}

int C_STM32F10x_SPI::SetDMAMode(int nMode) {
    if (m_nBase != kSPI1 && m_nBase != kSPI2) return 0;
    m_nDmaMode = nMode;
    return 1;
}

int C_STM32F10x_SPI::Transmit(unsigned char out, unsigned char& in) {
    MY_ASSERT(m_bInit == 1, u"C_STM32F10x_SPI::Transmit before Init");
    in = static_cast<unsigned char>(Read16(m_nBase + 12));
    Write16(m_nBase + 12, out);
    const CDeadline deadline(m_nBusyTimeoutMs);
    while (Read16(m_nBase + 8) & 0x80) {
        MY_ASSERT(!deadline.Passed(), u"C_STM32F10x_SPI::Transmit: the peripheral stays busy");
        sched_yield();
    }
    in = static_cast<unsigned char>(Read16(m_nBase + 12));
    return 1;
}

int C_STM32F10x_SPI::Transmit_Block(int nCount, const unsigned char* out, unsigned char* in) {
    if (m_nDmaMode != 1) return C_SPI::Transmit_Block(nCount, out, in);
    uint32_t rxCCR, txCCR, waitMask, doneMask;
    if (m_nBase == kSPI1) {
        rxCCR = 0x4002001C, txCCR = 0x40020030, waitMask = 0x8A0, doneMask = 0x220;
    } else {
        MY_ASSERT(m_nBase == kSPI2);
        rxCCR = 0x40020044, txCCR = 0x40020058, waitMask = 0x8A000, doneMask = 0x22000;
    }
    C_MyAccess* a = Bound();
    if (m_bDmaClock != 1) {
        a->Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(kRCC_AHBENR), 1);
        m_bDmaClock = 1;
    }
    Write16(m_nBase + 4, 3);
    void* txBuf = nullptr;
    void* rxBuf = nullptr;
    a->Access_Malloc(txBuf, kChunk);
    MY_ASSERT(txBuf != nullptr);
    a->Access_Malloc(rxBuf, kChunk);
    MY_ASSERT(rxBuf != nullptr);
    const uint32_t dr = m_nBase + 12;
    uint32_t image[10] = {0x80, 0, dr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rxBuf)), 0,
                          0x90, 0, dr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(txBuf)), 0};
    Read16(dr);
    auto writeImage = [&] {
        if (a->Access_WriteBase(C_MyAccess::Ptr(rxCCR), image, 10, 4) != 1)
            throw static_cast<const char*>(__PRETTY_FUNCTION__);
    };
    writeImage();
    for (int done = 0;;) {
        const int n = std::min(kChunk, nCount - done);
        if (n < 1) break;
        if (a->Access_WriteBase(txBuf, const_cast<unsigned char*>(out + done), n, 1) != 1)
            throw static_cast<const char*>(__PRETTY_FUNCTION__);
        image[1] = image[6] = static_cast<uint32_t>(n);
        writeImage();
        a->Access_RegWrite(C_MyAccess::Reg<volatile unsigned int>(kDMA1_IFCR), static_cast<int>(waitMask));
        a->Access_RegWrite(C_MyAccess::Reg<volatile unsigned int>(rxCCR), 0x81);
        a->Access_RegWrite(C_MyAccess::Reg<volatile unsigned int>(txCCR), 0x91);
        const CDeadline deadline(m_nDmaTimeoutMs);
        uint32_t isr;
        while (((isr = static_cast<uint32_t>(a->Access_RegRead(C_MyAccess::Reg<volatile unsigned int>(kDMA1_ISR)))) &
                waitMask) == 0) {
            MY_ASSERT(!deadline.Passed(), u"C_STM32F10x_SPI::Transmit_Block: the DMA raises no flag");
            sched_yield();
        }
        MY_ASSERT((isr & doneMask) == doneMask, u"C_STM32F10x_SPI::Transmit_Block: the DMA chunk failed");
        if (a->Access_ReadBase(rxBuf, in + done, n, 1) != 1) throw static_cast<const char*>(__PRETTY_FUNCTION__);
        done += n;
    }
    Write16(m_nBase + 4, 0);
    a->Access_Free(txBuf);
    a->Access_Free(rxBuf);
    return 1;
}

int C_STM32F10x_SPI::PinConfig() {
    struct tRow {
        uint32_t base;
        int remap;
        int group;
        int sck, miso, mosi;
        uint32_t mapr;  // bits ORed into (MAPR AND 0x001FFFFF); 0: MAPR untouched
    };
    static const tRow rows[] = {
        {kSPI1, 0, 0, 5, 6, 7, 0x02000000},  {kSPI1, 1, 1, 3, 4, 5, 0x02000001},
        {kSPI2, 0, 1, 13, 14, 15, 0},        {kSPI3, 0, 1, 3, 4, 5, 0x02000000},
        {kSPI3, 1, 2, 10, 11, 12, 0x12000000},
    };
    const tRow* row = nullptr;
    for (const tRow& r : rows) {
        if (r.base == m_nBase && r.remap == m_nRemap) row = &r;
    }
    MY_ASSERT(row != nullptr, u"C_STM32F10x_SPI::PinConfig: no pin set for this SPI and remap");
    C_MyAccess* a = Bound();
    delete m_pSCK;
    delete m_pMISO;
    delete m_pMOSI;
    m_pSCK = m_pMISO = m_pMOSI = nullptr;
    m_pSCK = new C_STM32F10x_GPIO(a, row->group, row->sck);
    m_pMISO = new C_STM32F10x_GPIO(a, row->group, row->miso);
    m_pMOSI = new C_STM32F10x_GPIO(a, row->group, row->mosi);
    if (row->mapr != 0) {
        a->Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(kRCC_APB2ENR), 1);
        uint32_t v = static_cast<uint32_t>(a->Access_RegRead(C_MyAccess::Reg<volatile unsigned int>(kAFIO_MAPR)));
        v = (v & 0x001FFFFF) | row->mapr;
        if (row->base == kSPI1 && row->remap == 0) v &= ~1u;
        a->Access_RegWrite(C_MyAccess::Reg<volatile unsigned int>(kAFIO_MAPR), static_cast<int>(v));
    }
    MY_ASSERT(m_pSCK->SetMode(STM32_Mode_AFPPOutput) == 1);
    MY_ASSERT(m_pMISO->SetMode(STM32_Mode_Input) == 1);
    MY_ASSERT(m_pMOSI->SetMode(STM32_Mode_AFPPOutput) == 1);
    return 1;
}
