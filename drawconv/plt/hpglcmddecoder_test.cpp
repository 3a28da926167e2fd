#include "drawconv/plt/hpglcmddecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drawconv/plt/hpglcmddecoder_testhelper.h"

namespace {

using Cmds = std::vector<DecodedCommand>;

struct StreamCase {
    std::string stream;
    Cmds expected;
    uint32_t skipped;
};

std::string Esc(const std::string& rest) { return std::string(1, '\x1b') + rest; }

std::vector<StreamCase> StreamTable() {
    return {
        {"PD10,20PU0,0;", {{8, 0, {10, 20}}, {9, 0, {0, 0}}}, 0},
        {"IN;SP1;", {{1, 0, {}}, {6, 0, {1}}}, 0},
        {"IN2;IN1;", {{1, 3, {2}}, {1, 0, {1}}}, 0},
        {"PD1,2,3;PD10,,20;", {{8, 3, {1, 2, 3}}, {8, 2, {}}}, 0},
        {"PD10 20;PD10-20;", {{8, 0, {10, 20}}, {8, 0, {10, -20}}}, 0},
        {"PD1.5;PD1e2;PD1e2PU;", {{8, 3, {1.5}}, {8, 2, {}}, {8, 3, {100}}, {9, 0, {}}}, 0},
        {"PD10,20;\r\nPU;", {{8, 0, {10, 20}}, {9, 0, {}}}, 2},
        {"PA10,20,IN;", {{10, 0, {10, 20}}, {1, 0, {}}}, 0},
        {"PA123456789,0;", {{10, 0, {static_cast<double>(123456789.0f), 0}}}, 0},
        // A capital exponent marker is a letter: it ends the command.
        {"PA0.25,-1.125e1PU;PA1,2E1;", {{10, 0, {0.25, -11.25}}, {9, 0, {}}, {10, 0, {1, 2}}}, 3},
        {Esc(".(;"), {{11, 0, {}}}, 0},
        {Esc(".(PU;"), {{11, 2, {}}, {9, 0, {}}}, 0},
        {Esc(".I81;;17:"), {{12, 0, {81, 0, 17}}}, 0},
        {Esc(".N;19:"), {{13, 0, {0, 19}}}, 0},
        {Esc(".I81;:"), {{12, 3, {81, 0}}}, 0},
        {Esc("%1BIN;"), {{24, 0, {1}}, {1, 0, {}}}, 0},
        {"PE?@AZ~;", {{15, 0, {63, 64, 65, 90, 126}}}, 0},
        {"PE?1;", {{15, 2, {}}}, 0},
        {"pd10;", {}, 5},
        {"XY1;PG;", {{0, 1, {}}, {14, 0, {}}}, 0},
        {"SP;LT;AA10,10,90;CI5,2;", {{6, 0, {}}, {7, 0, {}}, {25, 0, {10, 10, 90}}, {26, 0, {5, 2}}}, 0},
        // Numbers that do not stay finite in single precision are refused.
        {"PA0,1e40PU;PA0,0e99PU;", {{10, 2, {}}, {9, 0, {}}, {10, 2, {}}, {9, 0, {}}}, 0},
        {"PA0,1e-99PU;", {{10, 0, {0, 0}}, {9, 0, {}}}, 0},
        // A line end inside the list is a blank, also just before the end.
        {"PA10,20\n;", {{10, 0, {10, 20}}}, 0},
        // A comma before the closing ';' leaves the list unfinished.
        {"PA10,20,;", {{10, 2, {}}}, 0},
        // Parameter counts beyond what the command takes.
        {"IN1,1;AA1,2,3,4,5;", {{1, 3, {1, 1}}, {25, 3, {1, 2, 3, 4, 5}}}, 0},
        // The encoded polyline's two byte ranges end at 126 and 254; a byte
        // after its blank is refused.
        {"PE?\xbf\xfe;PE? ?;", {{15, 0, {63, 191, 254}}, {15, 2, {}}}, 0},
        // ESC %B goes on to the next command at its ';'.
        {Esc("%B;IN;"), {{24, 0, {}}, {1, 0, {}}}, 0},
        // Device-control lists: an unknown letter, a number beyond single
        // precision, a ':' before the list's end.
        {Esc(".X;:") + Esc(".I" + std::string(40, '9') + ";;17:") + Esc(".I81:17;:"), {{11, 1, {}}, {12, 2, {}}, {12, 2, {}}}, 0},
    };
}

std::string Describe(const Cmds& cmds) {
    std::string s;
    for (const auto& c : cmds) {
        s += "{" + std::to_string(c.code) + "," + std::to_string(c.error) + ":";
        for (double v : c.params) s += " " + std::to_string(v);
        s += "} ";
    }
    return s;
}

Cmds Decode(const std::string& stream, std::vector<size_t> chunks, uint32_t* skipped = nullptr) {
    ScriptedDecoder decoder(stream, std::move(chunks));
    Cmds out;
    EXPECT_TRUE(decoder.Run(out));
    if (skipped) *skipped = decoder.GetSkippedBytes();
    return out;
}

TEST(HpglCmdDecoder, StreamsPublishTheirCommands) {
    for (const auto& c : StreamTable()) {
        uint32_t skipped = 0;
        const Cmds got = Decode(c.stream, {1200}, &skipped);
        EXPECT_EQ(got, c.expected) << "stream " << c.stream << " gave " << Describe(got);
        EXPECT_EQ(skipped, c.skipped) << "stream " << c.stream;
    }
}

// A generated stream of every command family, valid and broken.
std::string GeneratedStream(unsigned seed, size_t minBytes) {
    std::mt19937 rng(seed);
    static const char* const kPieces[] = {
        "IN;", "SP1;", "SP0;", "LT2,5;", "LT;", "PG;", "PD", "PU", "PA", "AA10,10,90;", "CI5;", "\r\n",
        "pd1;", "IN2;", "PD1,,2;", "PA1e2", "\x1b.(;", "\x1b.I81;;17:", "\x1b%1B", "PE?@~;", "XY;", ",", ";",
    };
    std::string s;
    std::uniform_int_distribution<int> piece(0, sizeof(kPieces) / sizeof(kPieces[0]) - 1);
    std::uniform_int_distribution<int> num(-5000, 5000);
    std::uniform_int_distribution<int> pairs(0, 8);
    while (s.size() < minBytes) {
        std::string p = kPieces[piece(rng)];
        s += p;
        if (p == "PD" || p == "PU" || p == "PA") {
            const int n = pairs(rng);
            for (int i = 0; i < n; ++i) {
                s += std::to_string(num(rng)) + "," + std::to_string(num(rng)) + "." + std::to_string(i);
                if (i + 1 < n) s += ",";
            }
            s += ";";
        }
    }
    return s;
}

TEST(HpglCmdDecoder, ChunkingNeverChangesTheResult) {
    std::vector<std::string> streams;
    for (const auto& c : StreamTable()) streams.push_back(c.stream);
    streams.push_back(GeneratedStream(7, 20000));
    for (const auto& stream : streams) {
        uint32_t skippedWhole = 0;
        const Cmds whole = Decode(stream, {1200}, &skippedWhole);
        std::vector<std::vector<size_t>> patterns = {{1}, {2}, {3}, {7}};
        std::mt19937 rng(42);
        std::uniform_int_distribution<size_t> size(0, 40);
        std::vector<size_t> random;
        for (int i = 0; i < 2000; ++i) random.push_back(size(rng));
        patterns.push_back(random);
        for (const auto& pattern : patterns) {
            uint32_t skipped = 0;
            EXPECT_EQ(Decode(stream, pattern, &skipped), whole) << "stream " << stream.substr(0, 40) << " chunk " << pattern[0];
            EXPECT_EQ(skipped, skippedWhole);
        }
    }
    // A command cut across two reads decodes once.
    EXPECT_EQ(Decode("PD10,20;", {3, 5}), (Cmds{{8, 0, {10, 20}}}));
}

TEST(HpglCmdDecoder, LongStreamsCompactAndKeepEveryCommand) {
    std::string stream;
    size_t expected = 0;
    for (int i = 0; stream.size() < 12u * 1024 * 1024; ++i) {
        stream += "PD" + std::to_string(i % 10000) + "," + std::to_string(i % 777) + ";";
        ++expected;
    }
    ScriptedDecoder decoder(stream, {1200});
    Cmds out;
    ASSERT_TRUE(decoder.Run(out));
    ASSERT_EQ(out.size(), expected);
    for (size_t i = 0; i < out.size(); i += 9973) {
        EXPECT_EQ(out[i], (DecodedCommand{8, 0, {double(i % 10000), double(i % 777)}})) << i;
    }
    // The buffer was compacted: it holds far less than the whole stream.
    EXPECT_LT(decoder.GetWritePos(), 5 * 1024 * 1024);
}

TEST(HpglCmdDecoder, FirstStepPrimesAndIdleReadsPause) {
    CHPGLCmdDecoder::ResetEmptyReadCount();
    ScriptedDecoder decoder("", {});
    ASSERT_EQ(decoder.DecodeNextCommand(), 1);
    EXPECT_EQ(decoder.m_nReads, 0);
    EXPECT_TRUE(decoder.m_bDataArrived);
    for (int i = 0; i < CHPGLCmdDecoder::kIdleReads; ++i) ASSERT_EQ(decoder.DecodeNextCommand(), 1);
    EXPECT_EQ(decoder.m_nReads, CHPGLCmdDecoder::kIdleReads);
    EXPECT_EQ(decoder.m_nPauses, 0);
    EXPECT_FALSE(decoder.m_bDataArrived);
    ASSERT_EQ(decoder.DecodeNextCommand(), 1);
    EXPECT_EQ(decoder.m_nPauses, 1);
    EXPECT_EQ(decoder.m_nLastPauseMs, 10);
    EXPECT_EQ(CHPGLCmdDecoder::EmptyReadCount(), CHPGLCmdDecoder::kIdleReads);
    decoder.m_stream = "IN;";
    ASSERT_EQ(decoder.DecodeNextCommand(), 1);
    EXPECT_EQ(CHPGLCmdDecoder::EmptyReadCount(), 0);
}

TEST(HpglCmdDecoder, CommandLongerThanTheReadLimitIsDroppedAndScanningGoesOn) {
    std::string stream = "PD" + std::string(31u * 1024 * 1024, '7') + "PU;";
    ScriptedDecoder decoder(std::move(stream), {1200});
    Cmds out;
    ASSERT_TRUE(decoder.Run(out));
    ASSERT_EQ(out.size(), 2u) << Describe(out);
    EXPECT_EQ(out[0].error, 2);
    EXPECT_EQ(out[1], (DecodedCommand{9, 0, {}}));
    EXPECT_LT(decoder.GetWritePos(), 1024 * 1024);
    // Every byte before "PU;" was dropped and counted: the dropped command
    // and the digits after it.
    EXPECT_EQ(decoder.GetSkippedBytes(), 2u + 31u * 1024 * 1024);
}

// A source that reports more bytes than it was given room for.
class OverclaimingDecoder : public ScriptedDecoder {
public:
    using ScriptedDecoder::ScriptedDecoder;
    int GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) override {
        ScriptedDecoder::GetData(pData, nMaxLen, nActLen);
        nActLen = nMaxLen + 1;
        return 1;
    }
};

TEST(HpglCmdDecoder, ASourceClaimingMoreThanItsRoomDeliversNothing) {
    OverclaimingDecoder decoder("IN;PD1,2;", {1200});
    ASSERT_EQ(decoder.DecodeNextCommand(), 1);  // the first step only primes
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(decoder.DecodeNextCommand(), 1);
        EXPECT_FALSE(decoder.m_bDataArrived);
        EXPECT_FALSE(decoder.m_bCmdNonEmpty);
    }
    EXPECT_EQ(decoder.GetWritePos(), 0);
}

TEST(HpglCmdDecoder, NumberSyntax) {
    struct Case {
        const char* text;
        int kind;
        float value;
    } cases[] = {
        {"12", 0, 12.0f}, {"-0.5", 0, -0.5f}, {"+3", 0, 3.0f}, {"  7", 0, 7.0f}, {"1e3", 0, 1000.0f},
        {"25e-1", 0, 2.5f}, {"1e", 0, 1.0f}, {"1e-", 0, 1.0f}, {"1e3,", 3, 0}, {"x", 1, 0}, {"   ", 2, 0},
    };
    for (const auto& c : cases) {
        const auto* t = reinterpret_cast<const unsigned char*>(c.text);
        float v = 0;
        int next = 0;
        const int kind = ParseHpglNumber(t, 0, static_cast<int>(strlen(c.text)), v, next);
        EXPECT_EQ(kind, c.kind) << c.text;
        if (kind == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The digits before the point as float steps, value * 10 + digit, each
// rounded: what a number's whole part must come out as, bit for bit.
float WholeByFloatSteps(const std::string& digits) {
    float value = 0.0f;
    for (char c : digits) value = value * 10.0f + static_cast<float>(c - '0');
    return value;
}

TEST(HpglCmdDecoder, WholePartsGiveTheFloatStepsBitForBit) {
    // Around 2^24 (16777216), where the steps start to round, and far past it.
    std::vector<std::string> digits = {"0",         "0000000",    "7",          "16777215",  "16777216",
                                       "16777217",  "16777219",   "167772161",  "99999999",  "123456789",
                                       "000016777217", "340282356779733661637539395458142568447",
                                       "99999999999999999999999999999999999999"};
    std::mt19937 rng(5489);
    for (int i = 0; i < 3000; ++i) {
        std::string d;
        const int n = std::uniform_int_distribution<int>(1, 14)(rng);
        for (int k = 0; k < n; ++k) d += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
        digits.push_back(d);
    }
    for (const std::string& d : digits) {
        for (const char* sign : {"", "-", "+"}) {
            for (const char* tail : {"", ".5", "e2"}) {
                const std::string text = sign + d + tail;
                float expected = WholeByFloatSteps(d);
                if (std::string(tail) == ".5") expected = expected + 5.0f * (1.0f * 0.1f);
                if (std::string(tail) == "e2") expected = expected * (10.0f * 10.0f);
                if (std::string(sign) == "-") expected = -expected;
                float v = 0;
                int next = 0;
                ASSERT_EQ(ParseHpglNumber(reinterpret_cast<const unsigned char*>(text.data()), 0,
                                          static_cast<int>(text.size()), v, next),
                          0)
                    << text;
                EXPECT_EQ(next, static_cast<int>(text.size())) << text;
                uint32_t got, want;
                std::memcpy(&got, &v, 4);
                std::memcpy(&want, &expected, 4);
                EXPECT_EQ(got, want) << text;
            }
        }
    }
}

TEST(HpglCmdDecoder, EveryByteInsideParametersSplitsAlikeInAnyChunking) {
    // Each byte value once at every offset of a parameter run of up to 40
    // bytes: read in large pieces the runs are passed many bytes at a time,
    // read a byte at a time they are passed byte by byte; both must cut the
    // same commands and skip the same bytes.
    std::string stream = "IN;";
    for (int b = 0; b < 256; ++b) {
        for (int lead = 0; lead < 40; lead += 3) {
            stream += "PD" + std::string(static_cast<size_t>(lead), lead % 2 ? '1' : ',');
            stream += static_cast<char>(b);
            stream += "2,3;";
        }
    }
    stream += "PU;";
    ScriptedDecoder whole(stream, {1200});
    ScriptedDecoder bytewise(stream, {1});
    Cmds a, b;
    ASSERT_TRUE(whole.Run(a));
    ASSERT_TRUE(bytewise.Run(b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.GetSkippedBytes(), bytewise.GetSkippedBytes());
    EXPECT_GT(a.size(), 256u * 14);
}

}  // namespace
