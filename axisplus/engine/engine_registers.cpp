// Single registers of the scan thread and the back-jump windows.
#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

// The highest scan-thread register number the engine hands out singly.
constexpr int kLastScanReg = 5999;

// 1 when nReg lies in a block of the bank (its guards included).
int InBlock(const CMyArray<ZR_VovoziVuzodoverExtend_Records::tReg_Alloc>* blocks, int nReg) {
    if (blocks == nullptr) return 0;
    for (int i = 0; i < blocks->GetSize(); ++i) {
        const auto& b = (*blocks)[i];
        if (nReg >= b.m_nStart && nReg < b.m_nStart + b.m_nSize) return 1;
    }
    return 0;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::New_Reg() {
    CEngineWriteLock write(m_csEngine);
    CMyArray<int>& flags = m_cConfig.cProp.gnRegSlots;
    // The singles are local registers of the scan thread, the last thread,
    // whose bank also takes blocks from 5000 up: a number inside one of them
    // is never handed out, or the block's guards and the engine's own
    // bookkeeping would share registers.
    const int bank = m_cConfig.cProp.nThreadCount - 1;
    const CMyArray<tReg_Alloc>* blocks = nullptr;
    if (bank + 2 >= 0 && bank + 2 < m_cConfig.cProp.gcRegBlocks.GetSize())
        blocks = &m_cConfig.cProp.gcRegBlocks[bank + 2];
    int found = -1;
    for (int i = 0; i < flags.GetSize() && found < 0; ++i) {
        MY_ASSERT(flags[i] == 0 || flags[i] == 1, u"the engine's register table is damaged");
        if (flags[i] == 0 && !InBlock(blocks, i)) found = i;
    }
    if (found < 0) {
        found = flags.GetSize();
        while (found <= kLastScanReg && InBlock(blocks, found)) ++found;
    }
    MY_ASSERT(found <= kLastScanReg, u"the engine has no scan-thread register left (0 ... 5999 in use)");
    while (flags.GetSize() <= found) flags.Add(0);
    flags[found] = 1;
    return found;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Delete_Reg(int nReg) {
    CEngineWriteLock write(m_csEngine);
    CMyArray<int>& flags = m_cConfig.cProp.gnRegSlots;
    MY_ASSERT(nReg >= 0 && nReg < flags.GetSize(), u"Delete_Reg: the register was never handed out");
    MY_ASSERT(flags[nReg] == 1, u"Delete_Reg: the register is not in use");
    flags[nReg] = 0;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SetBackJmpInsSize_Ex(int iThread, int nBackJmpInsSize) {
    CEngineWriteLock write(m_csEngine);
    CMyArray<int>& windows = m_cRuntime.gnBackJmpSize;
    const int count = windows.GetSize();
    CCheckUserVar::Check("ZR_VovoziVuzodoverExtend_Client_Internal::SetBackJmpInsSize_Ex", "iThread", iThread,
                         [count](int v) { return ArgValid_Index(v, count); }, 1);
    // Generators that share a thread each need their own minimum: the window
    // only grows, and it is sent every time.
    if (nBackJmpInsSize > windows[iThread]) windows[iThread] = nBackJmpInsSize;
    return AxisLinkPort().SetBackJmpInsSize(iThread, static_cast<unsigned int>(windows[iThread]));
}
