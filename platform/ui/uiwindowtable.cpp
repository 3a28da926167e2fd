// Window tables, machine-wide handles and sent system commands; see uiwindowtable.h.
#include "platform/ui/uiwindowtable.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/win/basekithooks.h"
#include "platform/ui/uimodel.h"
#include "platform/win/textconv.h"
#include "platform/win/threadaltstack.h"
#include "platform/win/threadsignalmask.h"

namespace {

constexpr uintptr_t kFirstHandle = 0x10000;  // below: the desktop and per-process fallbacks
constexpr uintptr_t kLastHandle = 0x7FFFFFFF;
constexpr uintptr_t kBlock = 256;

std::string TableFolder() { return zrproc::RuntimeFolder() + "/zr_wintables"; }

// ---- handles ----

uintptr_t g_next = 0, g_end = 0;  // the block in use (model lock held)
uintptr_t g_fallback = 2;         // when the counter file cannot be used

// Takes a block of handle numbers from the machine's counter file.
bool TakeBlock() {
  const std::string folder = TableFolder();
  ::mkdir(folder.c_str(), 0700);
  const int fd = ::open((folder + "/handles").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = false;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);  // a signal ends the wait, not the taking
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    unsigned long long next = n > 0 ? std::strtoull(buf, nullptr, 10) : 0;
    if (next < kFirstHandle || next + kBlock > kLastHandle) next = kFirstHandle;
    const std::string after = std::to_string(next + kBlock) + "\n";
    if (::pwrite(fd, after.data(), after.size(), 0) == ssize_t(after.size())) {
      (void)::ftruncate(fd, off_t(after.size()));
      g_next = uintptr_t(next);
      g_end = uintptr_t(next + kBlock);
      ok = true;
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return ok;
}

// ---- the table file ----
//
// "<runtime>/zr_wintables/<pid>.table": the line "ZR window table 1", then one
// line per window: handle, parent, owner thread id, top-level flag (decimal)
// and the title as UTF-8 in hexadecimal (empty for no title), separated by
// one space. Rewritten whole (written under a temporary name "<pid>.tmp",
// then renamed). "<pid>.lock" is held with an exclusive flock for the
// process's life. A process that ends in order removes its files; the files
// of a process whose lock can be taken (one that crashed or was killed,
// perhaps half-way through a write) are removed by the next reader.

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

std::string Unhex(const std::string& s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out += char(std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

void Collect(HWND h, HWND parent, std::vector<UiSysWindow>& out) {
  UiWindowState s;
  if (!UiGetWindowState(h, s)) return;
  out.push_back(UiSysWindow{h, parent, DWORD(::getpid()), s.ownerThread, parent == nullptr, s.text});
  for (HWND c : UiGetChildren(h)) Collect(c, h, out);
}

std::vector<UiSysWindow> OwnWindows() {
  std::vector<UiSysWindow> out;
  for (HWND h : UiGetTopLevelWindows()) {
    UiWindowState s;
    if (!UiGetWindowState(h, s) || s.kind == UiKind::Desktop) continue;
    Collect(h, nullptr, out);
  }
  // Top-level windows first, then the rest, each in creation (handle) order.
  std::stable_sort(out.begin(), out.end(), [](const UiSysWindow& a, const UiSysWindow& b) {
    return a.topLevel != b.topLevel ? a.topLevel : false;
  });
  return out;
}

std::string Render(const std::vector<UiSysWindow>& wins) {
  std::string text = "ZR window table 1\n";
  for (const auto& w : wins)
    text += std::to_string(reinterpret_cast<uintptr_t>(w.hwnd)) + " " +
            std::to_string(reinterpret_cast<uintptr_t>(w.parent)) + " " + std::to_string(w.tid) + " " +
            (w.topLevel ? "1" : "0") + " " + Hex(Utf16ToUtf8(w.title)) + "\n";
  return text;
}

// Reads one table; false when it is not one.
bool Parse(const std::string& text, DWORD pid, std::vector<UiSysWindow>& out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "ZR window table 1") return false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    unsigned long long h = 0, parent = 0;
    unsigned long tid = 0;
    int top = 0;
    std::string title;
    if (!(f >> h >> parent >> tid >> top)) return false;
    f >> title;
    if (h == 0 || h > kLastHandle || parent > kLastHandle || title.size() % 2) return false;
    UiSysWindow w;
    w.hwnd = reinterpret_cast<HWND>(uintptr_t(h));
    w.parent = reinterpret_cast<HWND>(uintptr_t(parent));
    w.pid = pid;
    w.tid = DWORD(tid);
    w.topLevel = top != 0;
    try {
      w.title = Utf8ToUtf16(Unhex(title));
    } catch (...) {
      return false;
    }
    out.push_back(std::move(w));
  }
  return true;
}

// ---- the publisher ----

struct Publisher {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> dirty{true};  // set by every model change; only its first setting wakes the publisher
  int lockFd = -1;
  int socketFd = -1;
  std::string written;
  // The table's files (under fileMu): one write at a time, and none once the
  // process's end has removed them.
  std::mutex fileMu;
  std::string stem;  // "<folder>/<pid>" of the publishing process
  pid_t owner = 0;
  bool closed = false;
};
Publisher& Pub() {
  static auto* p = new Publisher;
  return *p;
}
std::atomic<bool> g_publishing{false};

// Removes one process's table files, its lock last.
void RemoveTableFiles(const std::string& stem) {
  ::unlink((stem + ".table").c_str());
  ::unlink((stem + ".tmp").c_str());
  ::unlink((stem + ".lock").c_str());
}

// At the process's orderly end (exit handler): the table goes with it. The
// lock stays held until the process is gone. A child forked without exec
// inherits the handler and leaves its parent's files alone.
void RemoveOwnTable() {
  Publisher& p = Pub();
  std::lock_guard<std::mutex> lk(p.fileMu);
  if (p.closed || p.owner != ::getpid()) return;
  p.closed = true;
  RemoveTableFiles(p.stem);
}

void WriteTable() {
  const std::string text = Render(OwnWindows());
  Publisher& p = Pub();
  std::lock_guard<std::mutex> lk(p.fileMu);
  if (p.closed || text == p.written) return;
  const std::string& stem = p.stem;
  const std::string tmp = stem + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), (stem + ".table").c_str()) == 0) p.written = text;
}

// Publishes the table at most every 20 ms while the model changes.
void PublishLoop() {
  CThreadAltStack altStack;
  Publisher& p = Pub();
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(p.mu);
      p.cv.wait(lk, [&] { return p.dirty.load(); });
      p.dirty = false;
    }
    // A table that finds no memory for its text is written on a later pass:
    // the publisher stays due and tries again after its pause.
    try {
      WriteTable();
    } catch (const std::bad_alloc&) {
      p.dirty = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A sent command: handle (u32), command (u32); the answer: one byte, 1 handled.
struct Request {
  uint32_t hwnd;
  uint32_t command;
};

std::string SocketName(DWORD pid) { return "zr_windows." + std::to_string(pid); }

sockaddr_un Address(DWORD pid, socklen_t& len) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = SocketName(pid);
  std::memcpy(a.sun_path + 1, name.data(), name.size());  // abstract name
  len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

bool ValidCommand(WPARAM c) { return c == SC_CLOSE || c == SC_MINIMIZE; }

// Whole messages on the command socket. A signal (an application's handler
// installed without SA_RESTART) interrupts a wait, not the exchange: the rest
// is sent or waited for.
bool SendWhole(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool RecvWhole(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, MSG_WAITALL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

void Serve(int fd) {
  CThreadAltStack altStack;
  // Only the same user may send; and only the two system commands.
  ucred peer{};
  socklen_t len = sizeof peer;
  Request r{};
  uint8_t answer = 0;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window command refused: another user");
  } else if (!RecvWhole(fd, &r, sizeof r) || !ValidCommand(r.command)) {
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window command refused: not a system command");
  } else {
    HWND h = reinterpret_cast<HWND>(uintptr_t(r.hwnd));
    if (IsWindow(h)) {
      SendMessageW(h, WM_SYSCOMMAND, r.command, 0);
      answer = 1;
    }
  }
  (void)SendWhole(fd, &answer, 1);
  ::close(fd);
}

// Starts body on a detached thread of its own; false when the system
// refuses the thread (no memory for its stack or its state, the threads of
// the process or the machine used up). It starts with the asynchronous
// signals blocked, as every thread of the libraries does.
template <class F>
bool StartDetached(F body) {
  try {
    StartSignalMaskedThread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A command for which no thread could be started: closed unanswered; the
// first of a run of them is traced.
void RefuseCommand(int fd, bool& traced) {
  ::close(fd);
  if (!traced)
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window command not served: the system refused a thread for it");
  traced = true;
}

void ListenLoop(int listener) {
  CThreadAltStack altStack;
  int pause = 1;
  bool traced = false;
  bool refusedTraced = false;
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;
      // Out of descriptors or memory: the connection waits in the queue and
      // is taken once there are free ones again (its sender has no time-out);
      // the growing pause keeps the retries from spinning.
      if (!traced) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window command not accepted yet: out of descriptors, retrying");
        traced = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      pause = std::min(pause * 2, 100);
      continue;
    }
    pause = 1;
    // Each command on its own thread: a hung window must not stop the others.
    // A thread the system refuses (no memory for its stack or its state, the
    // threads of the process or the machine used up) leaves this one command
    // unserved: its connection is closed, which its sender reads as not
    // handled, and the server takes the next.
    if (StartDetached([fd] { Serve(fd); }))
      refusedTraced = false;
    else
      RefuseCommand(fd, refusedTraced);
  }
}

}  // namespace

uintptr_t UiNextWindowHandle() {
  if (g_next == g_end && !TakeBlock()) return g_fallback++;
  return g_next++;
}

void UiWindowTableChanged() {
  if (!g_publishing.load(std::memory_order_relaxed)) return;
  Publisher& p = Pub();
  if (p.dirty.exchange(true)) return;  // the publisher is already due
  std::lock_guard<std::mutex> lk(p.mu);
  p.cv.notify_one();
}

void UiStartWindowTable() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string folder = TableFolder();
    ::mkdir(folder.c_str(), 0700);
    Publisher& p = Pub();
    p.owner = ::getpid();
    p.stem = folder + "/" + std::to_string(p.owner);
    p.lockFd = ::open((p.stem + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (p.lockFd < 0 || ::flock(p.lockFd, LOCK_EX | LOCK_NB) != 0) {
      TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window table not published: the runtime folder is not writable");
      return;
    }
    std::atexit(RemoveOwnTable);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = 0;
    sockaddr_un a = Address(DWORD(::getpid()), len);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(s, 16) == 0) {
      if (StartDetached([s] { ListenLoop(s); })) {
        p.socketFd = s;
      } else {
        ::close(s);
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window commands not accepted: the system refused their thread");
      }
    } else {
      if (s >= 0) ::close(s);
      TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window commands not accepted: the socket cannot be made");
    }
    g_publishing = true;
    // The publisher lives for the process: it only writes a file when the table changed.
    // Without it (a refused thread) the process's windows are not shown to
    // other processes, as when the runtime folder is not writable.
    if (!StartDetached(PublishLoop)) {
      g_publishing = false;
      TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "window table not published: the system refused its thread");
    }
  });
}

std::vector<UiSysWindow> UiSystemWindows(DWORD pid) {
  const DWORD me = DWORD(::getpid());
  std::vector<std::pair<DWORD, std::vector<UiSysWindow>>> all;
  if (pid == 0 || pid == me) all.emplace_back(me, OwnWindows());
  if (pid != me) {
    const std::string folder = TableFolder();
    // The processes with files here, and whether they have a table.
    std::map<DWORD, bool> owners;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        char* end = nullptr;
        const DWORD owner = DWORD(std::strtoul(name, &end, 10));
        if (end == name) continue;
        const bool table = std::strcmp(end, ".table") == 0;
        if (!table && std::strcmp(end, ".tmp") != 0 && std::strcmp(end, ".lock") != 0) continue;
        if (owner == 0 || owner == me || (pid != 0 && owner != pid)) continue;
        owners[owner] = owners[owner] || table;
      }
      ::closedir(dir);
    }
    for (const auto& [owner, hasTable] : owners) {
      const std::string stem = folder + "/" + std::to_string(owner);
      const int lock = ::open((stem + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      // A free lock beside a table: its process has ended. Without a table
      // the lock may be one a starting process has made and not yet taken:
      // only the process being gone counts then.
      const bool free = lock < 0 || ::flock(lock, LOCK_SH | LOCK_NB) == 0;
      if (free && (hasTable || (::kill(pid_t(owner), 0) != 0 && errno == ESRCH))) {
        RemoveTableFiles(stem);
        if (lock >= 0) ::close(lock);
        continue;
      }
      if (lock >= 0) ::close(lock);
      if (!hasTable) continue;  // a live process before its first table
      std::string text;
      if (FILE* f = std::fopen((stem + ".table").c_str(), "re")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
      }
      std::vector<UiSysWindow> wins;
      if (!Parse(text, owner, wins)) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, ("window table unreadable: " + stem + ".table").c_str());
        continue;
      }
      all.emplace_back(owner, std::move(wins));
    }
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<UiSysWindow> out;
  for (auto& [p, w] : all) out.insert(out.end(), w.begin(), w.end());
  return out;
}

bool UiSendSystemCommand(HWND h, WPARAM command) {
  if (!ValidCommand(command)) return false;
  if (IsWindow(h)) {
    SendMessageW(h, WM_SYSCOMMAND, command, 0);
    return true;
  }
  DWORD owner = 0;
  for (const auto& w : UiSystemWindows())
    if (w.hwnd == h) owner = w.pid;
  if (owner == 0) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t len = 0;
  sockaddr_un a = Address(owner, len);
  Request r{uint32_t(reinterpret_cast<uintptr_t>(h)), uint32_t(command)};
  uint8_t answer = 0;
  // No time-out: the call returns when the window's thread has handled it.
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), len);  // a local socket: nothing goes on after a signal
  } while (rc != 0 && errno == EINTR);
  // An abstract name has no owner and no access rights: any user may have
  // bound it first. The command goes only to a socket of this user, as the
  // table it was found in is.
  ucred peer{};
  socklen_t peerLen = sizeof peer;
  const bool ours = rc == 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) == 0 &&
                    peer.uid == ::geteuid();
  if (rc == 0 && !ours)
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                  ("window command not sent: socket " + SocketName(owner) + " is held by another user").c_str());
  const bool ok = ours && SendWhole(fd, &r, sizeof r) && RecvWhole(fd, &answer, 1);
  ::close(fd);
  return ok && answer == 1;
}
