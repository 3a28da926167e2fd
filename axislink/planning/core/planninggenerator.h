// The planning library's random generator: MT19937 (the sequence of
// std::mt19937, init_genrand seeding), made lazily. The library reseeds its
// generators very often (every inverse solve, every pass and node of a
// search) and then draws a handful of numbers: std::mt19937 computes all 624
// words of the seeded state and twists all 624 on the first draw. Here the
// seeded words are made only as far as a twisted word needs them and the
// words are twisted one by one as they are drawn, so a reseed and a few
// draws cost some 400 steps instead of 1,248. The values drawn are the
// same, in the same order, as std::mt19937's.
#pragma once

#include <cstdint>
#include <random>

class PlanningGenerator {
public:
    using result_type = std::mt19937::result_type;
    static constexpr result_type default_seed = 5489u;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    PlanningGenerator() { seed(default_seed); }
    explicit PlanningGenerator(result_type s) { seed(s); }

    void seed(result_type s) {
        m_x[0] = static_cast<uint32_t>(s);
        m_made = 1;
        m_p = kN;  // the next draw begins a twist
        m_twisted = kN;
    }

    result_type operator()() {
        if (m_p >= kN) {
            m_p = 0;
            m_twisted = 0;
        }
        if (m_p >= m_twisted) TwistThrough(m_p);
        uint32_t z = m_x[m_p++];
        z ^= z >> 11;
        z ^= (z << 7) & 0x9d2c5680u;
        z ^= (z << 15) & 0xefc60000u;
        z ^= z >> 18;
        return z;
    }

    void discard(unsigned long long n) {
        for (; n > 0; --n) (*this)();
    }

    // Equal when both give the same values from here on.
    friend bool operator==(const PlanningGenerator& a, const PlanningGenerator& b) {
        PlanningGenerator x = a, y = b;
        x.Complete();
        y.Complete();
        if (x.m_p != y.m_p) return false;
        for (int i = 0; i < kN; ++i)
            if (x.m_x[i] != y.m_x[i]) return false;
        return true;
    }
    friend bool operator!=(const PlanningGenerator& a, const PlanningGenerator& b) { return !(a == b); }

private:
    static constexpr int kN = 624, kM = 397;

    // The seeded words up to index i.
    void MakeThrough(int i) {
        for (; m_made <= i; ++m_made) {
            const uint32_t prev = m_x[m_made - 1];
            m_x[m_made] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32_t>(m_made);
        }
    }

    // Twists the words of the current block up to index i, in the order and
    // with the operands of the whole-block twist.
    void TwistThrough(int i) {
        for (; m_twisted <= i; ++m_twisted) {
            const int k = m_twisted;
            const int next = k + 1 < kN ? k + 1 : 0;  // word 623 takes the new word 0
            const int far = k < kN - kM ? k + kM : k - (kN - kM);
            if (k + 1 < kN) MakeThrough(next);
            if (k < kN - kM) MakeThrough(far);
            const uint32_t y = (m_x[k] & 0x80000000u) | (m_x[next] & 0x7fffffffu);
            m_x[k] = m_x[far] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
        }
    }

    // Every word made and the current block twisted wholly: the state of
    // std::mt19937 at the same point.
    void Complete() {
        MakeThrough(kN - 1);
        if (m_p < kN) TwistThrough(kN - 1);
    }

    uint32_t m_x[kN];
    int m_made;     // seeded words made: m_x[0 .. m_made - 1]
    int m_p;        // next word to draw; kN: the next draw twists a new block
    int m_twisted;  // words of the current block twisted: m_x[0 .. m_twisted - 1]
};
