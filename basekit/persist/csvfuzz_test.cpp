// Replays hostile CSV texts, and the inputs kept from fuzzing under
// basekit/persist/testdata/fuzz/csv/, through the CSV fuzz target's body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basekit/persist/csvfuzz_testhelper.h"
#include "platform/win/msgbox.h"

namespace fs = std::filesystem;

namespace {

// Writes each code unit low byte first, so u"a" becomes the bytes 61 00, after the mark FF FE when
// one is asked for. Surrogates are not checked, so a lone one goes into the input as it is.
std::string Utf16(const std::u16string& s, bool mark) {
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(CsvFuzzReplay, HostileTextsKeepEveryInvariant) {
    SetMessageBoxCapture(true);
    std::string manyRows;  // enough rows for the parallel parse
    // Every seventh row, starting with row 0, has a quoted CR LF inside its first cell, so a split
    // at line ends alone would cut that row in two.
    for (int i = 0; i < 1500; ++i) manyRows += (i % 7 == 0 ? "\"a\r\nb\",\"" : "x,") + std::to_string(i) + "\r\n";
    std::string manyBlankRows(1200, '\n');
    // The text with a zero inside is given its length of 5, because building it from the literal
    // alone would stop after one character.
    std::vector<std::string> inputs = {
        "",
        "a,b\r\nc",
        "\"never closed,\r\nstill open",
        "a\"b,c",
        "\"q\" tail",
        "\r\n\r\n,,\r\n",
        "  lead, \ttab,\"  kept\"",
        std::string("a\0b,c", 5),
        "\xEF\xBB\xBF" "x,\"y\"\"z\"",
        "\xEF\xBB\xBF\xC3\x28,\xF0\x28\x8C\x28",
        Utf16(u"a,b\r\n\"c\r\nd\"", true),
        Utf16(u"\xD800,\xDC00x", true),
        Utf16(u"\xE818\xFFD0,\x9518", true),
        Utf16(u"n,m", false),
        "\xC4\xE3\xBA\xC3,\xCA\xC0\r\n\x81\x30\x81\x30",
        "\x81,\xFF\xFF",
        manyRows,
        manyBlankRows,
    };
    for (const auto& e : fs::directory_iterator(fs::path(BASEKIT_PERSIST_TESTDATA) / "fuzz" / "csv")) {
        // Binary mode keeps CR LF pairs from being changed on the way in.
        std::ifstream in(e.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const std::string& input : inputs)
        EXPECT_EQ(RunCsvFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "")
            << input.size() << " bytes";
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
}

}  // namespace
