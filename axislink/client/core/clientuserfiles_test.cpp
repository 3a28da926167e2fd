// User files against the real file-transfer service on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/net/filetransferserver.h"
#include "platform/win/textconv.h"

namespace fs = std::filesystem;

namespace {
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

class UserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zr_userfiles_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The remote user-file paths begin with "\\": the program's folder,
        // whose "ControlerUserFile" is the service's default root. The names
        // carry the process id so parallel runs never meet.
        root = fs::read_symlink("/proc/self/exe").parent_path().string() + "/ControlerUserFile";
        fs::create_directories(root + "/控制器用户文件备份");
        fs::create_directories(dir + "/local");
        name = "zr_uf_" + std::to_string(::getpid()) + ".txt";
        wname = W(name);
        FileTransferSettings settings;
        settings.Port = 0;
        SetFileTransferSettings(settings);
        transfer = std::make_unique<CTcpFileTransferServer>();
        ASSERT_NE(0u, transfer->GetListenPort());
        settings.Port = transfer->GetListenPort();
        SetFileTransferSettings(settings);
        ASSERT_EQ(FakeConnect(client, control), 1);
    }
    void TearDown() override {
        transfer.reset();
        fs::remove_all(dir);
        fs::remove(root + "/" + name);
        fs::remove(root + "/控制器用户文件备份/" + name);
    }
    std::string dir, root, name;
    std::u16string wname;
    std::unique_ptr<CTcpFileTransferServer> transfer;
    CFakePulseHost control;
    CVovoziVuzodoverClient_Tcp client;
};
}  // namespace

TEST_F(UserFiles, UploadsReplaceWithoutLeavingABackupAndDownloadsPreferTheBackup) {
    const std::string src = dir + "/local/a.txt", back = dir + "/local/back.txt";
    WriteText(src, "first");
    EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 1);
    EXPECT_EQ(ReadText(root + "/" + name), "first");
    WriteText(src, "second");
    EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 1);
    EXPECT_EQ(ReadText(root + "/" + name), "second");
    EXPECT_FALSE(fs::exists(root + "/控制器用户文件备份/" + name));

    int exists = -1;
    EXPECT_EQ(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), 1);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(ReadText(back), "second");
    // an upload that did not complete leaves the last complete version as the backup
    WriteText(root + "/控制器用户文件备份/" + name, "complete");
    WriteText(root + "/" + name, "parti");
    EXPECT_EQ(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), 1);
    EXPECT_EQ(ReadText(back), "complete");
    WriteText(back, "local");
    EXPECT_EQ(client.GetUserFileFromControler((wname + u".unknown").c_str(), W(back).c_str(), exists), 1);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(ReadText(back), "local");  // nothing fetched, nothing overwritten
}

TEST_F(UserFiles, NamesThatLeaveTheFolderAndALostControlLinkGiveZero) {
    const std::string src = dir + "/local/a.txt";
    WriteText(src, "x");
    int exists = -1;
    for (const char16_t* bad : {u"..", u".", u"", u"a/b", u"a\\b", u"..\\x"}) {
        EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), bad), 0);
        EXPECT_EQ(client.GetUserFileFromControler(bad, W(src).c_str(), exists), 0);
    }
    EXPECT_FALSE(fs::exists(root + "/x"));
    client.OpenCloseErrorMsgAutoAssert(0);
    client.CloseConnect();
    EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 0);
    EXPECT_FALSE(fs::exists(root + "/" + name));
}

TEST_F(UserFiles, AnUploadThatFailsKeepsTheLastCompleteVersionForTheNextFetchAndUpload) {
    const std::string src = dir + "/local/a.txt", back = dir + "/local/back.txt";
    WriteText(src, "first");
    ASSERT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 1);
    // A local file that cannot be read: the main copy has already moved to
    // the backup when the upload fails, so the backup is what is fetched.
    EXPECT_EQ(client.SendUserFileToControler(W(dir + "/local/missing.txt").c_str(), wname.c_str()), 0);
    EXPECT_EQ(ReadText(root + "/控制器用户文件备份/" + name), "first");
    int exists = -1;
    EXPECT_EQ(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), 1);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(ReadText(back), "first");
    // The next upload that completes replaces both.
    WriteText(src, "third");
    EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 1);
    EXPECT_FALSE(fs::exists(root + "/控制器用户文件备份/" + name));
    EXPECT_EQ(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), 1);
    EXPECT_EQ(ReadText(back), "third");
}

TEST_F(UserFiles, WithoutTheTransferServiceBothGiveZeroAndTouchNothing) {
    const std::string src = dir + "/local/a.txt", back = dir + "/local/back.txt";
    WriteText(src, "first");
    ASSERT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 1);
    transfer.reset();  // the control link stays up, the transfer port is closed
    WriteText(src, "second");
    WriteText(back, "local");
    EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 0);
    int exists = -1;
    EXPECT_EQ(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), 0);
    EXPECT_EQ(exists, -1);
    EXPECT_EQ(ReadText(back), "local");
    EXPECT_EQ(ReadText(root + "/" + name), "first");
    EXPECT_FALSE(fs::exists(root + "/控制器用户文件备份/" + name));
}

// A name whose remote path no transfer can carry (259 characters at most)
// is no interrupted transfer: the report says so, and nothing is written
// on either side.
TEST_F(UserFiles, ANameTooLongForATransferPathIsReportedAndNothingIsWritten) {
    const std::string src = dir + "/local/a.txt", back = dir + "/local/back.txt";
    WriteText(src, "x");
    WriteText(back, "local");
    const std::u16string longName(300, u'n');
    EXPECT_THROW(client.SendUserFileToControler(W(src).c_str(), longName.c_str()), CMy_Assert_Exception);
    int exists = -1;
    EXPECT_THROW(client.GetUserFileFromControler(longName.c_str(), W(back).c_str(), exists), CMy_Assert_Exception);
    EXPECT_EQ(exists, -1);
    EXPECT_EQ(ReadText(back), "local");
}

// A main copy left beside the backup (an upload broken part way) is not the
// last complete version: the next upload keeps the backup until it has
// completed, so one that fails again still leaves the complete version.
TEST_F(UserFiles, AnUploadOverABrokenOneKeepsTheCompleteBackupUntilItCompletes) {
    WriteText(root + "/控制器用户文件备份/" + name, "complete");
    WriteText(root + "/" + name, "parti");
    EXPECT_EQ(client.SendUserFileToControler(W(dir + "/local/missing.txt").c_str(), wname.c_str()), 0);
    EXPECT_EQ(ReadText(root + "/控制器用户文件备份/" + name), "complete");
    const std::string src = dir + "/local/a.txt", back = dir + "/local/back.txt";
    int exists = -1;
    EXPECT_EQ(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), 1);
    EXPECT_EQ(ReadText(back), "complete");
    WriteText(src, "new");
    EXPECT_EQ(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), 1);
    EXPECT_EQ(ReadText(root + "/" + name), "new");
    EXPECT_FALSE(fs::exists(root + "/控制器用户文件备份/" + name));
}

// A stored copy that cannot be read or removed (here a folder in its place)
// is reported: it is neither taken as missing nor passed over for the other
// copy, and the caller's file stays as it was.
TEST_F(UserFiles, ACopyThatCannotBeReadOrRemovedIsReportedNotPassedOver) {
    const std::string src = dir + "/local/a.txt", back = dir + "/local/back.txt";
    WriteText(src, "x");
    WriteText(back, "local");
    const std::string main = root + "/" + name, backup = root + "/控制器用户文件备份/" + name;
    int exists = -1;
    // the backup unreadable, a main copy beside it
    fs::create_directories(backup + "/inner");
    WriteText(main, "parti");
    EXPECT_THROW(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), CMy_Assert_Exception);
    EXPECT_EQ(exists, -1);
    EXPECT_EQ(ReadText(back), "local");
    // the backup cannot be removed after an upload
    fs::remove(main);
    EXPECT_THROW(client.SendUserFileToControler(W(src).c_str(), wname.c_str()), CMy_Assert_Exception);
    fs::remove_all(backup);
    // the main copy unreadable, no backup
    fs::remove(main);
    fs::create_directories(main + "/inner");
    EXPECT_THROW(client.GetUserFileFromControler(wname.c_str(), W(back).c_str(), exists), CMy_Assert_Exception);
    EXPECT_EQ(exists, -1);
    EXPECT_EQ(ReadText(back), "local");
    fs::remove_all(main);
}
