// The opcode table: one row per instruction of the instruction set.
//
// Every opcode 0..163 has a name (its mnemonic), a block kind, the fixed length
// or count formula of its argument block, the fields that sit at fixed places
// (with offset and type), the lists it carries and its display pattern. The
// validator (insvalidator.h), the text formatter (insdisp.h), the handler-table
// check of the instruction thread and the tests all read this one table, so a
// layout is written down once (docs/arch/engine.md, "Instruction argument
// blocks").
#pragma once

#include <cstdint>

#include "protocol/record/insblocks.h"

// How an opcode's argument block is laid out.
enum class EInsKind : uint8_t {
    Empty,           // no block, length 0
    Fixed,           // one plain structure of nFixedLength bytes
    Counted,         // nFixedLength head bytes, then count x nCountElementSize bytes
    Packed,          // a flat-pack chain: header array (nFixedLength bytes, one element), then the lists
    ServerInternal,  // opcode 155: two pointers, made inside the server only
};

// Type of a field or a list element.
enum class EInsValueType : uint8_t { I32, F64, U8, I64, U16 };

// Bytes of one value of the type.
int InsValueTypeSize(EInsValueType type);

// A field at a fixed offset: of the block (fixed and counted blocks) or of the
// header structure (packed blocks).
struct InsFieldDesc {
    const char* pName;
    int16_t nOffset;
    EInsValueType eType;
};

// Count rules of a packed list (nCountA / nCountB).
enum : int {
    kInsCountAny = -1,       // any count (nCountB unused)
    kInsCountOne = -2,       // exactly one element
    kInsCountComputed = -3,  // computed by the opcode's own rule (opcode 163)
};

// A list. Counted blocks: nOffset is the first element's offset in the block
// and nStride the step between elements. Packed blocks: nCountA >= 0 is the
// header offset of the int32 count, times the int32 at nCountB when that is
// >= 0; otherwise one of the kInsCount rules.
struct InsListDesc {
    const char* pName;
    EInsValueType eType;
    int nOffset;
    int nStride;
    int nCountA;
    int nCountB;
};

struct InsOpcodeDesc {
    const char* pName;
    EInsKind eKind;
    int nFixedLength;       // Fixed/ServerInternal: block length; Counted: head bytes; Packed: header structure bytes (0: none)
    int nCountOffset;       // Counted: offset of the int32 count in the block; -1 otherwise
    int nCountElementSize;  // Counted: bytes per counted element
    const InsFieldDesc* pFields;
    int nFieldCount;
    const InsListDesc* pLists;
    int nListCount;
    const char* pPattern;   // display pattern (printf conventions, %s a list)
};

// The row of an opcode. Requires 0 <= nOpcode < OP_INS_COUNT.
const InsOpcodeDesc& GetInsOpcodeDesc(int nOpcode);
// The field of a row by name; null when the row has none of that name.
const InsFieldDesc* FindInsField(const InsOpcodeDesc& desc, const char* pName);
// The list of a row by name; null when the row has none of that name.
const InsListDesc* FindInsList(const InsOpcodeDesc& desc, const char* pName);
// The block length of a counted opcode with n elements.
long long GetInsCountedLength(const InsOpcodeDesc& desc, long long n);
