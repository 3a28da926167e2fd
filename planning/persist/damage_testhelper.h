// Test helper: damaged forms of a hash-store blob for the sweeps of the
// planning stores' readers.
//
// Every truncation, every byte turned over at every offset, a blob with a
// large tail, and a seeded set of mutations: random bytes, absurd 32-bit
// lengths and counts, and non-finite doubles. With seal, each damaged blob
// gets its head's length and checksum made right again, so the bytes get
// past the blob check and reach the records and the readers behind it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "basekit/hashstore/hashblobhead_testhelper.h"

namespace planning_test {

struct DamagedBlob {
    std::string what;
    std::vector<unsigned char> bytes;
};

inline std::vector<DamagedBlob> DamagedBlobs(const std::vector<unsigned char>& base, bool seal, unsigned seed,
                                             int count) {
    std::vector<DamagedBlob> out;
    auto add = [&](std::string what, std::vector<unsigned char> b) {
        if (seal) MakeHashBlobHeadConsistent(b.data(), b.size(), false);
        out.push_back({std::move(what), std::move(b)});
    };
    for (size_t n = 0; n < base.size(); ++n)
        add("cut to " + std::to_string(n), std::vector<unsigned char>(base.begin(), base.begin() + n));
    for (size_t at = 0; at < base.size(); ++at)
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::vector<unsigned char> b = base;
            b[at] ^= mask;
            add("byte " + std::to_string(at) + " ^ " + std::to_string(mask), std::move(b));
        }
    {
        std::vector<unsigned char> b = base;
        b.resize(base.size() + (1u << 16), 0xA5);
        add("64 KiB tail", std::move(b));
    }
    const uint32_t absurd[] = {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x40000000u, 0x10000u,
                               static_cast<uint32_t>(base.size()), static_cast<uint32_t>(base.size() + 1)};
    const double nonFinite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
    std::mt19937 rng(seed);
    for (int c = 0; c < count && base.size() >= 8; ++c) {
        std::vector<unsigned char> b = base;
        std::string what = "seeded " + std::to_string(c) + ":";
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            const unsigned kind = rng() % 3;
            if (kind == 0) {
                const size_t at = rng() % b.size();
                b[at] = static_cast<unsigned char>(rng());
                what += " byte " + std::to_string(at);
            } else if (kind == 1) {
                const size_t at = rng() % (b.size() - 3);
                const uint32_t v = absurd[rng() % (sizeof absurd / sizeof absurd[0])];
                std::memcpy(b.data() + at, &v, 4);
                what += " u32 " + std::to_string(v) + " at " + std::to_string(at);
            } else {
                const size_t at = rng() % (b.size() - 7);
                const double v = nonFinite[rng() % 3];
                std::memcpy(b.data() + at, &v, 8);
                what += " double " + std::to_string(v) + " at " + std::to_string(at);
            }
        }
        add(std::move(what), std::move(b));
    }
    return out;
}

}  // namespace planning_test
