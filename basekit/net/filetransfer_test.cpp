#include "basekit/net/filetransfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/filetransferserver.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/net/net_testhelper.h"
#include "basekit/system/myexecuteproc.h"
#include "platform/win/msgbox.h"
#include "platform/win/systemtime.h"
#include "platform/win/textconv.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"
#include "testsupport/resourcecounts.h"
#include "testsupport/scopedenv.h"
#include "testsupport/storagefaults.h"

namespace fs = std::filesystem;

namespace {

using nettest::WaitFor;

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

// A unique folder under the system's temporary folder, removed at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        char templ[] = "/tmp/zr_ft_XXXXXX";
        path = ::mkdtemp(templ);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<char> RandomBytes(size_t n, unsigned seed) {
    std::vector<char> bytes(n);
    std::mt19937 gen(seed);
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The record file of a local target path, removed by the destructor (the
// record folder beside the program is shared by parallel runs).
struct RecordOf {
    std::string path;
    explicit RecordOf(const std::string& target) {
        CFileTransferProcess engine;
        path = engine.GetBaseRecordFileName(W(target).c_str()).ToUtf8();
    }
    ~RecordOf() { ::unlink(path.c_str()); }
    // 1 when no transfer holds the record any more (the server has handled
    // the broken link's close and released its lock).
    bool Released() const {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
};

// What the server's connections received: sizes of data messages; the
// connection closes itself after breakAfter data messages, once.
struct Journal {
    std::mutex lock;
    std::vector<int> dataSizes;
    std::atomic<int> breakAfter{-1};
    std::atomic<int> connections{0};
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        dataSizes.clear();
    }
    std::vector<int> Sizes() {
        std::lock_guard<std::mutex> g(lock);
        return dataSizes;
    }
};

class JournalObject : public CTcpFileTransferConnectObject {
public:
    explicit JournalObject(Journal* journal) : m_journal(journal) {}
    void OnObjectRecvNormalPackMsg(ICWaitRetTranslate* link, int msg, void* data, int length) override {
        CTcpFileTransferConnectObject::OnObjectRecvNormalPackMsg(link, msg, data, length);
        if (msg != FILE_TRANSFER_DATA) return;
        int count;
        {
            std::lock_guard<std::mutex> g(m_journal->lock);
            m_journal->dataSizes.push_back(length);
            count = static_cast<int>(m_journal->dataSizes.size());
        }
        int expected = count;
        if (m_journal->breakAfter.compare_exchange_strong(expected, -1)) link->CloseConnection();
    }

private:
    Journal* m_journal;
};

class JournalServer : public CTcpFileTransferServer {
public:
    explicit JournalServer(Journal* journal) : CTcpFileTransferServer(DeferListening{}), m_journal(journal) {
        StartListening();
    }
    ~JournalServer() { Release_CTcpServer(); }
    CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() override {
        ++m_journal->connections;
        CSmartPointer<CTcpServerObjectBase> object;
        object.LoadFromOutsidePointer(new JournalObject(m_journal), 1, 0);
        return object;
    }

private:
    Journal* m_journal;
};

// A server on a free loopback port confined to <temp>/root, and a client.
class FileTransferFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.path + "/root";
        outside = temp.path + "/outside";
        local = temp.path + "/local";
        fs::create_directories(outside);
        fs::create_directories(local);
        FileTransferSettings settings;
        settings.Port = 0;
        settings.RootFolder = CString(W(root));
        ConfigureSettings(settings);
        SetFileTransferSettings(settings);
        server = std::make_unique<JournalServer>(&journal);
        ASSERT_NE(0u, server->GetListenPort());
        settings.Port = server->GetListenPort();
        SetFileTransferSettings(settings);
        client = std::make_unique<CTcpFileTransferClient>();
    }
    void TearDown() override {
        client.reset();
        server.reset();
    }
    virtual void ConfigureSettings(FileTransferSettings&) {}

    TempFolder temp;
    std::string root, outside, local;
    Journal journal;
    std::unique_ptr<JournalServer> server;
    std::unique_ptr<CTcpFileTransferClient> client;
};

const WCHAR* kIp = u"127.0.0.1";

// A server on a free port, the client's settings set to that port; root
// empty keeps the default root. Null when it does not listen.
std::unique_ptr<CTcpFileTransferServer> ServeOnFreePort(const std::string& root) {
    FileTransferSettings settings;
    settings.Port = 0;
    if (!root.empty()) settings.RootFolder = CString(W(root));
    SetFileTransferSettings(settings);
    auto server = std::make_unique<CTcpFileTransferServer>();
    if (server->GetListenPort() == 0) return nullptr;
    settings.Port = server->GetListenPort();
    SetFileTransferSettings(settings);
    return server;
}

}  // namespace

// ---- records and texts ----

TEST(FileTransferRecords, LayoutsCrcAndRecordName) {
    EXPECT_EQ(16u, sizeof(SYSTEMTIME));
    EXPECT_EQ(568u, sizeof(FileTransferFileAttribute));
    EXPECT_EQ(1152u, sizeof(FileTransferResumeRecord));
    // Published CRC-32C check value through the record arithmetic.
    EXPECT_EQ(0xE3069283u, ~CFileTransferProcess::RecordCrc(0xFFFFFFFFu, "123456789", 9));
    const char16_t abc[] = u"abc";
    EXPECT_EQ(0x135fc30du, CFileTransferProcess::RecordCrc(0, abc, 6));
    EXPECT_EQ(0xfc6fa814u, CFileTransferProcess::RecordCrc(1, abc, 6));

    CFileTransferProcess engine;
    const CString name = engine.GetBaseRecordFileName(u"abc");
    EXPECT_EQ(CMyExecuteProc::GetCurApplicationFileDirection() + u"文件续传数据/" + u"135fc30d_fc6fa814.ftp", name);

    CString path;
    engine.GetLocalFilePath(path, u"\\ControlerUserFile\\a\\b.txt");
    EXPECT_EQ(CMyExecuteProc::GetCurApplicationFileDirection() + u"ControlerUserFile/a/b.txt", path);
    engine.GetLocalFilePath(path, u"/abs/x");
    EXPECT_EQ(CString(u"/abs/x"), path);
}

// A file's attribute times are local times, as GetLocalTime gives them: the
// attribute of a file last written in the current second carries the fields
// GetLocalTime reads within that second.
TEST(FileTransferRecords, AttributeTimesAreTheLocalTimeOfTheFile) {
    bool compared = false;
    for (int attempt = 0; attempt < 20 && !compared; ++attempt) {
        timespec before{}, after{};
        ::clock_gettime(CLOCK_REALTIME, &before);
        SYSTEMTIME now{};
        GetLocalTime(&now);
        ::clock_gettime(CLOCK_REALTIME, &after);
        if (before.tv_sec != after.tv_sec) continue;  // a second began in between
        CFileStatus status;
        status.m_mtime = status.m_ctime = before.tv_sec;
        status.m_szFullName = u"/tmp/a.bin";
        FileTransferFileAttribute attribute;
        ASSERT_EQ(CFileTransferProcess::GetFileTransferFileAtribute(status, attribute), 1);
        now.wMilliseconds = 0;  // whole seconds in the record
        EXPECT_EQ(std::memcmp(&attribute.LastWriteTime, &now, sizeof(now)), 0);
        EXPECT_EQ(std::memcmp(&attribute.CreationTime, &now, sizeof(now)), 0);
        compared = true;
    }
    EXPECT_TRUE(compared);
}

TEST(FileTransferRecords, ExceptionTextsAndClasses) {
    struct Case {
        int code, cls;
    } cases[] = {{2, 1}, {3, 2}, {32, 3}, {5, 4}, {183, 7}, {206, 7}, {0, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(c.cls, CFileTransferProcess_Exception::TranslateFileWinErrorCodeToClassErrorCode(c.code)) << c.code;

    CFileTransferProcess_Exception e;
    e.SetClassError(6, 1, u"FileTransferFromTarget", CString(u"a -> b"));
    EXPECT_EQ(CString(u"执行 CFileTransferProcess::FileTransferFromTarget 的时候发生错误, "
                      u"执行 服务器 上的路径 :a -> b 的相关的操作生异常, 指定文件不完整（在传输或等待续传状态中)"),
              e.m_strMessage);
    CFileTransferProcess_Exception broken;
    broken.SetLinkBroken(u"FileTransferToTarget");
    EXPECT_EQ(5, broken.m_nClassCode);
    EXPECT_EQ(CString(u"执行函数 CFileTransferProcess::FileTransferToTarget 错误，传输连接中断"), broken.m_strMessage);
    CFileTransferProcess_Exception other;
    other.SetWinError(183, 1, u"RenameTargetFile", CString(u"x"));
    EXPECT_EQ(7, other.m_nClassCode);
    EXPECT_EQ(183, other.m_nSysErrorCode);
    EXPECT_NE(std::u16string::npos, other.m_strMessage.str().find(u"文件操作发生其他错误"));
}

// ---- transfers ----

TEST_F(FileTransferFixture, UploadBreaksAfter24ChunksAndResumesToAnIdenticalFile) {
    const std::string src = local + "/big.bin", dst = root + "/big.bin";
    const std::vector<char> bytes = RandomBytes(10 * 1024 * 1024, 1);
    WriteFile(src, bytes);
    RecordOf record(dst);

    journal.breakAfter = 24;
    bool threw = false;
    try {
        client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
    } catch (const CFileTransferProcess_Exception& e) {
        threw = true;
        EXPECT_EQ(5, e.m_nClassCode);
    }
    ASSERT_TRUE(threw);
    // The record is saved by the server's close handling.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record.path) && fs::file_size(record.path) == 1152; }, 5000));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<char> r = ReadFile(record.path);
            if (r.size() != 1152) return false;
            uint64_t written;
            std::memcpy(&written, r.data(), 8);
            return written == 24ull * 131072;
        },
        5000));
    ASSERT_TRUE(WaitFor([&] { return record.Released(); }, 5000));

    journal.Clear();
    client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
    // 80 chunks in all: 56 remained after the offset, then the empty one.
    const std::vector<int> sizes = journal.Sizes();
    ASSERT_EQ(57u, sizes.size());
    EXPECT_EQ(0, sizes.back());
    EXPECT_TRUE(ReadFile(dst) == bytes);
    EXPECT_EQ(1152u, fs::file_size(record.path));
}

TEST_F(FileTransferFixture, ExactChunkingUnchangedReuploadAndChangedSource) {
    const std::string src = local + "/two.bin", dst = root + "/two.bin";
    const std::vector<char> bytes = RandomBytes(262144, 2);
    WriteFile(src, bytes);
    RecordOf record(dst);

    client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
    EXPECT_EQ((std::vector<int>{131072, 131072, 0}), journal.Sizes());
    EXPECT_TRUE(ReadFile(dst) == bytes);

    journal.Clear();
    client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
    EXPECT_EQ((std::vector<int>{0}), journal.Sizes());  // start offset = size
    EXPECT_TRUE(ReadFile(dst) == bytes);

    // A new last-write time of the source restarts at 0.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, src.c_str(), times, 0));
    journal.Clear();
    client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
    EXPECT_EQ((std::vector<int>{131072, 131072, 0}), journal.Sizes());

    // An empty file: one empty data message; and a download back.
    const std::string empty = local + "/empty.bin";
    WriteFile(empty, {});
    RecordOf emptyRecord(root + "/empty.bin");
    journal.Clear();
    client->FileTransferToTarget(kIp, W(empty).c_str(), W(root + "/empty.bin").c_str());
    EXPECT_EQ((std::vector<int>{0}), journal.Sizes());

    const std::string back = local + "/back.bin";
    RecordOf backRecord(back);
    client->FileTransferFromTarget(kIp, W(dst).c_str(), W(back).c_str());
    EXPECT_TRUE(ReadFile(back) == bytes);
}

TEST_F(FileTransferFixture, ErrorsKeepTheServerServing) {
    auto expectError = [&](auto&& call, int cls, int side, int sys, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": no error";
        } catch (const CFileTransferProcess_Exception& e) {
            EXPECT_EQ(cls, e.m_nClassCode) << what;
            EXPECT_EQ(side, e.m_nSide) << what;
            if (sys >= 0) {
                EXPECT_EQ(sys, e.m_nSysErrorCode) << what;
            }
        }
    };
    const std::string got = local + "/got.bin";
    RecordOf gotRecord(got);
    expectError([&] { client->FileTransferFromTarget(kIp, W(root + "/missing").c_str(), W(got).c_str()); }, 1, 1, -1,
                "download of a missing file");
    expectError([&] { client->DeleteTargetFile(kIp, W(root + "/missing").c_str()); }, 1, 1, 2, "delete missing");

    WriteFile(root + "/a.txt", {'a'});
    WriteFile(root + "/b.txt", {'b'});
    expectError([&] { client->RenameTargetFile(kIp, W(root + "/a.txt").c_str(), W(root + "/no/a.txt").c_str()); }, 2,
                1, 3, "rename into a missing folder");
    expectError([&] { client->RenameTargetFile(kIp, W(root + "/a.txt").c_str(), W(root + "/b.txt").c_str()); }, 7, 1,
                183, "rename onto an existing name");
    EXPECT_EQ(std::vector<char>{'b'}, ReadFile(root + "/b.txt"));
    EXPECT_EQ(std::vector<char>{'a'}, ReadFile(root + "/a.txt"));

    client->CreateTargetFolder(kIp, W(root + "/d1/d2").c_str());
    EXPECT_NE(0, client->CheckTargetFileExist(kIp, W(root + "/d1/d2").c_str()));
    EXPECT_EQ(0, client->CheckTargetFileExist(kIp, W(root + "/d1/none").c_str()));
    client->RenameTargetFile(kIp, W(root + "/a.txt").c_str(), W(root + "/d1/c.txt").c_str());
    client->DeleteTargetFile(kIp, W(root + "/d1/c.txt").c_str());
    EXPECT_FALSE(fs::exists(root + "/d1/c.txt"));

    // Another link is receiving into a target: uploads into it get 32 and
    // downloads of it get class 6.
    const std::string held = root + "/held.bin";
    RecordOf heldRecord(held);
    const std::string src = local + "/src.bin";
    WriteFile(src, RandomBytes(3 * 131072, 3));
    {
        CTcpFileTransferClient other;
        journal.breakAfter = 1;
        try {
            other.FileTransferToTarget(kIp, W(src).c_str(), W(held).c_str());
        } catch (const CFileTransferProcess_Exception&) {
        }
    }
    // Broken after one chunk: incomplete, also under the relative spelling.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(heldRecord.path); }, 5000));
    expectError([&] { client->FileTransferFromTarget(kIp, W(held).c_str(), W(got).c_str()); }, 6, 1, -1,
                "download of a partly received file");
    expectError([&] { client->FileTransferFromTarget(kIp, u"held.bin", W(got).c_str()); }, 6, 1, -1,
                "download of a partly received file by its relative name");
}

// Many sessions of every operation, some broken in the middle, leave the
// process with the descriptors and threads it had, and the server with no
// connection held.
TEST_F(FileTransferFixture, RepeatedSessionsHoldNothingAfterwards) {
    const std::string src = local + "/src.bin", got = local + "/got.bin";
    WriteFile(src, RandomBytes(2 * 131072 + 5, 4));
    auto session = [&](int i) {
        const std::string dst = root + "/f" + std::to_string(i % 3) + ".bin";
        if (i % 4 == 3) {
            journal.breakAfter = 1;
            try {
                client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
            } catch (const CFileTransferProcess_Exception&) {
            }
            journal.breakAfter = -1;
        }
        client->FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
        client->FileTransferFromTarget(kIp, W(dst).c_str(), W(got).c_str());
        EXPECT_NE(0, client->CheckTargetFileExist(kIp, W(dst).c_str()));
        client->RenameTargetFile(kIp, W(dst).c_str(), W(root + "/moved.bin").c_str());
        client->DeleteTargetFile(kIp, W(root + "/moved.bin").c_str());
    };
    for (int i = 0; i < 5; ++i) session(i);
    const int held = server->GetConnectionCount();
    const zrtest::ResourceCounts base = zrtest::CountsOf();
    for (int i = 5; i < 65; ++i) session(i);
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
    EXPECT_TRUE(WaitFor([&] { return server->GetConnectionCount() <= held; }, 5000))
        << held << " -> " << server->GetConnectionCount();
}

TEST_F(FileTransferFixture, ATargetBeingReceivedIsRefusedWith32) {
    // A raw link opens a transfer into the target and holds it.
    class Raw : public CTcpWaitRetTranslate {
    public:
        ~Raw() { ReleaseSubClass_CTcpWaitRetTranslate(); }

    protected:
        void OnConnect() override {}
        void OnCloseConnect() override {}
        void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
        void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
    } raw;
    ASSERT_EQ(1, raw.ConnectTargetIP(kIp, server->GetListenPort(), 0, 0));
    const std::string target = root + "/busy.bin";
    RecordOf record(target);
    struct {
        FileTransferFileAttribute source;
        WCHAR target[260];
    } request{};
    request.source.Size = 1000;
    CFileTransferProcess::Copy_File_Path(request.source.FullPath, u"/x/source");
    CFileTransferProcess::Copy_File_Path(request.target, W(target).c_str());
    unsigned int id = 0;
    int msg = 0, len = 0;
    ASSERT_EQ(1, raw.SendStartPairPackMsg(id, FILE_TRANSFER_START_WRITE, &request, sizeof(request)));
    ASSERT_EQ(1, raw.WaitForRetPackMsg(id, msg, len));
    ASSERT_EQ(16, len);
    raw.ReleasePackMsgData(id);

    const std::string src = local + "/s.bin";
    WriteFile(src, RandomBytes(100, 4));
    try {
        client->FileTransferToTarget(kIp, W(src).c_str(), W(target).c_str());
        ADD_FAILURE() << "upload into a busy target succeeded";
    } catch (const CFileTransferProcess_Exception& e) {
        EXPECT_EQ(5, e.m_nClassCode);  // the upload wrapper reports every failure as a broken link
        EXPECT_EQ(32, e.m_nSysErrorCode);
    }
    const std::string got = local + "/g.bin";
    RecordOf gotRecord(got);
    try {
        client->FileTransferFromTarget(kIp, W(target).c_str(), W(got).c_str());
        ADD_FAILURE() << "download of a file being received succeeded";
    } catch (const CFileTransferProcess_Exception& e) {
        EXPECT_EQ(6, e.m_nClassCode);
    }
    raw.CloseConnect();
}

TEST_F(FileTransferFixture, PathsOutsideTheRootAreRefusedAndCreateNothing) {
    const std::string src = local + "/c.bin";
    WriteFile(src, RandomBytes(1000, 5));
    fs::create_symlink(outside, root + "/link");
    const std::vector<std::string> paths = {
        "..\\..\\x",
        "\\ControlerUserFile\\..\\x",
        root + "/../x",
        root + "\\..\\outside\\x",
        outside + "/x",
        "C:\\x",
        root + "/link/x",
        "link/x",
    };
    for (const std::string& p : paths) {
        try {
            client->FileTransferToTarget(kIp, W(src).c_str(), W(p).c_str());
            ADD_FAILURE() << p << ": upload accepted";
        } catch (const CFileTransferProcess_Exception& e) {
            EXPECT_NE(0, e.m_nSysErrorCode) << p;
        }
        // "C:\\x" is a relative name here, so its folder may be made inside the root.
        if (p != "C:\\x") {
            EXPECT_THROW(client->CreateTargetFolder(kIp, W(p + "dir").c_str()), CFileTransferProcess_Exception) << p;
        }
        EXPECT_EQ(0, client->CheckTargetFileExist(kIp, W(p).c_str())) << p;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(temp.path + "/x"));
    EXPECT_FALSE(fs::exists(temp.path + "/xdir"));

    WriteFile(outside + "/keep", {'k'});
    try {
        client->DeleteTargetFile(kIp, W(root + "/link/keep").c_str());
        ADD_FAILURE() << "delete through a link out of the root";
    } catch (const CFileTransferProcess_Exception& e) {
        EXPECT_EQ(4, e.m_nClassCode);
    }
    EXPECT_THROW(client->RenameTargetFile(kIp, W(outside + "/keep").c_str(), W(root + "/stolen").c_str()),
                 CFileTransferProcess_Exception);
    EXPECT_TRUE(fs::exists(outside + "/keep"));
    EXPECT_EQ(0, client->CheckTargetFileExist(kIp, u"/etc/passwd"));

    const std::string got = local + "/passwd";
    RecordOf gotRecord(got);
    try {
        client->FileTransferFromTarget(kIp, u"/etc/passwd", W(got).c_str());
        ADD_FAILURE() << "/etc/passwd was served";
    } catch (const CFileTransferProcess_Exception& e) {
        EXPECT_EQ(4, e.m_nClassCode);
        EXPECT_EQ(1, e.m_nSide);
    }
    EXPECT_FALSE(fs::exists(got));
}

TEST_F(FileTransferFixture, OneConnectionServesExistenceThenDeleteAndSharedMemoryWorks) {
    WriteFile(root + "/e.txt", {'e'});
    EXPECT_NE(0, client->CheckTargetFileExist(kIp, W(root + "/e.txt").c_str()));
    client->DeleteTargetFile(kIp, W(root + "/e.txt").c_str());
    EXPECT_EQ(1, journal.connections.load());  // counted before the connection runs
    EXPECT_FALSE(fs::exists(root + "/e.txt"));

    // An empty address: the shared-memory channel of the same port number.
    CTcpFileTransferClient shm;
    WriteFile(root + "/s.txt", {'s'});
    EXPECT_NE(0, shm.CheckTargetFileExist(u"", W(root + "/s.txt").c_str()));
    shm.DeleteTargetFile(u"", W(root + "/s.txt").c_str());
    EXPECT_FALSE(fs::exists(root + "/s.txt"));
}

TEST_F(FileTransferFixture, ARunningDeferredCloseEndsAndTheNextOperationConnectsAnew) {
    WriteFile(root + "/1", {'1'});
    WriteFile(root + "/2", {'2'});
    client->DeleteTargetFile(kIp, W(root + "/1").c_str());
    // The deferred close runs on the client's worker, holding the link (busy
    // with nothing left in the list: running, no longer queued).
    ASSERT_TRUE(WaitFor([&] { return client->GetDelayProcessFifoCount(0) == 1; }, 5000));
    EXPECT_EQ(1, client->BeConnect());
    client->DeleteTargetFile(kIp, W(root + "/2").c_str());
    EXPECT_EQ(2, journal.connections.load());

    // TerminateFileTransfer from another thread breaks a running download.
    const std::string src = local + "/t.bin";
    WriteFile(src, RandomBytes(64 * 131072, 8));
    client->FileTransferToTarget(kIp, W(src).c_str(), W(root + "/t.bin").c_str());
    RecordOf serverRecord(root + "/t.bin");
    const std::string got = local + "/got.bin";
    RecordOf gotRecord(got);
    journal.Clear();
    std::atomic<int> cls{-1};
    std::thread downloader([&] {
        try {
            client->FileTransferFromTarget(kIp, W(root + "/t.bin").c_str(), W(got).c_str());
            cls = 0;
        } catch (const CFileTransferProcess_Exception& e) {
            cls = e.m_nClassCode;
        }
    });
    // Terminate as soon as the download has its link (before or during the data).
    ASSERT_TRUE(WaitFor([&] { return client->BeConnect() == 1 || cls.load() >= 0; }, 5000));
    client->TerminateFileTransfer();
    downloader.join();
    EXPECT_TRUE(cls.load() == 5 || cls.load() == 0) << cls.load();
    // The client keeps working afterwards.
    EXPECT_NE(0, client->CheckTargetFileExist(kIp, W(root + "/t.bin").c_str()));
}

TEST_F(FileTransferFixture, ElevenConnectionsAreHeldTheTwelfthIsClosed) {
    std::vector<int> fds;
    for (int i = 0; i < 11; ++i) fds.push_back(nettest::ConnectRaw(static_cast<int>(server->GetListenPort())));
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectionCount() == 11; }, 5000));
    const int twelfth = nettest::ConnectRaw(static_cast<int>(server->GetListenPort()));
    ASSERT_GE(twelfth, 0);
    timeval tv{5, 0};
    ::setsockopt(twelfth, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char c;
    EXPECT_EQ(0, ::recv(twelfth, &c, 1, 0));  // closed at once
    EXPECT_EQ(11, server->GetConnectionCount());
    ::close(twelfth);
    for (int fd : fds) ::close(fd);
}

TEST_F(FileTransferFixture, ConnectFailuresNameTheOperationAndTheAddress) {
    FileTransferSettings settings = GetFileTransferSettings();
    settings.Port = static_cast<unsigned>(nettest::FreePort());
    SetFileTransferSettings(settings);
    try {
        client->FileTransferToTarget(kIp, u"/a", u"/b");
        ADD_FAILURE();
    } catch (const CTcpFileTransferClient_Exception& e) {
        EXPECT_EQ(0, e.m_nCode);
        EXPECT_EQ(CString(u"执行 CTcpFileTransferClient::FileTransferToTarget 发生错误，无法连接 IP：127.0.0.1 的服务器"),
                  e.m_strMessage);
    }
    try {
        client->DeleteTargetFile(kIp, u"/a");
        ADD_FAILURE();
    } catch (const CTcpFileTransferClient_Exception& e) {
        EXPECT_EQ(0, e.m_nCode);
        EXPECT_TRUE(e.m_strMessage.IsEmpty());
    }
    // Paths of more than 259 characters are refused before anything is sent.
    settings.Port = server->GetListenPort();
    SetFileTransferSettings(settings);
    const std::u16string longPath(300, u'a');
    try {
        client->DeleteTargetFile(kIp, longPath.c_str());
        ADD_FAILURE();
    } catch (const CFileTransferProcess_Exception& e) {
        EXPECT_EQ(7, e.m_nClassCode);
        EXPECT_EQ(206, e.m_nSysErrorCode);
    }
}

TEST(FileTransferDefaults, TheSystemsOwnUserFilePathsReachTheDefaultRoot) {
    // Default settings but a free port: the root is the program folder's
    // "ControlerUserFile", the folder "\\ControlerUserFile\\..." names.
    const auto server = ServeOnFreePort("");
    ASSERT_NE(server, nullptr);
    TempFolder temp;
    const std::string src = temp.path + "/user.bin";
    WriteFile(src, RandomBytes(1000, 9));
    const std::u16string name = u"\\ControlerUserFile\\zr_ft_" + W(std::to_string(::getpid())) + u".bin";
    CString local;
    CFileTransferProcess().GetLocalFilePath(local, name.c_str());
    RecordOf record(local.ToUtf8());
    CTcpFileTransferClient client;
    client.FileTransferToTarget(kIp, W(src).c_str(), name.c_str());
    EXPECT_TRUE(ReadFile(local.ToUtf8()) == ReadFile(src));
    EXPECT_NE(0, client.CheckTargetFileExist(kIp, name.c_str()));
    client.DeleteTargetFile(kIp, name.c_str());
    EXPECT_FALSE(fs::exists(local.ToUtf8()));
}

// An upload's files in a folder of their own: a source of size random bytes
// (seeded) and its target below the server's root folder.
struct Upload {
    Upload(size_t size, unsigned seed) {
        made = ::mkdir(root.c_str(), 0700) == 0;
        WriteFile(src, RandomBytes(size, seed));
    }
    TempFolder temp;
    const std::string root = temp.path + "/root", src = temp.path + "/big.bin", dst = root + "/big.bin";
    bool made = false;
};

// A server whose disk fills during an upload (a small tmpfs in a private
// mount namespace): the upload fails at the client, never ends as if the
// file had arrived.
TEST(FileTransferFullDisk, AnUploadToAFullDiskFailsAtTheClient) {
    const Upload upload(1024 * 1024, 4);
    ASSERT_TRUE(upload.made);
    const std::string &root = upload.root, &src = upload.src, &dst = upload.dst;
    RecordOf record(dst);
    const int r = zrtest::RunOnFullFileSystem(
        root, nullptr,
        [&]() -> int {
            const auto server = ServeOnFreePort(root);
            if (server == nullptr) return 2;
            CTcpFileTransferClient client;
            // Room for a part of the file only: 128 KiB freed of the full disk.
            if (::truncate((root + "/fill").c_str(), (1024 - 128 - 8) * 1024) != 0) return 5;
            try {
                client.FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
            } catch (const CFileTransferProcess_Exception& e) {
                return e.m_nClassCode == FILE_TRANSFER_LINK_BROKEN ? 0 : 6;  // the user-file calls give 0
            }
            return ReadFile(dst) == ReadFile(src) ? 4 : 3;  // 3: reported as arrived, but it did not
        },
        "1m");
    if (r == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(r, 0);
}

// The same for a download whose local disk fills: it fails at the client
// (the call does not return as if the file had arrived), and the server
// goes on serving.
TEST(FileTransferFullDisk, ADownloadToAFullLocalDiskFailsAtTheClient) {
    TempFolder temp;
    const std::string root = temp.path + "/root", local = temp.path + "/local";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(local.c_str(), 0700), 0);
    const std::string src = root + "/big.bin", dst = local + "/big.bin";
    WriteFile(src, RandomBytes(1024 * 1024, 5));
    RecordOf record(dst);
    const int r = zrtest::RunOnFullFileSystem(
        local, nullptr,
        [&]() -> int {
            const auto server = ServeOnFreePort(root);
            if (server == nullptr) return 2;
            if (::truncate((local + "/fill").c_str(), (1024 - 128 - 8) * 1024) != 0) return 5;
            CTcpFileTransferClient client;
            try {
                client.FileTransferFromTarget(kIp, W(src).c_str(), W(dst).c_str());
                return ReadFile(dst) == ReadFile(src) ? 4 : 3;  // 3: reported as arrived, but it did not
            } catch (const CFileTransferProcess_Exception& e) {
                if (e.m_nClassCode != FILE_TRANSFER_LINK_BROKEN) return 6;
            }
            ::unlink((local + "/fill").c_str());
            CTcpFileTransferClient again;
            again.FileTransferFromTarget(kIp, W(src).c_str(), W(dst).c_str());
            return ReadFile(dst) == ReadFile(src) ? 0 : 7;
        },
        "1m");
    if (r == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(r, 0);
}

// A server whose medium takes the bytes but fails their flush to the disk
// (or the close): the upload fails at the client instead of being answered
// as arrived, and a later upload sends the file again in full rather than
// taking it as already there. A source whose read fails half-way fails the
// upload too.
TEST(FileTransferWornDisk, AnUploadWhoseFlushOrReadFailsFailsAtTheClient) {
    const Upload upload(256 * 1024, 6);
    ASSERT_TRUE(upload.made);
    const std::string &root = upload.root, &src = upload.src, &dst = upload.dst;
    RecordOf record(dst);
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
    } cases[] = {
        {"fsync", zrtest::FsyncFails(root)},
        {"close", zrtest::CloseFails(root)},
        {"source read", zrtest::ReadFailsFrom(src, 100000)},
    };
    for (const auto& c : cases) {
        ::unlink(dst.c_str());
        ::unlink(record.path.c_str());
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            const auto server = ServeOnFreePort(root);
            if (server == nullptr) return 2;
            try {
                CTcpFileTransferClient client;
                client.FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
                return 3;  // reported as arrived
            } catch (const CFileTransferProcess_Exception& e) {
                if (e.m_nClassCode != FILE_TRANSFER_LINK_BROKEN) return 4;
            }
            if (zrtest::StorageFaultsGiven() == 0) return 5;
            zrtest::SetStorageFaultsArmed(false);
            if (!zrtest::WaitUntil([&] { return record.Released(); }, 10000)) return 6;
            if (c.faults.fsyncFails || c.faults.closeFails) {
                // What the failed flush left: bytes that never reached the
                // disk (zeros here), with the file's size and times as they were.
                struct stat st {};
                if (::stat(dst.c_str(), &st) != 0) return 7;
                WriteFile(dst, std::vector<char>(static_cast<size_t>(st.st_size), '\0'));
                const timespec times[2] = {st.st_atim, st.st_mtim};
                if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) return 8;
            }
            // The same upload once the medium works sends every byte again:
            // the record of the failed one does not count them as arrived.
            CTcpFileTransferClient again;
            again.FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
            return ReadFile(dst) == ReadFile(src) ? 0 : 9;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
    }
}

// ---- admission ----

class FileTransferAdmission : public FileTransferFixture {
protected:
    void ConfigureSettings(FileTransferSettings& settings) override { settings.AdmittedPeers.Add(CString(u"127.0.0.2")); }
};

TEST_F(FileTransferAdmission, OnlyAdmittedPeersAreHeld) {
    EXPECT_ANY_THROW(client->CheckTargetFileExist(kIp, W(root).c_str()));
    EXPECT_EQ(0, server->GetAcceptedCount());

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server->GetListenPort()));
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    EXPECT_TRUE(WaitFor([&] { return server->GetAcceptedCount() == 1 && server->GetConnectionCount() == 1; }, 5000));
    ::close(fd);

    EXPECT_EQ(1, IsFileTransferPeerAdmitted(CString(u"127.0.0.2")));
    EXPECT_EQ(0, IsFileTransferPeerAdmitted(CString(u"127.0.0.1")));
    FileTransferSettings settings = GetFileTransferSettings();
    settings.AdmittedPeers.SetArraySize(0);
    settings.AdmittedPeers.Add(CString(u"10.1.0.0/16"));
    SetFileTransferSettings(settings);
    EXPECT_EQ(1, IsFileTransferPeerAdmitted(CString(u"10.1.200.3")));
    EXPECT_EQ(0, IsFileTransferPeerAdmitted(CString(u"10.2.0.1")));
    EXPECT_EQ(0, IsFileTransferPeerAdmitted(CString(u"not an address")));
}

// ---- bad peers and roles, on an in-memory link ----

namespace {

// A link that records what the engine answers and whether it closed.
class FakeLink : public ICWaitRetTranslate {
public:
    struct Sent {
        unsigned int queueId;
        int msg;
        std::vector<char> data;
    };
    std::vector<Sent> replies, normals, requests;
    bool closed = false;

    // A request is recorded, then the link reports it broken.
    int SendStartPairPackMsg(unsigned int&, int msg, const void* data, int len) override {
        requests.push_back({0, msg, Bytes(data, len)});
        return 0;
    }
    int SendStartPairPackMsgWritten(unsigned int&, int, int, DataWriter, void*) override { return 0; }
    int SendRetPairPackMsgWritten(unsigned int queueId, int msg, int len, DataWriter writer, void* context) override {
        std::vector<char> data(static_cast<size_t>(len));
        if (len && !writer(context, reinterpret_cast<unsigned char*>(data.data()), len)) return 0;
        return SendRetPairPackMsg(queueId, msg, data.data(), len);
    }
    int WaitForRetPackMsg(unsigned int, int&, int&) override { return 0; }
    int CheckForRetPackMsg(unsigned int, int&, int&) override { return 0; }
    void* GetRetPackMsgData(unsigned int) override { return nullptr; }
    void ReleasePackMsgData(unsigned int) override {}
    int SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) override {
        replies.push_back({queueId, msg, Bytes(data, len)});
        return 1;
    }
    int SendNormalPackMsg(int msg, const void* data, int len) override {
        normals.push_back({0, msg, Bytes(data, len)});
        return 1;
    }
    int Check_Connection_Validate_CWaitRetTranslate() override { return closed ? 0 : 1; }
    void CloseConnection() override { closed = true; }
    int32_t LastInt() const {
        int32_t v = 0;
        if (!replies.empty() && replies.back().data.size() >= 4) std::memcpy(&v, replies.back().data.data(), 4);
        return v;
    }

private:
    static std::vector<char> Bytes(const void* data, int len) {
        return len > 0 ? std::vector<char>(static_cast<const char*>(data), static_cast<const char*>(data) + len)
                       : std::vector<char>();
    }
};

struct StartWrite {
    FileTransferFileAttribute source;
    WCHAR target[260];
};

StartWrite MakeStartWrite(const std::string& target, uint64_t size) {
    StartWrite request{};
    request.source.Size = size;
    CFileTransferProcess::Copy_File_Path(request.source.FullPath, u"/peer/source");
    CFileTransferProcess::Copy_File_Path(request.target, W(target).c_str());
    return request;
}

}  // namespace

TEST(FileTransferPeers, ProtocolBreachesCloseOnlyThatLink) {
    TempFolder temp;
    const std::string root = temp.path + "/root";
    fs::create_directories(root);
    const std::string target = root + "/t.bin";
    RecordOf record(target);

    struct Case {
        const char* what;
        std::function<void(CFileTransferProcess&, FakeLink&)> send;
    };
    char twelve[12] = {};
    std::vector<char> unterminated(520, 'a');
    const std::vector<Case> cases = {
        {"rename with 12 bytes",
         [&](CFileTransferProcess& e, FakeLink& l) { e.C_OnRecvFromMasterSpecialPackMsg(&l, 1, 9, twelve, 12); }},
        {"data before any start-write",
         [&](CFileTransferProcess& e, FakeLink& l) { e.C_OnRecvFromMasterStanderPackMsg(&l, 2, twelve, 12); }},
        {"request id 4",
         [&](CFileTransferProcess& e, FakeLink& l) { e.C_OnRecvFromMasterSpecialPackMsg(&l, 1, 4, nullptr, 0); }},
        {"normal id 6 to a server",
         [&](CFileTransferProcess& e, FakeLink& l) { e.C_OnRecvFromMasterStanderPackMsg(&l, 6, twelve, 8); }},
        {"path without terminator",
         [&](CFileTransferProcess& e, FakeLink& l) {
             e.C_OnRecvFromMasterSpecialPackMsg(&l, 1, 13, unterminated.data(), 520);
         }},
        {"more data than announced",
         [&](CFileTransferProcess& e, FakeLink& l) {
             StartWrite request = MakeStartWrite(target, 10);
             e.C_OnRecvFromMasterSpecialPackMsg(&l, 1, 0, &request, sizeof(request));
             ASSERT_FALSE(l.closed);
             e.C_OnRecvFromMasterStanderPackMsg(&l, 2, twelve, 8);
             ASSERT_FALSE(l.closed);
             e.C_OnRecvFromMasterStanderPackMsg(&l, 2, twelve, 8);
         }},
        {"finish before all bytes",
         [&](CFileTransferProcess& e, FakeLink& l) {
             StartWrite request = MakeStartWrite(target, 10);
             e.C_OnRecvFromMasterSpecialPackMsg(&l, 1, 0, &request, sizeof(request));
             e.C_OnRecvFromMasterSpecialPackMsg(&l, 2, 3, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        const int refusedBefore = CFileTransferProcess::GetRefusedLinkCount();
        CFileTransferProcess engine;
        engine.SetConfinementRoot(CString(W(root)));
        FakeLink link;
        c.send(engine, link);
        EXPECT_TRUE(link.closed) << c.what;
        EXPECT_EQ(refusedBefore + 1, CFileTransferProcess::GetRefusedLinkCount()) << c.what;
        EXPECT_FALSE(CFileTransferProcess::GetLastRefusalText().IsEmpty()) << c.what;
        engine.OnFileTransferConnectClose();
        // A closed link's later messages are dropped unanswered.
        const size_t replies = link.replies.size();
        engine.C_OnRecvFromMasterSpecialPackMsg(&link, 9, 13, unterminated.data(), 520);
        EXPECT_EQ(replies, link.replies.size()) << c.what;
    }
    // What arrived before the breach is kept: 8 bytes written and recorded.
    std::vector<char> r = ReadFile(record.path);
    ASSERT_EQ(1152u, r.size());
}

namespace {

// Leaves a pattern in the stack below the caller's frame, where the frames of
// its next calls will lie.
__attribute__((noinline)) void StainStack(unsigned char pattern) {
    volatile unsigned char area[64 * 1024];
    for (size_t i = 0; i < sizeof(area); ++i) area[i] = pattern;
}

// A path field as the wire carries it: the path, then zeros to the end.
std::vector<char> PathField(const WCHAR* path) {
    std::vector<char> field(kFileTransferPathUnits * sizeof(WCHAR), 0);
    int n = 0;
    while (path[n]) ++n;
    std::memcpy(field.data(), path, static_cast<size_t>(n) * sizeof(WCHAR));
    return field;
}

std::vector<char> Fields(std::initializer_list<const WCHAR*> paths) {
    std::vector<char> out;
    for (const WCHAR* p : paths) {
        const std::vector<char> f = PathField(p);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

}  // namespace

// The path fields of a client's requests carry zeros past each path, whatever
// the stack held before: a peer sees the same bytes for the same request.
TEST(FileTransferPeers, RequestsCarryZerosPastTheirPaths) {
    TempFolder temp;
    const std::string localFile = temp.path + "/local.bin";
    WriteFile(localFile, {'a', 'b', 'c'});
    const std::u16string local = W(localFile), other = W(temp.path + "/other.bin");
    for (unsigned char pattern : {0x00, 0xA5, 0x5A}) {
        CFileTransferProcess engine;
        engine.SetConfinementRoot(CString());
        FakeLink link;
        link.closed = true;  // a download's wait ends at once
        const auto quietly = [&](const std::function<void()>& call) {
            StainStack(pattern);
            try {
                call();
            } catch (const CFileTransferProcess_Exception&) {
            }
        };
        quietly([&] { engine.DeleteTargetFile(&link, u"/t/a"); });
        quietly([&] { engine.CreateTargetFolder(&link, u"/t/dir"); });
        quietly([&] { engine.CheckTargetFileExist(&link, u"/t/b"); });
        quietly([&] { engine.RenameTargetFile(&link, u"/t/a", u"/t/bb"); });
        quietly([&] { engine.FileTransferToTarget_Internal(&link, local.c_str(), u"/t/up"); });
        quietly([&] { engine.FileTransferFromTarget(&link, u"/t/down", other.c_str()); });
        ASSERT_EQ(5u, link.requests.size());
        EXPECT_EQ(PathField(u"/t/a"), link.requests[0].data) << "delete, stack " << int(pattern);
        EXPECT_EQ(PathField(u"/t/dir"), link.requests[1].data) << "create folder, stack " << int(pattern);
        EXPECT_EQ(PathField(u"/t/b"), link.requests[2].data) << "exists, stack " << int(pattern);
        EXPECT_EQ(Fields({u"/t/a", u"/t/bb"}), link.requests[3].data) << "rename, stack " << int(pattern);
        const std::vector<char>& start = link.requests[4].data;
        ASSERT_EQ(1088u, start.size());
        EXPECT_EQ(PathField(u"/t/up"), std::vector<char>(start.begin() + sizeof(FileTransferFileAttribute), start.end()))
            << "start-write, stack " << int(pattern);
        ASSERT_EQ(1u, link.normals.size());
        EXPECT_EQ(Fields({other.c_str(), u"/t/down"}), link.normals[0].data) << "download, stack " << int(pattern);
    }
}

TEST(FileTransferPeers, AClientActsOnlyForItsOwnDownload) {
    TempFolder temp;
    const std::string victim = temp.path + "/victim.txt";
    WriteFile(victim, {'v'});
    CFileTransferProcess engine;
    engine.SetClientRole();
    engine.SetConfinementRoot(CString());
    WCHAR field[2][260] = {};
    CFileTransferProcess::Copy_File_Path(field[0], W(victim).c_str());
    CFileTransferProcess::Copy_File_Path(field[1], W(temp.path + "/moved").c_str());

    struct Case {
        int msg, length, answer;
    } cases[] = {{7, 520, 5}, {9, 1040, 5}, {11, 520, -1}, {13, 520, 0}};
    for (const Case& c : cases) {
        FakeLink link;
        engine.C_OnRecvFromMasterSpecialPackMsg(&link, 3, c.msg, field, c.length);
        ASSERT_EQ(1u, link.replies.size()) << c.msg;
        EXPECT_EQ(c.msg + 1, link.replies[0].msg);
        EXPECT_EQ(c.answer, link.LastInt()) << c.msg;
        EXPECT_FALSE(link.closed);
    }
    EXPECT_EQ(std::vector<char>{'v'}, ReadFile(victim));
    EXPECT_FALSE(fs::exists(temp.path + "/moved"));

    // A start-write for a file it did not ask for closes the link.
    FakeLink link;
    StartWrite request = MakeStartWrite(victim, 1);
    engine.C_OnRecvFromMasterSpecialPackMsg(&link, 3, 0, &request, sizeof(request));
    EXPECT_TRUE(link.closed);
    EXPECT_TRUE(link.replies.empty());
    EXPECT_EQ(std::vector<char>{'v'}, ReadFile(victim));
    // So does a download request.
    FakeLink link2;
    engine.C_OnRecvFromMasterStanderPackMsg(&link2, 5, field, 1040);
    EXPECT_TRUE(link2.closed);
}

namespace {

// A receiving peer that answers every start-write with offset 0 and every
// finish as done, whatever arrived (it counts the data bytes): the sender
// alone must tell a failed read from the end of its file.
class PeerTakingAnyFinish : public FakeLink {
public:
    size_t dataBytes = 0;
    bool finished = false;

    int SendStartPairPackMsg(unsigned int& queueId, int msg, const void*, int) override {
        queueId = ++m_nQueue;
        m_nLast = msg;
        return 1;
    }
    int WaitForRetPackMsg(unsigned int, int& replyId, int& replyLength) override {
        if (m_nLast == FILE_TRANSFER_START_WRITE) {
            replyId = FILE_TRANSFER_START_WRITE_RET;
            replyLength = sizeof(m_cStart);
        } else {
            finished = m_nLast == FILE_TRANSFER_FINISH;
            replyId = FILE_TRANSFER_FINISH_RET;
            replyLength = 0;
        }
        return 1;
    }
    void* GetRetPackMsgData(unsigned int) override { return &m_cStart; }
    int SendNormalPackMsg(int msg, const void*, int len) override {
        if (msg == FILE_TRANSFER_DATA) dataBytes += static_cast<size_t>(len);
        return 1;
    }

private:
    unsigned int m_nQueue = 0;
    int m_nLast = 0;
    FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct m_cStart{};
};

}  // namespace

// An upload whose source fails to read part way (an I/O error) fails with
// the read's error and sends no finish, even to a peer that would take a
// short file as whole; read back a few bytes at a time, every byte is sent.
TEST(FileTransferWornDisk, AnUploadWhoseSourceFailsToReadSendsNoFinish) {
    TempFolder temp;
    const std::string src = temp.path + "/src.bin";
    WriteFile(src, RandomBytes(300000, 8));
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
        bool whole;
    } cases[] = {
        {"read error", zrtest::ReadFailsFrom(src, 200000), false},
        {"read error at the start", zrtest::ReadFailsFrom(src, 0), false},
        {"short reads", zrtest::ShortReads(src, 1000), true},
    };
    for (const auto& c : cases) {
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CFileTransferProcess engine;
            engine.SetConfinementRoot(CString(W(temp.path)));
            PeerTakingAnyFinish peer;
            try {
                engine.FileTransferToTarget_Internal(&peer, W(src).c_str(), u"/peer/target.bin");
                if (!c.whole) return 1;  // a short file reported as sent
            } catch (const CFileTransferProcess_Exception& e) {
                if (c.whole) return 2;
                if (e.m_nClassCode != FILE_TRANSFER_OTHER || e.m_nSide != 0) return 3;
                if (peer.finished) return 4;
            }
            // The whole chunks before the failing one went out.
            const size_t sent = c.whole ? 300000u : static_cast<size_t>(c.faults.readFailsFrom / kFileTransferChunk) * kFileTransferChunk;
            if (peer.dataBytes != sent) return 5;
            return zrtest::StorageFaultsGiven() > 0 ? 0 : 6;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
    }
}

namespace {

// The start offset the engine answers to a start-write of source to target
// (-2 when it gave no reply 1).
int64_t StartWriteOffset(CFileTransferProcess& engine, FakeLink& link, const FileTransferFileAttribute& source,
                         const std::string& target) {
    StartWrite request{};
    request.source = source;
    CFileTransferProcess::Copy_File_Path(request.target, W(target).c_str());
    const size_t before = link.replies.size();
    engine.C_OnRecvFromMasterSpecialPackMsg(&link, 1, FILE_TRANSFER_START_WRITE, &request, sizeof(request));
    if (link.replies.size() != before + 1 || link.replies.back().data.size() != 16) return -2;
    int64_t offset = 0;
    std::memcpy(&offset, link.replies.back().data.data(), sizeof(offset));
    return offset;
}

// A transfer that breaks: a start-write, count bytes of data, then the link
// closes and the record is saved; between the data and the close runs
// beforeClose (may be empty). The start offset it was given.
int64_t BreakAfter(CFileTransferProcess& engine, const FileTransferFileAttribute& source, const std::string& target,
                   int count, const std::function<void()>& beforeClose = nullptr) {
    FakeLink link;
    const int64_t offset = StartWriteOffset(engine, link, source, target);
    std::vector<char> bytes(static_cast<size_t>(count), 'x');
    engine.C_OnRecvFromMasterStanderPackMsg(&link, FILE_TRANSFER_DATA, bytes.data(), count);
    if (beforeClose) beforeClose();
    engine.OnFileTransferConnectClose();
    return offset;
}

// The attributes a sender gives a source of size bytes last written at t.
FileTransferFileAttribute SourceWrittenAt(time_t t, uint64_t size) {
    CFileStatus status;
    status.m_mtime = status.m_ctime = t;
    status.m_size = size;
    status.m_szFullName = u"/peer/source";
    FileTransferFileAttribute attribute{};
    EXPECT_EQ(1, CFileTransferProcess::GetFileTransferFileAtribute(status, attribute));
    return attribute;
}

void SetWriteTime(const std::string& path, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

}  // namespace

// A resume record that reads well once and fails when it is read again: the
// start offset is the count of the record the resume was decided on, never
// one left in memory by the engine's previous transfer.
TEST(FileTransferWornDisk, AStartWriteTakesTheRecordItChecked) {
    TempFolder temp;
    const std::string a = temp.path + "/a.bin", b = temp.path + "/b.bin";
    RecordOf recordA(a), recordB(b);
    const FileTransferFileAttribute source = SourceWrittenAt(1700000000, 10);
    const int r = zrtest::RunWithStorageFaults(
        zrtest::ReadsFailAfter(recordA.path, 1),
        [&] {
            CFileTransferProcess first;
            first.SetConfinementRoot(CString(W(temp.path)));
            BreakAfter(first, source, a, 3);
        },
        [&]() -> int {
            zrtest::SetStorageFaultsArmed(false);
            CFileTransferProcess engine;
            engine.SetConfinementRoot(CString(W(temp.path)));
            if (BreakAfter(engine, source, b, 7) != 0) return 1;
            zrtest::SetStorageFaultsArmed(true);
            FakeLink link;
            const int64_t offset = StartWriteOffset(engine, link, source, a);
            if (offset == 7) return 2;  // the previous transfer's count
            return offset == 3 ? 0 : 3;
        });
    if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r, 0);
}

// A record whose check fails (changed, or left unsealed by a receiver that
// died), whose count exceeds the announced size, or whose target was written
// since restarts the transfer at 0: the bytes it counts are not known to be
// in the file.
TEST(FileTransferRecords, ARecordThatFailsItsCheckOrCountsTooMuchRestartsAtZero) {
    const struct {
        const char* what;
        uint64_t written;
        bool reseal, touch, longer;
        int64_t offset;
    } cases[] = {
        {"the record as saved", 4, true, false, false, 4},
        {"a count changed under its check", 6, false, false, false, 0},
        {"a sealed count beyond the size", 11, true, false, false, 0},
        {"the target written since the break", 4, true, true, false, 0},
        {"a record file with bytes behind the record", 4, true, false, true, 0},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string a = temp.path + "/a.bin";
        RecordOf record(a);
        const FileTransferFileAttribute source = SourceWrittenAt(1700000000, 10);
        CFileTransferProcess engine;
        engine.SetConfinementRoot(CString(W(temp.path)));
        ASSERT_EQ(BreakAfter(engine, source, a, 4), 0) << c.what;
        std::vector<char> bytes = ReadFile(record.path);
        FileTransferResumeRecord saved;
        ASSERT_EQ(bytes.size(), sizeof(saved)) << c.what;
        std::memcpy(&saved, bytes.data(), sizeof(saved));
        ASSERT_EQ(saved.Written, 4u) << c.what;
        saved.Written = c.written;
        if (c.reseal) saved.Crc = CFileTransferProcess::RecordCrc(1, &saved, offsetof(FileTransferResumeRecord, Crc));
        std::memcpy(bytes.data(), &saved, sizeof(saved));
        if (c.longer) bytes.push_back('x');
        WriteFile(record.path, bytes);
        if (c.touch) SetWriteTime(a, 1700003600);
        FakeLink link;
        EXPECT_EQ(StartWriteOffset(engine, link, source, a), c.offset) << c.what;
    }
}

// A download whose source's record cannot be read (an I/O error) reports the
// read's class, not "incomplete": nothing says the file is partly received.
// A record that reads but fails its check still reports "incomplete".
TEST(FileTransferWornDisk, ADownloadWhoseRecordFailsToReadReportsTheReadError) {
    TempFolder temp;
    const std::string root = temp.path + "/root", local = temp.path + "/local";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(local.c_str(), 0700), 0);
    const std::string src = root + "/s.bin", dst = local + "/s.bin";
    WriteFile(src, RandomBytes(1000, 11));
    RecordOf record(src), localRecord(dst);
    WriteFile(record.path, std::vector<char>(kFileTransferRecordSize, '\0'));
    const struct {
        const char* name;
        long long readFailsFrom;
        int expected;
    } cases[] = {
        {"record read fails", 0, FILE_TRANSFER_OTHER},
        {"record reads, check fails", kFileTransferRecordSize, FILE_TRANSFER_INCOMPLETE},
    };
    for (const auto& c : cases) {
        const int r = zrtest::RunWithStorageFaults(zrtest::ReadFailsFrom(record.path, c.readFailsFrom), nullptr,
                                                   [&]() -> int {
                                                       const auto server = ServeOnFreePort(root);
                                                       if (server == nullptr) return 100;
                                                       try {
                                                           CTcpFileTransferClient client;
                                                           client.FileTransferFromTarget(kIp, W(src).c_str(),
                                                                                         W(dst).c_str());
                                                           return 101;  // sent
                                                       } catch (const CFileTransferProcess_Exception& e) {
                                                           return e.m_nClassCode;
                                                       }
                                                   });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

// Local stamps in the hour that repeats at the end of summer time (02:00 to
// 03:00 twice): a source or a target written again an hour later carries
// the same stamp as before, so a record with such a stamp never resumes (the
// transfer starts at 0) rather than continuing on bytes that changed. The
// same break outside that hour resumes.
TEST(FileTransferRecords, StampsOfTheRepeatedHourNeverResume) {
    TempFolder temp;
    const std::string target = temp.path + "/t.bin";
    RecordOf record(target);
    const time_t repeated = 1792888200;  // 2026-10-25 02:30 summer time in Berlin; an hour later 02:30 again
    const time_t july = 1784109600;
    const struct {
        const char* name;
        time_t sourceBefore, sourceAfter, targetBefore, targetAfter;  // target 0: left as it is
        int64_t expected;
    } cases[] = {
        {"source written again an hour later", repeated, repeated + 3600, 0, 0, 0},
        {"target written again an hour later", july, july, repeated, repeated + 3600, 0},
        {"outside that hour, unchanged", july, july, july, 0, 4},
    };
    struct BerlinTime {
        struct Retake {
            ~Retake() { ::tzset(); }  // once TZ is back: the zone the process had
        } retake;
        zrtest::ScopedEnv zone{"TZ", "Europe/Berlin"};
        BerlinTime() { ::tzset(); }
    };
    const BerlinTime berlin;
    tm first{}, second{};
    const time_t later = repeated + 3600;
    ASSERT_NE(nullptr, ::localtime_r(&repeated, &first));
    ASSERT_NE(nullptr, ::localtime_r(&later, &second));
    if (first.tm_hour != second.tm_hour) GTEST_SKIP() << "the zone Europe/Berlin is not installed here";
    for (const auto& c : cases) {
        ::unlink(target.c_str());
        ::unlink(record.path.c_str());
        CFileTransferProcess engine;
        engine.SetConfinementRoot(CString(W(temp.path)));
        ASSERT_EQ(0, BreakAfter(engine, SourceWrittenAt(c.sourceBefore, 10), target, 4, [&] {
            if (c.targetBefore) SetWriteTime(target, c.targetBefore);
        })) << c.name;
        if (c.targetAfter) {
            WriteFile(target, std::vector<char>(10, 'y'));
            SetWriteTime(target, c.targetAfter);
        }
        FakeLink link;
        EXPECT_EQ(c.expected, StartWriteOffset(engine, link, SourceWrittenAt(c.sourceAfter, 10), target)) << c.name;
        engine.OnFileTransferConnectClose();
    }
}

// The second process of the test below: downloads requested while the
// process has no address space left for a download's thread.
TEST(FileTransferNoThreadChild, DownloadsAreAnswered) {
    if (std::getenv("ZR_FT_NO_THREAD_CHILD") == nullptr) GTEST_SKIP() << "run by FileTransferPeers.ADownloadWithoutAThreadIsAnswered";
    TempFolder temp;
    const std::string source = temp.path + "/s.txt";
    WriteFile(source, {'s'});
    CFileTransferProcess engine;
    engine.SetConfinementRoot(CString());
    WCHAR field[2][260] = {};
    CFileTransferProcess::Copy_File_Path(field[0], W(temp.path + "/d.txt").c_str());
    CFileTransferProcess::Copy_File_Path(field[1], W(source).c_str());
    // Twice: the first refusal leaves no download counted as running.
    for (int round = 0; round < 2; ++round) {
        FakeLink link;
        {
            zrtest::AddressLimit limit(256u << 10);
            ASSERT_TRUE(limit.set());
            engine.C_OnRecvFromMasterStanderPackMsg(&link, FILE_TRANSFER_DOWNLOAD, field, sizeof(field));
        }
        ASSERT_EQ(1u, link.normals.size()) << round;
        EXPECT_EQ(FILE_TRANSFER_DOWNLOAD_RESULT, link.normals[0].msg) << round;
        int32_t result[2] = {};
        ASSERT_EQ(sizeof(result), link.normals[0].data.size()) << round;
        std::memcpy(result, link.normals[0].data.data(), sizeof(result));
        EXPECT_EQ(FILE_TRANSFER_OTHER, result[0]) << round;
        EXPECT_FALSE(link.closed) << round;
    }
}

// A download whose thread the system refuses is answered with a failed
// result (the requester does not wait), and the process goes on.
TEST(FileTransferPeers, ADownloadWithoutAThreadIsAnswered) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = nettest::SpawnSelf("FileTransferNoThreadChild.DownloadsAreAnswered",
                                           {"ZR_FT_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, nettest::WaitChild(child, 30000));
}

// The second process of the test below: a file-transfer server built with
// no address space left for its accept threads.
TEST(FileTransferRefusedListenChild, ConstructsAgain) {
    if (std::getenv("ZR_FT_REFUSED_LISTEN_CHILD") == nullptr)
        GTEST_SKIP() << "run by FileTransferPeers.AServerWhoseThreadsAreRefusedLetsTheRefusalOut";
    TempFolder temp;
    SetMessageBoxCapture(true);  // the report a refused thread raises
    FileTransferSettings settings;
    settings.Port = 0;
    settings.RootFolder = CString(W(temp.path));
    SetFileTransferSettings(settings);
    bool refused = false;
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        refused = nettest::RefusalLeaves([] { CTcpFileTransferServer server; });
    }
    EXPECT_TRUE(refused) << "the refusal did not reach the caller";
    // Nothing of it is held: a server built next listens and serves.
    WriteFile(temp.path + "/f", {'1'});
    std::unique_ptr<CTcpFileTransferServer> server = ServeOnFreePort(temp.path);
    ASSERT_TRUE(server);
    CTcpFileTransferClient client;
    EXPECT_NE(0, client.CheckTargetFileExist(kIp, W(temp.path + "/f").c_str()));
    SetMessageBoxCapture(false);
}

// A file-transfer server whose accept threads the system refuses while it
// is built lets the refusal out with its listener released, instead of
// ending the process from the destructor of a server still listening.
TEST(FileTransferPeers, AServerWhoseThreadsAreRefusedLetsTheRefusalOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = nettest::SpawnSelf("FileTransferRefusedListenChild.ConstructsAgain",
                                           {"ZR_FT_REFUSED_LISTEN_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, nettest::WaitChild(child, 30000));
}

TEST_F(FileTransferFixture, ABadPeerLosesOnlyItsLinkAndNewClientsAreServed) {
    const int fd = nettest::ConnectRaw(static_cast<int>(server->GetListenPort()));
    ASSERT_GE(fd, 0);
    // One frame: request 9 with 12 bytes of data.
    struct {
        TcpFrameHeader header;
        int32_t msg;
        uint32_t queueId;
        char data[12];
    } frame{};
    frame.header.nLength = sizeof(frame);
    frame.header.nType = 1;
    frame.header.nMarker = kTcpFrameDataMarker;
    frame.msg = 9;
    frame.queueId = 1;
    ASSERT_TRUE(nettest::WriteAll(fd, &frame, sizeof(frame)));
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char buffer[64];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof(buffer), 0);  // keep-alive/time-out frames, then the close
    } while (n > 0);
    EXPECT_EQ(0, n);
    ::close(fd);
    EXPECT_NE(std::u16string::npos, CFileTransferProcess::GetLastRefusalText().str().find(u"rename of a wrong length"));
    WriteFile(root + "/ok", {'1'});
    EXPECT_NE(0, client->CheckTargetFileExist(kIp, W(root + "/ok").c_str()));
}

// ---- two processes ----

namespace {

// A client that counts the data messages it sends.
class CountingClient : public CTcpFileTransferClient {
public:
    ~CountingClient() { ReleaseSubClass_CTcpFileTransferClient(); }
    std::vector<int> sizes;
    int SendNormalPackMsg(int msg, const void* data, int len) override {
        if (msg == FILE_TRANSFER_DATA) sizes.push_back(len);
        return CTcpFileTransferClient::SendNormalPackMsg(msg, data, len);
    }
};

}  // namespace

// Child mode: a server confined to ZR_FT_ROOT that closes the first
// connection after ZR_FT_BREAK data messages; writes its port to ZR_FT_PORTFILE.
TEST(FileTransferChild, Server) {
    const char* root = std::getenv("ZR_FT_ROOT");
    const char* portFile = std::getenv("ZR_FT_PORTFILE");
    if (!root || !portFile) GTEST_SKIP() << "runs only as the child of FileTransferProcesses.*";
    FileTransferSettings settings;
    settings.Port = 0;
    settings.RootFolder = CString(W(root));
    SetFileTransferSettings(settings);
    Journal journal;
    journal.breakAfter = nettest::EnvInt("ZR_FT_BREAK", -1);
    JournalServer server(&journal);
    ASSERT_NE(0u, server.GetListenPort());
    {
        std::ofstream out(std::string(portFile) + ".tmp");
        out << server.GetListenPort();
    }
    fs::rename(std::string(portFile) + ".tmp", portFile);
    ::sleep(60);
}

TEST(FileTransferProcesses, UploadBreaksAndResumesAgainstAServerProcess) {
    TempFolder temp;
    const std::string root = temp.path + "/root", portFile = temp.path + "/port";
    fs::create_directories(root);
    const pid_t child = nettest::SpawnSelf(
        "FileTransferChild.Server", {"ZR_FT_ROOT=" + root, "ZR_FT_PORTFILE=" + portFile, "ZR_FT_BREAK=24"});
    ASSERT_GT(child, 0);
    struct Reap {
        pid_t pid;
        ~Reap() { nettest::KillChild(pid); }
    } reap{child};
    ASSERT_TRUE(WaitFor([&] { return fs::exists(portFile); }, 10000));
    int port = 0;
    std::ifstream(portFile) >> port;
    FileTransferSettings settings;
    settings.Port = static_cast<unsigned>(port);
    SetFileTransferSettings(settings);

    const std::string src = temp.path + "/big.bin", dst = root + "/big.bin";
    const std::vector<char> bytes = RandomBytes(10 * 1024 * 1024, 11);
    WriteFile(src, bytes);
    RecordOf record(dst);
    CountingClient client;
    EXPECT_THROW(client.FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str()), CFileTransferProcess_Exception);
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<char> r = ReadFile(record.path);
            uint64_t written = 0;
            if (r.size() == 1152) std::memcpy(&written, r.data(), 8);
            return written == 24ull * 131072;
        },
        5000));
    ASSERT_TRUE(WaitFor([&] { return record.Released(); }, 5000));

    client.sizes.clear();
    client.FileTransferToTarget(kIp, W(src).c_str(), W(dst).c_str());
    // Started at 24 x 131,072: 56 full chunks remained, then the empty one.
    ASSERT_EQ(57u, client.sizes.size());
    EXPECT_EQ(0, client.sizes.back());
    EXPECT_TRUE(ReadFile(dst) == bytes);
    EXPECT_EQ(1152u, fs::file_size(record.path));
}

// ---- the program's exit ----

// A program may end by exit() while its file-transfer server still runs: its
// listener admits a peer by the settings, and a link's thread keeps the text
// of a refusal, also while the static destructors run. The child's peer
// connects (or breaches the protocol) without pause while its main thread
// exits; a read of destroyed settings or text stops the child (the address
// sanitizer's report, or a crash in a plain build). A crash as the process
// ends may leave its status 0: the crash handler's record in the child's
// dump folder tells.
TEST(FileTransferExitChild, ServesWhileTheProgramExits) {
    const char* what = std::getenv("ZR_TEST_FT_EXIT");
    const char* root = std::getenv("ZR_TEST_FT_EXIT_ROOT");
    const char* dumps = std::getenv("ZR_TEST_FT_EXIT_DUMPS");
    if (what == nullptr || root == nullptr || dumps == nullptr)
        GTEST_SKIP() << "runs only as a child of FileTransferExit.*";
    ASSERT_EQ(CVCDumpMessage::UserDefPath(CString(W(dumps))), 1);
    std::atomic<int> rounds{0};
    if (std::string(what) == "admission") {
        FileTransferSettings settings;
        settings.Port = 0;
        settings.RootFolder = CString(W(root));
        settings.AdmittedPeers.Add(CString(u"127.0.0.0/8"));
        SetFileTransferSettings(settings);
        auto* server = new CTcpFileTransferServer;  // still serving when the program ends
        const unsigned int port = server->GetListenPort();
        ASSERT_NE(port, 0u);
        std::thread peer([&rounds, port] {
            for (;;) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(static_cast<uint16_t>(port));
                to.sin_addr.s_addr = inet_addr("127.0.0.1");
                if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
                    rounds.fetch_add(1, std::memory_order_relaxed);
                if (fd >= 0) ::close(fd);
            }
        });
        peer.detach();
        ASSERT_TRUE(WaitFor([&] { return server->GetAcceptedCount() >= 20; }, 10000));
    } else {
        std::thread link([&rounds, root = std::string(root)] {
            for (;;) {
                CFileTransferProcess engine;
                engine.SetConfinementRoot(CString(W(root)));
                FakeLink fake;
                engine.C_OnRecvFromMasterSpecialPackMsg(&fake, 1, 4, nullptr, 0);  // a request of no kind
                if (!fake.closed) std::abort();
                engine.OnFileTransferConnectClose();
                rounds.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::microseconds(50));  // each refusal is traced
            }
        });
        link.detach();
        while (rounds.load() < 100) std::this_thread::yield();
    }
    std::exit(0);
}

TEST(FileTransferExit, AServerStillServingWhileTheProgramExitsKeepsItsSettingsAndRefusal) {
    TempFolder temp;
    for (const char* what : {"admission", "refusal"}) {
        TempFolder dumps;
        const pid_t child = zrtest::SpawnSelf("FileTransferExitChild.ServesWhileTheProgramExits",
                                              {std::string("ZR_TEST_FT_EXIT=") + what, "ZR_TEST_FT_EXIT_ROOT=" + temp.path,
                                               "ZR_TEST_FT_EXIT_DUMPS=" + dumps.path + "/"});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << what;
        EXPECT_TRUE(fs::is_empty(dumps.path)) << what << ": the child crashed as it ended";
    }
}
