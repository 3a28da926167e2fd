#include "pulsehost/engine/testing/enginefixture_testhelper.h"

#include "basekit/containers/mystringw.h"

std::string EngineTest::Utf8(const std::u16string& s) {
    // UTF-16 to UTF-8 for readable failure messages and comparisons.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Bytes Ints(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    return b;
}

Bytes IntPadDouble(int32_t a, double v) {
    Bytes b(16, 0);
    std::memcpy(b.data(), &a, 4);
    std::memcpy(b.data() + 8, &v, 8);
    return b;
}

Bytes IntIntDouble(int32_t a, int32_t c, double v) {
    Bytes b(16, 0);
    std::memcpy(b.data(), &a, 4);
    std::memcpy(b.data() + 4, &c, 4);
    std::memcpy(b.data() + 8, &v, 8);
    return b;
}

Bytes CondSymBlock(int32_t reg, double v, int32_t sym) {
    Bytes b(24, 0);
    std::memcpy(b.data(), &reg, 4);
    std::memcpy(b.data() + 8, &v, 8);
    std::memcpy(b.data() + 16, &sym, 4);
    return b;
}

Bytes GenSymBlock(int32_t sym) {
    Bytes b(16, 0);
    const int64_t generation = -1;
    std::memcpy(b.data(), &sym, 4);
    std::memcpy(b.data() + 8, &generation, 8);
    return b;
}
