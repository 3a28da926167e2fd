// Wait instructions: hold a controller thread until an input IO, a time or a
// register reaches a state. Each run tests the condition once; while it does
// not hold the handler returns 0 and the same record runs again next period.
#include <climits>
#include <string_view>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

int Thread::TillIo(CMotionCodeStruct* pIns, bool bNeg) {
    const WCHAR* insName = bNeg ? u"TILLIO_NEG" : u"TILLIO_ORx";
    const WCHAR* mapName = bNeg ? u"TILLIO_NEG_OR?" : u"TILLIO_OR?";
    const int n = pIns->m_nInsDataLen >= 4 ? ReadInsValue<int>(pIns->m_pInsData, 0) : 0;
    if (n <= 0) {
        ReportArgumentRange(insName, bNeg ? u"count" : u"nIoIDRegCount", n, u">= 1");
        return 0;
    }
    if (4 + 4LL * n > pIns->m_nInsDataLen) return ReportMalformedBlock(pIns);
    for (int i = 0; i < n; ++i) {
        BYTE value = 0;
        if (m_pInIO->GetCurInputIOData(ReadInsValue<int>(pIns->m_pInsData, 4 + 4 * i), value, mapName, 0) != 0)
            return 0;  // refused and reported by the map
        if ((value != 0) != bNeg) return 1;
    }
    return 0;
}

int Thread::FUN_INS_TILLIO_ORx(CMotionCodeStruct*& pIns, int) { return TillIo(pIns, false); }
int Thread::FUN_INS_TILLIO_NEG(CMotionCodeStruct*& pIns, int) { return TillIo(pIns, true); }

int Thread::TillTime(long long nWaitMs, const WCHAR* pName) {
    if (m_nWaitDeadline == -1) {
        if (nWaitMs < 0) {
            const bool fromRegister = std::u16string_view(pName) == u"TILLTIME_R";
            ReportArgumentRange(pName, fromRegister ? u"iWaitTimeTickReg" : u"nWaitTick", nWaitMs,
                                WFormat(u"[0 - %d]", INT_MAX).c_str());
            return 0;
        }
        const double periodMs = GetEngineConfig().fControlPeriod / 0.001;
        long long cycles = static_cast<long long>(static_cast<double>(nWaitMs) / periodMs);
        if (nWaitMs != 0 && cycles == 0) cycles = 1;
        m_nWaitDeadline = m_pInterface->GetTaskData() + cycles;
        MY_ASSERT(m_nWaitDeadline >= 0, "negative wait deadline");
        return 0;
    }
    if (m_pInterface->GetTaskData() < m_nWaitDeadline) return 0;
    m_nWaitDeadline = -1;
    return 1;
}

int Thread::FUN_INS_TILLTIME(CMotionCodeStruct*& pIns, int) {
    return TillTime(ReadInsBlock<INS_TILLTIME_Block>(pIns).nWaitTick, u"TILLTIME");
}

int Thread::FUN_INS_TILLTIME_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TILLTIME_R_Block>(pIns);
    const double v = ReadControlerRegVal(b.iWaitTimeTickReg, u"TILLTIME_R", kSelBank);
    // NaN and values outside the int range convert to the int minimum: negative.
    const long long t = (v > -2147483649.0 && v < 2147483648.0) ? static_cast<long long>(static_cast<int>(v)) : INT_MIN;
    return TillTime(t, u"TILLTIME_R");
}

int Thread::FUN_INS_TILLREG(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TILLREG_Block>(pIns);
    return ReadControlerRegVal(b.nCheckRegID, u"TILLREG", kSelBank) == b.fTargetVal ? 1 : 0;
}
