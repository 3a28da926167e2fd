// Test helpers: building argument blocks, records and message-55 payloads.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "protocol/record/insblocks.h"
#include "protocol/record/motioncodestruct.h"

using Bytes = std::vector<uint8_t>;

// One array of a packed chain: element size, count and the element bytes.
struct PackedArray {
    int nElementSize;
    int nCount;
    Bytes data;
};
template <typename T>
PackedArray PackOf(std::initializer_list<T> values) {
    PackedArray a{static_cast<int>(sizeof(T)), static_cast<int>(values.size()), {}};
    for (const T& v : values) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        a.data.insert(a.data.end(), p, p + sizeof(T));
    }
    return a;
}
template <typename T>
PackedArray PackStruct(const T& value) {
    PackedArray a{static_cast<int>(sizeof(T)), 1, Bytes(sizeof(T))};
    std::memcpy(a.data.data(), &value, sizeof(T));
    return a;
}
// The chain of the arrays, as the flat-pack writer builds it.
Bytes PackBlock(const std::vector<PackedArray>& arrays);

template <typename T>
Bytes BlockOf(const T& value) {
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}
// A counted block: the head values (int32 each), then the elements.
template <typename E>
Bytes CountedBlock(std::initializer_list<int32_t> head, std::initializer_list<E> elements) {
    Bytes b;
    for (int32_t v : head) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    for (const E& v : elements) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof(E));
    }
    return b;
}

// A new record of opcode op holding a copy of block.
CMotionCodeStruct* MakeIns(int op, const Bytes& block = {});
template <typename T>
CMotionCodeStruct* MakeInsOf(int op, const T& value) {
    return MakeIns(op, BlockOf(value));
}
// The payload of message 55 for one record.
Bytes Message55(int thread, int op, const Bytes& block);
// The flat form of a record, copied.
Bytes FlatOf(CMotionCodeStruct* pIns);
