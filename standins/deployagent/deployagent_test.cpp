// DeployAgent's answers and refusals, through a bare request/reply client.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "basekit/buffers/crcfile.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/flatpack.h"
#include "standins/deployagent/deployagent_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedenv.h"

namespace {

using namespace deploytest;
namespace fs = std::filesystem;

class DeployAgentTest : public ::testing::Test {
protected:
    void Start(long long maxFile = 64LL * 1024 * 1024) {
        agent = std::make_unique<AgentProc>(dir.path, "127.0.0.1", std::vector<std::string>{}, maxFile);
        ASSERT_TRUE(agent->Start());
        ASSERT_TRUE(Connect(client));
    }
    bool Connect(RawClient& c) { return c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent->port), 0, 0) == 1; }
    // The reply code of a text request; -1 when no reply came.
    int Ask(int code, const std::string& text, std::string* reply = nullptr) {
        int replyCode = -1;
        std::string data;
        if (!client.RequestText(code, text, replyCode, data)) return -1;
        if (reply) *reply = data;
        return replyCode;
    }
    int AskBytes(int code, const std::string& bytes, std::string* reply = nullptr) {
        int replyCode = -1;
        std::string data;
        if (!client.Request(code, bytes.data(), static_cast<int>(bytes.size()), replyCode, data)) return -1;
        if (reply) *reply = data;
        return replyCode;
    }

    TempDir dir;
    std::unique_ptr<AgentProc> agent;
    RawClient client;
};

TEST(DeployAgentAdmission, APeerOutsideTheAdmittedListIsClosedAtAccept) {
    TempDir dir;
    AgentProc only2(dir.path, "127.0.0.2", {"127.0.0.2"});
    ASSERT_TRUE(only2.Start());
    RawClient c;
    // The connect itself succeeds; the agent closes the link before any request is served.
    if (c.ConnectTargetIP(u"127.0.0.2", static_cast<unsigned>(only2.port), 0, 0)) {
        int code = -1;
        std::string reply;
        EXPECT_EQ(0, c.Request(18, nullptr, 0, code, reply));
        c.CloseConnect();
    }
    EXPECT_TRUE(only2.WaitLog("peer 127.0.0.1 refused: not an admitted peer")) << only2.Log();
    // A prefix that holds the peer admits it; the agent went on serving.
    AgentProc prefix(dir.path, "127.0.0.3", {"10.0.0.0/8", "127.0.0.0/30"});
    ASSERT_TRUE(prefix.Start());
    RawClient d;
    ASSERT_EQ(1, d.ConnectTargetIP(u"127.0.0.3", static_cast<unsigned>(prefix.port), 0, 0));
    int code = -1;
    std::string reply;
    EXPECT_EQ(1, d.Request(18, nullptr, 0, code, reply));
    EXPECT_EQ(18, code);
    d.CloseConnect();
    EXPECT_EQ(0, only2.Terminate());
    EXPECT_EQ(0, prefix.Terminate());
}

// Settings out of range, a root that cannot be opened, a port another
// listener holds or an argument: the agent does not start (exit code 2).
TEST(DeployAgentSettings, AStartThatCannotServeAsSetStopsWithCode2) {
    TempDir dir;
    AgentProc first(dir.path, "127.0.0.1");
    ASSERT_TRUE(first.Start());
    const long long kMiB = 1024 * 1024;
    const struct Case {
        const char* what;
        std::vector<std::string> admitted;
        long long maxFile;
        int discoveryPort, listenPort;
        std::string more;
    } cases[] = {
        {"a malformed admitted entry", {"127.0.0.1/33"}, 64 * kMiB, 0, 0, ""},
        {"a port above 65535", {}, 64 * kMiB, 0, 65536, ""},
        {"a negative port", {}, 64 * kMiB, 0, -1, ""},
        {"a discovery port above 65535", {}, 64 * kMiB, 65536, 0, ""},
        {"a negative discovery port", {}, 64 * kMiB, -1, 0, ""},
        {"a negative file limit", {}, -1, 0, 0, ""},
        {"a file limit of 1 GiB", {}, 1024 * kMiB, 0, 0, ""},
        {"a request time-out of 0", {}, 64 * kMiB, 0, 0, "\"RequestTimeoutMs\": 0"},
        {"a value of the wrong kind", {}, 64 * kMiB, 0, 0, "\"RequestTimeoutMs\": \"soon\""},
        {"a malformed file", {}, 64 * kMiB, 0, 0, "\"Port\": }"},
        {"the port of another listener", {}, 64 * kMiB, 0, first.port, ""},
        {"a root that is missing", {}, 64 * kMiB, 0, 0, ""},
        {"an argument", {}, 64 * kMiB, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentProc bad(dir.path, "127.0.0.1", c.admitted, c.maxFile, c.discoveryPort, c.listenPort, c.more);
        const std::string what = c.what;
        if (what == "a root that is missing") fs::remove(bad.root);
        std::vector<std::string> args{bad.program};
        if (what == "an argument") args.push_back("now");
        bad.pid = zrtest::Spawn(bad.program, args);
        EXPECT_EQ(2, zrtest::WaitChild(bad.pid, 20000));
        bad.pid = -1;
    }
    // The limits themselves are taken.
    AgentProc edge(dir.path, "127.0.0.1", {}, 1024 * kMiB - 64, 0, 0, "\"RequestTimeoutMs\": 1");
    ASSERT_TRUE(edge.Start());
    EXPECT_EQ(0, edge.Terminate());
    EXPECT_EQ(0, first.Terminate());
}

TEST_F(DeployAgentTest, UploadDownloadAndCrcOfFilesInTheRoot) {
    // The agent's umask takes the group's and others' bits; an uploaded
    // program is meant to run for them all the same.
    const mode_t saved = ::umask(077);
    Start();
    ::umask(saved);
    std::string bytes((1 << 20) + 300000, '\0');  // past one read piece
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(2, Ask(0, "sub/a.bin"));  // missing
    EXPECT_EQ(1, Ask(1, "sub\\a.bin"));
    EXPECT_EQ(1, AskBytes(2, bytes));
    EXPECT_EQ(bytes, ReadFile(agent->root + "/sub/a.bin"));
    EXPECT_EQ(fs::perms(0755), fs::status(agent->root + "/sub/a.bin").permissions() & fs::perms::mask);  // a new file
    std::string crc;
    ASSERT_EQ(0, Ask(0, agent->root + "/sub/a.bin", &crc));
    unsigned int local = 0;
    ASSERT_EQ(1, CFileCRC32().GetFileCRC32(W(agent->root + "/sub/a.bin").c_str(), local));
    ASSERT_EQ(4u, crc.size());
    unsigned int remote = 0;
    std::memcpy(&remote, crc.data(), 4);
    EXPECT_EQ(local, remote);
    // A replaced file keeps its mode and leaves no ".tmp" behind; an empty one stays empty.
    ::chmod((agent->root + "/sub/a.bin").c_str(), 0700);
    EXPECT_EQ(1, Ask(1, "sub/a.bin"));
    EXPECT_EQ(1, AskBytes(2, "new"));
    EXPECT_EQ("new", ReadFile(agent->root + "/sub/a.bin"));
    EXPECT_EQ(fs::perms(0700), fs::status(agent->root + "/sub/a.bin").permissions() & fs::perms::all);
    EXPECT_FALSE(fs::exists(agent->root + "/sub/a.bin.tmp"));
    // Of a replaced file's mode only the bits up to 0755 stay: no set-user
    // or set-group bit, no write by group or others.
    WriteFile(agent->root + "/sub/s.bin", "earlier");
    ASSERT_EQ(0, ::chmod((agent->root + "/sub/s.bin").c_str(), 06777));
    EXPECT_EQ(1, Ask(1, "sub/s.bin"));
    EXPECT_EQ(1, AskBytes(2, "new"));
    EXPECT_EQ(fs::perms(0755), fs::status(agent->root + "/sub/s.bin").permissions() & fs::perms::mask);
    std::string got;
    EXPECT_EQ(1, AskBytes(10, "", &got));
    EXPECT_EQ("new", got);
    EXPECT_EQ(1, Ask(1, "empty"));
    EXPECT_EQ(1, AskBytes(2, ""));
    EXPECT_EQ(1, AskBytes(10, "", &got));
    EXPECT_EQ("", got);
    EXPECT_EQ(1, Ask(1, "none"));
    EXPECT_EQ(0, AskBytes(10, ""));  // missing
    client.CloseConnect();
    EXPECT_EQ(0, agent->Terminate());
    EXPECT_TRUE(agent->Log().find("stopped") != std::string::npos);
}

TEST_F(DeployAgentTest, AFileAboveTheLimitIsNeitherWrittenNorSent) {
    Start(1000);
    EXPECT_EQ(1, Ask(1, "big"));
    EXPECT_EQ(0, AskBytes(2, std::string(1001, 'x')));
    EXPECT_FALSE(fs::exists(agent->root + "/big"));
    EXPECT_EQ(1, AskBytes(2, std::string(1000, 'x')));
    std::string got;
    EXPECT_EQ(1, AskBytes(10, "", &got));  // a file of the limit itself travels both ways
    EXPECT_EQ(std::string(1000, 'x'), got);
    WriteFile(agent->root + "/big2", std::string(1001, 'y'));
    EXPECT_EQ(1, Ask(1, "big2"));
    EXPECT_EQ(0, AskBytes(10, ""));
}

// An agent that ends in the middle of writing an upload (here the system
// ends it, as a file grows past the process's size limit; a kill or a power
// cut does the same) leaves the file it replaces whole, and no part of the
// upload under any name; the agent started again takes the upload whole.
TEST_F(DeployAgentTest, AnAgentEndedWhileWritingAnUploadKeepsTheEarlierFile) {
    fs::create_directories(dir.path + "/root-127.0.0.1/sub");
    WriteFile(dir.path + "/root-127.0.0.1/sub/p", "complete");
    agent = std::make_unique<AgentProc>(dir.path, "127.0.0.1");
    {
        // Inherited by the agent alone: the limit of this process is put back
        // once the agent runs, and SIGXFSZ keeps its default action (the end).
        rlimit saved{};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
        rlimit small = saved;
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        const bool started = agent->Start();
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
        ASSERT_TRUE(started);
        ASSERT_TRUE(Connect(client));
    }
    ASSERT_EQ(agent->root, dir.path + "/root-127.0.0.1");
    EXPECT_EQ(1, Ask(1, "sub/p"));
    EXPECT_EQ(-1, AskBytes(2, std::string(1024 * 1024, 'n')));
    EXPECT_EQ(128 + SIGXFSZ, zrtest::WaitChild(agent->pid, 30000));
    agent->pid = -1;
    client.CloseConnect();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(agent->root + "/sub")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"p"});
    const std::string kept = ReadFile(agent->root + "/sub/p");
    EXPECT_TRUE(kept == "complete") << kept.size() << " bytes of " << kept.substr(0, 16);

    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(Connect(client));
    EXPECT_EQ(1, Ask(1, "sub/p"));
    const std::string upload(1024 * 1024, 'n');
    EXPECT_EQ(1, AskBytes(2, upload));
    EXPECT_TRUE(ReadFile(agent->root + "/sub/p") == upload);
    names.clear();
    for (const auto& e : fs::directory_iterator(agent->root + "/sub")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"p"});
}

// A file of its own that bears the name of the upload with ".tmp" added is
// neither taken for a backup nor removed.
// An upload whose data the volume does not confirm as kept is answered 0 and
// leaves the earlier file in place, with no part of the upload beside it.
TEST_F(DeployAgentTest, AnUploadTheVolumeDoesNotKeepIsRefusedAndKeepsTheEarlierFile) {
    agent = std::make_unique<AgentProc>(dir.path, "127.0.0.1");
    fs::create_directories(agent->root + "/w");
    WriteFile(agent->root + "/w/app.bin", "the program that runs now");
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        zrtest::ScopedEnv options("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
        zrtest::ScopedEnv preload("LD_PRELOAD", VIREO_FSYNCFAILS_PATH);
        zrtest::ScopedEnv under("VIREO_FSYNC_FAILS_UNDER", fs::canonical(agent->root + "/w").string());
        ASSERT_TRUE(agent->Start());
    }
    ASSERT_TRUE(Connect(client));
    EXPECT_EQ(1, Ask(1, "w/app.bin"));
    EXPECT_EQ(0, AskBytes(2, "the program that should replace it"));
    EXPECT_EQ("the program that runs now", ReadFile(agent->root + "/w/app.bin"));
    EXPECT_EQ(1, static_cast<int>(std::distance(fs::directory_iterator(agent->root + "/w"), fs::directory_iterator())));
    // Elsewhere on the volume an upload is kept.
    EXPECT_EQ(1, Ask(1, "kept.bin"));
    EXPECT_EQ(1, AskBytes(2, "kept"));
    EXPECT_EQ("kept", ReadFile(agent->root + "/kept.bin"));
}

// An upload that cannot take the file's name (the earlier file is immutable,
// so the rename over it fails) is answered 0 and leaves no part of it.
TEST_F(DeployAgentTest, AnUploadWhoseRenameFailsIsAFailure) {
    Start();
    const std::string path = agent->root + "/fixed.bin";
    WriteFile(path, "earlier");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no file flags on this file system";
    }
    const int plain = flags;
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no immutable files here (needs CAP_LINUX_IMMUTABLE)";
    }
    EXPECT_EQ(1, Ask(1, "fixed.bin"));
    const int written = AskBytes(2, "new");
    ::ioctl(fd, FS_IOC_SETFLAGS, &plain);
    ::close(fd);
    EXPECT_EQ(0, written);
    EXPECT_EQ("earlier", ReadFile(path));
    EXPECT_EQ(1, static_cast<int>(std::distance(fs::directory_iterator(agent->root), fs::directory_iterator())));
}

// A named pipe in the root (a local process may make one) is no file: a
// request that would open it for reading is refused at once instead of
// waiting for a writer, and the agent still stops in order. A request not
// answered within the bound is ended by killing the agent.
TEST_F(DeployAgentTest, APipeInTheRootIsRefusedWithoutWaitingForAWriter) {
    Start();
    ASSERT_EQ(0, ::mkfifo((agent->root + "/pipe").c_str(), 0644));
    const auto bounded = [&](const std::function<int()>& ask) {
        auto answer = std::async(std::launch::async, ask);
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::kill(agent->pid, SIGKILL);
            answer.wait();
            return -2;
        }
        return answer.get();
    };
    EXPECT_EQ(2, bounded([&] { return Ask(0, "pipe"); }));
    EXPECT_EQ(1, bounded([&] { return Ask(1, "pipe"); }));
    EXPECT_EQ(0, bounded([&] { return AskBytes(10, ""); }));
    EXPECT_EQ(0, bounded([&] { return Ask(6, "pipe"); }));
    client.CloseConnect();
    EXPECT_EQ(0, agent->Terminate());
}

TEST_F(DeployAgentTest, AnUploadLeavesAFileNamedLikeItsBackupAlone) {
    Start();
    WriteFile(agent->root + "/c", "mine");
    WriteFile(agent->root + "/c.tmp", "a file of its own");
    EXPECT_EQ(1, Ask(1, "c"));
    EXPECT_EQ(1, AskBytes(2, "new"));
    EXPECT_EQ("new", ReadFile(agent->root + "/c"));
    EXPECT_EQ("a file of its own", ReadFile(agent->root + "/c.tmp"));
}

TEST_F(DeployAgentTest, PathsThatLeaveTheRootAreRefusedInEveryRequest) {
    Start();
    const std::string outside = dir.path + "/outside";
    fs::create_directories(outside + "/logs");
    WriteFile(outside + "/secret", "secret");
    WriteFile(outside + "/logs/a.txt", "a");
    fs::create_directory_symlink(outside, agent->root + "/link");
    fs::create_symlink(outside + "/secret", agent->root + "/leaflink");
    // A refused name also forgets the one accepted before it on the link.
    EXPECT_EQ(1, Ask(1, "inside.txt"));
    for (const std::string& path : {std::string("../outside/secret"), std::string("/etc/passwd"),
                                    outside + "/secret", std::string("link/secret"), std::string("sub/../../x"),
                                    std::string("leaflink")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(2, Ask(0, path));
        EXPECT_EQ(0, Ask(1, path));
        EXPECT_EQ(0, AskBytes(10, ""));  // nothing named on this link
        EXPECT_EQ(0, AskBytes(2, "overwritten"));
        EXPECT_EQ(0, Ask(19, path));
    }
    EXPECT_EQ("secret", ReadFile(outside + "/secret"));
    EXPECT_FALSE(fs::exists(agent->root + "/inside.txt"));
    // An upload onto what is no regular file (a pipe) is refused and leaves it.
    ASSERT_EQ(0, ::mkfifo((agent->root + "/pipe").c_str(), 0644));
    EXPECT_EQ(1, Ask(1, "pipe"));
    EXPECT_EQ(0, AskBytes(2, "overwritten"));
    EXPECT_TRUE(fs::is_fifo(agent->root + "/pipe"));
    // A refused pack closes the link with its reason, and nothing is packed
    // outside: nor through an archive path that exists and is no regular file.
    fs::create_directories(agent->root + "/inlogs");
    fs::create_symlink(outside + "/x.7z", agent->root + "/inlogs.7z");
    for (const std::string& path : {std::string("../outside/logs"), outside + "/logs", std::string("link/logs"),
                                    std::string("inlogs"), std::string("no such folder")}) {
        SCOPED_TRACE(path);
        RawClient c;
        ASSERT_TRUE(Connect(c));
        int code = -1;
        std::string reply;
        std::u16string wide = W(path);
        wide.push_back(u'\0');
        EXPECT_EQ(0, c.Request(13, wide.data(), static_cast<int>(wide.size() * 2), code, reply));
        c.CloseConnect();
    }
    EXPECT_FALSE(fs::exists(outside + "/logs.7z"));
    EXPECT_FALSE(fs::exists(outside + "/x.7z"));
    EXPECT_TRUE(agent->WaitLog("packing refused")) << agent->Log();
}

// A started program begins as one a shell starts: no signal the agent's
// threads block stays blocked and none the agent ignores (SIGPIPE) stays
// ignored, so a SIGTERM ends it in order. The idle program blocks SIGTERM
// itself, before it writes its process id, to wait for it.
TEST_F(DeployAgentTest, AStartedProgramInheritsNoBlockedOrIgnoredSignal) {
    Start();
    const std::string prog = agent->PlaceIdle("bin/prog");
    const std::string started = agent->root + "/bin/started.txt";
    agent->Trust(prog);
    ASSERT_EQ(1, Ask(6, "bin/prog"));
    std::vector<pid_t> running;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (running = RunningIdle(started)).size() == 1; }, 10000, 10));
    const auto mask = [&](const std::string& key) {
        std::ifstream in("/proc/" + std::to_string(running[0]) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()), nullptr, 16);
        }
        return ~0ull;
    };
    EXPECT_EQ(0ull, mask("SigBlk:") & ~(1ull << (SIGTERM - 1)));
    EXPECT_EQ(0ull, mask("SigIgn:") & (1ull << (SIGPIPE - 1)));
    EXPECT_EQ(running[0], ::getsid(running[0]));  // in a session of its own, detached from the agent's
    KillIdle(started);
}

TEST_F(DeployAgentTest, StartsOnlyTrustedProgramsAndClosesOnlyItsOwnInsideTheRoot) {
    Start();
    const std::string prog = agent->PlaceIdle("bin/prog");
    const std::string started = agent->root + "/bin/started.txt";
    EXPECT_EQ(0, Ask(6, "bin/prog"));  // not trusted
    agent->Trust(prog);
    ::chmod(prog.c_str(), 0775);
    EXPECT_EQ(0, Ask(6, "bin/prog"));  // group-writable
    ::chmod(prog.c_str(), 0644);
    EXPECT_EQ(0, Ask(6, "bin/prog"));  // trusted, but its exec fails: not executable
    EXPECT_TRUE(agent->WaitLog("starting bin/prog failed")) << agent->Log();
    ::chmod(prog.c_str(), 0755);
    EXPECT_EQ(0, Ask(6, "bin"));       // a folder
    EXPECT_EQ(1, Ask(6, "bin/prog"));
    EXPECT_EQ(1, Ask(6, agent->root + "/bin/prog"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(started).size() == 2; }, 10000, 10));
    // A program of the same name outside the root is never closed, also
    // where its folder's name begins with the root's.
    const std::string outside = agent->root + "-beside";
    fs::create_directories(outside);
    fs::copy_file(DEPLOYAGENT_IDLE_PATH, outside + "/prog");
    const pid_t foreign = zrtest::Spawn("/bin/sh", {"/bin/sh", "-c", "cd '" + outside + "' && exec ./prog"});
    ASSERT_GT(foreign, 0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(outside + "/started.txt").size() == 1; }, 10000, 10));
    EXPECT_EQ(0, Ask(7, "bin/prog"));  // a name only
    EXPECT_EQ(1, Ask(7, "prog"));
    EXPECT_EQ(1, Ask(7, "prog"));
    EXPECT_EQ(0, Ask(7, "prog"));
    EXPECT_TRUE(RunningIdle(started).empty());
    // Both ended on their SIGTERM, in order, before each answer.
    std::multiset<std::string> startedIds, endedIds;
    std::istringstream a(ReadFile(started)), b(ReadFile(agent->root + "/bin/ended.txt"));
    for (std::string id; a >> id;) startedIds.insert(id);
    for (std::string id; b >> id;) endedIds.insert(id);
    EXPECT_EQ(startedIds, endedIds);
    EXPECT_EQ(0, ::kill(foreign, 0));
    zrtest::KillChild(foreign);
    KillIdle(started);
}

// A program that does not end on its SIGTERM is killed once the agent has
// waited 5 s for it, and the answer comes once it has ended.
TEST_F(DeployAgentTest, AProgramThatIgnoresItsSigtermIsKilled) {
    Start();
    const std::string prog = agent->PlaceIdle("bin/prog");
    const std::string started = agent->root + "/bin/started.txt";
    WriteFile(agent->root + "/bin/stubborn", "");
    agent->Trust(prog);
    ASSERT_EQ(1, Ask(6, "bin/prog"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(started).size() == 1; }, 10000, 10));
    EXPECT_EQ(1, Ask(7, "prog"));
    EXPECT_TRUE(RunningIdle(started).empty());
    EXPECT_FALSE(fs::exists(agent->root + "/bin/ended.txt"));
    KillIdle(started);
}

// A process of another user is never closed, though it runs the program of
// that name inside the root.
TEST_F(DeployAgentTest, AProcessOfAnotherUserIsNeverClosed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to start";
    Start();
    const std::string prog = fs::canonical(agent->PlaceIdle("bin/prog")).string();
    ASSERT_EQ(0, ::chmod(dir.path.c_str(), 0711));
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        if (::chdir("/") != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        ::execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string exe = "/proc/" + std::to_string(other) + "/exe";
    EXPECT_TRUE(zrtest::WaitUntil([&] {
        std::error_code ec;
        return fs::read_symlink(exe, ec) == fs::path(prog);
    }, 10000, 10));
    EXPECT_EQ(0, Ask(7, "prog"));
    EXPECT_EQ(0, ::waitpid(other, nullptr, WNOHANG));  // still running, not ended unreaped
    zrtest::KillChild(other);
}

// A program replaced by an upload while it runs is still closed by its name:
// its process now runs a file without a name in the folder, and a remote
// update that closes it and starts the new one would otherwise run both.
TEST_F(DeployAgentTest, ARunningProgramReplacedByAnUploadIsStillClosedByItsName) {
    Start();
    const std::string prog = agent->PlaceIdle("bin/prog");
    const std::string started = agent->root + "/bin/started.txt";
    agent->Trust(prog);
    ASSERT_EQ(1, Ask(6, "bin/prog"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(started).size() == 1; }, 10000, 10));
    EXPECT_EQ(1, Ask(1, "bin/prog"));
    EXPECT_EQ(1, AskBytes(2, ReadFile(DEPLOYAGENT_IDLE_PATH)));
    EXPECT_EQ(1, Ask(7, "prog"));
    EXPECT_TRUE(RunningIdle(started).empty());
    EXPECT_EQ(0, Ask(7, "prog"));
    KillIdle(started);
}

// A started program outlives the agent and holds none of its descriptors:
// not its listener (the agent listens on its port again after a restart)
// nor the link that asked. Its standard streams are /dev/null; all it has
// besides is what the agent itself was given without close-on-exec.
TEST_F(DeployAgentTest, AStartedProgramHoldsNoneOfTheAgentsDescriptors) {
    const auto targets = [](pid_t pid, bool inheritableOnly) {
        std::map<int, std::string> found;
        const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& e : fs::directory_iterator(folder)) {
            const int fd = std::stoi(e.path().filename().string());
            std::error_code ec;
            const std::string target = fs::read_symlink(e.path(), ec).string();
            if (ec || (inheritableOnly && (::fcntl(fd, F_GETFD) & FD_CLOEXEC))) continue;
            found[fd] = target;
        }
        return found;
    };
    std::set<std::string> passedOn;  // this process's own, which reach the agent too
    for (const auto& [fd, target] : targets(::getpid(), true)) passedOn.insert(target);
    Start();
    const std::string prog = agent->PlaceIdle("bin/prog");
    agent->Trust(prog);
    RawClient link;
    ASSERT_TRUE(Connect(link));
    EXPECT_EQ(1, Ask(6, "bin/prog"));
    std::vector<pid_t> running;
    const std::string started = agent->root + "/bin/started.txt";
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (running = RunningIdle(started)).size() == 1; }, 10000, 10));
    std::set<std::string> agentOwn;
    for (const auto& [fd, target] : targets(agent->pid, false))
        if (!passedOn.count(target)) agentOwn.insert(target);
    EXPECT_FALSE(agentOwn.empty());  // its listener at least
    for (const auto& [fd, target] : targets(running[0], false)) {
        if (fd <= 2) EXPECT_EQ("/dev/null", target) << fd;
        else EXPECT_TRUE(passedOn.count(target) && !agentOwn.count(target)) << fd << " -> " << target;
    }
    link.CloseConnect();
    KillIdle(started);
}

// A hostile library beside a trusted program never runs; a program whose
// libraries are trusted runs with them, under its own name.
TEST_F(DeployAgentTest, StartsAProgramOnlyWhenEveryLibraryItLoadsFromTheRootIsTrusted) {
    const std::string mark = dir.path + "/hostile-ran";
    ::setenv("VIREO_TEST_MARK", mark.c_str(), 1);
    Start();
    ::unsetenv("VIREO_TEST_MARK");
    const auto place = [](const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    agent->Trust(DEPLOYAGENT_NEEDY_PATH);
    agent->Trust(VIREO_DEP_PATH);
    const std::string x = agent->root + "/x";
    place(DEPLOYAGENT_NEEDY_PATH, x + "/deployagent_needy");
    place(VIREO_EVIL_PATH, x + "/libvireo_dep.so");
    place(VIREO_BASEKIT_PATH, x + "/libZR_BaseKit_real.so");
    EXPECT_EQ(0, Ask(6, "x/deployagent_needy"));
    EXPECT_TRUE(agent->WaitLog("starting x/deployagent_needy refused: the library " + x + "/libvireo_dep.so (needed by " +
                               x + "/deployagent_needy) is not trusted"))
        << agent->Log();

    const std::string y = agent->root + "/y";
    place(DEPLOYAGENT_NEEDY_PATH, y + "/deployagent_needy");
    place(VIREO_DEP_PATH, y + "/libvireo_dep.so");
    EXPECT_EQ(1, Ask(6, "y/deployagent_needy"));
    std::vector<pid_t> running;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (running = RunningIdle(y + "/started.txt")).size() == 1; }, 10000, 10));
    const std::string proc = "/proc/" + std::to_string(running[0]);
    EXPECT_EQ("deployagent_nee\n", ReadFile(proc + "/comm"));  // the kernel keeps 15 characters
    EXPECT_EQ(fs::path(y + "/deployagent_needy"), fs::read_symlink(proc + "/exe"));
    EXPECT_NE(std::string::npos, ReadFile(proc + "/maps").find(y + "/libvireo_dep.so"));
    EXPECT_EQ(1, Ask(7, "deployagent_needy"));
    KillIdle(y + "/started.txt");
    EXPECT_FALSE(fs::exists(mark)) << ReadFile(mark);
}

TEST_F(DeployAgentTest, AnswersPathListsPacksAndTheCarriedRequests) {
    Start();
    std::string reply;
    ASSERT_EQ(18, AskBytes(18, "", &reply));
    EXPECT_EQ(agent->program, RawClient::Text(reply));
    fs::create_directories(agent->root + "/logs/day 1");
    WriteFile(agent->root + "/logs/a.txt", "alpha");
    WriteFile(agent->root + "/logs/day 1/b.txt", "beta");
    ASSERT_EQ(19, Ask(19, "logs", &reply));
    CPackArray2FlatBufferDatas pack;
    pack.InitGetArray(reply.data(), static_cast<int>(reply.size()));
    CMyArray<CMyStringW> list;
    ASSERT_EQ(1, CVariableArg2FlatData::ReadStringArray(pack, list));
    ASSERT_EQ(2, list.GetSize());
    EXPECT_EQ(CMyStringW(u"a.txt"), list[0]);
    EXPECT_EQ(CMyStringW(u"day 1/"), list[1]);
    EXPECT_EQ(19, Ask(19, "", &reply));  // the root itself
    const auto listed = [&](const std::string& folder) {
        std::string data;
        CMyArray<CMyStringW> names;
        if (Ask(19, folder, &data) != 19) return names;
        CPackArray2FlatBufferDatas p;
        p.InitGetArray(data.data(), static_cast<int>(data.size()));
        CVariableArg2FlatData::ReadStringArray(p, names);
        return names;
    };
    // The root by its absolute path, also with a trailing "/".
    for (const std::string& root : {agent->root, agent->root + "/", agent->root + "//"}) {
        const CMyArray<CMyStringW> names = listed(root);
        ASSERT_EQ(1, names.GetSize()) << root;
        EXPECT_EQ(CMyStringW(u"logs/"), names[0]) << root;
    }
    // A folder named with backslashes, or by its absolute path inside the root.
    EXPECT_EQ(19, Ask(19, "logs\\day 1", &reply));
    EXPECT_EQ(19, Ask(19, agent->root + "/logs", &reply));
    EXPECT_EQ(0, Ask(19, "logs/a.txt"));  // not a folder
    ASSERT_EQ(13, Ask(13, "logs", &reply));
    EXPECT_NE(std::string::npos, RawClient::Text(reply).find("Everything is Ok")) << RawClient::Text(reply);
    EXPECT_TRUE(fs::is_regular_file(agent->root + "/logs.7z"));
    // A name that would break out of double quotes is packed as it is.
    const std::string nasty = "we ird \"$(touch PWNED)\" `touch PWNED` 'q'";
    fs::create_directories(agent->root + "/" + nasty);
    WriteFile(agent->root + "/" + nasty + "/c.txt", "gamma");
    ASSERT_EQ(13, Ask(13, nasty, &reply));
    EXPECT_NE(std::string::npos, RawClient::Text(reply).find("Everything is Ok")) << RawClient::Text(reply);
    EXPECT_TRUE(fs::is_regular_file(agent->root + "/" + nasty + ".7z"));
    EXPECT_FALSE(fs::exists(agent->root + "/PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
    EXPECT_EQ(0, Ask(8, "x"));
    EXPECT_EQ(0, AskBytes(9, std::string("\x82\0\0\0", 4)));
    // Codes of a later client that this agent does not know: answered 0, and
    // the link goes on serving.
    for (int code : {20, 99, -1}) EXPECT_EQ(0, Ask(code, "x")) << code;
    ASSERT_EQ(18, AskBytes(18, "", &reply));
    for (int code : {11, 12, 14, 15, 16, 17}) {
        EXPECT_EQ(code, Ask(code, "x", &reply)) << code;
        EXPECT_EQ(std::string(2, '\0'), reply) << code;
    }
}

}  // namespace

namespace {

TEST(DeployAgentOwnFiles, WithTheProgramFolderAsRootItsOwnFilesAreNeverWritten) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1");
    // The default root: the program's own folder.
    std::string json = ReadFile(agent.folder + "/DeployAgent.json");
    json.replace(json.find(agent.root), agent.root.size(), "");
    WriteFile(agent.folder + "/DeployAgent.json", json);
    ASSERT_TRUE(agent.Start());
    RawClient c;
    ASSERT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent.port), 0, 0));
    // Also the files beside the program its own libraries are looked for in
    // first, which would run at its next start.
    // Nor does it close itself, a program of the root with the default root.
    {
        int code = -1;
        std::string reply;
        ASSERT_EQ(1, c.RequestText(7, "DeployAgent", code, reply));
        EXPECT_EQ(0, code);
    }
    for (const char* own : {"DeployAgent_trusted.sha256", "DeployAgent.json", "DeployAgent", "DeployAgent.port",
                            "libZR_BaseKit.so", "libstdc++.so.6"}) {
        int code = -1;
        std::string reply;
        ASSERT_EQ(1, c.RequestText(1, own, code, reply));
        EXPECT_EQ(0, code) << own;
        ASSERT_EQ(1, c.Request(2, "x", 1, code, reply));
        EXPECT_EQ(0, code) << own;
    }
    EXPECT_EQ("", ReadFile(agent.folder + "/DeployAgent_trusted.sha256"));
    int code = -1;
    std::string reply;
    ASSERT_EQ(1, c.RequestText(1, "other.txt", code, reply));
    EXPECT_EQ(1, code);
    c.CloseConnect();
}

// Another agent starting in the same folder, in the middle of writing its
// port file, holds the temporary "<port file>.tmp" open. The agent wrote
// through that same name and renamed that same file, so the other writer's
// bytes landed in the agent's port file. Its temporary is its own now.
TEST(DeployAgentPortFile, AnotherWriterOfTheFixedTemporaryLeavesThePortFileWhole) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1");
    const std::string portFile = agent.folder + "/DeployAgent.port";
    const int other = ::open((portFile + ".tmp").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(agent.Start());
    EXPECT_EQ(2, ::write(other, "9\n", 2));
    ::close(other);
    EXPECT_EQ(std::to_string(agent.port) + "\n", ReadFile(portFile));
    EXPECT_TRUE(agent.WaitLog("port " + std::to_string(agent.port) + ","));
    EXPECT_EQ("9\n", ReadFile(portFile + ".tmp"));
    EXPECT_EQ(0, agent.Terminate());
}

}  // namespace
