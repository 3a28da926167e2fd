/*
 * Checks flat record chains by their exact bytes, by reading them back and by damaging them on
 * purpose. The packer tests build a chain, copy it out and then inspect its headers or give it to
 * a reader, either unchecked (a mismatch throws through the assertion report) or with a length (a
 * mismatch returns -1). The structure and text-list tests run the same two modes one level up,
 * where a refused record becomes a result of 0. Damaged chains are patched at header offsets
 * worked out by hand, so a change to the 16-byte header or to the packing without padding means
 * recomputing those numbers.
 */
#include "basekit/serialize/flatpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Copies the bytes out because the packer's buffer is valid only until its next store; the tests
// go on storing, or restart the packer, while they still use the copy. Taking the bytes does not
// close the chain, so more records can follow.
std::vector<unsigned char> Chain(CPackArray2FlatBufferDatas& pack) {
    int len = 0;
    const unsigned char* p = static_cast<const unsigned char*>(pack.GetStoreLinearArraysData(len));
    return std::vector<unsigned char>(p, p + len);
}

// Returns {element size, element count, data offset, next header offset}. It uses memcpy because a
// header can start at an odd offset, such as 17 after a one-byte record. There is no range check:
// at + 16 must lie within the chain, hence the size assertions before the calls.
std::vector<int> Header(const std::vector<unsigned char>& chain, int at) {
    std::vector<int> h(4);
    std::memcpy(h.data(), chain.data() + at, 16);
    return h;
}

TEST(CPackArray2FlatBufferDatas, ByteLayout) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    const bool yes = true;
    pack.StoreArray(&yes, 1);
    // Sixteen header bytes and one data byte. The data offset is 0x10, and the four 0xFF bytes are
    // the next offset -1 that marks the last record.
    EXPECT_EQ(Chain(pack), (std::vector<unsigned char>{1, 0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}));
    pack.StoreArray(&yes, 1);
    auto c = Chain(pack);
    ASSERT_EQ(c.size(), 34u);
    // Storing a second record rewrites the first one's next offset from -1 to 17 (16 header bytes
    // + 1 data byte). The second header then sits at 17 and its data at 33 (0x21), which gives 34
    // bytes in all.
    EXPECT_EQ(Header(c, 0)[3], 0x11);
    EXPECT_EQ(Header(c, 17), (std::vector<int>{1, 1, 0x21, -1}));
    // An empty record still costs its 16-byte header: 34 + 16 = 50.
    pack.StoreArray(static_cast<const int*>(nullptr), 0);
    EXPECT_EQ(Chain(pack).size(), 50u);

    // A register write: three ints and an array of two doubles.
    pack.InitStoreArray();
    // Each int record takes 16 + 4 = 20 bytes, so headers fall at 0, 20, 40 and 60. The doubles
    // start at 76 and the chain ends at 76 + 16 = 92; the second double is at 76 + 8 = 84.
    const int a = 1, b = 2, n = 2;
    const double values[2] = {1.5, -2.5};
    pack.StoreArray(&a, 1);
    pack.StoreArray(&b, 1);
    pack.StoreArray(&n, 1);
    pack.StoreArray(values, 2);
    c = Chain(pack);
    ASSERT_EQ(c.size(), 92u);
    EXPECT_EQ(Header(c, 0), (std::vector<int>{4, 1, 16, 20}));
    EXPECT_EQ(Header(c, 20), (std::vector<int>{4, 1, 36, 40}));
    EXPECT_EQ(Header(c, 40), (std::vector<int>{4, 1, 56, 60}));
    EXPECT_EQ(Header(c, 60), (std::vector<int>{8, 2, 76, -1}));
    double back;
    std::memcpy(&back, c.data() + 84, 8);
    EXPECT_EQ(back, -2.5);

    // Starting again drops the previous 92 bytes; otherwise the size below would include them.
    pack.InitStoreArray();
    std::vector<double> many(10, 1.0);
    pack.StoreArray(many.data(), 10);
    EXPECT_EQ(Chain(pack).size(), 16u + 8u * 10u);
}

TEST(CPackArray2FlatBufferDatas, ReadingUncheckedAndChecked) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    const int a = 7;
    const double d[3] = {1, 2, 3};
    pack.StoreArray(&a, 1);
    pack.StoreArray(d, 3);
    pack.StoreArray(static_cast<const WCHAR*>(nullptr), 0);
    // The layout that the patches below rely on: int header at 0 with data at 16, doubles header
    // at 20 with data at 36, empty text header at 60, end at 76.
    auto c = Chain(pack);

    CPackArray2FlatBufferDatas r;
    r.InitGetArray(c.data());
    int* pi = nullptr;
    double* pd = nullptr;
    WCHAR* pw = nullptr;
    int n = -5;
    ASSERT_EQ(r.GetStoreArray(pi, n), 1);
    EXPECT_EQ(*pi, 7);
    EXPECT_THROW(r.GetStoreArray(pi, n), CMy_Assert_Exception);  // doubles, not ints
    // Starts over after the throw, so the test does not depend on where a failed unchecked read
    // leaves the reader.
    r.InitGetArray(c.data());
    r.GetStoreArray(pi, n);
    ASSERT_EQ(r.GetStoreArray(pd, n), 1);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(r.GetStoreArray(pw, n), 1);
    EXPECT_EQ(pw, nullptr);  // count 0: no data
    EXPECT_EQ(n, 0);
    // The empty record has just set n to 0, so a different value is needed to show that the end of
    // the chain writes n itself.
    n = 99;
    EXPECT_EQ(r.GetStoreArray(pi, n), 0);  // end of chain: null and a count of 0
    EXPECT_EQ(pi, nullptr);
    EXPECT_EQ(n, 0);

    // Checked reading: the same chain passes; a mismatch is refused, not asserted.
    r.InitGetArray(c.data(), static_cast<int>(c.size()));
    EXPECT_EQ(r.GetStoreArray(pi, n), 1);
    EXPECT_EQ(r.GetStoreArray(pi, n), -1);
    EXPECT_EQ(r.IsReadFailed(), 1);
    // Doubles are the right type for this record, yet the read is still refused: a failure lasts
    // until the next InitGetArray.
    EXPECT_EQ(r.GetStoreArray(pd, n), -1);  // stays refused

    struct Case {
        const char* what;
        int at;
        int value;
        int length;
    };
    const int full = static_cast<int>(c.size());
    // Offsets 24, 28 and 32 are the count, data offset and next offset of the second header (20 +
    // 4, + 8, + 12); 12 is the next offset of the first. The cases with a length of 10 or 30 patch
    // nothing and only shorten the chain.
    const Case cases[] = {
        {"cut inside a header", 0, 0, 10},
        {"cut inside the data", 0, 0, 30},
        {"count runs past the end", 24, 1000, full},
        {"negative count", 24, -1, full},
        {"data offset outside", 28, 5000, full},
        {"data offset before its header", 28, 0, full},
        {"next header outside", 12, 9999, full},
        {"next header points back (loop)", 32, 0, full},
    };
    for (const Case& k : cases) {
        auto bad = c;
        if (k.value || k.at) std::memcpy(bad.data() + k.at, &k.value, 4);
        std::vector<unsigned char> exact(bad.begin(), bad.begin() + k.length);  // sanitizer sees over-reads
        r.InitGetArray(exact.data(), k.length);
        int results = 0;
        // Reads with the types in the order they were stored, so a refusal comes from the damage
        // and not from a wrong element size. Running on after a refusal is harmless because later
        // calls just give -1 again.
        for (int i = 0; i < 3; ++i) {
            int* p1;
            double* p2;
            WCHAR* p3;
            results += i == 0 ? r.GetStoreArray(p1, n) : i == 1 ? r.GetStoreArray(p2, n) : r.GetStoreArray(p3, n);
        }
        EXPECT_EQ(r.IsReadFailed(), 1) << k.what;
    }
}

TEST(CPackArray2FlatBufferDatas, RandomDamageNeverReadsOutside) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    // Six int records with counts 0 to 5, so the chain covers an empty record and several lengths:
    // 6 x 16 + 15 x 4 = 156 bytes.
    for (int i = 0; i < 6; ++i) {
        std::vector<int> v(static_cast<size_t>(i), i);
        pack.StoreArray(v.data(), i);
    }
    const auto good = Chain(pack);
    // A fixed seed gives the same damage in each run, so a failing round can be reproduced.
    std::mt19937 rng(5489);
    for (int round = 0; round < 20000; ++round) {
        auto bad = good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<unsigned char>(rng());
        // The + 1 lets the length reach the full size as well as 0, so both an empty and an uncut
        // chain can occur.
        const int len = static_cast<int>(rng() % (bad.size() + 1));
        std::vector<unsigned char> exact(bad.begin(), bad.begin() + len);
        CPackArray2FlatBufferDatas r;
        r.InitGetArray(exact.data(), len);
        int* p;
        int n;
        long sum = 0;
        // Only data of accepted records is touched, and summing it makes an outside range visible
        // to a memory checker. No result is asserted, since damage confined to data bytes leaves a
        // valid chain. The limit of 8 exceeds the six records stored and also ends the loop if the
        // links were damaged.
        for (int i = 0; i < 8 && r.GetStoreArray(p, n) == 1; ++i)
            for (int k = 0; k < n; ++k) sum += p[k];
        (void)sum;
    }
}

// Checked reading at the exact edge of each bound: one byte past the end,
// one byte into the header, one byte into the data. The first read of a
// damaged first record is refused; a chain of exactly its own length passes.
TEST(CPackArray2FlatBufferDatas, DamageAtEachBoundIsRefusedAtItsRecord) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    const int a = 7;
    const double d[3] = {1, 2, 3};
    pack.StoreArray(&a, 1);  // header at 0, data 16..19
    pack.StoreArray(d, 3);   // header at 20, data 36..59
    pack.StoreArray(static_cast<const WCHAR*>(nullptr), 0);  // header at 60
    const auto chain = Chain(pack);
    ASSERT_EQ(chain.size(), 76u);
    pack.InitStoreArray();
    pack.StoreArray(&a, 1);
    const auto single = Chain(pack);
    ASSERT_EQ(single.size(), 20u);

    struct Case {
        const char* what;
        bool three;  // the three-record chain, else the single int record
        int at;      // offset of a 32-bit field to patch, or -1
        int value;
        int length;
        int first;  // result of the first read
    };
    // Field 8 is the first record's data offset and 12 its next offset. With data in 16..19, the
    // lowest valid next offset is 20, so 19 is refused; a header at 61 would end at 77, past 76,
    // while one at 60 ends exactly there. That last case skips the record at 20 and still passes,
    // so a next offset need not follow directly on the data.
    const Case cases[] = {
        {"the whole chain", true, -1, 0, 76, 1},
        {"the whole single record", false, -1, 0, 20, 1},
        {"first header one byte short", true, -1, 0, 15, -1},
        {"data one byte short", false, -1, 0, 19, -1},
        {"data offset inside its own header", true, 8, 15, 76, -1},
        {"next header inside the data by one byte", true, 12, 19, 76, -1},
        {"next header one byte past the end", true, 12, 61, 76, -1},
        {"next header just fitting", true, 12, 60, 76, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto bytes = k.three ? chain : single;
        if (k.at >= 0) std::memcpy(bytes.data() + k.at, &k.value, 4);
        std::vector<unsigned char> exact(bytes.begin(), bytes.begin() + k.length);  // sanitizer sees over-reads
        CPackArray2FlatBufferDatas r;
        r.InitGetArray(exact.data(), k.length);
        int* p = nullptr;
        int n = -1;
        // A bad next offset already refuses the record that carries it, although that record's own
        // data is intact.
        EXPECT_EQ(r.GetStoreArray(p, n), k.first);
        EXPECT_EQ(r.IsReadFailed(), k.first == 1 ? 0 : 1);
        // A refused read leaves p null, so the value may be looked at only after a result of 1.
        if (k.first == 1) {
            EXPECT_EQ(*p, 7);
        }
    }
}

// A structure is refused when any record, its members' included, does not
// match: a nested structure read last, a record with more elements than the
// member holds.
TEST(CStructDataPackToFlatDataBase, DamageInTheLastMemberOrASurplusElementIsRefused) {
    struct Point : CStructDataPackToFlatDataBase {
        double x = 0;
        // The parameter can be ignored because PackData works on the chain the base class holds in
        // m_pCur.
        void OptPackStructData(CPackArray2FlatBufferDatas&) override { PackData(x); }
    };
    struct Holder : CStructDataPackToFlatDataBase {
        int id = 0;
        Point last;
        // The order of these calls is the message format: records carry no names, so packing and
        // unpacking match members by position alone.
        void OptPackStructData(CPackArray2FlatBufferDatas&) override {
            PackData(id);
            PackMember(last);
        }
    };
    struct Single : CStructDataPackToFlatDataBase {
        int id = 0;
        void OptPackStructData(CPackArray2FlatBufferDatas&) override { PackData(id); }
    };
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    const int id = 3, wrong = 4;
    pack.StoreArray(&id, 1);
    // Its element size of 4 does not match the 8 bytes of a double, so the read fails inside the
    // nested structure. The checks below look at the outer object, which proves that the failure
    // is passed up from the member.
    pack.StoreArray(&wrong, 1);  // an int where the member's double belongs
    auto c = Chain(pack);
    Holder h;
    EXPECT_EQ(h.TranslateFlatDataToStructData(c.data(), static_cast<int>(c.size())), 0);
    EXPECT_EQ(h.IsUnpackFailed(), 1);

    pack.InitStoreArray();
    const int two[2] = {5, 6};
    // The element size is right here and only the count of 2 is wrong, so this reaches the rule
    // that a PackData record holds exactly one element.
    pack.StoreArray(two, 2);
    c = Chain(pack);
    Single s;
    EXPECT_EQ(s.TranslateFlatDataToStructData(c.data(), static_cast<int>(c.size())), 0);
    EXPECT_THROW(s.TranslateFlatDataToStructData(c.data()), CMy_Assert_Exception);
    pack.InitStoreArray();
    pack.StoreArray(two, 1);
    c = Chain(pack);
    // The same object is used after a refusal and an assertion, so an earlier failure must not
    // carry over into a new unpacking.
    EXPECT_EQ(s.TranslateFlatDataToStructData(c.data(), static_cast<int>(c.size())), 1);
    EXPECT_EQ(s.id, 5);
}

struct Inner : CStructDataPackToFlatDataBase {
    double x = 0;
    void OptPackStructData(CPackArray2FlatBufferDatas&) override { PackData(x); }
};

struct Message : CStructDataPackToFlatDataBase {
    int id = 0;
    bool flag = false;
    char name[8] = {};
    CMyArray<double> values;
    Inner inner;
    // Produces six records, one per call, with the nested structure's single double in the same
    // chain. Adding, removing or reordering a call changes the format for both directions at once.
    void OptPackStructData(CPackArray2FlatBufferDatas&) override {
        PackData(id);
        PackData(flag);
        // All 8 bytes are packed, including those after the text's terminating 0, so the record's
        // length does not depend on the text.
        PackBuffer(name, sizeof name);
        PackArray(values);
        PackMember(inner);
        PackBuffer(static_cast<int*>(nullptr), 0);  // an empty record
    }
};

TEST(CStructDataPackToFlatDataBase, RoundTripAndMismatches) {
    Message m;
    m.id = 42;
    m.flag = true;
    std::strcpy(m.name, "axis");
    m.values.Add(1.5);
    m.values.Add(2.5);
    m.inner.x = 9.25;
    int len = 0;
    void* flat = m.TranslateStructDataToFlatData(len);
    EXPECT_EQ(m.BeCurPackMode(), 1);
    // Six headers are 96 bytes and the data is 4 + 1 + 8 + 16 + 8 = 37, so len is 133. The empty
    // record adds only its header.
    EXPECT_EQ(len, 16 * 6 + 4 + 1 + 8 + 16 + 8);
    // The flat buffer belongs to m and lasts only until m packs or unpacks again, so the bytes are
    // copied for the later reads.
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(flat), static_cast<unsigned char*>(flat) + len);

    Message r;
    ASSERT_EQ(r.TranslateFlatDataToStructData(bytes.data(), len), 1);
    EXPECT_EQ(r.BeCurPackMode(), 0);
    EXPECT_EQ(r.id, 42);
    EXPECT_TRUE(r.flag);
    EXPECT_STREQ(r.name, "axis");
    ASSERT_EQ(r.values.GetSize(), 2);
    EXPECT_EQ(r.values.GetAt(1), 2.5);
    EXPECT_EQ(r.inner.x, 9.25);
    Message u;
    EXPECT_EQ(u.TranslateFlatDataToStructData(bytes.data()), 1);
    EXPECT_EQ(u.inner.x, 9.25);

    // A bool record holding two elements: asserts unchecked, refused checked.
    CPackArray2FlatBufferDatas pack;
    // The id record matches and the flag record does not, which places the failure at the second
    // member and lets the test see that the first was already filled.
    pack.InitStoreArray();
    const int id = 1;
    const bool two[2] = {true, false};
    pack.StoreArray(&id, 1);
    pack.StoreArray(two, 2);
    auto c = Chain(pack);
    Message v;
    EXPECT_THROW(v.TranslateFlatDataToStructData(c.data()), CMy_Assert_Exception);
    EXPECT_EQ(v.TranslateFlatDataToStructData(c.data(), static_cast<int>(c.size())), 0);
    EXPECT_EQ(v.id, 1);  // members before the bad record were filled
    EXPECT_EQ(v.IsUnpackFailed(), 1);
    // A chain cut short.
    EXPECT_EQ(r.TranslateFlatDataToStructData(bytes.data(), len - 1), 0);

    // 7 bytes are not a whole number of 4-byte ints (7 % 4 = 3), so PackBuffer asserts before it
    // stores anything.
    struct Odd : CStructDataPackToFlatDataBase {
        int buf[2] = {};
        void OptPackStructData(CPackArray2FlatBufferDatas&) override { PackBuffer(buf, 7); }
    } odd;
    EXPECT_THROW(odd.TranslateStructDataToFlatData(len), CMy_Assert_Exception);
}

TEST(CVariableArg2FlatData, StringList) {
    CMyArray<CMyStringW> list;
    list.Add(CMyStringW(u"first"));
    list.Add(CMyStringW(u""));
    list.Add(CMyStringW(u"\u4e09"));
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    CVariableArg2FlatData::StoreStringArray(pack, list);
    auto c = Chain(pack);
    // The count record takes 16 + 4 = 20 bytes. Each text then has a 16-byte header and 2 bytes
    // per unit with its 0: 6 units make 12, the empty text 2, and the single non-ASCII character
    // 4.
    EXPECT_EQ(c.size(), 20u + 16 + 12 + 16 + 2 + 16 + 4);
    CPackArray2FlatBufferDatas r;
    r.InitGetArray(c.data(), static_cast<int>(c.size()));
    CMyArray<CMyStringW> back;
    ASSERT_EQ(CVariableArg2FlatData::ReadStringArray(r, back), 1);
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(std::u16string(back.GetAt(0).GetBuffer()), u"first");
    EXPECT_EQ(back.GetAt(1).GetLength(), 0);
    EXPECT_EQ(std::u16string(back.GetAt(2).GetBuffer()), u"\u4e09");

    // A text without its terminating 0, and a count of 2 elements.
    auto bad = c;
    // Changes one byte of the last text's terminating unit, which makes it nonzero. Headers and
    // lengths stay valid, so the refusal must come from ReadStringArray's own check of the text
    // and not from the chain's bounds.
    bad[c.size() - 1] = 'x';
    r.InitGetArray(bad.data(), static_cast<int>(bad.size()));
    EXPECT_EQ(CVariableArg2FlatData::ReadStringArray(r, back), 0);
    pack.InitStoreArray();
    const int twice[2] = {1, 1};
    // A well-formed record whose count is 2 where the list form requires 1. The same bytes throw
    // when read unchecked and give 0 when read with a length.
    pack.StoreArray(twice, 2);
    c = Chain(pack);
    r.InitGetArray(c.data());
    EXPECT_THROW(CVariableArg2FlatData::ReadStringArray(r, back), CMy_Assert_Exception);
    r.InitGetArray(c.data(), static_cast<int>(c.size()));
    EXPECT_EQ(CVariableArg2FlatData::ReadStringArray(r, back), 0);

    // A negative count, and a text record without even its terminating 0.
    const int negative = -1, one = 1;
    pack.InitStoreArray();
    // The record itself is valid and only the value in it is not: -1 must be refused as a number
    // of texts before it is used to size the list.
    pack.StoreArray(&negative, 1);
    c = Chain(pack);
    r.InitGetArray(c.data(), static_cast<int>(c.size()));
    EXPECT_EQ(CVariableArg2FlatData::ReadStringArray(r, back), 0);
    pack.InitStoreArray();
    pack.StoreArray(&one, 1);
    // The count promises one text, but its record holds no units. Even an empty text needs one
    // unit for its 0, so there is no last unit to test here.
    pack.StoreArray(static_cast<const WCHAR*>(nullptr), 0);
    c = Chain(pack);
    r.InitGetArray(c.data(), static_cast<int>(c.size()));
    EXPECT_EQ(CVariableArg2FlatData::ReadStringArray(r, back), 0);
}

}  // namespace
