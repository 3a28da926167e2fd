/*
 * Compares the exact text of both output routes, using a debugger-output capture that the fixture
 * switches on before a test and off after it.
 */
#include "basekit/system/arraydisplay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hashstore/hashobject.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"

namespace {

class ArrayDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugOutputCapture(true);
        // The result is dropped on purpose: it clears earlier pieces, so that a test sees only its
        // own.
        TakeCapturedDebugOutput();
    }
    void TearDown() override { SetDebugOutputCapture(false); }

    // Joining makes a comparison independent of how the text is split into debugger calls.
    static std::u16string Joined(const std::vector<std::u16string>& pieces) {
        std::u16string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
};

// Gives x0, x1 and so on; the suffix is one character, a digit only while n is at most 10.
CMyArray<CString> Texts(int n) {
    CMyArray<CString> a;
    for (int i = 0; i < n; ++i) a.Add(CString(u"x") + CString(std::u16string(1, static_cast<char16_t>(u'0' + i))));
    return a;
}

}  // namespace

TEST_F(ArrayDisplay, BlocksToTheDebuggerOutput) {
    // Covers a short last block, a block size beyond the count, and an empty array, which prints
    // the header alone.
    const struct {
        int count, perLine;
        std::u16string text;
    } cases[] = {
        {5, 2, u"\n\nabc(len:5):\n(0-1)\nx0,x1,\n(2-3)\nx2,x3,\n(4-4)\nx4,"},
        {3, 10, u"\n\nabc(len:3):\n(0-2)\nx0,x1,x2,"},
        {0, 1, u"\n\nabc(len:0):"},
    };
    for (const auto& c : cases) {
        DispCMyArray_Fun(Texts(c.count), "abc", c.perLine, nullptr);
        EXPECT_EQ(Joined(TakeCapturedDebugOutput()), c.text) << c.count << "/" << c.perLine;
    }
}

TEST_F(ArrayDisplay, IntoATextObjectOnlyTheLineEndsGoToTheDebugger) {
    CMyArray<CHashObject_String> narrow;
    // The %d has to come out literally, and the non-ASCII text has to survive UTF-8 to UTF-16 and
    // back.
    for (const char* t : {"甲", "b%d", "c"}) {
        CHashObject_String s;
        s = t;
        narrow.Add(s);
    }
    CHashObject_String out;
    DispCMyArray_Fun(narrow, "名", 2, &out);
    EXPECT_EQ(std::string(out.GetText()), "名(len:3):\n(0-1)\n甲,b%d,\n(2-2)\nc,");
    EXPECT_EQ(TakeCapturedDebugOutput(), std::vector<std::u16string>{u"\n\n"});

    CHashObject_String wide;
    DispCMyArray_Fun(Texts(1), "w", 1, &wide);
    EXPECT_EQ(std::string(wide.GetText()), "w(len:1):\n(0-0)\nx0,");
}

TEST_F(ArrayDisplay, ABlockSizeBelowOneIsRefused) {
    EXPECT_THROW(DispCMyArray_Fun(Texts(2), "abc", 0, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(DispCMyArray_Fun(Texts(2), "abc", -3, nullptr), CMy_Assert_Exception);
}
