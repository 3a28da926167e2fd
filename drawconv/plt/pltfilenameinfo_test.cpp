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
