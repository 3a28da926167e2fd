// The instruction record; see motioncodestruct.h.
#include "protocol/record/motioncodestruct.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "basekit/containers/mypool.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/opcodetable.h"

// Shared by every record, like the buffer below that it guards. A successful
// TranslateCurrentObject2FlatData returns with this lock still held, so the caller has to unlock
// it once it has finished with the flat bytes.
CMyCriticalSection CMotionCodeStruct::FlatDataLock;
// One buffer serves all flattenings, so each new one overwrites the bytes of the one before.
CBuffer CMotionCodeStruct::FlatDataBuffer;

namespace {
// Heap storage for blocks too large for the record itself. It comes from malloc because
// ReleaseBlock gives it back with free.
unsigned char* AllocateBlock(int n) {
    MY_ASSERT(n > 0, AFormat("an argument block of %d bytes cannot be allocated", n).c_str());
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
    MY_ASSERT(block != nullptr, AFormat("out of memory for an argument block of %d bytes", n).c_str());
    return block;
}
}  // namespace

// A run-code record holds two raw pointers in its block, the property and the pool it was lent
// from. Both have to be read before ReleaseBlock drops the block that stores them.
CMotionCodeStruct::~CMotionCodeStruct() {
    if (m_nInsType == OP_TILL_INTERPOLATION_S_AFTER_END && m_pInsData && m_nInsDataLen == 16) {
        auto* property = ReadInsValue<CInterpolationProperty*>(m_pInsData, 0);
        auto* pool = ReadInsValue<CMyPool<CInterpolationProperty>*>(m_pInsData, 8);
        if (pool && property) pool->ReleasePoolData(property, 0, 1);
    }
    ReleaseBlock();
    // The decode caches exist only if Get_INS_AND_TABLEx_R_C filled them; on null pointers
    // delete[] does nothing.
    delete[] m_pDecodeRegIDs;
    delete[] m_pDecodeVals;
}

// Blocks of up to kInlineBlockBytes live inside the record and cost no allocation. Such a pointer
// is good only while the record exists at its address, so the block must be copied, never handed
// from one record to another.
unsigned char* CMotionCodeStruct::AllocateOwnBlock(int n) {
    return n <= kInlineBlockBytes ? m_aInlineBlock : AllocateBlock(n);
}

// Inline storage must not reach free. A record without arguments has a null pointer, which free
// accepts. The opcode and the length stay as they were.
void CMotionCodeStruct::ReleaseBlock() {
    if (!BeInlineBlock()) std::free(m_pInsData);
    m_pInsData = nullptr;
}

// Flat form: the opcode in bytes 0..3, the argument length in bytes 4..7, then the argument bytes.
// A record with 16 argument bytes gives 24 flat bytes. TranslateFlatData2CurrentObject reads the
// same layout back, so the two have to change together.
void CMotionCodeStruct::TranslateCurrentObject2FlatData(void*& pFlatData, int& nFlatDataLen) {
    FlatDataLock.Lock();
    // A report raised while the lock is held would leave it held for every
    // later flattening: each refusal releases it first.
    if (m_nInsDataLen < 0) {
        FlatDataLock.Unlock();
        MY_ASSERT(false, AFormat("a record with argument length %d cannot be flattened", m_nInsDataLen).c_str());
    }
    // The 8 header bytes are added in int below. A length of 2147483639 still fits, with a total
    // of 2147483647; one more would overflow.
    if (m_nInsDataLen > 0x7FFFFFFF - 8) {
        FlatDataLock.Unlock();
        MY_ASSERT(false, AFormat("a record with argument length %d has no flat form: its length passes 2 GiB",
                                 m_nInsDataLen).c_str());
    }
    const int total = m_nInsDataLen + 8;
    // An allocation that throws must not leave the lock held, so it is released before the
    // exception goes on to the caller.
    try {
        FlatDataBuffer.AllocateBuffer(static_cast<ULONGLONG>(total), 0);
    } catch (...) {
        FlatDataLock.Unlock();
        throw;
    }
    unsigned char* out = FlatDataBuffer.GetBuffer();
    std::memcpy(out, &m_nInsType, 4);
    std::memcpy(out + 4, &m_nInsDataLen, 4);
    // With no arguments m_pInsData may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (m_nInsDataLen) std::memcpy(out + 8, m_pInsData, static_cast<size_t>(m_nInsDataLen));
    // The result points into the shared buffer and is not a copy; it is valid only until the
    // caller releases FlatDataLock.
    pFlatData = out;
    nFlatDataLen = total;
}

// pFlatData must hold the 8 header bytes and as many argument bytes as the length in the header
// states. The arguments are copied, so the source may be released afterwards.
void CMotionCodeStruct::TranslateFlatData2CurrentObject(const void* pFlatData) {
    const auto* in = static_cast<const unsigned char*>(pFlatData);
    m_nInsType = ReadInsValue<int>(in, 0);
    m_nInsDataLen = ReadInsValue<int>(in, 4);
    MY_ASSERT(m_pInsData == nullptr, "a record is filled once");
    // A record without arguments keeps a null block pointer; the decoders that read the block
    // directly test for it.
    if (m_nInsDataLen == 0) return;
    m_pInsData = AllocateOwnBlock(m_nInsDataLen);
    std::memcpy(m_pInsData, in + 8, static_cast<size_t>(m_nInsDataLen));
}

// Copies the opcode, the length and the block's bytes into storage of this record's own. The
// decode caches are not copied; the clone builds its own when it is first decoded.
void CMotionCodeStruct::CloneMotionCode(const CMotionCodeStruct* pSource) {
    // Filling a second time would replace the pointer to the first block without freeing it.
    MY_ASSERT(m_pInsData == nullptr, "a record is filled once");
    m_nInsType = pSource->m_nInsType;
    m_nInsDataLen = pSource->m_nInsDataLen;
    if (m_nInsDataLen == 0) return;
    m_pInsData = AllocateOwnBlock(m_nInsDataLen);
    std::memcpy(m_pInsData, pSource->m_pInsData, static_cast<size_t>(m_nInsDataLen));
}

// Changes an already filled 16-byte block in place: the id goes to bytes 0..3, the generation to
// bytes 8..15, and bytes 4..7 stay untouched.
void CMotionCodeStruct::SET_INS_GEN_SYM(int nSymID, __int64 nSymGeneration) {
    MY_ASSERT(m_nInsType == OP_GEN_SYM && m_nInsDataLen == 16 && m_pInsData,
              AFormat("SET_INS_GEN_SYM on a record of opcode %d", m_nInsType).c_str());
    std::memcpy(m_pInsData, &nSymID, 4);
    std::memcpy(m_pInsData + 8, &nSymGeneration, 8);
}

// Stores the two pointer values, not the property itself. From here on the record's destructor
// returns the property to pPool, so the caller must not release it as well.
void CMotionCodeStruct::Create_INS_TILL_INTERPOLATION_S_RUNCODE(CInterpolationProperty* pProperty,
                                                                CMyPool<CInterpolationProperty>* pPool) {
    MY_ASSERT(m_pInsData == nullptr, "a record is filled once");
    m_nInsType = OP_TILL_INTERPOLATION_S_AFTER_END;
    m_pInsData = AllocateOwnBlock(16);
    std::memcpy(m_pInsData, &pProperty, 8);
    std::memcpy(m_pInsData + 8, &pPool, 8);
    // Set last: the destructor and GetRunCodeProperty both require a length of 16, so they act on
    // the block only when both pointers are in it.
    m_nInsDataLen = 16;
}

// The property is borrowed: it goes back to its pool with this record, so the pointer must not be
// used after that. Null means the record is not a run-code record with a complete block.
CInterpolationProperty* CMotionCodeStruct::GetRunCodeProperty() const {
    if (m_nInsType != OP_TILL_INTERPOLATION_S_AFTER_END || m_nInsDataLen != 16 || !m_pInsData) return nullptr;
    return ReadInsValue<CInterpolationProperty*>(m_pInsData, 0);
}

// ---- decoders ----

namespace {
// The packed view of a record of the expected opcode; false when the record
// has another opcode or a malformed block.
bool Packed(const CMotionCodeStruct* pIns, int nOpcode, InsPackedView& view) {
    // The opcode is tested first because it selects the layout by which the block is decoded.
    if (pIns->m_nInsType != nOpcode) return false;
    return DecodeInsPackedBlock(nOpcode, pIns->m_pInsData, pIns->m_nInsDataLen, view, nullptr) == 1;
}

// The lists are untyped in the view, and the cast does not verify T, so T has to be the element
// type that the opcode's layout gives list i.
template <typename T>
T* List(const InsPackedView& view, int i) {
    return static_cast<T*>(const_cast<void*>(view.pLists[i]));
}

// Offsets here and in HeadDouble are in bytes, not in elements: the second int of a header is at
// 4.
int HeadInt(const InsPackedView& view, int offset) { return ReadInsValue<int>(view.pHeader, offset); }
double HeadDouble(const InsPackedView& view, int offset) { return ReadInsValue<double>(view.pHeader, offset); }

// The common head of the outline queries 148..150: slot at 0, matrix rows
// and columns at 4 and 8, the time span at 16, register ids from 24.
void OutlineHead(const InsPackedView& v, int& slot, int& rows, int& cols, double& span, double*& par) {
    slot = HeadInt(v, 0);
    rows = HeadInt(v, 4);
    cols = HeadInt(v, 8);
    // Bytes 12..15 are skipped, which puts the double on a multiple of 8.
    span = HeadDouble(v, 16);
    par = List<double>(v, 0);
}

// Shared by the batch opcodes with a count at header offset 0 and three int lists. On 0 the
// outputs are left unset, so callers must test the result before using them; Batch2 and Batch4
// work the same way.
int Batch3(const CMotionCodeStruct* pIns, int op, int& n, int*& a, int*& b, int*& c) {
    InsPackedView v;
    if (!Packed(pIns, op, v)) return 0;
    n = HeadInt(v, 0);
    a = List<int>(v, 0);
    b = List<int>(v, 1);
    c = List<int>(v, 2);
    return 1;
}

int Batch2(const CMotionCodeStruct* pIns, int op, int& n, int*& a, int*& b) {
    InsPackedView v;
    if (!Packed(pIns, op, v)) return 0;
    n = HeadInt(v, 0);
    a = List<int>(v, 0);
    b = List<int>(v, 1);
    return 1;
}

int Batch4(const CMotionCodeStruct* pIns, int op, int& n, int*& a, int*& b, int*& c, int*& d) {
    InsPackedView v;
    if (!Packed(pIns, op, v)) return 0;
    n = HeadInt(v, 0);
    a = List<int>(v, 0);
    b = List<int>(v, 1);
    c = List<int>(v, 2);
    d = List<int>(v, 3);
    return 1;
}

// The one id of a counted block whose count must be 1 (TILLSTOP, TILLIO_NEG).
int SingleCounted(const CMotionCodeStruct* pIns, int op, int& id) {
    // Eight bytes are exactly a 4-byte count and one 4-byte id. This reads the block directly
    // rather than through Packed, so it checks opcode, length and null itself.
    if (pIns->m_nInsType != op || pIns->m_nInsDataLen != 8 || !pIns->m_pInsData) return 0;
    if (ReadInsValue<int>(pIns->m_pInsData, 0) != 1) return 0;
    id = ReadInsValue<int>(pIns->m_pInsData, 4);
    return 1;
}
}  // namespace

int CMotionCodeStruct::Get_INS_IMD_GO_R_BATCH(int& n, int*& a, int*& b, int*& c) {
    return Batch3(this, OP_IMD_GO_R_BATCH, n, a, b, c);
}
int CMotionCodeStruct::Get_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(int& n, int*& a, int*& b) {
    return Batch2(this, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH, n, a, b);
}
// Cannot go through Batch2, since its second list holds doubles.
int CMotionCodeStruct::Get_INS_SET_REG_VAL_BATCH(int& n, int*& piDestRegs, double*& pfVals) {
    InsPackedView v;
    if (!Packed(this, OP_SET_REG_VAL_BATCH, v)) return 0;
    n = HeadInt(v, 0);
    piDestRegs = List<int>(v, 0);
    pfVals = List<double>(v, 1);
    return 1;
}
int CMotionCodeStruct::Get_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(int& n, int*& a, int*& b, int*& c) {
    return Batch3(this, OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH, n, a, b, c);
}
int CMotionCodeStruct::Get_INS_ADD_R_R_BATCH(int& n, int*& a, int*& b, int*& c) {
    return Batch3(this, OP_ADD_R_R_BATCH, n, a, b, c);
}
int CMotionCodeStruct::Get_INS_MUL_R_R_BATCH(int& n, int*& a, int*& b, int*& c) {
    return Batch3(this, OP_MUL_R_R_BATCH, n, a, b, c);
}
int CMotionCodeStruct::Get_INS_CMPLE_R_R_BATCH(int& n, int*& a, int*& b, int*& c) {
    return Batch3(this, OP_CMPLE_R_R_BATCH, n, a, b, c);
}
int CMotionCodeStruct::Get_INS_FLOOR_R_BATCH(int& n, int*& a, int*& b) { return Batch2(this, OP_FLOOR_R_BATCH, n, a, b); }
int CMotionCodeStruct::Get_INS_GET_DATA_FROM_FIFO_BATCH(int& n, int*& a, int*& b, int*& c, int*& d) {
    return Batch4(this, OP_GET_DATA_FROM_FIFO_BATCH, n, a, b, c, d);
}
int CMotionCodeStruct::Get_INS_GET_FIFO_LEN_BATCH(int& n, int*& a, int*& b) {
    return Batch2(this, OP_GET_FIFO_LEN_BATCH, n, a, b);
}
int CMotionCodeStruct::Get_INS_PEAK_FIFO_DATA_BATCH(int& n, int*& a, int*& b, int*& c, int*& d) {
    return Batch4(this, OP_PEAK_FIFO_DATA_BATCH, n, a, b, c, d);
}

int CMotionCodeStruct::Get_INS_POP_ERROR_MSG(WCHAR*& pPrintfStr, int*& pRegIDs, int& nCount) {
    InsPackedView v;
    if (!Packed(this, OP_POP_ERROR_MSG, v)) return 0;
    pPrintfStr = List<WCHAR>(v, 0);
    pRegIDs = List<int>(v, 1);
    // The count is at header offset 4 here, not at 0 as in the batch opcodes.
    nCount = HeadInt(v, 4);
    return 1;
}

// The block holds a count, the destination register and then 16-byte entries, each an int id and a
// double at its offset 8. Callers want two separate arrays, so the first decode splits the entries
// into caches that later decodes reuse. The record owns both arrays; callers must not free them or
// keep them beyond the record.
int CMotionCodeStruct::Get_INS_AND_TABLEx_R_C(int*& pnRegs, double*& pfTargetVals, int& nSourceRegCount,
                                              int& nDestRegID) {
    if (m_nInsType != OP_AND_TABLEx_R_C || m_nInsDataLen < 8 || !m_pInsData) return 0;
    const int n = ReadInsValue<int>(m_pInsData, 0);
    // Three entries need exactly 8 + 48 = 56 bytes. The product is taken in 64 bits because a
    // count of 268435456 times 16 would overflow an int.
    if (n < 0 || 8 + 16LL * n != m_nInsDataLen) return 0;
    MY_ASSERT(!(m_pDecodeVals && !m_pDecodeRegIDs), "AND_TABLEx_R_C: value cache set without its id cache");
    // The id cache alone tells whether the split was done. With a count of 0 nothing is allocated,
    // and the call succeeds with a source count of 0.
    if (!m_pDecodeRegIDs && n > 0) {
        // Both caches are made and filled before either is kept: an
        // allocation that fails leaves none, and the next decode tries again.
        std::unique_ptr<int[]> ids(new int[static_cast<size_t>(n)]);
        std::unique_ptr<double[]> vals(new double[static_cast<size_t>(n)]);
        for (int i = 0; i < n; ++i) {
            // Entry 0 has its id at 8 and its value at 16; entry 1 has them at 24 and 32.
            ids[i] = ReadInsValue<int>(m_pInsData, 8 + 16 * i);
            vals[i] = ReadInsValue<double>(m_pInsData, 16 + 16 * i);
        }
        m_pDecodeRegIDs = ids.release();
        m_pDecodeVals = vals.release();
    }
    pnRegs = m_pDecodeRegIDs;
    pfTargetVals = m_pDecodeVals;
    nSourceRegCount = n;
    nDestRegID = ReadInsValue<int>(m_pInsData, 4);
    return 1;
}

int CMotionCodeStruct::Get_INS_TILLSTOP(int& nAxisID) { return SingleCounted(this, OP_TILLSTOP, nAxisID); }
int CMotionCodeStruct::Get_INS_TILLIO_NEG(int& nIoID) { return SingleCounted(this, OP_TILLIO_NEG, nIoID); }

int CMotionCodeStruct::Get_INS_SET_SPACECOORDINATES(int& iConversionSlot) {
    InsPackedView v;
    if (!Packed(this, OP_SET_SPACECOORDINATES, v)) return 0;
    // The slot is the first int of list 0, not a header field.
    iConversionSlot = ReadInsValue<int>(v.pLists[0], 0);
    return 1;
}

// Short form for callers that need only the slot and the registers; it runs the _EX decoder and
// drops the matrix and the span. The two other outline queries have the same pair.
int CMotionCodeStruct::Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(int& slot, int& timeReg, int& startReg,
                                                                                 int& endReg) {
    double* par;
    int rows, cols;
    double len;
    return Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(slot, timeReg, startReg, endReg, par, rows, cols,
                                                                        len);
}

int CMotionCodeStruct::Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(int& slot, int& timeReg,
                                                                                    int& startReg, int& endReg,
                                                                                    double*& par, int& rows, int& cols,
                                                                                    double& len) {
    InsPackedView v;
    if (!Packed(this, OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME, v)) return 0;
    OutlineHead(v, slot, rows, cols, len, par);
    // The register ids follow the common head. This query has three, the other two have only an
    // input at 24 and an output at 28.
    timeReg = HeadInt(v, 24);
    startReg = HeadInt(v, 28);
    endReg = HeadInt(v, 32);
    return 1;
}

int CMotionCodeStruct::Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME(int& slot, int& inReg, int& outReg) {
    double* par;
    int rows, cols;
    double end;
    return Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(slot, inReg, outReg, par, rows, cols, end);
}

int CMotionCodeStruct::Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(int& slot, int& inReg, int& outReg,
                                                                          double*& par, int& rows, int& cols,
                                                                          double& end) {
    InsPackedView v;
    if (!Packed(this, OP_GET_INTERPOLATION_LINETIME_FROM_RUNTIME, v)) return 0;
    OutlineHead(v, slot, rows, cols, end, par);
    inReg = HeadInt(v, 24);
    outReg = HeadInt(v, 28);
    return 1;
}

int CMotionCodeStruct::Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME(int& slot, int& inReg, int& outReg) {
    double *par, *lens;
    int rows, cols;
    double len;
    return Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(slot, inReg, outReg, par, rows, cols, len, lens);
}

int CMotionCodeStruct::Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(int& slot, int& inReg, int& outReg,
                                                                          double*& par, int& rows, int& cols,
                                                                          double& len, double*& lens) {
    InsPackedView v;
    if (!Packed(this, OP_GET_INTERPOLATION_LINELEN_FROM_LINETIME, v)) return 0;
    OutlineHead(v, slot, rows, cols, len, par);
    inReg = HeadInt(v, 24);
    outReg = HeadInt(v, 28);
    // Only this query has a second list beside the matrix.
    lens = List<double>(v, 1);
    return 1;
}

// The parameter order differs from the block order: the scalars come from fixed header offsets,
// the arrays from lists 0 to 5. A change to the layout has to be matched here by offset and list
// index.
int CMotionCodeStruct::Get_INS_TILL_INTERPOLATION_S_PRECODE(double*& fPosList, int*& pInterAxisIDs, int& nPointDem,
                                                            int& nPosPointCount, double*& fMaxAxisVel,
                                                            double*& fMaxAxisAcc, double*& fMaxAxisJerk,
                                                            int*& pnCombineVelBeUsed, double& fMaxCombineVel,
                                                            double& fMaxCombineAcc, double& fMaxCombineJerk,
                                                            int& nUserDefineLineID) {
    InsPackedView v;
    if (!Packed(this, OP_TILL_INTERPOLATION_S, v)) return 0;
    nPointDem = HeadInt(v, 0);
    nPosPointCount = HeadInt(v, 4);
    fMaxCombineVel = HeadDouble(v, 8);
    fMaxCombineAcc = HeadDouble(v, 16);
    fMaxCombineJerk = HeadDouble(v, 24);
    nUserDefineLineID = HeadInt(v, 32);
    fPosList = List<double>(v, 0);
    pInterAxisIDs = List<int>(v, 1);
    fMaxAxisVel = List<double>(v, 2);
    fMaxAxisAcc = List<double>(v, 3);
    fMaxAxisJerk = List<double>(v, 4);
    pnCombineVelBeUsed = List<int>(v, 5);
    return 1;
}

// Decodes the pre-code form, which carries the planned line as data. The run-code record of
// OP_TILL_INTERPOLATION_S_AFTER_END is another opcode and carries only pointers. Here the limits
// are ordered jerk, acceleration, velocity, the reverse of the TILL_INTERPOLATION_S decoder above;
// swapped arguments would still compile, as the types are equal.
int CMotionCodeStruct::Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(
    int& nOutLineParRows, int& nOutLineParCols, double*& fOutLinePar, int& nMainLineParRows, int& nMainLineParCount,
    double*& fMainLinePar, int& nUserDefineLineID, double*& fEndPos, int*& pnUseAxisIDs, double*& secLineMaxVel,
    double*& secLineMaxAcc, double*& secLineMaxJert, double*& fMaxAxisJerk, double*& fMaxAxisAcc,
    double*& fMaxAxisVel, int& bSeamless, int& nPlanningKind, double& fMaxCombineJerk, double& fMaxCombineAcc,
    double& fMaxCombineVel) {
    InsPackedView v;
    if (!Packed(this, OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END, v)) return 0;
    nUserDefineLineID = HeadInt(v, 0);
    nOutLineParRows = HeadInt(v, 4);
    nOutLineParCols = HeadInt(v, 8);
    nMainLineParRows = HeadInt(v, 12);
    nMainLineParCount = HeadInt(v, 16);
    bSeamless = HeadInt(v, 20);
    nPlanningKind = HeadInt(v, 24);
    // Bytes 28..31 are skipped so that the three doubles start on a multiple of 8.
    fMaxCombineJerk = HeadDouble(v, 32);
    fMaxCombineAcc = HeadDouble(v, 40);
    fMaxCombineVel = HeadDouble(v, 48);
    fOutLinePar = List<double>(v, 0);
    fMainLinePar = List<double>(v, 1);
    fEndPos = List<double>(v, 2);
    pnUseAxisIDs = List<int>(v, 3);
    // k is the index of the first axis-limit list. The three section maxima are optional and sit
    // before the axis limits: with ten lists they take 4 to 6 and the limits 7 to 9, without them
    // the limits are at 4 to 6.
    int k = 4;
    if (v.nListCount == 10) {
        secLineMaxJert = List<double>(v, 4);
        secLineMaxAcc = List<double>(v, 5);
        secLineMaxVel = List<double>(v, 6);
        k = 7;
    } else {
        // Null tells the caller that the block has no section maxima, so these three must be
        // tested before use even when the call returns 1.
        secLineMaxJert = secLineMaxAcc = secLineMaxVel = nullptr;
    }
    fMaxAxisJerk = List<double>(v, k);
    fMaxAxisAcc = List<double>(v, k + 1);
    fMaxAxisVel = List<double>(v, k + 2);
    return 1;
}
