// C_MyAccess: how the microcontroller drivers reach registers and memory.
// A driver never touches memory itself: every access goes through a
// C_MyAccess, so one driver source runs on the microcontroller (the base
// class copies memory directly) and on a PC (a subclass forwards each access
// to a remote target or a simulated one).
//
// Addresses are target addresses (the STM32F10x clock-enable register is
// 0x40021018) carried in void* through uintptr_t. The direct access of the
// base class dereferences them, so on a PC it only serves memory the caller
// owns. Widths are 1, 2 or 4 bytes; an element moves as one access of its
// width. Results are 1 for success.
//
// The single-register members (Access_RegRead, Access_RegWrite,
// Access_RegBitSet, Access_RegBitReset) throw a const char* naming the member
// when their transfer fails; no assertion report is raised on that path.
//
// C_MyAccess_Interface is the drivers' holder of their access object (never
// owned). g_cDefaultAccess is the process-wide direct access it falls back to.
//
// Thread safety: the base class keeps no state but the wait bound; the lock
// pair does nothing here (remote subclasses serialise their transport with it).
#pragma once

#include <cstddef>
#include <cstdint>

class C_MyAccess {
public:
    C_MyAccess() = default;
    virtual ~C_MyAccess() = default;

    // ---- Virtual operations, in slot order ----

    // The provider's version; 0 for the direct access.
    virtual int GetVer() { return 0; }
    // Copies nCount elements of nWidth bytes from the target address pAddr
    // into pBuf (the direct access: from memory). Requires width 1, 2 or 4.
    virtual int Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth);
    // Copies nCount elements of nWidth bytes from pBuf to the target address.
    virtual int Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth);
    // p := nSize bytes of the target's memory (the direct access: the heap;
    // null when it has none). Returns 1.
    virtual int Access_Malloc(void*& p, int nSize);
    // Releases memory from Access_Malloc. Returns 1.
    virtual int Access_Free(void* p);
    virtual void Access_Lock() {}
    virtual void Access_Unlock() {}
    // For each element: polls the 32-bit status word at pStatus until
    // (status AND nMask), as a signed int, lies in [nMin, nMax], then reads
    // one element of nWidth bytes from pReg into pBuf + nWidth x i. 0 when a
    // transfer fails or a status wait outlasts m_nWaitTimeoutMs.
    virtual int Access_ReadReg_WaitMask(void* pReg, void* pBuf, int nCount, int nWidth, void* pStatus, int nMask,
                                        int nMin, int nMax);
    // The same, writing each element from pBuf + nWidth x i to pReg.
    virtual int Access_WriteReg_WaitMask(void* pReg, void* pBuf, int nCount, int nWidth, void* pStatus, int nMask,
                                         int nMin, int nMax);

    // ---- Typed members ----

    template <class T>
    int Access_Read(void* pAddr, T* pBuf, int nCount) {
        return Access_ReadBase(pAddr, const_cast<void*>(static_cast<const volatile void*>(pBuf)), nCount,
                               static_cast<int>(sizeof(T)));
    }
    template <class T>
    int Access_Write(void* pAddr, T* pBuf, int nCount) {
        return Access_WriteBase(pAddr, const_cast<void*>(static_cast<const volatile void*>(pBuf)), nCount,
                                static_cast<int>(sizeof(T)));
    }
    // Sets (clears) the bits of masks[i] in each of nCount consecutive 32-bit
    // registers from pAddr: one block read, one block write (not atomic).
    // 0 when a transfer fails.
    template <class T>
    int Access_BitSet(void* pAddr, T* masks, int nCount) {
        return BitChange(pAddr, masks, nCount, sizeof(T), true);
    }
    template <class T>
    int Access_BitReset(void* pAddr, T* masks, int nCount) {
        return BitChange(pAddr, masks, nCount, sizeof(T), false);
    }
    // One register of T's width; a failed transfer throws the member's name.
    template <class T>
    int Access_RegRead(T& reg) {
        T value{};
        if (Access_Read<T>(Addr(reg), &value, 1) != 1) throw static_cast<const char*>(__PRETTY_FUNCTION__);
        return static_cast<int>(value);
    }
    template <class T>
    void Access_RegWrite(T& reg, int value) {
        T v = static_cast<T>(value);
        if (Access_Write<T>(Addr(reg), &v, 1) != 1) throw static_cast<const char*>(__PRETTY_FUNCTION__);
    }
    template <class T>
    void Access_RegBitSet(T& reg, int mask) {
        uint32_t m = static_cast<uint32_t>(mask);
        if (Access_BitSet(Addr(reg), &m, 1) != 1) throw static_cast<const char*>(__PRETTY_FUNCTION__);
    }
    template <class T>
    void Access_RegBitReset(T& reg, int mask) {
        uint32_t m = static_cast<uint32_t>(mask);
        if (Access_BitReset(Addr(reg), &m, 1) != 1) throw static_cast<const char*>(__PRETTY_FUNCTION__);
    }

    // A register named by its target address, for the typed members.
    template <class T>
    static T& Reg(uintptr_t nAddr) {
        return *reinterpret_cast<T*>(nAddr);
    }
    static void* Ptr(uintptr_t nAddr) { return reinterpret_cast<void*>(nAddr); }

    // Self-test of any access: nLoops times allocate a random size below
    // nSize, write a pattern with width 1, read it back, compare, free.
    // nCurLoop follows the loop. The report on a null block or a difference.
    // Requires nSize >= 1. Returns 1.
    int Test(int nSize, int nLoops, int& nCurLoop);

    // Bound of each status wait of the wait-mask transfers, in milliseconds.
    int m_nWaitTimeoutMs = 1000;

private:
    template <class T>
    static void* Addr(T& reg) {
        return const_cast<void*>(static_cast<const volatile void*>(&reg));
    }
    int BitChange(void* pAddr, const volatile void* masks, int nCount, size_t nMaskWidth, bool bSet);
    int WaitStatus(void* pStatus, int nMask, int nMin, int nMax);
};

// The process-wide direct access.
extern C_MyAccess g_cDefaultAccess;

class C_MyAccess_Interface {
public:
    // Unbound (null).
    C_MyAccess_Interface() = default;
    // Init(p), which must succeed.
    explicit C_MyAccess_Interface(C_MyAccess* p);
    virtual ~C_MyAccess_Interface();
    C_MyAccess_Interface(const C_MyAccess_Interface&) = delete;  // a binding has one holder
    C_MyAccess_Interface& operator=(const C_MyAccess_Interface&) = delete;

    // Unbinds, then binds p, or g_cDefaultAccess when p is null. Returns 1.
    int Init(C_MyAccess* p);
    // Unbinds (the access is not deleted). Returns 1.
    int DeInit();
    C_MyAccess* GetAccess() const { return m_pAccess; }
    C_MyAccess* Get_Access() const { return m_pAccess; }

    // One 32-bit register through the bound access; transfer results are
    // not examined (a failed read gives 0). Requires a bound access.
    template <class T = uint32_t>
    uint32_t Reg_Read(uintptr_t nAddr) {
        T v{};
        Bound()->Access_Read<T>(C_MyAccess::Ptr(nAddr), &v, 1);
        return static_cast<uint32_t>(v);
    }
    template <class T = uint32_t>
    void Reg_Write(uintptr_t nAddr, int value) {
        T v = static_cast<T>(value);
        Bound()->Access_Write<T>(C_MyAccess::Ptr(nAddr), &v, 1);
    }
    template <class T = uint32_t>
    void Reg_BitSet(uintptr_t nAddr, int mask) {
        T m = static_cast<T>(mask);
        Bound()->Access_BitSet<T>(C_MyAccess::Ptr(nAddr), &m, 1);
    }
    template <class T = uint32_t>
    void Reg_BitReset(uintptr_t nAddr, int mask) {
        T m = static_cast<T>(mask);
        Bound()->Access_BitReset<T>(C_MyAccess::Ptr(nAddr), &m, 1);
    }

protected:
    // The bound access; the report when there is none.
    C_MyAccess* Bound() const;

    C_MyAccess* m_pAccess = nullptr;  // not owned
};
