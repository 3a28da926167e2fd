// Files for the curve-file tests: a scratch folder, JSON text written as the
// UTF-16LE files the routines read, and the files they write read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "axisplus/curve/curve_format.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/filetest_testhelper.h"

namespace curve_format_test {

inline std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned c = static_cast<unsigned char>(s[i]);
        unsigned cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1f;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0f;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xd800 + (cp >> 10));
            out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// A scratch folder removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "curvefmt_XXXXXX").string();
        m_path = mkdtemp(tmpl.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name) const { return (std::filesystem::path(m_path) / name).string(); }

private:
    std::string m_path;
};

// A path as the routines take it.
struct WPath {
    explicit WPath(const std::string& p) : m_text(Utf16(p)) {}
    const WCHAR* c() const { return m_text.c_str(); }
    std::u16string m_text;
};

// Writes the JSON text (UTF-8 in the source) as UTF-16LE, with or without its mark.
inline void WriteJson(const std::string& path, const std::string& json, bool bBom = true) {
    std::u16string text = Utf16(json);
    std::ofstream f(path, std::ios::binary);
    if (bBom) f.write("\xff\xfe", 2);
    for (char16_t c : text) {
        const char b[2] = {static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
        f.write(b, 2);
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The file's UTF-16 text without its byte-order mark.
inline std::u16string ReadText(const std::string& path) {
    return filetest::Utf16LeText(ReadBytes(path));
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline int Load(CCurve_Format& f, const std::string& path) { return LoadStructFromJsonFile(f, WPath(path).c()); }
inline int Save(CCurve_Format& f, const std::string& path) { return SaveStruct2JsonFile(f, WPath(path).c()); }

}  // namespace curve_format_test
