// Register blocks with guards, guard values, masked device register writes
// and the reading of the controller properties (see reg_alloc.h).
#include "axisplus/engine/reg_alloc.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <random>

#include "axisplus/program/axislinkport.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

struct GuardGenerator {
    std::mutex lock;
    // The fixed seed makes the sequence of guard values the same in each run of the process.
    std::mt19937 gen{5489u};
};

GuardGenerator& Generator() {
    // A local static is built at the first call, once even when threads race, so guard values can
    // be drawn during the start-up of other files too.
    static GuardGenerator g;
    return g;
}

// A value 0 ... 32767, as the C library's rand() gives them.
int Draw(std::mt19937& gen) { return static_cast<int>(gen() >> 17); }

// The first register at or after c from which size registers are free of the
// taken single registers.
long long PastTaken(long long c, int size, const CMyArray<int>* pTaken) {
    if (!pTaken) return c;
    // The taken list need not be sorted, so a move forces another full pass. With c = 5000, size =
    // 4 and taken 5005, 5002: the first pass skips 5005 and moves c to 5003, the second finds 5005
    // inside 5003 ... 5006 and moves c to 5006, the third moves nothing.
    for (bool moved = true; moved;) {
        moved = false;
        for (int i = 0; i < pTaken->GetSize(); ++i) {
            const int r = (*pTaken)[i];
            if (r >= c && r < c + size) {
                c = r + 1LL;
                moved = true;
            }
        }
    }
    return c;
}

}  // namespace

double Reg_Alloc_Guard_Value() {
    GuardGenerator& g = Generator();
    // One lock covers both draws, so a pair is never split between threads. Draws of 100 and 4
    // give 100.25. An infinite value still equals itself, so the guard comparison in DeInit_Reg
    // holds for it as well.
    std::lock_guard<std::mutex> hold(g.lock);
    const int r1 = Draw(g.gen);
    const int r2 = Draw(g.gen);
    return static_cast<double>(r1) + 1.0 / static_cast<double>(r2);
}

void Reg_Alloc_Reseed_For_Test() {
    GuardGenerator& g = Generator();
    std::lock_guard<std::mutex> hold(g.lock);
    g.gen.seed(5489u);
}

int tReg_Alloc::Init_Reg(int thread, int start, int size) {
    // size already includes the two guards: start 5000 with size 5 puts guards at 5000 and 5004
    // and leaves 5001 ... 5003 to the caller.
    m_nStart = start;
    m_nSize = size;
    m_fFirstGuard = Reg_Alloc_Guard_Value();
    m_nFirstUsable = start + 1;
    m_fLastGuard = Reg_Alloc_Guard_Value();
    const int last = start + size - 1;
    // The write is itself the asserted condition, so dropping the assertion would drop the write.
    MY_ASSERT(AxisLinkPort().WriteControlerRegVal(thread, start, start, &m_fFirstGuard) == 1,
              "register block: the first guard register cannot be written");
    MY_ASSERT(AxisLinkPort().WriteControlerRegVal(thread, last, last, &m_fLastGuard) == 1,
              "register block: the last guard register cannot be written");
    return 1;
}

int tReg_Alloc::DeInit_Reg(int thread) const {
    double v = 0.0;
    MY_ASSERT(AxisLinkPort().ReadControlerRegVal(thread, m_nStart, m_nStart, &v) == 1,
              "register block: the first guard register cannot be read");
    // Exact comparison is intended: the guard is a stored double read back, not a recomputed one.
    MY_ASSERT(v == m_fFirstGuard, "register block: the first guard register was overwritten");
    const int last = m_nStart + m_nSize - 1;
    MY_ASSERT(AxisLinkPort().ReadControlerRegVal(thread, last, last, &v) == 1,
              "register block: the last guard register cannot be read");
    MY_ASSERT(v == m_fLastGuard, "register block: the last guard register was overwritten");
    return 1;
}

int tReg_Alloc::Bank_End(int thread, int nThreadRegCount, int nGlobalRegCount) {
    // The bound is exclusive. A thread with 8000 registers gets 6020, one with 4096 gets 4096.
    if (thread >= 0) return std::min(kProgramStackStart, nThreadRegCount);
    if (thread == -1) return nGlobalRegCount;
    return INT_MAX;
}

int tReg_Alloc::Find_Free(int thread, CMyArray<tReg_Alloc>& list, int count, int nBankEnd,
                          const CMyArray<int>* pTaken) {
    MY_ASSERT(count >= 1, "register block: a block needs at least one register");
    // The gap search compares neighbours and the insertion relies on position, so the list must be
    // in start order first.
    std::stable_sort(list.GetData(), list.GetData() + list.GetSize(),
                     [](const tReg_Alloc& a, const tReg_Alloc& b) { return a.m_nStart < b.m_nStart; });
    const int size = count + 2;
    // Positions are computed as long long so that sums near the int limit cannot wrap before the
    // bank check; -1 means no gap found yet.
    long long start = -1;
    int at = list.GetSize();
    for (int i = 1; i < list.GetSize() && start < 0; ++i) {
        const long long end = PastTaken(static_cast<long long>(list[i - 1].m_nStart) + list[i - 1].m_nSize, size, pTaken);
        // The comparison is strict, so an exact fit is passed over: with a gap from 5005 up to a
        // block at 5010, size 5 gives 5005 < 5005, which fails, while size 4 fits.
        if (end < static_cast<long long>(list[i].m_nStart) - size) {
            start = end;
            at = i;
        }
    }
    if (start < 0) {
        start = list.GetSize() == 0 ? kFirstBlockStart
                                    : static_cast<long long>(list[list.GetSize() - 1].m_nStart) +
                                          list[list.GetSize() - 1].m_nSize;
        start = PastTaken(start, size, pTaken);
    }
    // start + size is one past the last guard, so a block may end right below the bound: size 5 at
    // 6015 fills 6015 ... 6019 and passes with 6020.
    if (start + size > nBankEnd) {
        CMyStringW text;
        text.Format(u"寄存器块超出范围: 线程 %d, 寄存器 %I64d ... %I64d, 上限 %d", thread, start, start + size - 1,
                    nBankEnd);
        MY_ASSERT(false, static_cast<const WCHAR*>(text));
    }
    tReg_Alloc block;
    block.Init_Reg(thread, static_cast<int>(start), size);
    list.InsertData(block, at);
    return block.m_nFirstUsable;
}

int tReg_Alloc::Free_Reg(int thread, CMyArray<tReg_Alloc>& list, int firstUsable) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i].m_nStart + 1 != firstUsable) continue;
        // The record holds the expected guard values, so the check must come before its removal.
        MY_ASSERT(list[i].DeInit_Reg(thread) == 1, "register block: guard check failed");
        list.RemoveData(i, 1);
        return 1;
    }
    MY_ASSERT(false, "register block: no block starts its usable registers there");
    return 0;
}

int Write_Device_Reg_Masked(CMyArray<unsigned char>& image, int canId, int address, CMyArray<unsigned char> mask,
                            CMyArray<unsigned char> value) {
    const int n = mask.GetSize();
    MY_ASSERT(value.GetSize() == n, "device register write: mask and value differ in length");
    MY_ASSERT(address >= 0, "device register write: negative address");
    const int old = image.GetSize();
    // The image only grows. Even an empty mask extends a shorter image to address bytes, then
    // writes nothing and returns 1.
    if (old < address + n) {
        image.SetArraySize(address + n);
        for (int i = old; i < address + n; ++i) image[i] = 0;
    }
    // Bits outside the mask keep their image value: image 0xF0, mask 0x0F and value 0x35 give
    // 0xF5.
    for (int i = 0; i < n; ++i)
        image[address + i] = static_cast<unsigned char>((image[address + i] & ~mask[i]) | (value[i] & mask[i]));
    // Ten bytes go out as chunks of 4, 4 and 2.
    for (int offset = 0; offset < n; offset += 4) {
        const int length = std::min(4, n - offset);
        int success = 0;
        const int result =
            AxisLinkPort().WriteDeviceReg(canId, address + offset, image.GetData() + address + offset, length, success);
        // Transport and device answer separately, and both must be 1. Chunks sent before a failure
        // stay on the device; nothing is rolled back.
        if (result != 1 || success != 1) {
            CMyStringW text;
            text.Format(u"WriteDeviceReg CAN %d 地址 %d 长度 %d: %s", canId, address + offset, length,
                        result != 1 ? u"传输失败" : u"设备拒绝写入");
            TraceLog2File(__FILE__, __LINE__, static_cast<const WCHAR*>(text));
            return 0;
        }
    }
    return 1;
}

void Load_Controller_Prop(ZR_Controller_Extend_Cmd::tController_Prop& prop) {
    AxisLinkPort().InitDevice_PC_Local_Controler(0, nullptr);
    ZR_Controller_Extend_Cmd::Get_Controller_Prop(prop);
}
