#include "basekit/persist/dynamicclass.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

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
    EXPECT_EQ(typeid(*base), typeid(CDynamicClassCreatorObject));
    std::unique_ptr<CDynamicClassCreatorObject> data(CDynamicClassCreatorObject::CreateClass("class CAutoSaveClassData"));
    ASSERT_NE(dynamic_cast<CAutoSaveClassData*>(data.get()), nullptr);
    EXPECT_EQ(CDynamicClassCreatorObject::CreateClass("CDynamicClassCreatorObject"), nullptr);
    EXPECT_EQ(CDynamicClassCreatorObject::CreateClass("class cdynamicclasscreatorobject"), nullptr);
    EXPECT_EQ(CDynamicClassCreatorObject::CreateClass(nullptr), nullptr);
}

TEST(ClassRegistry, FirstRegistrationWinsAndCaseMatters) {
    EXPECT_EQ(CDynamicClassCreatorObject::Init(), 1);
    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW("class TestMade", MakeFirst), 1);
    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW("class TestMade", MakeSecond), 0);
    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW("class testmade", MakeSecond), 1);
    EXPECT_EQ(CDynamicClassCreatorObject::Init(), 1);
    std::unique_ptr<CDynamicClassCreatorObject> a(CDynamicClassCreatorObject::CreateClass("class TestMade"));
    std::unique_ptr<CDynamicClassCreatorObject> b(CDynamicClassCreatorObject::CreateClass("class testmade"));
    EXPECT_EQ(static_cast<TestMade*>(a.get())->which, 1);
    EXPECT_EQ(static_cast<TestMade*>(b.get())->which, 2);
    CMyArray<CStringA> names;
    CDynamicClassCreatorObject::GetAllRegisterClassName(names);
    EXPECT_EQ(names.Find(CStringA("class TestMade")) + 1, names.Find(CStringA("class testmade")));

    EXPECT_EQ(CDynamicClassCreatorObject::RegisterClassW("class Throwing", MakeThrowing), 1);
    EXPECT_THROW(CDynamicClassCreatorObject::CreateClass("class Throwing"), std::runtime_error);
    // The lock was released: the registry still works.
    std::unique_ptr<CDynamicClassCreatorObject> c(CDynamicClassCreatorObject::CreateClass("class TestMade"));
    EXPECT_NE(c, nullptr);
}

}  // namespace
