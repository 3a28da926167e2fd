// The encoders of CMotionCodeStruct: the argument blocks of the instructions
// whose lists have a caller-chosen length. They write exactly what the
// decoders in motioncodestruct.cpp and the validator read back.
#include <cstdlib>
#include <cstring>

#include "basekit/serialize/flatpack.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/motioncodestruct.h"

namespace {

// A zeroed block of n > 0 bytes (padding bytes stay zero).
unsigned char* NewZeroBlock(long long n) {
    // The limit is the range of m_nInsDataLen, an int. The size arrives as long long, so a product
    // too large for an int is seen here at its true value instead of a wrapped one.
    MY_ASSERT(n > 0 && n <= 0x7fffffff, AFormat("an argument block of %lld bytes cannot be made", n).c_str());
    // calloc memory has to go back through free, so a block must not be released with delete.
    auto* block = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(n)));
    MY_ASSERT(block != nullptr, AFormat("out of memory for an argument block of %lld bytes", n).c_str());
    return block;
}

// Element counts are refused before any size is computed from them.
void CheckCount(long long n) { MY_ASSERT(n >= 0); }

// A list the block copies nCount elements from is there when nCount > 0 (as
// the batches' chain requires of each list); an empty list may be null.
void CheckList(const void* p, long long nCount) {
    MY_ASSERT(p != nullptr || nCount == 0, AFormat("a list of %lld elements has no data", nCount).c_str());
}

// Filling a record twice would overwrite the pointer to its first block and lose it.
// Create_INS_SET_AXIS_SCALE releases the old block itself and so does without this check.
void CheckFresh(const CMotionCodeStruct* pIns) { MY_ASSERT(pIns->m_pInsData == nullptr, "a record is filled once"); }

// The encoders call this last, after their checks and copies, so a refused call leaves a fresh
// record with a null block and length 0.
void SetBlock(CMotionCodeStruct* pIns, int nOpcode, unsigned char* pBlock, long long n) {
    pIns->m_nInsType = nOpcode;
    pIns->m_pInsData = pBlock;
    pIns->m_nInsDataLen = static_cast<int>(n);
}

// {count, [head value], count int32}: the direct list forms.
void CountedIds(CMotionCodeStruct* pIns, int nOpcode, const int* pIds, int nCount, const int* pHead) {
    CheckFresh(pIns);
    CheckCount(nCount);
    CheckList(pIds, nCount);
    // pHead decides the layout. Ids 5 and 6 with head 8 give the int32 values 2, 8, 5, 6 in 16
    // bytes; the same ids without a head give 2, 5, 6 in 12.
    const int head = pHead ? 8 : 4;
    // 4LL makes the product 64 bits wide: a count of 0x7fffffff gives about 8.6 billion bytes,
    // which NewZeroBlock refuses, where an int product would overflow.
    const long long n = head + 4LL * nCount;
    unsigned char* b = NewZeroBlock(n);
    std::memcpy(b, &nCount, 4);
    if (pHead) std::memcpy(b + 4, pHead, 4);
    // memcpy may not be given a null pointer even for zero bytes, and an empty list may be null.
    if (nCount) std::memcpy(b + head, pIds, 4 * static_cast<size_t>(nCount));
    SetBlock(pIns, nOpcode, b, n);
}

// Moves a finished chain into the record.
void TakeChain(CMotionCodeStruct* pIns, int nOpcode, CPackArray2FlatBufferDatas& pack) {
    // The chain is copied into a block from the same allocator as the direct forms. It holds at
    // least its first array, so len is above 0 here.
    int len = 0;
    const void* p = pack.GetStoreLinearArraysData(len);
    unsigned char* b = NewZeroBlock(len);
    std::memcpy(b, p, static_cast<size_t>(len));
    SetBlock(pIns, nOpcode, b, len);
}

// A batch: {count} then every list of nCount int32 (the value list of
// SET_REG_VAL_BATCH is f64 and is passed as the raw list with its size).
struct BatchList {
    int nElementSize;
    const void* p;
};
void Batch(CMotionCodeStruct* pIns, int nOpcode, int nCount, std::initializer_list<BatchList> lists) {
    CheckFresh(pIns);
    CheckCount(nCount);
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    // The count is an array of its own at the head of the chain. An array costs 16 bytes of header
    // plus its elements, so three int32 lists of 2 make 20 + 3 * 24 = 92 bytes, and three empty
    // lists 20 + 3 * 16 = 68.
    pack.StoreArray(&nCount, 1);
    // With nCount 0 the caller's pointer is dropped, but the list is still stored, with no
    // elements, so the number and order of arrays do not depend on the count.
    for (const BatchList& l : lists) pack.StoreRawArray(l.nElementSize, nCount ? l.p : nullptr, nCount);
    TakeChain(pIns, nOpcode, pack);
}
BatchList Ints(const int* p) { return {4, p}; }

template <typename T>
void StoreHeader(CPackArray2FlatBufferDatas& pack, const T& head) {
    // The struct goes in as one element with its padding bytes, which is why heads with gaps start
    // from {}.
    pack.StoreArray(&head, 1);
}

}  // namespace

void CMotionCodeStruct::Create_INS_TILLSTOP_ANDx(const int* pAxisIDs, int nCount) {
    MY_ASSERT(nCount >= 1);
    // Both opcodes share the layout {count, ids}; the count alone picks between them, so one axis
    // gives OP_TILLSTOP with 8 bytes and two give OP_TILL_MUTIAXIS_STOP with 12.
    CountedIds(this, nCount == 1 ? OP_TILLSTOP : OP_TILL_MUTIAXIS_STOP, pAxisIDs, nCount, nullptr);
}

void CMotionCodeStruct::Create_INS_TILLIO_ORx(const int* pnIoIDs, int nCount) {
    CountedIds(this, OP_TILLIO_ORx, pnIoIDs, nCount, nullptr);
}

void CMotionCodeStruct::Create_INS_TILLIO_NEG_ORx(const int* pnIoIDs) {
    // The count is fixed at 1, so just the first id is read, however long the caller's array is.
    CountedIds(this, OP_TILLIO_NEG, pnIoIDs, 1, nullptr);
}

void CMotionCodeStruct::Create_INS_ANDx_R(const int* piSourceRegs, int nCount, int iDestReg) {
    // The destination register goes between the count and the sources, at offset 4. The OR and XOR
    // forms below differ in the opcode alone.
    CountedIds(this, OP_ANDx_R, piSourceRegs, nCount, &iDestReg);
}

void CMotionCodeStruct::Create_INS_ORx_R(const int* piSourceRegs, int nCount, int iDestReg) {
    CountedIds(this, OP_ORx_R, piSourceRegs, nCount, &iDestReg);
}

void CMotionCodeStruct::Create_INS_XORx_R(const int* piSourceRegs, int nCount, int iDestReg) {
    CountedIds(this, OP_XORx_R, piSourceRegs, nCount, &iDestReg);
}

void CMotionCodeStruct::Create_INS_AND_TABLEx_R_C(const int* pnRegs, const double* pfTargetVals, int nCount,
                                                  int nDestRegID) {
    CheckFresh(this);
    CheckCount(nCount);
    CheckList(pnRegs, nCount);
    CheckList(pfTargetVals, nCount);
    // After 8 bytes of count and destination come 16-byte elements: id, 4 bytes of padding, value.
    // The padding puts the values at multiples of 8. Two elements take 40 bytes, the second with
    // its id at 24 and its value at 32.
    const long long n = 8 + 16LL * nCount;
    unsigned char* b = NewZeroBlock(n);
    std::memcpy(b, &nCount, 4);
    std::memcpy(b + 4, &nDestRegID, 4);
    for (int i = 0; i < nCount; ++i) {
        // These offsets are int products; they cannot overflow because they stay below n, which
        // NewZeroBlock has already bounded.
        std::memcpy(b + 8 + 16 * i, pnRegs + i, 4);
        std::memcpy(b + 16 + 16 * i, pfTargetVals + i, 8);
    }
    SetBlock(this, OP_AND_TABLEx_R_C, b, n);
}

void CMotionCodeStruct::Create_INS_SET_AXIS_SCALE(int nAxisID, double fScale) {
    // This encoder may be used on a filled record. The old block and the decoded arrays go
    // together, and the array pointers are set to null so that they are not deleted a second time.
    ReleaseBlock();
    delete[] m_pDecodeRegIDs;
    m_pDecodeRegIDs = nullptr;
    delete[] m_pDecodeVals;
    m_pDecodeVals = nullptr;
    INS_SET_AXIS_SCALE_Block block{};
    block.nAxisID = nAxisID;
    block.fScale = fScale;
    unsigned char* b = NewZeroBlock(sizeof block);
    std::memcpy(b, &block, sizeof block);
    SetBlock(this, OP_SET_AXIS_SCALE, b, sizeof block);
}

void CMotionCodeStruct::Create_INS_SET_SPACECOORDINATES_INIT_VAL(int iConversionSlot, const double* fInitData,
                                                                int nDataLen) {
    CheckFresh(this);
    CheckCount(nDataLen);
    CheckList(fInitData, nDataLen);
    // Here the slot comes first and the count second, the reverse of the {count, head value}
    // forms. Seven values take 8 + 7 * 8 = 64 bytes.
    const long long n = 8 + 8LL * nDataLen;
    unsigned char* b = NewZeroBlock(n);
    std::memcpy(b, &iConversionSlot, 4);
    std::memcpy(b + 4, &nDataLen, 4);
    if (nDataLen) std::memcpy(b + 8, fInitData, 8 * static_cast<size_t>(nDataLen));
    SetBlock(this, OP_SET_SPACECOORDINATES_INIT_VAL, b, n);
}

void CMotionCodeStruct::Create_INS_IMD_GO_R_BATCH(int nCount, const int* pnAxisIDList, const int* pMaskRegIDList,
                                                  const int* pnTargetPosRegIDList) {
    // The order in the braces is the order of the arrays in the chain. The arrays carry no names,
    // so a decoder can tell them apart by position alone; this and the other batch encoders keep
    // the order of their parameters.
    Batch(this, OP_IMD_GO_R_BATCH, nCount, {Ints(pnAxisIDList), Ints(pMaskRegIDList), Ints(pnTargetPosRegIDList)});
}

void CMotionCodeStruct::Create_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(int nCount,
                                                                              const int* pCheckAxisIDList,
                                                                              const int* pTargetResRegIDList) {
    Batch(this, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH, nCount,
          {Ints(pCheckAxisIDList), Ints(pTargetResRegIDList)});
}

void CMotionCodeStruct::Create_INS_SET_REG_VAL_BATCH(int nCount, const int* piDestRegs, const double* pfVals) {
    Batch(this, OP_SET_REG_VAL_BATCH, nCount, {Ints(piDestRegs), BatchList{8, pfVals}});
}

void CMotionCodeStruct::Create_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(int nCount, const int* piAxisIDList,
                                                                         const int* pSourceRegIDList,
                                                                         const int* pTargetRegIDList) {
    Batch(this, OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH, nCount,
          {Ints(piAxisIDList), Ints(pSourceRegIDList), Ints(pTargetRegIDList)});
}

void CMotionCodeStruct::Create_INS_ADD_R_R_BATCH(int nCount, const int* pList1, const int* pList2,
                                                 const int* pDestList) {
    // The lists are parallel: entry i of each belongs to one operation. Each must hold nCount
    // entries, as a shorter one would be read past its end.
    Batch(this, OP_ADD_R_R_BATCH, nCount, {Ints(pList1), Ints(pList2), Ints(pDestList)});
}

void CMotionCodeStruct::Create_INS_MUL_R_R_BATCH(int nCount, const int* pList1, const int* pList2,
                                                 const int* pDestList) {
    Batch(this, OP_MUL_R_R_BATCH, nCount, {Ints(pList1), Ints(pList2), Ints(pDestList)});
}

void CMotionCodeStruct::Create_INS_FLOOR_R_BATCH(int nCount, const int* pSourceRegIDList,
                                                 const int* pDestRegIDList) {
    Batch(this, OP_FLOOR_R_BATCH, nCount, {Ints(pSourceRegIDList), Ints(pDestRegIDList)});
}

void CMotionCodeStruct::Create_INS_GET_DATA_FROM_FIFO_BATCH(int nCount, const int* pDestRegIDList,
                                                            const int* pDestCurFifoCountDestRegIDList,
                                                            const int* pMaskRegIDList,
                                                            const int* pFifoResourceIDList) {
    Batch(this, OP_GET_DATA_FROM_FIFO_BATCH, nCount,
          {Ints(pDestRegIDList), Ints(pDestCurFifoCountDestRegIDList), Ints(pMaskRegIDList),
           Ints(pFifoResourceIDList)});
}

void CMotionCodeStruct::Create_INS_GET_FIFO_LEN_BATCH(int nCount, const int* pFifoLenDestRegIDList,
                                                      const int* pFifoResourceIDList) {
    Batch(this, OP_GET_FIFO_LEN_BATCH, nCount, {Ints(pFifoLenDestRegIDList), Ints(pFifoResourceIDList)});
}

void CMotionCodeStruct::Create_INS_PEAK_FIFO_DATA_BATCH(int nCount, const int* pFifoLenRegIDList,
                                                        const int* pTargetDataStartRegIDList,
                                                        const int* pMaxPeakDataCountList,
                                                        const int* pFifoResourceIDList) {
    Batch(this, OP_PEAK_FIFO_DATA_BATCH, nCount,
          {Ints(pFifoLenRegIDList), Ints(pTargetDataStartRegIDList), Ints(pMaxPeakDataCountList),
           Ints(pFifoResourceIDList)});
}

void CMotionCodeStruct::Create_INS_CMPLE_R_R_BATCH(int nCount, const int* pList1, const int* pList2,
                                                   const int* pDestList) {
    Batch(this, OP_CMPLE_R_R_BATCH, nCount, {Ints(pList1), Ints(pList2), Ints(pDestList)});
}

void CMotionCodeStruct::Create_INS_POP_ERROR_MSG(const WCHAR* pPrintfStr, const int* pPrintfStrDataRegIDList,
                                                 int nPreintfStrDataRegIDCount) {
    CheckFresh(this);
    CheckCount(nPreintfStrDataRegIDCount);
    MY_ASSERT(pPrintfStr != nullptr);
    int chars = 0;
    while (pPrintfStr[chars]) ++chars;
    ++chars;  // the zero unit travels with the text
    // chars counts the units with the zero: the text abc gives 4 and the empty text gives 1, so
    // the text array is never empty.
    INS_POP_ERROR_MSG_Head head{chars, nPreintfStrDataRegIDCount};
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    StoreHeader(pack, head);
    pack.StoreArray(pPrintfStr, chars);
    pack.StoreArray(nPreintfStrDataRegIDCount ? pPrintfStrDataRegIDList : nullptr, nPreintfStrDataRegIDCount);
    TakeChain(this, OP_POP_ERROR_MSG, pack);
}

void CMotionCodeStruct::Create_INS_SET_SPACECOORDINATES(int iConversionSlot, const void* pConversionBytes,
                                                        int nBytes) {
    CheckFresh(this);
    CheckCount(nBytes);
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    pack.StoreArray(&iConversionSlot, 1);
    // The conversion is carried as opaque bytes, with element size 1 and the byte count as element
    // count. The slot has an array of its own in front, so it can be read without knowing the
    // conversion.
    pack.StoreRawArray(1, nBytes ? pConversionBytes : nullptr, nBytes);
    TakeChain(this, OP_SET_SPACECOORDINATES, pack);
}

void CMotionCodeStruct::Create_INS_TILL_INTERPOLATION_S_PRECODE(
    const double* fPosList, const int* pInterAxisIDs, int nPointDem, int nPosPointCount, const double* fMaxAxisVel,
    const double* fMaxAxisAcc, const double* fMaxAxisJerk, const int* pnCombineVelBeUsed, double fMaxCombineVel,
    double fMaxCombineAcc, double fMaxCombineJerk, int nUserDefineLineID) {
    CheckFresh(this);
    // The signs are checked before the product, since -1 times -2 would give a plausible 2.
    CheckCount(nPointDem);
    CheckCount(nPosPointCount);
    const long long points = static_cast<long long>(nPointDem) * nPosPointCount;
    // The limit keeps the f64 bytes within an int, so the cast of points to int below loses
    // nothing. Zero axes with 0x7fffffff points pass, as the product is 0.
    MY_ASSERT(points <= 0x7fffffff / 8);
    INS_TILL_INTERPOLATION_S_Head head{};
    head.nPointDem = nPointDem;
    head.nPosPointCount = nPosPointCount;
    head.fMaxCombineVel = fMaxCombineVel;
    head.fMaxCombineAcc = fMaxCombineAcc;
    head.fMaxCombineJerk = fMaxCombineJerk;
    head.nUserDefineLineID = nUserDefineLineID;
    // The per-axis lists depend on the axis count and not on points: two axes with no points still
    // carry five lists of 2.
    const bool axes = nPointDem > 0;
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    StoreHeader(pack, head);
    pack.StoreArray(points ? fPosList : nullptr, static_cast<int>(points));
    pack.StoreArray(axes ? pInterAxisIDs : nullptr, nPointDem);
    pack.StoreArray(axes ? fMaxAxisVel : nullptr, nPointDem);
    pack.StoreArray(axes ? fMaxAxisAcc : nullptr, nPointDem);
    pack.StoreArray(axes ? fMaxAxisJerk : nullptr, nPointDem);
    pack.StoreArray(axes ? pnCombineVelBeUsed : nullptr, nPointDem);
    TakeChain(this, OP_TILL_INTERPOLATION_S, pack);
}

namespace {
// The matrix of an outline query: rows x cols f64, refused when negative.
int MatrixCount(int nRows, int nCols) {
    CheckCount(nRows);
    CheckCount(nCols);
    // The product is taken in 64 bits and limited to 268435455 values, so that 8 bytes for each
    // still fit in an int; 7 x 2 gives 14.
    const long long n = static_cast<long long>(nRows) * nCols;
    MY_ASSERT(n <= 0x7fffffff / 8);
    return static_cast<int>(n);
}
}  // namespace

namespace {
// The three outline queries share their head: slot at 0, matrix rows and
// columns at 4 and 8, the time span at 16; their register ids follow from 24.
// The block is the head, the rows x cols matrix and (150 only) the section
// lengths, one per column.
template <typename Head>
void OutlineQuery(CMotionCodeStruct* pIns, int nOpcode, Head& head, int iOutLineSlot, const double* fPar, int nRows,
                  int nCols, double fSpan, const double* fSectionLineLens) {
    CheckFresh(pIns);
    const int n = MatrixCount(nRows, nCols);
    // The shared members are written by offset, so one template serves three head types. The
    // caller sets the register ids alone; bytes 12 to 15 are not written here and keep the zeros
    // of its {}.
    std::memcpy(reinterpret_cast<unsigned char*>(&head) + 0, &iOutLineSlot, 4);
    std::memcpy(reinterpret_cast<unsigned char*>(&head) + 4, &nRows, 4);
    std::memcpy(reinterpret_cast<unsigned char*>(&head) + 8, &nCols, 4);
    std::memcpy(reinterpret_cast<unsigned char*>(&head) + 16, &fSpan, 8);
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    StoreHeader(pack, head);
    pack.StoreArray(n ? fPar : nullptr, n);
    // The lengths depend on nCols and not on the matrix size: a 0 x 3 matrix is empty but still
    // brings three lengths.
    if (nOpcode == OP_GET_INTERPOLATION_LINELEN_FROM_LINETIME) pack.StoreArray(nCols ? fSectionLineLens : nullptr, nCols);
    TakeChain(pIns, nOpcode, pack);
}
}  // namespace

void CMotionCodeStruct::Create_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(
    int iOutLineSlot, int iOutLineLineTimeRegID, int iOutputPosStartRegID, int iOutputPosEndRegID, const double* fPar,
    int nRows, int nCols, double fAllLineTime) {
    INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head head{};
    head.iOutLineLineTimeRegID = iOutLineLineTimeRegID;
    head.iOutputPosStartRegID = iOutputPosStartRegID;
    head.iOutputPosEndRegID = iOutputPosEndRegID;
    OutlineQuery(this, OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME, head, iOutLineSlot, fPar, nRows, nCols,
                 fAllLineTime, nullptr);
}

void CMotionCodeStruct::Create_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(int iOutLineSlot, int iInRunTimeRegID,
                                                                             int iOutLineTimeRegID,
                                                                             const double* fPar, int nRows, int nCols,
                                                                             double fEndMainLineTime) {
    INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head head{};
    head.iInRunTimeRegID = iInRunTimeRegID;
    head.iOutLineTimeRegID = iOutLineTimeRegID;
    OutlineQuery(this, OP_GET_INTERPOLATION_LINETIME_FROM_RUNTIME, head, iOutLineSlot, fPar, nRows, nCols,
                 fEndMainLineTime, nullptr);
}

void CMotionCodeStruct::Create_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(
    int iOutLineSlot, int iInLineTimeRegID, int iOutLineLenRegID, const double* fPar, int nRows, int nCols,
    double fAllLineTime, const double* fSectionLineLens) {
    INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head head{};
    head.iInLineTimeRegID = iInLineTimeRegID;
    head.iOutLineLenRegID = iOutLineLenRegID;
    OutlineQuery(this, OP_GET_INTERPOLATION_LINELEN_FROM_LINETIME, head, iOutLineSlot, fPar, nRows, nCols,
                 fAllLineTime, fSectionLineLens);
}

void CMotionCodeStruct::Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
    int nOutLineParRows, int nOutLineParCols, const double* fOutLinePar, int nMainLineParRows, int nMainLineParCols,
    const double* fMainLinePar, int nUserDefineLineID, const double* fEndPos, const int* pnUseAxisIDs,
    const double* fSecond, const double* fThird, const double* fFourth, const double* fMaxAxisJerk,
    const double* fMaxAxisAcc, const double* fMaxAxisVel, int bSeamlessConnectNextInterpolationIns,
    int nPlanningKind, double fMaxCombineJerk, double fMaxCombineAcc, double fMaxCombineVel,
    int nPlanningKindAgain) {
    CheckFresh(this);
    // The layout follows nPlanningKindAgain while the header records nPlanningKind, hence the
    // check that they agree about 2. Kinds other than 2 may differ from each other.
    const bool kind2 = nPlanningKindAgain == 2;
    // The reader takes the layout from the header's kind and needs the
    // parameter matrix's first row (the line time): a block made otherwise
    // would be refused by the server.
    MY_ASSERT(kind2 == (nPlanningKind == 2));
    MY_ASSERT(nOutLineParRows >= 1);
    // In kind 2 the plan matrix is left empty, so its row argument is not looked at.
    if (!kind2) MY_ASSERT(nMainLineParRows == 7);
    const int nPar = MatrixCount(nOutLineParRows, nOutLineParCols);
    const int nPlan = kind2 ? 0 : MatrixCount(7, nMainLineParCols);
    // After the first row come 6 rows per axis: 1 row gives 0 axes, 7 give 1, 13 give 2. A
    // remainder is dropped, so 8 rows also give 1.
    const int d = nOutLineParRows >= 1 ? (nOutLineParRows - 1) / 6 : 0;
    const int nSec = MatrixCount(d, nOutLineParCols);
    INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head head{};
    head.nUserDefineLineID = nUserDefineLineID;
    head.nOutLineParRows = nOutLineParRows;
    head.nOutLineParCols = nOutLineParCols;
    // Recorded as 7 in both layouts; in kind 2 the column count of 0 is what marks the plan as
    // empty.
    head.nMainLineParRows = 7;
    head.nMainLineParCount = kind2 ? 0 : nMainLineParCols;
    head.bSeamlessConnectNextInterpolationIns = bSeamlessConnectNextInterpolationIns;
    head.nPlanningKind = nPlanningKind;
    head.fMaxCombineJerk = fMaxCombineJerk;
    head.fMaxCombineAcc = fMaxCombineAcc;
    head.fMaxCombineVel = fMaxCombineVel;
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    StoreHeader(pack, head);
    pack.StoreArray(nPar ? fOutLinePar : nullptr, nPar);
    // In kind 2 this array is stored empty and keeps its place, unlike the three section matrices,
    // which are left out altogether: 11 arrays become 8.
    pack.StoreArray(nPlan ? fMainLinePar : nullptr, nPlan);
    pack.StoreArray(d ? fEndPos : nullptr, d);
    pack.StoreArray(d ? pnUseAxisIDs : nullptr, d);
    if (!kind2) {
        // Stored from fourth to second, the reverse of the parameters. The three have equal type
        // and size, so an exchange would still make a well-formed chain but hand the decoder the
        // wrong matrices.
        pack.StoreArray(nSec ? fFourth : nullptr, nSec);
        pack.StoreArray(nSec ? fThird : nullptr, nSec);
        pack.StoreArray(nSec ? fSecond : nullptr, nSec);
    }
    // Jerk, acceleration, velocity: the opposite order to the point-list encoder.
    pack.StoreArray(d ? fMaxAxisJerk : nullptr, d);
    pack.StoreArray(d ? fMaxAxisAcc : nullptr, d);
    pack.StoreArray(d ? fMaxAxisVel : nullptr, d);
    TakeChain(this, OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END, pack);
}
