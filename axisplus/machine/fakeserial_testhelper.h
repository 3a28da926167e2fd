// The far end of a serial line for device tests: a pseudo-terminal pair
// whose slave side is bound to a port number (CComSerial::SetPortPath), so
// the class under test opens "COM n" while the test plays the device on the
// master side. Every wait here is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "basekit/system/comserial.h"

namespace zrtest {

using Bytes = std::vector<unsigned char>;

inline Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back((unsigned char)x);
    return b;
}

class FakeLine {
public:
    explicit FakeLine(int port) : m_nPort(port) {
        char name[128] = {0};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) m_name = name;
        // Raw from the start: what the device sends before the port is opened
        // must not be echoed back as if the host had sent it.
        termios t{};
        if (m_slave >= 0 && ::tcgetattr(m_slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
        }
        // The test keeps the slave open as well, so closing the port under
        // test never hangs the pair up; HangUp does that on purpose.
        CComSerial::SetPortPath(m_nPort, m_name.c_str());
    }
    ~FakeLine() {
        Close();
        if (m_bBound) CComSerial::SetPortPath(m_nPort, nullptr);
    }
    FakeLine(const FakeLine&) = delete;
    FakeLine& operator=(const FakeLine&) = delete;

    bool Ok() const { return !m_name.empty(); }
    // Leaves the port number to another line (a cable plugged back).
    void Unbind() { m_bBound = false; }
    // Unplugs the cable: both sides close, reads of the port fail.
    void HangUp() { Close(); }

    void Send(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }
    // Reads exactly n bytes, waiting at most limit; fewer when the time ran out.
    Bytes Read(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got.size() < n && std::chrono::steady_clock::now() < end && m_master >= 0) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            unsigned char buf[512];
            const ssize_t r = ::read(m_master, buf, std::min(sizeof(buf), n - got.size()));
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    // Everything that arrives within limit.
    Bytes Drain(std::chrono::milliseconds limit = std::chrono::milliseconds(50)) { return Read(1 << 16, limit); }
    // The terminal settings the port under test left on the line.
    bool Settings(termios& t) const { return m_slave >= 0 && ::tcgetattr(m_slave, &t) == 0; }

private:
    void Close() {
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
        m_slave = m_master = -1;
    }

    int m_nPort;
    bool m_bBound = true;
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

}  // namespace zrtest
