// The Linux platform layer: checks and their texts, critical sections,
// memory, text conversion, paths, folders and files.
#include "basekit/system/platform/linux/purecpp_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "testsupport/childprocess.h"
#include "testsupport/deadpipe.h"
#include "testsupport/deepfolders.h"
#include "testsupport/smallstack.h"

namespace {

// Collects the layer's failed checks instead of writing them to stderr.
std::mutex g_capturedMutex;
std::vector<std::string> g_captured;
std::vector<std::string> g_capturedFiles;

void CaptureHook(const char* file, int, const char* condition) {
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_captured.emplace_back(condition);
    g_capturedFiles.emplace_back(file);
}

std::vector<std::string> TakeCaptured() {
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    std::vector<std::string> out;
    out.swap(g_captured);
    g_capturedFiles.clear();
    return out;
}

using Conditions = std::vector<std::string>;

std::u16string W(const std::string& utf8) { return Utf8ToUtf16(utf8); }

class PlatformLayer : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = PureCpp_SetAssertHook(&CaptureHook);
        TakeCaptured();
        char pattern[] = "/tmp/purecpp_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        PureCpp_SetAssertHook(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A path inside the test's own temporary folder, as wide text.
    std::u16string Path(const std::string& name) const { return W(dir_ + "/" + name); }
    void WriteText(const std::string& name, const std::string& content) const {
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::string ReadText(const std::string& name) const {
        std::string out;
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "rb");
        if (!f) return "<missing>";
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
    bool Exists(const std::string& name) const {
        struct stat st;
        return ::lstat((dir_ + "/" + name).c_str(), &st) == 0;
    }

    std::string dir_;
    PureCppAssertHook previous_ = nullptr;
};

// ---- Checks ---------------------------------------------------------------

TEST_F(PlatformLayer, ChecksReportTheirConditionText) {
    PureCpp_Assert(1);
    PureCpp_AssertMsg(7, "unused");
    EXPECT_EQ(TakeCaptured(), Conditions{});

    PureCpp_Assert(0);
    PureCpp_AssertMsg(0, nullptr);
    EXPECT_EQ(PureCpp_Reserved1(1, 2, 3), 0);
    EXPECT_EQ(PureCpp_Reserved2(), 0);
    {
        std::lock_guard<std::mutex> lock(g_capturedMutex);
        for (const std::string& file : g_capturedFiles) EXPECT_EQ(file, "purecpp_platform.cpp");
    }
    EXPECT_EQ(TakeCaptured(), (Conditions{"bError", "bError", "0", "0"}));
}

TEST_F(PlatformLayer, DefaultHookWritesOneLineToStderrAndContinues) {
    PureCpp_SetAssertHook(nullptr);  // the default
    const std::string capturePath = dir_ + "/stderr.txt";
    const int captureFd = ::open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(captureFd, 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(captureFd, STDERR_FILENO);
    errno = ENOENT;
    PureCpp_Assert(0);
    const int errnoAfter = errno;
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(captureFd);

    EXPECT_EQ(errnoAfter, ENOENT);  // the report leaves errno alone
    const std::string text = ReadText("stderr.txt");
    // "purecpp_platform.cpp(<line>): assertion failed: bError\n"
    const std::string head = "purecpp_platform.cpp(";
    const std::string tail = "): assertion failed: bError\n";
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << text;
    // Installing a hook hands back the default one, which is not the capture.
    EXPECT_NE(PureCpp_SetAssertHook(&CaptureHook), &CaptureHook);
}

// The default report to a standard error that is a pipe whose reader has
// gone ends nothing: the failed call goes on, in a child process with
// SIGPIPE at its default action.
TEST_F(PlatformLayer, DefaultHookToAPipeWithoutReaderContinues) {
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_ASSERT_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    PureCpp_SetAssertHook(nullptr);  // the default
    int errnoAfter = 0;
    {
        zrtest::StandardErrorWithoutReader deadPipe;
        errno = ENOENT;
        PureCpp_Assert(0);
        errnoAfter = errno;
    }
    EXPECT_EQ(errnoAfter, ENOENT);
}

// ---- Critical section -----------------------------------------------------

TEST_F(PlatformLayer, CriticalSectionSizeIsCheckedBeforeTheSectionIsTouched) {
    int size = 0;
    void* section = PureCpp_CreateCriticalSection(&size);
    ASSERT_NE(section, nullptr);
    EXPECT_GE(size, static_cast<int>(sizeof(pthread_mutex_t)));  // the record holds the mutex

    // A pointer that crashes when touched: the wrong size must stop every call first.
    void* poison = reinterpret_cast<void*>(static_cast<uintptr_t>(8));
    for (int wrong : {size - 1, size + 1, 0, -1}) {
        PureCpp_EnterCriticalSection(poison, wrong);
        PureCpp_LeaveCriticalSection(poison, wrong);
        PureCpp_DeleteCriticalSection(poison, wrong);
        EXPECT_EQ(TakeCaptured(), Conditions(3, "sizeof( PureCppCriticalSection ) == nCriticalSectionDataStruct"))
            << wrong;
    }
    PureCpp_EnterCriticalSection(nullptr, size);
    EXPECT_EQ(TakeCaptured(), Conditions{"pCriticalSection != nullptr"});

    PureCpp_DeleteCriticalSection(section, size);
    EXPECT_EQ(TakeCaptured(), Conditions{});
}

TEST_F(PlatformLayer, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    int size = 0;
    void* section = PureCpp_CreateCriticalSection(&size);
    ASSERT_NE(section, nullptr);

    PureCpp_EnterCriticalSection(section, size);
    PureCpp_EnterCriticalSection(section, size);
    PureCpp_LeaveCriticalSection(section, size);  // still held once

    std::atomic<bool> entered{false};
    auto other = std::async(std::launch::async, [&] {
        PureCpp_EnterCriticalSection(section, size);
        entered = true;
        PureCpp_LeaveCriticalSection(section, size);
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(entered);
    PureCpp_LeaveCriticalSection(section, size);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(entered);

    // A release without an entry is reported and changes nothing.
    PureCpp_LeaveCriticalSection(section, size);
    EXPECT_EQ(TakeCaptured(), Conditions{"res == 0"});
    PureCpp_EnterCriticalSection(section, size);

    // Deleting a held section is reported and does not free it: the holder
    // can still leave it, and then delete it.
    PureCpp_DeleteCriticalSection(section, size);
    EXPECT_EQ(TakeCaptured(), Conditions{"res == 0"});
    PureCpp_LeaveCriticalSection(section, size);
    PureCpp_DeleteCriticalSection(section, size);
    EXPECT_EQ(TakeCaptured(), Conditions{});
}

// ---- Memory ---------------------------------------------------------------

TEST_F(PlatformLayer, MemSetAndForwardMemCpy) {
    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PureCpp_MemSet(buf + 1, 0x1AB, 3);  // the low byte only
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), (std::vector<unsigned char>{1, 0xAB, 0xAB, 0xAB, 5, 6, 7, 8}));

    const unsigned char start[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(buf, start, 8);
    PureCpp_MemCpy(buf + 2, buf, 6);  // overlapping from behind: the forward copy repeats the pattern
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), (std::vector<unsigned char>{1, 2, 1, 2, 1, 2, 1, 2}));

    std::memcpy(buf, start, 8);
    PureCpp_MemCpy(buf, buf + 3, 5);  // overlapping from the front: a plain move
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), (std::vector<unsigned char>{4, 5, 6, 7, 8, 6, 7, 8}));

    unsigned char other[8] = {};
    PureCpp_MemCpy(other, start, 8);
    EXPECT_EQ(std::memcmp(other, start, 8), 0);
    PureCpp_MemCpy(other, start, 0);

    void* block = PureCpp_Malloc(64);
    ASSERT_NE(block, nullptr);
    PureCpp_MemSet(block, 0, 64);
    PureCpp_Free(block);
    PureCpp_Free(nullptr);
}

// ---- Text -----------------------------------------------------------------

TEST_F(PlatformLayer, NarrowToWideIsUtf8AndAgreesWithTheSystemDecoder) {
    const char* cases[] = {
        "", "abc", "中文路径", "\xF0\x9F\x98\x80",  // a character outside the BMP: a surrogate pair
        "\xFF", "a\xE4\xB8", "\xED\xA0\x80x",       // invalid, cut, encoded surrogate
        "\xC0\xAF", "\xF4\x90\x80\x80",             // overlong, above U+10FFFF
    };
    for (const char* text : cases) {
        const std::u16string expected = Utf8ToUtf16(text);
        const int len = PureCpp_AnsiToWideLen(text);
        EXPECT_EQ(len, static_cast<int>(expected.size()) + 1) << text;
        std::vector<WCHAR> buf(static_cast<size_t>(len) + 2, u'#');
        EXPECT_EQ(PureCpp_AnsiToWide(text, buf.data(), len), len) << text;
        EXPECT_EQ(std::u16string(buf.data()), expected) << text;
        EXPECT_EQ(buf[static_cast<size_t>(len)], u'#') << text;  // nothing beyond the terminator
    }
    EXPECT_EQ(PureCpp_AnsiToWideLen(""), 1);
    EXPECT_EQ(PureCpp_AnsiToWideLen(nullptr), 0);

    // Too small: 0, and the buffer is untouched.
    WCHAR small[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(PureCpp_AnsiToWide("abc", small, 3), 0);
    EXPECT_EQ(small[0], u'#');
    EXPECT_EQ(PureCpp_AnsiToWide(nullptr, small, 3), 0);
    EXPECT_EQ(PureCpp_AnsiToWide("a", nullptr, 3), 0);

    EXPECT_EQ(PureCpp_StrLen("中文"), 6u);
    EXPECT_EQ(PureCpp_StrLen(nullptr), 0u);
    EXPECT_EQ(PureCpp_WcsLen(u"中文"), 2u);
    EXPECT_EQ(PureCpp_WcsLen(nullptr), 0u);
}

TEST_F(PlatformLayer, WideToNarrowIsUtf8) {
    const struct {
        std::u16string text;
        std::string expected;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"中文", "中文"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},  // unpaired surrogate
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const int len = PureCpp_WideToMultiByteLen(c.text.c_str());
        EXPECT_EQ(len, static_cast<int>(c.expected.size()) + 1);
        std::vector<char> buf(static_cast<size_t>(len) + 1, '#');
        EXPECT_EQ(PureCpp_WideToMultiByte(c.text.c_str(), buf.data(), len), len);
        EXPECT_EQ(std::string(buf.data()), c.expected);
        EXPECT_EQ(std::string(buf.data()), Utf16ToUtf8(c.text));
    }
    EXPECT_EQ(PureCpp_WideToMultiByteLen(u""), 1);
    EXPECT_EQ(PureCpp_WideToMultiByteLen(nullptr), 0);
    char small[6] = "#####";
    EXPECT_EQ(PureCpp_WideToMultiByte(u"中文", small, 6), 0);  // needs 7
    EXPECT_EQ(small[0], '#');
}

// ---- Paths ----------------------------------------------------------------

TEST_F(PlatformLayer, ProgramPathAndFolder) {
    char exe[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string exePath = exe;
    EXPECT_EQ(std::u16string(PureCpp_GetExePath()), W(exePath));
    EXPECT_EQ(std::u16string(PureCpp_GetExeFolder()), W(exePath.substr(0, exePath.rfind('/'))));
    const std::u16string folder = PureCpp_GetExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), u'/');
    EXPECT_EQ(PureCpp_IsFolder(folder.c_str()), 1);

    const struct {
        const WCHAR* path;
        const WCHAR* folder;
    } cases[] = {
        {u"/a/b", u"/a"}, {u"/opt/run/prog", u"/opt/run"}, {u"/b", u""}, {u"name", u"name"}, {u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string text = c.path;
        purecpp_detail::CutToFolder(text.data());
        EXPECT_EQ(std::u16string(text.c_str()), std::u16string(c.folder));
    }

    WCHAR* cwd = PureCpp_GetCwd();
    ASSERT_NE(cwd, nullptr);
    char cwdBytes[PATH_MAX];
    ASSERT_NE(::getcwd(cwdBytes, sizeof cwdBytes), nullptr);
    EXPECT_EQ(std::u16string(cwd), W(cwdBytes));
    PureCpp_Free(cwd);
}

// A working folder whose name is not UTF-8 (GBK) comes back as a path that
// names it.
TEST_F(PlatformLayer, AForeignWorkingFolderIsNamedExactly) {
    char base[] = "/tmp/zr_cwd_XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string folder = std::string(base) + "/\xB2\xE2\xCA\xD4";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string saved = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    WCHAR* cwd = PureCpp_GetCwd();
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(PureCpp_IsFolder(cwd), 1);
    EXPECT_EQ(Utf16ToUtf8(cwd), folder);
    PureCpp_Free(cwd);
    std::filesystem::remove_all(base);
}

TEST_F(PlatformLayer, CopyPath) {
    WCHAR dest[MAX_PATH];
    EXPECT_EQ(PureCpp_CopyPath(dest, u"/a/b"), 0);
    EXPECT_EQ(std::u16string(dest), u"/a/b");
    const std::u16string longest(259, u'x');
    EXPECT_EQ(PureCpp_CopyPath(dest, longest.c_str()), 0);
    EXPECT_EQ(std::u16string(dest), longest);
    EXPECT_EQ(PureCpp_CopyPath(dest, std::u16string(260, u'y').c_str()), 34);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(PureCpp_CopyPath(dest, nullptr), 22);
    EXPECT_EQ(PureCpp_CopyPath(nullptr, u"a"), 22);
}

// ---- Folders --------------------------------------------------------------

TEST_F(PlatformLayer, IsAndCreateFolder) {
    WriteText("file", "x");
    EXPECT_EQ(PureCpp_IsFolder(W(dir_).c_str()), 1);
    EXPECT_EQ(PureCpp_IsFolder(Path("file").c_str()), 0);
    EXPECT_EQ(PureCpp_IsFolder(Path("missing").c_str()), 0);
    EXPECT_EQ(PureCpp_IsFolder(nullptr), 0);

    EXPECT_NE(PureCpp_CreateFolder(Path("新建").c_str()), 0);
    EXPECT_EQ(PureCpp_IsFolder(Path("新建").c_str()), 1);
    EXPECT_EQ(PureCpp_CreateFolder(Path("新建").c_str()), 0);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(PureCpp_CreateFolder(Path("missing/child").c_str()), 0);  // one level only
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatformLayer, DeleteFolderRemovesTreeButNeverFollowsLinks) {
    // Outside the folder being deleted: must survive.
    ASSERT_EQ(::mkdir((dir_ + "/outside").c_str(), 0777), 0);
    WriteText("outside/keep.txt", "keep");

    ASSERT_EQ(::mkdir((dir_ + "/tree").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir_ + "/tree/sub").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir_ + "/tree/sub/deeper").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir_ + "/tree/empty").c_str(), 0777), 0);
    WriteText("tree/a.txt", "a");
    WriteText("tree/.hidden", "h");
    WriteText("tree/sub/b.txt", "b");
    WriteText("tree/sub/deeper/c.txt", "c");
    ASSERT_EQ(::symlink((dir_ + "/outside").c_str(), (dir_ + "/tree/link_to_folder").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "/outside/keep.txt").c_str(), (dir_ + "/tree/sub/link_to_file").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (dir_ + "/tree/dangling").c_str()), 0);
    // A tree whose full paths run far beyond 259 characters.
    std::string deep = dir_ + "/tree";
    for (int i = 0; i < 8; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(::mkdir(deep.c_str(), 0777), 0);
    }
    ASSERT_GT(deep.size(), 400u);
    FILE* f = std::fopen((deep + "/f").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    EXPECT_EQ(PureCpp_DeleteFolder(Path("tree").c_str()), 1);
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(ReadText("outside/keep.txt"), "keep");
    EXPECT_EQ(TakeCaptured(), Conditions{});

    // Missing, empty and null paths: nothing to list.
    EXPECT_EQ(PureCpp_DeleteFolder(Path("tree").c_str()), 0);
    EXPECT_EQ(PureCpp_DeleteFolder(u""), 0);
    EXPECT_EQ(PureCpp_DeleteFolder(nullptr), 0);
    // A file is not a folder.
    WriteText("plain", "p");
    EXPECT_EQ(PureCpp_DeleteFolder(Path("plain").c_str()), 0);
    EXPECT_EQ(ReadText("plain"), "p");
    EXPECT_EQ(TakeCaptured(), Conditions{});
}

// A tree deeper than a path can name (5,000 levels) deleted on a thread
// with a small stack (256 KiB, every thread's stack under "ulimit -s 256")
// with descriptors to spare: the walk ends without running the stack out,
// and what lies beyond its bound stays. In a child: an overflow is a crash.
TEST_F(PlatformLayer, DeletingATreeDeeperThanAPathEndsOnASmallStack) {
    zrtest::DeepFolderChain chain(dir_, 5000);
    ASSERT_EQ(chain.Levels(), 5000);
    const pid_t child =
        zrtest::SpawnSelf("PlatformLayerDeepChild.DeletesOnASmallStack", {"ZR_TEST_DEEP_TREE=" + chain.Top()});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(PlatformLayerDeepChild, DeletesOnASmallStack) {
    const char* top = std::getenv("ZR_TEST_DEEP_TREE");
    if (top == nullptr) GTEST_SKIP() << "runs only as a child of the deep-tree test";
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    int result = -1;
    ASSERT_TRUE(zrtest::RunOnStackOf(256 * 1024 * zrtest::kStackFactor, [&] { result = PureCpp_DeleteFolder(W(top).c_str()); }));
    EXPECT_EQ(result, 0);  // the levels beyond the bound stay, so the top does too
}

TEST_F(PlatformLayer, DeleteFolderRefusesTrailingSeparatorAndLinkedFolder) {
    ASSERT_EQ(::mkdir((dir_ + "/kept").c_str(), 0777), 0);
    WriteText("kept/x", "x");
    EXPECT_EQ(PureCpp_DeleteFolder(Path("kept/").c_str()), 0);
    EXPECT_EQ(TakeCaptured(), Conditions{"szPath[nLen - 1] != '/'"});
    EXPECT_EQ(ReadText("kept/x"), "x");  // nothing deleted after the report
    EXPECT_EQ(PureCpp_DeleteFolder(u"/"), 0);
    EXPECT_EQ(TakeCaptured(), Conditions{"szPath[nLen - 1] != '/'"});

    // The path itself is a link to a folder: neither the link's target nor
    // its contents are deleted.
    ASSERT_EQ(::symlink((dir_ + "/kept").c_str(), (dir_ + "/alias").c_str()), 0);
    EXPECT_EQ(PureCpp_DeleteFolder(Path("alias").c_str()), 0);
    EXPECT_EQ(ReadText("kept/x"), "x");
}

// ---- Files ----------------------------------------------------------------

TEST_F(PlatformLayer, OpenModes) {
    // Both flags 0: existing files only.
    SetLastError(0);
    EXPECT_EQ(PureCpp_OpenFile(Path("none").c_str(), 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Exists("none"));

    // Open-or-create: creates an empty file, keeps an existing one's bytes.
    HANDLE file = PureCpp_OpenFile(Path("made").c_str(), 1, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PureCpp_GetFileSize(file), 0u);
    EXPECT_EQ(PureCpp_CloseFile(file), 1);
    WriteText("kept", "12345");
    file = PureCpp_OpenFile(Path("kept").c_str(), 1, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PureCpp_GetFileSize(file), 5u);
    EXPECT_EQ(PureCpp_CloseFile(file), 1);

    // Create-always: an existing file is emptied (open-or-create is ignored).
    file = PureCpp_OpenFile(Path("kept").c_str(), 1, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PureCpp_GetFileSize(file), 0u);
    EXPECT_EQ(PureCpp_CloseFile(file), 1);
    EXPECT_EQ(ReadText("kept"), "");

    // Opened for reading and writing, and shared: two opens of one file see
    // each other's bytes.
    HANDLE a = PureCpp_OpenFile(Path("kept").c_str(), 0, 0);
    HANDLE b = PureCpp_OpenFile(Path("kept").c_str(), 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PureCpp_WriteFile(a, "shared", 6);
    char back[7] = {};
    PureCpp_ReadFile(b, back, 6);
    EXPECT_STREQ(back, "shared");
    EXPECT_EQ(PureCpp_CloseFile(a), 1);
    EXPECT_EQ(PureCpp_CloseFile(b), 1);

    // A folder cannot be opened as a file, in any mode.
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(PureCpp_OpenFile(W(dir_).c_str(), mode == 1, mode == 2), nullptr) << mode;
    }
    EXPECT_EQ(PureCpp_OpenFile(nullptr, 1, 1), nullptr);
    EXPECT_EQ(TakeCaptured(), Conditions{});
}

TEST_F(PlatformLayer, HandleOfDescriptorZeroIsNotNull) {
    // With standard input closed, the next open gets descriptor 0.
    const int savedStdin = ::dup(STDIN_FILENO);
    ::close(STDIN_FILENO);
    HANDLE file = PureCpp_OpenFile(Path("zero").c_str(), 1, 0);
    EXPECT_NE(file, nullptr);
    PureCpp_WriteFile(file, "z", 1);
    EXPECT_EQ(PureCpp_GetFileSize(file), 1u);
    EXPECT_EQ(PureCpp_CloseFile(file), 1);
    if (savedStdin >= 0) {
        ::dup2(savedStdin, STDIN_FILENO);
        ::close(savedStdin);
    }
    EXPECT_EQ(TakeCaptured(), Conditions{});
}

TEST_F(PlatformLayer, ReadWriteSeekAndTheirReports) {
    HANDLE file = PureCpp_OpenFile(Path("data").c_str(), 0, 1);
    ASSERT_NE(file, nullptr);
    PureCpp_WriteFile(file, "abcd", 4);
    EXPECT_EQ(PureCpp_SeekFile(file, 1), 1u);
    char two[2];
    PureCpp_ReadFile(file, two, 2);
    EXPECT_EQ(std::string(two, 2), "bc");
    EXPECT_EQ(TakeCaptured(), Conditions{});

    // Asked for more than remains: the short count is reported and the
    // unread bytes are zero, not stale.
    EXPECT_EQ(PureCpp_SeekFile(file, 0), 0u);
    char buf[8];
    std::memset(buf, 0x5A, sizeof buf);
    PureCpp_ReadFile(file, buf, 8);
    EXPECT_EQ(TakeCaptured(), Conditions{"(DWORD)dwRead == (DWORD)nDatLen"});
    EXPECT_EQ(std::string(buf, 8), std::string("abcd\0\0\0\0", 8));

    // A position before the start fails: reported, result 0.
    EXPECT_EQ(PureCpp_SeekFile(file, -1), 0u);
    EXPECT_EQ(TakeCaptured(), Conditions{"res != -1"});
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    PureCpp_WriteFile(file, "x", -1);
    PureCpp_ReadFile(file, buf, -1);
    EXPECT_EQ(TakeCaptured(), (Conditions{"nDataLen >= 0", "nDatLen >= 0"}));
    PureCpp_WriteFile(file, "", 0);
    PureCpp_ReadFile(file, buf, 0);
    EXPECT_EQ(TakeCaptured(), Conditions{});
    EXPECT_EQ(PureCpp_CloseFile(file), 1);

    // No file at all: every operation reports and returns its failure.
    PureCpp_WriteFile(nullptr, "x", 1);
    std::memset(buf, 0x5A, sizeof buf);
    PureCpp_ReadFile(nullptr, buf, 2);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(PureCpp_CloseFile(nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(PureCpp_SeekFile(nullptr, 0), 0u);
    EXPECT_EQ(TakeCaptured(), (Conditions{"res", "res", "res", "res != -1"}));
    EXPECT_EQ(PureCpp_GetFileSize(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(PureCpp_GetFileSize64(nullptr), -1);
}

TEST_F(PlatformLayer, WriteToFullDeviceIsReported) {
    const std::u16string full = u"/dev/full";
    HANDLE file = PureCpp_OpenFile(full.c_str(), 0, 0);
    if (!file) GTEST_SKIP() << "/dev/full is not available";
    PureCpp_WriteFile(file, "x", 1);
    EXPECT_EQ(TakeCaptured(), Conditions{"res"});
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(PureCpp_CloseFile(file), 1);
}

TEST_F(PlatformLayer, SeekBeyondFourGiB) {
    HANDLE file = PureCpp_OpenFile(Path("sparse").c_str(), 1, 0);
    ASSERT_NE(file, nullptr);
    const __int64 far = (__int64{5} << 30) + 3;  // 5 GiB + 3: 0x1'4000'0003
    EXPECT_EQ(PureCpp_SeekFile(file, far), 0x40000003u);
    PureCpp_WriteFile(file, "E", 1);
    if (!TakeCaptured().empty()) {
        PureCpp_CloseFile(file);
        GTEST_SKIP() << "the temporary file system refuses a 5 GiB sparse file";
    }
    EXPECT_EQ(PureCpp_GetFileSize64(file), far + 1);
    EXPECT_EQ(PureCpp_GetFileSize(file), 0x40000004u);  // low 32 bits only
    EXPECT_EQ(PureCpp_SeekFile(file, far), 0x40000003u);
    char c = 0;
    PureCpp_ReadFile(file, &c, 1);
    EXPECT_EQ(c, 'E');
    EXPECT_EQ(TakeCaptured(), Conditions{});
    EXPECT_EQ(PureCpp_CloseFile(file), 1);
}

// ---- Machine and time -----------------------------------------------------

TEST_F(PlatformLayer, ProcessorCountAndClock) {
    EXPECT_EQ(PureCpp_GetProcessorCount(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(PureCpp_GetProcessorCount(), 1);

    __int64 frequency = 0, before = 0, after = 0;
    EXPECT_NE(PureCpp_GetPerformanceFrequency(&frequency), 0);
    EXPECT_EQ(frequency, 10000000);
    EXPECT_NE(PureCpp_GetPerformanceCounter(&before), 0);
    PureCpp_Sleep(20);
    EXPECT_NE(PureCpp_GetPerformanceCounter(&after), 0);
    EXPECT_GE(after - before, 20 * frequency / 1000);  // never shorter than asked
    PureCpp_Sleep(0);
    PureCpp_Sleep(-5);  // yields, does not hang
    EXPECT_EQ(TakeCaptured(), Conditions{});
}

}  // namespace
