// The fate of datagrams on an unreliable network, for test relays: lost,
// passed once or twice, the two of a pair swapped, all of them late.
//
// A relay hands every datagram it receives to Arrive with the stream it
// belongs to (a direction, a kind of packet: any small number) and sends
// what Due gives back when it is due. Whether datagram n of a stream is
// lost or doubled depends only on the seed, the stream and n, never on how
// the streams interleave or on the clock; the clock sets only when a
// datagram leaves (delayMs after its arrival). With swapPairs, datagrams
// 2k and 2k + 1 of a stream leave in the other order: 2k waits for 2k + 1
// to arrive (lost or not).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zrtest {

struct LossyRules {
    int lossPercent = 0;       // chance that a datagram is lost
    int duplicatePercent = 0;  // chance that one not lost leaves twice
    bool swapPairs = false;    // pairs leave in the other order
    int delayMs = 0;           // every datagram is held this long
};

class LossyDatagrams {
public:
    struct Datagram {
        int stream;
        std::string bytes;
    };

    LossyDatagrams(unsigned seed, const LossyRules& rules) : m_seed(seed), m_rules(rules) {}

    void Arrive(int stream, const std::string& bytes) {
        Stream& s = m_streams[stream];
        const uint64_t n = s.count++;
        const bool lost = Chance(stream, n, 0) < m_rules.lossPercent;
        const bool twice = Chance(stream, n, 1) < m_rules.duplicatePercent;
        std::vector<std::string> out;
        if (!lost) {
            out.push_back(bytes);
            if (twice) out.push_back(bytes);
        }
        if (m_rules.swapPairs) {
            if (n % 2 == 0) {
                s.held = out;  // the first of its pair: waits for the second
                return;
            }
            out.insert(out.end(), s.held.begin(), s.held.end());
            s.held.clear();
        }
        const long long due = NowMs() + m_rules.delayMs;
        for (auto& b : out) m_late.push_back({due, {stream, std::move(b)}});
    }

    // The datagrams whose time has come, in the order they leave.
    std::vector<Datagram> Due() {
        std::vector<Datagram> out;
        const long long now = NowMs();
        while (!m_late.empty() && m_late.front().first <= now) {
            out.push_back(std::move(m_late.front().second));
            m_late.pop_front();
        }
        return out;
    }

private:
    struct Stream {
        uint64_t count = 0;
        std::vector<std::string> held;
    };

    // 0 .. 99 from the seed, the stream, the datagram's number and the question asked.
    int Chance(int stream, uint64_t n, int what) const {
        uint64_t x = (static_cast<uint64_t>(m_seed) << 32) ^ (static_cast<uint64_t>(stream) << 48) ^ (n << 2) ^
                     static_cast<uint64_t>(what);
        // splitmix64
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        return static_cast<int>(x % 100);
    }

    static long long NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    unsigned m_seed;
    LossyRules m_rules;
    std::map<int, Stream> m_streams;
    std::deque<std::pair<long long, Datagram>> m_late;
};

}  // namespace zrtest
