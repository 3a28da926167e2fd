// Replays the inputs kept from fuzzing, and the corpus in every chunk
// pattern, through the fuzz target's body.
#include <gtest/gtest.h>

#include "drawconv/plt/hpglfuzz_testhelper.h"
#include "platform/win/msgbox.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(HpglFuzzReplay, KeptInputsAndTheCorpusKeepEveryInvariant) {
    TempFolder dir;
    // An empty path must stop the test here: the record folder would become a relative "rec", and
    // RunHpglFuzzInput deletes what that folder holds after the input.
    ASSERT_FALSE(dir.Path().empty());
    SetMessageBoxCapture(true);
    std::vector<std::string> inputs;
    for (const auto& e : fs::directory_iterator(fs::path(DRAWCONV_TESTDATA) / "fuzz" / "hpgl"))
        inputs.push_back(ReadBytes(e.path()));
    // Checked before the corpus is added, since the corpus inputs would otherwise hide an empty
    // fuzz folder.
    ASSERT_FALSE(inputs.empty());
    for (const auto& e : fs::directory_iterator(fs::path(DRAWCONV_TESTDATA) / "plt")) {
        if (e.path().extension() != ".plt") continue;
        const std::string body = ReadBytes(e.path());
        // The prepended byte takes the place of a fuzz input's first byte, which picks the chunk
        // sizes by its value modulo 5: 0 hands out 1200 bytes at a time, 3 a seeded random
        // sequence, 4 a sequence with empty reads.
        for (char pattern : {'\0', '\1', '\2', '\3', '\4', '\x4f'}) inputs.push_back(pattern + body);
    }
    for (const std::string& input : inputs) {
        EXPECT_EQ(RunHpglFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                   (dir.Path() / "rec").string()),
                  "")
            << input.substr(0, 80);
    }
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
}

}  // namespace
