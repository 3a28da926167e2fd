// Test fixtures of DeployAgent: agents started from copies of the built
// program in temporary folders, and a bare request/reply client.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "basekit/net/tcpwaitrettranslate.h"

namespace deploytest {

std::u16string W(const std::string& text);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A temporary folder removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};

// An agent in <base>/agent-<address>[-n] with root <base>/root-<address>[-n];
// moreSettings: further "key": value pairs of its settings file.
struct AgentProc {
    AgentProc(const std::string& base, const std::string& address, const std::vector<std::string>& admitted = {},
              long long maxFile = 64LL * 1024 * 1024, int discoveryPort = 0, int listenPort = 0,
              const std::string& moreSettings = "");
    ~AgentProc();
    // Starts the program and waits (bounded) for its port file; false when it did not come.
    bool Start();
    // SIGTERM and the exit code (bounded wait; -1 on time-out).
    int Terminate();
    std::string Log() const;
    // The codes of the requests the agent received, in order (from its log).
    std::vector<int> Requests() const;
    bool WaitLog(const std::string& text, int timeoutMs = 10000) const;
    // Adds the SHA-256 of file to the trust file.
    void Trust(const std::string& file) const;
    // Copies the idle test program to <root>/rel (mode 0755).
    std::string PlaceIdle(const std::string& rel) const;

    std::string folder, root, program, address;
    int port = 0;
    pid_t pid = -1;
};

// Process ids in a started.txt the idle program wrote, that still run.
std::vector<pid_t> RunningIdle(const std::string& startedFile);
// Ends those processes (SIGKILL) and waits, bounded, until they are gone.
void KillIdle(const std::string& startedFile);

// A bare client: one request, its reply code and data.
class RawClient : public CTcpWaitRetTranslate {
public:
    RawClient() : CTcpWaitRetTranslate(50, 50) {}
    ~RawClient() override { ReleaseSubClass_CTcpWaitRetTranslate(); }
    // 1 with the reply, 0 when the link dropped first.
    int Request(int code, const void* data, int len, int& replyCode, std::string& reply);
    // The same with a text of the link (UTF-16LE and one NUL).
    int RequestText(int code, const std::string& text, int& replyCode, std::string& reply);
    // A reply's text (UTF-16LE up to its NUL) as UTF-8.
    static std::string Text(const std::string& reply);

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
};

}  // namespace deploytest
