// The seed and the case count of a seeded test.
//
// One pair of variables serves every seeded (property) test: ZR_TEST_SEED
// replaces the test's seed and ZR_TEST_COUNT its number of cases, for a
// longer run or the replay of a failure. While the object lives, every
// failure of the test prints the pair that replays it, e.g.
//     ZR_TEST_SEED=5489 ZR_TEST_COUNT=300
// A variable that is not a whole number fails the test and leaves the default.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zr_test {

class TestSeed {
public:
    // defaultSeed and defaultCount: the values of the normal run. A seeded test
    // without a case count passes any count and ignores Count().
    TestSeed(unsigned defaultSeed, int defaultCount, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : m_seed(static_cast<unsigned>(Read("ZR_TEST_SEED", defaultSeed, 0xffffffffull))),
          m_count(static_cast<int>(Read("ZR_TEST_COUNT", static_cast<unsigned long long>(defaultCount), 0x7fffffffull))),
          m_trace(file, line, "ZR_TEST_SEED=" + std::to_string(m_seed) + " ZR_TEST_COUNT=" + std::to_string(m_count)) {}

    unsigned Seed() const { return m_seed; }
    int Count() const { return m_count; }

private:
    static unsigned long long Read(const char* name, unsigned long long fallback, unsigned long long max) {
        const char* text = std::getenv(name);
        if (text == nullptr || *text == 0) return fallback;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (*end != 0 || errno != 0 || value > max || *text == '-') {
            ADD_FAILURE() << name << "=\"" << text << "\" is not a whole number up to " << max;
            return fallback;
        }
        return value;
    }

    unsigned m_seed;
    int m_count;
    testing::ScopedTrace m_trace;
};

}  // namespace zr_test
