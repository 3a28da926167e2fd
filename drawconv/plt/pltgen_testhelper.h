// Writes PLT streams from a seed for the tests, the fuzzer's seeds and the
// benchmark: plots of pen moves, pen and line-type changes, arcs and circles,
// optionally mixed with broken commands (bad numbers, wrong counts, unknown
// mnemonics, lower-case text, control bytes, commands cut short).
#pragma once

#include <cstdint>
#include <random>
#include <string>

struct PltGenOptions {
    size_t nTargetBytes = 4096;  // the stream ends after the plot that passes it
    bool bBroken = false;        // mix in broken commands
    int nMinPairs = 1;           // pairs per PD/PU/PA
    int nMaxPairs = 8;
    bool bLineEnds = true;       // CR LF after some commands
    bool bOnePlot = false;       // one IN at the start and no plot ends
};

inline std::string GeneratePlt(uint32_t seed, const PltGenOptions& opt = {}) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto number = [&]() {
        const int whole = pick(-20000, 20000);
        std::string text = std::to_string(whole);
        if (pick(0, 3) == 0) {
            text += '.';
            text += std::to_string(pick(0, 999));
        }
        return text;
    };
    std::string out;
    if (opt.bOnePlot) out += "IN;";
    while (out.size() < opt.nTargetBytes) {
        if (!opt.bOnePlot) out += "IN;";
        const int commands = pick(5, 60);
        for (int i = 0; i < commands; ++i) {
            const int kind = pick(0, 19);
            if (kind < 10) {
                static const char* const moves[] = {"PD", "PU", "PA"};
                out += moves[pick(0, 2)];
                const int pairs = pick(opt.nMinPairs, opt.nMaxPairs);
                for (int p = 0; p < pairs; ++p) {
                    out += p == 0 ? "" : ",";
                    out += number();
                    out += ',';
                    out += number();
                }
                out += ";";
            } else if (kind < 12) {
                out += "SP";
                out += std::to_string(pick(0, 8));
                out += ';';
            } else if (kind < 14) {
                const int form = pick(0, 2);
                out += "LT";
                if (form != 0) out += std::to_string(pick(-8, 8));
                if (form == 2) {
                    out += ',';
                    out += std::to_string(pick(1, 20));
                }
                out += ';';
            } else if (kind < 16) {
                out += "AA";
                out += number();
                out += ',';
                out += number();
                out += ',';
                out += std::to_string(pick(-360, 360));
                if (pick(0, 1)) {
                    out += ',';
                    out += std::to_string(pick(1, 5));
                }
                out += ';';
            } else if (kind < 18) {
                out += "CI";
                out += std::to_string(pick(1, 500));
                out += ';';
            } else if (opt.bBroken) {
                static const char* const broken[] = {
                    "PD10,,20;", "PA1;",   "LT9;",      "SP1,2;",   "QQ1;",  "pd10,10;", "PA0,1e40PU;",
                    "PD1e2;",    "IN2;",   "\x1b.(",    "\x1b.X;",  "PE\x01;", "AA1,2;", "CI;",
                    "PD1.5.5;",  "\x1b%9", "PA-,-;",    "PU\r\n;"};
                out += broken[pick(0, static_cast<int>(sizeof(broken) / sizeof(broken[0])) - 1)];
                if (pick(0, 3) == 0) out.push_back(static_cast<char>(pick(0, 255)));
            } else {
                out += "PA";
                out += number();
                out += ',';
                out += number();
                out += ';';
            }
            if (opt.bLineEnds && pick(0, 9) == 0) out += "\r\n";
        }
        if (!opt.bOnePlot) out += pick(0, 4) == 0 ? "SP0;" : "PG;";
    }
    return out;
}
