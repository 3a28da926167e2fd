// Packed argument blocks; see inspackedblock.h.
#include "protocol/record/inspackedblock.h"

#include <climits>

#include "basekit/serialize/flatpack.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/record/opcodetable.h"

// The index is a position in opcode 163's table. The view closes the gap these lists leave, so
// with planning kind 2 table list 7 stands in view slot 4.
bool IsInsAfterEndSectionLimitList(int nListIndex) { return nListIndex >= 4 && nListIndex <= 6; }

namespace {
// Expected counts of opcode 163's ten lists from its header; false when the
// header's sizes are negative or too large.
bool AfterEndCounts(const unsigned char* h, long long counts[10]) {
    // The factors are widened before they are multiplied, so a product of two int values cannot
    // overflow.
    const long long rows = ReadInsValue<int>(h, 4), cols = ReadInsValue<int>(h, 8);
    const long long mainRows = ReadInsValue<int>(h, 12), mainCount = ReadInsValue<int>(h, 16);
    if (rows < 1 || cols < 0 || mainRows < 0 || mainCount < 0) return false;
    // Rows are one plus six per dimension. An outline of 13 x 2 gives dim 2 and, with a main line
    // of 7 x 1, the counts 26, 7, 2, 2, 4, 4, 4, 2, 2, 2.
    const long long dim = (rows - 1) / 6;
    counts[0] = rows * cols;
    counts[1] = mainRows * mainCount;
    counts[2] = counts[3] = dim;
    counts[4] = counts[5] = counts[6] = dim * cols;
    counts[7] = counts[8] = counts[9] = dim;
    for (int i = 0; i < 10; ++i)
        if (counts[i] > INT_MAX) return false;
    return true;
}
}  // namespace

int DecodeInsPackedBlock(int nOpcode, const void* pBlock, int nLength, InsPackedView& view, const char** pReason) {
    const InsOpcodeDesc& desc = GetInsOpcodeDesc(nOpcode);
    MY_ASSERT(desc.eKind == EInsKind::Packed, AFormat("opcode %d has no packed block", nOpcode).c_str());
    // The view is reset first, so nothing of an earlier block survives. After a refusal it may
    // hold the lists read so far; use it only when 1 is returned.
    view = InsPackedView();
    auto fail = [pReason](const char* why) {
        if (pReason) *pReason = why;
        return 0;
    };
    if (pBlock == nullptr || nLength <= 0) return fail("packed block is empty");

    CPackArray2FlatBufferDatas reader;
    reader.InitGetArray(pBlock, nLength);
    void* p = nullptr;
    int n = 0;
    if (desc.nFixedLength > 0) {
        const int r = reader.GetRawArray(desc.nFixedLength, p, n);
        if (r != 1) return fail("header array missing, of the wrong element size or outside the block");
        if (n != 1) return fail("header array does not hold exactly one structure");
        view.pHeader = static_cast<const unsigned char*>(p);
    }
    long long computed[10] = {};
    bool skipLimits = false;
    // This opcode's counts come from a formula instead of plain header fields, so they are worked
    // out before the walk. The header array has passed its size check by now, which makes the read
    // at offset 24 valid.
    if (nOpcode == OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END) {
        if (!AfterEndCounts(view.pHeader, computed)) return fail("header sizes are negative or too large");
        skipLimits = ReadInsValue<int>(view.pHeader, 24) == 2;
    }
    for (int i = 0; i < desc.nListCount; ++i) {
        // A skipped list takes no array from the chain, while i still moves on, so computed[i]
        // keeps matching the table.
        if (skipLimits && IsInsAfterEndSectionLimitList(i)) continue;
        const InsListDesc& list = desc.pLists[i];
        long long expected;
        if (list.nCountA == kInsCountAny)
            expected = -1;
        else if (list.nCountA == kInsCountOne)
            expected = 1;
        else if (list.nCountA == kInsCountComputed)
            expected = computed[i];
        else {
            // Each factor is a count of its own (a product of two negative
            // ones would pass as a count, a negative one as any count).
            expected = ReadInsValue<int>(view.pHeader, list.nCountA);
            // With no second count the factor is 1. The product is formed in long long, so it
            // cannot wrap into a count that happens to fit.
            const long long factor = list.nCountB >= 0 ? ReadInsValue<int>(view.pHeader, list.nCountB) : 1;
            if (expected < 0 || factor < 0) return fail("a count in the header is negative");
            expected *= factor;
        }
        const int r = reader.GetRawArray(InsValueTypeSize(list.eType), p, n);
        if (r == 0) return fail("chain ends before the last list");
        if (r < 0) return fail("list of the wrong element size or outside the block");
        if (expected >= 0 && n != expected) return fail("list count differs from the count in the header");
        view.pLists[view.nListCount] = p;
        view.nCounts[view.nListCount] = n;
        ++view.nListCount;
    }
    // Only 0 means the chain has ended. An array of one-byte elements gives 1 and an array of
    // another size a negative result, and both are refused here.
    if (reader.GetRawArray(1, p, n) != 0) return fail("arrays follow the last list");
    if (nOpcode == OP_POP_ERROR_MSG) {
        // Units are two bytes wide, so three units have their last one at byte offset 4. The test
        // for units below 1 comes first and keeps the read from starting before the text.
        const int units = view.nCounts[0];
        if (units < 1 || ReadInsValue<WCHAR>(view.pLists[0], (units - 1) * 2) != 0)
            return fail("message text does not end in its zero unit");
    }
    return 1;
}
