// An X server of one test or benchmark program (Xvfb, no window manager).
// Header-only, so that benchmarks can use it without the test library.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zrtest {

// An X server of this test program alone; the display number is the first
// free one, reported by the server itself (-displayfd). The display backend
// keeps its connection until the process ends, so the server must outlive
// every test: it ends by itself when its last client (the backend) is gone
// (-terminate), also after a crash.
class Xvfb {
 public:
  // Starts the server; "" on success, else why not. untilStopped: the server
  // ends with this object instead of with its last client (for a test whose
  // clients are other processes, which may connect and leave before the one
  // the test watches).
  std::string Start(bool untilStopped = false) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    if (!untilStopped) args.push_back("-terminate");
    m_stopAtEnd = untilStopped;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&m_pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      m_pid = -1;
      return "Xvfb could not be started";
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return "Xvfb reported no display";
    m_display = ":" + number;
    return "";
  }
  const std::string& Display() const { return m_display; }
  ~Xvfb() {
    if (m_stopAtEnd && m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  bool m_stopAtEnd = false;
  pid_t m_pid = -1;
  std::string m_display;
};

}  // namespace zrtest
