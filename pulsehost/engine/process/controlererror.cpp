// The controller's error table and the error records built from it; see
// controlererror.h.
//
// ProcessDumpErrorMsg builds the text of code 0..46 from the arguments of the
// record that runs now (the program-wide current-execution values the
// instruction fiber publishes) and hands it to the error sink with the
// thread, the position and the record. Arguments are read by their names in
// the opcode table, so a code raised by another instruction than the one its
// text names prints 0 rather than reading outside the block.
#include <algorithm>
#include <cmath>

#include "pulsehost/engine/process/controlererror.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "protocol/record/opcodetable.h"
#include "protocol/registers.h"

namespace {
using E = EControlerError;

// The lookups and the case tests below compare plain ints, while the table and the switch use the
// enum, so this cast is the bridge between the two. The enumerator's numeric value is the nCode
// that callers pass in.
constexpr int Code(EControlerError e) { return static_cast<int>(e); }

// One row per error, in code order: the code, its name and its text (a
// format filled from the failing record's arguments).
const CControlerErrorRow kErrors[] = {
    {E::AxisMapAxisOutOfRange, "AxisMapAxisOutOfRange", u"SET_AXIS_MAP(%d,%d,%d): 第4个参数超出控制卡物理轴的允许范围（0-%d）\n"},
    {E::AxisMapAxisTaken, "AxisMapAxisTaken", u"SET_AXIS_MAP(%d,%d,%d): 第4个参数指定的轴已经被绑定\n"},
    {E::AxisMapChannelTaken, "AxisMapChannelTaken", u"执行 SET_AXIS_MAP(%d,%d,%d) 的时候，对应的 nCanID，nChannel 已经被之前的 SET_AXIS_MAP 函数占用"},
    {E::InterpolationControllerLost, "InterpolationControllerLost", u"失去插补控制器连接"},
    {E::AxisMapDeviceUnreadable, "AxisMapDeviceUnreadable", u"SET_AXIS_MAP(%d,%d,%d): 不能读取指定ID为 %d 的轴设备的寄存器，确定指定ID的周设备是否存在，或can联线是否良好\n"},
    {E::SgoAxisNotMapped, "SgoAxisNotMapped", u"SGO(%d,%f): 第1个参数指定的轴还没有指定映射，请先调用SET_AXIS_MAP或者 SET_VIRTUAL_AXIS_MAP 进行轴映射\n"},
    {E::StopSJerkNotPositive, "StopSJerkNotPositive", u"调用 STOP_S(%d) 指令的时候，发现加加速度不为正数，当前的加加速度为%f,更改加加速度，可以在调用STOP_S之前调用 SET_MAX_JERK"},
    {E::StopSAccNotPositive, "StopSAccNotPositive", u"调用 STOP_S(%d) 指令的时候，发现加速度不为正数，当前的加加速度为%f,更改加速度，可以在调用STOP_S之前调用 SET_MAX_ACC"},
    {E::TgoAxisNotMapped, "TgoAxisNotMapped", u"调用 TGO(%d,%f) 指令的时候，对应的轴还没有映射，请在调用TGO前调用 SET_AXIS_MAP 设置轴映射"},
    {E::TgoAxisInterpolating, "TgoAxisInterpolating", u"调用 TGO(%d,%f) 指令的时候，对应的轴正用于插补运动"},
    {E::TgoAccNotPositive, "TgoAccNotPositive", u"调用 TGO(%d,%f) 指令的时候，发现加速度不为正数，当前的最大加速度为%f,更改最大加速度，可以在调用 TGO 之前调用 SET_MAX_ACC"},
    {E::TgoRAxisNotMapped, "TgoRAxisNotMapped", u"调用 TGO_R(%d,%f) 指令的时候，对应的轴还没有映射，请在调用TGO前调用 SET_AXIS_MAP 设置轴映射"},
    {E::TgoRAxisInterpolating, "TgoRAxisInterpolating", u"调用 TGO_R(%d,%f) 指令的时候，正在进行插补运动"},
    {E::TgoRAccNotPositive, "TgoRAccNotPositive", u"调用 TGO_R(%d,%f) 指令的时候，发现最大加速度不为正数，当前的最大加速度为%f,更改最大加速度，可以在调用 TGO_R 之前调用 SET_MAX_ACC"},
    {E::GetCurIoInputNotMapped, "GetCurIoInputNotMapped", u"调用 GetCurIoInput 的时候，发现函数指定对应的输入IO的ID还没有映射，请确保调用前，已经执行完 SET_IOIN_MAP 进行对应的输入IO映射"},
    {E::TillIoOrNotMapped, "TillIoOrNotMapped", u"执行 TILLIO_OR%d(%s) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射"},
    {E::TillIoNegOrNotMapped, "TillIoNegOrNotMapped", u"执行 TILLIO_NEG_OR%d(%s) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射"},
    {E::GetInputIoNotMapped, "GetInputIoNotMapped", u"执行 GET_INPUT_IO(%d,%d) 的时候，对应的输入IO的ID还没有映射，请确保调用前，已经执行了 SET_IOIN_MAP 进行对应的输入IO映射"},
    {E::GetOutputIoNotDefined, "GetOutputIoNotDefined", u"执行 GET_OUTPUT_IO(%d,%d) 的时候，对应的 nOutIoID 还没有定义，请确保nOutIoID 指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定"},
    {E::AxisResumeVelNotPositive, "AxisResumeVelNotPositive", u"执行 AXIS_RESUME(%d) 的时候，对应的轴没有指定最大正数值的速度，确保 AXIS_RESUME 执行前，执行 SET_MAX_VEL 设置最大的恢复速度"},
    {E::AxisResumeAccNotPositive, "AxisResumeAccNotPositive", u"执行 AXIS_RESUME(%d) 的时候，对应的轴没有指定最大正数值的加速度，确保 AXIS_RESUME 执行前，执行 SET_MAX_ACC 设置最大的恢复加速度"},
    {E::AxisResumeJerkNotPositive, "AxisResumeJerkNotPositive", u"执行 AXIS_RESUME(%d) 的时候，对应的轴没有指定最大正数值的加加速度，确保 AXIS_RESUME 执行前，执行 SET_MAX_JERK 设置最大的恢复加加速度"},
    {E::SgoRVelNotPositive, "SgoRVelNotPositive", u"执行 SGO_R(%d,%d) 的时候，对应的轴没有指定最大正数值的速度，确保 SGO_R 执行前，执行 SET_MAX_VEL 设置最大的速度"},
    {E::SgoRAccNotPositive, "SgoRAccNotPositive", u"执行 SGO_R(%d,%d) 的时候，对应的轴没有指定最大正数值的加速度，确保 SGO_R 执行前，执行 SET_MAX_ACC 设置最大的加速度"},
    {E::SgoRJerkNotPositive, "SgoRJerkNotPositive", u"执行 SGO_R(%d,%d) 的时候，对应的轴没有指定最大正数值的加加速度，确保 SGO_R 执行前，执行 SET_MAX_JERK 设置最大的加加速度"},
    {E::SgoVelNotPositive, "SgoVelNotPositive", u"执行 SGO(%d,%f) 的时候，对应的轴没有指定最大正数值的速度，确保 SGO 执行前，执行 SET_MAX_VEL 设置最大的速度"},
    {E::SgoAccNotPositive, "SgoAccNotPositive", u"执行 SGO(%d,%f) 的时候，对应的轴没有指定最大正数值的加速度，确保 SGO 执行前，执行 SET_MAX_ACC 设置最大的加速度"},
    {E::SgoJerkNotPositive, "SgoJerkNotPositive", u"执行 SGO(%d,%f) 的时候，对应的轴没有指定最大正数值的加加速度，确保 SGO 执行前，执行 SET_MAX_JERK 设置最大的加加速度"},
    {E::SetAxisZerosAxisMoving, "SetAxisZerosAxisMoving", u"执行 SET_AXIS_ZEROS(%d,%f) 时轴正处于运动状态，需要要求对应的轴处于停止状态，在 SET_AXIS_ZEROS 之前执行 TILLSTOP 确保等待轴处于停止状态"},
    {E::SetAxisZerosAxisNotMapped, "SetAxisZerosAxisNotMapped", u"执行 SET_AXIS_ZEROS(%d,%f) 时轴还没有被影射，在 SET_AXIS_ZEROS 之前执行 SET_AXIS_MAP 确保等待轴被影射"},
    {E::SetAxisScalsAxisMoving, "SetAxisScalsAxisMoving", u"执行 SET_AXIS_SCALS(%d,%f) 指令的时候，轴还没有停止，在 SET_AXIS_ZEROS 之前执行 TILLSTOP 确保等待轴处于停止状态"},
    {E::SetAxisScalsAxisNotMapped, "SetAxisScalsAxisNotMapped", u"执行 SET_AXIS_SCALS(%d,%f) 指令的时候，轴还没有被影射，在 SET_AXIS_ZEROS 之前执行 SET_AXIS_MAP 确保等待轴被影射"},
    {E::ResetInputDataFifoNotMapped, "ResetInputDataFifoNotMapped", u"执行 RESET_INPUT_DATA_FIFO(%d,%d) 的时候，对应的输入通道ID还没有被影射，在之前先调用 SET_INPUT_DATA_MAP 影射输入通道"},
    {E::SetIoInMapIoIDTaken, "SetIoInMapIoIDTaken", u"执行 SET_IOIN_MAP(%d,%d,%d,%d,%d) 时，指定映射的逻辑IOID已经被影射过了，请使用其它的IOID值进行影射"},
    {E::SetIoInMapPinTaken, "SetIoInMapPinTaken", u"执行 SET_IOIN_MAP(%d,%d,%d,%d,%d) 时，指定的nCanID，nChannel目标设备的是定的 iInIoIndex 引脚已经被影射过了"},
    {E::SetIoInMapIoIDOutOfRange, "SetIoInMapIoIDOutOfRange", u"执行 SET_IOIN_MAP(%d,%d,%d,%d,%d) 时，用户指定的输入IO逻辑ID nIoID 超过了指定范围，0 <= nIoID < %d"},
    {E::RapidGoAxisOutOfRange, "RapidGoAxisOutOfRange", u"执行 RAPID_GO(%d,%f) 时，nAxisID 超出了允许的范围，nAxisID 必须满足 0 <= nAxisID < %d"},
    {E::RapidGoAxisNotMapped, "RapidGoAxisNotMapped", u"执行 RAPID_GO(%d,%f) 时，nAxisID 指定的轴还没有影射，确保指定 RAPID_GO 函数之前，先执行 SET_AXIS_MAP 影射轴"},
    {E::RapidGoVelNotPositive, "RapidGoVelNotPositive", u"执行 RAPID_GO(%d,%f) 时，nAxisID 指定的轴的最大速度不正确，或者还没有设置，确保指定 RAPID_GO 函数之前，先执行 SET_MAX_VEL 设置正确的最大速度"},
    {E::RapidGoRAxisOutOfRange, "RapidGoRAxisOutOfRange", u"执行 RAPID_GO_R(%d,%d) 时，nAxisID 超出了允许的范围，nAxisID 必须满足 0 <= nAxisID < %d"},
    {E::RapidGoRAxisNotMapped, "RapidGoRAxisNotMapped", u"执行 RAPID_GO_R(%d,%d) 时，nAxisID 指定的轴还没有影射，确保指定 RAPID_GO_R 函数之前，先执行 SET_AXIS_MAP 影射轴"},
    {E::RapidGoRVelNotPositive, "RapidGoRVelNotPositive", u"执行 RAPID_GO_R(%d,%d) 时，nAxisID 指定的轴的最大速度不正确，或者还没有设置，确保指定 RAPID_GO_R 函数之前，先执行 SET_MAX_VEL 设置正确的最大速度"},
    {E::SetOutputIoOutOfRange, "SetOutputIoOutOfRange", u"执行 SET_OUTPUT_IO(%d,%d) 时，指定输出的IOID超出了允许范围，允许范围为 0 - %d"},
    {E::SetOutputIoNotMapped, "SetOutputIoNotMapped", u"执行 SET_OUTPUT_IO(%d,%d) 时，指定输出的IOID还没有被映射"},
    {E::SetMaxJerkAxisNotMapped, "SetMaxJerkAxisNotMapped", u"执行 SET_MAX_JERK(%d,%f) 的时候发生错误, 输入轴ID nAxisID 对应的轴还没有绑定, 确保执行 SET_MAX_JERK 之前,执行 SET_AXIS_MAP 绑定轴 "},
};

// Scans the table and compares codes rather than using nCode as an index, so a gap in the codes or
// a moved row doesn't break the lookup. The first matching row wins. The result points into the
// constant table, so callers neither free it nor need to copy it.
const CControlerErrorRow* Row(int nCode) {
    for (const CControlerErrorRow& r : kErrors)
        if (Code(r.eCode) == nCode) return &r;
    // Null means the number has no row. FindControlerError passes that null on to its caller,
    // while Text dereferences the result directly.
    return nullptr;
}
// Precondition: the code has a row in kErrors, because the result of Row is used without a null
// test. Adding an enumerator and a case that calls Text therefore also needs a new table row.
const WCHAR* Text(EControlerError e) { return Row(Code(e))->pText; }

// Arguments of the running record by name; 0 when the record has no such field.
class CRunningArgs {
public:
    // Keeps the pointer and copies nothing, so the record must outlive this object. A null record
    // is accepted: Find tests for it and the readers then return 0.
    explicit CRunningArgs(CMotionCodeStruct* pIns) : m_pIns(pIns) {}
    // Reads an integer argument. Find has already checked that the field lies inside the data
    // block, so what remains here is to pick the read width from the type in the opcode
    // description.
    int I(const char* name) const {
        const InsFieldDesc* f = Find(name);
        if (!f) return 0;
        // A U8 field is read as one byte and widened. Reading it as an int would take in the three
        // bytes that follow it.
        if (f->eType == EInsValueType::U8) return ReadInsValue<uint8_t>(m_pIns->m_pInsData, f->nOffset);
        return f->eType == EInsValueType::I32 ? ReadInsValue<int>(m_pIns->m_pInsData, f->nOffset) : 0;
    }
    double F(const char* name) const {
        const InsFieldDesc* f = Find(name);
        return f && f->eType == EInsValueType::F64 ? ReadInsValue<double>(m_pIns->m_pInsData, f->nOffset) : 0.0;
    }

private:
    // Resolves a name to a field description, or to null if the field can't be read from this
    // record. Both readers go through here, so the null, type and length checks live in one place.
    const InsFieldDesc* Find(const char* name) const {
        // The type range is tested before GetInsOpcodeDesc is called with it, so a record with an
        // unknown instruction type ends here with null.
        if (!m_pIns || m_pIns->m_nInsType < 0 || m_pIns->m_nInsType >= OP_INS_COUNT) return nullptr;
        const InsOpcodeDesc& d = GetInsOpcodeDesc(m_pIns->m_nInsType);
        // Named lookup is limited to these two kinds; a record of another kind is treated as
        // having no named arguments, and its texts show zeros.
        if (d.eKind != EInsKind::Fixed && d.eKind != EInsKind::Counted) return nullptr;
        const InsFieldDesc* f = FindInsField(d, name);
        // The whole field must fit in the data the record really carries, not just its first byte.
        // For example, an 8-byte double at offset 4 ends at 12: with a data length of 12 it is
        // readable, with 8 it is refused and prints as 0.0.
        if (!f || f->nOffset + InsValueTypeSize(f->eType) > m_pIns->m_nInsDataLen) return nullptr;
        return f;
    }
    // Not owned; this class neither frees nor changes the record.
    CMotionCodeStruct* m_pIns;
};

// The IO ids of a TILLIO_ORx / TILLIO_NEG record as "%d," each, last comma removed.
std::u16string IoList(CMotionCodeStruct* pIns, int& nCount) {
    // Set before any check, so the caller gets a count of 0 with an empty list when the record is
    // null, too short or inconsistent.
    nCount = 0;
    std::string out;
    // The block starts with a 4-byte count, so at least 4 bytes are needed before it may be read.
    if (pIns && pIns->m_nInsDataLen >= 4) {
        const int n = ReadInsValue<int>(pIns->m_pInsData, 0);
        // Accepts the count only if all the ids it announces are present: a count of 3 needs 4 + 4
        // * 3 = 16 bytes. The LL suffix makes the product 64-bit; in 32 bits a corrupt count such
        // as 0x40000000 would overflow and could pass the test.
        if (n > 0 && 4 + 4LL * n <= pIns->m_nInsDataLen) {
            nCount = n;
            // Id i sits behind the count at offset 4 + 4 * i. Ids 5, 6 and 7 give "5,6,7," at this
            // point.
            for (int i = 0; i < n; ++i) out += AFormat("%d,", ReadInsValue<int>(pIns->m_pInsData, 4 + 4 * i));
        }
    }
    // pop_back on an empty string is undefined behaviour, and the string is empty whenever no ids
    // were read.
    if (!out.empty()) out.pop_back();
    // Widening char by char is enough here because the string holds just digits, commas and minus
    // signs, all of them ASCII.
    return std::u16string(out.begin(), out.end());
}
}  // namespace

// Public access to the table for callers outside this file. The number may be arbitrary: an
// unknown one gives null, which the caller has to test.
const CControlerErrorRow* FindControlerError(int nCode) { return Row(nCode); }

// Returns the raw format with its placeholders still unfilled. Unlike FindControlerError it
// requires a code that has a table row.
const WCHAR* ControlerErrorText(EControlerError eCode) { return Text(eCode); }

// The first three parameters are unnamed and unused; nCode is the one argument that matters. Each
// case reads its arguments in the order of the placeholders in its table text, so a change to a
// text in kErrors must be matched in the case here, in number, order and type.
void CMotionCodeProcess::ProcessDumpErrorMsg(int, __int64, CMotionCodeStruct*, int nCode) {
    const int thread = CMotionCodeProcessInsProcThread::GetCurExecThread();
    const __int64 position = CMotionCodeProcessInsProcThread::GetCurExecPosition();
    // May be null. The length test below, CRunningArgs and IoList all check for that, so a text is
    // still built, with zeros for its arguments.
    CMotionCodeStruct* ins = CMotionCodeProcessInsProcThread::GetCurExecIns();
    // The range test relies on the three SET_IOIN_MAP codes being consecutive in the enum. The
    // length is changed in the record itself, not in a copy, so Find and the sink at the end both
    // see it: 24 becomes 20, while 16 stays 16.
    if (nCode >= Code(E::SetIoInMapIoIDTaken) && nCode <= Code(E::SetIoInMapIoIDOutOfRange) && ins && ins->m_nInsDataLen > 20) ins->m_nInsDataLen = 20;
    const CRunningArgs a(ins);
    const int axes = GetEngineConfig().nLogicalAxisCount;
    // Fetches a per-axis setting through a member pointer, so that one range check serves the
    // different getters. The axis id comes from the record and may itself be the bad argument
    // being reported; outside 0..axes-1 the getter isn't called and 0.0 is printed.
    auto axisValue = [&](double (CMotionAxisRunThread::*get)(int), int axis) {
        return axis >= 0 && axis < axes ? (this->*get)(axis) : 0.0;
    };
    // Set by the cases whose message gets the thread and instruction line in front; the others
    // leave it false and send their text alone.
    bool header = false;
    std::u16string text;
    switch (static_cast<EControlerError>(nCode)) {
        case E::AxisMapAxisOutOfRange:
            header = true;
            // The last argument is the highest permitted axis index, hence the minus 1. With 8
            // physical and 6 logical axes the smaller count wins and the text shows the range 0-5.
            text = WFormat(Text(E::AxisMapAxisOutOfRange), a.I("nCanID"),
                           a.I("nChannel"), a.I("nAxisID"),
                           std::min(GetEngineConfig().nPhysicalAxisCount, GetEngineConfig().nLogicalAxisCount) - 1);
            break;
        case E::AxisMapAxisTaken:
            header = true;
            text = WFormat(Text(E::AxisMapAxisTaken), a.I("nCanID"), a.I("nChannel"),
                           a.I("nAxisID"));
            break;
        case E::AxisMapChannelTaken:
            text = WFormat(Text(E::AxisMapChannelTaken),
                           a.I("nCanID"), a.I("nChannel"), a.I("nAxisID"));
            break;
        case E::InterpolationControllerLost:
            header = true;
            // This text has no placeholders, so it is copied without going through WFormat.
            text = Text(E::InterpolationControllerLost);
            break;
        case E::AxisMapDeviceUnreadable:
            header = true;
            // nCanID is passed twice: once as the first argument of the quoted call and again for
            // the fourth placeholder, which names the device that couldn't be read.
            text = WFormat(Text(E::AxisMapDeviceUnreadable),
                           a.I("nCanID"), a.I("nChannel"), a.I("nAxisID"), a.I("nCanID"));
            break;
        case E::SgoAxisNotMapped:
            header = true;
            text = WFormat(Text(E::SgoAxisNotMapped),
                           a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::StopSJerkNotPositive:
            // The field is called iAxisID in this record, not nAxisID as in most cases below.
            // Names must match the opcode table exactly, since an unknown name silently yields 0.
            // The jerk message takes its value from GetMaxAAcc, the acceleration message after it
            // from GetMaxPosAcc.
            text = WFormat(Text(E::StopSJerkNotPositive),
                           a.I("iAxisID"), axisValue(&CMotionAxisRunThread::GetMaxAAcc, a.I("iAxisID")));
            break;
        case E::StopSAccNotPositive:
            text = WFormat(Text(E::StopSAccNotPositive),
                           a.I("iAxisID"), axisValue(&CMotionAxisRunThread::GetMaxPosAcc, a.I("iAxisID")));
            break;
        case E::TgoAxisNotMapped:
            text = WFormat(Text(E::TgoAxisNotMapped),
                           a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::TgoAxisInterpolating:
            text = WFormat(Text(E::TgoAxisInterpolating), a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::TgoAccNotPositive:
            text = WFormat(Text(E::TgoAccNotPositive),
                           a.I("nAxisID"), a.F("fTargetPos"), axisValue(&CMotionAxisRunThread::GetMaxPosAcc, a.I("nAxisID")));
            break;
        // The three TGO_R codes share one block because they all need the register's value first;
        // the code is then tested again to choose the text.
        case E::TgoRAxisNotMapped:
        case E::TgoRAxisInterpolating:
        case E::TgoRAccNotPositive: {
            // TGO_R's second argument is a register id: the texts show the
            // target position that register holds, read without a report.
            double target = 0.0;
            // The register is read through the thread object, so the index has to be valid first.
            // With no such thread the target stays 0.0 and the message is still produced.
            if (thread >= 0 && thread < GetThreadCount())
                target = GetThread(thread)->PeekRegisterForText(a.I("nTargetPosReg"));
            if (nCode == Code(E::TgoRAxisNotMapped))
                text = WFormat(Text(E::TgoRAxisNotMapped),
                               a.I("nAxisID"), target);
            else if (nCode == Code(E::TgoRAxisInterpolating))
                text = WFormat(Text(E::TgoRAxisInterpolating), a.I("nAxisID"), target);
            else
                text = WFormat(Text(E::TgoRAccNotPositive),
                               a.I("nAxisID"), target, axisValue(&CMotionAxisRunThread::GetMaxPosAcc, a.I("nAxisID")));
            break;
        }
        // The text names no arguments, so nothing is read from the record.
        case E::GetCurIoInputNotMapped:
            text = Text(E::GetCurIoInputNotMapped);
            break;
        case E::TillIoOrNotMapped:
        case E::TillIoNegOrNotMapped: {
            int n = 0;
            // Has to be a statement of its own before WFormat: it also fills n, and the order in
            // which function arguments are evaluated is unspecified, so a nested call could print
            // n before it was set.
            const std::u16string ids = IoList(ins, n);
            // One argument list serves both texts, which works as long as both take a count
            // followed by a string. The string ids stays alive until the call is over, as its
            // c_str pointer requires.
            text = WFormat(nCode == Code(E::TillIoOrNotMapped) ? Text(E::TillIoOrNotMapped)
                                       : Text(E::TillIoNegOrNotMapped),
                           n, ids.c_str());
            break;
        }
        case E::GetInputIoNotMapped:
            // The second value is the number of the destination register, not what the register
            // holds.
            text = WFormat(Text(E::GetInputIoNotMapped),
                           a.I("nIoID"), a.I("nDestReg"));
            break;
        case E::GetOutputIoNotDefined:
            text = WFormat(Text(E::GetOutputIoNotDefined),
                           a.I("nOutIoID"), a.I("nTargetReg"));
            break;
        case E::AxisResumeVelNotPositive:
            // The three AXIS_RESUME texts use yet another field name, iAxis.
            text = WFormat(Text(E::AxisResumeVelNotPositive), a.I("iAxis"));
            break;
        case E::AxisResumeAccNotPositive:
            text = WFormat(Text(E::AxisResumeAccNotPositive), a.I("iAxis"));
            break;
        case E::AxisResumeJerkNotPositive:
            text = WFormat(Text(E::AxisResumeJerkNotPositive), a.I("iAxis"));
            break;
        case E::SgoRVelNotPositive:
            // Unlike the TGO_R cases, the SGO_R texts print the register id itself: their second
            // placeholder is %d, so the integer reader is the right one and no register is looked
            // up.
            text = WFormat(Text(E::SgoRVelNotPositive), a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case E::SgoRAccNotPositive:
            text = WFormat(Text(E::SgoRAccNotPositive), a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case E::SgoRJerkNotPositive:
            text = WFormat(Text(E::SgoRJerkNotPositive), a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case E::SgoVelNotPositive:
            // SGO carries its target directly as a double, so it is read with F to fit the %f
            // placeholder. Passing an int to %f would misread the variable arguments.
            text = WFormat(Text(E::SgoVelNotPositive), a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::SgoAccNotPositive:
            text = WFormat(Text(E::SgoAccNotPositive), a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::SgoJerkNotPositive:
            text = WFormat(Text(E::SgoJerkNotPositive), a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::SetAxisZerosAxisMoving:
            text = WFormat(Text(E::SetAxisZerosAxisMoving), a.I("nAxisID"), a.F("fZeros"));
            break;
        case E::SetAxisZerosAxisNotMapped:
            text = WFormat(Text(E::SetAxisZerosAxisNotMapped), a.I("nAxisID"), a.F("fZeros"));
            break;
        case E::SetAxisScalsAxisMoving:
            text = WFormat(Text(E::SetAxisScalsAxisMoving), a.I("nAxisID"), a.F("fScale"));
            break;
        case E::SetAxisScalsAxisNotMapped:
            text = WFormat(Text(E::SetAxisScalsAxisNotMapped), a.I("nAxisID"), a.F("fScale"));
            break;
        case E::ResetInputDataFifoNotMapped:
            text = WFormat(Text(E::ResetInputDataFifoNotMapped), a.I("nInputDataID"), a.I("nFifoSize"));
            break;
        case E::SetIoInMapIoIDTaken:
            // The order follows the call as quoted in the text: device, channel, pin index,
            // direction flag, then the logical IO id last. The same five values are used for all
            // three SET_IOIN_MAP codes.
            text = WFormat(Text(E::SetIoInMapIoIDTaken),
                           a.I("nCanID"), a.I("nChannel"), a.I("nIOIndex"), a.I("bNegDir"), a.I("nIoID"));
            break;
        case E::SetIoInMapPinTaken:
            text = WFormat(Text(E::SetIoInMapPinTaken),
                           a.I("nCanID"), a.I("nChannel"), a.I("nIOIndex"), a.I("bNegDir"), a.I("nIoID"));
            break;
        case E::SetIoInMapIoIDOutOfRange:
            // The extra sixth value is an exclusive bound: the text reads 0 <= nIoID < %d, so
            // kIoCount is passed without subtracting 1.
            text = WFormat(Text(E::SetIoInMapIoIDOutOfRange),
                           a.I("nCanID"), a.I("nChannel"), a.I("nIOIndex"), a.I("bNegDir"), a.I("nIoID"), kIoCount);
            break;
        case E::RapidGoAxisOutOfRange:
            // Here too the bound is exclusive, so the axis count goes in unchanged: with 6 logical
            // axes the text says the id must be below 6.
            text = WFormat(Text(E::RapidGoAxisOutOfRange), a.I("nAxisID"), a.F("fTargetPos"), axes);
            break;
        case E::RapidGoAxisNotMapped:
            text = WFormat(Text(E::RapidGoAxisNotMapped), a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::RapidGoVelNotPositive:
            text = WFormat(Text(E::RapidGoVelNotPositive), a.I("nAxisID"), a.F("fTargetPos"));
            break;
        case E::RapidGoRAxisOutOfRange:
            // As with SGO_R, the register id is printed rather than the target position it holds.
            text = WFormat(Text(E::RapidGoRAxisOutOfRange), a.I("nAxisID"), a.I("nTargetPosReg"), axes);
            break;
        case E::RapidGoRAxisNotMapped:
            text = WFormat(Text(E::RapidGoRAxisNotMapped), a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case E::RapidGoRVelNotPositive:
            text = WFormat(Text(E::RapidGoRVelNotPositive), a.I("nAxisID"), a.I("nTargetPosReg"));
            break;
        case E::SetOutputIoOutOfRange:
            text = WFormat(Text(E::SetOutputIoOutOfRange), a.I("nOutIoID"), a.I("nVal"), kIoCount);
            break;
        case E::SetOutputIoNotMapped:
            text = WFormat(Text(E::SetOutputIoNotMapped), a.I("nOutIoID"), a.I("nVal"));
            break;
        case E::SetMaxJerkAxisNotMapped:
            // fJerk is the value the instruction tried to set, taken from the record, not the jerk
            // currently stored for the axis.
            text = WFormat(Text(E::SetMaxJerkAxisNotMapped),
                           a.I("nAxisID"), a.F("fJerk"));
            break;
        // Reached for a number without a case of its own. A code added to the enum and to kErrors
        // still lands here until it also gets a case in this switch.
        default: {
            // The string is kept in a local because both the message box and the assertion use its
            // pointer.
            const std::u16string box = WFormat(u"遇到无效错误码:%d", nCode);
            AfxMessageBox(box.c_str(), MB_OK);
            MY_ASSERT(false, box.c_str());
        }
    }
    // Added after the switch so that the cases needn't repeat it. The printed position is one less
    // than the value handed to the sink: for position 12 the text says 11, while OnControlerError
    // receives 12. %I64d is the Microsoft format for the __int64 argument.
    if (header) text = WFormat(u"错误：线程 : %d , 指令 ：%I64d\n", thread, position - 1) + text;
    // The text is passed as a pointer into a local string that is destroyed when this method
    // returns, so it is valid just for the duration of the call. ins may be null here.
    OnControlerError(thread, position, ins, text.c_str(), nCode, 0);
}
