#include "platform/ui/uiwindowtable.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/addresslimit.h"
#include "testsupport/allocrefusal.h"
#include "testsupport/childprocess.h"
#include "testsupport/descriptorexhaustion.h"
#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"
#include "testsupport/signalstorm.h"

namespace {

// The abstract address on which the process answers sent window commands.
sockaddr_un CommandAddress(socklen_t& len, pid_t pid = ::getpid()) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = "zr_windows." + std::to_string(pid);
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

// Sends one command for a window that does not exist to this process's
// command server: the answer (0), kClosedUnanswered, kNoServer, or -1 after
// 10 s.
constexpr int kClosedUnanswered = -2, kNoServer = -3;
int AskOwnServer() {
  socklen_t len = 0;
  const sockaddr_un address = CommandAddress(len);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int result = -1;
  const uint32_t request[2] = {0x7FFFFF00u, uint32_t(SC_CLOSE)};
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), len) != 0) {
    result = kNoServer;
  } else if (::send(s, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) {
    // Closed before the command went out.
    if (errno == EPIPE || errno == ECONNRESET) result = kClosedUnanswered;
  } else {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 10000) == 1) {
      uint8_t answer = 9;
      const ssize_t n = ::recv(s, &answer, 1, 0);
      result = n == 1 ? answer : n == 0 || errno == ECONNRESET ? kClosedUnanswered : -1;
    }
  }
  ::close(s);
  return result;
}

// The address space a thread's stack needs is not there (the headroom left
// holds no stack).
constexpr unsigned long kNoStackHeadroom = 256ul << 10;

// While set, every allocation of a thread other than the process's first is
// refused: in the test below that is the table's publisher (the command
// server allocates nothing until a command comes). Counts the refusals.
std::atomic<bool> g_bRefuseOthers{false};
std::atomic<int> g_nRefused{0};
void RefuseOtherThreads() {
  const bool refuse = g_bRefuseOthers.load() && ::gettid() != ::getpid();
  if (refuse) ++g_nRefused;
  RefuseAllocationsOnThisThread(refuse);
}

}  // namespace

// Run by UiWindowTable.APublisherWithoutMemoryWritesTheTableOnceThereIsSome
// in a process of its own (the table starts once per process).
TEST(UiWindowTableNoMemoryChild, ThePublisherTriesAgain) {
  if (std::getenv("ZR_TEST_NO_MEMORY_CHILD") == nullptr) GTEST_SKIP() << "run by its parent test";
  const std::string table =
      std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zr_wintables/" + std::to_string(::getpid()) + ".table";
  g_bRefuseOthers = true;
  SetAllocationObserver(RefuseOtherThreads);
  UiStartWindowTable();
  // The publisher meets the refusal, and again after its pause.
  const bool retried = zrtest::WaitUntil([] { return g_nRefused.load() >= 2; }, 10000);
  g_bRefuseOthers = false;
  EXPECT_TRUE(retried) << "the publisher did not try again";
  struct stat st {};
  EXPECT_TRUE(zrtest::WaitUntil([&] { return ::stat(table.c_str(), &st) == 0; }, 10000)) << "no table written";
  SetAllocationObserver(nullptr);
}

// The publisher of the window table finds no memory for the table's text:
// it tries again after its pause, and once memory is there the table is
// written. Before, the refusal left the publisher's thread and ended the
// process.
TEST(UiWindowTable, APublisherWithoutMemoryWritesTheTableOnceThereIsSome) {
  zrtest::ScratchDir runtime("uiwindowtable_test");
  const pid_t pid = zrtest::SpawnSelf("UiWindowTableNoMemoryChild.ThePublisherTriesAgain",
                                      {"ZR_TEST_NO_MEMORY_CHILD=1", "XDG_RUNTIME_DIR=" + runtime.Path()});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(0, zrtest::WaitChild(pid, 60000));
}

// Run by UiWindowTable.RefusedThreadsEndNeitherTheProcessNorItsCommandServer
// in a process of its own (the table starts once per process).
TEST(UiWindowTableNoThreadsChild, ACommandWithoutAThreadIsClosedUnanswered) {
  if (std::getenv("ZR_TEST_NO_THREADS_CHILD") == nullptr) GTEST_SKIP() << "run by its parent test";
  // No command before the limit: the stack of a thread that served one could
  // be taken again for the next without new space. The publisher has
  // written the table first: the memory its first write maps for its thread
  // is not a part of the space the limit takes as left.
  UiStartWindowTable();
  const std::string table =
      std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zr_wintables/" + std::to_string(::getpid()) + ".table";
  struct stat st {};
  ASSERT_TRUE(zrtest::WaitUntil([&] { return ::stat(table.c_str(), &st) == 0; }, 10000)) << "no table written";
  int refused = -1;
  {
    zrtest::AddressLimit limit(kNoStackHeadroom);
    ASSERT_TRUE(limit.set());
    refused = AskOwnServer();
  }
  EXPECT_EQ(kClosedUnanswered, refused);
  EXPECT_EQ(0, AskOwnServer()) << "the command server did not serve again";
}

TEST(UiWindowTableNoThreadsChild, TheTableStartsWithoutItsThreads) {
  if (std::getenv("ZR_TEST_NO_THREADS_CHILD") == nullptr) GTEST_SKIP() << "run by its parent test";
  {
    zrtest::AddressLimit limit(kNoStackHeadroom);
    ASSERT_TRUE(limit.set());
    EXPECT_NO_THROW(UiStartWindowTable());
  }
  // No command server: a sender is refused at once instead of waiting.
  EXPECT_EQ(kNoServer, AskOwnServer());
  UiWindowTableChanged();  // nobody publishes: nothing is due
  UiStartWindowTable();    // started once, as it was
}

// The system refuses a thread (no memory for its stack, the threads used
// up): a command then meeting the server is closed unanswered and the server
// serves the next; a table whose threads cannot start is not published, and
// the window's creation goes on. Neither ends the process.
TEST(UiWindowTable, RefusedThreadsEndNeitherTheProcessNorItsCommandServer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  for (const char* child : {"UiWindowTableNoThreadsChild.ACommandWithoutAThreadIsClosedUnanswered",
                            "UiWindowTableNoThreadsChild.TheTableStartsWithoutItsThreads"}) {
    zrtest::ScratchDir runtime("uiwindowtable_test");
    const pid_t pid = zrtest::SpawnSelf(
        child, {"ZR_TEST_NO_THREADS_CHILD=1", "XDG_RUNTIME_DIR=" + runtime.Path(), zrtest::kNoStackCacheEnv});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, zrtest::WaitChild(pid, 60000)) << child;
  }
}

// Running out of descriptors while a command arrives does not end the
// process's command server: once descriptors are free again, the waiting
// sender gets its answer (a sender has no time-out and would wait for ever).
TEST(UiWindowTable, CommandsAreAnsweredAgainAfterDescriptorsRanOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "exhausts the descriptors the sanitizer runtime needs";
#endif
  char folder[] = "/tmp/uiwindowtable_test_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(folder));
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  UiStartWindowTable();
  socklen_t len = 0;
  const sockaddr_un address = CommandAddress(len);

  zrtest::DescriptorExhaustion exhaustion;
  // Two senders: a blocked accept holds the descriptor of its next
  // connection already, so the second is the one that meets the limit.
  int senders[2];
  for (int& s : senders) {
    s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
  }
  ASSERT_TRUE(exhaustion.Exhaust()) << "the process did not run out of descriptors";
  // Connecting an existing socket needs no descriptor; accepting it does.
  for (int s : senders) ASSERT_EQ(0, ::connect(s, reinterpret_cast<const sockaddr*>(&address), len));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  exhaustion.Free();

  // A command for a window that does not exist: answered 0.
  for (int s : senders) {
    const uint32_t request[2] = {0x7FFFFF00u, uint32_t(SC_CLOSE)};
    ASSERT_EQ(ssize_t(sizeof request), ::send(s, request, sizeof request, MSG_NOSIGNAL));
    pollfd p{s, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 10000)) << "no answer after descriptors were free again";
    uint8_t answer = 9;
    EXPECT_EQ(1, ::recv(s, &answer, 1, 0));
    EXPECT_EQ(0, answer);
    ::close(s);
  }
  std::string rm = std::string("rm -rf ") + folder;
  EXPECT_EQ(0, std::system(rm.c_str()));
}

// A sender waits for the answer of the window's process through signals that
// interrupt its wait: the command handled there is reported as handled. The
// other process is played by this test: its table (with its lock held) and
// its command socket, which answers only after a while.
TEST(UiWindowTable, ASentCommandGetsItsAnswerThroughSignals) {
  zrtest::ScratchDir runtime("uiwindowtable_test");
  zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  const std::string folder = runtime / "zr_wintables";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  const pid_t other = ::getpid() + 1000000;  // a number no process of the test has
  const std::string stem = folder + "/" + std::to_string(other);
  const int lock = ::open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX | LOCK_NB));  // the process is alive
  constexpr uint32_t kWindow = 0x7FFFFE00u;
  std::ofstream(stem + ".table") << "ZR window table 1\n" << kWindow << " 0 1 1 \n";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t len = 0;
  const sockaddr_un address = CommandAddress(len, other);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<const sockaddr*>(&address), len));
  ASSERT_EQ(0, ::listen(listener, 4));
  uint32_t asked[2] = {};
  std::thread peer([&] {
    int fd;
    do {
      fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    ASSERT_GE(fd, 0);
    size_t got = 0;
    while (got < sizeof asked) {
      const ssize_t n = ::recv(fd, reinterpret_cast<char*>(asked) + got, sizeof asked - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // The window's thread takes its time before the command is handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint8_t handled = 1;
    ssize_t n;
    do {
      n = ::send(fd, &handled, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
  });
  bool answered = false;
  {
    zrtest::SignalStorm storm;
    answered = UiSendSystemCommand(reinterpret_cast<HWND>(uintptr_t(kWindow)), SC_MINIMIZE);
  }
  peer.join();
  ::close(listener);
  ::close(lock);
  EXPECT_EQ(kWindow, asked[0]);
  EXPECT_EQ(uint32_t(SC_MINIMIZE), asked[1]);
  EXPECT_TRUE(answered) << "the handled command was reported as not handled";
}

// The command server waits for the whole command through signals that
// interrupt its wait: a command whose bytes come in two pieces is not
// answered (refused) before its second piece arrives.
TEST(UiWindowTable, TheServerWaitsForTheWholeCommandThroughSignals) {
  zrtest::ScratchDir runtime("uiwindowtable_test");
  zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  UiStartWindowTable();
  socklen_t len = 0;
  const sockaddr_un address = CommandAddress(len);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  ASSERT_EQ(0, ::connect(s, reinterpret_cast<const sockaddr*>(&address), len));
  const uint32_t request[2] = {0x7FFFFF00u, uint32_t(SC_CLOSE)};
  bool early = false;
  {
    zrtest::SignalStorm storm;
    ASSERT_EQ(4, ::send(s, request, 4, MSG_NOSIGNAL));
    // Signals reach the server's wait meanwhile.
    const long before = zrtest::SignalStorm::Delivered();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(zrtest::SignalStorm::Delivered(), before);
  }
  pollfd look{s, POLLIN, 0};
  int n;
  do {
    n = ::poll(&look, 1, 0);
  } while (n < 0 && errno == EINTR);
  early = n != 0;
  EXPECT_FALSE(early) << "half a command was answered";
  ASSERT_EQ(4, ::send(s, reinterpret_cast<const char*>(request) + 4, 4, MSG_NOSIGNAL));
  pollfd p{s, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 10000)) << "no answer to the whole command";
  uint8_t answer = 9;
  EXPECT_EQ(1, ::recv(s, &answer, 1, 0));
  EXPECT_EQ(0, answer);  // no such window
  ::close(s);
}

// Handle numbers come in blocks from the machine's counter file, taken under
// its lock: a signal while another process holds the lock does not make this
// process fall back to its own small numbers, which other processes use too.
// In a child process: a block taken earlier would hide the wait.
TEST(UiWindowTable, AHandleBlockIsTakenThroughSignalsWhileAnotherHoldsTheCounter) {
  const char* child = std::getenv("ZR_TEST_HANDLE_CHILD");
  if (child == nullptr) {
    zrtest::ScratchDir runtime("uiwindowtable_test");
    const pid_t pid = zrtest::SpawnSelf("UiWindowTable.AHandleBlockIsTakenThroughSignalsWhileAnotherHoldsTheCounter",
                                        {"ZR_TEST_HANDLE_CHILD=1", "XDG_RUNTIME_DIR=" + runtime.Path()});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, zrtest::WaitChild(pid, 60000));
    return;
  }
  const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/zr_wintables";
  ::mkdir(folder.c_str(), 0700);
  const int counter = ::open((folder + "/handles").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(counter, 0);
  ASSERT_EQ(0, ::flock(counter, LOCK_EX | LOCK_NB));  // another process takes its block
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::flock(counter, LOCK_UN);
  });
  uintptr_t handle = 0;
  {
    zrtest::SignalStorm storm;
    handle = UiNextWindowHandle();
  }
  other.join();
  ::close(counter);
  EXPECT_GE(handle, uintptr_t(0x10000)) << "a per-process fallback number";
}
