// libvireo_echo.so: a library with the three slave exports for the Vireo
// tests. It echoes requests and appends "attach", "detach" and
// "attach-return" to "vireo_echo.log" in its working folder. Requests that
// begin with "#vireo#" are commands:
//   "#vireo#sleep <ms>"  sleeps, then echoes;
//   "#vireo#null"        returns null;
//   "#vireo#abort"       aborts the process;
//   "#vireo#foreign"     asks the allocator for a block, but returns a
//                        static buffer of its own;
//   "#vireo#where"       answers "<pid> <working folder>";
//   "#vireo#print <text>" holds "vireo_echo_a.txt" and "vireo_echo_b.txt"
//                        open (as a library holds its own files) while it
//                        prints text on standard output, then echoes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#define VIREO_SLAVE extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_detached = false;

void Note(const char* word) {
    const int fd = ::open("vireo_echo.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = std::string(word) + "\n";
    const ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

void* Answer(const void* data, size_t n, void* (*allocate)(int)) {
    void* p = allocate(static_cast<int>(n));
    if (p && n) std::memcpy(p, data, n);
    return p;
}

}  // namespace

VIREO_SLAVE int VireoSlave_Attach() {
    Note("attach");
    std::unique_lock<std::mutex> hold(g_lock);
    g_changed.wait(hold, [] { return g_detached; });
    hold.unlock();
    Note("attach-return");
    return 1;
}

VIREO_SLAVE int VireoSlave_PostDeAttach() {
    Note("detach");
    std::lock_guard<std::mutex> hold(g_lock);
    g_detached = true;
    g_changed.notify_all();
    return 1;
}

VIREO_SLAVE void* VireoSlave_Transmit(void* data, int length, void* (*allocate)(int)) {
    const std::string text(static_cast<const char*>(data), length > 0 ? static_cast<size_t>(length) : 0);
    if (text.rfind("#vireo#", 0) == 0) {
        const std::string command = text.substr(7);
        if (command.rfind("sleep ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(command.c_str() + 6)));
        } else if (command == "null") {
            return nullptr;
        } else if (command == "abort") {
            std::abort();
        } else if (command == "foreign") {
            static char own[] = "not from the allocator";
            allocate(static_cast<int>(sizeof(own)));
            return own;
        } else if (command.rfind("print ", 0) == 0) {
            const int a = ::open("vireo_echo_a.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            const int b = ::open("vireo_echo_b.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            std::fputs((command.substr(6) + "\n").c_str(), stdout);
            std::fflush(stdout);
            if (a >= 0) ::close(a);
            if (b >= 0) ::close(b);
        } else if (command == "where") {
            char cwd[4096] = {};
            if (!::getcwd(cwd, sizeof(cwd) - 1)) cwd[0] = 0;
            const std::string answer = std::to_string(::getpid()) + " " + cwd;
            return Answer(answer.data(), answer.size(), allocate);
        }
    }
    return Answer(data, text.size(), allocate);
}
