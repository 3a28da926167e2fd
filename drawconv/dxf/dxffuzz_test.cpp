// Replays the inputs kept from fuzzing the DXF reader, the corpus and
// generated hostile drawings through the fuzz target's body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "drawconv/dxf/dxfcbfuzz_testhelper.h"
#include "drawconv/dxf/dxffuzz_testhelper.h"
#include "drawconv/dxf/dxfgen_testhelper.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings and control bytes as stored, so the replay sees the exact input.
// A file that cannot be opened gives an empty string, which is then replayed as an empty input.
std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(DxfFuzzReplay, KeptInputsCorpusAndGeneratedDrawingsKeepEveryInvariant) {
    std::vector<std::string> inputs;
    for (const char* folder : {"fuzz/dxf", "dxf"}) {
        const fs::path dir = fs::path(DRAWCONV_TESTDATA) / folder;
        // directory_iterator would throw on a missing folder.
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() != ".expected" && e.path().extension() != ".py")
                inputs.push_back(ReadFileBytes(e.path()));
    }
    for (unsigned seed = 100; seed < 140; ++seed) inputs.push_back(GenerateDxf(seed, 40, true));
    // The generated drawings are exactly 40, so this passes only when the folders gave at least
    // one file; a wrong test data path fails here instead of passing quietly.
    ASSERT_GT(inputs.size(), 40u);
    for (const std::string& input : inputs)
        EXPECT_EQ(RunDxfFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "")
            << input.substr(0, 80);
}

}  // namespace

namespace {

TEST(DxfCallbackFuzzReplay, KeptAndRandomCallbackSequencesKeepEveryInvariant) {
    std::vector<std::string> inputs;
    const fs::path dir = fs::path(DRAWCONV_TESTDATA) / "fuzz" / "dxfcb";
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir)) inputs.push_back(ReadFileBytes(e.path()));
    // The constant seed makes each run replay the same 300 sequences, of 64 to 2063 bytes each.
    std::mt19937 rng(20261219);
    for (int i = 0; i < 300; ++i) {
        std::string bytes(64 + rng() % 2000, '\0');
        // The cast keeps the low byte of each 32-bit draw, so every byte value can occur.
        for (char& c : bytes) c = static_cast<char>(rng());
        inputs.push_back(bytes);
    }
    for (const std::string& input : inputs)
        EXPECT_EQ(RunDxfCallbackFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "");
}

}  // namespace
