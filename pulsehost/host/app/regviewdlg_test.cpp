#include "pulsehost/host/app/regviewdlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "basekit/dialogs/mydlgbase.h"
#include "pulsehost/host/app/dlgtest_testhelper.h"
#include "testsupport/scratchdir.h"

using namespace dlgtest;

namespace {

void Click(HWND dlg, const std::u16string& text) {
    HWND button = WithText(dlg, text);
    ASSERT_NE(button, nullptr);
    ClickAt(button);
}

}  // namespace

TEST(RegisterViewer, PagesWrapAndIdsAbove8095AreInvalid) {
    CMyDlgBase::InitClass();
    std::atomic<int> highest{-1}, lowest{1 << 30};
    CVovoziVuzodovDispRegPageDlg dlg(
        [&](int first, int count, double* values) {
            for (int i = 0; i < count; ++i) values[i] = (first + i) * 0.5;
            highest = std::max(highest.load(), first + count - 1);
            lowest = std::min(lowest.load(), first);
        },
        CString(u"控制器全局寄存器"));
    auto result = std::async(std::launch::async, [&] { return dlg.init(0, -1); });
    HWND h = WaitWindow(u"控制器全局寄存器");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(WaitFor([&] { return CountTexts(h, u"39: 19.500000") == 1 && CountTexts(h, u"0: 0.000000") == 1; }));

    Click(h, u"上一组");  // group 0 → 202: ids 8080..8095, then 24 "无效"
    // Every row shows the new page once its refresh pass has run.
    ASSERT_TRUE(WaitFor([&] {
        return CountTexts(h, u"8095: 4047.500000") == 1 && CountTexts(h, u"8080: 4040.000000") == 1 &&
               CountTexts(h, u"无效") == 24;
    }));
    EXPECT_EQ(dlg.GetGroup(), 202);
    EXPECT_EQ(highest.load(), 8095);  // ids above 8095 are never read

    const zrtest::ScratchDir scratch("zr_regview");
    const std::string png = zrtest::PicturePath(scratch, "pulsehost_regview.png");
    ASSERT_TRUE(RenderWindowToPng(h, png));

    Click(h, u"下一组");  // 202 → 0
    ASSERT_TRUE(WaitFor([&] { return CountTexts(h, u"0: 0.000000") == 1 && CountTexts(h, u"无效") == 0; }));
    Click(h, u"下一组");
    ASSERT_TRUE(WaitFor([&] { return CountTexts(h, u"40: 20.000000") == 1; }));
    EXPECT_EQ(lowest.load(), 0);

    InjectClose(h);
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
}
