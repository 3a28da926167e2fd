// The planning library's random generator: MT19937 (the sequence of
// std::mt19937, init_genrand seeding), made lazily. The library reseeds its
// generators very often (every inverse solve, every pass and node of a
// search) and then draws a handful of numbers: std::mt19937 computes all 624
// words of the seeded state and twists all 624 on the first draw. Here the
// seeded words are made only as far as a twisted word needs them and the
// words are twisted one by one as they are drawn, so a reseed and a few
// draws cost some 400 steps instead of 1,248. The first draw still needs
// seeded word 397, a chain of 397 dependent steps from the seed; the
// library's seeds are mostly small (drawn below 100,010, column numbers,
// 5489), so word 396 of each seed below kSeedWordSeeds is kept in one table
// of the process once made, and a reseed with a kept word makes the words
// from 396 on from it (a second chain beside the one from word 0) instead of
// stepping there. The values drawn are the same, in the same order, as
// std::mt19937's.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

namespace planninggenerator_detail {
// Seeds below this count have their word 396 kept in the process's table.
constexpr uint32_t kSeedWordSeeds = 1u << 17;
// The kept word 396 of seed s (< kSeedWordSeeds) in the low 32 bits with
// bit 32 set, or 0 while none is kept. Safe on any thread.
uint64_t SeedWordFind(uint32_t s);
void SeedWordKeep(uint32_t s, uint32_t word);
}  // namespace planninggenerator_detail

class PlanningGenerator {
public:
    using result_type = std::mt19937::result_type;
    static constexpr result_type default_seed = 5489u;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    PlanningGenerator() { seed(default_seed); }
    explicit PlanningGenerator(result_type s) { seed(s); }
    // A copy takes the words made so far, not the whole state: the searches
    // set a thread's generator aside and back around every parallel loop,
    // a few dozen words after a reseed.
    PlanningGenerator(const PlanningGenerator& o) { CopyFrom(o); }
    PlanningGenerator& operator=(const PlanningGenerator& o) {
        if (this != &o) CopyFrom(o);
        return *this;
    }

    void seed(result_type s) {
        m_x[0] = static_cast<uint32_t>(s);
        m_made = 1;
        m_farMade = 0;
        m_seed = static_cast<uint32_t>(s);
        if (m_seed < planninggenerator_detail::kSeedWordSeeds) {
            const uint64_t kept = planninggenerator_detail::SeedWordFind(m_seed);
            if (kept != 0) {
                m_x[kFar] = static_cast<uint32_t>(kept);
                m_farMade = kFar + 1;
            }
        }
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
    static constexpr int kFar = kM - 1;  // the kept word's index

    static uint32_t NextWord(uint32_t prev, int i) {
        return 1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
    }

    // The seeded words up to index i. With a kept word 396 the words from 396
    // on are its chain and the first chain stops below it; without, the first
    // chain makes them all and keeps word 396 for the seed when it passes it.
    void MakeThrough(int i) {
        if (m_farMade > 0 && i >= kFar) {
            for (; m_farMade <= i; ++m_farMade) m_x[m_farMade] = NextWord(m_x[m_farMade - 1], m_farMade);
            return;
        }
        if (m_made > i) return;
        const bool keep =
            m_farMade == 0 && m_made <= kFar && i >= kFar && m_seed < planninggenerator_detail::kSeedWordSeeds;
        for (; m_made <= i; ++m_made) m_x[m_made] = NextWord(m_x[m_made - 1], m_made);
        if (keep) planninggenerator_detail::SeedWordKeep(m_seed, m_x[kFar]);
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

    // The words read from here on are the ones made (a word is made before
    // it is twisted or drawn): m_x[0 .. m_made - 1] and, with a kept word,
    // m_x[396 .. m_farMade - 1].
    void CopyFrom(const PlanningGenerator& o) {
        m_made = o.m_made;
        m_farMade = o.m_farMade;
        m_seed = o.m_seed;
        m_p = o.m_p;
        m_twisted = o.m_twisted;
        std::memcpy(m_x, o.m_x, sizeof(uint32_t) * static_cast<size_t>(m_made));
        if (m_farMade > kFar)
            std::memcpy(m_x + kFar, o.m_x + kFar, sizeof(uint32_t) * static_cast<size_t>(m_farMade - kFar));
    }

    // Every word made and the current block twisted wholly: the state of
    // std::mt19937 at the same point.
    void Complete() {
        MakeThrough(kFar - 1);
        MakeThrough(kN - 1);
        if (m_p < kN) TwistThrough(kN - 1);
    }

    uint32_t m_x[kN];
    int m_made;     // seeded words made: m_x[0 .. m_made - 1]
    int m_farMade;  // 0, or with a kept word 396: m_x[396 .. m_farMade - 1] made from it
    uint32_t m_seed;
    int m_p;        // next word to draw; kN: the next draw twists a new block
    int m_twisted;  // words of the current block twisted: m_x[0 .. m_twisted - 1]
};
