#include "basekit/hashstore/hashopt.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/buffers/sharefilemapping.h"
#include "basekit/hashstore/hashblobhead_testhelper.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hashstore/hashobject.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/exitchild.h"
#include "testsupport/powercutcopies.h"
#include "testsupport/storagefaults.h"

namespace {

std::vector<unsigned char> Bytes(const unsigned char* p, int n) { return std::vector<unsigned char>(p, p + n); }

TEST(CHashOpt, ComponentEncodings) {
    CHashOpt h;
    h.AddIndexKey(0x01020304).ConnectOrOutput("ab").ConnectOrOutput(static_cast<__int64>(-2));
    EXPECT_EQ(Bytes(h.GetKeyData(), h.GetKeyLength()),
              (std::vector<unsigned char>{4, 3, 2, 1, 'a', 'b', 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    h.AddIndexKey(u"h\u00e9");
    EXPECT_EQ(Bytes(h.GetKeyData(), h.GetKeyLength()), (std::vector<unsigned char>{'h', 0, 0xE9, 0, 0, 0}));
    // The array record of the outline store: {u16 2, i32 rows, i32 cols, doubles}.
    h.AddIndexKey(5).BindLogInVar(static_cast<short>(2)).ConnectOrOutput(1).ConnectOrOutput(1).ConnectOrOutput(1.5);
    EXPECT_EQ(Bytes(h.GetKeyData(), h.GetKeyLength()), (std::vector<unsigned char>{5, 0, 0, 0}));
    EXPECT_EQ(Bytes(h.GetStagedData(), h.GetStagedDataLength()),
              (std::vector<unsigned char>{2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    h++;
    int len = 0;
    h.AddIndexKey(5) > len;
    EXPECT_EQ(len, 18);
}

TEST(CHashOpt, WriteReadReplaceDelete) {
    CHashOpt h;
    int len = 0;
    h.AddIndexKey("missing") > len;
    EXPECT_EQ(len, -1);
    h.AddIndexKey(7).ConnectOrOutput(8).BindLogInVar(100).ConnectOrOutput(200)++;
    int a = 0, b = 0;
    h.AddIndexKey(7).ConnectOrOutput(8) >= a;
    h.ConnectOrOutput(b);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 200);
    EXPECT_THROW(h.ConnectOrOutput(b), CMy_Assert_Exception);  // past the end
    h >= a;
    h.DeleteAllData();  // the record being read is gone: reading on asserts, never touches it
    EXPECT_THROW(h.ConnectOrOutput(b), CMy_Assert_Exception);
    h.AddIndexKey(7).ConnectOrOutput(8).BindLogInVar(100).ConnectOrOutput(200)++;
    // Reading again restarts at the first byte.
    __int64 both = 0;
    h >= both;
    EXPECT_EQ(both, (200ll << 32) | 100);
    // Replace.
    h.AddIndexKey(7).ConnectOrOutput(8).BindLogInVar(5)++;
    h > len;
    EXPECT_EQ(len, 4);
    EXPECT_EQ(h.GetRecordCount(), 1);
    // A commit right after a key: an empty record that is present.
    h.AddIndexKey(3)++;
    h.AddIndexKey(3) > len;
    EXPECT_EQ(len, 0);
    EXPECT_THROW(h >= a, CMy_Assert_Exception);  // fewer than 4 bytes
    h.AddIndexKey(3)--;
    h > len;
    EXPECT_EQ(len, -1);
    EXPECT_THROW(h--, CMy_Assert_Exception);  // nothing to delete
    CHashOpt fresh;
    EXPECT_THROW(fresh++, CMy_Assert_Exception);  // no key path
    EXPECT_THROW(fresh > len, CMy_Assert_Exception);
    EXPECT_THROW(fresh.ConnectOrOutput(1), CMy_Assert_Exception);  // mode none
    EXPECT_THROW(fresh == 4u, CMy_Assert_Exception);             // no address waiting
    unsigned u = 0;
    EXPECT_THROW(fresh.AddIndexKey(1) >= u, CMy_Assert_Exception);  // absent
}

// What is left of the record read counts while the read goes on (an address
// step included) and is 0 once a new key, new data or a write follows.
TEST(CHashOpt, ReadRemainCountsOnlyWhileAReadIsLive) {
    CHashOpt h;
    h.AddIndexKey(1).BindLogInVar(10).ConnectOrOutput(20)++;
    EXPECT_EQ(h.GetReadRemain(), 0);
    int a = 0, len = 0;
    h.AddIndexKey(1) >= a;
    EXPECT_EQ(h.GetReadRemain(), 4);
    h.ConnectOrOutput(static_cast<void*>(&a));
    EXPECT_EQ(h.GetReadRemain(), 4);
    h == 4u;
    EXPECT_EQ(a, 20);
    EXPECT_EQ(h.GetReadRemain(), 0);
    h >= a;
    EXPECT_EQ(h.GetReadRemain(), 4);
    h.AddIndexKey(1);
    EXPECT_EQ(h.GetReadRemain(), 0);
    h > len;
    EXPECT_EQ(h.GetReadRemain(), 8);
    h.BindLogInVar(5);
    EXPECT_EQ(h.GetReadRemain(), 0);
    h >= a;
    h++;
    EXPECT_EQ(h.GetReadRemain(), 0);
    h.AddIndexKey(2) > len;
    EXPECT_EQ(len, -1);
    EXPECT_EQ(h.GetReadRemain(), 0);
}

TEST(CHashOpt, AddressStepsAndStandaloneQuery) {
    CHashOpt h;
    int object = 0;
    int* address = &object;
    struct Pair {
        __int64 a, b;
    } in{11, 22}, out{0, 0};
    (h.AddIndexKey(static_cast<void*>(&address)) == 8u).BindLogInVar(static_cast<void*>(&in)) == 16u;
    h++;
    int len = 0;
    (h.AddIndexKey(static_cast<__int64>(reinterpret_cast<intptr_t>(address)))) > len;  // same 8 key bytes
    EXPECT_EQ(len, 16);
    h >= static_cast<void*>(&out);
    h == 16u;
    EXPECT_EQ(out.b, 22);
    h >= static_cast<void*>(&out);
    EXPECT_THROW(h == 17u, CMy_Assert_Exception);

    // A separate query object reads records of a store.
    CHashOpt_DataBuffer query;
    query.StartAddValToIndex("SI1");
    EXPECT_EQ(h.LoadDataFromDataBuffer(query), -1);
    h.AddIndexKey("SI1").BindLogInVar(1.25).ConnectOrOutput(7)++;
    EXPECT_EQ(h.LoadDataFromDataBuffer(query), 12);
    double d = 0;
    int i = 0;
    query.ConnectIndexDataOrOutputData(d).ConnectIndexDataOrOutputData(i);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(i, 7);
    query >= d;  // looks up again in the store it last read from
    EXPECT_EQ(d, 1.25);
}

TEST(CHashOpt, ObjectsBindCreateAndKeepKind) {
    CHashOpt h;
    int len = 0;
    h.AddIndexKey(u"1").ConnectOrOutput(4) > len;
    EXPECT_EQ(len, -1);  // no object is created by a look-up
    CHashGather* g = nullptr;
    h >= g;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetUniqueID(), 0u);
    CHashGather* again = nullptr;
    h.AddIndexKey(u"1").ConnectOrOutput(4) >= again;
    EXPECT_EQ(again, g);
    h > len;
    EXPECT_GE(len, 0);  // a key holding an object is present
    CHashObject_String* s = nullptr;
    EXPECT_THROW(h >= s, CMy_Assert_Exception);  // another kind at the key
    h.AddIndexKey(9).BindLogInVar(1)++;
    EXPECT_THROW(h >= s, CMy_Assert_Exception);  // a data record is another kind too
    CHashObject_Fifo* f = nullptr;
    h.AddIndexKey(10) >= f;
    ASSERT_EQ(f->m_cFifo.CreateFifo(4, 8), 1);
    CHashObject_Buffer* b = nullptr;
    h.AddIndexKey(11) >= b;
    b->m_cBuffer.SetBuffer("xyz", 3);

    // Copies are deep.
    CHashOpt copy(h);
    CHashGather* g2 = nullptr;
    copy.AddIndexKey(u"1").ConnectOrOutput(4) >= g2;
    EXPECT_NE(g2, g);
    EXPECT_EQ(g2->GetUniqueID(), 1u);
    EXPECT_EQ(g->GetUniqueID(), 1u);
    CHashOpt assigned;
    assigned = copy;
    CHashObject_Fifo* f2 = nullptr;
    assigned.AddIndexKey(10) >= f2;
    EXPECT_EQ(f2->m_cFifo.GetAllFifoLen(), 8);
    EXPECT_EQ(assigned.GetIncID(), copy.GetIncID());

    // Data written over an object replaces it in that store only.
    h.AddIndexKey(11).BindLogInVar(5)++;
    int v = 0;
    h.AddIndexKey(11) >= v;
    EXPECT_EQ(v, 5);
    CHashObject_Buffer* b2 = nullptr;
    copy.AddIndexKey(11) >= b2;
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->m_cBuffer.GetLogicalBufferSize(), 3);
}

TEST(CHashGather, AllocatorAndSet) {
    CHashGather g;
    EXPECT_EQ(g.GetUniqueID(), 0u);
    EXPECT_EQ(g.GetUniqueID(), 1u);
    EXPECT_EQ(g.GetUniqueID(), 2u);
    EXPECT_EQ(g.DeleteUniqueID(1), 1);
    EXPECT_EQ(g.DeleteUniqueID(1), 0);
    EXPECT_EQ(g.IsUniqueIDUse(1), 0);
    EXPECT_EQ(g.GetUniqueID(), 1u);
    g.DeleteUniqueID(2);
    g.DeleteUniqueID(0);
    EXPECT_EQ(g.GetUniqueID(), 0u);  // last given back, first reused
    EXPECT_EQ(g.GetUniqueID(), 2u);
    EXPECT_EQ(g.GetUniqueID(), 3u);
    EXPECT_THROW(g.DeleteUniqueID(4), CMy_Assert_Exception);  // never handed out
    EXPECT_EQ(g.AddNewElementToGather(3), 0);
    EXPECT_EQ(g.AddNewElementToGather(10), 1);
    std::vector<unsigned> seen;
    unsigned e;
    g.ResetElementIndex();
    while (g.GetNextElement(e)) {
        seen.push_back(e);
        if (e == 1) g.DeleteCurElement();
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{0, 1, 2, 3, 10}));
    EXPECT_EQ(g.GetGatherSize(), 4);
    CHashGather other;
    other.AddNewElementToGather(2);
    other.AddNewElementToGather(10);
    g.GatherSub(other);
    EXPECT_EQ(g.GetGatherSize(), 2);
    g.DeleteAllElement();
    EXPECT_EQ(g.GetGatherSize(), 0);
    EXPECT_EQ(g.GetUniqueID(), 0u);

    CHashGather limited;
    limited.SetMaxUniqueID(31);
    for (unsigned i = 0; i < 32; ++i) ASSERT_EQ(limited.GetUniqueID(), i);
    EXPECT_EQ(limited.GetUniqueID(), 0xFFFFFFFFu);
    limited.DeleteUniqueID(5);
    EXPECT_EQ(limited.GetUniqueID(), 5u);
}

TEST(CHashObject_String, TextOperations) {
    CHashObject_String s;
    EXPECT_STREQ(s.GetText(), "");
    s = "Abc";
    EXPECT_TRUE(s == "Abc");
    EXPECT_FALSE(s == "abc");
    s = static_cast<const WCHAR*>(nullptr);
    EXPECT_STREQ(s.GetText(), "");
    s = u"\u4e2d";
    EXPECT_STREQ(s.GetText(), "\xe4\xb8\xad");
    EXPECT_EQ(std::u16string(s.GetUnicodeStr()), u"\u4e2d");
    char* p = s.GetBuffer(5);
    p[5] = 0;  // n + 1 bytes are writable
    std::strcpy(p, "hello");
    EXPECT_EQ(s.GetBuffer(0), p);
    s.AppendStr(" w");
    s.AppendStr(u"x");
    s.AppendFormat("%d-%S", 42, u"y");
    s.AppendFormat(u"[%s|%s]", u"a", u"b");
    EXPECT_STREQ(s.GetText(), "hello wx42-y[a|b]");
    CHashObject_String copy(s);
    s = "z";
    EXPECT_STREQ(copy.GetText(), "hello wx42-y[a|b]");
    // Output beyond the 1 MiB scratch area is cut, never overflowing.
    const std::string big(2 << 20, 'q');
    CHashObject_String t;
    t.AppendFormat("%s", big.c_str());
    EXPECT_EQ(t.GetLength(), static_cast<int>(CHashObject_String::kMaxFormatBytes - 1));
}

TEST(CHashCode2, BlobRoundTripOfEveryKind) {
    CHashOpt h;
    h.AddIndexKey(1).BindLogInVar(10)++;
    h.AddIndexKey("text").BindLogInVar(u"wide")++;
    h.AddIndexKey(2)++;  // empty record
    CHashGather* g;
    h.AddIndexKey(3) >= g;
    g->SetMaxUniqueID(9);
    g->GetUniqueID();
    g->GetUniqueID();
    g->GetUniqueID();
    g->DeleteUniqueID(1);
    CHashObject_Buffer* b;
    h.AddIndexKey(4) >= b;
    b->m_cBuffer.SetBuffer("\x00\x01\x02", 3);
    CHashObject_String* s;
    h.AddIndexKey(5) >= s;
    *s = "string";
    CHashObject_Fifo* f;
    h.AddIndexKey(6) >= f;  // memory only: not saved

    CBuffer blob;
    ASSERT_EQ(h.SaveToMem(blob), 1);
    const unsigned char* p = blob.GetBuffer();
    const int n = blob.GetLogicalBufferSize();
    EXPECT_EQ(Bytes(p, 4), (std::vector<unsigned char>{0xF6, 0xCB, 0xEE, 0x6C}));
    EXPECT_EQ(Bytes(p + n - 4, 4), (std::vector<unsigned char>{6, 0, 0, 0}));  // record count, FIFO left out

    CHashOpt back;
    back.AddIndexKey(99).BindLogInVar(1)++;
    ASSERT_EQ(back.LoadFromMem(blob, u"blob"), 1);
    EXPECT_EQ(back.GetRecordCount(), 6);
    int v = 0, len = 0;
    back.AddIndexKey(1) >= v;
    EXPECT_EQ(v, 10);
    back.AddIndexKey(99) > len;
    EXPECT_EQ(len, -1);  // replaced
    back.AddIndexKey(2) > len;
    EXPECT_EQ(len, 0);
    back.AddIndexKey("text") > len;
    EXPECT_EQ(len, 10);
    CHashGather* g2;
    back.AddIndexKey(3) >= g2;
    EXPECT_EQ(g2->GetUniqueID(), 1u);  // the given-back ID first
    EXPECT_EQ(g2->GetUniqueID(), 3u);
    g2->SetMaxUniqueID(9);
    CHashObject_Buffer* b2;
    back.AddIndexKey(4) >= b2;
    EXPECT_TRUE(b2->m_cBuffer == b->m_cBuffer);
    CHashObject_String* s2;
    back.AddIndexKey(5) >= s2;
    EXPECT_TRUE(*s2 == "string");
    // Equal stores give equal bytes.
    CBuffer again;
    CHashOpt copy(h);
    copy.SaveToMem(again);
    EXPECT_TRUE(again == blob);
}

// The blob of a store holding two int records: 1 -> 7, 2 -> 8.
CBuffer TwoRecordBlob() {
    CHashOpt h;
    h.AddIndexKey(1).BindLogInVar(7)++;
    h.AddIndexKey(2).BindLogInVar(8)++;
    CBuffer blob;
    h.SaveToMem(blob);
    return blob;
}

TEST(CHashCode2, BadBlobsAreRefusedWithoutChange) {
    const CBuffer good = TwoRecordBlob();
    CHashOpt target;
    target.AddIndexKey(42).BindLogInVar(1)++;
    auto unchanged = [&target] {
        int len = 0;
        target.AddIndexKey(42) > len;
        return len == 4 && target.GetRecordCount() == 1;
    };
    CBuffer bad;
    bad.SetBuffer(good.GetBuffer(), 15);
    EXPECT_EQ(target.LoadFromMem(bad), 0);
    EXPECT_TRUE(unchanged());

    SetMessageBoxCapture(true);
    bad = good;
    bad.GetBuffer()[0] = 0x11;
    EXPECT_EQ(target.LoadFromMem(bad, u"/tmp/x.hash"), 0);
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"CHashCode2 文件格式不一致，当前文件格式标记码为 6ceecbf6 , 之前为 6ceecb11\r\n/tmp/x.hash");
    EXPECT_TRUE(unchanged());

    // Every truncation and every single corrupted byte is refused.
    for (int cut = 0; cut < good.GetLogicalBufferSize(); ++cut) {
        bad.SetBuffer(good.GetBuffer(), static_cast<ULONGLONG>(cut));
        ASSERT_EQ(target.LoadFromMem(bad), 0) << cut;
    }
    SetMessageBoxCapture(true);
    for (int i = 0; i < good.GetLogicalBufferSize(); ++i) {
        bad = good;
        bad.GetBuffer()[i] ^= 0x5A;
        ASSERT_EQ(target.LoadFromMem(bad), 0) << i;
    }
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    EXPECT_TRUE(unchanged());
}

// A typed read takes exactly its width from the record's start: a record
// one byte shorter reports, whatever the record's length up to the width.
TEST(CHashOpt, TypedReadsOfRecordsShorterThanTheirWidthReport) {
    const unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CHashOpt h;
    for (unsigned size = 0; size <= 9; ++size) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        (h.AddIndexKey(static_cast<int>(size)).BindLogInVar(static_cast<const void*>(bytes)) == size)++;
        int i = 0;
        double d = 0;
        if (size >= 4) {
            h.AddIndexKey(static_cast<int>(size)) >= i;
            EXPECT_EQ(std::memcmp(&i, bytes, 4), 0);
        } else {
            EXPECT_THROW(h.AddIndexKey(static_cast<int>(size)) >= i, CMy_Assert_Exception);
        }
        if (size >= 8) {
            h.AddIndexKey(static_cast<int>(size)) >= d;
            EXPECT_EQ(std::memcmp(&d, bytes, 8), 0);
        } else {
            EXPECT_THROW(h.AddIndexKey(static_cast<int>(size)) >= d, CMy_Assert_Exception);
        }
    }
}

// The head's length field must equal the blob's length exactly, one byte
// less as surely as one more; a blob with a correct head but no room for
// the record count behind it is refused before any record is read.
TEST(CHashCode2, HeadLengthOffByOneAndHeadOnlyBlobsAreRefused) {
    const CBuffer good = TwoRecordBlob();
    const uint32_t n = static_cast<uint32_t>(good.GetLogicalBufferSize());
    CHashOpt target;
    target.AddIndexKey(42).BindLogInVar(1)++;
    for (uint32_t field : {n - 1, n + 1}) {
        CBuffer bad = good;
        std::memcpy(bad.GetBuffer() + 8, &field, 4);  // the checksum covers the bytes after the head
        EXPECT_EQ(target.LoadFromMem(bad), 0) << "length field " << field << " for " << n << " bytes";
    }
    for (size_t size = 16; size < 20; ++size) {
        std::vector<unsigned char> head(size, 0);
        MakeHashBlobHeadConsistent(head.data(), head.size());
        CBuffer bad;
        bad.SetBuffer(head.data(), head.size());
        EXPECT_EQ(target.LoadFromMem(bad), 0) << size << " bytes";
    }
    int len = 0;
    target.AddIndexKey(42) > len;
    EXPECT_EQ(len, 4);
    EXPECT_EQ(target.GetRecordCount(), 1);
    EXPECT_EQ(target.LoadFromMem(good), 1);
}

// A checksum is no seal: anyone can compute one. Blobs whose head, length
// and checksum are all correct but whose second record is bad are refused,
// and the store keeps its previous records (the first, good record of the
// blob is not taken in either).
TEST(CHashCode2, SealedBlobWithABadSecondRecordLeavesTheStoreUnchanged) {
    const CBuffer good = TwoRecordBlob();
    const std::vector<unsigned char> base(good.GetBuffer(), good.GetBuffer() + good.GetLogicalBufferSize());
    auto u32At = [](const std::vector<unsigned char>& b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto put32 = [](std::vector<unsigned char>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Record layout: u8 kind, u32 key length, key, u32 payload length, payload.
    const size_t first = 16;
    const uint32_t keyLen = u32At(base, first + 1);
    const size_t second = first + 5 + keyLen + 4 + u32At(base, first + 5 + keyLen);
    ASSERT_EQ(u32At(base, second + 1), keyLen);  // both keys are ints: same length
    const size_t secondPayloadLen = second + 5 + keyLen;
    const size_t tail = base.size() - 4;
    auto sealed = [&](std::vector<unsigned char> b) {
        put32(b, 8, static_cast<uint32_t>(b.size()));
        CCrc32_X86 crc;
        put32(b, 12, crc.UpdateCrc32Val(0, b.data() + 16, static_cast<int>(b.size() - 16)));
        CBuffer blob;
        blob.SetBuffer(b.data(), b.size());
        return blob;
    };

    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
    };
    const Case cases[] = {
        {"payload runs past the end",
         [&](auto& b) { put32(b, secondPayloadLen, static_cast<uint32_t>(tail - secondPayloadLen - 4 + 1)); }},
        {"key runs past the end", [&](auto& b) { put32(b, second + 1, 0x10000); }},
        {"unknown kind", [&](auto& b) { b[second] = 9; }},
        {"malformed gather object", [&](auto& b) { b[second] = 1; }},
        {"key repeated", [&](auto& b) {
             std::memcpy(b.data() + second + 5, b.data() + first + 5, keyLen);
         }},
        {"count too high", [&](auto& b) { put32(b, tail, 3); }},
        {"count too low", [&](auto& b) { put32(b, tail, 1); }},
    };
    CHashOpt target;
    target.AddIndexKey(42).BindLogInVar(1)++;
    for (const Case& c : cases) {
        std::vector<unsigned char> bad = base;
        c.damage(bad);
        EXPECT_EQ(target.LoadFromMem(sealed(bad)), 0) << c.what;
        int len = 0;
        target.AddIndexKey(42) > len;
        EXPECT_EQ(len, 4) << c.what;
        target.AddIndexKey(1) > len;
        EXPECT_EQ(len, -1) << c.what;
        EXPECT_EQ(target.GetRecordCount(), 1) << c.what;
    }
    // The same sealing of the undamaged bytes is taken: the refusals above
    // come from the records, not from the seal.
    ASSERT_EQ(target.LoadFromMem(sealed(base)), 1);
    EXPECT_EQ(target.GetRecordCount(), 2);
}

class HashFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zrhashXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_file = m_dir + "/store.hash";
        m_path = std::u16string(m_file.begin(), m_file.end());
    }
    void TearDown() override { (void)system(("rm -rf " + m_dir).c_str()); }
    static bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
    static int Value(CHashOpt& h) {
        int len = 0, v = -1;
        h.AddIndexKey(1) > len;
        if (len == 4) h >= v;
        return v;
    }
    static void Store(CHashOpt& h, int v) { h.AddIndexKey(1).BindLogInVar(v)++; }
    // A record that makes the store's file longer than one 4096-byte block.
    static void StoreTable(CHashOpt& h) {
        static const std::vector<int> table(3000, 7);
        (h.AddIndexKey(2).BindLogInVar(static_cast<const void*>(table.data())) ==
         static_cast<unsigned>(table.size() * sizeof(int)))++;
    }
    // h saved to the store's path while the disk takes no more than 4 KiB of
    // a file (the file-size limit here): the save's result, -1 when the
    // limit could not be set.
    int SaveOnAFullDisk(CHashOpt& h) {
        zrtest::FileSizeLimit limit(4096);
        EXPECT_TRUE(limit.set());
        return limit.set() ? h.SaveToFile(m_path.c_str(), 0) : -1;
    }
    std::string m_dir, m_file;
    std::u16string m_path;
};

TEST_F(HashFileTest, SaveAndLoadWithSideFile) {
    CHashOpt h;
    Store(h, 1);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    EXPECT_FALSE(Exists(m_file + ".tmp"));
    Store(h, 2);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    EXPECT_FALSE(Exists(m_file + ".tmp"));
    CHashOpt r;
    ASSERT_EQ(r.LoadFromFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(Value(r), 2);

    // An interrupted save: the old file as .tmp, a cut new file. The .tmp wins.
    ASSERT_EQ(rename(m_file.c_str(), (m_file + ".tmp").c_str()), 0);
    std::ofstream(m_file) << "partial";
    CHashOpt r2;
    ASSERT_EQ(r2.LoadFromFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(Value(r2), 2);
    EXPECT_FALSE(Exists(m_file + ".tmp"));

    // A save that finished but did not get to delete the .tmp: the complete
    // new file is kept, not rolled back to the older .tmp.
    CHashOpt older;
    Store(older, 7);
    older.SaveToFile((m_path + u".tmp").c_str(), 0);
    CHashOpt r3;
    ASSERT_EQ(r3.LoadFromFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(Value(r3), 2);
    EXPECT_FALSE(Exists(m_file + ".tmp"));

    EXPECT_THROW(h.SaveToFile(nullptr, 0), CMy_Assert_Exception);
    EXPECT_THROW(h.LoadFromFile(nullptr, 0), CMy_Assert_Exception);
}

// Saved under an open umask (000: a shell's or a unit's setting), a new
// store file (the machine's settings, beside the program) was made 0666:
// any local user could change what the machine runs with. A new file is now
// writable by its owner alone, as one written in place was already (0644 less
// the umask); an existing file keeps its mode, and a closed umask (077)
// leaves the owner's own saves and loads working.
TEST_F(HashFileTest, ANewFileIsWritableByItsOwnerAloneWhateverTheUmask) {
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    struct Case {
        mode_t umask;
        int newMode;
    };
    for (const Case c : {Case{000, 0644}, Case{022, 0644}, Case{077, 0600}}) {
        SCOPED_TRACE(c.umask);
        unlink(m_file.c_str());
        const mode_t was = umask(c.umask);
        CHashOpt h;
        Store(h, 5);
        const int saved = h.SaveToFile(m_path.c_str(), 0);
        const int made = modeOf(m_file);
        ASSERT_EQ(chmod(m_file.c_str(), 0664), 0);
        const int savedAgain = h.SaveToFile(m_path.c_str(), 0);
        CHashOpt r;
        const int loaded = r.LoadFromFile(m_path.c_str(), 0);
        umask(was);
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(made, c.newMode);
        EXPECT_EQ(savedAgain, 1);
        EXPECT_EQ(modeOf(m_file), 0664) << "an existing file keeps its mode";
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(Value(r), 5);
    }
}

// A store file left by a power cut (empty, zeros, its tail lost) is refused
// and the records held stay as they were; when the old file is still there as
// the ".tmp" of an unfinished save, the load takes it instead.
TEST_F(HashFileTest, AFileLeftByAPowerCutIsRefusedOrTheOldFileTaken) {
    CHashOpt h;
    StoreTable(h);
    Store(h, 1);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    std::string good;
    {
        std::ifstream in(m_file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 4096u);
    SetMessageBoxCapture(true);  // the zeroed file's format mark is reported in a box
    for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
        SCOPED_TRACE(copy.shape);
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << copy.bytes;
        CHashOpt held;
        Store(held, 9);
        EXPECT_EQ(held.LoadFromFile(m_path.c_str(), 0), 0);
        EXPECT_EQ(Value(held), 9);

        std::ofstream(m_file + ".tmp", std::ios::binary | std::ios::trunc) << good;
        CHashOpt back;
        EXPECT_EQ(back.LoadFromFile(m_path.c_str(), 0), 1);
        EXPECT_EQ(Value(back), 1);
        EXPECT_FALSE(Exists(m_file + ".tmp"));
    }
    TakeCapturedMessageBoxes();  // none left for the next test that captures
    SetMessageBoxCapture(false);
}

// A worn medium. A store file whose read fails (at the open, half-way) is
// not loaded and the records held stay; beside the ".tmp" of an unfinished
// save it is not taken for an incomplete file either: the ".tmp" (older)
// does not replace it, both stay. A medium that returns a few bytes per read
// loads in full. A save whose fsync or close fails gives 0 and the old file
// stays.
TEST_F(HashFileTest, AWornMediumFailsTheLoadOrSaveAndKeepsTheFile) {
    CHashOpt h;
    StoreTable(h);
    Store(h, 2);
    enum Save { kNoSave, kSaves, kSaveFails };
    struct Case {
        const char* name;
        zrtest::StorageFaults faults;
        bool side;  // an older ".tmp" lies beside the file
        bool loads; // the load succeeds
        Save save;  // what a save after the load does
    };
    const Case cases[] = {
        {"read error", zrtest::ReadFailsFrom(m_file, 5000), false, false, kSaves},
        {"read error beside a .tmp", zrtest::ReadFailsFrom(m_file, 5000), true, false, kNoSave},
        {"read error at the start beside a .tmp", zrtest::ReadFailsFrom(m_file, 0), true, false, kNoSave},
        {"open error beside a .tmp", zrtest::OpenFails(m_file), true, false, kNoSave},
        {"read error, then a save beside a .tmp", zrtest::ReadFailsFrom(m_file, 5000), true, false, kSaves},
        {"short reads", zrtest::ShortReads(m_file, 5), true, true, kNoSave},
        {"fsync error", zrtest::FsyncFails(m_dir), false, true, kSaveFails},
        {"close error", zrtest::CloseFails(m_dir), false, true, kSaveFails},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
        if (c.side) {
            CHashOpt older;
            Store(older, 7);
            ASSERT_EQ(older.SaveToFile((m_path + u".tmp").c_str(), 0), 1);
        }
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CHashOpt held;
            Store(held, 9);
            if (held.LoadFromFile(m_path.c_str(), 0) != (c.loads ? 1 : 0)) return 1;
            if (Value(held) != (c.loads ? 2 : 9)) return 2;
            CHashOpt next;
            Store(next, 3);
            if (c.save != kNoSave && next.SaveToFile(m_path.c_str(), 0) != (c.save == kSaves ? 1 : 0)) return 3;
            if (zrtest::StorageFaultsGiven() == 0) return 4;
            return 0;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
        // A load the faults failed leaves a ".tmp" it found; a short-read load
        // kept the complete file and deleted it.
        EXPECT_EQ(Exists(m_file + ".tmp"), c.side && !c.loads && c.save == kNoSave) << c.name;
        ::unlink((m_file + ".tmp").c_str());
        CHashOpt back;
        EXPECT_EQ(back.LoadFromFile(m_path.c_str(), 0), 1) << c.name;
        EXPECT_EQ(Value(back), c.save == kSaves ? 3 : 2) << c.name;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            EXPECT_EQ(entry.path().filename(), "store.hash") << c.name;
    }
}

TEST_F(HashFileTest, FailuresKeepRecordsAndOldFile) {
    CHashOpt h;
    Store(h, 5);
    const std::u16string missing = m_path + u".none";
    EXPECT_EQ(h.LoadFromFile(missing.c_str(), 0), 0);
    EXPECT_EQ(Value(h), 5);  // records unchanged

    // Creating fails (a folder stands at the path): 0, and the side file
    // of an earlier save stays for the next load.
    ASSERT_EQ(h.SaveToFile((m_path + u".tmp").c_str(), 0), 1);
    ASSERT_EQ(mkdir(m_file.c_str(), 0700), 0);
    EXPECT_EQ(h.SaveToFile(m_path.c_str(), 0), 0);
    EXPECT_TRUE(Exists(m_file + ".tmp"));
    Store(h, 6);
    EXPECT_EQ(h.LoadFromFile((m_path + u".tmp").c_str(), 0), 1);
    EXPECT_EQ(Value(h), 5);
}

// A save that finished but did not get to delete the older .tmp, then a save
// that fails while writing (the disk full, here the file-size limit): the
// next load finds the newest complete save, not the older .tmp.
TEST_F(HashFileTest, AFailedSaveAfterAnUnfinishedOneKeepsTheNewestCompleteFile) {
    CHashOpt h;
    Store(h, 2);
    const std::vector<unsigned char> pad(64 * 1024, 0x5A);
    h.WriteRecord(reinterpret_cast<const unsigned char*>("pad"), 3, pad.data(), static_cast<uint32_t>(pad.size()));
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    CHashOpt older;
    Store(older, 7);
    ASSERT_EQ(older.SaveToFile((m_path + u".tmp").c_str(), 0), 1);

    Store(h, 3);
    EXPECT_EQ(SaveOnAFullDisk(h), 0);

    CHashOpt r;
    ASSERT_EQ(r.LoadFromFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(Value(r), 2);
    EXPECT_FALSE(Exists(m_file + ".tmp"));
}

// Two processes saving one path at once (two instances of an application in
// one program folder), each its own blob of its own length, while a third
// loads it: every load and the last one give one of the two blobs whole,
// never a refusal, a mixture of both or no file at all.
namespace saving_processes {
constexpr size_t kPadBytes[2] = {100, 256 * 1024};
const unsigned char kPadKey[] = "pad";

void Fill(CHashOpt& h, int which) {
    h.AddIndexKey(1).BindLogInVar(which + 1)++;
    const std::vector<unsigned char> pad(kPadBytes[which], static_cast<unsigned char>('A' + which));
    h.WriteRecord(kPadKey, 3, pad.data(), static_cast<uint32_t>(pad.size()));
}
// Which of the two blobs h holds (0 or 1), or -1 when it is neither.
int Which(CHashOpt& h) {
    int len = 0, v = 0;
    h.AddIndexKey(1) > len;
    if (len != 4) return -1;
    h >= v;
    const unsigned char* data;
    CHashObjectBase* object;
    const int n = h.LookupRecord(kPadKey, 3, data, object);
    if ((v != 1 && v != 2) || h.GetRecordCount() != 2 || n != static_cast<int>(kPadBytes[v - 1])) return -1;
    for (int i = 0; i < n; ++i)
        if (data[i] != 'A' + v - 1) return -1;
    return v - 1;
}
}  // namespace saving_processes

// Child mode: saves its blob to ZR_HASH_SAVER_FILE over and over until the
// file ZR_HASH_SAVER_STOP appears (at most 20000 saves); exits 0 when every
// save returned 1.
TEST(HashFileSaverChild, SaveUntilStopped) {
    const char* file = std::getenv("ZR_HASH_SAVER_FILE");
    const char* stop = std::getenv("ZR_HASH_SAVER_STOP");
    const char* which = std::getenv("ZR_HASH_SAVER_WHICH");
    if (!file || !stop || !which) GTEST_SKIP() << "runs only as a child of the two-process test";
    CHashOpt h;
    saving_processes::Fill(h, std::atoi(which));
    const std::string name(file);
    const std::u16string path(name.begin(), name.end());
    for (int i = 0; i < 20000 && access(stop, F_OK) != 0; ++i)
        if (h.SaveToFile(path.c_str(), 0) != 1) std::_Exit(2);
    std::_Exit(0);
}

TEST_F(HashFileTest, TwoProcessesSavingOnePathLeaveOneWholeBlob) {
    using namespace saving_processes;
    for (int round = 0; round < 5; ++round) {
        const std::string stop = m_dir + "/stop" + std::to_string(round);
        pid_t child[2];
        for (int k = 0; k < 2; ++k) {
            child[k] = zrtest::SpawnSelf("HashFileSaverChild.SaveUntilStopped",
                                         {"ZR_HASH_SAVER_FILE=" + m_file, "ZR_HASH_SAVER_STOP=" + stop,
                                          "ZR_HASH_SAVER_WHICH=" + std::to_string(k)});
            ASSERT_GT(child[k], 0);
        }
        // Loads while both save, until each blob has been seen (bounded).
        bool seen[2] = {false, false};
        int loads = 0, bad = 0;
        bool saved = false;
        zrtest::WaitUntil(
            [&] {
                saved = saved || Exists(m_file);
                if (!saved) return false;  // no save has begun yet
                CHashOpt r;
                ++loads;
                const int w = r.LoadFromFile(m_path.c_str(), 0) == 1 ? Which(r) : -1;
                if (w < 0) ++bad;
                else seen[w] = true;
                return seen[0] && seen[1] && loads >= 50;
            },
            30000, 1);
        std::ofstream(stop) << "stop";
        for (int k = 0; k < 2; ++k) EXPECT_EQ(zrtest::WaitChild(child[k], 60000), 0) << "round " << round;
        EXPECT_EQ(bad, 0) << "round " << round << ": loads that gave neither blob, of " << loads;
        EXPECT_TRUE(seen[0] && seen[1]) << "round " << round;
        CHashOpt last;
        ASSERT_EQ(last.LoadFromFile(m_path.c_str(), 0), 1) << "round " << round;
        EXPECT_GE(Which(last), 0) << "round " << round;
        EXPECT_FALSE(Exists(m_file + ".tmp")) << "round " << round;
    }
}

// The temporaries of savers of m_file beside it that are named with pid.
std::vector<std::string> TemporariesOf(const std::string& dir, pid_t pid) {
    std::vector<std::string> found;
    const std::string head = "store.hash." + std::to_string(pid) + ".";
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.compare(0, head.size(), head) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

// A saver killed between writing its temporary and renaming it (a power cut,
// an operator's kill -9) leaves the old file whole and its temporary beside
// it; the next save removes the temporaries of savers that no longer live,
// and keeps those named with a live process's pid and those of other files.
TEST_F(HashFileTest, ASaveRemovesTheTemporariesOfKilledSaversAndKeepsThoseOfLiveOnes) {
    {
        CHashOpt first;
        saving_processes::Fill(first, 1);
        ASSERT_EQ(first.SaveToFile(m_path.c_str(), 0), 1);
    }
    std::vector<std::string> left;
    pid_t killed = -1;
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
        killed = zrtest::SpawnSelf("HashFileSaverChild.SaveUntilStopped",
                                   {"ZR_HASH_SAVER_FILE=" + m_file, "ZR_HASH_SAVER_STOP=" + m_dir + "/never",
                                    "ZR_HASH_SAVER_WHICH=1"});
        ASSERT_GT(killed, 0);
        // Killed as soon as one of its temporaries is seen: mostly before
        // that one's rename; otherwise the next attempt.
        zrtest::WaitUntil([&] { return !TemporariesOf(m_dir, killed).empty(); }, 20000, 0);
        zrtest::KillChild(killed);
        left = TemporariesOf(m_dir, killed);
    }
    ASSERT_FALSE(left.empty()) << "no saver was killed with its temporary in place";
    {
        // The file is whole: the first save's or the child's last one.
        CHashOpt r;
        ASSERT_EQ(r.LoadFromFile(m_path.c_str(), 0), 1);
        EXPECT_EQ(saving_processes::Which(r), 1);
    }
    const std::string live = "store.hash." + std::to_string(getpid()) + ".4000000000.tmp";
    const std::string other = "other.hash." + std::to_string(killed) + ".0.tmp";
    const std::string notOne = "store.hash." + std::to_string(killed) + ".x.tmp";
    for (const std::string& name : {live, other, notOne}) std::ofstream(m_dir + "/" + name) << "kept";
    CHashOpt h;
    Store(h, 7);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(TemporariesOf(m_dir, killed), std::vector<std::string>{notOne});
    for (const std::string& name : {live, other, notOne}) EXPECT_TRUE(Exists(m_dir + "/" + name)) << name;
    CHashOpt r;
    ASSERT_EQ(r.LoadFromFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(Value(r), 7);
}

// A store reached through a symbolic link is written beside the link's
// target (the link stays a link), so a saver killed there leaves its
// temporary beside the target: the next save through the link removes it,
// and keeps the temporaries of live savers and those of other files there.
TEST_F(HashFileTest, ASaveThroughALinkRemovesAKilledSaversTemporaryBesideTheTarget) {
    const std::string real = m_dir + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    const std::string target = real + "/target.hash";
    ASSERT_EQ(symlink(target.c_str(), m_file.c_str()), 0);
    {
        CHashOpt first;
        Store(first, 4);
        ASSERT_EQ(first.SaveToFile(m_path.c_str(), 0), 1);
    }
    // The child stops inside its replace, with its temporary written and
    // not yet renamed, tells the test so, and is killed there.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        close(ready[0]);
        zrfile::ReplaceWholeWith(m_file, [&](int fd) {
            const char blob[] = "partial";
            const bool ok = zrfile::WriteAll(fd, blob, sizeof blob);
            (void)!write(ready[1], ok ? "1" : "0", 1);
            for (;;) pause();
            return ok;
        });
        _exit(3);
    }
    close(ready[1]);
    char said = 0;
    const ssize_t n = read(ready[0], &said, 1);
    close(ready[0]);
    ASSERT_GT(killed, 0);
    zrtest::KillChild(killed);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(said, '1');
    const std::string head = "target.hash." + std::to_string(killed) + ".";
    auto leftOfKilled = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(real)) {
            const std::string name = e.path().filename().string();
            if (name.compare(0, head.size(), head) == 0) found.push_back(name);
        }
        return found;
    };
    ASSERT_EQ(leftOfKilled().size(), 1u) << "the killed saver left no temporary beside the target";
    const std::string live = "target.hash." + std::to_string(getpid()) + ".4000000000.tmp";
    const std::string other = "other.hash." + std::to_string(killed) + ".0.tmp";
    for (const std::string& name : {live, other}) std::ofstream(real + "/" + name) << "kept";

    CHashOpt h;
    Store(h, 7);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(leftOfKilled(), std::vector<std::string>{});
    for (const std::string& name : {live, other}) EXPECT_TRUE(Exists(real + "/" + name)) << name;
    struct stat st {};
    ASSERT_EQ(lstat(m_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    CHashOpt r;
    ASSERT_EQ(r.LoadFromFile(m_path.c_str(), 0), 1);
    EXPECT_EQ(Value(r), 7);
}

// Two loads at once (two applications starting from one program folder)
// after a save was interrupted, each on its own thread here: both bring back
// the old file, and it stays, never deleted by the second after the first
// restored it.
TEST_F(HashFileTest, TwoLoadsAtOnceAfterAnInterruptedSaveBothGetTheOldFile) {
    CHashOpt old;
    Store(old, 4);
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(old.SaveToFile((m_path + u".tmp").c_str(), 0), 1);
        std::ofstream(m_file, std::ios::trunc) << "partial";
        std::atomic<int> ready{0};
        int loaded[2] = {0, 0}, value[2] = {0, 0};
        auto load = [&](int k) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            CHashOpt r;
            loaded[k] = r.LoadFromFile(m_path.c_str(), 0);
            value[k] = Value(r);
        };
        std::thread a(load, 0), b(load, 1);
        a.join();
        b.join();
        CHashOpt after;
        ASSERT_EQ(after.LoadFromFile(m_path.c_str(), 0), 1) << "round " << round << ": the store is gone";
        EXPECT_EQ(Value(after), 4) << "round " << round;
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(loaded[k], 1) << "round " << round << ", load " << k;
            ASSERT_EQ(value[k], 4) << "round " << round << ", load " << k;
        }
        ASSERT_FALSE(Exists(m_file + ".tmp")) << "round " << round;
    }
}

// A save and a load at once after an interrupted save (its ".tmp" and a cut
// file left): the save that reports 1 is what the file holds afterwards;
// the load never brings the ".tmp" back over it. The load starts from 0 to
// about 1 ms after the save, so that some rounds meet its rename.
TEST_F(HashFileTest, ASaveBesideALoadAfterAnInterruptedSaveIsNotUndone) {
    CHashOpt old, fresh;
    Store(old, 4);
    Store(fresh, 9);
    int lost = 0;
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(old.SaveToFile((m_path + u".tmp").c_str(), 0), 1);
        std::ofstream(m_file, std::ios::trunc) << "partial";
        std::atomic<int> ready{0};
        int saved = 0, loaded = 0, value = 0;
        auto go = [&](int k) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            if (k == 0) {
                saved = fresh.SaveToFile(m_path.c_str(), 0);
                return;
            }
            usleep(static_cast<useconds_t>(round % 50 * 20));
            CHashOpt r;
            loaded = r.LoadFromFile(m_path.c_str(), 0);
            value = Value(r);
        };
        std::thread a(go, 0), b(go, 1);
        a.join();
        b.join();
        ASSERT_EQ(saved, 1) << "round " << round;
        if (loaded) EXPECT_TRUE(value == 4 || value == 9) << "round " << round;
        CHashOpt after;
        if (after.LoadFromFile(m_path.c_str(), 0) != 1 || Value(after) != 9) ++lost;
        EXPECT_FALSE(Exists(m_file + ".tmp")) << "round " << round;
        unlink((m_file + ".tmp").c_str());
    }
    EXPECT_EQ(lost, 0) << "saves undone by the load beside them, of 1000";
}

TEST_F(HashFileTest, RelativePathsFromProgramFolderOrWorkingFolder) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    CHashOpt h;
    Store(h, 3);
    const std::u16string name = u"zr_relative_test.hash";
    std::ofstream("zr_relative_test.hash") << "not a store";  // in the working folder
    ASSERT_EQ(h.SaveToFile(name.c_str(), 0), 1);                 // saving: the program's folder
    CHashOpt fromProgram, fromCwd;
    EXPECT_EQ(fromProgram.LoadFromFile(name.c_str(), 1), 1);
    EXPECT_EQ(Value(fromProgram), 3);
    EXPECT_EQ(fromCwd.LoadFromFile(name.c_str(), 0), 0);  // the working folder's file is refused
    h.LoadFromFile(name.c_str(), 1);
    ASSERT_EQ(chdir(cwd), 0);
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, static_cast<size_t>(n));
    unlink((folder.substr(0, folder.rfind('/') + 1) + "zr_relative_test.hash").c_str());
}

// A stored object that notes the thread its destructor runs on.
std::atomic<std::thread::id> g_deletedOn;
struct ThreadNotingObject : CHashObjectBase {
    ~ThreadNotingObject() override { g_deletedOn = std::this_thread::get_id(); }
    int GetHashObjectKind() const override { return 99; }
    CHashObjectBase* CloneHashObject() const override { return new ThreadNotingObject; }
    int SaveHashObject(CBuffer&) const override { return 0; }
    int LoadHashObject(const unsigned char*, uint32_t) override { return 0; }
};

// A new store from the deleter's side holding one object that notes the
// thread of its deletion.
CHashOpt* StoreNotingItsDeletion() {
    const int key = 1;
    CHashOpt* h = CHashOptWithFastDelete::GetNewHashOptObject();
    h->BindObject(reinterpret_cast<const unsigned char*>(&key), 4, 99,
                  []() -> CHashObjectBase* { return new ThreadNotingObject; });
    return h;
}

TEST(CHashOptWithFastDelete, DeletesOnAnotherThread) {
    CHashOpt* h = CHashOptWithFastDelete::GetNewHashOptObject();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetRecordCount(), 0);
    const int key = 1;
    h->BindObject(reinterpret_cast<const unsigned char*>(&key), 4, 99,
                  []() -> CHashObjectBase* { return new ThreadNotingObject; });
    CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(h);
    ASSERT_EQ(CHashOptWithFastDelete::WaitBackgroundIdle(10000), 1);
    EXPECT_NE(g_deletedOn.load(), std::thread::id());
    EXPECT_NE(g_deletedOn.load(), std::this_thread::get_id());
    CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(nullptr);  // nothing to do
}

// A child made by fork() hands its stores to a worker of its own: the
// parent's worker is no thread of the child. Every store of the child is
// deleted off its thread, the child's wait for them ends, and its exit()
// neither joins nor waits for the parent's worker.
TEST(CHashOptWithFastDelete, AForkedChildDeletesItsStoresOnAWorkerOfItsOwn) {
    CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(StoreNotingItsDeletion());  // the parent's worker runs
    ASSERT_EQ(CHashOptWithFastDelete::WaitBackgroundIdle(10000), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int round = 0; round < 3; ++round) {
            g_deletedOn = std::thread::id();
            CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(StoreNotingItsDeletion());
            if (CHashOptWithFastDelete::WaitBackgroundIdle(10000) != 1) _exit(2);
            if (g_deletedOn.load() == std::thread::id() || g_deletedOn.load() == std::this_thread::get_id()) _exit(3);
        }
        // A store left to the worker at the end is deleted by the child's
        // end, which joins the child's worker alone.
        CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(StoreNotingItsDeletion());
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0) << "2: the child's wait timed out, 3: its store was not deleted "
                                                     "on a worker, -1: the child hung";
}

// The second process of the test below: a store handed over while the
// process has no address space left for the deleting worker.
TEST(CHashOptWithFastDeleteChild, DeletesHereWithoutAWorker) {
    if (std::getenv("ZR_FAST_DELETE_CHILD") == nullptr) GTEST_SKIP() << "run by CHashOptWithFastDelete.WithoutAWorkerTheStoreIsDeletedOnTheCaller";
    CHashOpt* h = StoreNotingItsDeletion();
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(h);
    }
    EXPECT_EQ(g_deletedOn.load(), std::this_thread::get_id());
    EXPECT_EQ(CHashOptWithFastDelete::WaitBackgroundIdle(0), 1);
    // Once threads can be had, the worker starts with the next store.
    CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(StoreNotingItsDeletion());
    ASSERT_EQ(CHashOptWithFastDelete::WaitBackgroundIdle(10000), 1);
    EXPECT_NE(g_deletedOn.load(), std::this_thread::get_id());
}

TEST(CHashOptWithFastDelete, WithoutAWorkerTheStoreIsDeletedOnTheCaller) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("CHashOptWithFastDeleteChild.DeletesHereWithoutAWorker",
                                          {"ZR_FAST_DELETE_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
}

// A thread may retire a store while the program ends by exit() (the
// control cycle clearing its table): the deleter stays usable through the
// static destructors, and a store handed over after its worker stopped is
// deleted by the caller. The child's thread retires stores without pause
// while its main thread exits.
TEST(CHashOptWithFastDeleteExitChild, RetiresStoresWhileTheProgramExits) {
    if (!zrtest::IsExitChild()) GTEST_SKIP() << "run by CHashOptWithFastDelete.AStoreRetiredWhileTheProgramExitsIsDeleted";
    zrtest::ExitWhileRunning([] { CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(StoreNotingItsDeletion()); });
}

TEST(CHashOptWithFastDelete, AStoreRetiredWhileTheProgramExitsIsDeleted) {
    EXPECT_TRUE(zrtest::ExitChildEndsCleanly("CHashOptWithFastDeleteExitChild.RetiresStoresWhileTheProgramExits"));
}

TEST(CHashOpt, MatchesReferenceMapUnderRandomOperations) {
    std::mt19937 rng(5489);
    CHashOpt h;
    std::unordered_map<int, int> reference;
    for (int step = 0; step < 200000; ++step) {
        const int key = static_cast<int>(rng() % 5000);
        const int op = static_cast<int>(rng() % 3);
        int len = 0;
        h.AddIndexKey(key) > len;
        auto it = reference.find(key);
        ASSERT_EQ(len == 4, it != reference.end()) << step;
        if (op == 0 || it == reference.end()) {
            const int v = static_cast<int>(rng());
            h.AddIndexKey(key).BindLogInVar(v)++;
            reference[key] = v;
        } else if (op == 1) {
            int v = 0;
            h >= v;
            ASSERT_EQ(v, it->second);
        } else {
            h--;
            reference.erase(it);
        }
    }
    EXPECT_EQ(h.GetRecordCount(), static_cast<int>(reference.size()));
}

// Keys of every length from 0 to 40 bytes, each in variants that differ from
// one another in a single byte (every position), under random writes,
// overwrites and deletes with data of up to 40 bytes: every look-up finds
// exactly its own record, and the saved blob lists the records in insertion
// order (an overwrite keeps its place, a delete and re-insert goes last),
// also in a copy of the store.
// A long key is compared in full once its hash tag matches: a key that is
// the start of a stored key, with the same tag and the same first slot, is
// another key (found neither by a look-up nor by a deletion).
TEST(CHashCode2, TheStartOfAStoredKeyWithItsTagAndSlotIsAnotherKey) {
    const std::string start(20, 'k');
    const auto bytes = [](const std::string& k) { return reinterpret_cast<const unsigned char*>(k.data()); };
    const uint64_t want = CHashCode2::HashKey(bytes(start), 20);
    std::string stored;
    bool same = false;
    for (uint64_t i = 0; i < (uint64_t{1} << 26) && !same; ++i) {
        stored = start;
        stored.append(reinterpret_cast<const char*>(&i), 8);
        const uint64_t h = CHashCode2::HashKey(bytes(stored), 28);
        same = (h >> 48) == (want >> 48) && (h & 15) == (want & 15);  // tag and slot of a 16-slot table
    }
    ASSERT_TRUE(same);
    CHashCode2 store;
    store.WriteRecord(bytes(stored), 28, reinterpret_cast<const unsigned char*>("v"), 1);
    EXPECT_EQ(store.FindRecord(bytes(start), 20), nullptr);
    EXPECT_EQ(store.DeleteRecord(bytes(start), 20), 0);
    ASSERT_NE(store.FindRecord(bytes(stored), 28), nullptr);
    EXPECT_EQ(store.FindRecord(bytes(stored), 28)->dataLen, 1u);
}

TEST(CHashCode2, KeysOfEveryLengthKeepTheirRecordsAndInsertionOrder) {
    std::vector<std::string> keys;
    for (int len = 0; len <= 40; ++len) {
        for (int flip = -1; flip < len; ++flip) {
            std::string k(static_cast<size_t>(len), '\x5A');
            if (flip >= 0) k[static_cast<size_t>(flip)] ^= 1;
            keys.push_back(k);
        }
    }
    std::vector<std::pair<std::string, std::string>> reference;  // insertion order
    auto find = [&](const std::string& k) {
        return std::find_if(reference.begin(), reference.end(), [&](const auto& e) { return e.first == k; });
    };
    auto savedOrder = [](const CHashCode2& store) {
        CBuffer blob;
        store.SaveToMem(blob);
        std::vector<std::pair<std::string, std::string>> out;
        const unsigned char* p = blob.GetBuffer() + 16;
        const unsigned char* end = blob.GetBuffer() + blob.GetLogicalBufferSize() - 4;
        while (p < end) {
            uint32_t n;
            std::memcpy(&n, p + 1, 4);
            std::string k(reinterpret_cast<const char*>(p + 5), n);
            p += 5 + n;
            std::memcpy(&n, p, 4);
            out.emplace_back(k, std::string(reinterpret_cast<const char*>(p + 4), n));
            p += 4 + n;
        }
        return out;
    };
    std::mt19937 rng(77);
    CHashCode2 store;
    for (int step = 0; step < 30000; ++step) {
        const std::string& k = keys[rng() % keys.size()];
        const auto* kp = reinterpret_cast<const unsigned char*>(k.data());
        const uint32_t kn = static_cast<uint32_t>(k.size());
        auto it = find(k);
        const unsigned char* data;
        CHashObjectBase* object;
        const int len = store.LookupRecord(kp, kn, data, object);
        ASSERT_EQ(len, it == reference.end() ? -1 : static_cast<int>(it->second.size())) << step;
        if (len > 0) {
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(data), len), it->second) << step;
        }
        if (rng() % 3 == 0 && it != reference.end()) {
            ASSERT_EQ(store.DeleteRecord(kp, kn), 1);
            reference.erase(it);
        } else {
            std::string v(rng() % 41, '\0');
            for (char& c : v) c = static_cast<char>(rng());
            store.WriteRecord(kp, kn, reinterpret_cast<const unsigned char*>(v.data()), static_cast<uint32_t>(v.size()));
            if (it == reference.end()) reference.emplace_back(k, v);
            else it->second = v;
        }
        if (step % 5000 == 4999) {
            ASSERT_EQ(savedOrder(store), reference) << step;
            ASSERT_EQ(savedOrder(CHashCode2(store)), reference) << step;
        }
    }
    EXPECT_EQ(store.GetRecordCount(), static_cast<int>(reference.size()));
    // Deleting everything and starting again reuses the freed records.
    for (const auto& e : reference)
        ASSERT_EQ(store.DeleteRecord(reinterpret_cast<const unsigned char*>(e.first.data()),
                                     static_cast<uint32_t>(e.first.size())), 1);
    EXPECT_EQ(store.GetRecordCount(), 0);
    EXPECT_TRUE(savedOrder(store).empty());
    const unsigned char one = 1;
    store.WriteRecord(&one, 1, &one, 1);
    EXPECT_EQ(savedOrder(store), (std::vector<std::pair<std::string, std::string>>{{"\x01", "\x01"}}));
}

}  // namespace

namespace {

// Damage inside the records with the head made consistent again (length and
// checksum recomputed), so the record parser itself meets the bad bytes.
TEST(CHashCode2, ConsistentHeadButDamagedRecordsNeverReadOutside) {
    CHashOpt h;
    for (int i = 0; i < 8; ++i) h.AddIndexKey(i).BindLogInVar(i * 3)++;
    CHashGather* g;
    h.AddIndexKey("g") >= g;
    g->GetUniqueID();
    g->GetUniqueID();
    g->DeleteUniqueID(0);
    CHashObject_String* s;
    h.AddIndexKey("s") >= s;
    *s = "text";
    CBuffer good;
    h.SaveToMem(good);
    CCrc32_X86 crc;
    std::mt19937 rng(5489);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned char> bad(good.GetBuffer(), good.GetBuffer() + good.GetLogicalBufferSize());
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) bad[16 + rng() % (bad.size() - 16)] = static_cast<unsigned char>(rng());
        if (rng() % 4 == 0) bad.resize(20 + rng() % (bad.size() - 20));
        const uint32_t total = static_cast<uint32_t>(bad.size());
        std::memcpy(bad.data() + 8, &total, 4);
        const uint32_t c = crc.UpdateCrc32Val(0, bad.data() + 16, static_cast<int>(bad.size() - 16));
        std::memcpy(bad.data() + 12, &c, 4);
        CBuffer blob;
        blob.SetBuffer(bad.data(), bad.size());  // exactly sized: the sanitizer sees over-reads
        CHashOpt target;
        accepted += target.LoadFromMem(blob);
    }
    EXPECT_LT(accepted, 20000);
}

TEST(CHashCode2, GatherStateThatWouldAssertLaterIsRefused) {
    CHashOpt h;
    CHashGather* g;
    h.AddIndexKey(3) >= g;
    g->GetUniqueID();
    g->GetUniqueID();
    g->GetUniqueID();
    g->DeleteUniqueID(1);  // elements {0, 2}, given back {1}
    CBuffer blob;
    h.SaveToMem(blob);
    ASSERT_EQ(blob.GetLogicalBufferSize(), 16 + 13 + 28 + 4);
    auto withStackEntry = [&blob](uint32_t id) {
        CBuffer b(blob);
        std::memcpy(b.GetBuffer() + 16 + 13 + 24, &id, 4);  // the given-back stack's one entry
        CCrc32_X86 crc;
        const uint32_t c = crc.UpdateCrc32Val(0, b.GetBuffer() + 16, b.GetLogicalBufferSize() - 16);
        std::memcpy(b.GetBuffer() + 12, &c, 4);
        return b;
    };
    CHashOpt target;
    EXPECT_EQ(target.LoadFromMem(withStackEntry(1)), 1);
    EXPECT_EQ(target.LoadFromMem(withStackEntry(2)), 0);  // 2 is in use: reusing it would assert
    EXPECT_EQ(target.LoadFromMem(withStackEntry(7)), 0);  // never handed out
    auto withField = [&blob](int at, uint32_t value) {  // at: offset in the gather's bytes
        CBuffer b(blob);
        std::memcpy(b.GetBuffer() + 16 + 13 + at, &value, 4);
        MakeHashBlobHeadConsistent(b.GetBuffer(), static_cast<size_t>(b.GetLogicalBufferSize()));
        return b;
    };
    EXPECT_EQ(target.LoadFromMem(withField(16, 0)), 0);  // elements {0, 0}: one ID twice
    EXPECT_EQ(target.LoadFromMem(withField(16, 1)), 0);  // elements {0, 1}: 1 in use and given back
    EXPECT_EQ(target.LoadFromMem(withField(0, 0x7FFFFFFFu)), 0);  // a next ID past the last one
    EXPECT_EQ(target.LoadFromMem(withField(0, 0x7FFFFFFEu)), 1);  // the last next ID
}

TEST(CHashCode2, TwoProcessesExchangeBlobsThroughFileAndSharedMemory) {
    char dir[] = "/tmp/zrblobXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/shared.hash";
    const std::u16string path(file.begin(), file.end());
    const std::u16string mapName = u"Global\\zrtest_blob_" + std::u16string(u"x") +
                                   static_cast<char16_t>(u'a' + getpid() % 26);
    constexpr int kMapBytes = 1 << 16;
    CShareFileMapping map;
    ASSERT_EQ(map.OpenFileMapShareWithName(mapName.c_str(), kMapBytes), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 1;
        {
            CHashOpt h;
            h.AddIndexKey(1).BindLogInVar(11)++;
            CHashGather* g;
            h.AddIndexKey(2) >= g;
            g->GetUniqueID();
            CHashObject_Buffer* b;
            h.AddIndexKey(3) >= b;
            b->m_cBuffer.SetBuffer("buf", 3);
            CHashObject_String* s;
            h.AddIndexKey(4) >= s;
            *s = "str";
            CBuffer blob;
            h.SaveToMem(blob);
            CShareFileMapping childMap;
            if (h.SaveToFile(path.c_str(), 0) == 1 && blob.GetLogicalBufferSize() + 4 <= kMapBytes &&
                childMap.OpenFileMapShareWithName(mapName.c_str(), kMapBytes) == 1) {
                unsigned char* p = static_cast<unsigned char*>(childMap.GetFileMapPointer());
                const int n = blob.GetLogicalBufferSize();
                std::memcpy(p + 4, blob.GetBuffer(), static_cast<size_t>(n));
                std::memcpy(p, &n, 4);
                rc = 0;
            }
        }
        _exit(rc);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto check = [](CHashOpt& h) {
        int v = 0;
        h.AddIndexKey(1) >= v;
        EXPECT_EQ(v, 11);
        CHashGather* g;
        h.AddIndexKey(2) >= g;
        EXPECT_EQ(g->IsUniqueIDUse(0), 1);
        CHashObject_Buffer* b;
        h.AddIndexKey(3) >= b;
        EXPECT_EQ(b->m_cBuffer.GetLogicalBufferSize(), 3);
        CHashObject_String* s;
        h.AddIndexKey(4) >= s;
        EXPECT_TRUE(*s == "str");
    };
    CHashOpt fromFile, fromMemory;
    ASSERT_EQ(fromFile.LoadFromFile(path.c_str(), 0), 1);
    check(fromFile);
    const unsigned char* p = static_cast<const unsigned char*>(map.GetFileMapPointer());
    int n = 0;
    std::memcpy(&n, p, 4);
    ASSERT_GT(n, 0);
    CBuffer blob;
    blob.SetBuffer(p + 4, static_cast<ULONGLONG>(n));
    ASSERT_EQ(fromMemory.LoadFromMem(blob), 1);
    check(fromMemory);
    (void)system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace

// A path that must stay the file it is: a device (the full device, which
// takes no byte) is written where it is, and its refusal is the save's 0;
// the node is never moved aside and replaced by a regular file. A file with
// a second hard link is written in place too, so both names hold the save.
TEST_F(HashFileTest, ADeviceOrAHardLinkedFileIsWrittenWhereItIs) {
    CHashOpt h;
    Store(h, 8);
    if (mknod(m_file.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    const int probe = open(m_file.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) GTEST_SKIP() << "devices cannot be opened on this file system";
    close(probe);
    EXPECT_EQ(h.SaveToFile(m_path.c_str(), 0), 0);
    struct stat st {};
    ASSERT_EQ(lstat(m_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(Exists(m_file + ".tmp"));
    ASSERT_EQ(unlink(m_file.c_str()), 0);
    // A device that takes every byte and has no cache to flush (its fsync
    // gives EINVAL): the save is done, and the node stays a device.
    ASSERT_EQ(mknod(m_file.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    ASSERT_EQ(lstat(m_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(Exists(m_file + ".tmp"));
    ASSERT_EQ(unlink(m_file.c_str()), 0);

    Store(h, 1);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    const std::string other = m_dir + "/other.hash";
    ASSERT_EQ(link(m_file.c_str(), other.c_str()), 0);
    Store(h, 2);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    CHashOpt viaOther;
    ASSERT_EQ(viaOther.LoadFromFile(std::u16string(other.begin(), other.end()).c_str(), 0), 1);
    EXPECT_EQ(Value(viaOther), 2);
    EXPECT_FALSE(Exists(m_file + ".tmp"));

    // The same save where the disk takes no more (the file-size limit here):
    // 0, and both names still hold the last good save.
    const std::vector<unsigned char> pad(64 * 1024, 0x5A);
    h.WriteRecord(reinterpret_cast<const unsigned char*>("pad"), 3, pad.data(), static_cast<uint32_t>(pad.size()));
    Store(h, 3);
    EXPECT_EQ(SaveOnAFullDisk(h), 0);
    for (const std::string& name : {m_file, other}) {
        CHashOpt back;
        ASSERT_EQ(back.LoadFromFile(std::u16string(name.begin(), name.end()).c_str(), 0), 1) << name;
        EXPECT_EQ(Value(back), 2) << name;
    }
    EXPECT_FALSE(Exists(m_file + ".tmp"));
    // Now the file itself is larger than the room left: the copy of its old
    // content cannot be made whole, so the save ends before the file is
    // touched, and both names keep the last good save.
    Store(h, 4);
    ASSERT_EQ(h.SaveToFile(m_path.c_str(), 0), 1);
    Store(h, 5);
    EXPECT_EQ(SaveOnAFullDisk(h), 0);
    for (const std::string& name : {m_file, other}) {
        CHashOpt back;
        ASSERT_EQ(back.LoadFromFile(std::u16string(name.begin(), name.end()).c_str(), 0), 1) << name;
        EXPECT_EQ(Value(back), 4) << name;
    }
    EXPECT_FALSE(Exists(m_file + ".tmp"));
}
