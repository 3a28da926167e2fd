// The hand-written PLT corpus and generated streams, through the decoder in
// every chunking and through the parser.
#include <gtest/gtest.h>

#include <sstream>

#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "drawconv/plt/pltgen_testhelper.h"
#include "platform/win/msgbox.h"

namespace fs = std::filesystem;

namespace {

struct CorpusFile {
    std::string name;
    std::string stream;
    std::vector<DecodedCommand> commands;
    // Stays -1 when the .expected file has no "stores" line, which tells a missing count from a
    // stated count of 0; EachFileStoresItsPlots rejects the -1.
    int stores = -1;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// <name>.expected: one published command a line, "code error params...";
// "stores N" gives the record files the parser stores (after one idle call).
std::vector<CorpusFile> LoadCorpus() {
    std::vector<CorpusFile> corpus;
    const fs::path dir = fs::path(DRAWCONV_TESTDATA) / "plt";
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".plt") continue;
        CorpusFile file;
        file.name = e.path().stem().string();
        file.stream = ReadAll(e.path());
        std::istringstream lines(ReadAll(fs::path(e.path()).replace_extension(".expected")));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test.
            if (line.rfind("stores", 0) == 0) {
                std::string word;
                words >> word >> file.stores;
                continue;
            }
            // A line "5 0 10 20" becomes code 5, error 0 and params {10, 20}; the parameter loop
            // ends at the end of the line or at the first word that is not a number.
            DecodedCommand cmd{0, 0, {}};
            words >> cmd.code >> cmd.error;
            double v;
            while (words >> v) cmd.params.push_back(v);
            file.commands.push_back(cmd);
        }
        corpus.push_back(std::move(file));
    }
    // Directory iteration has no specified order; sorting by name keeps the order of the checks
    // the same from run to run.
    std::sort(corpus.begin(), corpus.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return corpus;
}

// A failed run is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value. The commands gathered up to then are still returned, so the caller's comparison runs as
// well.
std::vector<DecodedCommand> Decode(const std::string& stream, std::vector<size_t> chunks) {
    ScriptedDecoder decoder(stream, std::move(chunks));
    std::vector<DecodedCommand> out;
    EXPECT_TRUE(decoder.Run(out));
    return out;
}

// Small fixed sizes split commands at many different places, while 1200 hands out large pieces.
// The last list mixes 4000 sizes from 0 to 1200, where 0 stands for an empty read; the seed makes
// a failing list repeatable.
std::vector<std::vector<size_t>> Chunkings(uint32_t seed) {
    std::vector<std::vector<size_t>> all = {{1}, {2}, {3}, {7}, {1200}};
    std::mt19937 rng(seed);
    std::vector<size_t> random;
    for (int i = 0; i < 4000; ++i) random.push_back(std::uniform_int_distribution<size_t>(0, 1200)(rng));
    all.push_back(random);
    return all;
}

TEST(PltCorpus, EachFilePublishesItsCommandsInEveryChunking) {
    const auto corpus = LoadCorpus();
    ASSERT_GE(corpus.size(), 11u);
    for (const CorpusFile& file : corpus) {
        ASSERT_FALSE(file.commands.empty()) << file.name;
        // The expected commands do not depend on the chunking, so a decoder that loses or repeats
        // input at a chunk border shows up as a difference here.
        for (const auto& chunks : Chunkings(7)) {
            EXPECT_EQ(Decode(file.stream, chunks), file.commands) << file.name << " in chunks of " << chunks[0];
        }
    }
}

TEST(PltCorpus, EachFileStoresItsPlots) {
    SetMessageBoxCapture(true);
    for (const CorpusFile& file : LoadCorpus()) {
        ASSERT_GE(file.stores, 0) << file.name;
        // A new folder for each corpus file, so the file count below covers this stream alone.
        TempFolder dir;
        CPltFileNameInfo names;
        ScriptedParser parser(&names, dir.Path().string());
        ASSERT_TRUE(parser.Feed(file.stream)) << file.name;
        // The expected count includes what one idle call stores, so this has to come before the
        // files are counted.
        parser.IdleTimeoutProcess();
        EXPECT_EQ(static_cast<int>(dir.Files().size()), file.stores) << file.name;
        // The list holds the stored plots and the failures of refused ones.
        int stored = 0;
        HPGL_File_Info entry;
        while (parser.GetFileFromList(&entry) == 1) stored += entry.szFailure[0] == 0 ? 1 : 0;
        // The same number is checked twice, by the files on disk and by the list entries without a
        // failure text, so a file without its entry, or an entry without its file, is noticed.
        EXPECT_EQ(stored, file.stores) << file.name;
        EXPECT_TRUE(TakeCapturedMessageBoxes().empty()) << file.name;
    }
    SetMessageBoxCapture(false);
}

TEST(PltCorpus, GeneratedStreamsDecodeAlikeInEveryChunking) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        PltGenOptions opt;
        opt.nTargetBytes = 6000;
        // Even seeds generate with bBroken set and odd seeds without, six of each. No expected
        // commands exist for these streams, so the test only demands that the chunkings agree with
        // one reference decode.
        opt.bBroken = seed % 2 == 0;
        const std::string stream = GeneratePlt(seed, opt);
        const auto whole = Decode(stream, {});
        // Without a minimum, a decoder that published nothing would agree with itself in each
        // chunking and pass.
        ASSERT_GT(whole.size(), 20u);
        for (const auto& chunks : Chunkings(seed)) EXPECT_EQ(Decode(stream, chunks), whole) << seed << " " << chunks[0];
    }
}

TEST(PltCorpus, GeneratedValidStreamsStoreEveryPlot) {
    SetMessageBoxCapture(true);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        PltGenOptions opt;
        opt.nTargetBytes = 20000;
        const std::string stream = GeneratePlt(seed, opt);
        // Every plot of a valid stream starts with IN and ends with PG or SP0.
        size_t plots = 0;
        for (size_t at = stream.find("IN;"); at != std::string::npos; at = stream.find("IN;", at + 1)) ++plots;
        TempFolder dir;
        CPltFileNameInfo names;
        ScriptedParser parser(&names, dir.Path().string());
        ASSERT_TRUE(parser.Feed(stream));
        parser.IdleTimeoutProcess();
        // A plot ended by SP0 is stored when silence follows; here the next
        // IN follows instead and discards it.
        size_t closedByPg = 0;
        for (size_t at = stream.find("PG;"); at != std::string::npos; at = stream.find("PG;", at + 1)) ++closedByPg;
        // Only an SP0 at the very end is followed by silence, so it adds at most one file: three
        // "PG;" and a final "SP0;" give 3 + 1 = 4. The length test comes first because size() - 4
        // would wrap around for a shorter stream.
        const size_t endsInSp0 = stream.size() >= 4 && stream.compare(stream.size() - 4, 4, "SP0;") == 0 ? 1 : 0;
        EXPECT_EQ(dir.Files().size(), closedByPg + endsInSp0) << seed;
        EXPECT_LE(closedByPg + endsInSp0, plots);
        for (const fs::path& f : dir.Files()) {
            const auto records = ReadRecordFile(f);
            ASSERT_GE(records.size(), 2u);
            // The first record is compared whole, so its parameters must be 0 too; of the last one
            // only the type is checked.
            EXPECT_EQ(records.front(), Rec(1));
            EXPECT_EQ(records.back().fType, 14.0f);
        }
        // Taking the boxes inside the loop ties an unexpected one to the seed that raised it.
        EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    }
    SetMessageBoxCapture(false);
}

}  // namespace
