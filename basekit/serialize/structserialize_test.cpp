/*
 * Checks, as a gtest suite, the record protocol, the JSON, memory-chain, hash-store and table
 * forms, the background save queue and the store of saved variables. Small records declared here
 * are written to a buffer or file, read into an object with other values and compared, while the
 * read's result (-1 same layout, 1 other layout, 0 failure) is checked beside the values. Damaged
 * input is made by patching or cutting good bytes, or by building memory chains by hand. What must
 * happen in a separate process runs in tests with Child in their suite name, which skip themselves
 * unless a parent test sets their environment variable. The saved-variable tests share one static
 * store, so they reset it whenever they need the file to be read again.
 */
#include "basekit/serialize/structserialize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/serialize/autosavevar.h"
#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/serialize/serialize_mem.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/basebindfiber.h"
#include "testsupport/childprocess.h"
#include "testsupport/powercutcopies.h"
#include "testsupport/smallstack.h"
#include "testsupport/storagefaults.h"

namespace {

// A point of three numbers, plugged in through the fixed-array trait.
struct TestPoint {
    // Zeros as defaults let a test put a marker such as 7 or 9 into v[0] and tell a point that
    // kept its value from one that was read or reset.
    double v[3] = {0, 0, 0};
    bool operator==(const TestPoint& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

}  // namespace

// A specialisation must be declared in a namespace that encloses the primary template, which is
// global, so the unnamed namespace closes before it and opens again after it. It also has to come
// before the first Pack_Var of a TestPoint: with the primary's kIsFixed of false, PackValue would
// end in its static_assert on the member type.
template <>
struct CSerializeFixedArray<TestPoint> {
    static constexpr bool kIsFixed = true;
    static constexpr int N = 3;
    static double* Data(TestPoint& p) { return p.v; }
};

namespace {

// The defaults 1, 2 and "x" are all different from zero or empty, so tests can tell a member that
// kept its default from one that was merely cleared.
struct CInner : CStructSerialize_Base {
    int a = 1;
    double b = 2;
    CMyStringW s = u"x";
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CInner")) {
            m.Pack_Var("a", a);
            m.Pack_Var("b", b);
            m.Pack_Var("s", s);
            // The base part lists no members; the call runs the whole guard (push 0, raise to 1,
            // lower to 0, check, pop), so each read or write of this record also shows that the
            // level stack comes out balanced.
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
    bool operator==(const CInner& o) const { return a == o.a && b == o.b && s == o.s; }
};

// A record shaped like a curve file: nested lists of records, lists of
// doubles, a fixed array, texts with every escape and Chinese text, bytes,
// and a label with a dot.
struct CCurveLike : CStructSerialize_Base {
    int nVersion = 3;
    // The magnitude is 2^53 + 1, the first whole number a double cannot hold: a form that passed
    // it through a double would give back -9007199254740992.
    __int64 nBig = -9007199254740993LL;  // needs all 64 bits
    // This is 2^64 - 1, beyond every signed 64-bit integer, so a form that stored it as signed
    // text would write -1.
    ULONGLONG nU = 18446744073709551615ULL;
    unsigned char c = 200;
    // The product is 0.30000000000000004; with sixteen digits it prints as 0.3, which is a
    // different double.
    double f = 0.1 * 3;  // needs seventeen significant digits
    CMyStringW strName = u"曲线\\\"\r\n\b\f\t end";
    CBuffer cBlob;
    TestPoint pt;
    CMyArray<double> gfList;
    CMyArray<CMyArray<double>> ggf;
    CMyArray<CInner> list;
    CInner inner;
    CMyArray<TestPoint> pts;
    CMyArray<CMyStringW> texts;
    int nSize = 7;

    CCurveLike() {
        // The zero in front shows that the length comes from the buffer and not from a terminator,
        // and 0x00 and 0x10 need their zero digits kept where bytes are stored as hexadecimal
        // text.
        const unsigned char bytes[] = {0x00, 0xAB, 0x10, 0xFF};
        cBlob.SetBuffer(bytes, 4);
        pt.v[0] = 1.5;
        pt.v[1] = -2;
        pt.v[2] = 1e300;
        for (int i = 0; i < 5; ++i) gfList.Add(i * 0.25 - 1);
        CMyArray<double> row;
        row.Add(1);
        row.Add(2);
        ggf.Add(row);
        // An empty list inside a list must come back as an element of its own: ggf has two
        // elements, of sizes 2 and 0.
        ggf.Add(CMyArray<double>());
        CInner e;
        e.a = 5;
        e.s = u"元素";
        list.Add(e);
        e.a = 6;
        list.Add(e);
        pts.Add(pt);
        texts.Add(CMyStringW(u"one"));
        texts.Add(CMyStringW(u""));
    }
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CCurve_Format")) {
            m.Pack_Var("nVersion", nVersion);
            m.Pack_Var("nBig", nBig);
            m.Pack_Var("nU", nU);
            m.Pack_Var("c", c);
            m.Pack_Var("f", f);
            m.Pack_Var("strName", strName);
            m.Pack_Var("cBlob", cBlob);
            m.Pack_Var("pt", pt);
            m.Pack_Var("gfList", gfList);
            m.Pack_Var("ggf", ggf);
            m.Pack_Var("list", list);
            m.Pack_Var("inner", inner);
            m.Pack_Var("pts", pts);
            m.Pack_Var("texts", texts);
            // The label's dot looks like the separator of a key path, as if nSize_Byte were a
            // member of a nested record m_cProp. Writing and reading must both take the label as
            // it stands.
            m.Pack_Var("m_cProp.nSize_Byte", nSize);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
    // The list sizes are compared before the elements, because the loops below index the other
    // record with this record's sizes and would run past a shorter list.
    bool operator==(const CCurveLike& o) const {
        if (!(nVersion == o.nVersion && nBig == o.nBig && nU == o.nU && c == o.c && f == o.f && strName == o.strName &&
              cBlob == o.cBlob && pt == o.pt && gfList == o.gfList && ggf.GetSize() == o.ggf.GetSize() &&
              list.GetSize() == o.list.GetSize() && inner == o.inner && pts.GetSize() == o.pts.GetSize() &&
              texts.GetSize() == o.texts.GetSize() && nSize == o.nSize))
            return false;
        for (int i = 0; i < ggf.GetSize(); ++i)
            if (!(ggf[i] == o.ggf[i])) return false;
        for (int i = 0; i < list.GetSize(); ++i)
            if (!(list[i] == o.list[i])) return false;
        for (int i = 0; i < pts.GetSize(); ++i)
            if (!(pts[i] == o.pts[i])) return false;
        for (int i = 0; i < texts.GetSize(); ++i)
            if (!(texts[i] == o.texts[i])) return false;
        return true;
    }
    // Moves each member away from what the constructor sets, so that a member a read forgets shows
    // up as a difference. A member added to the record needs a line here as well, or a round trip
    // could pass without reading it.
    void Scramble() {
        nVersion = 0;
        nBig = 0;
        nU = 0;
        c = 0;
        f = 0;
        strName = u"";
        cBlob = CBuffer();
        pt = TestPoint();
        gfList.SetArraySize(0);
        ggf.SetArraySize(0);
        list.SetArraySize(0);
        inner = CInner();
        // A fresh CInner equals the one the constructor leaves in a written record, so without
        // this line a nested record that was never entered would still compare equal.
        inner.a = 99;
        pts.SetArraySize(0);
        texts.SetArraySize(0);
        nSize = 0;
    }
};

CBuffer Bytes(const std::string& s) {
    CBuffer b;
    b.SetBuffer(s.data(), s.size());
    return b;
}

// Encodes the text as UTF-16 with the low byte first, whatever the byte order of the machine: u'é'
// (0x00E9) becomes E9 00. With mark set, FF FE goes in front; surrogate pairs pass through as two
// units.
CBuffer Utf16(const std::u16string& s, bool mark) {
    CBuffer b;
    if (mark) b.AppendBuffer("\xFF\xFE", 2);
    for (char16_t c : s) {
        const unsigned char two[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
        b.AppendBuffer(two, 2);
    }
    return b;
}

// The reverse of Utf16 for marked text. It begins at byte 2 to step over FF FE, so bytes without a
// mark would lose their first character, and a single byte left at the end is ignored.
std::u16string TextOf(const CBuffer& b) {
    std::u16string s;
    const unsigned char* p = b.GetBuffer();
    for (int i = 2; i + 1 < b.GetLogicalBufferSize(); i += 2) s.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    return s;
}

// ---- The record protocol ----

struct CRaisesOnly : CStructSerialize_Base {
    int x = 0;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        // The guard is driven by hand: the push gives a counter of 0, the raise makes it 1, and
        // the check then finds 1 where it requires 0 and raises the assertion report.
        m.PushPackLevel();
        m.Pack_Var("x", x);
        m.RaisePackLevel();  // never lowered
        m.CheckAndPopPackLevel();
    }
};

// Here no check of the record's own can fail, since it never calls one. The forgotten counter is
// found when the listing ends and the stack is not empty.
struct CLeavesLevel : CStructSerialize_Base {
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override { m.PushPackLevel(); }
};

TEST(StructSerialize, BaseCallGuardReportsUnbalancedLevels) {
    CStructSerializeMethod_Json json;
    CBuffer out;
    CRaisesOnly a;
    EXPECT_THROW(json.Serialize(a, out), CMy_Assert_Exception);
    CLeavesLevel b;
    EXPECT_THROW(json.Serialize(b, out), CMy_Assert_Exception);
    // The serializer is usable again afterwards.
    CInner ok;
    EXPECT_EQ(json.Serialize(ok, out), 1);
    // Both failed listings were left by an exception with the stack unbalanced. Nothing of that
    // may reach the next listing, or every later use of the serializer would report an error that
    // is not its own.
    EXPECT_EQ(json.m_gnPackLevel.GetSize(), 0);
}

// Gives 1 while writing and 0 while reading, as the base does for a record the source lacks. A
// record that lists its members inside the if then calls neither Pack_Var nor PostPack_Struct.
class CRefusingJson : public CStructSerializeMethod_Json {
public:
    int PrePack_Struct(const void*) override { return BeSerialize(); }
};

TEST(StructSerialize, RecordSkipsItsMembersWhenTheScopeIsRefused) {
    CInner written;
    written.a = 42;
    CStructSerializeMethod_Json json;
    CBuffer bytes;
    ASSERT_EQ(json.Serialize(written, bytes), 1);
    CRefusingJson refusing;
    CInner target;
    refusing.DeSerialize(target, bytes);
    // The source holds 42; the default 1 shows that the member was never asked for.
    EXPECT_EQ(target.a, 1);
}

struct CListHolder : CStructSerialize_Base {
    CMyArray<CInner> items;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CListHolder")) {
            m.Pack_Var("items", items);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

TEST(StructSerialize, ReadListElementsStartFromDefaultsNotLeftovers) {
    CStructSerializeMethod_Json json;
    CListHolder h;
    ASSERT_NE(json.DeSerialize(h, Utf16(u"{\"items\":[{\"a\":5},{\"a\":6},{\"a\":7}]}", true)), 0);
    ASSERT_EQ(h.items.GetSize(), 3);
    EXPECT_EQ(h.items[2].a, 7);
    // The list shrinks from three elements to two and the source names only b. Without the fresh
    // T() given to each element, SetArraySize alone could leave a at 5 and 6 from the first read.
    ASSERT_NE(json.DeSerialize(h, Utf16(u"{\"items\":[{\"b\":1},{\"b\":2}]}", true)), 0);
    ASSERT_EQ(h.items.GetSize(), 2);
    EXPECT_EQ(h.items[0].a, 1);  // the default, not 5
    EXPECT_EQ(h.items[1].a, 1);
    EXPECT_EQ(h.items[1].b, 2);
}

// ---- Round trips through every form ----

template <class Form>
void RoundTrip() {
    Form form;
    CCurveLike written;
    CBuffer bytes;
    ASSERT_EQ(form.Serialize(written, bytes), 1);
    CCurveLike read;
    // Both records start with equal values, so the comparison below would prove nothing unless the
    // target is changed first.
    read.Scramble();
    EXPECT_EQ(form.DeSerialize(read, bytes), -1);  // the same layout
    EXPECT_TRUE(read == written);
}

// A fatal failure inside RoundTrip returns only from RoundTrip, so the remaining forms are still
// tried after one has failed.
TEST(StructSerialize, EveryFormReadsBackWhatItWrote) {
    RoundTrip<CStructSerializeMethod_Json>();
    RoundTrip<CStructSerializeMethod_Mem>();
    RoundTrip<CStructSerializeMethod_HashOpt>();
    RoundTrip<CStructSerializeMethod_Table>();
}

// ---- Memory chain ----

int32_t I32At(const CBuffer& b, int at) {
    int32_t v;
    // Heads follow data of any length and may begin at an address that is no multiple of four;
    // memcpy reads the number there, where a cast pointer would be undefined behaviour.
    std::memcpy(&v, b.GetBuffer() + at, 4);
    return v;
}

// Produces the small message that the tests below check and damage. The arguments are listed from
// the last to the first, so the empty image makes the first record and the name the second.
CBuffer CallMessage() {
    CStructSerializeMethod_Mem mem;
    CMyStringW name(u"CRemoteCallTestObject1");  // 22 characters
    CBuffer image;
    CBuffer out;
    // The ASSERT_ macros contain a plain return and do not compile in a function that returns a
    // value, hence EXPECT_ here.
    EXPECT_EQ(mem.Serialize_VariableArg(out, u"RemoteCall", name, image), 1);
    return out;
}

TEST(MemorySerializer, CallMessageLayoutAndReadBack) {
    const CBuffer msg = CallMessage();
    // Two heads of 16 bytes, no image data, and 22 characters plus the closing zero at two bytes
    // each: 16 + 0 + 16 + 46 = 78.
    ASSERT_EQ(msg.GetLogicalBufferSize(), 78);
    // Each group of four is a head: data offset, element size, count, next head. The image has its
    // data place at 16, size 1, count 0, and the next head also at 16 because no data lies
    // between. The name has its data at 32, 23 units of 2 bytes, and -1 because it is the last.
    const int32_t expected[] = {16, 1, 0, 16, 32, 2, 23, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(I32At(msg, 4 * i), expected[i]) << i;
    CStructSerializeMethod_Mem mem;
    CMyStringW name(u"before");
    CBuffer image = Bytes("old");
    EXPECT_EQ(mem.DeSerialize_VariableArg(msg, u"RemoteCall", name, image), 1);
    EXPECT_TRUE(name == u"CRemoteCallTestObject1");
    EXPECT_EQ(image.GetLogicalBufferSize(), 0);
}

TEST(MemorySerializer, MalformedChainsAreRefusedAndChangeNothing) {
    const CBuffer good = CallMessage();
    std::vector<std::pair<std::string, CBuffer>> cases;
    // Covers every proper prefix from 0 to 77 bytes. At 16 the image's record is complete and only
    // its next head, also at 16, lies outside the message.
    for (int n = 0; n < good.GetLogicalBufferSize(); ++n) {
        CBuffer cut;
        cut.SetBuffer(good.GetBuffer(), static_cast<ULONGLONG>(n));
        cases.emplace_back("cut at " + std::to_string(n), cut);
    }
    // Changes one head field in a copy of the good message. Fields 0 to 12 belong to the image's
    // head and 16 to 28 to the name's head.
    auto patched = [&](int at, int32_t v) {
        CBuffer b = good;
        std::memcpy(b.GetBuffer() + at, &v, 4);
        return b;
    };
    cases.emplace_back("data offset beyond the end", patched(16, 500));
    // The name's count becomes 40, so its data would take 80 bytes from offset 32 and end at 112
    // in a message of 78.
    cases.emplace_back("data past the end", patched(24, 40));
    cases.emplace_back("next pointing at itself", patched(12, 0));
    cases.emplace_back("next pointing backwards", patched(28, 0));
    cases.emplace_back("negative count", patched(8, -1));
    // The image has no elements, so the changed size moves no data and breaks no offset; only the
    // check of the element size against a byte buffer can refuse it.
    cases.emplace_back("image of element size 2", patched(4, 2));
    CBuffer noZero = good;
    // Byte 76 is the low half of the last unit: 32 + 22 * 2. The closing zero becomes 'x' while
    // offsets and counts still fit.
    noZero.GetBuffer()[76] = 'x';
    cases.emplace_back("name without its zero", noZero);
    for (auto& [what, msg] : cases) {
        CStructSerializeMethod_Mem mem;
        CMyStringW name(u"keep");
        CBuffer image = Bytes("keep");
        EXPECT_EQ(mem.DeSerialize_VariableArg(msg, u"RemoteCall", name, image), 0) << what;
        EXPECT_TRUE(name == u"keep") << what;
        // The image is listed before the name, and in some cases only the name's record is
        // damaged. The message therefore has to be judged in whole before the first argument is
        // replaced.
        EXPECT_TRUE(image == Bytes("keep")) << what;
    }
}

// The members of a probe record: a number, a fixed array of three numbers
// and a list of texts, read from chains made by hand record by record.
struct CChainProbe : CStructSerialize_Base {
    int x = 0;
    TestPoint pt;
    CMyArray<CMyStringW> texts;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CChainProbe")) {
            m.Pack_Var("x", x);
            m.Pack_Var("pt", pt);
            m.Pack_Var("texts", texts);
            m.PostPack_Struct(nullptr);
        }
    }
};

struct ChainRecord {
    // What the head claims, kept apart from the bytes in data, so that a test can make the two
    // disagree or fit together as it needs.
    int32_t size, count;
    std::vector<unsigned char> data;
    int gap = 0;  // bytes between the head and the data
};

// One 32-bit number. A list's count is stored in the same form, so the tests also use this for the
// head of a list.
ChainRecord NumberRecord(int32_t v) {
    ChainRecord r{4, 1, std::vector<unsigned char>(4)};
    std::memcpy(r.data.data(), &v, 4);
    return r;
}

ChainRecord DoublesRecord(std::vector<double> v) {
    ChainRecord r{8, static_cast<int32_t>(v.size()), std::vector<unsigned char>(8 * v.size())};
    std::memcpy(r.data.data(), v.data(), r.data.size());
    return r;
}

// Heads of {data offset, element size, count, next head (-1: last)}.
CBuffer ChainOf(const std::vector<ChainRecord>& records) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < records.size(); ++i) {
        const ChainRecord& r = records[i];
        const int32_t at = static_cast<int32_t>(out.size());
        // The next head follows directly on this record's data: a number at offset 0 gives 0 + 16
        // + 0 + 4 = 20. A gap shifts the data offset and the next head alike, so the chain itself
        // stays consistent.
        const int32_t next = i + 1 < records.size() ? at + 16 + r.gap + static_cast<int32_t>(r.data.size()) : -1;
        const int32_t head[4] = {at + 16 + r.gap, r.size, r.count, next};
        out.insert(out.end(), reinterpret_cast<const unsigned char*>(head), reinterpret_cast<const unsigned char*>(head) + 16);
        out.insert(out.end(), static_cast<size_t>(r.gap), 0);
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    CBuffer b;
    b.SetBuffer(out.data(), out.size());
    return b;
}

// The probe's four records where the second head begins on the last byte
// of the number before it (that byte is the low byte of the head's data
// offset, 35): the chain lines up only if records may overlap.
CBuffer OverlappingChain() {
    std::vector<unsigned char> out;
    auto put = [&out](std::initializer_list<int32_t> values) {
        for (int32_t v : values) out.insert(out.end(), reinterpret_cast<unsigned char*>(&v), reinterpret_cast<unsigned char*>(&v) + 4);
    };
    // The number's data runs from 16 to 20, yet its next head is at 19. Only three bytes are added
    // below, so the head's first byte, 35, doubles as the number's fourth.
    put({16, 4, 1, 19});
    out.insert(out.end(), {0, 0, 0});  // the number's first three bytes; its fourth is the next head's first
    put({35, 8, 3, 59});
    for (double v : {1.0, 2.0, 3.0}) out.insert(out.end(), reinterpret_cast<unsigned char*>(&v), reinterpret_cast<unsigned char*>(&v) + 8);
    // Three pieces in one go: the head at 59 for the list count, with its data at 75; the count 1
    // itself; and the head at 79 for the text, with its data at 95. The chain ends at byte 99.
    put({75, 4, 1, 79, 1, 95, 2, 2, -1});
    out.insert(out.end(), {'a', 0, 0, 0});
    CBuffer b;
    b.SetBuffer(out.data(), out.size());
    return b;
}

// Each record is checked against its member: element size, element count,
// list count against what the message can hold, the data's place right
// behind its head, and records left over at the end.
TEST(MemorySerializer, HandMadeChainsAreReadOnlyWhenEveryRecordFitsItsMember) {
    // Two units of two bytes: the letter and its closing zero, which counts as an element.
    const ChainRecord text{2, 2, {'a', 0, 0, 0}};
    const ChainRecord one = NumberRecord(1);
    const ChainRecord x = NumberRecord(5);
    const ChainRecord pt = DoublesRecord({1, 2, 3});
    {
        CChainProbe probe;
        probe.x = 5;
        probe.pt.v[0] = 1, probe.pt.v[1] = 2, probe.pt.v[2] = 3;
        probe.texts.Add(CMyStringW(u"a"));
        CStructSerializeMethod_Mem mem;
        CBuffer out;
        ASSERT_EQ(mem.Serialize(probe, out, 0), 1);
        ASSERT_TRUE(out == ChainOf({x, pt, one, text}));  // the hand-made chain is the serializer's own
    }
    // The data grows together with the claimed count, and below with the claimed size. The record
    // then agrees with itself and can be refused only because its member is a single number of
    // four bytes.
    ChainRecord xTwice = NumberRecord(5);
    xTwice.count = 2;
    xTwice.data.resize(8);
    ChainRecord xWide = NumberRecord(5);
    xWide.size = 8;
    xWide.data.resize(8);
    ChainRecord xAfterAGap = NumberRecord(5);
    xAfterAGap.gap = 1;
    struct Case {
        const char* what;
        CBuffer chain;
        int result;     // of DeSerialize: -1 same layout, 1 read with another layout, 0 refused
        bool ptRead;    // the fixed array took the chain's values
    };
    // Members are read in listing order, which explains ptRead: a fault in x stops the read before
    // pt, while the impossible list count comes after pt and leaves it read even though the result
    // is 0. Four numbers for a fixed array of three only count as another layout, so that case
    // gives 1 with pt unchanged.
    const Case cases[] = {
        {"the chain as written", ChainOf({x, pt, one, text}), -1, true},
        {"a number of two elements", ChainOf({xTwice, pt, one, text}), 0, false},
        {"a number of eight bytes", ChainOf({xWide, pt, one, text}), 0, false},
        {"data one byte behind its head", ChainOf({xAfterAGap, pt, one, text}), 0, false},
        {"a list count the message cannot hold", ChainOf({x, pt, NumberRecord(0x7FFFFFFF), text}), 0, true},
        {"a fixed array of four", ChainOf({x, DoublesRecord({1, 2, 3, 4}), one, text}), 1, false},
        {"a record left over", ChainOf({x, pt, one, text, NumberRecord(9)}), 1, true},
        {"a head on the last byte of the data before it", OverlappingChain(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChainProbe probe;
        // The marker 7 is neither the default 0 nor the chain's 1, so the check below tells a
        // point that was kept from one that was reset or read.
        probe.pt.v[0] = 7;
        CStructSerializeMethod_Mem mem;
        EXPECT_EQ(mem.DeSerialize(probe, c.chain, 0), c.result);
        EXPECT_EQ(probe.pt.v[0], c.ptRead ? 1 : 7);
        if (c.result == -1) {
            EXPECT_EQ(probe.x, 5);
            ASSERT_EQ(probe.texts.GetSize(), 1);
            EXPECT_TRUE(probe.texts[0] == u"a");
        }
    }
}

// A call message written with the record's chain in place is byte for byte
// the one packed from the record's image; reading it back fills the text and
// the record, and a damaged or foreign message changes neither.
TEST(MemorySerializer, CallMessageMadeInPlaceEqualsThePackedImage) {
    CCurveLike record;
    record.nVersion = 9;
    record.strName = u"in place";
    record.cBlob.SetBuffer("0123456789", 10);
    CMyStringW name(u"class CRemoteCall_Misc");
    CStructSerializeMethod_Mem mem;
    CBuffer image, packed, inPlace;
    ASSERT_EQ(mem.Serialize(record, image), 1);
    ASSERT_EQ(mem.Serialize_VariableArg(packed, u"RemoteCall", name, image), 1);
    ASSERT_EQ(mem.SerializeCall(inPlace, name, record), 1);
    EXPECT_TRUE(inPlace == packed);

    // Compares records through their serialized bytes, which covers each listed member. The
    // parameter is not const because listing takes the members by reference for writing and
    // reading alike.
    auto imageOf = [](CCurveLike& r) {
        CStructSerializeMethod_Mem m;
        CBuffer b;
        m.Serialize(r, b);
        return b;
    };
    CCurveLike target;
    CMyStringW text(u"before");
    EXPECT_NE(mem.DeSerializeCall(inPlace, text, target), 0);
    EXPECT_TRUE(text == name);
    EXPECT_TRUE(imageOf(target) == image);

    std::vector<std::pair<std::string, CBuffer>> cases;
    // Takes every seventh length instead of all of them, so the cuts fall on heads, data and
    // borders at changing offsets without a full read for each byte.
    for (int n = 0; n < packed.GetLogicalBufferSize(); n += 7) {
        CBuffer cut;
        cut.SetBuffer(packed.GetBuffer(), static_cast<ULONGLONG>(n));
        cases.emplace_back("cut at " + std::to_string(n), cut);
    }
    CBuffer nameOnly, threeRecords;
    mem.Serialize_VariableArg(nameOnly, u"RemoteCall", name);
    mem.Serialize_VariableArg(threeRecords, u"RemoteCall", name, image, image);
    cases.emplace_back("the name alone", nameOnly);
    cases.emplace_back("three records", threeRecords);
    CBuffer innerBroken = packed;
    const int32_t backwards = 0;
    // The embedded image starts at byte 16, behind the head of its own record, and its first head
    // keeps the next offset at +12. Zero makes that inner head point at itself while the outer
    // chain stays intact.
    std::memcpy(innerBroken.GetBuffer() + 16 + 12, &backwards, 4);  // the image's first record's next
    cases.emplace_back("the image's chain broken", innerBroken);
    CBuffer nameOfBytes = packed;  // the name's units as single bytes: no text record
    // The next field of the first record gives the place of the name's head. The name has 22
    // characters and a closing zero, so 23 units of two bytes become 46 of one byte: the same
    // data, a valid chain, and only the element size no longer that of a text.
    const int32_t nameHead = I32At(packed, 12), units = I32At(packed, nameHead + 8), one = 1, bytes = 2 * units;
    std::memcpy(nameOfBytes.GetBuffer() + nameHead + 4, &one, 4);
    std::memcpy(nameOfBytes.GetBuffer() + nameHead + 8, &bytes, 4);
    cases.emplace_back("the name record of element size 1", nameOfBytes);
    for (auto& [what, msg] : cases) {
        CCurveLike untouched;
        const CBuffer before = imageOf(untouched);
        CMyStringW keep(u"keep");
        EXPECT_EQ(mem.DeSerializeCall(msg, keep, untouched), 0) << what;
        EXPECT_TRUE(keep == u"keep") << what;
        EXPECT_TRUE(imageOf(untouched) == before) << what;
    }
}

TEST(MemorySerializer, AutoSerializeRestoresOrTakesTheNewImage) {
    CInner object;
    object.a = 10;
    {
        CAutoSerialize scope;
        // The buffer holds the object's image as it is now, with a at 10. When the scope object is
        // destroyed the record is read back from that buffer, which undoes the 11; this is why the
        // check stands behind the closing brace.
        CBuffer& image = scope.AutoSerialize(object);
        EXPECT_GT(image.GetLogicalBufferSize(), 0);
        object.a = 11;  // changed in the scope, nothing replaced the image
    }
    EXPECT_EQ(object.a, 10);
    CInner other;
    other.a = 77;
    CStructSerializeMethod_Mem mem;
    CBuffer otherImage;
    mem.Serialize(other, otherImage);
    {
        CAutoSerialize scope;
        // The assignment goes through the returned reference into the scope's own buffer, so at
        // the end the object is filled from the reply instead of its own old image.
        scope.AutoSerialize(object) = otherImage;  // a reply replaced the image
    }
    EXPECT_EQ(object.a, 77);
    // The other form: reads the buffer now, writes the object back at the end.
    CBuffer buffer = otherImage;
    CInner target;
    {
        // Here the direction is turned round: target is filled at construction and written to
        // buffer at destruction. Both have to outlive the scope object, and buffer holds 78 only
        // once the inner block is left.
        CAutoSerialize scope(&target, buffer);
        EXPECT_EQ(target.a, 77);
        target.a = 78;
    }
    CInner check;
    mem.DeSerialize(check, buffer);
    EXPECT_EQ(check.a, 78);
}

// ---- JSON ----

struct CNumbers : CStructSerialize_Base {
    double d[6] = {0, 0, 0, 0, 0, 0};
    int n = 0;
    TestPoint p;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CNumbers")) {
            const char* keys[6] = {"d0", "d1", "d2", "d3", "d4", "d5"};
            for (int i = 0; i < 6; ++i) m.Pack_Var(keys[i], d[i]);
            m.Pack_Var("n", n);
            m.Pack_Var("p", p);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

TEST(JsonSerializer, KeysInOrderAndTheNullRule) {
    CNumbers r;
    r.d[0] = std::nan("");
    r.d[1] = HUGE_VAL;
    r.d[2] = -HUGE_VAL;
    r.d[3] = DBL_MIN / 4;  // subnormal
    r.d[4] = -0.0;
    // JSON gets a plain 0 for this value, so the sign of a negative zero does not survive the
    // text.
    r.d[5] = 0.1;
    r.n = -5;
    CStructSerializeMethod_Json json;
    CBuffer bytes;
    ASSERT_EQ(json.Serialize(r, bytes), 1);
    ASSERT_GE(bytes.GetLogicalBufferSize(), 2);
    EXPECT_EQ(bytes.GetBuffer()[0], 0xFF);
    EXPECT_EQ(bytes.GetBuffer()[1], 0xFE);
    EXPECT_EQ(TextOf(bytes), u"{\"d0\":null,\"d1\":null,\"d2\":null,\"d3\":null,\"d4\":0,\"d5\":0.1,\"n\":-5,\"p\":[0,0,0]}");
    CNumbers back;
    // Null is no failure and no difference in layout. It reads back as NaN for each of the four
    // values, so an infinity or a subnormal number comes back as NaN and not as itself.
    ASSERT_EQ(json.DeSerialize(back, bytes), -1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(back.d[i])) << i;
    EXPECT_EQ(back.d[5], 0.1);
}

TEST(JsonSerializer, ReadingRulesTable) {
    struct Case {
        const char16_t* text;
        int result;
        int n;
        double p0;
        double d0;
    };
    // The record starts with n at 0 and with 9 in p.v[0] and d[0], so these values in a row mean
    // unchanged. Where n is refused the result tells more than the value: 4294967296 is 2^32 and
    // would also become 0 if cut to 32 bits. A fixed array of the wrong length still gives 1,
    // because it is a difference in layout and not a wrong kind.
    const Case cases[] = {
        {u"{\"n\":3}", 1, 3, 9, 9},                                    // absent keys keep the defaults
        {u"{\"//\":\"a comment\",\"n\":4}", 1, 4, 9, 9},               // a comment is skipped
        {u"{\"p\":[1,2]}", 1, 0, 9, 9},                                // two numbers for three: unchanged
        {u"{\"p\":[1,2,3,4]}", 1, 0, 9, 9},                            // four numbers: unchanged
        {u"{\"p\":[1,2,3]}", 1, 0, 1, 9},
        {u"{\"d0\":1e+3,\"n\":2,\"n\":5}", 1, 5, 9, 1000},            // exponent sign; the last duplicate counts
        {u" {\"d0\" : -2.5E-1 } ", 1, 0, 9, -0.25},
        {u"{\"n\":2.5}", 0, 0, 9, 9},                                  // a fraction for an int
        {u"{\"n\":\"3\"}", 0, 0, 9, 9},                                // text for an int
        {u"{\"n\":4294967296}", 0, 0, 9, 9},                           // out of range
        {u"{\"d0\":1e400}", 1, 0, 9, HUGE_VAL},                         // beyond a double: infinity
        {u"{\"d0\":-1e400}", 1, 0, 9, -HUGE_VAL},
        {u"{\"d0\":1e-400}", 1, 0, 9, 0},                               // below a double's smallest: zero
        {u"{\"d0\":-0.00001e-320}", 1, 0, 9, 0},
        {u"{\"n\":1e-400}", 1, 0, 9, 9},
        {u"{\"n\":3", 0, 0, 9, 9},                                     // syntax error
        {u"{\"n\":3,}", 0, 0, 9, 9},
        {u"[1,2]", 0, 0, 9, 9},                                        // not an object
        {u"{\"n\":\"a\\qb\"}", 0, 0, 9, 9},                            // unknown escape: does not parse
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        CNumbers r;
        r.p.v[0] = 9;
        r.d[0] = 9;
        CStructSerializeMethod_Json json;
        EXPECT_EQ(json.DeSerialize(r, Utf16(c.text, true)), c.result) << "case " << i;
        EXPECT_EQ(r.n, c.n) << "case " << i;
        EXPECT_EQ(r.p.v[0], c.p0) << "case " << i;
        EXPECT_EQ(r.d[0], c.d0) << "case " << i;
    }
}

struct CTexts : CStructSerialize_Base {
    CMyStringW s;
    CBuffer b;
    // Lists the members without PrePack_Struct or the base guard. For a record read on its own
    // this works, since the whole source is its scope.
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        m.Pack_Var("s", s);
        m.Pack_Var("b", b);
    }
};

TEST(JsonSerializer, EncodingsEscapesAndHexTexts) {
    const std::string utf8 = "{\"s\":\"caf\\u00e9 \\/ \\ud83d\\ude00 é\",\"b\":\"0aFF\"}";
    const CBuffer sources[] = {Bytes(utf8), Bytes("\xEF\xBB\xBF" + utf8),
                               Utf16(u"{\"s\":\"caf\\u00e9 \\/ \\ud83d\\ude00 é\",\"b\":\"0aFF\"}", true),
                               Utf16(u"{\"s\":\"caf\\u00e9 \\/ \\ud83d\\ude00 é\",\"b\":\"0aFF\"}", false)};
    for (const CBuffer& source : sources) {
        CTexts t;
        CStructSerializeMethod_Json json;
        EXPECT_EQ(json.DeSerialize(t, source), -1);
        EXPECT_TRUE(t.s == u"café / \U0001F600 é");
        EXPECT_TRUE(t.b == Bytes("\x0a\xff"));
    }
    // The first text has an odd number of digits and the second has characters that are no
    // hexadecimal digits. Both are a wrong kind for a byte buffer, so the old bytes stay.
    for (const char16_t* bad : {u"{\"b\":\"ABC\"}", u"{\"b\":\"zz\"}"}) {
        CTexts t;
        t.b = Bytes("keep");
        CStructSerializeMethod_Json json;
        EXPECT_EQ(json.DeSerialize(t, Utf16(bad, true)), 0);
        EXPECT_TRUE(t.b == Bytes("keep"));
    }
}

TEST(JsonSerializer, DeepNestingIsRefusedWithoutACrash) {
    // The text is never closed and would be a syntax error anyway; what counts is that the parser
    // gives up at a depth limit instead of recursing 100000 levels and exhausting the stack.
    std::u16string deep = u"{\"n\":";
    for (int i = 0; i < 100000; ++i) deep += u"[";
    CNumbers r;
    CStructSerializeMethod_Json json;
    EXPECT_EQ(json.DeSerialize(r, Utf16(deep, true)), 0);
    // Closed nesting of 200 levels under a key the record does not ask for: it has to be parsed
    // correctly in order to be skipped, and the extra key gives 1.
    std::u16string fine = u"{\"x\":";
    for (int i = 0; i < 200; ++i) fine += u"[";
    for (int i = 0; i < 200; ++i) fine += u"]";
    fine += u"}";
    EXPECT_EQ(json.DeSerialize(r, Utf16(fine, true)), 1);  // read, another layout
}

namespace {
// A fiber that reads one document once and reports the result.
class ReadingFiber : public CBaseBindFiber {
public:
    explicit ReadingFiber(std::u16string text) : m_text(std::move(text)) {}
    // Called from the derived destructor, while m_text and the overrides still exist. By the time
    // the base's destructor runs, both are gone.
    ~ReadingFiber() { ReleaseSubClass_CBaseBindFiber(); }
    // Written on the fiber and polled by the test, hence atomic; a negative value means not
    // finished. DeSerialize itself gives -1 for an equal layout and would then be run again, so
    // the document must have another layout, as the one with the key "x" does.
    std::atomic<int> result{-1};

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        if (result < 0) {
            CNumbers r;
            CStructSerializeMethod_Json json;
            result = json.DeSerialize(r, Utf16(m_text, true));
        }
        FiberMy_Sleep(1);
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}

private:
    std::u16string m_text;
};
}  // namespace

// Nesting just within the limit (255 levels) reads on a fiber with the
// smallest stack a fiber gets (64 KiB). In a child: an overflow is a crash.
TEST(JsonSerializer, NestingWithinTheLimitReadsOnTheSmallestFiberStack) {
    const pid_t child = zrtest::SpawnSelf("JsonSerializerChild.ReadsDeepNestingOnAFiber", {"ZR_TEST_JSON_FIBER=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(JsonSerializerChild, ReadsDeepNestingOnAFiber) {
    // In an ordinary run of the whole suite the variable is not set and the test is skipped, so a
    // stack overflow can end only the child started for it.
    if (std::getenv("ZR_TEST_JSON_FIBER") == nullptr) GTEST_SKIP() << "runs only as a child of the fiber test";
    std::u16string text = u"{\"x\":";
    for (int i = 0; i < 255; ++i) text += u"[";
    for (int i = 0; i < 255; ++i) text += u"]";
    text += u"}";
    const int index = CBaseBindFiber::CreateNewFiberBindThread(0, 0, nullptr);
    ReadingFiber fiber(text);
    ASSERT_EQ(fiber.BeginFiber(index, 0, static_cast<int>(64 * 1024 * zrtest::kStackFactor), nullptr, -1), 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return fiber.result >= 0; }, 30000));
    EXPECT_EQ(fiber.result.load(), 1);
    // The order matters: the fiber is ended first, then its bind thread is deleted, and the fiber
    // object, which the fiber uses through its members, is destroyed last, at the end of the test.
    fiber.EndFiber(1, 1);
    CBaseBindFiber::DeleteFiberBindThread(index);
}

TEST(JsonSerializer, TabsIndentMembersAndKeepNumberListsOnOneLine) {
    CListHolder h;
    h.items.Add(CInner());
    struct CWithList : CStructSerialize_Base {
        CMyArray<double> v;
        CListHolder h;
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
            m.Pack_Var("v", v);
            m.Pack_Var("h", h);
        }
    } r;
    r.v.Add(1);
    r.v.Add(2);
    r.h = h;
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    CBuffer bytes;
    ASSERT_EQ(json.Serialize(r, bytes), 1);
    // Each level adds a tab: v and h have one, items two, the list's element three and its members
    // four. A list of records puts each element on lines of its own, while [1,2] stays together.
    EXPECT_EQ(TextOf(bytes), u"{\n\t\"v\":[1,2],\n\t\"h\":{\n\t\t\"items\":[\n\t\t\t{\n\t\t\t\t\"a\":1,\n\t\t\t\t\"b\":2,"
                             u"\n\t\t\t\t\"s\":\"x\"\n\t\t\t}\n\t\t]\n\t}\n}");
}

TEST(JsonSerializer, FilesAndTheAutomaticUpdate) {
    filetest::TempDir dir;
    CStructSerializeMethod_Json json;
    CInner r;
    EXPECT_EQ(json.DeSerializeFromFile(r, dir.W("missing.json")), 0);

    // A file that lacks a key the record now has is rewritten.
    const std::string path = dir / "old.json";
    // The key s is missing, so the read gives another layout and the file is written again with s
    // at its default "x". The -1 below shows that the new file has every key in order.
    filetest::Write(path, "{\"a\":5,\"b\":3}");
    ASSERT_EQ(json.DeSerializeFromFile_AutoUpdate(r, dir.W("old.json")), 1);
    EXPECT_EQ(r.a, 5);
    CInner again;
    EXPECT_EQ(json.DeSerialize(again, Bytes(filetest::Read(path))), -1);
    EXPECT_EQ(again.a, 5);

    // An up-to-date file and an unparsable file are left as they are.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string upToDate = filetest::Read(path);
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    // Read again after the touch, so that before holds the time the file must still have at the
    // end. Equal content alone would not tell a file left alone from one rewritten with the same
    // bytes.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(json.DeSerializeFromFile_AutoUpdate(r, dir.W("old.json")), 1);
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(filetest::Read(path), upToDate);
    filetest::Write(path, "{\"a\":");
    // The failed read must not be followed by a write, which would replace the file's content with
    // the values r happens to hold.
    EXPECT_EQ(json.DeSerializeFromFile_AutoUpdate(r, dir.W("old.json")), 0);
    EXPECT_EQ(filetest::Read(path), "{\"a\":");
}

// ---- Saves in the background ----

TEST(StructSerialize, QueuedSaveReturnsAtOnceAndTheFileAppears) {
    filetest::TempDir dir;
    CStructSerializeMethod_Json json;
    CCurveLike r;
    // The path points into a temporary string that is gone after this statement, and r changes on
    // the next line. Both are fine only because the queue works on its own copies.
    EXPECT_EQ(CStructSerializeMethod_Base::SaveRecordTask(json, r, dir.W("q.json").GetBuffer(), 1, 0), 1);
    r.nVersion = 99;  // the queue holds its own copy
    // Without this wait the read below could come before the file exists.
    CStructSerializeMethod_Base::WaitQueuedSaves();
    CCurveLike back;
    back.Scramble();
    EXPECT_EQ(json.DeSerializeFromFile(back, dir.W("q.json")), 1);
    EXPECT_EQ(back.nVersion, 3);
}

TEST(StructSerializeChild, QueueBigSaveAndReturn) {
    const char* path = std::getenv("ZR_SERIALIZE_CHILD_PATH");
    if (path == nullptr) GTEST_SKIP() << "runs as a child of QueuedSaveSurvivesTheEndOfMain";
    struct CBig : CStructSerialize_Base {
        CMyArray<double> v;
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override { m.Pack_Var("v", v); }
    } big;
    for (int i = 0; i < 200000; ++i) big.v.Add(i + 0.5);
    CStructSerializeMethod_Json json;
    // Returns without waiting. The 200000 numbers make it likely that the save is still running or
    // queued when the process starts to end, so the queue has to finish it during shutdown.
    CStructSerializeMethod_Base::SaveRecordTask(json, big, CMyStringW(path).GetBuffer(), 1, 0);
}

TEST(StructSerialize, QueuedSaveSurvivesTheEndOfMain) {
    filetest::TempDir dir;
    const std::string path = dir / "big.json";
    const pid_t child = zrtest::SpawnSelf("StructSerializeChild.QueueBigSaveAndReturn",
                                          {"ZR_SERIALIZE_CHILD_PATH=" + path});
    ASSERT_GT(child, 0);
    ASSERT_EQ(zrtest::WaitChild(child, 60000), 0);
    // The child's record is local to its own test, so its shape is repeated here; the label "v"
    // has to be the same for the list to be found.
    struct CBig : CStructSerialize_Base {
        CMyArray<double> v;
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override { m.Pack_Var("v", v); }
    } big;
    CStructSerializeMethod_Json json;
    ASSERT_EQ(json.DeSerializeFromFile(big, filetest::W(path)), 1);
    ASSERT_EQ(big.v.GetSize(), 200000);
    // The last element shows that the list was written to its end and not only begun.
    EXPECT_EQ(big.v[199999], 199999.5);
}

// ---- Saved variables ----

class AutoSaveVar : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is set before the reset, so the store that is loaded next comes from this
        // test's own directory.
        CAutoSaveVar2File::SetFilePath(m_dir.W("vars.dat").GetBuffer());
        CAutoSaveVar2File::ResetForTest();
    }
    // The store is static and outlives each test, so the path, the limits and the entries would
    // reach the next one. This runs after a failed ASSERT_ too, and before m_dir is destroyed.
    void TearDown() override {
        CAutoSaveVar2File::SetFilePath(u"");
        CAutoSaveVar2File::SetMaxCounts(20, 1000);
        CAutoSaveVar2File::ResetForTest();
    }
    filetest::TempDir m_dir;
};

TEST_F(AutoSaveVar, SavedInOneProcessLoadsInTheNext) {
    CCurveLike v;
    v.nVersion = 12;
    EXPECT_EQ(CAutoSaveVar2File::SaveLoadCache(u"JogState", u"sig", 1, v), 1);
    CAutoSaveVar2File::ResetForTest();  // a new process reads the file
    CCurveLike back;
    back.Scramble();
    EXPECT_EQ(CAutoSaveVar2File::SaveLoadCache(u"JogState", u"sig", 0, back), 1);
    EXPECT_TRUE(back == v);
    CCurveLike untouched;
    untouched.Scramble();
    // An entry is found only when function name and signature both match. The result is 1 although
    // nothing was found, so a caller learns it only from the value, which keeps the 0 set by
    // Scramble.
    EXPECT_EQ(CAutoSaveVar2File::SaveLoadCache(u"JogState", u"other", 0, untouched), 1);
    EXPECT_EQ(untouched.nVersion, 0);
}

TEST(AutoSaveVarChild, LoadsJogState) {
    const char* path = std::getenv("ZR_AUTOSAVE_CHILD_PATH");
    if (path == nullptr) GTEST_SKIP() << "runs as a child of SavedInOneProcessLoadsInASecondProcess";
    CAutoSaveVar2File::SetFilePath(CMyStringW(path).GetBuffer());
    CCurveLike back;
    back.Scramble();
    CAutoSaveVar2File::SaveLoadCache(u"JogState", u"sig", 0, back);
    EXPECT_EQ(back.nVersion, 12);
    EXPECT_TRUE(back.strName == CCurveLike().strName);
}

TEST_F(AutoSaveVar, SavedInOneProcessLoadsInASecondProcess) {
    CCurveLike v;
    v.nVersion = 12;
    ASSERT_EQ(CAutoSaveVar2File::SaveLoadCache(u"JogState", u"sig", 1, v), 1);
    const pid_t child =
        zrtest::SpawnSelf("AutoSaveVarChild.LoadsJogState", {"ZR_AUTOSAVE_CHILD_PATH=" + (m_dir / "vars.dat")});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST_F(AutoSaveVar, TrimKeepsTheNewestAndTwoThreadsKeepBothRecords) {
    // Six calls of Move leave three entries, the values 3, 4 and 5, and later the calls of Move, A
    // and B together leave five. The oldest entries go first, which is why cells[2] holds 5.
    CAutoSaveVar2File::SetMaxCounts(3, 5);
    for (int i = 0; i < 6; ++i) {
        int arg = i;
        EXPECT_EQ(CAutoSaveVar2File::RecordArgs(u"Move", u"sig", arg), 1);
    }
    CMyArray<CAutoSaveVar2File::CDataCell>& cells = CAutoSaveVar2File::m_cImp.m_arrCell;
    ASSERT_EQ(cells.GetSize(), 3);
    CStructSerializeMethod_HashOpt h;
    int last = -1;
    EXPECT_EQ(h.DeSerialize_VariableArg(cells[2].cVarBuf, u"sig", last), 1);
    EXPECT_EQ(last, 5);

    std::thread t1([] {
        for (int i = 0; i < 20; ++i) {
            int v = 1000 + i;
            CAutoSaveVar2File::RecordArgs(u"A", u"s", v);
        }
    });
    std::thread t2([] {
        for (int i = 0; i < 20; ++i) {
            int v = 2000 + i;
            CAutoSaveVar2File::RecordArgs(u"B", u"s", v);
        }
    });
    // cells refers to the live array of the store, which the threads are changing. It may be read
    // again only after both have ended.
    t1.join();
    t2.join();
    int a = 0, b = 0;
    for (int i = 0; i < cells.GetSize(); ++i) {
        a += cells[i].strFunction == u"A";
        b += cells[i].strFunction == u"B";
    }
    EXPECT_GE(a, 1);
    EXPECT_GE(b, 1);
    EXPECT_EQ(cells.GetSize(), 5);
}

TEST_F(AutoSaveVar, LoadsOnceAndABadFileStartsEmpty) {
    int v = 5;
    CAutoSaveVar2File::SaveLoadCache(u"X", u"s", 1, v);
    // The file is spoiled behind the store's back. The next load still gives 5 from memory, and
    // only the reset below makes the store look at the file again.
    filetest::Write(m_dir / "vars.dat", "not a store");
    int back = 0;
    CAutoSaveVar2File::SaveLoadCache(u"X", u"s", 0, back);
    EXPECT_EQ(back, 5);  // loaded once: the change on disk is not read again
    CAutoSaveVar2File::ResetForTest();
    EXPECT_EQ(CAutoSaveVar2File::OneTimeLoad(), 0);
    EXPECT_EQ(CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(), 0);
    // Loading alone leaves a file it cannot use as it is; only a save may replace it or move it
    // aside.
    EXPECT_EQ(filetest::Read(m_dir / "vars.dat"), "not a store");
}

// A store file left by a power cut (empty, zeros, its tail lost) is refused
// as a whole: no variable comes back with zeros in place of its values.
TEST_F(AutoSaveVar, AFileLeftByAPowerCutIsRefused) {
    CMyArray<double> values;
    for (int i = 0; i < 1000; ++i) values.Add(i + 0.5);  // a file of more than one 4096-byte block
    ASSERT_EQ(CAutoSaveVar2File::SaveLoadCache(u"Table", u"sig", 1, values), 1);
    const std::string good = filetest::Read(m_dir / "vars.dat");
    ASSERT_GT(good.size(), 4096u);
    for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
        SCOPED_TRACE(copy.shape);
        filetest::Write(m_dir / "vars.dat", copy.bytes);
        // Drops the entries in memory. Without it the good values would be found there and the
        // damaged copy would never be read.
        CAutoSaveVar2File::ResetForTest();
        EXPECT_EQ(CAutoSaveVar2File::OneTimeLoad(), 0);
        CMyArray<double> back;
        CAutoSaveVar2File::SaveLoadCache(u"Table", u"sig", 0, back);
        EXPECT_EQ(back.GetSize(), 0);
    }
}

// A store file that is there but fails to read (an I/O error from the start
// or part way, an open that fails) is never saved over: a save while it does
// not read gives 0 and leaves it as it was, and the first save once it reads
// keeps its entries beside the new ones.
TEST_F(AutoSaveVar, AFileThatFailsToReadIsKeptAndReadAgainBeforeTheNextSave) {
    CMyArray<double> values;
    for (int i = 0; i < 1000; ++i) values.Add(i + 0.5);  // a file of more than one 4096-byte block
    ASSERT_EQ(CAutoSaveVar2File::SaveLoadCache(u"Table", u"sig", 1, values), 1);
    const std::string file = m_dir / "vars.dat";
    const std::string good = filetest::Read(file);
    // The first case fails from byte 5000 on, so the file has to be longer for the error to strike
    // part way through.
    ASSERT_GT(good.size(), 5000u);
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
    } cases[] = {
        {"read error", zrtest::ReadFailsFrom(file, 5000)},
        {"read error at the start", zrtest::ReadFailsFrom(file, 0)},
        {"open fails", zrtest::OpenFails(file)},
    };
    for (const auto& c : cases) {
        // The round before ended with a successful save that added entries, so the original bytes
        // are put back for each case.
        filetest::Write(file, good);
        // Returns 0 for success or the number of the step that failed, so the one check behind the
        // call names the step.
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CAutoSaveVar2File::ResetForTest();  // a new process
            if (CAutoSaveVar2File::OneTimeLoad() != 0) return 1;
            int arg = 7;
            if (CAutoSaveVar2File::RecordArgs(u"Move", u"sig", arg) != 0) return 2;  // reported as saved
            // If no fault was delivered, the steps before it have shown nothing about a file that
            // fails to read.
            if (zrtest::StorageFaultsGiven() == 0) return 3;
            zrtest::SetStorageFaultsArmed(false);
            if (filetest::Read(file) != good) return 4;
            if (CAutoSaveVar2File::RecordArgs(u"Move", u"sig", arg) != 1) return 5;
            CAutoSaveVar2File::ResetForTest();  // the next process reads both
            CMyArray<double> back;
            CAutoSaveVar2File::SaveLoadCache(u"Table", u"sig", 0, back);
            if (back.GetSize() != 1000 || back[999] != 999.5) return 6;
            int moves = 0;
            const CMyArray<CAutoSaveVar2File::CDataCell>& cells = CAutoSaveVar2File::m_cImp.m_arrCell;
            for (int i = 0; i < cells.GetSize(); ++i) moves += cells[i].strFunction == u"Move";
            // There are two entries because the record whose save gave 0 stayed in memory and was
            // written by the next save that succeeded.
            return moves == 2 ? 0 : 7;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
    }
}

// A file that reads but holds no store is moved aside with its bytes before
// the first save instead of being replaced; a second one goes beside the
// first, and the new store is saved.
TEST_F(AutoSaveVar, ADamagedFileIsSetAsideBeforeTheFirstSave) {
    for (const char* aside : {"vars.dat.damaged", "vars.dat.damaged.2"}) {
        // The name is part of the content, so the two rounds write different bytes, and the check
        // below shows that the second file went to its own place beside the first.
        const std::string bytes = std::string("not a store, later ") + aside;
        filetest::Write(m_dir / "vars.dat", bytes);
        CAutoSaveVar2File::ResetForTest();
        EXPECT_EQ(CAutoSaveVar2File::OneTimeLoad(), 0);
        int v = 3;
        EXPECT_EQ(CAutoSaveVar2File::RecordArgs(u"X", u"s", v), 1);
        EXPECT_EQ(filetest::Read(m_dir / aside), bytes);
        CAutoSaveVar2File::ResetForTest();
        EXPECT_EQ(CAutoSaveVar2File::OneTimeLoad(), 1);
        EXPECT_EQ(CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(), 1);
    }
}

constexpr int kSharedStoreRounds = 60;

// One of two applications saving into one store file: each round records one
// call and stores one variable under its own name; every save must report 1.
TEST(AutoSaveVarChild, SavesItsShareOfASharedStore) {
    const char* path = std::getenv("ZR_AUTOSAVE_CHILD_PATH");
    const char* name = std::getenv("ZR_AUTOSAVE_CHILD_NAME");
    if (path == nullptr || name == nullptr) GTEST_SKIP() << "runs as a child of TwoProcessesSavingOneFileLoseNoEntry";
    CAutoSaveVar2File::SetFilePath(CMyStringW(path).GetBuffer());
    // The two processes make 240 saves in all, so limits of 1000 trim nothing, and an entry that
    // is missing afterwards was really lost. The parent sets the same limits before it loads.
    CAutoSaveVar2File::SetMaxCounts(1000, 1000);
    const CMyStringW call(name);
    CMyStringW state(name);
    state.Append(u"State");
    for (int i = 0; i < kSharedStoreRounds; ++i) {
        ASSERT_EQ(CAutoSaveVar2File::RecordArgs(call.GetBuffer(), u"sig", i), 1) << i;
        ASSERT_EQ(CAutoSaveVar2File::SaveLoadCache(state.GetBuffer(), u"sig", 1, i), 1) << i;
    }
}

// Two applications saving into one store file at once: the file afterwards
// holds every call each of them recorded, in its order, and the last value
// each stored; no save of one is lost to a save of the other.
TEST_F(AutoSaveVar, TwoProcessesSavingOneFileLoseNoEntry) {
    const std::string file = m_dir / "vars.dat";
    pid_t children[2];
    const char* names[2] = {"A", "B"};
    // Both children are started before either is waited for, so that their saves overlap.
    for (int c = 0; c < 2; ++c) {
        children[c] = zrtest::SpawnSelf("AutoSaveVarChild.SavesItsShareOfASharedStore",
                                        {"ZR_AUTOSAVE_CHILD_PATH=" + file, std::string("ZR_AUTOSAVE_CHILD_NAME=") + names[c]});
        ASSERT_GT(children[c], 0);
    }
    for (pid_t child : children) EXPECT_EQ(zrtest::WaitChild(child, 120000), 0);
    CAutoSaveVar2File::SetMaxCounts(1000, 1000);
    CAutoSaveVar2File::ResetForTest();  // the next process reads what both saved
    ASSERT_EQ(CAutoSaveVar2File::OneTimeLoad(), 1);
    const CMyArray<CAutoSaveVar2File::CDataCell>& cells = CAutoSaveVar2File::m_cImp.m_arrCell;
    CStructSerializeMethod_HashOpt h;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<int> calls;
        for (int i = 0; i < cells.GetSize(); ++i) {
            // Picks the recorded calls only: the stored variables are named AState and BState and
            // do not equal A or B.
            if (cells[i].strFunction != CMyStringW(name)) continue;
            int v = -1;
            EXPECT_EQ(h.DeSerialize_VariableArg(cells[i].cVarBuf, u"sig", v), 1);
            calls.push_back(v);
        }
        std::vector<int> expected(kSharedStoreRounds);
        for (int i = 0; i < kSharedStoreRounds; ++i) expected[i] = i;
        // Comparing with the list 0 to 59 catches a lost entry, a doubled one and a changed order
        // at once, while entries of the other process may lie in between.
        EXPECT_EQ(calls, expected);
        CMyStringW state(name);
        state.Append(u"State");
        int last = -1;
        CAutoSaveVar2File::SaveLoadCache(state.GetBuffer(), u"sig", 0, last);
        EXPECT_EQ(last, kSharedStoreRounds - 1);
    }
}

}  // namespace

namespace {

struct CValues : CStructSerialize_Base {
    CMyArray<double> v;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override { m.Pack_Var("v", v); }
};

// Numbers are written as DoubleG2String(v, 16) wherever that text reads back
// exactly, and every finite normal number reads back to the same bits.
TEST(JsonSerializer, NumbersReadBackExactlyInTheLibrarysOwnTexts) {
    std::mt19937_64 random(5489);
    CValues r;
    for (int i = 0; i < 20000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-10, 10)(random);
        const int exponent = std::uniform_int_distribution<int>(-30, 30)(random);
        const double v = mantissa * std::pow(10.0, exponent);
        // Zeros, subnormal numbers and non-finite values are left out, because the exact read back
        // is promised only for normal numbers; a subnormal one would be written as null.
        if (std::isnormal(v)) r.v.Add(v);
    }
    CStructSerializeMethod_Json json;
    CBuffer bytes;
    ASSERT_EQ(json.Serialize(r, bytes), 1);
    CValues back;
    ASSERT_EQ(json.DeSerialize(back, bytes), -1);
    ASSERT_EQ(back.v.GetSize(), r.v.GetSize());
    for (int i = 0; i < r.v.GetSize(); ++i) ASSERT_EQ(back.v[i], r.v[i]) << i;

    const std::u16string text = TextOf(bytes);
    // The text is compared as well as the values. It holds a single list without spaces, so each
    // number runs from here to the next comma or the closing bracket.
    size_t at = text.find(u'[') + 1;
    int checked = 0;
    for (int i = 0; i < r.v.GetSize(); ++i) {
        // For the last number there is no comma and find gives npos, the largest size_t, so min
        // picks the bracket.
        const size_t end = std::min(text.find(u',', at), text.find(u']', at));
        const std::u16string written = text.substr(at, end - at);
        at = end + 1;
        const CMyStringW library = CMyStringW::DoubleG2String(r.v[i], 16);
        double libraryValue = 0;
        CMyStringW::ToDouble(library.GetBuffer(), libraryValue);
        // Sixteen digits are not enough for every double: 0.30000000000000004 becomes 0.3. For
        // such values the writer's text may differ from the library's, and only the exact read
        // back above applies.
        if (library.Find(u'#') < 0 && libraryValue == r.v[i]) {
            ASSERT_TRUE(written == std::u16string(library.GetBuffer())) << i;
            ++checked;
        }
    }
    // Keeps the test from passing with hardly a text compared, as it would if the condition above
    // were almost never met.
    EXPECT_GT(checked, 10000);
}

}  // namespace

