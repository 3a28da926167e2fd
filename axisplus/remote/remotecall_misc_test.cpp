// The remote maintenance operations, each file case run twice: in this
// process (no connection) and in a user process of the remote-call host
// stand-in on 127.0.0.1 that loaded the target library. The results must
// be the same.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remotecall_misc.h"
#include "axisplus/remote/remotelisting_testhelper.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "standins/deployagent/deployagent_testhelper.h"
#include "standins/vireo/vireo_testhelper.h"
#include "testsupport/assertreport.h"
#include "testsupport/scopedenv.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/deepfolders.h"
#include "testsupport/fullfs.h"
#include "testsupport/smallstack.h"
#include "testsupport/storagefaults.h"

namespace fs = std::filesystem;
using namespace vireotest;

namespace {

std::string N(const CMyStringW& s) { return Utf16ToUtf8(std::u16string_view(s.GetBuffer(), s.GetLength())); }
CMyStringW S(const std::string& s) {
    CMyStringW out;
    out.SetString(s.c_str());
    return out;
}
CMyArray<CMyStringW> L(std::initializer_list<std::string> items) {
    CMyArray<CMyStringW> out;
    for (const auto& i : items) out.Add(S(i));
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string Random(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}
time_t MTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}
void SetMTime(const std::string& path, time_t t) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
int Crc(const std::string& bytes) {
    CCrc32_X86 crc;
    return static_cast<int>(crc.UpdateCrc32Val(0, bytes.data(), static_cast<int>(bytes.size())));
}
// The text of the report the call raised; "<none>" when it returned.
template <class F>
std::string ReportOf(F&& call) {
    try {
        call();
    } catch (const CMy_Assert_Exception&) {
        return zrtest::LastReportMessage();
    }
    return "<none>";
}

// The executing side: this process, or a user process of the stand-in.
// far is the folder of the executing side's files (absolute, inside the
// service's root when remote); near is this side's folder.
class MiscSides : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Program starts are refused while a window titled "VireoMisc" is
        // registered in the run-time folder; tests of other processes
        // register one, so each test and its service get a folder of their own.
        fs::create_directories(dir.path + "/run");
        fs::permissions(dir.path + "/run", fs::perms::owner_all);
        runtime = std::make_unique<zrtest::ScopedEnv>("XDG_RUNTIME_DIR", dir.path + "/run");
        near = dir.path + "/near";
        fs::create_directories(near);
        if (!GetParam()) {
            far = dir.path + "/far";
            fs::create_directories(far);
            return;
        }
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        svc->Trust(REMOTE_TARGET_PATH);
        UseClientSettings(dir.path, svc->port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        ASSERT_EQ(Connect(misc), 1) << svc->Log();
        far = svc->root + "/far";
        fs::create_directories(far);
    }
    void TearDown() override {
        if (!GetParam()) return;
        misc.FreeLibrary();
        SetVireoHostFile(nullptr);
    }
    int Connect(CRemoteCall_Misc& object, const std::string& folder = "w") {
        if (object.Connect(u"127.0.0.1") != 1) return -100;
        const std::u16string path = W(folder + "/libremote_target.so");
        if (object.Deploy(W(REMOTE_TARGET_PATH).c_str(), path.c_str()) != 1) return -101;
        return object.Load_Library(path.c_str(), -1);
    }
    bool Remote() const { return GetParam(); }

    zrtest::BoxCapture boxes;
    TempDir dir;
    std::unique_ptr<zrtest::ScopedEnv> runtime;
    std::unique_ptr<ServiceProc> svc;
    CRemoteCall_Misc misc;
    std::string near, far;
};

INSTANTIATE_TEST_SUITE_P(Sides, MiscSides, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Remote" : "Local"; });

}  // namespace

// Properties and checksums: the table of situations, and a file of several
// read blocks against a one-pass CRC-32C.
TEST_P(MiscSides, ChecksumsFollowTheTableOfSituations) {
    WriteFile(far + "/five", "12345");
    WriteFile(far + "/empty", "");
    fs::create_directories(far + "/d");
    const std::string big = Random(25 << 20, 7);
    WriteFile(far + "/big", big);
    CMyArray<int> crcs;
    ASSERT_EQ(misc.GetMultiFileCRC(L({far + "/five", far + "/empty", far + "/d", far + "/d/", far + "/none", far + "/big"}),
                                   crcs),
              1);
    ASSERT_EQ(crcs.GetSize(), 6);
    EXPECT_EQ(crcs[0], Crc("12345"));
    EXPECT_EQ(crcs[1], 0);
    EXPECT_EQ(crcs[2], 0);
    EXPECT_EQ(crcs[3], -1);  // a folder written with "/" is not found
    EXPECT_EQ(crcs[4], -1);
    EXPECT_EQ(crcs[5], Crc(big));
    EXPECT_EQ(misc.m_gcFile.GetSize(), 0);  // cleared after the exchange
}

TEST(RemoteCallMisc, PropertiesAndModificationTime) {
    TempDir dir;
    CRemoteCall_Misc misc;
    const std::string file = dir.path + "/f";
    WriteFile(file, "abc");
    CRemoteCall_Misc::tFile f;
    f.strFilePath = S(dir.path + "/missing");
    f.nModifyTime = 4242;
    ASSERT_EQ(misc.Get_FileProp(f, 0), 1);
    EXPECT_EQ(f.nFileSize, -2);
    EXPECT_EQ(f.nCheckSum, -1);
    EXPECT_EQ(f.nModifyTime, 4242u);  // left as it was

    // Equal time: nothing written (the change time stays); another time:
    // only the modification time changes.
    SetMTime(file, 1600000000);
    struct stat before, after;
    ::stat(file.c_str(), &before);
    ::usleep(20000);
    ASSERT_EQ(misc.Modify_FileEditTime(S(file).GetBuffer(), 1600000000), 1);
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    ASSERT_EQ(misc.Modify_FileEditTime(S(file).GetBuffer(), 1500000000), 1);
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_mtime, 1500000000);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(misc.Modify_FileEditTime(S(dir.path + "/missing").GetBuffer(), 1), 0);
    EXPECT_NE(N(misc.m_strMsg).find("/missing"), std::string::npos);
}

TEST_P(MiscSides, ListingGivesFoldersWithSlashAndFiles) {
    WriteFile(far + "/t/a.txt", "a");
    WriteFile(far + "/t/s/b.txt", "b");
    fs::create_directories(far + "/t/e");
    CMyArray<CMyStringW> list;
    auto listed = [&](const std::string& path, int sub) {
        EXPECT_EQ(misc.ListAllPath(S(path), list, u"*", sub, COleDateTime(), COleDateTime()), 1);
        std::vector<std::string> out;
        for (int i = 0; i < list.GetSize(); ++i) out.push_back(N(list[i]));
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string t = far + "/t/";
    EXPECT_EQ(listed(t, 1), (std::vector<std::string>{t + "a.txt", t + "e/", t + "s/", t + "s/b.txt"}));
    EXPECT_EQ(listed(t, 0), (std::vector<std::string>{t + "a.txt", t + "e/", t + "s/"}));
    EXPECT_EQ(listed(t + "a.txt", 1), (std::vector<std::string>{t + "a.txt"}));
    EXPECT_EQ(listed(far + "/nothing/", 1), (std::vector<std::string>{}));
    // A window that ends before every file was made selects none; one
    // around now selects all.
    const COleDateTime now = COleDateTime::GetCurrentTime();
    EXPECT_EQ(misc.ListAllPath(S(t), list, u"*", 1, COleDateTime(now.m_dt - 2), COleDateTime(now.m_dt - 1)), 1);
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(misc.ListAllPath(S(t), list, u"*", 1, COleDateTime(now.m_dt - 1), COleDateTime(now.m_dt + 1)), 1);
    EXPECT_EQ(list.GetSize(), 4);
}

// Names that are not UTF-8 (GBK from another machine) list as the files
// they are and are fetched under them, also beside a file named with the
// replacement characters a lossy reading gives them.
TEST_P(MiscSides, ForeignNamesListAndFetchAsTheirFiles) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"\xB2\xE2\xCA\xD4.dxf", "gbk"},
        {"\xB2\xE2\xCA\xD5.dxf", "gbk, last byte differs"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.dxf", "replacement characters"},
    };
    const std::string g = far + "/g/";
    for (const auto& [name, body] : files) WriteFile(g + name, body);
    CMyArray<CMyStringW> list;
    ASSERT_EQ(misc.ListAllPath(S(g), list, u"*", 1, COleDateTime(), COleDateTime()), 1);
    std::vector<std::string> listed;
    CMyArray<CMyStringW> targets;
    for (int i = 0; i < list.GetSize(); ++i) {
        listed.push_back(N(list[i]));
        targets.Add(MyPathFromSystem((near + "/x/" + listed.back().substr(g.size())).c_str()));
    }
    std::vector<std::string> expected;
    for (const auto& f : files) expected.push_back(g + f.first);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(ReportOf([&] { misc.GetMultiFile(targets, list); }), "<none>");
    for (const auto& [name, body] : files) EXPECT_EQ(ReadFile(near + "/x/" + name), body) << name;
}

// Fetch and deployment of two 6 MiB files and an empty one: byte-identical,
// with the source's times, and the deployment comes back the same way.
TEST_P(MiscSides, TransfersAreByteIdenticalAndCarryTheSourceTime) {
    const std::string a = Random(6 << 20, 1), b = Random(6 << 20, 2);
    WriteFile(far + "/a", a);
    WriteFile(far + "/b", b);
    WriteFile(far + "/e", "");
    for (const char* n : {"/a", "/b", "/e"}) SetMTime(far + n, 1700000000);
    ASSERT_EQ(ReportOf([&] {
                  misc.GetMultiFile(L({near + "/x/a", near + "/x/b", near + "/x/e", near + "/x/m"}),
                                    L({far + "/a", far + "/b", far + "/e", far + "/missing"}));
              }),
              "<none>");
    EXPECT_EQ(ReadFile(near + "/x/a"), a);
    EXPECT_EQ(ReadFile(near + "/x/b"), b);
    EXPECT_TRUE(fs::exists(near + "/x/e"));
    EXPECT_EQ(fs::file_size(near + "/x/e"), 0u);
    EXPECT_FALSE(fs::exists(near + "/x/m"));  // a missing remote file is skipped
    for (const char* n : {"/x/a", "/x/b", "/x/e"}) EXPECT_EQ(MTime(near + n), 1700000000) << n;

    ASSERT_EQ(ReportOf([&] {
                  misc.DeployMultiFile(L({near + "/x/a", near + "/x/b", near + "/x/e"}),
                                       L({far + "/y/a", far + "/y/b", far + "/y/e"}));
              }),
              "<none>");
    EXPECT_EQ(ReadFile(far + "/y/a"), a);
    EXPECT_EQ(ReadFile(far + "/y/b"), b);
    EXPECT_EQ(MTime(far + "/y/b"), 1700000000);
    EXPECT_EQ(fs::file_size(far + "/y/e"), 0u);
    EXPECT_EQ(MTime(far + "/y/e"), 1700000000);
}

// Unchanged content: only the time is aligned, no content moves.
TEST_P(MiscSides, EqualContentAlignsOnlyTheTime) {
    WriteFile(far + "/a", "same");
    WriteFile(near + "/a", "same");
    SetMTime(far + "/a", 1700000000);
    SetMTime(near + "/a", 1600000000);
    ASSERT_EQ(misc.GetMultiFile(L({near + "/a"}), L({far + "/a"})), 1);
    EXPECT_EQ(MTime(near + "/a"), 1700000000);
    SetMTime(near + "/a", 1650000000);
    ASSERT_EQ(misc.DeployMultiFile(L({near + "/a"}), L({far + "/a"})), 1);
    EXPECT_EQ(MTime(far + "/a"), 1650000000);
    EXPECT_EQ(ReadFile(far + "/a"), "same");
}

// Folder trees with empty and non-empty sub-folders arrive whole, also
// below the executing program's folder ("/" as the remote folder).
TEST_P(MiscSides, FolderTreesDeployWithTheirSubfolders) {
    WriteFile(near + "/tree/top.txt", "t");
    WriteFile(near + "/tree/b/c.txt", "c");
    fs::create_directories(near + "/tree/empty");
    fs::create_directories(near + "/tree/b/deep");
    ASSERT_EQ(misc.DeployMultiFolder(L({near + "/tree"}), L({far + "/copy"})), 1);
    EXPECT_EQ(ReadFile(far + "/copy/top.txt"), "t");
    EXPECT_EQ(ReadFile(far + "/copy/b/c.txt"), "c");
    EXPECT_TRUE(fs::is_directory(far + "/copy/empty"));
    EXPECT_TRUE(fs::is_directory(far + "/copy/b/deep"));
    // A second deployment finds everything equal and succeeds.
    ASSERT_EQ(misc.DeployMultiFolder(L({near + "/tree"}), L({far + "/copy"})), 1);

    ASSERT_EQ(misc.DeployMultiFolder(L({near + "/tree"}), L({"\\"})), 1);
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(misc.GetRemoteEnvMsg(env), 1);
    const std::string programFolder = N(env.strServerDir);
    EXPECT_EQ(ReadFile(programFolder + "b/c.txt"), "c");
    if (!Remote()) {
        fs::remove_all(programFolder + "b");
        fs::remove_all(programFolder + "empty");
        fs::remove(programFolder + "top.txt");
    }
}

// Copy and deletion on the executing side.
TEST_P(MiscSides, CopyAndDeleteOnTheExecutingSide) {
    WriteFile(far + "/src/one", "1");
    WriteFile(far + "/src/s/two", "2");
    WriteFile(far + "/dst/one", "old");
    ASSERT_EQ(misc.RemoteCopy(L({far + "/src", far + "/src/one"}), L({far + "/dst", far + "/single/one"})), 1);
    EXPECT_EQ(ReadFile(far + "/dst/one"), "1");  // overwritten
    EXPECT_EQ(ReadFile(far + "/dst/s/two"), "2");
    EXPECT_EQ(ReadFile(far + "/single/one"), "1");

    fs::create_directories(far + "/d/in");
    WriteFile(far + "/d/in/f", "f");
    WriteFile(far + "/e/d", "file named d");
    fs::create_directories(far + "/e/keep");
    ASSERT_EQ(misc.DelMultiFile(L({far + "/d", far + "/e/d", far + "/e/keep", far + "/missing", far + "/gone/"})), 1);
    EXPECT_TRUE(fs::exists(far + "/d/in/f"));  // "d" names only a file
    EXPECT_FALSE(fs::exists(far + "/e/d"));
    EXPECT_TRUE(fs::exists(far + "/e/keep"));
    ASSERT_EQ(misc.DelMultiFile(L({far + "/d/"})), 1);
    EXPECT_FALSE(fs::exists(far + "/d"));
}

// Deleting a tree deeper than a path can name (5,000 levels) on a thread
// with a small stack (256 KiB, every thread's stack under "ulimit -s 256")
// ends without running the stack out; what lies beyond the walk's bound
// stays, and a link inside the tree is removed, never followed. In a child:
// an overflow is a crash.
TEST(RemoteCallMisc, DeletingATreeDeeperThanAPathEndsOnASmallStack) {
    TempDir dir;
    WriteFile(dir.path + "/outside/keep", "precious");
    zrtest::DeepFolderChain chain(dir.path, 5000);
    ASSERT_EQ(chain.Levels(), 5000);
    ASSERT_EQ(::symlink((dir.path + "/outside").c_str(), (chain.Top() + "/link").c_str()), 0);
    const pid_t child =
        zrtest::SpawnSelf("RemoteCallMiscDeepChild.DeletesOnASmallStack", {"ZR_TEST_DEEP_TREE=" + chain.Top()});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    struct stat st;
    EXPECT_NE(::lstat((chain.Top() + "/link").c_str(), &st), 0);
    EXPECT_EQ(ReadFile(dir.path + "/outside/keep"), "precious");
}

TEST(RemoteCallMiscDeepChild, DeletesOnASmallStack) {
    const char* top = std::getenv("ZR_TEST_DEEP_TREE");
    if (top == nullptr) GTEST_SKIP() << "runs only as a child of the deep-tree test";
    ASSERT_TRUE(zrtest::RunOnStackOf(256 * 1024 * zrtest::kStackFactor, [&] {
        CRemoteCall_Misc misc;
        EXPECT_EQ(misc.DelMultiFile(L({std::string(top) + "/"})), 1);
    }));
}

// Failures inside an executor come back as the client's report with the
// executor's text; the executing process answers the next call.
TEST_P(MiscSides, ExecutorFailuresComeBackAsReports) {
    std::string text = ReportOf([&] { misc.GetMultiFile(L({near + "/z"}), L({})); });
    EXPECT_NE(text, "<none>");
    // A fetch of a missing piece (read request sent directly).
    misc.m_gcFile.SetArraySize(1);
    misc.m_gcFile[0] = CRemoteCall_Misc::tFile();
    misc.m_gcFile[0].strFilePath = S(far + "/nofile");
    misc.m_gcFile[0].nFileSize = 10;
    misc.m_nOperation = 4;
    EXPECT_EQ(misc.RemoteCall(), 1);
    EXPECT_NE(N(misc.m_strMsg).find(far + "/nofile"), std::string::npos) << N(misc.m_strMsg);
    EXPECT_NE(N(misc.m_strMsg).find("No such file"), std::string::npos) << N(misc.m_strMsg);
    misc.Clear();

    text = ReportOf([&] { misc.RemoteCopy(L({far + "/nosrc"}), L({far + "/dst"})); });
    EXPECT_NE(text.find(far + "/nosrc"), std::string::npos) << text;
    text = ReportOf([&] { misc.RunExe(S(far + "/noprogram")); });
    EXPECT_NE(text.find(far + "/noprogram"), std::string::npos) << text;
    misc.m_strMsg = u"";
    misc.m_pcListVar.SetArraySize(0);
    misc.m_nOperation = 1;
    misc.RemoteCall();
    EXPECT_NE(N(misc.m_strMsg).find("列出文件失败"), std::string::npos) << N(misc.m_strMsg);

    // A stale error text does not fail the next operation.
    CMyArray<CMyStringW> list;
    WriteFile(far + "/ok", "x");
    EXPECT_EQ(misc.ListAllPath(S(far + "/ok"), list, u"*", 0, COleDateTime(), COleDateTime()), 1);
    EXPECT_EQ(list.GetSize(), 1);
    // Unknown codes.
    for (int code : {2, 14, 99, -1}) {
        misc.m_strMsg = u"";
        misc.m_nOperation = code;
        misc.RemoteCall();
        EXPECT_EQ(N(misc.m_strMsg), "未知操作") << code;
    }
    misc.Clear();
    CRemoteCall_Misc::tEnvMsg env;
    EXPECT_EQ(misc.GetRemoteEnvMsg(env), 1);
}


// A read batch carries at most what one reply can: a piece of a file past
// 4 GiB asked whole, one past 2 GiB from its middle, or a piece that takes
// the batch past the bound is refused with the reason before its bytes are
// read or held (the file is sparse: it takes no blocks). The tail of the same
// file is read and its size given past 4 GiB.
TEST_P(MiscSides, AReadBatchBeyondOneReplyIsRefusedBeforeItIsRead) {
    const std::string big = far + "/big";
    const int64_t size = (int64_t{1} << 32) + 5;
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    const int64_t bound = CRemoteCall_Misc::kMaxReadBatchBytes;
    struct Piece {
        int64_t offset, asked;
    };
    const std::vector<std::vector<Piece>> refused = {
        {{0, size}},
        {{(int64_t{1} << 31) + 1, size}},
        {{0, 1 << 20}, {bound, bound - (1 << 20) + 1}},
    };
    for (const auto& batch : refused) {
        misc.Clear();
        misc.m_gcFile.SetArraySize(static_cast<int>(batch.size()));
        for (size_t k = 0; k < batch.size(); ++k) {
            CRemoteCall_Misc::tFile& f = misc.m_gcFile[static_cast<int>(k)];
            f = CRemoteCall_Misc::tFile();
            f.strFilePath = S(big);
            f.nFileOffset = batch[k].offset;
            f.nFileSize = batch[k].asked;
        }
        misc.m_nOperation = 4;
        ASSERT_EQ(misc.RemoteCall(), 1);
        const std::string text = N(misc.m_strMsg);
        EXPECT_NE(text.find("读取文件失败 : 内容超出一次回复可带的 " + std::to_string(bound) + " 字节"), std::string::npos)
            << batch.size() << " pieces at " << batch[0].offset << ": " << text;
        EXPECT_NE(text.find(big), std::string::npos) << text;
        ASSERT_EQ(misc.m_gcFile.GetSize(), static_cast<int>(batch.size()));
        EXPECT_EQ(misc.m_gcFile[misc.m_gcFile.GetSize() - 1].cCtx.GetLogicalBufferSize64(), 0u);
    }
    misc.Clear();
    misc.m_gcFile.SetArraySize(1);
    misc.m_gcFile[0] = CRemoteCall_Misc::tFile();
    misc.m_gcFile[0].strFilePath = S(big);
    misc.m_gcFile[0].nFileOffset = size - 5;
    misc.m_gcFile[0].nFileSize = size;
    misc.m_nOperation = 4;
    ASSERT_EQ(misc.RemoteCall(), 1);
    EXPECT_EQ(N(misc.m_strMsg), "");
    ASSERT_EQ(misc.m_gcFile.GetSize(), 1);
    EXPECT_EQ(misc.m_gcFile[0].cCtx.GetLogicalBufferSize64(), 5u);
    EXPECT_EQ(misc.m_gcFile[0].nFileSize, size);
    misc.Clear();
}
TEST_P(MiscSides, EnvironmentNamesTheExecutingProcess) {
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(misc.GetRemoteEnvMsg(env), 1);
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    EXPECT_EQ(N(env.strComputerName), std::string(host));
    EXPECT_EQ(N(env.strServerDir), N(env.strWorkDir));
    EXPECT_GE(env.logicalProcessorCount, 1);
    if (Remote()) {
        EXPECT_EQ(env.nProcessID, misc.GetRemotePID());
        EXPECT_EQ(N(env.strServerDir), fs::canonical(svc->root + "/w").string() + "/");
    } else {
        EXPECT_EQ(env.nProcessID, ::getpid());
        EXPECT_EQ(N(env.strServerDir), N(CMyFileCopy::GetCurExecuteFolder()));
    }
}

TEST_P(MiscSides, ProcessesAreListedAndUnknownIdsPass) {
    CMyArray<CRemoteCall_Misc::tProcessMsg> list;
    ASSERT_EQ(misc.ListProess(list), 1);
    const int self = Remote() ? misc.GetRemotePID() : static_cast<int>(::getpid());
    bool found = false;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i].nPID != self) continue;
        found = true;
        EXPECT_FALSE(N(list[i].strFileName).empty());
        EXPECT_EQ(N(list[i].strFileName).find('/'), std::string::npos);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(misc.Kill_Process(0x7ffffff0), 1);
}

// An end never reaches the executing process itself, its group or every
// process: ids of 0 and below and its own are passed over. It runs in a child
// of a process group of its own, so a wrong end ends only that child.
TEST(RemoteCallMisc, AnEndPassesOverItsOwnProcessAndProcessGroups) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        CRemoteCall_Misc misc;
        const int self = static_cast<int>(::getpid());
        for (const int pid : {0, self, -self}) misc.Kill_Process(pid);
        ::_exit(0);
    }
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
}

// Confined to a root, an end reaches only processes of this user whose
// program lies inside the root: a process of another user running the same
// program lives on.
TEST(RemoteCallMisc, AConfinedEndPassesOverAProcessOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to start";
    TempDir dir;
    const std::string root = fs::canonical(dir.path).string() + "/root", program = root + "/idle";
    fs::create_directories(root);
    fs::copy_file(DEPLOYAGENT_IDLE_PATH, program);
    ASSERT_EQ(0, ::chmod(dir.path.c_str(), 0711));
    ASSERT_EQ(0, ::chmod(program.c_str(), 0755));
    const auto start = [&](bool otherUser) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(root.c_str()) != 0 || (otherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0))) ::_exit(126);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const auto runs = [&](pid_t pid) {
        return zrtest::WaitUntil([&] {
            std::error_code ec;
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::path(program);
        }, 10000, 10);
    };
    const pid_t foreign = start(true), own = start(false);
    ASSERT_GT(foreign, 0);
    ASSERT_GT(own, 0);
    EXPECT_TRUE(runs(foreign));
    EXPECT_TRUE(runs(own));
    {
        zrtest::ScopedEnv confined("VIREO_ROOT", root);
        CRemoteCall_Misc misc;
        EXPECT_EQ(1, misc.Kill_Process(foreign));
        EXPECT_EQ(1, misc.Kill_Process(own));
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return ::waitpid(own, nullptr, WNOHANG) == own; }, 10000, 10));
    EXPECT_EQ(0, ::waitpid(foreign, nullptr, WNOHANG));  // still running, not ended unreaped
    zrtest::KillChild(foreign);
}

// Clear releases the content kept in the spare slots of the file array.
TEST(RemoteCallMisc, ClearReleasesContentInSpareSlots) {
    TempDir dir;
    WriteFile(dir.path + "/big", Random(10 << 20, 3));
    CRemoteCall_Misc misc;
    ASSERT_EQ(misc.GetMultiFile(L({dir.path + "/copy"}), L({dir.path + "/big"})), 1);
    EXPECT_EQ(ReadFile(dir.path + "/copy").size(), 10u << 20);
    EXPECT_EQ(misc.m_gcFile.GetSize(), 0);
    for (int i = 0; i < misc.m_gcFile.m_nMemSize; ++i)
        EXPECT_EQ(misc.m_gcFile.m_pArrayData[i].cCtx.GetCapacity(), 0u) << i;
    EXPECT_THROW(misc = misc, CMy_Assert_Exception);
}

// A piece that is not the last leaves a new file at its full size and the
// source's time - 10000 s; a transfer then sends it again from offset 0.
TEST(RemoteCallMisc, AnInterruptedTransferLooksIncomplete) {
    TempDir dir;
    const std::string src = Random(3 << 20, 9);
    WriteFile(dir.path + "/src", src);
    SetMTime(dir.path + "/src", 1700000000);
    CRemoteCall_Misc misc;
    CRemoteCall_Misc::tFile piece;
    piece.strFilePath = S(dir.path + "/src");
    ASSERT_EQ(misc.Read_File_Ex(piece, 1 << 20), 1);
    piece.strFilePath = S(dir.path + "/dst");
    piece.nModifyTime = 1700000000;
    ASSERT_EQ(misc.Write_File_Ex(piece), 1);
    EXPECT_EQ(fs::file_size(dir.path + "/dst"), 3u << 20);
    EXPECT_EQ(MTime(dir.path + "/dst"), 1700000000 - 10000);
    ASSERT_EQ(misc.GetMultiFile(L({dir.path + "/dst"}), L({dir.path + "/src"})), 1);
    EXPECT_EQ(ReadFile(dir.path + "/dst"), src);
    EXPECT_EQ(MTime(dir.path + "/dst"), 1700000000);
    // Content beyond the stated size and a negative offset are refused, the
    // offset before the file is touched.
    piece.nFileSize = 10;
    EXPECT_EQ(misc.Write_File_Ex(piece), 0);
    piece.nFileOffset = -1;
    EXPECT_EQ(misc.Read_File_Ex(piece, 5), 0);
    EXPECT_NE(N(misc.m_strMsg).find("偏移为负"), std::string::npos) << N(misc.m_strMsg);
    piece.nFileSize = 7;
    piece.cCtx.SetBuffer(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(misc.Write_File_Ex(piece), 0);
    EXPECT_NE(N(misc.m_strMsg).find("偏移为负"), std::string::npos) << N(misc.m_strMsg);
    EXPECT_EQ(ReadFile(dir.path + "/dst"), src);
    // A piece one byte longer than the stated size past its offset is
    // refused; one that fits is written.
    for (const int64_t size : {int64_t{6}, int64_t{5}}) {
        piece.nFileOffset = 3;
        piece.nFileSize = size;
        EXPECT_EQ(misc.Write_File_Ex(piece), size == 6 ? 1 : 0) << size;
    }
    EXPECT_EQ(ReadFile(dir.path + "/dst"), src.substr(0, 3) + "abc");
    // A later piece never makes a file that is missing.
    piece.strFilePath = S(dir.path + "/gone");
    piece.nFileSize = 6;
    EXPECT_EQ(misc.Write_File_Ex(piece), 0);
    EXPECT_FALSE(fs::exists(dir.path + "/gone"));
    // A piece named with a trailing "/" makes the folder and writes nothing.
    piece.strFilePath = S(dir.path + "/made/sub/");
    piece.nFileOffset = 0;
    EXPECT_EQ(misc.Write_File_Ex(piece), 1) << N(misc.m_strMsg);
    EXPECT_TRUE(fs::is_directory(dir.path + "/made/sub"));
    // A negative length, as a peer may state it, reads nothing.
    piece.strFilePath = S(dir.path + "/src");
    piece.nFileOffset = 0;
    EXPECT_EQ(misc.Read_File_Ex(piece, -5), 1);
    EXPECT_EQ(piece.cCtx.GetLogicalBufferSize64(), 0u);
}


// A peer whose answer to the first step of a fetch lists one file fewer
// than asked.
class CShortFetchAnswer : public CRemoteCall_Misc {
public:
    int RemoteCall_Client() override {
        const int op = m_nOperation;
        const int result = CRemoteCall_Misc::RemoteCall_Client();
        if (op == 3 && m_gcFile.GetSize() > 0) m_gcFile.SetArraySize(m_gcFile.GetSize() - 1);
        return result;
    }
};

// Such an answer fails the fetch with its reason; nothing is written.
TEST(RemoteCallMisc, AFetchAnswerListingFewerFilesThanAskedFailsTheFetch) {
    TempDir dir;
    WriteFile(dir.path + "/a", "A");
    WriteFile(dir.path + "/b", "B");
    CShortFetchAnswer misc;
    const std::string report = ReportOf(
        [&] { misc.GetMultiFile(L({dir.path + "/x", dir.path + "/y"}), L({dir.path + "/a", dir.path + "/b"})); });
    EXPECT_NE(report.find("回复的文件数不对"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(dir.path + "/x"));
    EXPECT_FALSE(fs::exists(dir.path + "/y"));
}

// A write piece whose offset plus content passes the largest offset lies
// beyond any file size: it is refused as content beyond the stated size
// before the file is touched, never sized to the stated size first.
TEST(RemoteCallMisc, AWritePieceWhoseEndPassesTheLargestOffsetChangesNothing) {
    TempDir dir;
    const std::string path = dir.path + "/kept";
    WriteFile(path, "hello world");
    const struct {
        int64_t size, offset;
    } pieces[] = {{3, INT64_MAX - 2}, {INT64_MAX, INT64_MAX}, {0, INT64_MAX}};
    for (const auto& p : pieces) {
        CRemoteCall_Misc misc;
        CRemoteCall_Misc::tFile piece;
        piece.strFilePath = S(path);
        piece.nFileSize = p.size;
        piece.nFileOffset = p.offset;
        piece.cCtx.SetBuffer(reinterpret_cast<const unsigned char*>("12345"), 5);
        EXPECT_EQ(misc.Write_File_Ex(piece), 0) << p.size << " at " << p.offset;
        EXPECT_NE(N(misc.m_strMsg).find("写入文件失败 : 内容超出文件大小"), std::string::npos) << N(misc.m_strMsg);
        EXPECT_EQ(ReadFile(path), "hello world") << p.size << " at " << p.offset;
    }
}
// A file another writer holds locked is not written: the piece fails after
// the waits with the write's text and the file keeps its bytes; once the
// lock is given back the same piece goes in.
TEST(RemoteCallMisc, AFileAnotherWriterHoldsIsLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.path + "/held";
    WriteFile(path, "hello world");
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    CRemoteCall_Misc misc;
    CRemoteCall_Misc::tFile piece;
    piece.strFilePath = S(path);
    piece.nFileSize = 5;
    piece.nModifyTime = 1700000000;
    piece.cCtx.SetBuffer(reinterpret_cast<const unsigned char*>("12345"), 5);
    EXPECT_EQ(misc.Write_File_Ex(piece), 0);
    EXPECT_EQ(N(misc.m_strMsg).rfind("写入文件失败 : " + path, 0), 0u) << N(misc.m_strMsg);
    EXPECT_EQ(ReadFile(path), "hello world");
    ::close(holder);
    piece.strFilePath = S(path);
    EXPECT_EQ(misc.Write_File_Ex(piece), 1) << N(misc.m_strMsg);
    EXPECT_EQ(ReadFile(path), "12345");
    EXPECT_EQ(MTime(path), 1700000000);
}

// Confined to a root, a path through a link that resolves to nothing is
// taken where the link points: a write through it makes the file there, so
// one pointing outside the root (or at itself, or climbing with "..") is
// refused and one pointing inside goes in. A root that is such a link
// confines to its target.
TEST(RemoteCallMisc, AConfinedPathThroughALinkToNothingIsTakenWhereTheLinkPoints) {
    TempDir dir;
    const std::string root = dir.path + "/root", outside = dir.path + "/outside";
    fs::create_directories(root + "/sub");
    fs::create_directories(outside);
    fs::create_symlink(outside + "/made", root + "/dangling");
    fs::create_symlink(outside + "/folder", root + "/dir");
    fs::create_symlink(root + "/loop", root + "/loop");
    fs::create_symlink("../later", root + "/sub/up");
    fs::create_symlink("later", root + "/inside");
    fs::create_symlink(outside, dir.path + "/tooutside");
    fs::create_symlink(dir.path + "/gone", dir.path + "/rootlink");
    fs::create_directories(root + "2");
    const auto write = [](CRemoteCall_Misc& misc, const std::string& path) {
        CRemoteCall_Misc::tFile piece;
        piece.strFilePath = S(path);
        piece.nFileSize = 5;
        piece.nModifyTime = 1700000000;
        piece.cCtx.SetBuffer(reinterpret_cast<const unsigned char*>("12345"), 5);
        return misc.Write_File_Ex(piece);
    };
    {
        zrtest::ScopedEnv confined("VIREO_ROOT", root);
        // Nor is a folder beside the root whose name begins with the root's.
        for (const std::string& path : {root + "/dangling", root + "/dir/f", root + "/loop/f", root + "/sub/up",
                                        root + "2/f"}) {
            CRemoteCall_Misc misc;
            CMyStringW abs;
            EXPECT_EQ(misc.ResolvePath(S(path), abs), 0) << path;
            EXPECT_EQ(N(misc.m_strMsg), "路径不在允许的目录内 : " + path);
            EXPECT_EQ(write(misc, path), 0) << path;
        }
        EXPECT_FALSE(fs::exists(outside + "/made"));
        EXPECT_FALSE(fs::exists(outside + "/folder"));
        EXPECT_FALSE(fs::exists(root + "2/f"));
        // Paths yet to be made inside the root, also through a link, go in.
        CRemoteCall_Misc misc;
        CMyStringW abs;
        EXPECT_EQ(misc.ResolvePath(S(root + "/new/f"), abs), 1);
        EXPECT_EQ(N(abs), root + "/new/f");
        // A path copied from a Windows dialog carries a leading U+202A mark,
        // which names nothing.
        CMyStringW marked(u"\u202A");
        marked += S(root + "/new/f");
        EXPECT_EQ(misc.ResolvePath(marked, abs), 1);
        EXPECT_EQ(N(abs), root + "/new/f");
        EXPECT_EQ(write(misc, root + "/inside"), 1) << N(misc.m_strMsg);
        // Nor is a file outside read.
        CRemoteCall_Misc reader;
        CRemoteCall_Misc::tFile piece;
        piece.strFilePath = S(root + "2/f");
        WriteFile(root + "2/f", "outside");
        EXPECT_EQ(reader.Read_File_Ex(piece, 100), 0);
        EXPECT_EQ(N(reader.m_strMsg), "路径不在允许的目录内 : " + root + "2/f");
        EXPECT_EQ(piece.cCtx.GetLogicalBufferSize64(), 0u);
        fs::remove(root + "2/f");
        EXPECT_EQ(ReadFile(root + "/later"), "12345");
    }
    zrtest::ScopedEnv confined("VIREO_ROOT", dir.path + "/rootlink");
    CRemoteCall_Misc misc;
    CMyStringW abs;
    EXPECT_EQ(misc.ResolvePath(S(outside + "/f"), abs), 0);
    EXPECT_EQ(misc.ResolvePath(S(dir.path + "/tooutside/f"), abs), 0);
}

// A source file of random bytes and a folder "disk" beside it that a test
// turns into a failing medium; Write writes the whole source into
// "disk/dst" as one piece.
struct DiskPiece {
    TempDir dir;  // first: the members below are made from its path
    std::string folder, dst, bytes;

    DiskPiece(size_t n, unsigned seed) : folder(dir.path + "/disk"), dst(folder + "/dst"), bytes(Random(n, seed)) {
        fs::create_directories(folder);
        WriteFile(dir.path + "/src", bytes);
    }
    // Write_File_Ex's result (-1: the source did not read); message gets
    // the failure's text.
    int Write(std::string& message) const {
        CRemoteCall_Misc misc;
        CRemoteCall_Misc::tFile piece;
        piece.strFilePath = S(dir.path + "/src");
        if (misc.Read_File_Ex(piece, static_cast<int64_t>(bytes.size())) != 1) return -1;
        piece.strFilePath = S(dst);
        const int written = misc.Write_File_Ex(piece);
        message = N(misc.m_strMsg);
        return written;
    }
};
// A piece the disk cannot take (a small tmpfs of a private mount namespace
// that fills): 0 with the reason in the message, not a completed write.
TEST(RemoteCallMisc, APieceTheDiskCannotTakeIsAFailure) {
    const DiskPiece disk(256 << 10, 3);
    const int r = zrtest::RunOnFullFileSystem(
        disk.folder, nullptr,
        [&]() -> int {
            std::string message;
            if (disk.Write(message) != 0) return 3;
            return message.find("写入文件失败") != std::string::npos ? 0 : 4;
        },
        "64k");
    if (r == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(r, 0);
}
// A piece that a medium takes but fails to flush to the disk: 0 with the
// reason in the message, not a completed write whose bytes may never reach
// the medium; where the flush works the same piece is written.
TEST(RemoteCallMisc, APieceWhoseFlushToTheDiskFailsIsAFailure) {
    const DiskPiece disk(64 << 10, 4);
    const int r = zrtest::RunWithStorageFaults(zrtest::FsyncFails(disk.folder), nullptr, [&]() -> int {
        std::string message;
        if (disk.Write(message) != 0) return 3;
        if (message.find("写入文件失败") == std::string::npos) return 4;
        if (zrtest::StorageFaultsGiven() == 0) return 5;
        zrtest::SetStorageFaultsArmed(false);
        if (disk.Write(message) != 1) return 6;
        return ReadFile(disk.dst) == disk.bytes ? 0 : 7;
    });
    if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r, 0);
}

// ---- Only through a connection ----

class MiscRemote : public MiscSides {};
INSTANTIATE_TEST_SUITE_P(Sides, MiscRemote, ::testing::Values(true),
                         [](const auto&) { return std::string("Remote"); });

// Paths outside the root are refused before anything is read or written.
TEST_P(MiscRemote, PathsOutsideTheRootAreRefused) {
    fs::create_symlink(dir.path, far + "/out");
    for (const std::string& path : std::vector<std::string>{"../x", "/etc/passwd", far + "/out/near/f", far + "/../../x"}) {
        const std::string text = ReportOf([&] {
            CMyArray<int> crcs;
            misc.GetMultiFileCRC(L({path}), crcs);
        });
        EXPECT_EQ(text, "路径不在允许的目录内 : " + path) << path;
    }
    WriteFile(near + "/f", "local");
    const std::string text = ReportOf([&] { misc.DeployMultiFile(L({near + "/f"}), L({far + "/out/near/g"})); });
    EXPECT_NE(text.find("路径不在允许的目录内"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(near + "/g"));
    // An untrusted program is not started; a process outside the root lives on.
    WriteFile(far + "/prog", "#!/bin/sh\nexit 0\n");
    fs::permissions(far + "/prog", fs::perms::owner_all);
    EXPECT_NE(ReportOf([&] { misc.RunExe(S(far + "/prog")); }).find("不受信任"), std::string::npos);
    EXPECT_EQ(misc.Kill_Process(static_cast<int>(::getpid())), 1);
    EXPECT_EQ(misc.Kill_Process(svc->pid), 1);
    EXPECT_EQ(::kill(svc->pid, 0), 0);
}

// A file name that reads (with '\' as '/') as climbing is a legal name on
// the host but a path the confined host refuses: the listing leaves that one
// entry out and lists the rest, and the name stays refused to every request.
TEST_P(MiscRemote, AListingLeavesOutANameThatReadsAsClimbing) {
    const std::string l = far + "/l/";
    WriteFile(l + "a.log", "a");
    WriteFile(l + "s/b.dmp", "b");
    const std::vector<std::string> odd = {"a\\..\\..\\b.log", "s\\..\\c.log",
                                          "..\\..\\..\\..\\..\\..\\..\\..\\etc\\x.log"};
    for (const std::string& name : odd) WriteFile(l + "s/" + name, "H");
    CMyArray<CMyStringW> list;
    ASSERT_EQ(ReportOf([&] { misc.ListAllPath(S(l), list, u"*", 1, COleDateTime(), COleDateTime()); }), "<none>");
    std::vector<std::string> listed;
    for (int i = 0; i < list.GetSize(); ++i) listed.push_back(N(list[i]));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{l + "a.log", l + "s/", l + "s/b.dmp"}));
    for (const std::string& name : odd) {
        const std::string text = ReportOf([&] {
            CMyArray<int> crcs;
            misc.GetMultiFileCRC(L({l + "s/" + name}), crcs);
        });
        EXPECT_EQ(text, "路径不在允许的目录内 : " + l + "s/" + name) << name;
    }
}

// A program of the root starts only when every library it loads from there
// is trusted too; then it bears its own name.
TEST_P(MiscRemote, ProgramsStartOnlyWithTrustedLibrariesAndBearTheirName) {
    const std::string x = far + "/x", work = svc->root + "/w";
    const auto place = [](const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    place(DEPLOYAGENT_NEEDY_PATH, x + "/needy_prog");
    place(VIREO_EVIL_PATH, x + "/libvireo_dep.so");
    place(VIREO_BASEKIT_PATH, x + "/libZR_BaseKit_real.so");
    svc->Trust(DEPLOYAGENT_NEEDY_PATH);
    svc->Trust(VIREO_DEP_PATH);
    const std::string refused = ReportOf([&] { misc.RunExe(S(x + "/needy_prog")); });
    EXPECT_NE(refused.find("不受信任"), std::string::npos) << refused;
    EXPECT_NE(refused.find("the library " + x + "/libvireo_dep.so (needed by " + x + "/needy_prog) is not trusted"),
              std::string::npos)
        << refused;
    place(VIREO_DEP_PATH, x + "/libvireo_dep.so");
    ASSERT_EQ(ReportOf([&] { misc.RunExe(S(x + "/needy_prog")); }), "<none>");
    std::vector<pid_t> running;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] { return (running = deploytest::RunningIdle(work + "/started.txt")).size() == 1; }, 10000, 10));
    std::ifstream comm("/proc/" + std::to_string(running[0]) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ("needy_prog", name);
    deploytest::KillIdle(work + "/started.txt");
    EXPECT_FALSE(fs::exists(work + "/hostile-ran"));
}

// Deleting the folder the user process runs from keeps its library.
TEST_P(MiscRemote, DeletionKeepsTheFilesInUse) {
    WriteFile(svc->root + "/w/other.txt", "x");
    ASSERT_EQ(misc.DelMultiFile(L({svc->root + "/w/", svc->root + "/w/libremote_target.so"})), 1);
    EXPECT_FALSE(fs::exists(svc->root + "/w/other.txt"));
    EXPECT_TRUE(fs::exists(svc->root + "/w/libremote_target.so"));
    CRemoteCall_Misc::tEnvMsg env;
    EXPECT_EQ(misc.GetRemoteEnvMsg(env), 1);
}

// A reply that does not come is reported, never read as remote checksums.
TEST_P(MiscRemote, ALostReplyIsReported) {
    ASSERT_EQ(::kill(misc.GetRemotePID(), SIGKILL), 0);
    const std::string text = ReportOf([&] {
        CMyArray<int> crcs;
        misc.GetMultiFileCRC(L({far + "/x"}), crcs);
    });
    EXPECT_EQ(text, "远程调用没有返回 , 操作代码 3 .");
}

// ---- Batches, gathering and copies between two sides ----

namespace {

// Records the pieces of every read and write exchange run in this process.
class RecordingMisc : public CRemoteCall_Misc {
public:
    struct Piece {
        int64_t offset, asked, carried;
        bool operator==(const Piece&) const = default;
    };
    std::vector<std::vector<Piece>> reads, writes;
    int RemoteCall_Client() override {
        const int op = m_nOperation;
        std::vector<Piece> batch;
        for (int i = 0; i < m_gcFile.GetSize(); ++i)
            batch.push_back({m_gcFile[i].nFileOffset, m_gcFile[i].nFileSize,
                             static_cast<int64_t>(m_gcFile[i].cCtx.GetLogicalBufferSize64())});
        const int result = CRemoteCall_Misc::RemoteCall_Client();
        if (op == 4) {
            for (int i = 0; i < m_gcFile.GetSize(); ++i)
                batch[i].carried = static_cast<int64_t>(m_gcFile[i].cCtx.GetLogicalBufferSize64());
            reads.push_back(batch);
        }
        if (op == 5) writes.push_back(batch);
        return result;
    }
};

}  // namespace

TEST(RemoteCallMisc, BatchesCountRequestedBytesAcrossFiles) {
    TempDir dir;
    const int64_t M = 1 << 20;
    const std::string a = Random(6 * M, 4), b = Random(6 * M, 5);
    WriteFile(dir.path + "/a", a);
    WriteFile(dir.path + "/b", b);
    RecordingMisc misc;
    ASSERT_EQ(misc.GetMultiFile(L({dir.path + "/la", dir.path + "/lb"}), L({dir.path + "/a", dir.path + "/b"})), 1);
    using P = RecordingMisc::Piece;
    EXPECT_EQ(misc.reads, (std::vector<std::vector<P>>{{{0, 6 * M, 6 * M}, {0, 4 * M, 4 * M}}, {{4 * M, 6 * M, 2 * M}}}));
    EXPECT_EQ(ReadFile(dir.path + "/lb"), b);
    // Deploying cuts the same way on this side.
    ASSERT_EQ(misc.DeployMultiFile(L({dir.path + "/a", dir.path + "/b"}), L({dir.path + "/da", dir.path + "/db"})), 1);
    ASSERT_EQ(misc.writes.size(), 2u);
    EXPECT_EQ(misc.writes[0], (std::vector<P>{{0, 6 * M, 6 * M}, {0, 6 * M, 4 * M}}));
    EXPECT_EQ(misc.writes[1], (std::vector<P>{{4 * M, 6 * M, 2 * M}}));
    EXPECT_EQ(ReadFile(dir.path + "/db"), b);
    // Nothing changed: only the checksum exchange.
    misc.reads.clear();
    misc.writes.clear();
    ASSERT_EQ(misc.DeployMultiFile(L({dir.path + "/a", dir.path + "/b"}), L({dir.path + "/da", dir.path + "/db"})), 1);
    ASSERT_EQ(misc.GetMultiFile(L({dir.path + "/la", dir.path + "/lb"}), L({dir.path + "/a", dir.path + "/b"})), 1);
    EXPECT_TRUE(misc.reads.empty());
    EXPECT_TRUE(misc.writes.empty());
}

TEST_P(MiscSides, GatheringFetchesLogsAndDumpsByMode) {
    const std::string g = far + "/g/";
    auto fill = [&] {
        WriteFile(g + "a.log", "log");
        WriteFile(g + "sub/b.dmp", "dump");
        WriteFile(g + "c.txt", "text");
    };
    CRemoteCall_Misc::tEnvMsg env;
    env.strComputerName = u"pc1";
    env.strWorkDir = S(g);
    const std::string pc = near + "/pc1/";
    boxes.Texts();

    fill();
    ASSERT_EQ(misc.Gather_Error(env, S(near).GetBuffer(), nullptr, 1, 0), 1);
    EXPECT_EQ(ReadFile(pc + "a.log"), "log");
    EXPECT_EQ(ReadFile(pc + "sub/b.dmp"), "dump");
    EXPECT_FALSE(fs::exists(pc + "c.txt"));
    EXPECT_FALSE(fs::exists(g + "sub/b.dmp"));
    EXPECT_TRUE(fs::exists(g + "a.log"));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"pc1 -> " + W(g) + u"\n\n收集+删除 sub/b.dmp"}));

    fs::remove_all(near + "/pc1");
    fill();
    ASSERT_EQ(misc.Gather_Error(env, S(near).GetBuffer(), S(g).GetBuffer(), -1, 0), 1);
    EXPECT_FALSE(fs::exists(pc + "sub/b.dmp"));
    EXPECT_FALSE(fs::exists(g + "sub/b.dmp"));
    EXPECT_TRUE(fs::exists(pc + "a.log"));
    fill();
    fs::remove_all(near + "/pc1");
    ASSERT_EQ(misc.Gather_Error(env, S(near).GetBuffer(), nullptr, 0, 0), 1);
    EXPECT_TRUE(fs::exists(pc + "a.log"));
    EXPECT_FALSE(fs::exists(pc + "sub/b.dmp"));
    EXPECT_TRUE(fs::exists(g + "sub/b.dmp"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});

    // Cleaning: everything listed goes but the host's own files in the root.
    // The deployed names of the host's files count as its own too.
    for (const char* keep : {"Vireo", "libvireo.so", "libVireoMisc.so", "sub/Vireo", "Vireo_x64", "libVireo_x64.so",
                             "libVireoMisc_x64.so", "sub/libVireo_x64.so"})
        WriteFile(g + keep, "host");
    ASSERT_EQ(misc.Gather_Error(env, S(near).GetBuffer(), nullptr, 1, 1), 1);
    EXPECT_TRUE(fs::exists(pc + "sub/b.dmp"));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(g)) left.push_back(fs::relative(e.path(), g).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Vireo", "Vireo_x64", "libVireoMisc.so", "libVireoMisc_x64.so",
                                              "libVireo_x64.so", "libvireo.so"}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}

// The listing and the computer name come from the other PC. A listed name
// whose part below the gathered folder, read with '\' as '/' as the file
// transfer reads it, climbs with "..", holds a "." part or starts with a
// separator is neither fetched nor deleted (neither by the dump modes nor
// by the cleaning): one trace line names it and the rest is gathered. So is
// a listed entry that does not begin with the folder (read with '\' as '/'),
// even where its remainder past the folder's length reads as a plain name.
// The executing side here is this process, whose listing does not confine
// names; the entries outside the folder are added to its listing.
TEST(RemoteCallMisc, GatheringLeavesListedNamesThatLeaveTheFolder) {
    TempDir dir;
    zrtest::BoxCapture boxes;
    const std::string g = dir.path + "/far/g/";
    const std::vector<std::string> odd = {"..\\..\\up.log", "..\\..\\up.dmp", "sub\\.\\dot.log", "\\lead.dmp"};
    for (const std::string& name : odd) WriteFile(g + name, "H");
    // Where the climbing names lead on the executing side.
    WriteFile(dir.path + "/up.log", "U");
    WriteFile(dir.path + "/up.dmp", "U");
    // A sibling folder whose name is as long as the gathered one's.
    const std::string h = dir.path + "/far/h/";
    WriteFile(h + "up.dmp", "O");
    WriteFile(h + "up.log", "O");
    WriteFile(h + "deep/up.dmp", "O");
    std::string back = h + "up.log";
    std::replace(back.begin(), back.end(), '/', '\\');
    // The other PC may list a name with '\' whose part past the root climbs.
    const std::vector<std::string> outside = {h + "up.dmp", back, h + "deep/up.dmp", dir.path + "/up.dmp", g + odd[0]};
    std::vector<CMyStringW> extra;
    for (const std::string& path : outside) extra.push_back(S(path));
    CRemoteCall_Misc::tEnvMsg env;
    env.strComputerName = u"pc1";
    env.strWorkDir = S(g);
    const std::string local = dir.path + "/near/x/";
    const std::string pc = local + "pc1/";
    CListingWithExtra misc(extra);
    for (const int clean : {0, 1}) {
        SCOPED_TRACE(clean);
        WriteFile(g + "a.log", "log");
        WriteFile(g + "sub/b.dmp", "dump");
        SetDebugOutputCapture(true);
        TakeCapturedDebugOutput();
        const std::string report = ReportOf([&] { misc.Gather_Error(env, S(local).GetBuffer(), nullptr, 1, clean); });
        const std::vector<std::u16string> traces = TakeCapturedDebugOutput();
        SetDebugOutputCapture(false);
        ASSERT_EQ(report, "<none>");
        std::vector<std::string> arrived;
        for (const auto& e : fs::recursive_directory_iterator(dir.path + "/near"))
            if (e.is_regular_file()) arrived.push_back(fs::relative(e.path(), local).string());
        std::sort(arrived.begin(), arrived.end());
        EXPECT_EQ(arrived, (std::vector<std::string>{"pc1/a.log", "pc1/sub/b.dmp"}));
        EXPECT_FALSE(fs::exists(g + "sub/b.dmp"));
        EXPECT_EQ(ReadFile(dir.path + "/up.log"), "U");
        EXPECT_EQ(ReadFile(dir.path + "/up.dmp"), "U");
        for (const std::string& name : odd) EXPECT_EQ(ReadFile(g + name), "H") << name;
        std::vector<std::string> named;
        for (const std::string& name : odd) {
            std::string listed = g + name;
            std::replace(listed.begin(), listed.end(), '\\', '/');
            for (const std::u16string& t : traces)
                if (t.find(W(listed)) != std::u16string::npos) {
                    named.push_back(name);
                    break;
                }
        }
        EXPECT_EQ(named, odd);
        for (const std::string& path : outside) {
            std::string there = path;
            std::replace(there.begin(), there.end(), '\\', '/');
            EXPECT_EQ(ReadFile(there), there.rfind(h, 0) == 0 ? "O" : "U") << path;
            EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                                    [&](const std::u16string& t) { return t.find(W(path)) != std::u16string::npos; }))
                << path;
        }
        // Only the sound dump is named in the report of mode 1.
        if (clean == 0) {
            EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"pc1 -> " + W(g) + u"\n\n收集+删除 sub/b.dmp"}));
        } else {
            EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
        }
        fs::remove_all(dir.path + "/near");
    }
}

// A computer name that is not one plain folder name would put the gathered
// files elsewhere: the gathering is refused before anything is listed,
// fetched or deleted.
TEST(RemoteCallMisc, GatheringRefusesAComputerNameThatIsNotOneFolder) {
    TempDir dir;
    zrtest::BoxCapture boxes;
    const std::string g = dir.path + "/far/g/";
    const std::string local = dir.path + "/near/x/";
    CRemoteCall_Misc misc;
    for (const char16_t* name : {u"", u".", u"..", u"../x", u"a/b", u"a\\b", u"..\\x", u"/abs"}) {
        SCOPED_TRACE(Utf16ToUtf8(name));
        WriteFile(g + "a.log", "log");
        WriteFile(g + "b.dmp", "dump");
        CRemoteCall_Misc::tEnvMsg env;
        env.strComputerName = name;
        env.strWorkDir = S(g);
        for (const int clean : {0, 1}) {
            const std::string report =
                ReportOf([&] { misc.Gather_Error(env, S(local).GetBuffer(), nullptr, 1, clean); });
            EXPECT_NE(report.find("Gather_Error"), std::string::npos) << report;
            EXPECT_FALSE(fs::exists(dir.path + "/near"));
            EXPECT_FALSE(fs::exists(dir.path + "/x"));
            EXPECT_EQ(ReadFile(g + "b.dmp"), "dump");
            EXPECT_EQ(ReadFile(g + "a.log"), "log");
        }
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
    // A name with a dot inside is one folder name.
    CRemoteCall_Misc::tEnvMsg env;
    env.strComputerName = u"pc.1..";
    env.strWorkDir = S(g);
    ASSERT_EQ(ReportOf([&] { misc.Gather_Error(env, S(local).GetBuffer(), nullptr, 0, 0); }), "<none>");
    EXPECT_EQ(ReadFile(local + "pc.1../a.log"), "log");
}

// From the executing side of misc to this process: only what differs moves.
TEST_P(MiscSides, CopiesBetweenTwoSidesMoveOnlyWhatDiffers) {
    const std::string big = Random(12 << 20, 6);
    WriteFile(far + "/big", big);
    WriteFile(far + "/small", "small");
    WriteFile(far + "/same", "same");
    WriteFile(near + "/same", "same");
    SetMTime(far + "/same", 1700000000);
    CRemoteCall_Misc here;
    ASSERT_EQ(ReportOf([&] {
                  misc.RemoteCopy2(here, L({far + "/big", far + "/small", far + "/same"}),
                                   L({near + "/c/big", near + "/c/small", near + "/same"}));
              }),
              "<none>");
    EXPECT_EQ(ReadFile(near + "/c/big"), big);
    EXPECT_EQ(ReadFile(near + "/c/small"), "small");
    EXPECT_EQ(MTime(near + "/same"), 1700000000);
    EXPECT_EQ(MTime(near + "/c/big"), MTime(far + "/big"));
    EXPECT_NE(ReportOf([&] { misc.RemoteCopy2(here, L({far + "/none"}), L({near + "/none"})); }).find(far + "/none"),
              std::string::npos);
}

// A batch filled exactly by the request of one file's last piece: the next
// file's first piece asks 0 bytes and is asked again in the next batch.
TEST(RemoteCallMisc, AFullBatchPassesTheNextFileOn) {
    TempDir dir;
    const std::string a = Random(12 << 20, 8);
    WriteFile(dir.path + "/a", a);
    WriteFile(dir.path + "/b", "tail");
    CRemoteCall_Misc misc;
    ASSERT_EQ(misc.GetMultiFile(L({dir.path + "/la", dir.path + "/lb"}), L({dir.path + "/a", dir.path + "/b"})), 1);
    EXPECT_EQ(ReadFile(dir.path + "/la"), a);
    EXPECT_EQ(ReadFile(dir.path + "/lb"), "tail");
}

// A source that shrinks to keep bytes once the first read batch has been
// served. A fetch that asks the shrunk file again and again is stopped here
// after a bound far above any fetch of this file.
class CShrinkingSource : public CRemoteCall_Misc {
public:
    std::string source;
    uintmax_t keep = 0;
    int reads = 0;
    int RemoteCall_Client() override {
        const int op = m_nOperation;
        if (op == 4 && ++reads > 20) throw std::runtime_error("the fetch keeps asking the shrunk file");
        const int result = CRemoteCall_Misc::RemoteCall_Client();
        if (op == 4 && reads == 1) fs::resize_file(source, keep);
        return result;
    }
};

// A file that shrinks between the batches of a fetch: a batch that asked
// for bytes and got none fails the fetch with its reason (the next piece
// would start at the same offset for ever); one that shrinks within the
// last piece arrives as it now is.
TEST(RemoteCallMisc, ASourceThatShrinksBetweenBatchesEndsTheFetch) {
    const struct {
        uintmax_t keep;
        int reads;  // read batches the fetch ran
        bool reported;
    } cases[] = {
        {10000, 2, true},  // at the end of the first batch: the second gets nothing
        {15000, 3, true},  // within the second batch: the third gets nothing
        {45000, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        TempDir dir;
        const std::string bytes = Random(50000, 11);
        WriteFile(dir.path + "/src", bytes);
        CShrinkingSource misc;
        misc.m_nMaxPackSize = 10000;
        misc.source = dir.path + "/src";
        misc.keep = c.keep;
        int result = -1;
        const std::string report =
            ReportOf([&] { result = misc.GetMultiFile(L({dir.path + "/dst"}), L({dir.path + "/src"})); });
        EXPECT_EQ(misc.reads, c.reads);
        if (c.reported) {
            EXPECT_NE(report.find("远程文件在传送中变短了"), std::string::npos) << report;
        } else {
            EXPECT_EQ(report, "<none>");
            EXPECT_EQ(result, 1);
        }
        // Every piece written is the source's bytes at their place.
        EXPECT_EQ(ReadFile(dir.path + "/dst"), bytes.substr(0, c.keep));
    }
}

// The host's library exports the three slave entries and nothing of the
// code linked into it, and a user process that loaded it serves the calls.
TEST_P(MiscRemote, TheVireoMiscLibraryServesTheCalls) {
    const std::string path = VIREOMISC_PATH;
    EXPECT_TRUE(fs::exists(fs::path(path).parent_path() / "libVireoMisc.so"));
    const std::string symbols = [&] {
        std::string out;
        FILE* p = ::popen(("nm -D --defined-only " + path).c_str(), "r");
        char line[512];
        while (p && std::fgets(line, sizeof(line), p)) out += line;
        if (p) ::pclose(p);
        return out;
    }();
    for (const char* entry : {"VireoSlave_Attach", "VireoSlave_Transmit", "VireoSlave_PostDeAttach"})
        EXPECT_NE(symbols.find(entry), std::string::npos) << entry;
    EXPECT_EQ(symbols.find("CMyFileCopy"), std::string::npos);
    EXPECT_EQ(symbols.find("CRemoteCall"), std::string::npos);

    svc->Trust(path);
    CRemoteCall_Misc other;
    ASSERT_EQ(other.Connect(u"127.0.0.1"), 1);
    ASSERT_EQ(other.Deploy(W(path).c_str(), u"m/libVireoMisc_x64.so"), 1);
    ASSERT_EQ(other.Load_Library(u"m/libVireoMisc_x64.so", -1), 1) << svc->Log();
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(other.GetRemoteEnvMsg(env), 1);
    EXPECT_EQ(env.nProcessID, other.GetRemotePID());
    EXPECT_EQ(N(env.strServerDir), fs::canonical(svc->root + "/m").string() + "/");
    other.FreeLibrary();
}

// Starts: a relative path below the executing program's folder; while a
// window titled "VireoMisc" exists every start is refused (result 2).
TEST_P(MiscSides, ProgramsStartBelowTheProgramFolder) {
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(misc.GetRemoteEnvMsg(env), 1);
    const std::string folder = N(env.strServerDir);
    const std::string sub = "misc_run_" + std::to_string(::getpid()) + "/";
    const std::string program = folder + sub + "prog";
    const std::string marker = dir.path + "/started";
    WriteFile(program, "#!/bin/sh\ntouch " + marker + "\n");
    fs::permissions(program, fs::perms::owner_all);
    if (Remote()) svc->Trust(program);
    ASSERT_EQ(ReportOf([&] { misc.RunExe(S(sub + "prog")); }), "<none>");
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) ::usleep(10000);
    EXPECT_TRUE(fs::exists(marker));

    const int id = CMyExecuteProc::RegisterWindowTitle(CRemoteCall_Misc::kRunTitle);
    ASSERT_GT(id, 0);
    EXPECT_NE(ReportOf([&] { misc.RunExe(S(program)); }).find("结果 2"), std::string::npos);
    CMyExecuteProc::UnregisterWindowTitle(id);
    fs::remove_all(folder + sub);
}

// Code 8 shows the text on the executing side and comes back empty.
TEST(RemoteCallMisc, MessageCodeShowsTheTextAndEmptiesIt) {
    zrtest::BoxCapture boxes;
    CRemoteCall_Misc misc;
    for (const std::u16string text : {u"远程消息", u""}) {
        misc.m_strMsg = text.c_str();
        misc.m_nOperation = 8;
        EXPECT_EQ(misc.RemoteCall(), 1);
        EXPECT_TRUE(misc.m_strMsg.IsEmpty());
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{text});
    }
}

// Between two user processes of two hosts on 127.0.0.1 and 127.0.0.2,
// through this process.
TEST_P(MiscRemote, CopiesBetweenTwoHosts) {
    ServiceProc second(dir.path, "127.0.0.2", svc->port);
    ASSERT_TRUE(second.Start());
    second.Trust(REMOTE_TARGET_PATH);
    CRemoteCall_Misc target;
    ASSERT_EQ(target.Connect(u"127.0.0.2"), 1) << second.Log();
    ASSERT_EQ(target.Deploy(W(REMOTE_TARGET_PATH).c_str(), u"w/libremote_target.so"), 1);
    ASSERT_EQ(target.Load_Library(u"w/libremote_target.so", -1), 1) << second.Log();
    const std::string big = Random(12 << 20, 11);
    WriteFile(far + "/big", big);
    WriteFile(far + "/small", "small");
    const std::string to = second.root + "/in";
    ASSERT_EQ(ReportOf([&] { misc.RemoteCopy2(target, L({far + "/big", far + "/small"}), L({to + "/big", to + "/small"})); }),
              "<none>");
    EXPECT_EQ(ReadFile(to + "/big"), big);
    EXPECT_EQ(ReadFile(to + "/small"), "small");
    EXPECT_EQ(MTime(to + "/big"), MTime(far + "/big"));
    target.FreeLibrary();
}

// A program below a folder named in GBK (bytes that are not UTF-8) is named
// by its path's own bytes, and a confined kill finds it inside a root of
// that name.
TEST(RemoteCallMisc, AProgramBelowAGbkNamedFolderIsNamedAndKilledByItsPath) {
    char made[] = "/tmp/zr_misc_gbk_XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string root = std::string(made) + "/\xB2\xE2\xCA\xD4";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const std::string program = root + "/sleep";
    fs::copy_file("/bin/sleep", program);
    const pid_t child = zrtest::Spawn(program, {"sleep", "60"});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return fs::read_symlink("/proc/" + std::to_string(child) + "/exe") == program; },
                                  10000));
    WCHAR path[260] = {};
    EXPECT_EQ(CRemoteCall_Misc::GetProcessImagePath(static_cast<int>(child), path), 1);
    EXPECT_EQ(N(CMyStringW(path)), program);
    {
        zrtest::ScopedEnv confined("VIREO_ROOT", root);
        CRemoteCall_Misc misc;
        misc.m_gcFile.SetArraySize(1);
        misc.m_gcFile[0].nCheckSum = static_cast<int>(child);
        misc.RemoteCall_KillProcess();
    }
    EXPECT_EQ(zrtest::WaitChild(child, 10000), 128 + SIGKILL);
    fs::remove_all(made);
}

TEST(RemoteCallMisc, DiagnosticsDescribeProcesses) {
    WCHAR path[260] = {u'x', 0};
    ASSERT_EQ(CRemoteCall_Misc::GetProcessImagePath(static_cast<int>(::getpid()), path), 1);
    EXPECT_EQ(N(CMyStringW(path)), fs::read_symlink("/proc/self/exe").string());
    WCHAR untouched[4] = {u'k', 0};
    EXPECT_EQ(CRemoteCall_Misc::GetProcessImagePath(0x7ffffff0, untouched), 0);
    EXPECT_EQ(untouched[0], u'k');
    zrtest::BoxCapture boxes;
    ASSERT_EQ(CRemoteCall_Misc::ShowProcessList(), 1);
    const auto shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(u"[1] : Process Name:", 0), 0u);
    CRemoteCall_Misc misc;
    CMyArray<CRemoteCall_Misc::tProcessMsg> list;
    ASSERT_EQ(misc.ListProess(list), 1);
    std::string self;
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i].nPID == static_cast<int>(::getpid())) self = N(list[i].strFileName);
    ASSERT_FALSE(self.empty());
    EXPECT_NE(shown[0].find(u"Process Name:" + W(self) + u"  ProcessID:" + W(std::to_string(::getpid())) + u"\n"),
              std::u16string::npos);
    EXPECT_EQ(CRemoteCall_Misc::PrintProcessModules(static_cast<int>(::getpid())), 1);
    EXPECT_EQ(CRemoteCall_Misc::PrintProcessModules(0x7ffffff0), 0);
}

// The child side of CreationTimeWindowsAreLocalTimesInEveryZone: a file lies
// inside a window of half an hour either side of its creation time read as a
// local time, and outside a window that ends half an hour before it.
TEST(RemoteCallMiscZoneChild, CreationTimeWindowIsLocal) {
    if (std::getenv("ZR_TEST_MISC_ZONE") == nullptr)
        GTEST_SKIP() << "runs only as a child of RemoteCallMisc.CreationTimeWindowsAreLocalTimesInEveryZone";
    TempDir dir;
    WriteFile(dir.path + "/a.txt", "a");
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, (dir.path + "/a.txt").c_str(), 0, STATX_BTIME, &sx), 0);
    const time_t made = static_cast<time_t>((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
    tm local{};
    ASSERT_NE(::localtime_r(&made, &local), nullptr);
    const double day = COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec)
                           .m_dt;
    const double half = 1.0 / 48;
    CRemoteCall_Misc misc;
    CMyArray<CMyStringW> list;
    ASSERT_EQ(misc.ListAllPath(S(dir.path + "/"), list, u"*", 0, COleDateTime(day - half), COleDateTime(day + half)), 1);
    EXPECT_EQ(list.GetSize(), 1) << std::getenv("TZ");
    ASSERT_EQ(misc.ListAllPath(S(dir.path + "/"), list, u"*", 0, COleDateTime(day - 3 * half), COleDateTime(day - half)),
              1);
    EXPECT_EQ(list.GetSize(), 0) << std::getenv("TZ");
}

// The window of a listing holds local dates and times (the day values of
// COleDateTime): the files' creation times are compared in the zone the
// executing side runs in, east or west of UTC, with half hours and with
// daylight saving, not in UTC.
TEST(RemoteCallMisc, CreationTimeWindowsAreLocalTimesInEveryZone) {
    for (const char* zone : {"UTC0", "<+14>-14", "<-12>12", "<+0530>-5:30", "CET-1CEST,M3.5.0,M10.5.0/3",
                             "<-03>3<-02>,M3.2.0/-2,M11.1.0/-1"}) {
        const pid_t child = zrtest::SpawnSelf("RemoteCallMiscZoneChild.CreationTimeWindowIsLocal",
                                              {"ZR_TEST_MISC_ZONE=1", std::string("TZ=") + zone});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << zone;
    }
}

// A window bound that is no date (NaN, or past the year 9999) fails the
// listing with a report instead of listing by a meaningless comparison.
TEST(RemoteCallMisc, AWindowBoundThatIsNoDateFailsTheListing) {
    TempDir dir;
    WriteFile(dir.path + "/a.txt", "a");
    for (double bound : {std::nan(""), 3.0e6}) {
        CRemoteCall_Misc misc;
        CMyArray<CMyStringW> list;
        zrtest::ClearReport();
        EXPECT_THROW(misc.ListAllPath(S(dir.path + "/"), list, u"*", 0, COleDateTime(bound), COleDateTime()),
                     CMy_Assert_Exception);
        EXPECT_NE(zrtest::LastReportMessage().find("时间范围不是有效的日期"), std::string::npos) << bound;
    }
}
