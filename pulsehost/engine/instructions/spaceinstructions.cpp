// Space-coordinate instructions: a client hands a conversion slot of its
// space convertor to the controller (SET_SPACECOORDINATES) and the initial
// values of the slot's original axes (SET_SPACECOORDINATES_INIT_VAL). The
// controller keeps both for its programs; it does not convert registers
// itself (CONVERT_SPACECOORDINATES is refused).
#include <cstring>
#include <string>

#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
constexpr int kSlotCount = CVovoziVuzodovMathPack_SpaceConvertor::kConversionSlotCount;

// The first line of the last assertion report: why the planning library refused.
std::u16string LastFailureLine() {
    std::u16string text(LastAssertReport().GetString());
    const size_t eol = text.find(u'\n');
    if (eol != std::u16string::npos) text.resize(eol);
    return text;
}
}  // namespace

int Thread::FUN_INS_SET_SPACECOORDINATES(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_SET_SPACECOORDINATES, pIns->m_pInsData, pIns->m_nInsDataLen, view, &reason))
        return ReportMalformedBlock(pIns);
    const int slot = ReadInsValue<int>(view.pLists[0], 0);
    if (slot < 0 || slot >= kSlotCount) {
        ReportArgumentRange(u"SET_SPACECOORDINATES", u"iConversionSlot", slot, u"[0 - 7]");
        return 0;
    }
    SpaceAxisConversionStruct* record = m_pProcess->GetConversionSlotData(slot);
    const WCHAR* error = nullptr;
    int passed = 0;
    try {
        // The load reads both images aside and changes the slot only when both are complete.
        record->LoadFromMem(view.pLists[1], view.nCounts[1]);
        passed = m_pProcess->CheckConversionSlot(&record->m_InvertTransformData, slot, &error,
                                                 u"执行 SET_SPACECOORDINATES 指令的时候发生错误");
    } catch (const CMy_Assert_Exception&) {
        // A client's image the planning library cannot read (or a chain without axes).
        m_pInterface->ReportErrorMsg(
            WFormat(u"线程 %d 执行 SET_SPACECOORDINATES 指令错误, iConversionSlot = %d 的转换数据无法使用: %s",
                    m_nThreadIndex, slot, LastFailureLine().c_str())
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (!passed) {
        m_pInterface->ReportErrorMsg(error, -1, -1, 0);
        return 0;
    }
    return 1;
}

int Thread::FUN_INS_SET_SPACECOORDINATES_INIT_VAL(CMotionCodeStruct*& pIns, int) {
    const auto head = ReadInsBlock<INS_SET_SPACECOORDINATES_INIT_VAL_Head>(pIns);
    if (head.iConversionSlot < 0 || head.iConversionSlot >= kSlotCount) {
        ReportArgumentRange(u"SET_SPACECOORDINATES_INIT_VAL", u"iConversionSlot", head.iConversionSlot, u"[0 - 7]");
        return 0;
    }
    if (head.nDataLen < 0 || pIns->m_nInsDataLen != 8 + 8LL * head.nDataLen) return ReportMalformedBlock(pIns);
    int nIn = 0, N = 0, nV0 = 0, nP0 = 0;
    // Counts the original rotation or translation axes (0 for a slot without a chain).
    GetConversionChainSizes(m_pProcess->GetConversionSlotData(head.iConversionSlot)->m_InvertTransformData, nIn, N, nV0,
                            nP0);
    if (head.nDataLen != nIn) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SET_SPACECOORDINATES_INIT_VAL 的时候发生错误 , 对应 iConversionSlot：%d 的转换具有 %d "
                    u"个原始旋转或者平移轴，单指令的输入 nDataLen 为 %d",
                    head.iConversionSlot, nIn, head.nDataLen)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    CMyArray<double>& values = m_pProcess->GetSpaceCoordinatesInitValues(head.iConversionSlot);
    values.SetArraySize(head.nDataLen);
    const unsigned char* data = static_cast<const unsigned char*>(pIns->m_pInsData) + 8;
    for (int i = 0; i < head.nDataLen; ++i) std::memcpy(&values[i], data + 8 * i, 8);
    return 1;
}

int Thread::FUN_INS_CONVERT_SPACECOORDINATES(CMotionCodeStruct*& pIns, int) {
    // Conversions run in the client; the controller never touches the registers named here.
    const auto b = ReadInsBlock<INS_CONVERT_SPACECOORDINATES_Block>(pIns);
    m_pInterface->ReportErrorMsg(
        WFormat(u"线程 %d 执行 CONVERT_SPACECOORDINATES 指令错误, 控制器不执行空间坐标转换 (iConversionSlot = %d), "
                u"请在客户端转换坐标后写入寄存器",
                m_nThreadIndex, b.iConversionSlot)
            .c_str(),
        -1, -1, 0);
    return 0;
}
