// The control interface of the simulated card for a second process: the line
// protocol of CSimCardSystem::HandleControlLine on a Unix-domain socket.
//
// PulseHost opens it only when configured. The socket lies in the runtime
// folder with mode 0600, serves one client at a time, reads lines of at most
// 1024 bytes and answers anything malformed with "error <why>".
#pragma once

#include <memory>
#include <string>

class CSimCardSystem;

class CSimControlServer {
public:
    CSimControlServer();
    ~CSimControlServer();
    CSimControlServer(const CSimControlServer&) = delete;  // one owner of the socket and thread
    CSimControlServer& operator=(const CSimControlServer&) = delete;

    // Listens at path (an existing socket file there is replaced only when it
    // is a socket). Returns 1 when listening, 0 with the reason in error. A
    // thread the system refuses throws std::system_error, as std::thread
    // does, with neither the socket file nor a descriptor left behind.
    int Start(std::shared_ptr<CSimCardSystem> sim, const std::string& path, std::string& error);
    // The socket PulseHost uses when the control interface is configured:
    // "PulseHost_card_control_<uid>.sock" in the runtime folder.
    static std::string DefaultSocketPath();
    // Stops serving and removes the socket file.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
