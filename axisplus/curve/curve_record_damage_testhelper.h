// Test helper: damaged forms of a curve's table text for the replay sweeps.
//
// Edited copies of a record: one to three edits each, of a random byte, a
// number put in place of the digits at an offset (non-finite, negative,
// beyond 32 bits, absurdly large), a line doubled or a line dropped.
#pragma once

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "axisplus/curve/curve_edit.h"

namespace curve_test {

// The line around offset at: [from, to), its line end included.
inline std::pair<size_t, size_t> LineAround(const std::string& t, size_t at) {
    const size_t nl = at == 0 ? std::string::npos : t.rfind('\n', at - 1);
    const size_t end = t.find('\n', at);
    return {nl == std::string::npos ? 0 : nl + 1, end == std::string::npos ? t.size() : end + 1};
}

inline std::vector<std::string> EditedRecords(const std::string& base, std::mt19937& rng, int count) {
    const char* const numbers[] = {"nan", "inf", "-inf", "1e308", "-1", "2147483647", "4294967296", "99999999"};
    std::vector<std::string> out;
    for (int c = 0; c < count; ++c) {
        std::string t = base;
        for (int e = 1 + static_cast<int>(rng() % 3); e > 0 && !t.empty(); --e) {
            const size_t at = rng() % t.size();
            const auto [from, to] = LineAround(t, at);
            switch (rng() % 4) {
                case 0: t[at] = static_cast<char>(rng()); break;
                case 1: {
                    size_t end = at;
                    while (end < t.size() && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '.')) ++end;
                    t.replace(at, end - at, numbers[rng() % (sizeof numbers / sizeof numbers[0])]);
                    break;
                }
                case 2: t.insert(from, t.substr(from, to - from)); break;
                default: t.erase(from, to - from); break;
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace curve_test
