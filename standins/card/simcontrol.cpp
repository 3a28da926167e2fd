/*
 * Turns one-line text commands into calls on the simulated card system and offers them over a Unix
 * stream socket. A worker thread serves one client at a time, cuts its byte stream into lines,
 * hands lines of acceptable length to HandleControlLine and sends the answer before it takes the
 * next line. Start sets up the descriptors, the socket file and the thread, and Stop takes them
 * down again. The worker blocks only in polls that also watch a wake pipe, so one byte written by
 * Stop ends whichever wait it is in.
 */
#include "standins/card/simcontrol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "basekit/system/processutil.h"
#include "standins/card/cardclock.h"
#include "standins/card/simcard.h"
#include "platform/win/threadaltstack.h"
#include "platform/win/threadsignalmask.h"

namespace {

// Accepts decimal or 0x hexadecimal with an optional leading minus, and the whole text must be
// used up: "-0x10" gives -16, while "12a", "-" and an empty text are refused. On failure value
// keeps what it held.
bool ParseInt(const std::string& text, int64_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    if (first != last && *first == '-') {
        negative = true;
        ++first;
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays in base 10, where parsing
    // stops at the x and the text is refused.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    // The magnitude is parsed unsigned, so a second minus sign as in "--5" is an error and not a
    // double negation.
    uint64_t u = 0;
    auto [end, ec] = std::from_chars(first, last, u, base);
    // The magnitude may not exceed INT64_MAX, which keeps the cast and the negation below free of
    // overflow. INT64_MIN is therefore refused, as its magnitude is one too large.
    if (ec != std::errc() || end != last || first == last || u > static_cast<uint64_t>(INT64_MAX)) return false;
    value = negative ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

// from_chars ignores the locale, so the decimal separator is always a point. Trailing characters
// such as in "1.5x" make the text invalid.
bool ParseDouble(const std::string& text, double& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// Words are split on whitespace, so extra blanks or tabs do not matter. The answer carries no
// final newline; ServeClient adds it. The commands run on the thread of the caller, which for
// socket clients is the server's worker.
std::string CSimCardSystem::HandleControlLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return "error empty line";
    // n runs parallel to w: n[i] holds the number read from w[i] and stays 0 for words that were
    // not parsed. An index into n is valid only once the word count has been checked.
    std::vector<int64_t> n(w.size(), 0);
    // CAN ids, channels, addresses and lengths are int fields: a number
    // beyond that range is refused, not cut to one it does not name. The
    // word at index wide (a position or count value) takes 64 bits.
    auto ints = [&](size_t from, size_t count, size_t wide = 0) -> bool {
        // The count must match exactly, so surplus words are a usage error too. The default wide
        // of 0 is the command word, which is never parsed, and so means that no argument gets 64
        // bits.
        if (w.size() != from + count) return false;
        for (size_t i = from; i < from + count; ++i) {
            if (!ParseInt(w[i], n[i])) return false;
            if (i != wide && (n[i] < INT32_MIN || n[i] > INT32_MAX)) return false;
        }
        return true;
    };
    const std::string& cmd = w[0];
    if (cmd == "pos") {
        if (!ints(1, 2)) return "error usage: pos <can> <ch>";
        int64_t v = 0;
        if (!GetPosition(static_cast<int>(n[1]), static_cast<int>(n[2]), v)) return "error no such drive channel";
        return "ok " + std::to_string(v);
    }
    if (cmd == "setpos") {
        // The third argument is the wide one: a position such as 5000000000 passes here, but as a
        // channel it would be refused.
        if (!ints(1, 3, 3)) return "error usage: setpos <can> <ch> <v>";
        return SetPosition(static_cast<int>(n[1]), static_cast<int>(n[2]), n[3]) ? "ok" : "error no such drive channel";
    }
    if (cmd == "pin") {
        if (!ints(1, 4) || (n[4] != 0 && n[4] != 1)) return "error usage: pin <can> <ch> <pin> <0|1>";
        return SetPin(static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3]), static_cast<int>(n[4]))
                   ? "ok"
                   : "error no such input pin";
    }
    if (cmd == "outword") {
        if (!ints(1, 2)) return "error usage: outword <can> <ch>";
        uint64_t word = 0;
        if (!GetOutputWord(static_cast<int>(n[1]), static_cast<int>(n[2]), word)) return "error no such output channel";
        return "ok " + std::to_string(word);
    }
    if (cmd == "push") {
        double value = 0;
        // The third argument is a floating point number, so ints cannot be used and its range
        // checks are repeated here. The size test comes first because it guards the indexing after
        // it.
        if (w.size() != 4 || !ParseInt(w[1], n[1]) || !ParseInt(w[2], n[2]) || !ParseDouble(w[3], value) ||
            n[1] < INT32_MIN || n[1] > INT32_MAX || n[2] < INT32_MIN || n[2] > INT32_MAX)
            return "error usage: push <can> <ch> <value>";
        return PushDataValue(static_cast<int>(n[1]), static_cast<int>(n[2]), value) ? "ok" : "error no such input channel";
    }
    if (cmd == "enc") {
        if (!ints(1, 2)) return "error usage: enc <can> <n>";
        int64_t count = 0, received = 0, consumed = 0;
        int free = 0;
        if (!GetEncoder(static_cast<int>(n[1]), static_cast<int>(n[2]), count, free, received, consumed))
            return "error no such encoder";
        // Clients read these four numbers by place: count, free, received, consumed.
        return "ok " + std::to_string(count) + " " + std::to_string(free) + " " + std::to_string(received) + " " +
               std::to_string(consumed);
    }
    if (cmd == "setenc") {
        if (!ints(1, 3, 3)) return "error usage: setenc <can> <n> <value>";
        return SetEncoderValue(static_cast<int>(n[1]), static_cast<int>(n[2]), n[3]) ? "ok" : "error no such encoder";
    }
    if (cmd == "dataout") {
        if (!ints(1, 2)) return "error usage: dataout <can> <ch>";
        double value = 0;
        int64_t count = 0;
        if (!GetDataOutput(static_cast<int>(n[1]), static_cast<int>(n[2]), value, &count)) return "error no such output channel";
        std::ostringstream out;
        out << "ok " << value << " " << count;
        return out.str();
    }
    if (cmd == "datahist") {
        if (!ints(1, 2)) return "error usage: datahist <can> <ch>";
        double value = 0;
        // This call only checks that the channel exists; the value it fetches is not reported.
        // Without it, a wrong channel could not be told from one with an empty history.
        if (!GetDataOutput(static_cast<int>(n[1]), static_cast<int>(n[2]), value)) return "error no such output channel";
        const std::vector<double> history = GetDataOutputHistory(static_cast<int>(n[1]), static_cast<int>(n[2]));
        std::ostringstream out;
        // With 17 significant digits a double survives the trip through text unchanged. The
        // dataout answer uses the stream's default of 6 digits, so compare exact values through
        // datahist.
        out.precision(17);
        out << "ok " << history.size();
        for (double v : history) out << " " << v;
        return out.str();
    }
    if (cmd == "reg") {
        if (!ints(1, 3)) return "error usage: reg <can> <addr> <len>";
        uint32_t value = 0;
        if (!ReadRegister(static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3]), value))
            return "error no such register";
        return "ok " + std::to_string(value);
    }
    if (cmd == "count") {
        // The first argument is a name, so only the second one is parsed and range checked.
        if (w.size() != 3 || !ParseInt(w[2], n[2]) || n[2] < INT32_MIN || n[2] > INT32_MAX)
            return "error usage: count <name> <arg>";
        const int64_t v = GetCounter(w[1], static_cast<int>(n[2]));
        if (v < 0) return "error unknown counter";
        return "ok " + std::to_string(v);
    }
    if (cmd == "fault") {
        // The last word is the switch and the words between kind and switch are key=value pairs.
        // Pairs may be absent: "fault x on" has three words and the loop below does not run.
        if (w.size() < 3 || (w.back() != "on" && w.back() != "off")) return "error usage: fault <kind> <key=value>... on|off";
        SimFaultSpec f;
        f.kind = w[1];
        int target = -1;
        for (size_t i = 2; i + 1 < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            int64_t v = 0;
            // An argument without "=" and one with nothing after it, such as "card=", both fail
            // here.
            if (eq == std::string::npos || !ParseInt(w[i].substr(eq + 1), v)) return "error bad argument " + w[i];
            const std::string key = w[i].substr(0, eq);
            // A known key with a value out of range falls through to the final else, just like an
            // unknown key: "card=8" is answered with "error bad argument card=8". Because the
            // fault is applied only after the loop, a bad argument leaves the simulation
            // untouched. The limit on until_ms leaves room to multiply it by 1000 without
            // overflow.
            if (key == "card" && v >= 0 && v <= 7) f.card = static_cast<int>(v);
            else if (key == "pair" && (v == 0 || v == 1)) f.pair = static_cast<int>(v);
            else if (key == "bus" && v >= 0 && v <= 31) f.bus = static_cast<int>(v);
            else if (key == "can" && v >= 1 && v <= 255) f.can_id = static_cast<int>(v);
            else if (key == "processor" && (v == 0 || v == 1)) f.processor = static_cast<int>(v);
            else if (key == "value" && v >= INT32_MIN && v <= INT32_MAX) f.value = v;  // as in a scenario file
            else if (key == "until_ms" && v >= 0 && v <= INT64_MAX / 1000) f.until_ms = v;  // as in a scenario file
            else return "error bad argument " + w[i];
            // Only off uses target. If several of these keys are given the last one wins, and
            // without one it stays -1.
            if (key == "card" || key == "bus" || key == "can") target = static_cast<int>(v);
        }
        // Switching off passes on the kind and target alone; pair, processor, value and until_ms
        // are checked but have no effect there.
        if (w.back() == "on") AddFault(f, 1);
        else RemoveFault(f.kind, target);
        return "ok";
    }
    if (cmd == "clock") {
        if (w.size() == 2 && w[1] == "now") return "ok " + std::to_string(CardClock().NowUs());
        // Negative steps are refused, so this command cannot move the clock backwards.
        if (w.size() == 3 && w[1] == "advance" && ParseInt(w[2], n[2]) && n[2] >= 0) {
            if (!CardClock().IsManual()) return "error the clock is not manual";
            CardClock().AdvanceUs(n[2]);
            // Sync follows the advance, so it runs at the new time and before the client gets its
            // answer.
            Sync();
            return "ok " + std::to_string(CardClock().NowUs());
        }
        return "error usage: clock now | clock advance <us>";
    }
    if (cmd == "log") {
        if (w.size() == 2 && w[1] == "start") {
            RecorderEnable(1);
            return "ok";
        }
        if (w.size() == 2 && w[1] == "stop") {
            RecorderEnable(0);
            return "ok";
        }
        if (w.size() == 2 && w[1] == "clear") {
            RecorderClear();
            return "ok";
        }
        if (w.size() == 2 && w[1] == "dump") {
            std::string out;
            const std::vector<std::string> lines = RecorderDump();
            for (const std::string& l : lines) out += l + "\n";
            // This is the one answer that can span several lines. The "ok" line comes last and
            // gives the number of lines before it, so a client reads on until it arrives.
            return out + "ok " + std::to_string(lines.size());
        }
        return "error usage: log start|stop|clear|dump";
    }
    // The echo is cut to 32 characters, which keeps the answer short however long the unknown word
    // was.
    return "error unknown command " + cmd.substr(0, 32);
}

// State shared between the worker and the thread calling Start and Stop. It is filled before the
// worker starts and released after the worker has been joined, so it needs no lock. The shared_ptr
// keeps the simulation alive while the server runs.
struct CSimControlServer::Impl {
    std::shared_ptr<CSimCardSystem> sim;
    std::string path;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread worker;

    void Serve() {
        int pause = 1;
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The wake byte is never read, so the pipe stays readable and any later poll sees the
            // stop as well. It is tested before the listening socket so that a stop wins over a
            // waiting client.
            if (fds[1].revents != 0) return;
            const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) continue;
                // Out of descriptors or memory: the client stays queued and
                // the socket stays readable, so the next try waits (only a
                // stop ends the wait early) instead of spinning.
                pollfd stop{wakePipe[0], POLLIN, 0};
                if (poll(&stop, 1, pause) > 0) return;
                // The wait in milliseconds doubles from 1 to 64 and then stays at 100. A
                // successful accept sets it back to 1.
                pause = std::min(pause * 2, 100);
                continue;
            }
            pause = 1;
            // Only the owner's processes may steer the simulation.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
                close(client);
                continue;
            }
            if (!ServeClient(client)) {
                close(client);
                return;
            }
            close(client);
        }
    }

    // 1 sent, 0 the client failed, -1 the server is asked to stop: a client
    // that does not read its answers cannot hold up the stop.
    int SendAll(int fd, const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            // A send to a client that has hung up must return an error and not raise SIGPIPE, and
            // a full buffer must return at once so that the wait happens in the poll below, where
            // a stop is noticed.
            const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return 0;
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakePipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return 0;
            if (fds[1].revents != 0) return -1;
        }
        return 1;
    }

    // Returns false when the server is asked to stop.
    bool ServeClient(int client) {
        std::string pending;
        char buffer[1024];
        // Set while the start of a too long line has been thrown away and its newline is still to
        // come.
        bool overlong = false;
        for (;;) {
            pollfd fds[2] = {{client, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return true;
            }
            if (fds[1].revents != 0) return false;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
            pending.append(buffer, static_cast<size_t>(n));
            size_t eol;
            // One recv may bring several commands or just part of one. Complete lines are answered
            // in order, and the unfinished tail stays in pending for the next recv.
            while ((eol = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string answer;
                // A 3000 byte line sent in full blocks drops its first 2048 bytes, and the
                // remaining 952 would look like a valid length. The flag makes that tail yield one
                // error instead of being run as a command.
                if (overlong || line.size() > 1024) answer = "error line longer than 1024 bytes";
                else answer = sim->HandleControlLine(line);
                overlong = false;
                const int sent = SendAll(client, answer + "\n");
                // A failed client (0) returns true so that Serve goes on to the next one; a stop
                // (-1) returns false and ends Serve.
                if (sent <= 0) return sent == 0;
            }
            if (pending.size() > 1024) {
                overlong = true;  // the rest of this line is discarded
                pending.clear();
            }
        }
    }
};

CSimControlServer::CSimControlServer() = default;

std::string CSimControlServer::DefaultSocketPath() {
    // The user id in the name gives each user a separate default socket.
    return zrproc::RuntimeFolder() + "/PulseHost_card_control_" + std::to_string(geteuid()) + ".sock";
}
// The worker must be joined before Impl goes away, since destroying a joinable std::thread
// terminates the process.
CSimControlServer::~CSimControlServer() { Stop(); }

// Returns 1 on success and 0 with error set on failure, but a thread that cannot be started leaves
// as std::system_error, so callers must handle both. A running server is stopped first, even if
// the new start then fails.
int CSimControlServer::Start(std::shared_ptr<CSimCardSystem> sim, const std::string& path, std::string& error) {
    Stop();
    sockaddr_un address{};
    // The path must be shorter than sun_path, because the copy below includes its terminating
    // zero.
    if (sim == nullptr || path.empty() || path.size() >= sizeof address.sun_path) {
        error = "control socket: bad path or no simulation";
        return 0;
    }
    struct stat st{};
    // bind fails if the name already exists, so a socket file left there is removed first. lstat
    // does not follow links: a symbolic link counts as not a socket and is kept, like any other
    // file.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "control socket: " + path + " exists and is not a socket";
            return 0;
        }
        unlink(path.c_str());
    }
    auto impl = std::make_unique<Impl>();
    impl->sim = std::move(sim);
    impl->path = path;
    impl->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->listenFd < 0 || pipe2(impl->wakePipe, O_CLOEXEC) != 0) {
        error = std::string("control socket: ") + std::strerror(errno);
        if (impl->listenFd >= 0) close(impl->listenFd);
        return 0;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The socket is created owner-only: the umask covers the window between
    // bind and chmod.
    const mode_t old = umask(0177);
    const int bound = bind(impl->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old);
    const auto refuse = [&impl, &error](const std::string& why) {
        error = "control socket: " + why;
        close(impl->listenFd);
        close(impl->wakePipe[0]);
        close(impl->wakePipe[1]);
        return 0;
    };
    // The error text is built before refuse runs, so its close calls cannot overwrite errno first.
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(impl->listenFd, 1) != 0) return refuse(std::strerror(errno));
    // The worker gets the plain pointer; moving impl into m_pImpl later leaves the object at the
    // same address.
    Impl* raw = impl.get();
    try {
        impl->worker = StartSignalMaskedThread([raw] {
            CThreadAltStack altStack;
            raw->Serve();
        });
    } catch (const std::system_error&) {
        // Nothing is left behind: the descriptors close, and the socket file
        // (bound already) goes. The caller says why its start failed.
        refuse("its thread could not be started");
        unlink(path.c_str());
        throw;
    }
    m_pImpl = std::move(impl);
    return 1;
}

void CSimControlServer::Stop() {
    // Nothing is running, so repeated calls and a call before the first Start do no harm.
    if (m_pImpl == nullptr) return;
    const char byte = 1;
    (void)!write(m_pImpl->wakePipe[1], &byte, 1);
    // The join waits for a command in progress to finish. The descriptors are closed only
    // afterwards, since the worker may be polling them until then. Stop must not be called from
    // the worker itself, which cannot join itself.
    if (m_pImpl->worker.joinable()) m_pImpl->worker.join();
    close(m_pImpl->listenFd);
    close(m_pImpl->wakePipe[0]);
    close(m_pImpl->wakePipe[1]);
    unlink(m_pImpl->path.c_str());
    m_pImpl.reset();
}
