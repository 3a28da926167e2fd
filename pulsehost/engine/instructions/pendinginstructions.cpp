// The two reports the handlers share: an instruction this controller does not
// run, and an argument block that cannot be read. Each stops the controller
// like any other instruction error.
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/opcodetable.h"

using Thread = CMotionCodeProcessInsProcThread;

int Thread::NotAvailable(CMotionCodeStruct* pIns) {
    const char* name = pIns->m_nInsType >= 0 && pIns->m_nInsType < OP_INS_COUNT ? GetInsOpcodeDesc(pIns->m_nInsType).pName : "?";
    m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %S 指令错误, 此控制器不支持这条指令", m_nThreadIndex, name).c_str(), -1, -1, 0);
    return 0;
}

int Thread::ReportMalformedBlock(CMotionCodeStruct* pIns) {
    const char* name = pIns->m_nInsType >= 0 && pIns->m_nInsType < OP_INS_COUNT ? GetInsOpcodeDesc(pIns->m_nInsType).pName : "?";
    m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %S 指令错误, 指令的参数格式不正确", m_nThreadIndex, name).c_str(), -1, -1, 0);
    return 0;
}

