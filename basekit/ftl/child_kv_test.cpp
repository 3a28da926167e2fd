// Child namespaces: the key mapping, listing and deleting children, merging
// between children, and the self-test of many children on one database.
#include "basekit/ftl/child_kv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "basekit/ftl/ftl_kvdb.h"
#include "basekit/ftl/ftl_kvdb_testhelper.h"
#include "basekit/ftl/kv_database.h"
#include "basekit/hooks/vcdumpmessage.h"

using kvtest::Keys;
using kvtest::Pattern;

namespace {

std::vector<std::u16string> Names(C_KVDB_Base& parent) {
    CMyArray<CMyStringW> names;
    C_Child_KV::List_Child_KVDB(&parent, names);
    std::vector<std::u16string> out;
    for (int i = 0; i < names.GetSize(); ++i) out.emplace_back(names[i].GetBuffer());
    return out;
}

// A flash database on a recording device, the usual parent here.
struct Parent {
    Parent() : dev(64, 256) { EXPECT_EQ(db.Init(&dev, nullptr), 1); }
    kvtest::RecordingDevice dev;
    C_FTL_KVDB db;
};

}  // namespace

TEST(ChildKv, PrefixesKeysAndKeepsNamespacesApart) {
    Parent p;
    C_Child_KV a, ab, inner;
    ASSERT_EQ(a.Init(&p.db, u"A"), 1);
    ASSERT_EQ(ab.Init(&p.db, u"AB"), 1);
    ASSERT_EQ(a.Write(u"x", Pattern(3, 1)), 1);
    EXPECT_EQ(Keys(p.db), (std::vector<std::u16string>{u"*[A].x"}));
    CMyArray<unsigned char> got;
    EXPECT_EQ(ab.Read(u"x", got), 0);
    ASSERT_EQ(ab.Write(u"x", Pattern(4, 2)), 1);
    EXPECT_EQ(Keys(a), (std::vector<std::u16string>{u"x"}));
    ASSERT_EQ(a.Read(u"x", got), 1);
    EXPECT_TRUE(got == Pattern(3, 1));
    // A child of a child lists in its parent as the inner prefix plus the key.
    ASSERT_EQ(inner.Init(&a, u"B"), 1);
    ASSERT_EQ(inner.Write(u"y", Pattern(1, 3)), 1);
    EXPECT_EQ(Keys(a), (std::vector<std::u16string>{u"x", u"*[B].y"}));
    EXPECT_EQ(Keys(inner), (std::vector<std::u16string>{u"y"}));
    // Parent keys that look like children.
    ASSERT_EQ(p.db.Write(u"*[A]x", Pattern(1, 4)), 1);
    ASSERT_EQ(p.db.Write(u"*[]z", Pattern(1, 5)), 1);
    ASSERT_EQ(p.db.Write(u"*[open", Pattern(1, 6)), 1);
    ASSERT_EQ(p.db.Write(u"plain", Pattern(1, 7)), 1);
    ASSERT_EQ(p.db.Write(u"x*[A].k", Pattern(1, 8)), 1);  // the prefix, but not at the start
    EXPECT_EQ(Keys(a), (std::vector<std::u16string>{u"x", u"*[B].y"}));
    EXPECT_EQ(Names(p.db), (std::vector<std::u16string>{u"", u"A", u"AB"}));
    EXPECT_EQ(a.Delete(u"x"), 1);
    EXPECT_EQ(a.Delete(u"x"), 0);
}

TEST(ChildKv, NamesSortOnceAndBadNamesAreRefused) {
    C_KV_Database parent;
    C_Child_KV b1, a, b2;
    ASSERT_EQ(b1.Init(&parent, u"b"), 1);
    ASSERT_EQ(a.Init(&parent, u"a"), 1);
    ASSERT_EQ(b2.Init(&parent, u"b"), 1);
    ASSERT_EQ(b1.Write(u"k", Pattern(1, 1)), 1);
    ASSERT_EQ(a.Write(u"k", Pattern(1, 2)), 1);
    ASSERT_EQ(b2.Write(u"k2", Pattern(1, 3)), 1);
    EXPECT_EQ(Names(parent), (std::vector<std::u16string>{u"a", u"b"}));

    for (const char16_t* bad : {u"", u"a[b", u"a]b"}) {
        C_Child_KV c;
        EXPECT_THROW(c.Init(&parent, bad), CMy_Assert_Exception);
    }
    C_Child_KV unbound;
    EXPECT_EQ(unbound.Init(nullptr, u"x"), 1);
    CMyArray<unsigned char> got;
    EXPECT_THROW(unbound.Read(u"k", got), CMy_Assert_Exception);
    EXPECT_THROW(unbound.Write(u"k", got), CMy_Assert_Exception);
    CMyArray<CMyStringW> keys;
    EXPECT_THROW(unbound.ListKey(keys), CMy_Assert_Exception);
    EXPECT_THROW(C_Child_KV::List_Child_KVDB(nullptr, keys), CMy_Assert_Exception);
}

TEST(ChildKv, DeleteAndMergeWorkOnWholeChildren) {
    Parent p;
    C_Child_KV a, b;
    ASSERT_EQ(a.Init(&p.db, u"A"), 1);
    ASSERT_EQ(b.Init(&p.db, u"B"), 1);
    ASSERT_EQ(a.Write(u"1", Pattern(300, 1)), 1);
    ASSERT_EQ(a.Write(u"2", Pattern(0, 2)), 1);
    ASSERT_EQ(b.Write(u"1", Pattern(5, 3)), 1);
    ASSERT_EQ(p.db.Write(u"*[A]", Pattern(1, 4)), 1);
    ASSERT_EQ(a.MergeTo(&b), 1);
    EXPECT_EQ(Keys(b), (std::vector<std::u16string>{u"1", u"2"}));
    CMyArray<unsigned char> got;
    ASSERT_EQ(b.Read(u"1", got), 1);
    EXPECT_TRUE(got == Pattern(300, 1));
    ASSERT_EQ(C_Child_KV::Delete_Child_KVDB(&p.db, u"A"), 1);
    EXPECT_EQ(Keys(p.db), (std::vector<std::u16string>{u"*[B].1", u"*[A]", u"*[B].2"}));
    EXPECT_EQ(C_Child_KV::Delete_Child_KVDB(&p.db, u"none"), 1);
    // The database on the device holds the same after a new mount.
    ASSERT_EQ(p.db.Init(nullptr, nullptr), 1);
    ASSERT_EQ(p.db.Init(&p.dev, nullptr), 1);
    std::vector<std::u16string> mounted = Keys(b);  // a mount lists in table order
    std::sort(mounted.begin(), mounted.end());
    EXPECT_EQ(mounted, (std::vector<std::u16string>{u"1", u"2"}));
    EXPECT_TRUE(Keys(a).empty());
}

TEST(ChildKvSelfTest, ChildrenHammerOneDatabaseAtOnce) {
    // The specified 100 children of 100,000 passes run under the ctest label
    // "long"; CI runs 16 children of a few passes.
    std::srand(113);
    try {
        if (std::getenv("ZR_LONG_TESTS") != nullptr) {
            C_Child_KV::Test();
        } else {
            C_Child_KV::tTestCounts counts;
            counts.nChildren = 16;
            counts.nPasses = 200;
            C_Child_KV::Test(counts);
        }
    } catch (const CMy_Assert_Exception&) {
        ADD_FAILURE() << CVCDumpMessage::m_cErrorMsg.ToUtf8();
    }
}
