// A pulsehost started from a fresh copy of the program in its own temporary
// folder, listening on a free loopback port (tests only). The program is the
// one the including test program names with PULSEHOST_BIN (the build gives
// it), or the one passed. The folder and its logs (not the program's copy)
// are kept when the test failed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#ifdef PULSEHOST_BIN
#define ZR_PULSEHOST_PROGRAM PULSEHOST_BIN
#else
#define ZR_PULSEHOST_PROGRAM nullptr
#endif

namespace zrtest {

class PulseHostProcess {
public:
    // launcher: a command put in front of the program (found on PATH), e.g.
    // to start it with fewer privileges; prepare: called with the run folder
    // before the start (files the program finds beside itself); stdoutFd:
    // when not -1, the program's standard output instead of stdout.txt (the
    // constructor then returns at once, port 0: the caller reads the port).
    explicit PulseHostProcess(std::vector<std::string> extra = {}, const char* binary = ZR_PULSEHOST_PROGRAM,
                              std::vector<std::string> launcher = {},
                              const std::function<void(const std::string&)>& prepare = {}, int stdoutFd = -1) {
        if (binary == nullptr) throw std::invalid_argument("PulseHostProcess: no pulsehost program (PULSEHOST_BIN)");
        char tmpl[] = "/tmp/pulsehost_test_XXXXXX";
        folder = mkdtemp(tmpl);
        const std::string exe = folder + "/pulsehost";
        std::filesystem::copy_file(binary, exe);
        if (prepare) prepare(folder);
        const std::string out = folder + "/stdout.txt";
        // Real time as the program ships: where permitted, the control cycle's
        // thread is time-critical and locks its memory, and the locks it waits
        // on lend that priority to their holders, so the suite's own load
        // cannot stretch a control period past the controller's 100 ms check.
        std::vector<std::string> args = {exe, "--listen_port=0", "--file_transfer_port=0", "--realtime=auto"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.begin(), launcher.begin(), launcher.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The child's registry stand-in (its exit record) lives in the run folder.
        std::vector<std::string> env = {"ZR_REGISTRY_DIR=" + RegistryFolder()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ZR_REGISTRY_DIR=", 16) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 10000 && port == 0 && stdoutFd < 0; ++i) {
            std::ifstream in(out);
            std::string word, where;
            if (in >> word >> where && word == "listening") {
                port = std::stoi(where.substr(where.rfind(':') + 1));
            } else if (Wait(0) >= 0) {
                break;  // ended before listening
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    ~PulseHostProcess() {
        if (pid > 0 && Wait(0) < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (::testing::Test::HasFailure()) {
            // The logs stay for the reader; the program's copy goes (it is
            // the build's, and large in the sanitizer build).
            std::error_code ignored;
            std::filesystem::remove(folder + "/pulsehost", ignored);
            std::fprintf(stderr, "pulsehost run folder kept: %s\n", folder.c_str());
        } else {
            std::filesystem::remove_all(folder);
        }
    }
    // The exit code once ended within ms; -1 while still running.
    int Wait(int ms) {
        for (int i = 0; i <= ms; ++i) {
            if (pid < 0) return exitCode;  // already reaped
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    // Sends sig to the program while it has not been reaped; false after
    // (pid is then -1, and kill(-1, ...) would signal every process).
    bool Signal(int sig) { return pid > 0 && kill(pid, sig) == 0; }
    std::string RegistryFolder() const { return folder + "/registry"; }
    // What the program wrote to its standard error so far.
    std::string Stderr() const {
        std::ifstream in(folder + "/stderr.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Log() {
        std::ifstream in(folder + "/pulsehost.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Whether the trace log holds text within ms (the log is written by its
    // own thread, so a line can land after the reply that follows it).
    bool LogHas(const std::string& text, int ms = 10000) {
        for (int i = 0; i <= ms; i += 5) {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string folder;
    pid_t pid = -1;
    int port = 0;
    int exitCode = -1;
};

// The ids of the threads of process pid that bear that name (its comm).
inline std::vector<int> ThreadsNamed(pid_t pid, const std::string& thread) {
    std::vector<int> tids;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == thread) tids.push_back(std::stoi(task.path().filename().string()));
    }
    return tids;
}

}  // namespace zrtest
