// Tests of CMyArray<T>: growth, access checks, copying, conversion, search,
// editing, aliasing sources and allocation failures.
#include "basekit/containers/myarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win/cstring.h"

namespace {

// Builds small arrays, edits them through the array's own methods and compares the outcome with
// plain std::vector or std::string values. Make and Chars fill an array by repeated Add, V and Str
// copy the elements back out, and ReportOf turns an expected assertion report into text. The
// report buffer, Tracked::live and FailAlloc::fail are static, so they carry over between calls
// and a test has to leave them in a usable state. Where storage matters, tests compare GetData()
// and m_nMemSize before and after a call to tell reuse from reallocation.
template <typename T>
CMyArray<T> Make(std::initializer_list<T> values) {
    // Adding one by one makes the capacity a power of two. Four values therefore fill the storage
    // exactly and the next append or insert must grow, which the aliasing tests rely on.
    CMyArray<T> a;
    for (const T& v : values) a.Add(v);
    return a;
}

template <typename T>
std::vector<T> V(const CMyArray<T>& a) {
    // Without storage GetData() is null, and null plus 0 is a valid empty range, so an unused
    // array gives an empty vector.
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

// Characters as elements keep the edit tables readable: "ABCDE".
CMyArray<char> Chars(const std::string& s) {
    CMyArray<char> a;
    for (char c : s) a.Add(c);
    return a;
}
std::string Str(const CMyArray<char>& a) { return std::string(a.GetData(), a.GetData() + a.GetSize()); }

// Runs f, expects the assertion report, returns the report text.
template <typename F>
std::u16string ReportOf(F f) {
    // The buffer is static: emptied first, it cannot pass off an earlier report as the one f
    // raises.
    CVCDumpMessage::m_cErrorMsg.Empty();
    // This check does not stop the test. If f raises nothing, the failure is recorded and the
    // returned text is whatever the buffer then holds.
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

// Counts live instances, so leaks and double destruction show.
struct Tracked {
    // Counts every constructed slot of an array, not just those below its size, so it follows the
    // capacity.
    static inline int live = 0;
    int value = -1;  // a fresh element holds -1
    Tracked() { ++live; }
    Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    // Assignment changes a value but creates no object, so it must leave the live count alone.
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return value == o.value; }
};

// An element whose array allocation fails on cue.
struct FailAlloc {
    // Stays set until a test clears it, and it affects every FailAlloc array, not one instance.
    static inline bool fail = false;
    int value = 0;
    // Chosen by new (std::nothrow) T[n]. Because it is noexcept, a null return makes the whole
    // expression null and no constructor runs. It also hides the global forms, so a plain new T[n]
    // of this type would not compile.
    static void* operator new[](size_t n, const std::nothrow_t&) noexcept {
        return fail ? nullptr : ::operator new[](n, std::nothrow);
    }
    static void operator delete[](void* p) noexcept { ::operator delete[](p); }
};

}  // namespace

TEST(MyArray, CapacityGrowsByDoublingFromOneAndExactlyToLargeRequests) {
    CMyArray<int> a;
    EXPECT_EQ(a.GetData(), nullptr);
    // Growth happens only when the size has reached the capacity: the fourth Add still fits in 4,
    // the fifth moves to 8.
    const int expected[] = {1, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        a.Add(i);
        EXPECT_EQ(a.m_nMemSize, expected[i]) << "after Add " << i;
    }
    EXPECT_EQ(V(a), (std::vector<int>{0, 1, 2, 3, 4}));

    CMyArray<int> b;
    // A single request above the capacity allocates exactly that many slots. The eleventh element
    // then doubles 10 to 20.
    b.SetArraySize(10);
    EXPECT_EQ(b.m_nMemSize, 10);
    b.Add(7);
    EXPECT_EQ(b.m_nMemSize, 20);
    EXPECT_EQ(b.GetSize(), 11);
}

TEST(MyArray, ShrinkingKeepsStorageAndRegrowingShowsOldElements) {
    CMyArray<int> a;
    for (int i = 0; i < 10; ++i) a.Add(i * 10);
    ASSERT_EQ(a.m_nMemSize, 16);
    int* storage = a.GetData();
    a.SetArraySize(3);
    EXPECT_EQ(a.m_nMemSize, 16);
    // Growing back within the capacity neither reallocates nor resets slots, so indexes 3 to 9
    // show 30 to 90 again. Callers that need fresh values must write them.
    a.SetArraySize(10);
    EXPECT_EQ(a.GetData(), storage);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(a[i], i * 10);

    ReportOf([&] { a.SetArraySize(-1); });
    EXPECT_EQ(a.GetSize(), 10);
    EXPECT_EQ(a.GetData(), storage);
}

TEST(MyArray, ReallocateAndCreateArray) {
    {
    // The enclosing block ends the lifetime of a and b before the last count is read, so anything
    // their destructors miss leaves live above 0.
    CMyArray<Tracked> a;
    for (int i = 0; i < 4; ++i) a.Add(Tracked(i));  // capacity 4
    Tracked* storage = a.GetData();
    a.ReallocateMem(2);  // within the capacity: elements and storage stay
    EXPECT_EQ(a.GetData(), storage);
    EXPECT_EQ(a[1].value, 1);
    // A request for 0 also lies within the capacity, so it releases nothing; ReleaseMem and
    // FreeData do that.
    a.ReallocateMem(0);
    EXPECT_EQ(a.GetData(), storage);
    EXPECT_EQ(a.m_nMemSize, 4);
    a.ReallocateMem(6);  // above: every old element discarded, exactly 6 fresh ones
    EXPECT_EQ(a.m_nMemSize, 6);
    EXPECT_EQ(a.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i].value, -1);

    // Marks a slot, so that reading -1 after CreateArray proves new elements and not reused ones.
    a[0].value = 5;
    a.CreateArray(2);  // smaller than the capacity, still fresh
    EXPECT_EQ(a.m_nMemSize, 2);
    EXPECT_EQ(a.GetSize(), 2);
    EXPECT_EQ(a[0].value, -1);
    // Only the two new slots remain: the six old elements are destroyed, and so are the
    // temporaries passed to Add.
    EXPECT_EQ(Tracked::live, 2);
    a.ReleaseMem();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.Add(Tracked(1));
    EXPECT_EQ(a.m_nMemSize, 1);
    a.FreeData();
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetSize(), 0);
    a.Add(Tracked(2));
    // Copying, then assigning onto an array that already has storage, adds two more paths where a
    // leak or double destruction would shift the count.
    CMyArray<Tracked> b(a);
    b = a;
    }
    EXPECT_EQ(Tracked::live, 0);  // nothing leaked or destroyed twice
}

TEST(MyArray, AccessChecksRaiseDistinctReports) {
    CMyArray<int> a = Make({1, 2, 3});
    const std::u16string upper = ReportOf([&] { a.GetAt(3); });
    const std::u16string lower = ReportOf([&] { a.GetAt(-1); });
    const std::u16string huge = ReportOf([&] { a.GetAt(int64_t{1} << 32); });
    EXPECT_FALSE(upper.empty());
    EXPECT_NE(upper, lower);  // two checks, two places in the report
    EXPECT_EQ(upper, huge);   // a 2^32 index is not truncated to 0
    EXPECT_EQ(a.GetAt(2), 3);
    EXPECT_EQ(&a[0], a.GetData());

    CMyArray<int> empty;
    EXPECT_EQ(ReportOf([&] { empty.GetAt(-1); }), lower);  // -1 passes the upper test on an empty array

    // The offset is checked against the size, not the capacity: three Adds left 4 slots, yet
    // offset 3 is refused, even as a one-past-the-end pointer.
    ReportOf([&] { a + 3; });
    EXPECT_EQ(*(a + 2), 3);
    ReportOf([&] { empty.GetEndData(); });
    ReportOf([&] { empty.GetEndDataPointer(); });
    ReportOf([&] { empty.DelEndData(); });
    ReportOf([&] { empty.DelStartData(); });
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(a.GetEndData(), 3);
    EXPECT_EQ(a.GetEndDataPointer(), a.GetData() + 2);
}

TEST(MyArray, CopyAndAssignmentReuseStorage) {
    CMyArray<int> empty;
    CMyArray<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);

    CMyArray<int> three;
    // Leaves capacity 16 with size 3, so the copy's capacity of 3 shows that copying allocates for
    // the size alone.
    three.SetArraySize(16);
    three.SetArraySize(3);
    three.Fill(4);
    CMyArray<int> copy(three);
    EXPECT_EQ(copy.m_nMemSize, 3);
    EXPECT_EQ(V(copy), (std::vector<int>{4, 4, 4}));

    CMyArray<int> target(10);
    int* storage = target.GetData();
    // Three elements fit in 10 slots, so the storage is kept. The later assignment of 12 does not
    // fit and gets exactly 12, not a doubled 20.
    target = copy;
    EXPECT_EQ(target.GetData(), storage);
    EXPECT_EQ(target.m_nMemSize, 10);
    EXPECT_EQ(target.GetSize(), 3);
    CMyArray<int> twelve(12);
    target = twelve;
    EXPECT_EQ(target.m_nMemSize, 12);

    storage = target.GetData();
    CMyArray<int>& self = target;
    // Self-assignment must not release the target first, since that storage is also the source.
    target = self;
    EXPECT_EQ(target.GetData(), storage);
    EXPECT_EQ(target.GetSize(), 12);

    // The storage changes hands without copying. The source must end up null with size 0, or two
    // destructors would free one block.
    CMyArray<int> moved(std::move(target));
    EXPECT_EQ(moved.GetData(), storage);
    EXPECT_EQ(target.GetData(), nullptr);
    EXPECT_EQ(target.GetSize(), 0);
}

TEST(MyArray, ConvertsBetweenSignedAndUnsignedBytes) {
    CMyArray<unsigned char> u = Make<unsigned char>({200, 1});
    CMyArray<char> c(u);
    // The bit pattern is kept and char is signed here: 200 - 256 = -56. Converting back restores
    // 200.
    EXPECT_EQ(c[0], -56);
    CMyArray<unsigned char> back;
    back = c;
    EXPECT_EQ(V(back), V(u));
    CMyArray<unsigned char> none;
    CMyArray<char> noneConverted(none);
    EXPECT_EQ(noneConverted.GetData(), nullptr);
}

TEST(MyArray, EqualityFindAndFindAll) {
    EXPECT_EQ(CMyArray<int>() == CMyArray<int>(), 1);
    EXPECT_EQ(Chars("ABC") == Chars("ABD"), 0);
    EXPECT_EQ(Chars("AB") == Chars("ABC"), 0);
    EXPECT_EQ(Chars("ABC") == Chars("ABC"), 1);

    CMyArray<char> a = Chars("BAB");
    EXPECT_EQ(a.Find('B', 0), 0);
    EXPECT_EQ(a.Find('B', 1), 2);
    EXPECT_EQ(a.Find('A', 2), -1);  // an equal element before the start does not count
    // A start at or past the size is an ordinary miss, not misuse, so no report is raised.
    EXPECT_EQ(a.Find('B', 3), -1);
    EXPECT_EQ(a.Find('B', 9), -1);

    CMyArray<int> result;
    Chars("ABAA").FindAll('A', result);
    EXPECT_EQ(V(result), (std::vector<int>{0, 2, 3}));
    const int capacity = result.m_nMemSize;
    // A search without hits must still clear the earlier results, while the output array keeps its
    // storage.
    Chars("ABAA").FindAll('C', result);
    EXPECT_EQ(result.GetSize(), 0);
    EXPECT_EQ(result.m_nMemSize, capacity);
    Chars("ABAA").FindAllIndex('A', result);
    EXPECT_EQ(V(result), (std::vector<int>{0, 2, 3}));

    // Matches may overlap, so "AA" is found in "AAAB" at 0 and 1. An empty pattern matches at each
    // element but not at the end position: "ABC" gives 0, 1, 2.
    struct SubCase {
        const char* text;
        const char* sub;
        std::vector<int> expected;
    } cases[] = {
        {"AAAB", "AA", {0, 1}}, {"ABAB", "AB", {0, 2}}, {"ABC", "", {0, 1, 2}},
        {"ABC", "ABCD", {}},    {"", "A", {}},          {"ABC", "C", {2}},
    };
    for (const SubCase& c : cases) {
        Chars(c.text).FindAll(Chars(c.sub), result);
        EXPECT_EQ(V(result), c.expected) << c.text << " / " << c.sub;
    }
}

TEST(MyArray, ReverseFillEnsureSizeAndEndOperations) {
    CMyArray<char> a = Chars("ABC");
    const int capacity = a.m_nMemSize;
    a.Reverse();
    EXPECT_EQ(Str(a), "CBA");
    EXPECT_EQ(a.m_nMemSize, capacity);
    CMyArray<char> one = Chars("A"), none;
    one.Reverse();
    none.Reverse();
    EXPECT_EQ(Str(one), "A");

    CMyArray<int> e = Make({1, 2});
    // The argument is an index that must become valid, so 4 gives size 5. A smaller index never
    // shrinks the array.
    e.EnsureSize(4);
    EXPECT_EQ(e.GetSize(), 5);
    e.EnsureSize(1);
    EXPECT_EQ(e.GetSize(), 5);
    ReportOf([&] { e.EnsureSize(INT32_MAX); });  // index INT32_MAX needs a size past the int range
    EXPECT_EQ(e.GetSize(), 5);

    e[4] = 7;
    e.SetArraySize(4);
    e.Fill(9);
    e.SetArraySize(5);
    EXPECT_EQ(V(e), (std::vector<int>{9, 9, 9, 9, 7}));  // the slot beyond the size kept its value

    CMyArray<CString> s;
    s.Add(CString(u"x"));
    s.Add(CString(u"kept"));
    // Only the size drops; the string stays in its slot and IncSize exposes it again. A removed
    // element thus keeps its resources until the slot is overwritten or the storage released.
    s.DelEndData();
    EXPECT_EQ(s.GetSize(), 1);
    s.IncSize();
    EXPECT_EQ(s[1], CString(u"kept"));

    CMyArray<char> d = Chars("ABC");
    d.DelStartData();
    EXPECT_EQ(Str(d), "BC");
    EXPECT_EQ(d.GetData()[2], 'C');  // the slot after the new end keeps its value
}

// A source that lies in the array's own storage must be read before growth
// releases that storage (the sanitizer build shows any use after release).
TEST(MyArray, SourcesInsideTheArraySurviveGrowth) {
    CMyArray<CString> a;
    a.Add(CString(u"first"));
    a.Add(CString(u"second"));  // capacity 2, full
    // The argument is a reference into full storage, and growing from 2 to 4 slots would leave it
    // dangling unless it is read first.
    a.Add(a[0]);
    EXPECT_EQ(a[2], CString(u"first"));
    a.SetArraySize(4);  // capacity 4, full
    a[3] = CString(u"fourth");
    // Source and destination share one block, which must grow from 4 to 8 slots. Index 5 then
    // repeats index 1, and index 7 repeats index 3.
    a.Append(a.GetData(), 4);
    ASSERT_EQ(a.GetSize(), 8);
    EXPECT_EQ(a[5], CString(u"second"));
    EXPECT_EQ(a[7], CString(u"fourth"));
    a.Append(a);  // itself, full again
    ASSERT_EQ(a.GetSize(), 16);
    EXPECT_EQ(a[15], CString(u"fourth"));

    CMyArray<int> b = Make({1, 2, 3, 4});
    // Source and destination overlap with the source one slot ahead, so the copy must not
    // overwrite elements it has yet to read.
    b.SetData(b.GetData() + 1, 3);
    EXPECT_EQ(V(b), (std::vector<int>{2, 3, 4}));
    CMyArray<int> c = Make({1, 2, 3, 4});
    c.SetData(c.GetData(), 4);
    EXPECT_EQ(V(c), (std::vector<int>{1, 2, 3, 4}));

    CMyArray<int> d = Make({1, 2, 3, 4});
    d.InsertData(d.GetData() + 2, 1, 2);  // moves with the tail and is released by growth
    EXPECT_EQ(V(d), (std::vector<int>{1, 3, 4, 2, 3, 4}));
    CMyArray<int> e = Make({1, 2});
    // The gap at index 1 splits the source: 1 stays in front and 2 moves behind. The inserted run
    // must still read 1, 2, giving 1, (1, 2), 2.
    e.InsertData(e, 1);
    EXPECT_EQ(V(e), (std::vector<int>{1, 1, 2, 2}));
    CMyArray<int> f = Make({1, 2, 3, 4});
    f.InsertData(f[3], 0);
    EXPECT_EQ(V(f), (std::vector<int>{4, 1, 2, 3, 4}));
}

TEST(MyArray, FailedAllocationsLeaveTheArrayConsistent) {
    CMyArray<FailAlloc> a;
    for (int i = 0; i < 4; ++i) a.Add(FailAlloc{i});
    FailAlloc* storage = a.GetData();
    FailAlloc::fail = true;
    const std::u16string report = ReportOf([&] { a.Add(FailAlloc{4}); });
    EXPECT_NE(report.find(u"CMyArray<T>::ExpandMem错误: T* pNewData = new T[nNewSize]; nNewSize = 8"),
              std::u16string::npos);
    EXPECT_EQ(a.GetData(), storage);  // growth failed: unchanged
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[3].value, 3);

    // Unlike growth, this call gives up the old elements. Pointer, size and capacity must all be
    // reset on failure, or the destructor would free the old block again.
    ReportOf([&] { a.ReallocateMem(10); });
    EXPECT_EQ(a.GetData(), nullptr);  // not a released pointer
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.m_nMemSize, 0);

    CMyArray<FailAlloc> b;
    FailAlloc::fail = false;
    // Gives CreateArray storage to replace. Although 2 would fit in 3 slots, it allocates anew, so
    // it can fail.
    b.SetArraySize(3);
    FailAlloc::fail = true;
    ReportOf([&] { b.CreateArray(2); });
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.m_nMemSize, 0);
    FailAlloc::fail = false;
    a.Add(FailAlloc{1});  // usable again
    EXPECT_EQ(a.GetSize(), 1);
}

TEST(MyArray, InsertData) {
    struct Case {
        const char* start;
        int pos;
        const char* insert;
        const char* expected;
    } cases[] = {
        {"ABC", 3, "X", "ABCX"}, {"ABC", 0, "X", "XABC"}, {"ABC", 1, "XY", "AXYBC"}, {"", 0, "XY", "XY"},
    };
    for (const Case& c : cases) {
        CMyArray<char> a = Chars(c.start);
        a.InsertData(Chars(c.insert), c.pos);
        EXPECT_EQ(Str(a), c.expected) << c.start << " at " << c.pos;
    }
    CMyArray<char> a = Chars("ABCD");
    ASSERT_EQ(a.m_nMemSize, 4);
    a.InsertData('X', 2);
    EXPECT_EQ(a.m_nMemSize, 8);
    EXPECT_EQ(Str(a), "ABXCD");
    a.InsertData(nullptr, 1, 0);  // nothing, the source is not looked at
    EXPECT_EQ(Str(a), "ABXCD");
    // The position is checked even when the count is 0.
    ReportOf([&] { a.InsertData(nullptr, -1, 0); });
    // With size 5, position 5 would append; 6 would leave a hole and is refused.
    ReportOf([&] { a.InsertData('Y', 6); });
    ReportOf([&] { a.InsertData(nullptr, 0, 1); });
    ReportOf([&] { a.InsertData(a.GetData(), 0, -1); });
    EXPECT_EQ(Str(a), "ABXCD");
}

TEST(MyArray, RemoveData) {
    CMyArray<char> a = Chars("ABCDE");
    // D and E move down by two and nothing is cleared, so the five slots then hold A, D, E, D, E.
    a.RemoveData(1, 2);
    EXPECT_EQ(Str(a), "ADE");
    EXPECT_EQ(a.GetData()[3], 'D');  // slots after the new end keep their values
    EXPECT_EQ(a.GetData()[4], 'E');
    a.RemoveData(9, 0);  // n == 0: nothing, no report
    ReportOf([&] { a.RemoveData(-1, 0); });
    ReportOf([&] { a.RemoveData(2, 2); });
    ReportOf([&] { a.RemoveData(0, -1); });
    // In int arithmetic 1 + INT32_MAX would overflow, so a bound test on a wrapped negative sum
    // would let this through.
    ReportOf([&] { a.RemoveData(1, INT32_MAX); });  // nPos + n past the int range
    EXPECT_EQ(Str(a), "ADE");

    // Listed positions refer to the array before the removal: {1, 3} takes B and D out of "ABCDE",
    // even though D has moved once B is gone.
    struct ListCase {
        const char* start;
        std::vector<int> list;
        const char* expected;
    } cases[] = {
        {"ABCDE", {1, 3}, "ACE"}, {"ABCDE", {0}, "BCDE"},   {"ABCDE", {0, 1, 2, 3, 4}, ""},
        {"ABCDE", {}, "ABCDE"},   {"", {}, ""},              {"ABCDE", {4}, "ABCD"},
        {"ABCDE", {0, 4}, "BCD"},
    };
    for (const ListCase& c : cases) {
        CMyArray<char> b = Chars(c.start);
        CMyArray<int> list;
        for (int k : c.list) list.Add(k);
        b.RemoveData(list);
        EXPECT_EQ(Str(b), c.expected) << c.start;
    }
    CMyArray<char> all = Chars("ABCDE");
    all.RemoveData(Make({0, 1, 2, 3, 4}));
    EXPECT_NE(all.GetData(), nullptr);  // still owns its storage

    // Lists must be strictly ascending and within range. These break that by order, duplicate,
    // upper bound, more entries than elements, or a negative entry.
    const std::vector<int> bad[] = {{3, 1}, {1, 1}, {1, 5}, {-1, 2}, {0, 1, 2, 3, 4, 5}, {7}, {-2}};
    for (const std::vector<int>& list : bad) {
        CMyArray<char> b = Chars("ABCDE");
        CMyArray<int> l;
        for (int k : list) l.Add(k);
        ReportOf([&] { b.RemoveData(l); });
        EXPECT_EQ(Str(b), "ABCDE");  // checked before anything moves
    }
    CMyArray<char> b = Chars("ABCDE");
    const CMyArray<int> one = Make({1});
    ReportOf([&] { b.RemoveData(one.GetData(), -1); });  // a negative count reads no entry
    EXPECT_EQ(Str(b), "ABCDE");
}

TEST(MyArray, RemoveDataMaskAndSubArrays) {
    CMyArray<char> a = Chars("ABC");
    const int capacity = a.m_nMemSize;
    // A nonzero entry keeps its element and 0 removes it, so {1, 0, 1} leaves A and C. The mask
    // needs one entry per element.
    a.RemoveData_Mask(Make({1, 0, 1}));
    EXPECT_EQ(Str(a), "AC");
    EXPECT_EQ(a.m_nMemSize, capacity);
    ReportOf([&] { a.RemoveData_Mask(Make({1})); });

    CMyArray<char> src = Chars("ABCD"), out;
    src.GetSubArray(1, 2, out);
    EXPECT_EQ(Str(out), "BC");
    // A start equal to the size is valid with count 0 and empties the output; start 5 is refused
    // below even with count 0.
    src.GetSubArray(4, 0, out);
    EXPECT_EQ(out.GetSize(), 0);
    ReportOf([&] { src.GetSubArray(3, 2, out); });
    ReportOf([&] { src.GetSubArray(-1, 1, out); });
    ReportOf([&] { src.GetSubArray(5, 0, out); });
    ReportOf([&] { src.GetSubArray(0, -1, out); });
    ReportOf([&] { src.GetSubArray(1, INT32_MAX, out); });  // s + n past the int range
    // With the source as output, the range must be checked before the output is cleared or
    // resized, or the refused call would destroy the source.
    ReportOf([&] { src.GetSubArray(1, INT32_MAX, src); });
    EXPECT_EQ(Str(src), "ABCD");
    src.GetSubArray(1, 2, src);
    EXPECT_EQ(Str(src), "BC");

    CMyArray<char> abc = Chars("ABC");
    abc.GetSubArray(Make({2, 0, 2}), out);
    EXPECT_EQ(Str(out), "CAC");
    EXPECT_EQ(out.m_nMemSize, 4);  // refilled from released storage by doubling
    // Entries are checked as they are used, not up front as in RemoveData, so a report can leave a
    // partly filled output.
    ReportOf([&] { abc.GetSubArray(Make({0, 3}), out); });
    EXPECT_EQ(Str(out), "A");  // the elements taken before the bad entry

    // Without an output array the picked elements are compacted in place. The list must ascend, as
    // {1, 0} would overwrite A with B before A is read.
    abc.GetSubArray(Make({0, 2}));
    EXPECT_EQ(Str(abc), "AC");
    // The list may be the output too (an int array picking from an int array).
    const CMyArray<int> values = Make({10, 20, 30});
    CMyArray<int> picks = Make({2, 0, 2});
    // Clearing the output must not lose the list. Entries 2, 0, 2 are read as indexes and give 30,
    // 10, 30.
    values.GetSubArray(picks, picks);
    EXPECT_EQ(V(picks), (std::vector<int>{30, 10, 30}));
    CMyArray<char> abc2 = Chars("ABC");
    ReportOf([&] { abc2.GetSubArray(Make({1, 0})); });
}

TEST(MyArray, SetArrayValExchangeAndReorder) {
    CMyArray<char> a = Chars("ABC");
    a.SetArrayVal(Make({0, 2}), 'X');
    EXPECT_EQ(Str(a), "XBX");
    ReportOf([&] { a.SetArrayVal(Make({0, 3}), 'Y'); });
    EXPECT_EQ(Str(a), "YBX");  // positions before the bad entry already hold the value
    ReportOf([&] { a.SetArrayVal(Make({-1}), 'Y'); });

    // Both ends are inclusive and f > l writes downwards: for {3, 1}, P goes to 3, Q to 2 and R to
    // 1. The source length must equal the number of positions.
    struct RangeCase {
        int f, l;
        const char* expected;
    } ranges[] = {{1, 3, "APQRE"}, {3, 1, "ARQPE"}};
    for (const RangeCase& c : ranges) {
        CMyArray<char> b = Chars("ABCDE");
        b.SetArrayVal(c.f, c.l, Chars("PQR"));
        EXPECT_EQ(Str(b), c.expected);
    }
    CMyArray<char> b = Chars("ABCDE");
    ReportOf([&] { b.SetArrayVal(1, 3, Chars("PQ")); });
    ReportOf([&] { b.SetArrayVal(3, 5, Chars("PQR")); });
    ReportOf([&] { b.SetArrayVal(-1, 1, Chars("PQR")); });
    EXPECT_EQ(Str(b), "ABCDE");

    b.ExchangeElement(2, 2);
    EXPECT_EQ(Str(b), "ABCDE");
    b.ExchangeElement(0, 4);
    EXPECT_EQ(Str(b), "EBCDA");
    ReportOf([&] { b.ExchangeElement(0, 5); });
    ReportOf([&] { b.ExchangeElement(-1, 0); });

    CMyArray<char> c = Chars("ABC");
    // Each entry names the old position of the element to place next, and the result is as long as
    // the list. Repeats are allowed, but not more entries than elements.
    c.ReOrderArray(Make({2, 0}));
    EXPECT_EQ(Str(c), "CA");
    CMyArray<char> d = Chars("ABC");
    d.ReOrderArray(Make({1, 1, 0}));
    EXPECT_EQ(Str(d), "BBA");
    ReportOf([&] { d.ReOrderArray(Make({0, 1, 2, 0})); });
    ReportOf([&] { d.ReOrderArray(Make({3})); });
    EXPECT_EQ(Str(d), "BBA");
    CMyArray<int> self = Make({2, 0, 1});
    // The array is its own list, so the old values must survive until all are used: old[2] = 1,
    // old[0] = 2, old[1] = 0.
    self.ReOrderArray(self);
    EXPECT_EQ(V(self), (std::vector<int>{1, 2, 0}));
}

TEST(MyArray, BinarySearchAndSortedInsert) {
    const CMyArray<int> a = Make({1, 3, 3, 5});
    // The search returns the last index whose value is not above the target, or -1 if there is
    // none. For 3 that is 2, the later duplicate, and 4 gives 2 as well.
    const int table[][2] = {{0, -1}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 3}, {9, 3}};
    for (const auto& row : table) EXPECT_EQ(a.FindTargetValLocationInSortArrayFast(row[0]), row[1]) << row[0];
    EXPECT_EQ(CMyArray<int>().FindTargetValLocationInSortArrayFast(4), -1);
    const CMyArray<int> seven = Make({7});
    EXPECT_EQ(seven.FindTargetValLocationInSortArrayFast(7), 0);
    EXPECT_EQ(seven.FindTargetValLocationInSortArrayFast(6), -1);

    // Compare with the standard library on a longer array.
    CMyArray<int> big;
    // Yields even values from 0 to 132, mostly in runs of three, so odd targets fall in gaps. The
    // targets also reach below the first and past the last value.
    for (int i = 0; i < 200; ++i) big.Add(i / 3 * 2);
    for (int v = -2; v < 140; ++v) {
        const std::vector<int> ref = V(big);
        // upper_bound finds the first element above v; one before it is the last element not above
        // v, and -1 when all are larger.
        const int expected = static_cast<int>(std::upper_bound(ref.begin(), ref.end(), v) - ref.begin()) - 1;
        EXPECT_EQ(big.FindTargetValLocationInSortArrayFast(v), expected) << v;
    }

    struct Keyed {
        int key;
        char tag;
        // The only comparison the type offers, so sorted insertion has to work with <= alone.
        bool operator<=(const Keyed& o) const { return key <= o.key; }
    };
    CMyArray<Keyed> s;
    EXPECT_EQ(s.InsertDataInSortArray({2, 'a'}), 0);
    EXPECT_EQ(s.InsertDataInSortArray({1, 'b'}), 0);
    EXPECT_EQ(s.InsertDataInSortArray({2, 'c'}), 2);  // behind the equal key
    EXPECT_EQ(s.InsertDataInSortArray({3, 'd'}), 3);
    EXPECT_EQ(s[1].tag, 'a');
    EXPECT_EQ(s[2].tag, 'c');
}
