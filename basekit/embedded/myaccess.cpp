#include "basekit/embedded/myaccess.h"

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

C_MyAccess g_cDefaultAccess;

namespace {
template <class T>
void CopyElements(void* dst, const void* src, int n) {
    volatile T* d = static_cast<volatile T*>(dst);
    const volatile T* s = static_cast<const volatile T*>(src);
    for (int i = 0; i < n; ++i) d[i] = s[i];
}

void CopyAtWidth(void* dst, const void* src, int nCount, int nWidth) {
    switch (nWidth) {
        case 1: CopyElements<uint8_t>(dst, src, nCount); break;
        case 2: CopyElements<uint16_t>(dst, src, nCount); break;
        case 4: CopyElements<uint32_t>(dst, src, nCount); break;
        default: MY_ASSERT(false, u"C_MyAccess: width must be 1, 2 or 4");
    }
}
}  // namespace

int C_MyAccess::Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    CopyAtWidth(pBuf, pAddr, nCount, nWidth);
    return 1;
}

int C_MyAccess::Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    CopyAtWidth(pAddr, pBuf, nCount, nWidth);
    return 1;
}

int C_MyAccess::Access_Malloc(void*& p, int nSize) {
    p = std::malloc(nSize > 0 ? static_cast<size_t>(nSize) : 1);
    return 1;
}

int C_MyAccess::Access_Free(void* p) {
    std::free(p);
    return 1;
}

int C_MyAccess::BitChange(void* pAddr, const volatile void* masks, int nCount, size_t nMaskWidth, bool bSet) {
    MY_ASSERT(nCount >= 0);
    std::vector<uint32_t> words;
    try {
        words.resize(static_cast<size_t>(nCount));
    } catch (const std::bad_alloc&) {
        MY_ASSERT(false, u"C_MyAccess: no memory for the register block");
    }
    if (Access_ReadBase(pAddr, words.data(), nCount, 4) != 1) return 0;
    for (int i = 0; i < nCount; ++i) {
        uint32_t m = 0;
        switch (nMaskWidth) {
            case 1: m = static_cast<const volatile uint8_t*>(masks)[i]; break;
            case 2: m = static_cast<const volatile uint16_t*>(masks)[i]; break;
            default: m = static_cast<const volatile uint32_t*>(masks)[i]; break;
        }
        words[i] = bSet ? (words[i] | m) : (words[i] & ~m);
    }
    return Access_WriteBase(pAddr, words.data(), nCount, 4) == 1 ? 1 : 0;
}

int C_MyAccess::WaitStatus(void* pStatus, int nMask, int nMin, int nMax) {
    // A target that never gets ready (a lost remote link, a stuck
    // peripheral) must not hang the caller: the wait has a bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nWaitTimeoutMs);
    for (;;) {
        uint32_t status = 0;
        if (Access_ReadBase(pStatus, &status, 1, 4) != 1) return 0;
        const int masked = static_cast<int>(status & static_cast<uint32_t>(nMask));
        if (masked >= nMin && masked <= nMax) return 1;
        if (std::chrono::steady_clock::now() >= end) return 0;
        sched_yield();
    }
}

int C_MyAccess::Access_ReadReg_WaitMask(void* pReg, void* pBuf, int nCount, int nWidth, void* pStatus, int nMask,
                                        int nMin, int nMax) {
    for (int i = 0; i < nCount; ++i) {
        if (WaitStatus(pStatus, nMask, nMin, nMax) != 1) return 0;
        if (Access_ReadBase(pReg, static_cast<char*>(pBuf) + static_cast<ptrdiff_t>(nWidth) * i, 1, nWidth) != 1)
            return 0;
    }
    return 1;
}

int C_MyAccess::Access_WriteReg_WaitMask(void* pReg, void* pBuf, int nCount, int nWidth, void* pStatus, int nMask,
                                         int nMin, int nMax) {
    for (int i = 0; i < nCount; ++i) {
        if (WaitStatus(pStatus, nMask, nMin, nMax) != 1) return 0;
        if (Access_WriteBase(pReg, static_cast<char*>(pBuf) + static_cast<ptrdiff_t>(nWidth) * i, 1, nWidth) != 1)
            return 0;
    }
    return 1;
}

C_MyAccess_Interface::C_MyAccess_Interface(C_MyAccess* p) { MY_ASSERT(Init(p) == 1); }

C_MyAccess_Interface::~C_MyAccess_Interface() { DeInit(); }

int C_MyAccess_Interface::Init(C_MyAccess* p) {
    MY_ASSERT(DeInit() == 1);
    m_pAccess = p != nullptr ? p : &g_cDefaultAccess;
    return 1;
}

int C_MyAccess_Interface::DeInit() {
    m_pAccess = nullptr;
    return 1;
}

C_MyAccess* C_MyAccess_Interface::Bound() const {
    MY_ASSERT(m_pAccess != nullptr, u"C_MyAccess_Interface: no access object bound");
    return m_pAccess;
}

int C_MyAccess::Test(int nSize, int nLoops, int& nCurLoop) {
    MY_ASSERT(nSize >= 1);
    std::vector<unsigned char> pattern(nSize + 1), back(nSize + 1);
    for (int i = 0; i < nSize; ++i) pattern[i] = static_cast<unsigned char>(i % 256);
    for (int j = 0; j < nLoops; ++j) {
        nCurLoop = j;
        const int len = std::rand() % nSize;
        void* p = nullptr;
        Access_Malloc(p, len);
        MY_ASSERT(p != nullptr, u"C_MyAccess::Test: no memory");
        unsigned char* tail = pattern.data() + (nSize - len);
        Access_WriteBase(p, tail, len, 1);
        Access_ReadBase(p, back.data(), len, 1);
        MY_ASSERT(std::memcmp(back.data(), tail, len) == 0, u"C_MyAccess::Test: the memory reads back differently");
        Access_Free(p);
    }
    return 1;
}
