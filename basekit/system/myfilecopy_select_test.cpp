/*
 * Drives CMyFileCopy's choosers without a user: answers are pushed in advance, the chooser runs,
 * and the questions it asked are taken back for comparison. With no answer pushed a chooser must
 * cancel at once. RunChooser numbers the six working choosers so that one loop can put them all
 * through the same check, each with a fresh Outs whose preset texts reveal unwanted writes. The
 * last test also exchanges the static browse pointer, which has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "basekit/system/myfilecopy.h"
#include "basekit/system/shellbrowse.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiselect.h"
#include "platform/ui/uiselect_testhelper.h"
#include "platform/win/msgbox.h"

namespace {

std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())); }

using ChooserTest = UiSelectFixture<UiSelectMode::Unattended>;

// Every chooser, run once; returns its result and leaves the arguments as they came out.
struct Outs {
    // The preset texts are recognisable, so an argument that a chooser should have left alone can
    // be told from one it wrote.
    CMyStringW path{u"/keep/p"}, name{u"keepname"}, ext{u"kx"};
};
// The numbers fix the order in which questions are recorded, and the table of expected questions
// relies on it. The default branch stands for 5, the save chooser.
int RunChooser(int which, Outs& o) {
    switch (which) {
        case 0: return CMyFileCopy::SelectDirAndFile(o.path);
        case 1: return CMyFileCopy::SelectDir(o.path);
        case 2: return CMyFileCopy::SelectDirAndFile2(o.path, nullptr);
        case 3: return CMyFileCopy::ShowSelectFolder2(o.path, nullptr);
        case 4: return CMyFileCopy::ShowOpenFileDlg(o.path, o.name, o.ext, CMyStringW(u"txt"), nullptr, nullptr);
        default: return CMyFileCopy::ShowSaveFileDlg(o.path, o.name, o.ext, CMyStringW(u"txt"), nullptr, nullptr);
    }
}

TEST_F(ChooserTest, UnattendedWithoutScriptCancelsAtOnceAndLeavesOutArguments) {
    for (int which = 0; which < 6; ++which) {
        Outs o;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(RunChooser(which, o), 0) << which;
        // The tight limit shows that a cancel comes without waiting for anybody.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50)) << which;
        EXPECT_EQ(U(o.path), u"/keep/p") << which;
        EXPECT_EQ(U(o.name), u"keepname") << which;
        EXPECT_EQ(U(o.ext), u"kx") << which;
    }
    // A cancelled chooser still records its question, so six calls leave six.
    EXPECT_EQ(TakeUiQuestions().size(), 6u);
    CMyStringW folder;
    // The retired chooser asserts, and the assertion arrives as an exception.
    EXPECT_THROW(CMyFileCopy::ShowSelectFolder(folder, nullptr), CMy_Assert_Exception);
}

// The results do not matter here; the unanswered calls are made for the questions they leave
// behind.
TEST_F(ChooserTest, RecordedTitlesFiltersAndFlags) {
    for (int which = 0; which < 6; ++which) {
        Outs o;
        RunChooser(which, o);
    }
    const auto q = TakeUiQuestions();
    ASSERT_EQ(q.size(), 6u);
    const std::u16string fileTitle = u"从下面选择文件或文件夹:";
    // The rows follow RunChooser's numbering, 0 to 5. The first flag value, 0x4040, is
    // BIF_BROWSEINCLUDEFILES (0x4000) with BIF_NEWDIALOGSTYLE (0x40).
    struct Want {
        UiQuestionKind kind;
        std::u16string title;
        uint32_t flags;
        std::vector<std::pair<std::u16string, std::u16string>> filters;
    } want[] = {
        {UiQuestionKind::BrowseFolder, fileTitle, 0x4040, {}},
        {UiQuestionKind::BrowseFolder, u"从下面选择文件夹:", 8, {}},
        {UiQuestionKind::OpenFile, fileTitle, 0x80800, {{u"All(*.*)", u"*.*"}}},
        {UiQuestionKind::PickFolder, u"", 0x20, {}},
        {UiQuestionKind::OpenFile, fileTitle, 0x81800, {{u"All Files(*.*)", u"*.*"}}},
        {UiQuestionKind::SaveFile, fileTitle, 0x80802, {{u"All Files(*.*)", u"*.*"}}},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(q[i].kind, want[i].kind) << i;
        EXPECT_EQ(q[i].title, want[i].title) << i;
        EXPECT_EQ(q[i].flags, want[i].flags) << i;
        EXPECT_EQ(q[i].filters, want[i].filters) << i;
    }
}

TEST_F(ChooserTest, ScriptedOpenGivesPathNameAndExtension) {
    struct Case {
        std::u16string answer, path, name, ext;
    } cases[] = {
        {u"/d/a.txt", u"/d/a.txt", u"a.txt", u"txt"},
        {u"/d/README", u"/d/README", u"README", u"kx"},      // no '.': the former extension stays
        {u"/d.x/README", u"/d.x/README", u"README", u"kx"},  // a '.' in the folder is no extension
        {u"/d/a.", u"/d/a.", u"a.", u"kx"},                  // offset at the end: nothing after the dot
        {u"/d/a.tar.gz", u"/d/a.tar.gz", u"a.tar.gz", u"gz"},
    };
    for (const auto& c : cases) {
        // The answer must be pushed before the call, as the chooser takes it while it runs.
        PushUiSelectAnswer(UiSelectAnswer::MakePath(c.answer));
        Outs o;
        EXPECT_EQ(CMyFileCopy::ShowOpenFileDlg(o.path, o.name, o.ext, CMyStringW(u""), nullptr, nullptr), 1);
        EXPECT_EQ(U(o.path), c.path);
        EXPECT_EQ(U(o.name), c.name);
        EXPECT_EQ(U(o.ext), c.ext) << std::string(c.answer.begin(), c.answer.end());
    }
    // Each scripted answer is used once: the next call cancels.
    Outs o;
    EXPECT_EQ(CMyFileCopy::ShowSaveFileDlg(o.path, o.name, o.ext, CMyStringW(u""), nullptr, nullptr), 0);
}

TEST_F(ChooserTest, InitialPathCutTo259AndLongResultsKeptWhole) {
    // The initial path has 300 units and is over the limit of 259; the answer has 403 and must
    // come back uncut.
    const std::u16string longPath = u"/" + std::u16string(299, u'x');
    const std::u16string longAnswer = u"/r/" + std::u16string(400, u'y');
    for (int which = 0; which < 6; ++which) {
        // Chooser 3 would record an empty initial text and break the comparison below.
        if (which == 3) continue;  // the folder chooser takes no initial text
        PushUiSelectAnswer(UiSelectAnswer::MakePath(longAnswer));
        Outs o;
        o.path = CMyStringW(longPath.c_str());
        EXPECT_EQ(RunChooser(which, o), 1) << which;
        EXPECT_EQ(U(o.path), longAnswer) << which;
    }
    for (const auto& q : TakeUiQuestions()) EXPECT_EQ(q.initial, longPath.substr(0, 259));
    // A name argument longer than a path buffer is only written, never copied
    // into a fixed buffer: nothing is written past one.
    PushUiSelectAnswer(UiSelectAnswer::MakePath(u"/d/x.bin"));
    Outs o;
    o.name = CMyStringW((u"n" + std::u16string(400, u'z')).c_str());
    EXPECT_EQ(CMyFileCopy::ShowSaveFileDlg(o.path, o.name, o.ext, CMyStringW(u""), nullptr, nullptr), 1);
    EXPECT_EQ(U(o.name), u"x.bin");
}

TEST_F(ChooserTest, FilterListAndReplaceableBrowseFunctions) {
    PushUiSelectAnswer(UiSelectAnswer::MakePath(u"/t/x.csv"));
    // The written last \0 ends the second pattern, and the literal's own terminator then serves as
    // the empty text that closes the list.
    const WCHAR filter[] = u"Tables(*.csv)\0*.csv;*.txt\0All\0*.*\0";
    Outs o;
    EXPECT_EQ(CMyFileCopy::ShowOpenFileDlg(o.path, o.name, o.ext, CMyStringW(u""), filter, nullptr), 1);
    auto q = TakeUiQuestions();
    ASSERT_EQ(q.size(), 1u);
    const std::vector<std::pair<std::u16string, std::u16string>> want = {{u"Tables(*.csv)", u"*.csv;*.txt"},
                                                                         {u"All", u"*.*"}};
    EXPECT_EQ(q[0].filters, want);

    // A replaced browse function is used; an item without a path leaves the
    // buffer as the browser wrote it (the display name).
    auto* saved = CMyFileCopy::SHBrowseForFolderW;
    // The lambda captures nothing, which is what lets it convert to a plain function pointer.
    CMyFileCopy::SHBrowseForFolderW = [](BROWSEINFOW* info) -> ITEMIDLIST* {
        const std::u16string shown = u"Network";
        std::copy(shown.begin(), shown.end(), info->pszDisplayName);
        info->pszDisplayName[shown.size()] = 0;
        // Ownership passes to Browse, which frees the item.
        return new ITEMIDLIST;
    };
    CMyStringW path(u"/start");
    EXPECT_EQ(CMyFileCopy::SelectDir(path), 1);
    EXPECT_EQ(U(path), u"Network");
    // The pointer is static, so a replacement left in place would reach every later test in the
    // process.
    CMyFileCopy::SHBrowseForFolderW = saved;
}

}  // namespace
