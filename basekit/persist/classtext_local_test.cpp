// A class of this file alone with the same name as one of classtext_test.cpp
// (see ClassText.ClassesOfOneFileAloneWithTheSameNameKeepTheirOwnTexts).
#include "basekit/persist/classtext.h"

namespace {
struct LocalTwin {
    virtual ~LocalTwin() = default;
};
}  // namespace
ZR_DECLARE_CLASS_TEXT("class LocalTwinOfTheOtherFile", LocalTwin)

const char* LocalTwinTextOfTheOtherFile() {
    LocalTwin twin;
    return ZrFindClassText(typeid(twin));
}
