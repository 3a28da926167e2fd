// Replays damaged and well-formed received groups through the group fuzz
// target's body.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/net/hugepackgroupfuzz_testhelper.h"

namespace {

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::string Record(int32_t type, const std::string& data) {
    return U32(static_cast<uint32_t>(data.size() + 8)) + U32(static_cast<uint32_t>(type)) + data;
}

std::string Group(uint32_t count, const std::string& body, int lengthDelta = 0, uint64_t marker = kGroupMarker) {
    std::string head = U32(static_cast<uint32_t>(16 + body.size() + lengthDelta)) + U32(count);
    head.append(reinterpret_cast<const char*>(&marker), 8);
    return head + body;
}

TEST(HugePackGroupFuzzReplay, DamagedAndWellFormedGroupsKeepEveryInvariant) {
    const std::string two = Record(3, "abc") + Record(3, "");
    const std::vector<std::string> inputs = {
        "",
        std::string(15, '\0'),
        Group(0, ""),
        Group(2, two),
        Group(2, Record(3, "abc") + Record(4, "de")),
        Group(1, two),                           // records past the count
        Group(3, two),                           // count past the records
        Group(2, two, 1),                        // length field off by one
        Group(2, two, 0, kGroupMarker + 1),      // wrong marker
        Group(1, U32(7) + U32(1) + "xxxxx"),     // record shorter than its header
        Group(1, U32(0xFFFFFFF8u) + U32(1)),     // record length wrapping the offset
        Group(0xFFFFFFFFu, two),                 // count far past the records
    };
    for (const std::string& input : inputs)
        EXPECT_EQ(RunHugePackGroupFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "")
            << input.size() << " bytes";
}

}  // namespace
