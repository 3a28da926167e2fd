// Reading the packed argument blocks (flat-pack chains) of the instruction set.
//
// One routine walks the chain of any packed opcode with the checked flat-pack
// reader and compares every array with the opcode table: the header array
// holds exactly one structure of the right size, every list has the element
// size of its type and the count that the header fixes (a negative count in
// the header fixes none and is refused), the chain ends after the last
// list, and nothing points outside the block. The validator and the decoders
// of CMotionCodeStruct both use it, so a block accepted by one is readable by
// the other.
#pragma once

// The arrays of one packed block; pointers into the block (null for an empty list).
struct InsPackedView {
    const unsigned char* pHeader = nullptr;  // the header structure; null when the opcode has none
    int nListCount = 0;                      // lists present (opcode 163: 7 for planning kind 2, else 10)
    const void* pLists[10] = {};
    int nCounts[10] = {};
};

// Opcode 163's list indexes that exist only when the planning kind is not 2.
bool IsInsAfterEndSectionLimitList(int nListIndex);

// Reads the block of packed opcode nOpcode (nLength bytes at pBlock).
// Returns 1 with the view; 0 with a short reason (static text) when the
// block is malformed. Requires a packed opcode.
int DecodeInsPackedBlock(int nOpcode, const void* pBlock, int nLength, InsPackedView& view, const char** pReason);
