// Checks of client records; see insvalidator.h.
#include "protocol/record/insvalidator.h"

#include <memory>

#include "protocol/record/inspackedblock.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/record/opcodetable.h"

namespace {
// Callers that need no reason may pass null. The reason is written only on a refusal, so after a
// success the caller's pointer keeps its old value.
int Refuse(const char** pReason, const char* why) {
    if (pReason) *pReason = why;
    return 0;
}
}  // namespace

int ValidateInsBlock(int nOpcode, const void* pBlock, int nLength, const char** pReason) {
    // The range is settled before the descriptor is looked up, because the opcode comes straight
    // from the payload.
    if (nOpcode < 0 || nOpcode >= OP_INS_COUNT) return Refuse(pReason, "opcode outside 0..163");
    if (nOpcode == OP_TILL_INTERPOLATION_S_AFTER_END)
        return Refuse(pReason, "opcode 155 is made inside the server only");
    if (nLength < 0) return Refuse(pReason, "negative argument length");
    if (nLength > 0 && pBlock == nullptr) return Refuse(pReason, "argument block missing");
    const InsOpcodeDesc& desc = GetInsOpcodeDesc(nOpcode);
    switch (desc.eKind) {
        case EInsKind::Empty:
            if (nLength != 0) return Refuse(pReason, "instruction without arguments carries a block");
            return 1;
        case EInsKind::Fixed:
            if (nLength != desc.nFixedLength) return Refuse(pReason, "block length differs from the opcode's fixed length");
            return 1;
        case EInsKind::Counted: {
            // The head has to be present before the count inside it can be read. Only a count that
            // is not negative goes into the length formula.
            if (nLength < desc.nFixedLength) return Refuse(pReason, "counted block shorter than its head");
            const long long count = ReadInsValue<int>(pBlock, desc.nCountOffset);
            if (count < 0) return Refuse(pReason, "negative count");
            if (GetInsCountedLength(desc, count) != nLength)
                return Refuse(pReason, "block length disagrees with its count");
            // The length test alone would pass two ids with a count of 2, since such a block
            // agrees with itself.
            if ((nOpcode == OP_TILLSTOP || nOpcode == OP_TILLIO_NEG) && count != 1)
                return Refuse(pReason, "count of TILLSTOP or TILLIO_NEG is not 1");
            return 1;
        }
        case EInsKind::Packed: {
            InsPackedView view;
            return DecodeInsPackedBlock(nOpcode, pBlock, nLength, view, pReason);
        }
        case EInsKind::ServerInternal:
            break;
    }
    return Refuse(pReason, "opcode 155 is made inside the server only");
}

int ValidateMotionCodeMessage(const void* pPayload, int nLength, const char** pReason) {
    // Sixteen bytes cover the four int fields read below: thread, n, opcode and argument length.
    if (pPayload == nullptr || nLength < 16) return Refuse(pReason, "message shorter than 16 bytes");
    const int n = ReadInsValue<int>(pPayload, 4);
    // As nLength is at least 16, such an n would fail the next test too; this one gives it a
    // reason of its own.
    if (n < 1) return Refuse(pReason, "record length field below 1");
    if (n != nLength - 8) return Refuse(pReason, "record length field differs from the bytes after offset 8");
    const int opcode = ReadInsValue<int>(pPayload, 8);
    const int argLength = ReadInsValue<int>(pPayload, 12);
    if (argLength < 0) return Refuse(pReason, "negative argument length");
    // The sum is made in long long because a length near the int maximum plus 16 would overflow. A
    // shorter record passes, and the bytes behind its block are ignored.
    if (static_cast<long long>(argLength) + 16 > nLength) return Refuse(pReason, "argument length runs past the message");
    return ValidateInsBlock(opcode, static_cast<const unsigned char*>(pPayload) + 16, argLength, pReason);
}

CMotionCodeStruct* ReadMotionCodeMessage(const void* pPayload, int nLength, int& nThread, const char** pReason) {
    // On a refusal nThread is left as the caller set it.
    if (!ValidateMotionCodeMessage(pPayload, nLength, pReason)) return nullptr;
    return ReadCheckedMotionCodeMessage(pPayload, nThread);
}

CMotionCodeStruct* ReadCheckedMotionCodeMessage(const void* pPayload, int& nThread) {
    nThread = ReadInsValue<int>(pPayload, 0);
    // The record is the caller's once it is whole: when its block cannot be
    // had, the report goes on without it.
    auto record = std::make_unique<CMotionCodeStruct>();
    // This call is given no length, so it depends on the earlier validation for its bounds. At
    // offset 8 it finds the opcode, then the argument length, then the block.
    record->TranslateFlatData2CurrentObject(static_cast<const unsigned char*>(pPayload) + 8);
    return record.release();
}
