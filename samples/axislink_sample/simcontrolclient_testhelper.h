// A client of PulseHost's simulator control socket for the sample's tests.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zrtest {
// A client of PulseHost's simulator control socket (one line, one answer).
class SimControlClient {
public:
    explicit SimControlClient(const std::string& path) {
        // PulseHost opens the socket while it starts: try for at most 10 s.
        for (int i = 0; i < 1000 && m_fd < 0; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                timeval limit{10, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                m_fd = fd;
            } else {
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~SimControlClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }
    // The answer's value after "ok " (the text "error ..." when refused).
    std::string Ask(const std::string& line) {
        const std::string text = line + "\n";
        if (send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "error send";
        std::string answer;
        char c = 0;
        while (recv(m_fd, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
        return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer;
    }
    // The lines of a multi-line answer ("log dump"), up to its closing "ok <n>".
    std::vector<std::string> AskLines(const std::string& line) {
        std::vector<std::string> lines;
        const std::string text = line + "\n";
        if (send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return lines;
        std::string answer;
        char c = 0;
        while (recv(m_fd, &c, 1, 0) == 1) {
            if (c != '\n') {
                answer.push_back(c);
                continue;
            }
            if (answer.rfind("ok", 0) == 0 || answer.rfind("error", 0) == 0) break;
            lines.push_back(answer);
            answer.clear();
        }
        return lines;
    }
    // Asks until the answer is expected (at most 5 s); the last answer.
    std::string AskUntil(const std::string& line, const std::string& expected) {
        std::string answer;
        for (int i = 0; i < 500; ++i) {
            answer = Ask(line);
            if (answer == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answer;
    }

private:
    int m_fd = -1;
};

}  // namespace zrtest
