#include "basekit/persist/classtext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "basekit/containers/myarray.h"
#include "basekit/persist/membertexts.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/childprocess.h"

namespace outer {
struct Inner {
    virtual ~Inner() = default;
};
struct Derived : Inner {};
}  // namespace outer
ZR_DECLARE_CLASS_TEXT("class outer::Inner", outer::Inner)

namespace {

struct Undeclared {
    virtual ~Undeclared() = default;
};

// Of the same name as a class of classtext_local_test.cpp, but another
// class: each file's own class has its own text.
struct LocalTwin {
    virtual ~LocalTwin() = default;
};

}  // namespace
ZR_DECLARE_CLASS_TEXT("class LocalTwinOfTheTest", LocalTwin)
const char* LocalTwinTextOfTheOtherFile();

namespace {

TEST(ClassText, FixedTypeTexts) {
    const std::pair<const char*, const char*> table[] = {
        {ZrTypeText<char>(), "char"},
        {ZrTypeText<unsigned char>(), "unsigned char"},
        {ZrTypeText<short>(), "short"},
        {ZrTypeText<unsigned short>(), "unsigned short"},
        {ZrTypeText<int>(), "int"},
        {ZrTypeText<unsigned int>(), "unsigned int"},
        {ZrTypeText<LONG>(), "int"},  // the system's 32-bit long
        {ZrTypeText<ULONG>(), "unsigned int"},
        {ZrTypeText<float>(), "float"},
        {ZrTypeText<double>(), "double"},
        {ZrTypeText<CString>(), "class ATL::CStringT<wchar_t,class StrTraitMFC_DLL<wchar_t,class ATL::ChTraitsCRT<wchar_t> > >"},
        {ZrTypeText<CAutoSaveStringW>(), "class CAutoSaveStringW"},
        {ZrTypeText<CBuffer>(), "class CBuffer"},
        {ZrTypeText<CMyStringW>(), "class CMyStringW"},
        {ZrTypeText<__int64>(), "__int64"},
        {ZrTypeText<uint64_t>(), "unsigned __int64"},
        {ZrTypeText<unsigned long>(), "unsigned __int64"},
        {ZrTypeText<int64_t>(), "__int64"},
        {ZrTypeText<long>(), "__int64"},
        {ZrTypeText<long long>(), "__int64"},
        {ZrTypeText<unsigned long long>(), "unsigned __int64"},
        {ZrTypeText<CHashOpt>(), "class CHashOpt"},
        {ZrTypeText<CMyArray<outer::Inner>>(), "class CMyArray<class outer::Inner>"},
        {ZrTypeText<CMyArray<CMyArray<int>>>(), "class CMyArray<class CMyArray<int>>"},
    };
    for (auto& [got, want] : table) EXPECT_STREQ(got, want);
    EXPECT_EQ(ZrTypeTextEqual("long", "int"), 1);
    EXPECT_EQ(ZrTypeTextEqual("unsigned long", "unsigned int"), 1);
    EXPECT_EQ(ZrTypeTextEqual("long", "__int64"), 0);
    EXPECT_EQ(ZrTypeTextEqual("int", "double"), 0);
}

TEST(ClassText, DynamicClassTextFromTypeid) {
    outer::Inner inner;
    outer::Derived derived;
    outer::Inner& asBase = derived;
    EXPECT_STREQ(ZrDynamicClassText(typeid(inner)), "class outer::Inner");
    EXPECT_EQ(ZrFindClassText(typeid(asBase)), nullptr);  // the most-derived class counts
    Undeclared u;
    EXPECT_THROW(ZrDynamicClassText(typeid(u)), CMy_Assert_Exception);
}

TEST(ClassText, ClassesOfOneFileAloneWithTheSameNameKeepTheirOwnTexts) {
    LocalTwin twin;
    EXPECT_STREQ(ZrDynamicClassText(typeid(twin)), "class LocalTwinOfTheTest");
    EXPECT_STREQ(LocalTwinTextOfTheOtherFile(), "class LocalTwinOfTheOtherFile");
}

// A program may end by exit() while a library thread still reads a record
// (a push arriving as the application ends): the list types' texts stay
// readable through the static destructors. The child's reader compares the
// text without pause while its main thread exits; the address sanitizer
// stops the child at a read of a destroyed text.
TEST(ClassTextChild, ReadsTheListTextWhileTheProgramExits) {
    if (std::getenv("ZR_CLASSTEXT_EXIT_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process only";
    std::atomic<int> reads{0};
    std::thread reader([&] {
        for (;;) {
            if (std::strcmp(ZrTypeText<CMyArray<double>>(), "class CMyArray<double>") != 0) std::abort();
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    reader.detach();
    while (reads.load() < 1000) std::this_thread::yield();
    std::exit(0);
}

TEST(ClassText, AListTextOutlivesTheProgramsStaticDestructors) {
    const pid_t child = zrtest::SpawnSelf("ClassTextChild.ReadsTheListTextWhileTheProgramExits",
                                          {"ZR_CLASSTEXT_EXIT_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

}  // namespace
