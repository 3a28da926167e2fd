// Helpers of the network tests: loopback listening sockets, bounded accepts
// and child processes running this test program in a child mode.
#pragma once

#include "testsupport/childprocess.h"

class CTcpCommunicater;

#include <sys/types.h>

#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace nettest {

// Child processes and bounded waits: shared by every test program.
using zrtest::KillChild;
using zrtest::SpawnSelf;
using zrtest::WaitChild;
// Polls condition every 2 ms until it holds (true) or timeoutMs pass (false).
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return zrtest::WaitUntil(condition, timeoutMs, 2);
}

// Runs start; true when the system's refusal of a thread or of memory left
// it: std::system_error, std::bad_alloc, or the report a refused
// BeginThread raises.
template <class Start>
bool RefusalLeaves(Start&& start) {
    try {
        start();
    } catch (const std::system_error&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const CMy_Assert_Exception&) {
        return true;
    }
    return false;
}

// A listening TCP socket on 127.0.0.1 with a free port; closed by the destructor.
class Listener {
public:
    // Listens on 127.0.0.1:port (0: a free port).
    explicit Listener(int port = 0);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Port() const { return m_port; }
    // Accepts one connection within timeoutMs: the descriptor, or -1.
    int Accept(int timeoutMs);

private:
    int m_fd = -1;
    int m_port = 0;
};

// A blocking TCP socket connected to 127.0.0.1:port, or -1.
int ConnectRaw(int port);
// Writes all bytes; false on failure.
bool WriteAll(int fd, const void* data, size_t n);
// An environment value as int (fallback when missing).
int EnvInt(const char* name, int fallback);
// A free TCP port number on loopback (for TCP-only tests).
int FreePort();
// Binds (CShareMemStreamCommunicatorBindManager::BindPort) a shared-memory
// port of a random number below the system's ephemeral range, so it never
// meets the number of a listener that took port 0; another number is tried
// while one is held. The number, bound; 0 when none could be bound.
int BindFreeShareMemPort();

// Binds an accepted descriptor as the connection's TCP channel (the server end).
void BindAcceptedSocket(CTcpCommunicater& link, int fd);

}  // namespace nettest
