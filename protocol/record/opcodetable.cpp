// The opcode table; see opcodetable.h. The rows are in opcodetable_data.inc.
#include "protocol/record/opcodetable.h"

#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
#include "protocol/record/opcodetable_data.inc"
}  // namespace

int InsValueTypeSize(EInsValueType type) {
    switch (type) {
        case EInsValueType::I32: return 4;
        case EInsValueType::F64: return 8;
        case EInsValueType::U8: return 1;
        case EInsValueType::I64: return 8;
        case EInsValueType::U16: return 2;
    }
    return 0;
}

const InsOpcodeDesc& GetInsOpcodeDesc(int nOpcode) {
    MY_ASSERT(nOpcode >= 0 && nOpcode < OP_INS_COUNT, AFormat("opcode %d outside 0..163", nOpcode).c_str());
    return kOpcodeTable[nOpcode];
}

const InsFieldDesc* FindInsField(const InsOpcodeDesc& desc, const char* pName) {
    for (int i = 0; i < desc.nFieldCount; ++i)
        if (std::strcmp(desc.pFields[i].pName, pName) == 0) return &desc.pFields[i];
    return nullptr;
}

const InsListDesc* FindInsList(const InsOpcodeDesc& desc, const char* pName) {
    for (int i = 0; i < desc.nListCount; ++i)
        if (std::strcmp(desc.pLists[i].pName, pName) == 0) return &desc.pLists[i];
    return nullptr;
}

long long GetInsCountedLength(const InsOpcodeDesc& desc, long long n) {
    return desc.nFixedLength + n * desc.nCountElementSize;
}
