// Tests of the stable index sort (CSort<T> and CMyArray<T>::Sort members).
#include "basekit/containers/mysort.h"
#include "testsupport/testseed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

template <typename T>
std::vector<T> V(const CMyArray<T>& a) {
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

CMyArray<int> Ints(const std::vector<int>& v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}

struct Keyed {
    int key;
    char tag;
    bool operator<=(const Keyed& o) const { return key <= o.key; }
};

}  // namespace

TEST(MySort, SmallCasesGiveSortedDataAndPermutation) {
    struct Case {
        std::vector<int> data, sorted, index;
    } cases[] = {
        {{}, {}, {}},
        {{7}, {7}, {0}},
        {{3, 1, 2}, {1, 2, 3}, {1, 2, 0}},
        {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 2, 3}},
        {{2, 2, 1, 1, 2}, {1, 1, 2, 2, 2}, {2, 3, 0, 1, 4}},
    };
    for (const Case& c : cases) {
        CMyArray<int> a = Ints(c.data), index;
        a.SortIndex(index);
        EXPECT_EQ(V(a), c.sorted);
        EXPECT_EQ(V(index), c.index);
    }
    CMyArray<int> empty;
    empty.Sort();
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(MySort, EqualKeysKeepTheirOrder) {
    CMyArray<Keyed> a;
    a.Add({2, 'a'});
    a.Add({1, 'b'});
    a.Add({2, 'c'});
    CMyArray<int> index;
    a.SortIndex(index);
    EXPECT_EQ(a[0].tag, 'b');
    EXPECT_EQ(a[1].tag, 'a');
    EXPECT_EQ(a[2].tag, 'c');
    EXPECT_EQ(V(index), (std::vector<int>{1, 0, 2}));
}

// 1,025 elements: the last pass merges a 1,024 run with one element, past the
// initial work buffer.
TEST(MySort, BuffersGrowOnlyPastTheirInitialSize) {
    for (unsigned n : {1024u, 1025u}) {
        std::vector<Keyed> data;
        for (unsigned i = 0; i < n; ++i) data.push_back({static_cast<int>((i * 7919u) % 13u), static_cast<char>(i)});
        std::vector<int> index;
        CSort<Keyed> sorter;
        CMyArray<int> idx;
        std::vector<Keyed> work = data;
        sorter.SortIndex(work.data(), n, idx);
        EXPECT_EQ(sorter.m_nBufSize, n);
        std::vector<int> ref(n);
        std::iota(ref.begin(), ref.end(), 0);
        std::stable_sort(ref.begin(), ref.end(), [&](int x, int y) { return data[x].key < data[y].key; });
        EXPECT_EQ(V(idx), ref) << n;
        for (unsigned k = 0; k < n; ++k) ASSERT_EQ(work[k].key, data[ref[k]].key);
    }
}

TEST(MySort, NanGoesAfterTheRightRun) {
    CMyArray<double> a;
    a.Add(NAN);
    a.Add(1.0);
    CMyArray<int> index;
    a.SortIndex(index);
    EXPECT_EQ(a[0], 1.0);  // NaN <= 1 is false: the right element goes first
    EXPECT_TRUE(std::isnan(a[1]));
    EXPECT_EQ(V(index), (std::vector<int>{1, 0}));
}

TEST(MySort, SortAndUnique) {
    CMyArray<int> a = Ints({3, 1, 3, 2, 1});
    a.SortAndUnique();
    EXPECT_EQ(V(a), (std::vector<int>{1, 2, 3}));
    CMyArray<int> b = Ints({4, 2, 9});
    b.SortAndUnique();
    EXPECT_EQ(V(b), (std::vector<int>{2, 4, 9}));
}

TEST(MySort, MatchesStableSortOnRandomInput) {
    const zr_test::TestSeed replay(5489u, 200);
    const unsigned seed = replay.Seed(), rounds = static_cast<unsigned>(replay.Count());
    std::mt19937 rng(seed);
    for (unsigned round = 0; round < rounds; ++round) {
        const unsigned n = rng() % 3000;
        const int range = 1 + static_cast<int>(rng() % 50);
        std::vector<int> data(n);
        for (int& x : data) x = static_cast<int>(rng() % range);
        CMyArray<int> a = Ints(data), index;
        a.SortIndex(index);
        std::vector<int> ref(n);
        std::iota(ref.begin(), ref.end(), 0);
        std::stable_sort(ref.begin(), ref.end(), [&](int x, int y) { return data[x] < data[y]; });
        ASSERT_EQ(V(index), ref) << "round " << round << " n " << n;
        for (unsigned k = 0; k < n; ++k) ASSERT_EQ(a[k], data[ref[k]]);
    }
}

TEST(MySort, MemcpySortCopiesWholeElementsOnly) {
    CSort<int> sorter;
    int src[3] = {3, 1, 2}, dst[3] = {};
    sorter.memcpy_sort(dst, src, sizeof(src));
    EXPECT_EQ(dst[2], 2);
    EXPECT_THROW(sorter.memcpy_sort(dst, src, 5), CMy_Assert_Exception);
}
