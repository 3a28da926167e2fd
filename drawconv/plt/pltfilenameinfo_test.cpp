#include "drawconv/plt/pltfilenameinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win/textconv.h"

namespace {

std::string Text(const CString& s) { return Utf16ToUtf8(s.GetString()); }

TEST(PltFileNameInfo, NamesComeOutInTheOrderAdded) {
    CPltFileNameInfo list;
    CString out = u"stale";
    list.PopFileName(out);
    EXPECT_EQ(Text(out), "");
    list.AddFileName(u"first");
    list.AddFileName(u"second");
    list.PopFileName(out);
    EXPECT_EQ(Text(out), "first");
    list.PopFileName(out);
    EXPECT_EQ(Text(out), "second");
    list.PopFileName(out);
    EXPECT_EQ(Text(out), "");
    list.AddFileName(u"x");
    list.ClearFileNames();
    list.PopFileName(out);
    EXPECT_EQ(Text(out), "");
}

TEST(PltFileNameInfo, AWriterAndAReaderThreadKeepTheOrder) {
    CPltFileNameInfo list;
    constexpr int kNames = 10000;
    std::thread writer([&] {
        for (int i = 0; i < kNames; ++i) list.AddFileName(CString(Utf8ToUtf16(std::to_string(i)).c_str()));
    });
    std::vector<std::string> got;
    while (static_cast<int>(got.size()) < kNames) {
        CString out;
        list.PopFileName(out);
        if (!Text(out).empty()) got.push_back(Text(out));
    }
    writer.join();
    for (int i = 0; i < kNames; ++i) ASSERT_EQ(got[i], std::to_string(i)) << i;
}

// A range [begin, end) names the stream bytes of one file; offsets at its
// bounds belong to it or to the next, and a cut holds from its offset to the
// range's new end.
TEST(PltFileNameInfo, RangesAndCutsHoldAtTheirBounds) {
    CPltFileNameInfo list;
    list.AnnounceFileName(u"a", 0, 10);
    list.AnnounceFileName(u"b", 10, 20);
    list.AnnounceFileName(u"c", 30, 100);
    list.CutFileRange(30, 50, 53, "read failed");
    std::string why;
    EXPECT_FALSE(list.CutAtOffset(9, why));   // a is whole
    EXPECT_FALSE(list.CutAtOffset(25, why));  // between b and c
    EXPECT_FALSE(list.CutAtOffset(49, why));  // c before its cut
    EXPECT_TRUE(list.CutAtOffset(50, why));
    EXPECT_EQ(why, "read failed");
    EXPECT_TRUE(list.CutAtOffset(52, why));
    EXPECT_FALSE(list.CutAtOffset(53, why));  // past c's new end

    CString out;
    EXPECT_EQ(list.NameAtOffset(0, out), 1);
    EXPECT_EQ(Text(out), "a");
    EXPECT_EQ(list.NameAtOffset(9, out), 1);
    EXPECT_EQ(Text(out), "a");
    EXPECT_EQ(list.NameAtOffset(10, out), 1);
    EXPECT_EQ(Text(out), "b");
    // The ranges before an offset asked for are gone.
    EXPECT_EQ(list.NameAtOffset(5, out), 0);
    EXPECT_EQ(Text(out), "");
    EXPECT_EQ(list.NameAtOffset(25, out), 0);
    EXPECT_EQ(list.NameAtOffset(52, out), 1);
    EXPECT_EQ(Text(out), "c");
    EXPECT_EQ(list.NameAtOffset(53, out), 0);
}

// Data announced before the reader waits ends its wait at once: the wait
// here would otherwise last ten minutes.
TEST(PltFileNameInfo, DataNotifiedBeforeTheWaitEndsIt) {
    CPltFileNameInfo list;
    list.NotifyData();
    list.WaitForData(600000);
    std::thread writer([&] { list.NotifyData(); });
    list.WaitForData(600000);
    writer.join();
}

TEST(PltFileNameInfo, SplitFilePath) {
    struct Case {
        const char16_t* path;
        const char* folder;
        const char* name;
        const char* ext;
    } cases[] = {
        {u"a.plt", "", "a", ".plt"},
        {u"/x/y/b.c.plt", "/x/y/", "b.c", ".plt"},
        {u"/x/noext", "/x/", "noext", ""},
    };
    for (const auto& c : cases) {
        CString drive = u"?", folder, name, ext;
        SplitFilePath(c.path, drive, folder, name, ext);
        EXPECT_EQ(Text(drive), "");
        EXPECT_EQ(Text(folder), c.folder);
        EXPECT_EQ(Text(name), c.name);
        EXPECT_EQ(Text(ext), c.ext);
    }
}

}  // namespace
