// The check-in display: rows and the selection that follows the lowest
// running row, the check-in text and its file, headless.
#include "axisplus/remote/dispstate.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uimodel.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "platform/ui/uitest_sanitizers.h"  // once in this test program

namespace {

std::string N(const CMyStringW& s) {
    return Utf16ToUtf8(std::u16string_view(s.GetBuffer() ? s.GetBuffer() : u"", s.GetLength()));
}

// The texts of a window and of every window below it.
void Texts(HWND h, std::vector<std::u16string>& out) {
    out.push_back(UiGetWindowText(h));
    for (HWND c : UiGetChildren(h)) Texts(c, out);
}

// The drive-Z folder is a folder of the test's own.
class DispState : public ::testing::Test {
protected:
    void SetUp() override {
        CMyDlgBase::InitClass();
        ::setenv("ZR_DRIVE_Z", dir.path.c_str(), 1);
    }
    void TearDown() override {
        boxes.Texts();  // no box of this test is left for the next one
        ::unsetenv("ZR_DRIVE_Z");
    }
    std::string FileText() {
        std::ifstream in(dir.path + "/CClusterTester_DispState.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE") return "<no text file>";
        return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2));
    }
    // The text once every rebuild has run.
    std::string Settled(CClusterTester_DispState& d) {
        d.m_cForkRun.WaitFinish();
        d.m_cDlg.Lock();
        const std::string text = N(d.m_strCheckIn);
        d.m_cDlg.Unlock();
        return text;
    }
    zrtest::BoxCapture boxes;
    vireotest::TempDir dir;
};

}  // namespace

// Before Init nothing changes; Init shows rows "-" under the label, no
// selection, and a numbered default title; the selection follows the
// smallest key compared as unsigned.
TEST_F(DispState, RowsTitleAndSelection) {
    CClusterTester_DispState d;
    EXPECT_EQ(d.SetMsg(0, 0, u"x"), 1);
    EXPECT_EQ(d.m_gcRowKey.GetSize(), 0);
    EXPECT_EQ(d.m_nCurSel, -1);

    ASSERT_EQ(d.Init(4, 4, u""), 1);
    EXPECT_EQ(d.IsDlgCreated(), 1);
    ASSERT_EQ(d.m_pcRowMsg->GetSize(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(N((*d.m_pcRowMsg)[i]), "-");
        EXPECT_EQ(d.m_gcRowKey[i], -1);
    }
    EXPECT_EQ(d.m_nCurSel, -1);
    std::vector<std::u16string> texts;
    Texts(d.m_cDlg.m_hWnd, texts);
    const std::string title = Utf16ToUtf8(texts[0]);
    const std::string module = N(CClusterTester_DispState::ModuleFileName());
    EXPECT_EQ(module, "axisplus_remote_test");
    ASSERT_EQ(title.rfind(module + "-", 0), 0u) << title;
    const int number = std::stoi(title.substr(module.size() + 1));
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"4"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), CClusterTester_DispState::CheckInFilePath().GetBuffer()),
              texts.end());

    struct Case {
        int row, key, selected;
    } steps[] = {{0, 3, 0}, {1, -1, 0}, {2, 1, 2}, {3, -1, 2}, {2, -1, 0}, {0, -1, 0}, {3, 7, 3}};
    for (const auto& s : steps) {
        EXPECT_EQ(d.SetMsg(s.row, s.key, u"running"), 1);
        EXPECT_EQ(d.m_nCurSel, s.selected) << s.row << " " << s.key;
    }
    EXPECT_EQ(N((*d.m_pcRowMsg)[3]), "running");

    CClusterTester_DispState second;
    ASSERT_EQ(second.Init(2, 2, u""), 1);
    EXPECT_EQ(Utf16ToUtf8(UiGetWindowText(second.m_cDlg.m_hWnd)), module + "-" + std::to_string(number + 1));
    second.Close();
    EXPECT_EQ(second.IsDlgCreated(), 0);
    CClusterTester_DispState named;
    ASSERT_EQ(named.Init(1, 1, u"主机"), 1);
    EXPECT_EQ(UiGetWindowText(named.m_cDlg.m_hWnd), u"主机");
}

// The text lists the set in order, duplicates included, in lines of at
// most 120 characters without a split item; the file holds the same text.
TEST_F(DispState, CheckInTextAndFile) {
    CClusterTester_DispState d;
    ASSERT_EQ(d.Init(1, 1, u""), 1);
    for (int i : {12, 5, 40, 5}) d.CheckInIndex(i, 1);
    EXPECT_EQ(Settled(d), "CheckIn(4):5,5,12,40,");
    EXPECT_EQ(FileText(), "CheckIn(4):5,5,12,40,");
    d.CheckInIndex(5, 0);
    EXPECT_EQ(Settled(d), "CheckIn(3):5,12,40,");
    EXPECT_EQ(FileText(), "CheckIn(3):5,12,40,");

    // Checking out what is not in is the report; the set stays.
    bool reported = false;
    try {
        d.CheckInIndex(6, 0);
    } catch (const CMy_Assert_Exception&) {
        reported = true;
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(d.m_gcCheckIn.GetSize(), 3);
    for (int i : {5, 12, 40}) d.CheckInIndex(i, 0);
    EXPECT_EQ(Settled(d), "CheckIn(0):");

    for (int i = 1000; i < 1060; ++i) d.CheckInIndex(i, 1);
    const std::string text = Settled(d);
    std::vector<size_t> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 120u);
        items.push_back(size_t(std::count(line.begin(), line.end(), ',')));
        start = end + 1;
    }
    EXPECT_EQ(items, (std::vector<size_t>{21, 24, 15}));
    EXPECT_EQ(text.substr(0, 17), "CheckIn(60):1000,");
    EXPECT_EQ(FileText(), text);

    // Lines of mixed widths never exceed 120 characters and split no item.
    CMyArray<int> hundred;
    for (int i = 0; i < 100; ++i) hundred.Add(i * 37 % 1000);
    hundred.Sort();
    const std::string wide = N(CClusterTester_DispState::CheckInText(hundred));
    std::string joined;
    start = 0;
    while (start <= wide.size()) {
        size_t end = wide.find('\n', start);
        if (end == std::string::npos) end = wide.size();
        const std::string line = wide.substr(start, end - start);
        EXPECT_LE(line.size(), 120u);
        EXPECT_EQ(line.back(), ',');
        joined += line;
        start = end + 1;
    }
    std::string expected = "CheckIn(100):";
    for (int i = 0; i < 100; ++i) expected += std::to_string(hundred[i]) + ",";
    EXPECT_EQ(joined, expected);
}

// 8 threads check 1,000 indices in and out at once; the file ends up with
// the final set.
TEST_F(DispState, ConcurrentCheckInsEndWithTheLastSet) {
    CClusterTester_DispState d;
    ASSERT_EQ(d.Init(8, 8, u""), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&d, t] {
            for (int k = 0; k < 125; ++k) {
                const int index = t * 1000 + k;
                d.CheckInIndex(index, 1);
                d.SetMsg(t, index, u"running");
                // Every index but the thread's last three goes out again.
                if (k >= 3) d.CheckInIndex(t * 1000 + k - 3, 0);
            }
            d.SetMsg(t, -1, u"done");
        });
    for (auto& th : threads) th.join();
    CMyArray<int> last;
    for (int t = 0; t < 8; ++t)
        for (int k = 122; k < 125; ++k) last.Add(t * 1000 + k);
    const std::string expected = N(CClusterTester_DispState::CheckInText(last));
    EXPECT_EQ(Settled(d), expected);
    EXPECT_EQ(FileText(), expected);
    EXPECT_EQ(d.m_nCurSel, 0);
}
