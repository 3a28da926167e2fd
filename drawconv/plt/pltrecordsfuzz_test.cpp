// Replays the record files kept from fuzzing and the record files the PLT
// corpus parses into, through the records fuzz target's body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "drawconv/plt/pltrecordsfuzz_testhelper.h"
#include "platform/win/msgbox.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The record files the parser stores for each corpus drawing.
std::vector<std::string> CorpusRecordFiles(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(DRAWCONV_TESTDATA) / "plt")) {
        if (e.path().extension() != ".plt") continue;
        CPltFileNameInfo names;
        ScriptedParser parser(&names, folder.string());
        parser.Feed(ReadBytes(e.path()));
        parser.IdleTimeoutProcess();
        parser.ClearFileList();
        for (const auto& f : fs::directory_iterator(folder)) {
            if (f.path().extension() == ".hpgl") out.push_back(ReadBytes(f.path()));
            fs::remove(f.path());
        }
    }
    return out;
}

TEST(RecordsFuzzReplay, KeptInputsAndTheCorpusRecordsKeepEveryInvariant) {
    TempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    SetMessageBoxCapture(true);
    std::vector<std::string> inputs = CorpusRecordFiles(dir.Path());
    ASSERT_FALSE(inputs.empty());
    // ZR_RECORDS_SEED_OUT: write the corpus records there as fuzzing seeds.
    if (const char* out = std::getenv("ZR_RECORDS_SEED_OUT"))
        for (size_t i = 0; i < inputs.size(); ++i)
            std::ofstream(fs::path(out) / ("seed_" + std::to_string(i) + ".rec"), std::ios::binary) << inputs[i];
    for (const auto& e : fs::directory_iterator(fs::path(DRAWCONV_TESTDATA) / "fuzz" / "records"))
        inputs.push_back(ReadBytes(e.path()));
    // Hostile values the corpus lacks: NaN and infinite coordinates, an
    // unknown type, a run cut short, a partial record.
    auto rec = [](float type, float a, float b, float c = 0, float d = 0) {
        PLT_CMD r = Rec(type, {a, b, c, d});
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    };
    const float nan = std::nanf(""), inf = INFINITY;
    inputs.push_back(rec(1, 0, 0) + rec(10, nan, 1) + rec(10, 2, inf) + rec(8, 0, 0) + rec(10, 5, 5));
    inputs.push_back(rec(1, 0, 0) + rec(6, 1, 0) + rec(8, 0, 0) + rec(10, 0, 0) + rec(25, inf, 0, 90, 5) + rec(25, 3, 4, 45, 5));
    inputs.push_back(rec(1, 0, 0) + rec(77, 1, 1) + rec(10, 3, 3));
    inputs.push_back(rec(1, 0, 0) + rec(10, 1, 1) + "abc");
    for (const std::string& input : inputs)
        for (double threshold : {0.6, 3.1415926})
            EXPECT_EQ(RunRecordsFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size(), threshold), "")
                << input.size() << " bytes";
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
}

}  // namespace
