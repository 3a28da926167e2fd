// The instruction builders; see motioncodeprocessfunpack.h.
#include "axislink/client/builders/motioncodeprocessfunpack.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>
#include <memory>

#include "axislink/client/builders/insinorderlayout.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/motioncodestruct.h"

namespace {
// The client writes -1 into the generation field of GEN_SYM; the server
// fills in its own symbol-table generation when it appends the record.
constexpr int64_t kGenSymUnset = -1;

}  // namespace

// Default path for fixed blocks: wraps the bytes in a heap record and passes it on to
// OnAppendMotionCode, whose result is returned unchanged. iThread is expected to be the server's
// thread number already, since nothing here translates or range-checks it; the builders run
// AppendInsPreCheck before they call this.
int CMotionCodeProcessFun_Pack::OnAppendFixedMotionCode(int iThread, int nOpcode, const unsigned char* pBlock,
                                                        int nLen) {
    // Held by a unique_ptr so that the report below, if it is raised, releases the record on the
    // way out.
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->m_nInsType = nOpcode;
    // Instructions without arguments arrive with a null pBlock and length 0. The copy is skipped
    // for them, and the data pointer and length stay as the record's constructor left them.
    if (nLen > 0) {
        // The record needs its own copy because AppendFixed and TILL_READ_DEVICE_REG pass an array
        // on their stack, which is gone once they return, while the sink may keep the record
        // longer.
        ins->m_pInsData = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(nLen)));
        MY_ASSERT(ins->m_pInsData != nullptr);
        std::memcpy(ins->m_pInsData, pBlock, static_cast<size_t>(nLen));
        ins->m_nInsDataLen = nLen;
    }
    // Ownership moves to the sink with this call, so the record must not be touched or freed here
    // afterwards, whatever the result is.
    return OnAppendMotionCode(iThread, ins.release());
}

// A fixed block of the values in their order (insinorderlayout.h).
template <int Len, typename... A>
void CMotionCodeProcessFun_Pack::AppendFixed(int iThreadID, int nOpcode, const A&... values) {
    using Layout = InsInOrderLayout<A...>;
    // Ties the length written in the table row to the argument types. An int followed by a double
    // sits at offsets 0 and 8 and needs Len 16; three ints need 12; an int and a BYTE end at 5 and
    // round up to 8. Only the length is compared: double then int also gives 16, so the order of
    // the values in a row still has to be checked by hand.
    static_assert(Layout::Length() == Len, "the block length of the row and of the layout rule differ");
    const int t = AppendInsPreCheck(iThreadID);
    // Zeroed first because Write copies only the values themselves. For an int followed by a
    // double, bytes 4 to 7 are never written and must go out as zero.
    unsigned char block[Len] = {};
    // Sizes come from the deduced argument types, not from the instruction, so a row must pass
    // each value with the exact type its field has in the block.
    Layout::Write(block, values...);
    OnAppendFixedMotionCode(t, nOpcode, block, Len);
}

// Translates the application's thread number first and then checks the translated one, so the
// number in the message can differ from the one the caller passed. With 64 server threads, 63 is
// returned and 64 raises the report with the range 0 - 63.
int CMotionCodeProcessFun_Pack::AppendInsPreCheck(int iThreadID) {
    const int id = GetOrgThreadID(iThreadID);
    const int count = GetServerThreadCount();
    if (id >= 0 && id < count) return id;
    CString text;
    text.Format(u"指令指派的线程（第一个输入参数指定）不在允许的线程范围内，指派的线程ID为 %d , 运行的范围在 0 - %d", id,
                count - 1);
    MY_ASSERT(false, text);
    // Only satisfies the return type: the report above throws, so builders do not go on with -1 as
    // a thread.
    return -1;
}

// Shared frame of the builders that use an encoder. fill runs before this returns, which is why
// the lambdas below can capture their parameters and local arrays by reference. The template is
// defined in this source, so its callers belong here too.
template <typename Fill>
void CMotionCodeProcessFun_Pack::Append(int iThreadID, Fill&& fill) {
    // Checked before the record is allocated, so a bad thread number is reported ahead of any
    // complaint the encoder has about the arguments.
    const int t = AppendInsPreCheck(iThreadID);
    // A record whose encoder refused its arguments is released here and never sent.
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    fill(*ins);
    OnAppendMotionCode(t, ins.release());
}

// Turns a table row into a method definition; the header expands the same table with another
// definition of this macro to get the declarations, so one row keeps both in step. params and args
// are written in parentheses so that their commas do not split them into several macro arguments,
// and ZR_INS_UNPAREN strips the parentheses again.
#define ZR_INS_FIXED(name, op, len, params, args, names)                     \
    void CMotionCodeProcessFun_Pack::name(int iThreadID, ZR_INS_UNPAREN params) { \
        AppendFixed<len>(iThreadID, op, ZR_INS_UNPAREN args);                      \
    }
// The pre-check is evaluated as an argument, so an out-of-range thread throws before the sink is
// entered.
#define ZR_INS_EMPTY(name, op)                                                   \
    void CMotionCodeProcessFun_Pack::name(int iThreadID) {                       \
        OnAppendFixedMotionCode(AppendInsPreCheck(iThreadID), op, nullptr, 0); \
    }
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY

void CMotionCodeProcessFun_Pack::SET_AXIS_SCALE(int iThreadID, int nAxisID, double fScale) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_SET_AXIS_SCALE(nAxisID, fScale); });
}

// Written out by hand rather than as a table row because ndatalen has to be checked. The thread is
// checked first, so a call with both a bad thread and a bad length reports the thread.
void CMotionCodeProcessFun_Pack::TILL_READ_DEVICE_REG(int iThreadID, int nCanID, int nAddr, int ndatalen,
                                                      int nTargetRegID) {
    const int t = AppendInsPreCheck(iThreadID);
    // Both ends are accepted: 1 and 4 pass, 0 and 5 are refused.
    if (ndatalen < 1 || ndatalen > 4) {
        CString text;
        text.Format(u"调用 TILL_READ_DEVICE_REG 错误，ndatalen 的值只能是 1 ， 2 ,3  或者 4, 当前的值为 %d", ndatalen);
        AfxMessageBox(text);
        // The report carries no text because the box has already shown it. It throws, so no block
        // is built from a refused length.
        MY_ASSERT(false);
    }
    unsigned char block[16] = {};
    // Four ints land at offsets 0, 4, 8 and 12, which fills the 16 bytes exactly. This call
    // bypasses the static_assert in AppendFixed, so after adding a value the array size and the
    // length passed below must be changed by hand.
    InsInOrderLayout<int, int, int, int>::Write(block, nCanID, nAddr, ndatalen, nTargetRegID);
    OnAppendFixedMotionCode(t, OP_TILL_READ_DEVICE_REG, block, 16);
}

// nRegCount is the one count for all three lists. Their real lengths cannot be checked here, so
// the caller must supply lists that match it.
void CMotionCodeProcessFun_Pack::IMD_GO_R_BATCH(int iThreadID, int nRegCount, int* pnAxisIDList,
                                                int* pMaskRegIDList, int* pnTargetPosRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_IMD_GO_R_BATCH(nRegCount, pnAxisIDList, pMaskRegIDList, pnTargetPosRegIDList);
    });
}

void CMotionCodeProcessFun_Pack::CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(int iThreadID, int nRegCount,
                                                                            int* pCheckAxisIDList,
                                                                            int* pTargetResRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(nRegCount, pCheckAxisIDList, pTargetResRegIDList);
    });
}

// Uses its by-value parameter as a list of one, so a single stop takes the same route as
// TILL_MUTIAXIS_STOP with a count of 1.
void CMotionCodeProcessFun_Pack::TILLSTOP(int iThreadID, int nAxisID) { TILL_MUTIAXIS_STOP(iThreadID, &nAxisID, 1); }

// Passes the count on without branching on it; the choice of opcode by number of axes is left to
// the encoder.
void CMotionCodeProcessFun_Pack::TILL_MUTIAXIS_STOP(int iThreadID, int* pAxisIDs, int nAxisIDRegCount) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_TILLSTOP_ANDx(pAxisIDs, nAxisIDRegCount); });
}

void CMotionCodeProcessFun_Pack::TILLIO(int iThreadID, int nIoID) { TILLIO_ORx(iThreadID, &nIoID, 1); }

// The fixed-count forms gather their ids in a local array and call the list form. The literal
// count must equal the number of array elements.
void CMotionCodeProcessFun_Pack::TILLIO_OR2(int iThreadID, int nIoID1, int nIoID2) {
    int ids[] = {nIoID1, nIoID2};
    TILLIO_ORx(iThreadID, ids, 2);
}

void CMotionCodeProcessFun_Pack::TILLIO_OR3(int iThreadID, int nIoID1, int nIoID2, int nIoID3) {
    int ids[] = {nIoID1, nIoID2, nIoID3};
    TILLIO_ORx(iThreadID, ids, 3);
}

void CMotionCodeProcessFun_Pack::TILLIO_OR4(int iThreadID, int nIoID1, int nIoID2, int nIoID3, int nIoID4) {
    int ids[] = {nIoID1, nIoID2, nIoID3, nIoID4};
    TILLIO_ORx(iThreadID, ids, 4);
}

// TILLIO and TILLIO_OR2 to TILLIO_OR4 all end here, so a change to this method changes every one
// of them.
void CMotionCodeProcessFun_Pack::TILLIO_ORx(int iThreadID, int* pnIoIDs, int nIoIDRegCount) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_TILLIO_ORx(pnIoIDs, nIoIDRegCount); });
}

// Has an encoder of its own, which is given the address of one id and no count, so changes to
// TILLIO_ORx do not reach it.
void CMotionCodeProcessFun_Pack::TILLIO_NEG(int iThreadID, int nIoID) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_TILLIO_NEG_ORx(&nIoID); });
}

void CMotionCodeProcessFun_Pack::SET_SPACECOORDINATES_INIT_VAL(int iThreadID, int iConversionSlot,
                                                               double* fInitData, int nDataLen) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_SET_SPACECOORDINATES_INIT_VAL(iConversionSlot, fInitData, nDataLen);
    });
}

void CMotionCodeProcessFun_Pack::AND_TABLE1_R_C(int iThreadID, int nReg1, double fTargetVal1, int nDestRegID) {
    AND_TABLEx_R_C(iThreadID, &nReg1, &fTargetVal1, 1, nDestRegID);
}

// Registers and target values are paired by index: nReg1 with fTargetVal1, nReg2 with fTargetVal2.
// The parameters list all registers before all values, so both arrays must be filled in the same
// order.
void CMotionCodeProcessFun_Pack::AND_TABLE2_R_C(int iThreadID, int nReg1, int nReg2, double fTargetVal1,
                                                double fTargetVal2, int nDestRegID) {
    int regs[] = {nReg1, nReg2};
    double vals[] = {fTargetVal1, fTargetVal2};
    AND_TABLEx_R_C(iThreadID, regs, vals, 2, nDestRegID);
}

void CMotionCodeProcessFun_Pack::AND_TABLE3_R_C(int iThreadID, int nReg1, int nReg2, int nReg3, double fTargetVal1,
                                                double fTargetVal2, double fTargetVal3, int nDestRegID) {
    int regs[] = {nReg1, nReg2, nReg3};
    double vals[] = {fTargetVal1, fTargetVal2, fTargetVal3};
    AND_TABLEx_R_C(iThreadID, regs, vals, 3, nDestRegID);
}

void CMotionCodeProcessFun_Pack::AND_TABLE4_R_C(int iThreadID, int nReg1, int nReg2, int nReg3, int nReg4,
                                                double fTargetVal1, double fTargetVal2, double fTargetVal3,
                                                double fTargetVal4, int nDestRegID) {
    int regs[] = {nReg1, nReg2, nReg3, nReg4};
    double vals[] = {fTargetVal1, fTargetVal2, fTargetVal3, fTargetVal4};
    AND_TABLEx_R_C(iThreadID, regs, vals, 4, nDestRegID);
}

// End point of AND_TABLE1_R_C to AND_TABLE4_R_C. nSourceRegCount covers both lists, while
// nDestRegID is one register for the whole instruction.
void CMotionCodeProcessFun_Pack::AND_TABLEx_R_C(int iThreadID, int* pnRegs, double* pfTargetVals,
                                                int nSourceRegCount, int nDestRegID) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_AND_TABLEx_R_C(pnRegs, pfTargetVals, nSourceRegCount, nDestRegID);
    });
}

void CMotionCodeProcessFun_Pack::AND2_R(int iThreadID, int iSourceReg1, int iSourceReg2, int iDestReg) {
    int regs[] = {iSourceReg1, iSourceReg2};
    ANDx_R(iThreadID, regs, 2, iDestReg);
}

void CMotionCodeProcessFun_Pack::AND3_R(int iThreadID, int iSourceReg1, int iSourceReg2, int iSourceReg3,
                                        int iDestReg) {
    int regs[] = {iSourceReg1, iSourceReg2, iSourceReg3};
    ANDx_R(iThreadID, regs, 3, iDestReg);
}

void CMotionCodeProcessFun_Pack::AND4_R(int iThreadID, int iSourceReg1, int iSourceReg2, int iSourceReg3,
                                        int iSourceReg4, int iDestReg) {
    int regs[] = {iSourceReg1, iSourceReg2, iSourceReg3, iSourceReg4};
    ANDx_R(iThreadID, regs, 4, iDestReg);
}

// AND2_R to AND4_R end here. The sources form a list with a count, and the destination is a single
// register passed by value.
void CMotionCodeProcessFun_Pack::ANDx_R(int iThreadID, int* piSourceRegs, int nSourceRegCount, int iDestReg) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_ANDx_R(piSourceRegs, nSourceRegCount, iDestReg); });
}

void CMotionCodeProcessFun_Pack::OR2_R(int iThreadID, int nReg1, int nReg2, int nDestRegID) {
    int regs[] = {nReg1, nReg2};
    ORx_R(iThreadID, regs, 2, nDestRegID);
}

void CMotionCodeProcessFun_Pack::ORx_R(int iThreadID, int* piSourceRegs, int nSourceRegCount, int iDestReg) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_ORx_R(piSourceRegs, nSourceRegCount, iDestReg); });
}

void CMotionCodeProcessFun_Pack::XORx_R(int iThreadID, int* piSourceRegs, int nSourceRegCount, int iDestReg) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) { ins.Create_INS_XORx_R(piSourceRegs, nSourceRegCount, iDestReg); });
}

void CMotionCodeProcessFun_Pack::SET_REG_VAL_BATCH(int iThreadID, int nDestRegCount, int* piDestRegs,
                                                   double* pfVals) {
    Append(iThreadID,
           [&](CMotionCodeStruct& ins) { ins.Create_INS_SET_REG_VAL_BATCH(nDestRegCount, piDestRegs, pfVals); });
}

// The string is passed without a length, so it must be zero-terminated; the count belongs to the
// register list alone.
void CMotionCodeProcessFun_Pack::POP_ERROR_MSG(int iThreadID, LPWSTR pPrintfStr, int* pPrintfStrDataRegIDList,
                                               int nPreintfStrDataRegIDCount) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_POP_ERROR_MSG(pPrintfStr, pPrintfStrDataRegIDList, nPreintfStrDataRegIDCount);
    });
}

// All the lists have the type int*, so the compiler does not notice two of them swapped. The order
// here is axes, sources, targets, and it must match the encoder's.
void CMotionCodeProcessFun_Pack::TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(int iThreadID, int nRegCount,
                                                                       int* piAxisIDList, int* pSourceRegIDList,
                                                                       int* pTargetRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(nRegCount, piAxisIDList, pSourceRegIDList,
                                                             pTargetRegIDList);
    });
}

void CMotionCodeProcessFun_Pack::ADD_R_R_BATCH(int iThreadID, int nRegCount, int* piSourceRegIDList1,
                                               int* piSourceRegIDList2, int* piDestRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_ADD_R_R_BATCH(nRegCount, piSourceRegIDList1, piSourceRegIDList2, piDestRegIDList);
    });
}

void CMotionCodeProcessFun_Pack::MUL_R_R_BATCH(int iThreadID, int nRegCount, int* piSourceRegIDList1,
                                               int* piSourceRegIDList2, int* piDestRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_MUL_R_R_BATCH(nRegCount, piSourceRegIDList1, piSourceRegIDList2, piDestRegIDList);
    });
}

void CMotionCodeProcessFun_Pack::FLOOR_R_BATCH(int iThreadID, int nRegCount, int* pSourceRegIDList,
                                               int* pDestRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_FLOOR_R_BATCH(nRegCount, pSourceRegIDList, pDestRegIDList);
    });
}

// Unlike the arithmetic batches, which take their destination list last, this one and
// GET_FIFO_LEN_BATCH take the destinations first and the FIFO resources last.
void CMotionCodeProcessFun_Pack::GET_DATA_FROM_FIFO_BATCH(int iThreadID, int nRegCount, int* pDestRegIDList,
                                                          int* pDestCurFifoCountDestRegIDList, int* pMaskRegIDList,
                                                          int* pFifoResourceIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_GET_DATA_FROM_FIFO_BATCH(nRegCount, pDestRegIDList, pDestCurFifoCountDestRegIDList,
                                                pMaskRegIDList, pFifoResourceIDList);
    });
}

void CMotionCodeProcessFun_Pack::GET_FIFO_LEN_BATCH(int iThreadID, int nRegCount, int* pFifoLenDestRegIDList,
                                                    int* pFifoResourceIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_GET_FIFO_LEN_BATCH(nRegCount, pFifoLenDestRegIDList, pFifoResourceIDList);
    });
}

// One count serves four lists here, and each entry of pMaxPeakDataCountList is a count in its own
// right, not to be confused with nRegCount.
void CMotionCodeProcessFun_Pack::PEAK_FIFO_DATA_BATCH(int iThreadID, int nRegCount, int* pFifoLenRegIDList,
                                                      int* pTargetDataStartRegIDList, int* pMaxPeakDataCountList,
                                                      int* pFifoResourceIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_PEAK_FIFO_DATA_BATCH(nRegCount, pFifoLenRegIDList, pTargetDataStartRegIDList,
                                            pMaxPeakDataCountList, pFifoResourceIDList);
    });
}

void CMotionCodeProcessFun_Pack::CMPLE_R_R_BATCH(int iThreadID, int nRegCount, int* piSourceRegIDList1,
                                                 int* piSourceRegIDList2, int* piDestRegIDList) {
    Append(iThreadID, [&](CMotionCodeStruct& ins) {
        ins.Create_INS_CMPLE_R_R_BATCH(nRegCount, piSourceRegIDList1, piSourceRegIDList2, piDestRegIDList);
    });
}

namespace {
// Box style: the text in a message box, then the report with an empty message.
[[noreturn]] void BoxThenReport(const CString& text) {
    // The text goes into the box and not into the report, so a caller that catches the exception
    // does not find the reason in its message.
    AfxMessageBox(text);
    MY_ASSERT(false);
    throw CMy_Assert_Exception();  // not reached: the report throws
}
// Both bounds are themselves accepted. Zero, negative values and infinity are refused, so a limit
// cannot be switched off by passing 0.
bool LimitRefused(double v) { return v < 1e-20 || v > 1e20; }  // NaN compares false: it passes
}  // namespace

// Walks the list once and counts each id in a table with one entry per axis. With 32 axes, the
// list 0, 3, 3 passes its first two entries and is refused at the third, because the entry for 3
// is already 1. The first bad entry ends the check.
void CMotionCodeProcessFun_Pack::CheckInterpolationUseAxisIDCorrect(int nAxisCount, int* pInterAxisIDs,
                                                                    const WCHAR* pszInsName) {
    const int maxAxes = GetProcessAxisCount();
    // -1 means that no connection has been made yet. Without this test every id would fail the
    // range check below with a misleading limit of -1.
    MY_ASSERT(maxAxes != -1, u"调用 CheckInterpolationUseAxisIDCorrect 之前必须先调用 ConnectControlServer 连接服务端");
    // Clamped at 0 because a negative count converted to size_t would ask for a huge table. With 0
    // axes the table is empty, and every id is refused before it is looked up.
    std::vector<int> seen(static_cast<size_t>(maxAxes > 0 ? maxAxes : 0), 0);
    for (int i = 0; i < nAxisCount; ++i) {
        const int id = pInterAxisIDs[i];
        CString text;
        // Must stay ahead of the duplicate test, which uses id as an index into seen.
        if (id < 0 || id >= maxAxes) {
            text.Format(u"调用 %s 发送指令发生错误，所有 pInterAxisIDs 的值必须 >= 0 并且 < %d", pszInsName, maxAxes);
            BoxThenReport(text);
        }
        if (seen[static_cast<size_t>(id)] > 0) {
            text.Format(u"执行 %s 发送指令发生错误，所有的 pInterAxisIDs 的值不能重复", pszInsName);
            BoxThenReport(text);
        }
        ++seen[static_cast<size_t>(id)];
    }
}

// Runs its checks in a fixed order: thread, dimension, point count, axis ids, coordinates, limits
// per axis, combined limits. The first failure throws, so a call with several mistakes reports
// only one. pnCombineVelBeUsed and nUserDefineLineID go to the encoder unchecked.
void CMotionCodeProcessFun_Pack::TILL_INTERPOLATION_S(int iThreadID, double* fPosList, int* pInterAxisIDs,
                                                      int nPointDem, int nPosPointCount, double* fMaxAxisVel,
                                                      double* fMaxAxisAcc, double* fMaxAxisJerk,
                                                      int* pnCombineVelBeUsed, double fMaxCombineVel,
                                                      double fMaxCombineAcc, double fMaxCombineJerk,
                                                      int nUserDefineLineID) {
    const int t = AppendInsPreCheck(iThreadID);
    CString text;
    // A dimension below 1 carries no axis; negative counts would size the
    // block negatively and are refused before any size is computed.
    if (nPointDem < 1) {
        text.Format(u"指令 TILL_INTERPOLATION_S 参数输入错误 , nPointDem 的值必须 >= 2 ,但当前的值为 %d", nPointDem);
        BoxThenReport(text);
    }
    // Zero points are let through: the coordinate loop then does nothing and the record is still
    // made.
    MY_ASSERT(nPosPointCount >= 0);
    // This also bounds nPointDem from above: the ids must be distinct and below the axis count, so
    // with 32 axes a list of 33 is certain to be refused.
    CheckInterpolationUseAxisIDCorrect(nPointDem, pInterAxisIDs, u"TILL_INTERPOLATION_S");
    for (int i = 0; i < nPosPointCount; ++i) {
        for (int j = 0; j < nPointDem; ++j) {
            // Points are stored one after another, each with nPointDem values. With 3 dimensions,
            // point 2 and dimension 1 give index 2 * 3 + 1 = 7; both numbers count from 0, in the
            // message too.
            const int at = i * nPointDem + j;
            const double v = fPosList[at];
            // NaN is refused here, whereas LimitRefused lets it pass; the two tests are not
            // interchangeable.
            if (!InterpolationPointAccepted(v)) {
                text.Format(u"执行 TILL_INTERPOLATION_S 的时候发生错误，fPosList 的第 %d 个点的第 %d 个维度数据（即 "
                            u"fPosList[%d] ）错误，fPosList[%d] = %f",
                            i, j, at, at, v);
                AfxMessageBox(text);
                // Does not use BoxThenReport because here the report carries the text as well as
                // the box.
                MY_ASSERT(false, text);
            }
        }
    }
    // k is the dimension, not the axis id, so each of the three limit arrays needs nPointDem
    // entries in the order of pInterAxisIDs.
    for (int k = 0; k < nPointDem; ++k) {
        if (LimitRefused(fMaxAxisVel[k])) {
            text.Format(u"执行 TILL_INTERPOLATION_S 的是否发生错误 fMaxAxisVel[%d] = %f , fMaxAxisVel 的值必须在 [%e %e] 之间",
                        k, fMaxAxisVel[k], 1e-20, 1e20);
            BoxThenReport(text);
        }
        if (LimitRefused(fMaxAxisAcc[k])) {
            text.Format(u"执行 TILL_INTERPOLATION_S 的是否发生错误 fMaxAxisAcc[%d] = %f , fMaxAxisVel 的值必须在 [%f %f] 之间",
                        k, fMaxAxisAcc[k], 1e-20, 1e20);
            BoxThenReport(text);
        }
        if (LimitRefused(fMaxAxisJerk[k])) {
            text.Format(u"执行 TILL_INTERPOLATION_S 的是否发生错误 fMaxAxisJert[%d] = %f , fMaxAxisVel 的值必须在 [%f %f] 之间",
                        k, fMaxAxisJerk[k], 1e-20, 1e20);
            BoxThenReport(text);
        }
    }
    // Pairs each combined limit with its own message so that one loop can check all three. They
    // are checked whatever pnCombineVelBeUsed holds, so the caller must always pass values in
    // range.
    const struct {
        double v;
        const WCHAR* format;
    } combined[] = {
        {fMaxCombineVel, u"执行 TILL_INTERPOLATION_S 的是否发生错误 fMaxCombineVel = %f , fMaxAxisVel 的值必须在 [%f %f] 之间"},
        {fMaxCombineAcc, u"执行 TILL_INTERPOLATION_S 的是否发生错误 fMaxCombineAcc = %f , fMaxAxisVel 的值必须在 [%f %f] 之间"},
        {fMaxCombineJerk,
         u"执行 TILL_INTERPOLATION_S 的是否发生错误 fMaxCombineJert = %f , fMaxAxisVel 的值必须在 [%f %f] 之间"},
    };
    for (const auto& c : combined) {
        if (LimitRefused(c.v)) {
            // Every format in the table must take exactly three doubles: the value, the lower
            // bound and the upper bound.
            text.Format(c.format, c.v, 1e-20, 1e20);
            BoxThenReport(text);
        }
    }
    // Made only after the last check, so a refused call has allocated no record. If the encoder
    // itself raises a report, the unique_ptr releases the record and nothing is sent.
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->Create_INS_TILL_INTERPOLATION_S_PRECODE(fPosList, pInterAxisIDs, nPointDem, nPosPointCount, fMaxAxisVel,
                                                 fMaxAxisAcc, fMaxAxisJerk, pnCombineVelBeUsed, fMaxCombineVel,
                                                 fMaxCombineAcc, fMaxCombineJerk, nUserDefineLineID);
    // Uses t, the translated number, not iThreadID: the sink expects the server's numbering.
    OnAppendMotionCode(t, ins.release());
}
