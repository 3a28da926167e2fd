// Controller error records: the texts of the numbered errors.
//
// ProcessDumpErrorMsg builds the text of code 0..46 from the arguments of the
// record that runs now (the program-wide current-execution values the
// instruction fiber publishes) and hands it to the error sink with the
// thread, the position and the record. Arguments are read by their names in
// the opcode table, so a code raised by another instruction than the one its
// text names prints 0 rather than reading outside the block.
#include <algorithm>
#include <cmath>

#include "basekit/system/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "protocol/record/opcodetable.h"

namespace {
// Arguments of the running record by name; 0 when the record has no such field.
class CRunningArgs {
public:
    explicit CRunningArgs(CMotionCodeStruct* pIns) : m_pIns(pIns) {}
    int I(const char* name) const {
        const InsFieldDesc* f = Find(name);
        if (!f) return 0;
        if (f->eType == EInsValueType::U8) return ReadInsValue<uint8_t>(m_pIns->m_pInsData, f->nOffset);
        return f->eType == EInsValueType::I32 ? ReadInsValue<int>(m_pIns->m_pInsData, f->nOffset) : 0;
    }
    double F(const char* name) const {
        const InsFieldDesc* f = Find(name);
        return f && f->eType == EInsValueType::F64 ? ReadInsValue<double>(m_pIns->m_pInsData, f->nOffset) : 0.0;
    }

private:
    const InsFieldDesc* Find(const char* name) const {
        if (!m_pIns || m_pIns->m_nInsType < 0 || m_pIns->m_nInsType >= OP_INS_COUNT) return nullptr;
        const InsOpcodeDesc& d = GetInsOpcodeDesc(m_pIns->m_nInsType);
        if (d.eKind != EInsKind::Fixed && d.eKind != EInsKind::Counted) return nullptr;
        const InsFieldDesc* f = FindInsField(d, name);
        if (!f || f->nOffset + InsValueTypeSize(f->eType) > m_pIns->m_nInsDataLen) return nullptr;
        return f;
    }
    CMotionCodeStruct* m_pIns;
};

// The IO ids of a TILLIO_ORx / TILLIO_NEG record as "%d," each, last comma removed.
std::u16string IoList(CMotionCodeStruct* pIns, int& nCount) {
    nCount = 0;
    std::string out;
    if (pIns && pIns->m_nInsDataLen >= 4) {
        const int n = ReadInsValue<int>(pIns->m_pInsData, 0);
        if (n > 0 && 4 + 4LL * n <= pIns->m_nInsDataLen) {
            nCount = n;
            for (int i = 0; i < n; ++i) out += AFormat("%d,", ReadInsValue<int>(pIns->m_pInsData, 4 + 4 * i));
        }
    }
    if (!out.empty()) out.pop_back();
    return std::u16string(out.begin(), out.end());
}
}  // namespace

void CMotionCodeProcess::ProcessDumpErrorMsg(int, __int64, CMotionCodeStruct*, int nCode) {
    const int thread = CMotionCodeProcessInsProcThread::GetCurExecThread();
    const __int64 position = CMotionCodeProcessInsProcThread::GetCurExecPosition();
    CMotionCodeStruct* ins = CMotionCodeProcessInsProcThread::GetCurExecIns();
    if (nCode >= 35 && nCode <= 37 && ins && ins->m_nInsDataLen > 20) ins->m_nInsDataLen = 20;
    const CRunningArgs a(ins);
    const int axes = GetEngineConfig().nLogicalAxisCount;
    auto axisValue = [&](double (CMotionAxisRunThread::*get)(int), int axis) {
        return axis >= 0 && axis < axes ? (this->*get)(axis) : 0.0;
    };
    bool header = false;
    std::u16string text;
    switch (nCode) {
        case 0:
            header = true;
            text = WFormat(u"SET_AXIS_MAP(%d,%d,%d): 第4个参数超出控制卡物理轴的允许范围（0-%d）\n", a.I("nCanID"),
                           a.I("nChannel"), a.I("nAxisID"),
                           std::min(GetEngineConfig().nPhysicalAxisCount, GetEngineConfig().nLogicalAxisCount) - 1);
            break;
        case 1:
            header = true;
            text = WFormat(u"SET_AXIS_MAP(%d,%d,%d): 第4个参数指定的轴已经被绑定\n", a.I("nCanID"), a.I("nChannel"),
                           a.I("nAxisID"));
            break;
        case 2:
            text = WFormat(u"执行 SET_AXIS_MAP(%d,%d,%d) 的时候，对应的 nCanID，nChannel 已经被之前的 SET_AXIS_MAP 函数占用",
                           a.I("nCanID"), a.I("nChannel"), a.I("nAxisID"));
            break;
        case 3:
            header = true;
            text = u"失去插补控制器连接";
            break;
        case 4:
            header = true;
            text = WFormat(u"SET_AXIS_MAP(%d,%d,%d): 不能读取指定ID为 %d 的轴设备的寄存器，确定指定ID的周设备是否存在，或can联线是否良好\n",
                           a.I("nCanID"), a.I("nChannel"), a.I("nAxisID"), a.I("nCanID"));
            break;
        case 5:
            header = true;
            text = WFormat(u"SGO(%d,%f): 第1个参数指定的轴还没有指定映射，请先调用SET_AXIS_MAP或者 SET_VIRTUAL_AXIS_MAP 进行轴映射\n",
                           a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 6:
            text = WFormat(u"调用 STOP_S(%d) 指令的时候，发现加加速度不为正数，当前的加加速度为%f,更改加加速度，可以在调用STOP_S之前调用 SET_MAX_JERK",
                           a.I("iAxisID"), axisValue(&CMotionAxisRunThread::GetMaxAAcc, a.I("iAxisID")));
            break;
        case 7:
            text = WFormat(u"调用 STOP_S(%d) 指令的时候，发现加速度不为正数，当前的加加速度为%f,更改加速度，可以在调用STOP_S之前调用 SET_MAX_ACC",
                           a.I("iAxisID"), axisValue(&CMotionAxisRunThread::GetMaxPosAcc, a.I("iAxisID")));
            break;
        case 8:
            text = WFormat(u"调用 TGO(%d,%f) 指令的时候，对应的轴还没有映射，请在调用TGO前调用 SET_AXIS_MAP 设置轴映射",
                           a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 9:
            text = WFormat(u"调用 TGO(%d,%f) 指令的时候，对应的轴正用于插补运动", a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 10:
            text = WFormat(u"调用 TGO(%d,%f) 指令的时候，发现加速度不为正数，当前的最大加速度为%f,更改最大加速度，可以在调用 TGO 之前调用 SET_MAX_ACC",
                           a.I("nAxisID"), a.F("fTargetPos"), axisValue(&CMotionAxisRunThread::GetMaxPosAcc, a.I("nAxisID")));
            break;
        case 11:
        case 12:
        case 13: {
            // TGO_R's second argument is a register id: the texts show the
            // target position that register holds, read without a report.
            double target = 0.0;
            if (thread >= 0 && thread < GetThreadCount())
                target = GetThread(thread)->PeekRegisterForText(a.I("nTargetPosReg"));
            if (nCode == 11)
                text = WFormat(u"调用 TGO_R(%d,%f) 指令的时候，对应的轴还没有映射，请在调用TGO前调用 SET_AXIS_MAP 设置轴映射",
                               a.I("nAxisID"), target);
            else if (nCode == 12)
                text = WFormat(u"调用 TGO_R(%d,%f) 指令的时候，正在进行插补运动", a.I("nAxisID"), target);
            else
                text = WFormat(u"调用 TGO_R(%d,%f) 指令的时候，发现最大加速度不为正数，当前的最大加速度为%f,更改最大加速度，可以在调用 TGO_R 之前调用 SET_MAX_ACC",
                               a.I("nAxisID"), target, axisValue(&CMotionAxisRunThread::GetMaxPosAcc, a.I("nAxisID")));
            break;
        }
        case 14:
            text = u"调用 GetCurIoInput 的时候，发现函数指定对应的输入IO的ID还没有映射，请确保调用前，已经执行完 SET_IOIN_MAP 进行对应的输入IO映射";
            break;
        case 15:
        case 16: {
            int n = 0;
            const std::u16string ids = IoList(ins, n);
            text = WFormat(nCode == 15 ? u"执行 TILLIO_OR%d(%s) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射"
                                       : u"执行 TILLIO_NEG_OR%d(%s) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射",
                           n, ids.c_str());
            break;
        }
        case 17:
            text = WFormat(u"执行 GET_INPUT_IO(%d,%d) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射",
                           a.I("nIoID"), a.I("nDestReg"));
            break;
        case 20:
            text = WFormat(u"执行 GET_OUTPUT_IO(%d,%d) 的时候，对应的 nOutIoID 还没有定义，请确保nOutIoID 指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
                           a.I("nOutIoID"), a.I("nTargetReg"));
            break;
        case 21:
            text = WFormat(u"执行 AXIS_RESUME(%d) 的时候，对应的轴没有指定最大正数值的速度，确保 AXIS_RESUME 执行前，执行 SET_MAX_VEL 设置最大的恢复速度", a.I("iAxis"));
            break;
        case 22:
            text = WFormat(u"执行 AXIS_RESUME(%d) 的时候，对应的轴没有指定最大正数值的加速度，确保 AXIS_RESUME 执行前，执行 SET_MAX_ACC 设置最大的恢复加速度", a.I("iAxis"));
            break;
        case 23:
            text = WFormat(u"执行 AXIS_RESUME(%d) 的时候，对应的轴没有指定最大正数值的加加速度，确保 AXIS_RESUME 执行前，执行 SET_MAX_JERK 设置最大的恢复加加速度", a.I("iAxis"));
            break;
        case 24:
            text = WFormat(u"执行 SGO_R(%d,%d) 的时候，对应的轴没有指定最大正数值的速度，确保 SGO_R 执行前，执行 SET_MAX_VEL 设置最大的速度", a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case 25:
            text = WFormat(u"执行 SGO_R(%d,%d) 的时候，对应的轴没有指定最大正数值的加速度，确保 SGO_R 执行前，执行 SET_MAX_ACC 设置最大的加速度", a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case 26:
            text = WFormat(u"执行 SGO_R(%d,%d) 的时候，对应的轴没有指定最大正数值的加加速度，确保 SGO_R 执行前，执行 SET_MAX_JERK 设置最大的加加速度", a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case 27:
            text = WFormat(u"执行 SGO(%d,%f) 的时候，对应的轴没有指定最大正数值的速度，确保 SGO 执行前，执行 SET_MAX_VEL 设置最大的速度", a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 28:
            text = WFormat(u"执行 SGO(%d,%f) 的时候，对应的轴没有指定最大正数值的加速度，确保 SGO 执行前，执行 SET_MAX_ACC 设置最大的加速度", a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 29:
            text = WFormat(u"执行 SGO(%d,%f) 的时候，对应的轴没有指定最大正数值的加加速度，确保 SGO 执行前，执行 SET_MAX_JERK 设置最大的加加速度", a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 30:
            text = WFormat(u"执行 SET_AXIS_ZEROS(%d,%f) 时轴正处于运动状态，需要要求对应的轴处于停止状态，在 SET_AXIS_ZEROS 之前执行 TILLSTOP 确保等待轴处于停止状态", a.I("nAxisID"), a.F("fZeros"));
            break;
        case 31:
            text = WFormat(u"执行 SET_AXIS_ZEROS(%d,%f) 时轴还没有被影射，在 SET_AXIS_ZEROS 之前执行 SET_AXIS_MAP 确保等待轴被影射", a.I("nAxisID"), a.F("fZeros"));
            break;
        case 32:
            text = WFormat(u"执行 SET_AXIS_SCALS(%d,%f) 指令的时候，轴还没有停止，在 SET_AXIS_ZEROS 之前执行 TILLSTOP 确保等待轴处于停止状态", a.I("nAxisID"), a.F("fScale"));
            break;
        case 33:
            text = WFormat(u"执行 SET_AXIS_SCALS(%d,%f) 指令的时候，轴还没有被影射，在 SET_AXIS_ZEROS 之前执行 SET_AXIS_MAP 确保等待轴被影射", a.I("nAxisID"), a.F("fScale"));
            break;
        case 34:
            text = WFormat(u"执行 RESET_INPUT_DATA_FIFO(%d,%d) 的时候，对应的输入通道ID还没有被影射，在之前先调用 SET_INPUT_DATA_MAP 影射输入通道", a.I("nInputDataID"), a.I("nFifoSize"));
            break;
        case 35:
            text = WFormat(u"执行 SET_IOIN_MAP(%d,%d,%d,%d,%d) 时，指定映射的逻辑IOID已经被影射过了，请使用其它的IOID值进行影射",
                           a.I("nCanID"), a.I("nChannel"), a.I("nIOIndex"), a.I("bNegDir"), a.I("nIoID"));
            break;
        case 36:
            text = WFormat(u"执行 SET_IOIN_MAP(%d,%d,%d,%d,%d) 时，指定的nCanID，nChannel目标设备的是定的 iInIoIndex 引脚已经被影射过了",
                           a.I("nCanID"), a.I("nChannel"), a.I("nIOIndex"), a.I("bNegDir"), a.I("nIoID"));
            break;
        case 37:
            text = WFormat(u"执行 SET_IOIN_MAP(%d,%d,%d,%d,%d) 时，用户指定的输入IO逻辑ID nIoID 超过了指定范围，0 <= nIoID < %d",
                           a.I("nCanID"), a.I("nChannel"), a.I("nIOIndex"), a.I("bNegDir"), a.I("nIoID"), 8096);
            break;
        case 38:
            text = WFormat(u"执行 RAPID_GO(%d,%f) 时，nAxisID 超出了允许的范围，nAxisID 必须满足 0 <= nAxisID < %d", a.I("nAxisID"), a.F("fTargetPos"), axes);
            break;
        case 39:
            text = WFormat(u"执行 RAPID_GO(%d,%f) 时，nAxisID 指定的轴还没有影射，确保指定 RAPID_GO 函数之前，先执行 SET_AXIS_MAP 影射轴", a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 40:
            text = WFormat(u"执行 RAPID_GO(%d,%f) 时，nAxisID 指定的轴的最大速度不正确，或者还没有设置，确保指定 RAPID_GO 函数之前，先执行 SET_MAX_VEL 设置正确的最大速度", a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case 41:
            text = WFormat(u"执行 RAPID_GO_R(%d,%d) 时，nAxisID 超出了允许的范围，nAxisID 必须满足 0 <= nAxisID < %d", a.I("nAxisID"), a.I("nTargetPosReg"), axes);
            break;
        case 42:
            text = WFormat(u"执行 RAPID_GO_R(%d,%d) 时，nAxisID 指定的轴还没有影射，确保指定 RAPID_GO_R 函数之前，先执行 SET_AXIS_MAP 影射轴", a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case 43:
            text = WFormat(u"执行 RAPID_GO_R(%d,%d) 时，nAxisID 指定的轴的最大速度不正确，或者还没有设置，确保指定 RAPID_GO_R 函数之前，先执行 SET_MAX_VEL 设置正确的最大速度", a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case 44:
            text = WFormat(u"执行 SET_OUTPUT_IO(%d,%d) 时，指定输出的IOID超出了允许范围，允许范围为 0 - %d", a.I("nOutIoID"), a.I("nVal"), 8096);
            break;
        case 45:
            text = WFormat(u"执行 SET_OUTPUT_IO(%d,%d) 时，指定输出的IOID还没有被映射", a.I("nOutIoID"), a.I("nVal"));
            break;
        case 46:
            text = WFormat(u"执行 SET_MAX_JERK(%d,%f) 的时候发生错误, 输入轴ID nAxisID 对应的轴还没有绑定, 确保执行 SET_MAX_JERK 之前,执行 SET_AXIS_MAP 绑定轴 ",
                           a.I("nAxisID"), a.F("fJerk"));
            break;
        default: {
            const std::u16string box = WFormat(u"遇到无效错误码:%d", nCode);
            AfxMessageBox(box.c_str(), MB_OK);
            MY_ASSERT(false, box.c_str());
        }
    }
    if (header) text = WFormat(u"错误：线程 : %d , 指令 ：%I64d\n", thread, position - 1) + text;
    OnControlerError(thread, position, ins, text.c_str(), nCode, 0);
}
