/*
 * Builds the bytes the record tests feed in and compare: packed chains, records made from an
 * opcode and a block, message payloads and flat copies of records.
 */
#include "protocol/record/insbuild_testhelper.h"

#include "basekit/serialize/flatpack.h"

Bytes PackBlock(const std::vector<PackedArray>& arrays) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    for (const PackedArray& a : arrays) pack.StoreRawArray(a.nElementSize, a.nCount ? a.data.data() : nullptr, a.nCount);
    int len = 0;
    auto* p = static_cast<const uint8_t*>(pack.GetStoreLinearArraysData(len));
    return Bytes(p, p + len);
}

CMotionCodeStruct* MakeIns(int op, const Bytes& block) {
    // Opcode, block length, then the block: 12 block bytes make 20 flat bytes with 12 at offset 4.
    Bytes flat(8 + block.size());
    const int32_t n = static_cast<int32_t>(block.size());
    std::memcpy(flat.data(), &op, 4);
    std::memcpy(flat.data() + 4, &n, 4);
    if (n) std::memcpy(flat.data() + 8, block.data(), block.size());
    // The caller owns the record.
    auto* ins = new CMotionCodeStruct;
    ins->TranslateFlatData2CurrentObject(flat.data());
    return ins;
}

Bytes Message55(int thread, int op, const Bytes& block) {
    Bytes m(16 + block.size());
    // n covers the opcode and length words too, so a 12-byte block gives n 20 and len 12.
    const int32_t n = static_cast<int32_t>(8 + block.size()), len = static_cast<int32_t>(block.size());
    std::memcpy(m.data(), &thread, 4);
    std::memcpy(m.data() + 4, &n, 4);
    std::memcpy(m.data() + 8, &op, 4);
    std::memcpy(m.data() + 12, &len, 4);
    if (len) std::memcpy(m.data() + 16, block.data(), block.size());
    return m;
}

Bytes FlatOf(CMotionCodeStruct* pIns) {
    CMotionCodeFlatForm flat(pIns);
    auto* p = static_cast<const uint8_t*>(flat.GetData());
    return Bytes(p, p + flat.GetLength());
}
