// Tests of CId2Object: ids in registration order, the same object again, new
// ids on request, typed values (whole pointer addresses), the id limit, ids
// never handed out, and ids requested from several threads at once.
#include "netscan/id2object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Runs f, expects the assertion report, returns the report text.
template <typename F>
std::u16string ReportOf(F f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

}  // namespace

TEST(Id2Object, IdsFollowRegistrationAndTheSameObjectKeepsItsId) {
    CId2Object map;
    EXPECT_EQ(map.GetIdFromObject(0, 0), 0);
    EXPECT_EQ(map.GetIdFromObject(1, 0), 1);
    EXPECT_EQ(map.GetIdFromObject(2, 0), 2);
    EXPECT_EQ(map.GetIdFromObject(1, 0), 1);
    // bNew 1: a new id every time, all mapping back to the same object.
    const int a = map.GetIdFromObject(1, 1), b = map.GetIdFromObject(1, 1);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    for (int id : {1, a, b}) EXPECT_EQ(map.GetObjectFromId(id), 1);
    EXPECT_EQ(map.GetObjectFromId(2), 2);
    // bNew 0 finds the first of the equal registrations.
    EXPECT_EQ(map.GetIdFromObject(1, 0), 1);

    // A copy has the same ids and goes on independently.
    CId2Object copy(map);
    EXPECT_EQ(copy.GetIdFromObject(2, 0), 2);
    EXPECT_EQ(copy.GetIdFromObject(7, 0), 5);
    EXPECT_EQ(map.GetIdFromObject(8, 0), 5);
    EXPECT_EQ(copy.GetObjectFromId(5), 7);
    EXPECT_EQ(map.GetObjectFromId(5), 8);
}

TEST(Id2Object, TypedValuesTellObjectsApartByTypeNameAndWholeAddress) {
    CId2Object map;
    char c = 0;
    int i = 0;
    const int alone = map.GetIdFromObject(5, 0);
    const int typed = map.GetIdFromObject<char, int>(5, &c, &i, 0);
    EXPECT_NE(alone, typed);
    EXPECT_EQ((map.GetIdFromObject<char, int>(5, &c, &i, 0)), typed);
    EXPECT_EQ(map.GetObjectFromId(typed), 5);
    // The type names are the language's own, as a reader writes them.
    EXPECT_TRUE(CId2Object::TypeName(typeid(char)) == u"char");
    EXPECT_TRUE(CId2Object::TypeName(typeid(int)) == u"int");
    // The same values under other types are another object.
    EXPECT_NE((map.GetIdFromObject<unsigned char, int>(5, reinterpret_cast<unsigned char*>(&c), &i, 0)), typed);

    // Two addresses that share their low 32 bits are two objects (fabricated
    // addresses: they are compared, never followed).
    if (sizeof(void*) == 8) {
        const uintptr_t low = 0x12345678u;
        char* p1 = reinterpret_cast<char*>(low | (uintptr_t{1} << 40));
        char* p2 = reinterpret_cast<char*>(low | (uintptr_t{2} << 40));
        const int id1 = map.GetIdFromObject<char, int>(9, p1, &i, 0);
        const int id2 = map.GetIdFromObject<char, int>(9, p2, &i, 0);
        EXPECT_NE(id1, id2);
        EXPECT_EQ((map.GetIdFromObject<char, int>(9, p2, &i, 0)), id2);
    }
    // The process-wide map hands out its own ids.
    EXPECT_EQ(GetStaticId2Object(&c, 3, &i), GetStaticId2Object(&c, 3, &i));
    EXPECT_NE(GetStaticId2Object(&c, 3, &i), GetStaticId2Object(&c, 4, &i));
}

TEST(Id2Object, UnknownIdsAndTheIdLimitRaiseTheReport) {
    CId2Object map;
    map.GetIdFromObject(0, 0);
    EXPECT_FALSE(ReportOf([&] { map.GetObjectFromId(1); }).empty());
    EXPECT_FALSE(ReportOf([&] { map.GetObjectFromId(-1); }).empty());

    CId2Object full;
    full.SetNextIdForTest(CId2Object::kIdLimit - 1);
    EXPECT_EQ(full.GetIdFromObject(4, 0), 999999);
    EXPECT_EQ(full.GetObjectFromId(999999), 4);
    EXPECT_EQ(full.GetIdFromObject(4, 0), 999999);  // known: no new id needed
    const std::u16string report = ReportOf([&] { full.GetIdFromObject(5, 0); });
    EXPECT_NE(report.find(u"999999"), std::u16string::npos);
    EXPECT_FALSE(ReportOf([&] { full.GetObjectFromId(0); }).empty());
}

TEST(Id2Object, IdsFromEightThreadsAreUniqueAndDense) {
    CId2Object map;
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) ids[t].push_back(map.GetIdFromObject(t * kEach + k, 0));
        });
    for (std::thread& th : threads) th.join();
    std::vector<int> all;
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kEach; ++k) EXPECT_EQ(map.GetObjectFromId(ids[t][k]), t * kEach + k);
        all.insert(all.end(), ids[t].begin(), ids[t].end());
    }
    std::sort(all.begin(), all.end());
    for (int n = 0; n < kThreads * kEach; ++n) ASSERT_EQ(all[n], n);
}
