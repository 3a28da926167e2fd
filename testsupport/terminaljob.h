// A program run as a background job of a terminal of its own (tests only):
// a new session whose controlling terminal is a pseudo-terminal with
// "stty tostop" set, the program in a process group of its own that is not
// the terminal's foreground group, its standard input, output and error on
// the terminal (output may go elsewhere). A read of the terminal then raises SIGTTIN and a write
// SIGTTOU, whose default action stops every thread of the program, as for a
// program started with '&' from an interactive shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zrtest {

class TerminalJob {
public:
    TerminalJob() = default;
    // Kills the program and its session's leader.
    ~TerminalJob();
    TerminalJob(const TerminalJob&) = delete;
    TerminalJob& operator=(const TerminalJob&) = delete;

    // Starts program with argv (argv[0] included) and env (the whole
    // environment, "NAME=value"); "" on success, else why not. outputOnTerminal
    // false: standard output goes to /dev/null (a test program run as the job,
    // whose own report would stop it), input and error stay on the terminal.
    std::string Start(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& env, bool outputOnTerminal = true);
    // The program's process id (-1 before Start).
    pid_t Pid() const { return m_pid; }
    // Whether the terminal showed text within ms.
    bool WaitForOutput(const std::string& text, int ms);
    // What the terminal showed so far.
    const std::string& Output() const { return m_output; }
    // Whether the program is stopped (by a job-control signal) within ms.
    bool Stopped(int ms) const;
    // The program's exit code once it ended within ms (128 + signal when a
    // signal ended it); -1 while it still runs.
    int Wait(int ms);

private:
    void Drain(int ms);
    int m_master = -1;
    pid_t m_leader = -1;
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_output;
};

}  // namespace zrtest
