// The wide string type's searches at the ends of the text.
#include "platform/win/cstring.h"

#include <gtest/gtest.h>

// A search may start at the end of the text (where only the empty text is
// found), never past it nor before the start.
TEST(CStringSearch, ASearchStartsAtMostAtTheEnd) {
    const CString text(u"abcab");
    const struct {
        const WCHAR* sub;
        int start;
        int found;
    } cases[] = {
        {u"ab", 0, 0}, {u"ab", 1, 3}, {u"b", 4, 4}, {u"", 5, 5},   {u"b", 5, -1},
        {u"", 6, -1},  {u"a", -1, -1}, {nullptr, 0, -1}, {u"abcabx", 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(text.Find(c.sub, c.start), c.found) << c.start;
    EXPECT_EQ(text.Find(u'b', 4), 4);
    EXPECT_EQ(text.Find(u'b', 5), -1);
    EXPECT_EQ(text.Find(u'a', 6), -1);
}
