#include "platform/ui/uiwindowtable.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/descriptorexhaustion.h"

namespace {

// The abstract address on which the process answers sent window commands.
sockaddr_un CommandAddress(socklen_t& len) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = "zr_windows." + std::to_string(::getpid());
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

}  // namespace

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
