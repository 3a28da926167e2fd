#include "protocol/serverprotocol.h"
#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const CMyArray<unsigned char>& a) {
    return std::vector<unsigned char>(a.GetData(), a.GetData() + a.GetSize());
}

// The payload of int32 values, in order.
std::vector<unsigned char> Ints(std::initializer_list<int> values) {
    std::vector<unsigned char> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

}  // namespace

TEST(ServerProtocol, FixedRepliesByteForByte) {
    CMyArray<unsigned char> out;
    BuildHandshakeReply(0, 32, out);
    EXPECT_EQ(Bytes(out), (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x6e, 0x85, 0x78, 0, 0, 0, 0,
                                                      2, 0, 0, 0, 0x20, 0, 0, 0}));
    BuildHandshakeReply(7, 32, out);
    EXPECT_EQ(out[0], 0);  // a request other than 0 is not accepted
    BuildSupportPropertyReply(0.002, 16, 32, 32, out);
    EXPECT_EQ(Bytes(out), Ints({1, 64, 32, 16, 32, 32, 8096, 80960, 255, 500, 32}));
    BuildSupportPropertyReply(0.0015, 16, 32, 32, out);
    EXPECT_EQ(Bytes(out)[36], 666 & 0xff);
}

TEST(ServerProtocol, WriteRegStructIsTheKnown92Bytes) {
    WRITE_REG_STRUCT s;
    s.iThreadID = -1;
    s.nStartRegID = 10;
    s.nEndRegID = 11;
    s.values.Add(1.5);
    s.values.Add(2.5);
    int len = 0;
    const unsigned char* p = static_cast<const unsigned char*>(s.TranslateStructDataToFlatData(len));
    ASSERT_EQ(len, 92);
    std::vector<unsigned char> data(p, p + len);
    auto at = [&](int off) {
        int v;
        std::memcpy(&v, data.data() + off, 4);
        return v;
    };
    EXPECT_EQ(std::vector<int>({at(0), at(4), at(8), at(12)}), std::vector<int>({4, 1, 16, 20}));
    EXPECT_EQ(std::vector<int>({at(60), at(64), at(68), at(72)}), std::vector<int>({8, 2, 76, -1}));
    std::string reason;
    CProtocolLimits limits;
    EXPECT_EQ(CheckClientStandardPack(57, data.data(), len, limits, reason), 1) << reason;
    WRITE_REG_STRUCT back;
    ASSERT_EQ(back.TranslateFlatDataToStructData(data.data(), len), 1);
    EXPECT_EQ(back.nEndRegID, 11);
    EXPECT_EQ(back.values[1], 2.5);

    // Counts that disagree, a header that points past the end, and a register
    // outside the bank are all violations.
    s.nEndRegID = 12;
    p = static_cast<const unsigned char*>(s.TranslateStructDataToFlatData(len));
    EXPECT_EQ(CheckClientStandardPack(57, p, len, limits, reason), 0);
    data[76 - 8] = 0x7f;  // data offset of the last item far past the end
    EXPECT_EQ(CheckClientStandardPack(57, data.data(), 92, limits, reason), 0);
    s.nStartRegID = 80959;
    s.nEndRegID = 80960;
    p = static_cast<const unsigned char*>(s.TranslateStructDataToFlatData(len));
    EXPECT_EQ(CheckClientStandardPack(57, p, len, limits, reason), 0);
    EXPECT_EQ(reason, "register 80960 outside 0..80959");
}

TEST(ServerProtocol, ErrorRecordLayout) {
    CMyArray<unsigned char> out;
    const unsigned char ins[5] = {1, 2, 3, 4, 5};
    BuildErrorRecord(3, 17, ins, 5, u"坏", 18, 1, out);
    ASSERT_EQ(out.GetSize(), 32 + 5 + 4);
    CErrorRecordView v;
    ASSERT_EQ(ParseErrorRecord(out.GetData(), out.GetSize(), v), 1);
    EXPECT_EQ(v.iThreadID, 3);
    EXPECT_EQ(v.nInsPointer, 17);
    EXPECT_EQ(v.nErrorCode, 18);
    EXPECT_EQ(v.bPushOnConnect, 1);
    EXPECT_EQ(v.flatIns.GetSize(), 5);
    EXPECT_EQ(v.text, u"坏");
    BuildErrorRecord(-1, -1, nullptr, 0, u"", 0, 0, out);
    EXPECT_EQ(out.GetSize(), 34);
    EXPECT_EQ(ParseErrorRecord(out.GetData(), 33, v), 0);
}

// A damaged record is refused whole and the view keeps what it held: sizes
// in the head that disagree with the record's length, a negative
// instruction size, a text without its zero unit or of an odd byte count.
TEST(ServerProtocol, DamagedErrorRecordsAreRefused) {
    const unsigned char ins[4] = {9, 9, 9, 9};
    CMyArray<unsigned char> good;
    BuildErrorRecord(2, 5, ins, 4, u"ab", 7, 0, good);
    ASSERT_EQ(good.GetSize(), 32 + 4 + 6);
    auto with = [&](int offset, int value, int offset2 = -1, int value2 = 0) {
        std::vector<unsigned char> r(good.GetData(), good.GetData() + good.GetSize());
        std::memcpy(r.data() + offset, &value, 4);
        if (offset2 >= 0) std::memcpy(r.data() + offset2, &value2, 4);
        return r;
    };
    const std::vector<unsigned char> cases[] = {
        with(16, -1),          // instruction size negative
        with(16, 5),           // instruction size past its bytes
        with(16, 0x7fffffff),  // a sum that would overflow an int
        with(20, 0),           // no zero unit
        with(20, 5),           // odd text bytes
        with(20, 4),           // shorter than the record
        with(20, -0x7fffffff - 1),
        std::vector<unsigned char>(good.GetData(), good.GetData() + 31),
        // Two sizes that still add up to the record's length, one of them
        // out of its own range.
        with(16, -2, 20, 12),  // instruction size negative
        with(16, 10, 20, 0),   // no zero unit
        with(16, 5, 20, 5),    // odd text bytes
    };
    for (const auto& r : cases) {
        CErrorRecordView v;
        v.iThreadID = 77;
        EXPECT_EQ(ParseErrorRecord(r.data(), static_cast<int>(r.size()), v), 0);
        EXPECT_EQ(v.iThreadID, 77);
    }
    CErrorRecordView v;
    EXPECT_EQ(ParseErrorRecord(nullptr, 42, v), 0);
    ASSERT_EQ(ParseErrorRecord(good.GetData(), good.GetSize(), v), 1);
    EXPECT_EQ(v.text, u"ab");
}

// A record is at most kMaxServerMessageBytes: the longest text that fits is
// kept whole; a longer one keeps its start (no surrogate pair split) and ends
// with a note of its length.
TEST(ServerProtocol, ErrorRecordTextLongerThanAServerMessageIsCutWithANote) {
    const unsigned char ins[5] = {1, 2, 3, 4, 5};
    struct Case {
        int nFlat;
        int nExtra;     // text units beyond the most that fit
        char16_t fill;  // 0: surrogate pairs
    };
    for (const Case c : {Case{0, 0, u'a'}, Case{5, 0, u'b'}, Case{0, 1, u'c'}, Case{5, 1000, u'd'}, Case{0, 1, 0},
                         Case{0, 2, 0}, Case{2, 1, 0}}) {
        const int most = (kMaxServerMessageBytes - 32 - c.nFlat) / 2 - 1;
        std::u16string text;
        if (c.fill)
            text.assign(static_cast<size_t>(most + c.nExtra), c.fill);
        else
            for (int i = 0; i < (most + c.nExtra + 1) / 2; ++i) text += u"\U0001F600";
        CMyArray<unsigned char> out;
        BuildErrorRecord(0, 1, c.nFlat ? ins : nullptr, c.nFlat, text.c_str(), 2, 0, out);
        EXPECT_LE(out.GetSize(), kMaxServerMessageBytes);
        CErrorRecordView v;
        ASSERT_EQ(ParseErrorRecord(out.GetData(), out.GetSize(), v), 1);
        EXPECT_EQ(v.flatIns.GetSize(), c.nFlat);
        if (static_cast<int>(text.size()) <= most) {
            EXPECT_EQ(v.text, text);
            continue;
        }
        const std::string count = std::to_string(text.size());
        const std::u16string note = u" ...(文本过长, 已截断, 原有 " + std::u16string(count.begin(), count.end()) + u" 个字符)";
        ASSERT_GT(v.text.size(), note.size());
        EXPECT_EQ(v.text.substr(v.text.size() - note.size()), note);
        const std::u16string kept = v.text.substr(0, v.text.size() - note.size());
        EXPECT_EQ(kept, text.substr(0, kept.size()));
        EXPECT_GE(kept.size() + note.size() + 1, static_cast<size_t>(most)) << "cut more than needed";
        EXPECT_FALSE(kept.back() >= 0xD800 && kept.back() <= 0xDBFF) << "a surrogate pair split";
    }
}

// A flat instruction of a negative length, or one longer than any record can
// carry, is refused: 0 and no record (a negative length is never read). The
// lengths the server passes (none, or a flat form of 8 bytes or more) build
// their records, up to the longest flat form that fits with an empty text.
TEST(ServerProtocol, ErrorRecordRefusesAFlatLengthItCannotCarry) {
    const int most = kMaxServerMessageBytes - 34;
    const std::vector<unsigned char> ins(static_cast<size_t>(most) + 1, 7);
    for (const int len : {-1, -8, -0x7FFFFFFF - 1, most + 1}) {
        SCOPED_TRACE(len);
        CMyArray<unsigned char> out;
        out.SetArraySize(3);
        EXPECT_EQ(BuildErrorRecord(0, 1, ins.data(), len, u"", 2, 0, out), 0);
        EXPECT_EQ(out.GetSize(), 0);
    }
    CMyArray<unsigned char> out;
    EXPECT_EQ(BuildErrorRecord(2, 5, ins.data(), 8, u"坏", 3, 1, out), 1);
    EXPECT_EQ(out.GetSize(), 32 + 8 + 4);
    EXPECT_EQ(BuildErrorRecord(2, 5, nullptr, 0, u"", 3, 1, out), 1);
    EXPECT_EQ(out.GetSize(), 34);
    EXPECT_EQ(BuildErrorRecord(2, 5, ins.data(), most, u"", 3, 1, out), 1);
    EXPECT_EQ(out.GetSize(), kMaxServerMessageBytes);
    CErrorRecordView v;
    ASSERT_EQ(ParseErrorRecord(out.GetData(), out.GetSize(), v), 1);
    EXPECT_EQ(v.flatIns.GetSize(), most);
}
