// Damaged copies of a stored file, for the damage sweeps of its readers:
// every truncation, copies with one byte changed and copies with a few
// bytes overwritten; copies with absurd values in its numbers.
#pragma once

#include <cctype>
#include <initializer_list>
#include <random>
#include <string>

namespace zrtest {

// Calls f with each damaged copy of good (not empty): first its good.size()
// truncations, then copies with one byte changed (flips < 0: one at every
// offset in turn, else that many at seeded offsets), then mutations copies
// with one to eight bytes overwritten at seeded offsets. The seed fixes every
// choice, so a failing copy comes back in the next run.
template <class F>
void ForEachDamagedCopy(const std::string& good, unsigned seed, int flips, int mutations, F&& f) {
    std::mt19937 rng(seed);
    for (size_t len = 0; len < good.size(); ++len) f(good.substr(0, len));
    const size_t count = flips < 0 ? good.size() : static_cast<size_t>(flips);
    for (size_t k = 0; k < count; ++k) {
        std::string b = good;
        const size_t at = flips < 0 ? k : rng() % b.size();
        b[at] = static_cast<char>(b[at] ^ (1 + rng() % 255));
        f(b);
    }
    for (int k = 0; k < mutations; ++k) {
        std::string b = good;
        for (int m = 1 + static_cast<int>(rng() % 8); m > 0; --m) b[rng() % b.size()] = static_cast<char>(rng());
        f(b);
    }
}

// Calls f with copies of a text file in which one number (a run of digits
// and points that does not follow a digit) is replaced by one of values: for
// each number in turn, each value in turn.
template <class F>
void ForEachNumberReplaced(const std::string& text, std::initializer_list<const char*> values, F&& f) {
    auto digit = [&text](size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    for (size_t at = 0; at < text.size(); ++at) {
        if (!digit(at) || (at > 0 && digit(at - 1))) continue;
        size_t to = at;
        while (to < text.size() && (digit(to) || text[to] == '.')) ++to;
        for (const char* v : values) f(text.substr(0, at) + v + text.substr(to));
    }
}

// Calls f with copies of a table file (rows ending in CR LF) in which the
// rest of a row after one of its ',' is replaced by one of values: for each
// value in turn, each ',' in turn.
template <class F>
void ForEachTableValueReplaced(const std::string& table, std::initializer_list<const char*> values, F&& f) {
    for (const char* v : values)
        for (size_t pos = table.find(','); pos != std::string::npos; pos = table.find(',', pos + 1)) {
            size_t end = table.find('\r', pos);
            if (end == std::string::npos) end = table.size();
            f(table.substr(0, pos + 1) + v + table.substr(end));
        }
}

}  // namespace zrtest
