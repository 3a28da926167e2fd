/*
 * Tests which classes the registry holds from the start, how names are matched, and what happens
 * when a name is registered twice or a factory throws. Two factories put a number into the object
 * they make, which tells which of them CreateClass ran. The registry is shared by the whole
 * process, so the tests allow for names other than their own.
 */
#include "basekit/persist/dynamicclass.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "basekit/persist/autosaveclassdata.h"

namespace {

struct TestMade : CDynamicClassCreatorObject {
    int which = 0;
};
CDynamicClassCreatorObject* MakeFirst() {
    auto* p = new TestMade;
    p->which = 1;
    return p;
}
CDynamicClassCreatorObject* MakeSecond() {
    auto* p = new TestMade;
    p->which = 2;
    return p;
}
CDynamicClassCreatorObject* MakeThrowing() { throw std::runtime_error("factory failed"); }

TEST(ClassRegistry, BuiltInClassesComeFirstInOrder) {
    CMyArray<CStringA> names;
    CDynamicClassCreatorObject::GetAllRegisterClassName(names);
    ASSERT_GE(names.GetSize(), 2);
    EXPECT_EQ(names[0], "class CAutoSaveClassData");
    EXPECT_EQ(names[1], "class CDynamicClassCreatorObject");
    std::unique_ptr<CDynamicClassCreatorObject> base(CDynamicClassCreatorObject::CreateClass("class CDynamicClassCreatorObject"));
    ASSERT_NE(base, nullptr);
    // typeid on the dereferenced pointer gives the object's real class, so an object of a derived
    // class would fail here.
    EXPECT_EQ(typeid(*base), typeid(CDynamicClassCreatorObject));
    std::unique_ptr<CDynamicClassCreatorObject> data(CDynamicClassCreatorObject::CreateClass("class CAutoSaveClassData"));
    ASSERT_NE(dynamic_cast<CAutoSaveClassData*>(data.get()), nullptr);
    // Names match whole: this one lacks the leading "class ", and the next differs only in case.
    EXPECT_EQ(CDynamicClassCreatorObject::CreateClass("CDynamicClassCreatorObject"), nullptr);
    EXPECT_EQ(CDynamicClassCreatorObject::CreateClass("class cdynamicclasscreatorobject"), nullptr);
    EXPECT_EQ(CDynamicClassCreatorObject::CreateClass(nullptr), nullptr);
}

// Entries are never removed: each run of the test in the process registers
// names of its own.
TEST(ClassRegistry, FirstRegistrationWinsAndCaseMatters) {
    static int runs = 0;
    // A repeated run in one process uses "class TestMade1" after "class TestMade0", so its first
    // registration returns 1 again.
    const std::string run = std::to_string(runs++);
    const std::string made = "class TestMade" + run, lower = "class testmade" + run, throwing = "class Throwing" + run;
    EXPECT_EQ(CDynamicClassCreatorObject::Init(), 1);
    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW(made.c_str(), MakeFirst), 1);
    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW(made.c_str(), MakeSecond), 0);
    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW(lower.c_str(), MakeSecond), 1);
    EXPECT_EQ(CDynamicClassCreatorObject::Init(), 1);
    std::unique_ptr<CDynamicClassCreatorObject> a(CDynamicClassCreatorObject::CreateClass(made.c_str()));
    std::unique_ptr<CDynamicClassCreatorObject> b(CDynamicClassCreatorObject::CreateClass(lower.c_str()));
    EXPECT_EQ(static_cast<TestMade*>(a.get())->which, 1);
    EXPECT_EQ(static_cast<TestMade*>(b.get())->which, 2);
    CMyArray<CStringA> names;
    CDynamicClassCreatorObject::GetAllRegisterClassName(names);
    // The refused second registration adds no entry, so the two names stand side by side in the
    // list.
    EXPECT_EQ(names.Find(CStringA(made.c_str())) + 1, names.Find(CStringA(lower.c_str())));

    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW(throwing.c_str(), MakeThrowing), 1);
    // The factory throws while CreateClass holds the registry lock, which its CAutoLock gives back
    // as the stack unwinds.
    EXPECT_THROW(CDynamicClassCreatorObject::CreateClass(throwing.c_str()), std::runtime_error);
    // The lock was released: the registry still works.
    std::unique_ptr<CDynamicClassCreatorObject> c(CDynamicClassCreatorObject::CreateClass(made.c_str()));
    EXPECT_NE(c, nullptr);
}

}  // namespace
