#include "basekit/embedded/stm32f10x_iap.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
constexpr uint32_t kFlashSize = 0x1FFFF7E0, kKEYR = 0x40022004, kSR = 0x4002200C, kCR = 0x40022010,
                   kAR = 0x40022014;
constexpr int kPG = 0x1, kPER = 0x2, kSTRT = 0x40, kLOCK = 0x80;
constexpr uint32_t kPGERR = 0x04, kWRPRTERR = 0x10;

volatile unsigned int& Reg32(uint32_t addr) { return C_MyAccess::Reg<volatile unsigned int>(addr); }

void SleepMs(int ms) {
    const timespec t{0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

void WaitNotBusy(C_MyAccess& a) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STM32F10x_IAP_BusyTimeoutMs());
    while (a.Access_RegRead(Reg32(kSR)) & 0x1) {
        MY_ASSERT(std::chrono::steady_clock::now() < end, u"STM32F10x_IAP: the flash controller stays busy");
        SleepMs(1);
    }
}

// Relocks the controller on every way out after the unlock: PER and PG
// cleared, LOCK set. An exception leaving the routine would otherwise leave
// the controller open to stray writes. Its own transfers may fail too (a
// lost link); it tries each and throws nothing.
class CRelock {
public:
    explicit CRelock(C_MyAccess& a) : m_a(a) {}
    ~CRelock() {
        try {
            m_a.Access_RegBitReset(Reg32(kCR), kPER | kPG);
        } catch (const char*) {
        }
        try {
            m_a.Access_RegBitSet(Reg32(kCR), kLOCK);
        } catch (const char*) {
        }
    }
    CRelock(const CRelock&) = delete;
    CRelock& operator=(const CRelock&) = delete;

private:
    C_MyAccess& m_a;
};
}  // namespace

int& STM32F10x_IAP_BusyTimeoutMs() {
    static int ms = 5000;
    return ms;
}

int STM32F10x_IAP(C_MyAccess* pAccess, void* pAddress, const void* pData, int nLength, int nVerify) {
    std::unique_ptr<C_MyAccess> local;
    if (pAccess == nullptr) {
        local = std::make_unique<C_MyAccess>();
        pAccess = local.get();
    }
    C_MyAccess& a = *pAccess;
    const int kb = a.Access_RegRead(C_MyAccess::Reg<unsigned short>(kFlashSize));
    const uintptr_t address = reinterpret_cast<uintptr_t>(pAddress);
    MY_ASSERT(address >= 0x08000000u, u"STM32F10x_IAP: the address lies below the main flash");
    const uint32_t page = kb <= 128 ? 1024 : 2048;
    const uint32_t first = static_cast<uint32_t>(address);
    const uint32_t end = first + static_cast<uint32_t>(nLength > 0 ? nLength : 0);
    uint32_t start = first / page * page;

    a.Access_RegWrite(Reg32(kKEYR), 0x45670123);
    a.Access_RegWrite(Reg32(kKEYR), static_cast<int>(0xCDEF89ABu));
    const CRelock relock(a);
    MY_ASSERT((a.Access_RegRead(Reg32(kCR)) & kLOCK) == 0, u"STM32F10x_IAP: the flash controller stays locked");
    a.Access_RegWrite(Reg32(kSR), 0x34);

    CMyArray<char> image(static_cast<int>(page));
    CMyArray<char> back;
    if (nVerify == 1) back.SetArraySize(static_cast<int>(page));
    const char* data = static_cast<const char*>(pData);
    do {
        for (uint32_t i = 0; i < page; ++i) {
            const uint32_t at = start + i;
            if (at >= first && at < end) {
                image[i] = *data++;
            } else {
                image[i] = static_cast<char>(a.Access_RegRead(C_MyAccess::Reg<char>(at)));
            }
        }
        WaitNotBusy(a);
        a.Access_RegBitSet(Reg32(kCR), kPER);
        a.Access_RegWrite(Reg32(kAR), static_cast<int>(start));
        a.Access_RegBitSet(Reg32(kCR), kSTRT);
        WaitNotBusy(a);
        a.Access_RegBitReset(Reg32(kCR), kPER);
        a.Access_RegBitSet(Reg32(kCR), kPG);
        // The controller's verdict is checked: a refused page (write
        // protection, a half-word not erased) or a failed transfer is a
        // failed write, never a success.
        const int written = a.Access_Write(C_MyAccess::Ptr(start), reinterpret_cast<unsigned short*>(image.GetData()),
                                           static_cast<int>(page / 2));
        WaitNotBusy(a);
        a.Access_RegBitReset(Reg32(kCR), kPG);
        const uint32_t sr = static_cast<uint32_t>(a.Access_RegRead(Reg32(kSR)));
        MY_ASSERT(written == 1 && (sr & (kPGERR | kWRPRTERR)) == 0,
                  u"STM32F10x_IAP: the flash controller refused the page");
        if (nVerify == 1) {
            MY_ASSERT(a.Access_Read(C_MyAccess::Ptr(start), back.GetData(), static_cast<int>(page)) == 1);
            MY_ASSERT(back == image, u"STM32F10x_IAP: the page reads back differently");
        }
        start += page;
    } while (start < end);
    return 1;
}
