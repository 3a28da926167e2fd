// The instruction text formatter; see insdisp.h.
#include "protocol/record/insdisp.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/insvalidator.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/record/opcodetable.h"

// Static storage starts as null pointers, which GetDispFun passes on as no formatter. Relaxed
// order is enough because a slot holds nothing but the address of a function; no other data is
// published through it.
std::atomic<CGenerateMotionCodeProcessInstructionDisp::InsDispFun> CGenerateMotionCodeProcessInstructionDisp::m_pDispTable[164];

// op is a constant in each expansion, so a generated formatter is tied to one route. The run code
// goes to DispRunCode because its mnemonic depends on the decoded property; the others are
// formatted from the opcode table.
#define ZR_INS(op, name)                                                                        \
    int CGenerateMotionCodeProcessInstructionDisp::INS_##name##_Disp(CMotionCodeStruct* pIns,   \
                                                                     CMyStringW& text) {        \
        return op == OP_TILL_INTERPOLATION_S_AFTER_END ? DispRunCode(pIns, text)                 \
                                                       : DispByTable(op, pIns, text);           \
    }
#include "protocol/record/insnames.inc"

void CGenerateMotionCodeProcessInstructionDisp::InitDispTable() {
#define ZR_INS(op, name) m_pDispTable[op].store(&INS_##name##_Disp, std::memory_order_relaxed);
#include "protocol/record/insnames.inc"
}

CGenerateMotionCodeProcessInstructionDisp::InsDispFun CGenerateMotionCodeProcessInstructionDisp::GetDispFun(
    int nOpcode) {
    if (nOpcode < 0 || nOpcode >= OP_INS_COUNT) return nullptr;
    return m_pDispTable[nOpcode].load(std::memory_order_relaxed);
}

int CGenerateMotionCodeProcessInstructionDisp::GetInstructionText(CMotionCodeStruct* pIns, CMyStringW& text) {
    InsDispFun fun = GetDispFun(pIns->m_nInsType);
    // Null covers both an opcode out of range and a table not yet filled, so without InitDispTable
    // even a known opcode reads as unknown.
    if (!fun) {
        text = AFormat("UNKNOWN_INSTRUCTION(opcode:%d)", pIns->m_nInsType).c_str();
        return 0;
    }
    return fun(pIns, text);
}

namespace {
// Offsets are in bytes, so the caller needs no typed pointer. %f writes six decimals: 12.5 becomes
// 12.500000.
std::string FormatValue(const void* p, int offset, EInsValueType type) {
    switch (type) {
        case EInsValueType::I32: return AFormat("%d", ReadInsValue<int>(p, offset));
        case EInsValueType::U8: return AFormat("%d", static_cast<int>(ReadInsValue<uint8_t>(p, offset)));
        case EInsValueType::U16: return AFormat("%d", static_cast<int>(ReadInsValue<uint16_t>(p, offset)));
        case EInsValueType::F64: return AFormat("%f", ReadInsValue<double>(p, offset));
        case EInsValueType::I64: return AFormat("%lld", static_cast<long long>(ReadInsValue<int64_t>(p, offset)));
    }
    return std::string();
}

// Every element followed by a comma.
std::string FormatList(const void* first, int count, int stride, EInsValueType type) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += FormatValue(first, i * stride, type);
        out += ',';
    }
    return out;
}
}  // namespace

int CGenerateMotionCodeProcessInstructionDisp::DispByTable(int nOpcode, CMotionCodeStruct* pIns, CMyStringW& text) {
    const InsOpcodeDesc& desc = GetInsOpcodeDesc(nOpcode);
    text.Empty();
    InsPackedView view;
    // The opcode is compared first because a formatter can be called directly with a record of
    // another opcode, whose block must not be read by this layout.
    bool sound = pIns->m_nInsType == nOpcode &&
                 ValidateInsBlock(nOpcode, pIns->m_pInsData, pIns->m_nInsDataLen, nullptr) == 1;
    if (sound && desc.eKind == EInsKind::Packed)
        sound = DecodeInsPackedBlock(nOpcode, pIns->m_pInsData, pIns->m_nInsDataLen, view, nullptr) == 1;
    if (!sound) {
        text = AFormat("%s(invalid argument block)", desc.pName).c_str();
        return 0;
    }
    const unsigned char* block = pIns->m_pInsData;
    // Field offsets count from the header array in a packed chain and from the block start
    // otherwise.
    const unsigned char* fieldBase = desc.eKind == EInsKind::Packed ? view.pHeader : block;
    // Walk the pattern: literal text is copied; each conversion takes the
    // field or list whose name stands before its colon.
    const char* pattern = desc.pPattern;
    std::string line;
    for (const char* c = pattern; *c; ++c) {
        if (*c != '%' || !c[1]) {
            line += *c;
            continue;
        }
        const char conv = c[1];
        ++c;
        // c now stands on the conversion letter. In SGO(nAxisID:%d the letter is at 13, so nameEnd
        // is 11, the colon, and the walk back stops at 4, just after the bracket: the name is
        // nAxisID.
        const char* nameEnd = c - 2;  // the ':' before '%'
        const char* nameStart = nameEnd;
        while (nameStart > pattern && (std::isalnum(static_cast<unsigned char>(nameStart[-1])) || nameStart[-1] == '_'))
            --nameStart;
        const std::string name(nameStart, nameEnd);
        if (const InsFieldDesc* field = FindInsField(desc, name.c_str())) {
            // The table's type picks the format here; the letter in the pattern is not consulted.
            line += FormatValue(fieldBase, field->nOffset, field->eType);
            continue;
        }
        const InsListDesc* list = FindInsList(desc, name.c_str());
        if (!list) continue;  // the table names every placeholder (checked by the tests)
        // The place in desc.pLists is also the index into the view's lists and counts.
        const int index = static_cast<int>(list - desc.pLists);
        const void* first;
        int count, stride;
        // A counted block has one count for its lists, and its stride may step over other members
        // of an element. A packed list has its own count and lies without gaps.
        if (desc.eKind == EInsKind::Counted) {
            first = block + list->nOffset;
            count = ReadInsValue<int>(block, desc.nCountOffset);
            stride = list->nStride;
        } else {
            first = view.pLists[index];
            count = view.nCounts[index];
            stride = InsValueTypeSize(list->eType);
        }
        if (list->eType == EInsValueType::U16) {
            // The message text itself, up to its terminating zero.
            text.Append(CMyStringW(line.c_str()));
            // line was flushed before the message text so that the pieces keep the pattern's
            // order; without the clear it would appear twice.
            line.clear();
            std::u16string units(static_cast<size_t>(count), u'\0');
            if (count) std::memcpy(units.data(), first, static_cast<size_t>(count) * 2);
            text.Append(units.c_str());
        } else if (conv == 'd' && list->nCountA == kInsCountOne) {
            // A list fixed at one element prints as a plain value, without the trailing comma.
            line += FormatValue(first, 0, list->eType);
        } else {
            line += FormatList(first, count, stride, list->eType);
        }
    }
    text.Append(CMyStringW(line.c_str()));
    return 1;
}

int CGenerateMotionCodeProcessInstructionDisp::DispRunCode(CMotionCodeStruct* pIns, CMyStringW& text) {
    const CInterpolationProperty* property = pIns->GetRunCodeProperty();
    if (!property) {
        text = "TILL_INTERPOLATION_S_AFTER_END(invalid argument block)";
        return 0;
    }
    // Each choice has exactly one %d, matching the single argument of AFormat below. Kinds other
    // than point list and line keep this default.
    const char* pattern = "TILL_INTERPOLATION_S_AFTER_END(UserID:%d)";
    if (property->m_nInstructionKind == CInterpolationProperty::kKindPointList)
        pattern = "TILL_INTERPOLATION_S(UserID:%d)";
    else if (property->m_nInstructionKind == CInterpolationProperty::kKindLine)
        pattern = "TILL_INTERPOLATION_LINE(UserID:%d)";
    text = AFormat(pattern, property->nUserDefineLineID).c_str();
    return 1;
}
