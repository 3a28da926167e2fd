// CMotionCodeStruct: one controller instruction, an opcode and its argument block.
//
// The same class serves the client (which builds records and flattens them
// into message 55) and the server (which reads them back, appends them to a
// controller thread, runs, clones and formats them). Flat form, the wire and
// dump form (docs/arch/engine.md, "Flat instruction record"):
//   [int32 opcode][int32 n >= 0][n argument bytes]
// little-endian, no padding, no checksum. The execution count and the decode
// caches are not part of it.
//
// Records from a client are checked by ValidateMotionCodeMessage
// (insvalidator.h) before they are read; the readers here then trust the
// outer form. The decoders Get_INS_* still check the inner layout of the
// block and return 0 for a malformed one (never an assertion).
//
// Ownership: a record owns its argument block and its two decode caches.
// Deleting a record is its release: an opcode-155 record first gives its
// interpolation property back to the pool it names.
#pragma once

#include <atomic>
#include <climits>
#include <cstring>
#include <type_traits>

#include "basekit/buffers/buffer.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class CInterpolationProperty;
template <typename T>
class CMyPool;

class CMotionCodeStruct {
public:
    // A fresh record: opcode -1, everything else 0 or null.
    CMotionCodeStruct() = default;
    // The release (see the header comment).
    ~CMotionCodeStruct();
    CMotionCodeStruct(const CMotionCodeStruct&) = delete;  // one owner per argument block; use CloneMotionCode
    CMotionCodeStruct& operator=(const CMotionCodeStruct&) = delete;

    // Writes the flat form into FlatDataBuffer and returns its address and
    // size (n + 8). Returns with FlatDataLock held: the caller copies the
    // bytes and then calls FlatDataLock.Unlock() (CMotionCodeFlatForm does
    // both). Requires n >= 0.
    void TranslateCurrentObject2FlatData(void*& pFlatData, int& nFlatDataLen);
    // Fills this fresh record from a flat form whose outer form was checked
    // (n >= 0 and n bytes present). A record is filled once.
    void TranslateFlatData2CurrentObject(const void* pFlatData);
    // Makes this fresh record a copy of pSource (opcode, length, own block).
    void CloneMotionCode(const CMotionCodeStruct* pSource);
    // Writes the symbol id and the symbol-table generation into this GEN_SYM
    // record's block. Requires opcode 80 and a 16-byte block.
    void SET_INS_GEN_SYM(int nSymID, __int64 nSymGeneration);
    // Turns this fresh record into an opcode-155 record lending pProperty,
    // taken from pPool.
    void Create_INS_TILL_INTERPOLATION_S_RUNCODE(CInterpolationProperty* pProperty,
                                                 CMyPool<CInterpolationProperty>* pPool);
    // The property and pool of an opcode-155 record (null otherwise).
    CInterpolationProperty* GetRunCodeProperty() const;

    // ---- encoders: fill a fresh record (opcode -1, no block) ----
    // Each sets the opcode, allocates the block (owned by the record) and
    // sets the length; the layouts are those the decoders below read
    // (docs/arch/engine.md, "Instruction argument blocks"). Lists are read
    // during the call only. A negative count, or a count the instruction
    // cannot carry, raises the assertion report with an empty message
    // before any size is computed, and leaves the record without a block;
    // so does a null list behind a count above 0 (an empty list may be null).
    // Direct forms: {count, ids} (52 for one id, 53 for more; count >= 1).
    void Create_INS_TILLSTOP_ANDx(const int* pAxisIDs, int nCount);
    void Create_INS_TILLIO_ORx(const int* pnIoIDs, int nCount);
    void Create_INS_TILLIO_NEG_ORx(const int* pnIoIDs);
    // {count, destination, count registers}.
    void Create_INS_ANDx_R(const int* piSourceRegs, int nCount, int iDestReg);
    void Create_INS_ORx_R(const int* piSourceRegs, int nCount, int iDestReg);
    void Create_INS_XORx_R(const int* piSourceRegs, int nCount, int iDestReg);
    // {count, destination, count x {int32 register, 4 zero bytes, f64 value}}.
    void Create_INS_AND_TABLEx_R_C(const int* pnRegs, const double* pfTargetVals, int nCount, int nDestRegID);
    // {nAxisID, 4 zero bytes, fScale}; releases what the record held before.
    void Create_INS_SET_AXIS_SCALE(int nAxisID, double fScale);
    // {iConversionSlot, nDataLen, nDataLen f64}.
    void Create_INS_SET_SPACECOORDINATES_INIT_VAL(int iConversionSlot, const double* fInitData, int nDataLen);
    // Flat-pack batches: {int32 count} then each list of nCount elements.
    void Create_INS_IMD_GO_R_BATCH(int nCount, const int* pnAxisIDList, const int* pMaskRegIDList,
                                   const int* pnTargetPosRegIDList);
    void Create_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(int nCount, const int* pCheckAxisIDList,
                                                               const int* pTargetResRegIDList);
    void Create_INS_SET_REG_VAL_BATCH(int nCount, const int* piDestRegs, const double* pfVals);
    void Create_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(int nCount, const int* piAxisIDList,
                                                          const int* pSourceRegIDList, const int* pTargetRegIDList);
    void Create_INS_ADD_R_R_BATCH(int nCount, const int* pList1, const int* pList2, const int* pDestList);
    void Create_INS_MUL_R_R_BATCH(int nCount, const int* pList1, const int* pList2, const int* pDestList);
    void Create_INS_FLOOR_R_BATCH(int nCount, const int* pSourceRegIDList, const int* pDestRegIDList);
    void Create_INS_GET_DATA_FROM_FIFO_BATCH(int nCount, const int* pDestRegIDList,
                                             const int* pDestCurFifoCountDestRegIDList, const int* pMaskRegIDList,
                                             const int* pFifoResourceIDList);
    void Create_INS_GET_FIFO_LEN_BATCH(int nCount, const int* pFifoLenDestRegIDList, const int* pFifoResourceIDList);
    void Create_INS_PEAK_FIFO_DATA_BATCH(int nCount, const int* pFifoLenRegIDList,
                                         const int* pTargetDataStartRegIDList, const int* pMaxPeakDataCountList,
                                         const int* pFifoResourceIDList);
    void Create_INS_CMPLE_R_R_BATCH(int nCount, const int* pList1, const int* pList2, const int* pDestList);
    // {8-byte {chars incl. the zero, register count}}, the UTF-16 text with its zero, the register ids.
    void Create_INS_POP_ERROR_MSG(const WCHAR* pPrintfStr, const int* pPrintfStrDataRegIDList,
                                  int nPreintfStrDataRegIDCount);
    // {int32 slot}, then the serialised conversion record (nBytes bytes, element size 1).
    void Create_INS_SET_SPACECOORDINATES(int iConversionSlot, const void* pConversionBytes, int nBytes);
    // 40-byte header, the nPointDem x nPosPointCount points, then the per-axis lists.
    void Create_INS_TILL_INTERPOLATION_S_PRECODE(const double* fPosList, const int* pInterAxisIDs, int nPointDem,
                                                 int nPosPointCount, const double* fMaxAxisVel,
                                                 const double* fMaxAxisAcc, const double* fMaxAxisJerk,
                                                 const int* pnCombineVelBeUsed, double fMaxCombineVel,
                                                 double fMaxCombineAcc, double fMaxCombineJerk,
                                                 int nUserDefineLineID);
    // Outline queries carrying the outline's matrix (rows x cols f64).
    void Create_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(int iOutLineSlot, int iOutLineLineTimeRegID,
                                                                        int iOutputPosStartRegID,
                                                                        int iOutputPosEndRegID, const double* fPar,
                                                                        int nRows, int nCols, double fAllLineTime);
    void Create_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(int iOutLineSlot, int iInRunTimeRegID,
                                                              int iOutLineTimeRegID, const double* fPar, int nRows,
                                                              int nCols, double fEndMainLineTime);
    // The section lengths are nCols values.
    void Create_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(int iOutLineSlot, int iInLineTimeRegID,
                                                              int iOutLineLenRegID, const double* fPar, int nRows,
                                                              int nCols, double fAllLineTime,
                                                              const double* fSectionLineLens);
    // Opcode 163. d = (nOutLineParRows - 1) / 6 axes (nOutLineParRows >= 1),
    // s = nOutLineParCols sections. The three section matrices (d x s each,
    // stored fourth, third, second) are stored only when the planning kind is
    // not 2 (both kind arguments must say the same); outside kind 2 the speed
    // plan has 7 rows. The header records 7 speed-plan rows always.
    void Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
        int nOutLineParRows, int nOutLineParCols, const double* fOutLinePar, int nMainLineParRows,
        int nMainLineParCols, const double* fMainLinePar, int nUserDefineLineID, const double* fEndPos,
        const int* pnUseAxisIDs, const double* fSecond, const double* fThird, const double* fFourth,
        const double* fMaxAxisJerk, const double* fMaxAxisAcc, const double* fMaxAxisVel,
        int bSeamlessConnectNextInterpolationIns, int nPlanningKind, double fMaxCombineJerk, double fMaxCombineAcc,
        double fMaxCombineVel, int nPlanningKindAgain);

    // ---- decoders: 1 with the results, 0 when the block is malformed ----
    // Lists point into the record's block (null for an empty list) and are
    // valid while the record lives.
    int Get_INS_IMD_GO_R_BATCH(int& nRegCount, int*& pnAxisIDList, int*& pMaskRegIDList, int*& pnTargetPosRegIDList);
    int Get_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(int& nRegCount, int*& pCheckAxisIDList,
                                                           int*& pTargetResRegIDList);
    int Get_INS_SET_REG_VAL_BATCH(int& nDestRegCount, int*& piDestRegs, double*& pfVals);
    int Get_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(int& nRegCount, int*& piAxisIDList, int*& pSourceRegIDList,
                                                      int*& pTargetRegIDList);
    int Get_INS_ADD_R_R_BATCH(int& nRegCount, int*& pList1, int*& pList2, int*& pDestList);
    int Get_INS_MUL_R_R_BATCH(int& nRegCount, int*& pList1, int*& pList2, int*& pDestList);
    int Get_INS_CMPLE_R_R_BATCH(int& nRegCount, int*& pList1, int*& pList2, int*& pDestList);
    int Get_INS_FLOOR_R_BATCH(int& nRegCount, int*& pSourceRegIDList, int*& pDestRegIDList);
    int Get_INS_GET_DATA_FROM_FIFO_BATCH(int& nRegCount, int*& pDestRegIDList, int*& pDestCurFifoCountDestRegIDList,
                                         int*& pMaskRegIDList, int*& pFifoResourceIDList);
    int Get_INS_GET_FIFO_LEN_BATCH(int& nRegCount, int*& pFifoLenDestRegIDList, int*& pFifoResourceIDList);
    int Get_INS_PEAK_FIFO_DATA_BATCH(int& nRegCount, int*& pFifoLenRegIDList, int*& pTargetDataStartRegIDList,
                                     int*& pMaxPeakDataCountList, int*& pFifoResourceIDList);
    // The text ends in its zero unit (checked).
    int Get_INS_POP_ERROR_MSG(WCHAR*& pPrintfStr, int*& pPrintfStrDataRegIDList, int& nPreintfStrDataRegIDCount);
    // Copies ids and values into the record's caches at the first decode; a
    // later decode returns the same arrays without allocating. A cache that
    // cannot be allocated throws and leaves neither kept.
    int Get_INS_AND_TABLEx_R_C(int*& pnRegs, double*& pfTargetVals, int& nSourceRegCount, int& nDestRegID);
    // Require the count at offset 0 to be 1.
    int Get_INS_TILLSTOP(int& nAxisID);
    int Get_INS_TILLIO_NEG(int& nIoID);
    int Get_INS_SET_SPACECOORDINATES(int& iConversionSlot);
    int Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(int& iOutLineSlot, int& iOutLineLineTimeRegID,
                                                                  int& iOutputPosStartRegID, int& iOutputPosEndRegID);
    int Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(int& iOutLineSlot, int& iOutLineLineTimeRegID,
                                                                     int& iOutputPosStartRegID,
                                                                     int& iOutputPosEndRegID, double*& fOutLinePar,
                                                                     int& nOutLineParRows, int& nOutLineParCols,
                                                                     double& fOutLineTimeLen);
    int Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME(int& iOutLineSlot, int& iInRunTimeRegID,
                                                        int& iOutLineTimeRegID);
    int Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(int& iOutLineSlot, int& iInRunTimeRegID,
                                                           int& iOutLineTimeRegID, double*& fMainLinePar,
                                                           int& nMainLineParRows, int& nMainLineParCols,
                                                           double& fEndMainLineTime);
    int Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME(int& iOutLineSlot, int& iInLineTimeRegID,
                                                        int& iOutLineLenRegID);
    int Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(int& iOutLineSlot, int& iInLineTimeRegID,
                                                           int& iOutLineLenRegID, double*& fOutLinePar,
                                                           int& nOutLineParRows, int& nOutLineParCols,
                                                           double& fOutLineTimeLen, double*& fSectionLineLens);
    int Get_INS_TILL_INTERPOLATION_S_PRECODE(double*& fPosList, int*& pInterAxisIDs, int& nPointDem,
                                             int& nPosPointCount, double*& fMaxAxisVel, double*& fMaxAxisAcc,
                                             double*& fMaxAxisJerk, int*& pnCombineVelBeUsed, double& fMaxCombineVel,
                                             double& fMaxCombineAcc, double& fMaxCombineJerk,
                                             int& nUserDefineLineID);
    // The three section-limit lists are null when nPlanningKind is 2.
    int Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
        int& nOutLineParRows, int& nOutLineParCols, double*& fOutLinePar, int& nMainLineParRows,
        int& nMainLineParCount, double*& fMainLinePar, int& nUserDefineLineID, double*& fEndPos, int*& pnUseAxisIDs,
        double*& secLineMaxVel, double*& secLineMaxAcc, double*& secLineMaxJert, double*& fMaxAxisJerk,
        double*& fMaxAxisAcc, double*& fMaxAxisVel, int& bSeamlessConnectNextInterpolationIns, int& nPlanningKind,
        double& fMaxCombineJerk, double& fMaxCombineAcc, double& fMaxCombineVel);

    int m_nExecCount = 0;                  // runs of the record by its thread, at most INT_MAX
    // The count is raised by the record's own fiber only; the instruction
    // export reads it on another thread. Both go through atomic accesses.
    // A record run every period for months (a wait, a loop body) reaches the
    // int range: the count stays at INT_MAX there, where a wrap would list a
    // negative count (and, after 2^32 runs, a record that never ran).
    void CountExecution() {
        std::atomic_ref<int> count(m_nExecCount);
        const int runs = count.load(std::memory_order_relaxed);
        if (runs != INT_MAX) count.store(runs + 1, std::memory_order_relaxed);
    }
    int GetExecCount() const {
        return std::atomic_ref<int>(const_cast<int&>(m_nExecCount)).load(std::memory_order_relaxed);
    }
    int m_nInsType = -1;                   // opcode 0..163; -1 in a fresh record
    unsigned char* m_pInsData = nullptr;   // argument block, m_nInsDataLen bytes; null when 0
    int* m_pDecodeRegIDs = nullptr;        // AND_TABLEx_R_C cache of register ids
    double* m_pDecodeVals = nullptr;       // AND_TABLEx_R_C cache of target values
    int m_nInsDataLen = 0;                 // length of the argument block

    // Blocks up to this size that the record fills itself (read from the
    // flat form, cloned) live in the record, so a record is one allocation:
    // most instructions carry 16 bytes or fewer. m_pInsData then points at
    // the record's own bytes; any other block is malloc'ed and owned.
    static constexpr int kInlineBlockBytes = 16;
    bool BeInlineBlock() const { return m_pInsData == m_aInlineBlock; }

private:
    // Room for the block inside the record (8-aligned, as malloc's blocks
    // are for the fixed layouts read from them).
    alignas(8) unsigned char m_aInlineBlock[kInlineBlockBytes];
    // A block of n > 0 bytes for this record: its own bytes when they fit.
    unsigned char* AllocateOwnBlock(int n);
    // Frees a malloc'ed block; the record's own bytes need nothing.
    void ReleaseBlock();

public:

    // The process-wide flat form: one lock and one reused buffer.
    static CMyCriticalSection FlatDataLock;
    static CBuffer FlatDataBuffer;
};

// Copies a value of type T from offset nOffset of a block (blocks are not
// aligned). The caller has checked the length.
template <typename T>
inline T ReadInsValue(const void* pBlock, int nOffset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(pBlock) + nOffset, sizeof(T));
    return value;
}

// The fixed block of a record as its structure (insblocks.h), copied. A block
// shorter than the structure (only possible for a record that bypassed the
// validator) is read as far as it goes, the rest zero.
template <typename T>
inline T ReadInsBlock(const CMotionCodeStruct* pIns) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memset(&value, 0, sizeof(T));
    const int n = pIns->m_nInsDataLen < static_cast<int>(sizeof(T)) ? pIns->m_nInsDataLen : static_cast<int>(sizeof(T));
    if (n > 0) std::memcpy(&value, pIns->m_pInsData, static_cast<size_t>(n));
    return value;
}

// The flat form of a record held for one scope: flattens in the constructor
// and releases FlatDataLock in the destructor.
class CMotionCodeFlatForm {
public:
    explicit CMotionCodeFlatForm(CMotionCodeStruct* pIns) { pIns->TranslateCurrentObject2FlatData(m_pData, m_nLen); }
    ~CMotionCodeFlatForm() { CMotionCodeStruct::FlatDataLock.Unlock(); }
    CMotionCodeFlatForm(const CMotionCodeFlatForm&) = delete;  // the lock is released once
    CMotionCodeFlatForm& operator=(const CMotionCodeFlatForm&) = delete;
    const void* GetData() const { return m_pData; }
    int GetLength() const { return m_nLen; }

private:
    void* m_pData = nullptr;
    int m_nLen = 0;
};
