#include "basekit/ftl/kvdb_base.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/ftl/kv_database.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// A C_KV_Database that counts the calls through the interface and the
// lengths written.
class SpyDatabase : public C_KV_Database {
public:
    using C_KV_Database::Read;
    using C_KV_Database::Write;
    int ListKey(CMyArray<CMyStringW>& keys) override {
        ++m_nCalls;
        return C_KV_Database::ListKey(keys);
    }
    int Read(const WCHAR* key, CMyArray<unsigned char>& value) override {
        ++m_nCalls;
        return C_KV_Database::Read(key, value);
    }
    int Write(const WCHAR* key, const CMyArray<unsigned char>& value) override {
        ++m_nCalls;
        m_writes.push_back(value.GetSize());
        return C_KV_Database::Write(key, value);
    }
    int m_nCalls = 0;
    std::vector<int> m_writes;
};

CMyArray<unsigned char> Bytes(std::initializer_list<int> values) {
    CMyArray<unsigned char> out;
    for (int v : values) out.Add(static_cast<unsigned char>(v));
    return out;
}

std::vector<std::u16string> Keys(C_KVDB_Base& db) {
    CMyArray<CMyStringW> keys;
    EXPECT_EQ(db.ListKey(keys), 1);
    std::vector<std::u16string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.emplace_back(keys[i].GetBuffer());
    return out;
}

std::vector<int> Value(C_KVDB_Base& db, const char16_t* key) {
    CMyArray<unsigned char> value;
    EXPECT_EQ(db.Read(key, value), 1);
    return std::vector<int>(value.GetData(), value.GetData() + value.GetSize());
}

}  // namespace

TEST(KvdbBase, MergeToCopiesEveryPairAndStopsAtTheFirstFailedStep) {
    // Null target: the report comes before anything is read.
    SpyDatabase source;
    source.Write(u"a", Bytes({1}));
    source.m_nCalls = 0;
    EXPECT_THROW(source.MergeTo(nullptr), CMy_Assert_Exception);
    EXPECT_EQ(source.m_nCalls, 0);

    // Empty source: 1, target unchanged.
    SpyDatabase empty, target;
    target.Write(u"t", Bytes({2}));
    const C_KV_Database before = target;
    target.m_writes.clear();
    EXPECT_EQ(empty.MergeTo(&target), 1);
    EXPECT_EQ(target == before, 1);
    EXPECT_TRUE(target.m_writes.empty());

    // A key in both ends with the source's value; the target's others stay.
    source.Write(u"t", Bytes({}));
    source.Write(u"b", Bytes({3, 4}));
    EXPECT_EQ(source.MergeTo(&target), 1);
    EXPECT_EQ(Keys(target), (std::vector<std::u16string>{u"a", u"b", u"t"}));
    EXPECT_EQ(Value(target, u"t"), std::vector<int>{});
    EXPECT_EQ(Value(target, u"b"), (std::vector<int>{3, 4}));

    // A text record refuses the byte Read: report at that key, the keys
    // before it in list order are written.
    C_KV_Database mixed, into;
    mixed.Write(u"1", Bytes({1}));
    mixed.Write(u"2", u"text");
    mixed.Write(u"3", Bytes({3}));
    into.Write(u"0", Bytes({0}));
    EXPECT_THROW(mixed.MergeTo(&into), CMy_Assert_Exception);
    EXPECT_EQ(Keys(into), (std::vector<std::u16string>{u"0", u"1"}));
    // A target that refuses a write: report at that key, the ones before it written.
    class Refusing : public C_KV_Database {
    public:
        using C_KV_Database::Write;
        int Write(const WCHAR* key, const CMyArray<unsigned char>& value) override {
            return std::u16string(key) == u"b" ? 0 : C_KV_Database::Write(key, value);
        }
    } refusing;
    C_KV_Database three;
    for (const char16_t* k : {u"a", u"b", u"c"}) three.Write(k, Bytes({5}));
    EXPECT_THROW(three.MergeTo(&refusing), CMy_Assert_Exception);
    EXPECT_EQ(Keys(refusing), std::vector<std::u16string>{u"a"});
}

TEST(KvdbBase, StressTestPassesOnTheCsvDatabase) {
    SpyDatabase db;
    db.Write(u"keep", Bytes({1}));
    std::srand(1);
    EXPECT_NO_THROW(db.Test(3000));
    EXPECT_EQ(Keys(db), (std::vector<std::u16string>{u"135", u"keep"}));
    // Writes: the one above, then one per pass.
    ASSERT_EQ(db.m_writes.size(), 100001u);
    int lo = 1 << 30, hi = -1;
    for (size_t i = 1; i < db.m_writes.size(); ++i) {
        lo = std::min(lo, db.m_writes[i]);
        hi = std::max(hi, db.m_writes[i]);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 999);
    EXPECT_EQ(static_cast<int>(Value(db, u"135").size()), db.m_writes.back());

    // Below 3 there is no length to draw: the report comes before any access.
    db.m_nCalls = 0;
    EXPECT_THROW(db.Test(2), CMy_Assert_Exception);
    EXPECT_EQ(db.m_nCalls, 0);
}

// A database whose reads return other bytes than were written fails the test.
TEST(KvdbBase, StressTestReportsAWrongReadBack) {
    class Corrupting : public C_KV_Database {
    public:
        using C_KV_Database::Read;
        int Read(const WCHAR* key, CMyArray<unsigned char>& value) override {
            const int result = C_KV_Database::Read(key, value);
            if (result == 1 && value.GetSize() > 0) value[0] ^= 1;
            return result;
        }
    } db;
    std::srand(7);
    EXPECT_THROW(db.Test(300), CMy_Assert_Exception);
    // One that loses the key between passes (the read before each write
    // after the first finds nothing) fails it as well.
    class Forgetting : public C_KV_Database {
    public:
        using C_KV_Database::Read;
        int Read(const WCHAR* key, CMyArray<unsigned char>& value) override {
            ++m_nReads;
            if (m_nReads > 1 && m_nReads % 2 == 1) {
                value.SetArraySize(0);
                return 0;
            }
            return C_KV_Database::Read(key, value);
        }
        int m_nReads = 0;
    } forgetting;
    EXPECT_THROW(forgetting.Test(300), CMy_Assert_Exception);
    EXPECT_EQ(forgetting.m_nReads, 3);
}
