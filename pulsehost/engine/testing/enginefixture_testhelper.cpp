#include "pulsehost/engine/testing/enginefixture_testhelper.h"

#include "basekit/containers/mystringw.h"
#include "platform/win/utf8codec.h"

std::string EngineTest::Utf8(const std::u16string& s) {
    // UTF-16 to UTF-8 for readable failure messages and comparisons.
    std::string out;
    utf8codec::Encode(s.data(), s.data() + s.size(), [&out](char c) { out += c; });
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
