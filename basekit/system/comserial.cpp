/*
 * Drives a terminal device through a non-blocking descriptor that is locked and put into raw mode
 * when opened; poll serves to wait for write room and to tell a hang-up from silence. Port numbers
 * become paths through one process-wide configuration, which the static setters change and OpenCom
 * and EnumCom consult. The object itself holds just the descriptor and the two write-budget
 * numbers. OpenCom has to succeed before SetPropW, WriteComData or GetComData, which assert an
 * open port. A failing SetPropW or GetComData can close the port, so check IsOpenCom before going
 * on.
 */
#include "basekit/system/comserial.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

// A macro, because the function name and line number must be those of the place that traces.
#define ZR_COM_TRACE(text) TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text)

namespace {

// Covers the ports first to first + count - 1. The ranges must not overlap, since PathOfPort takes
// the first match.
struct PortFamily {
    const char* prefix;
    int first;  // port number of device 0
    int count;  // devices the range reaches
};
// Ranges of the port numbering (see the header).
constexpr PortFamily kFamilies[] = {{"ttyS", 1, 99}, {"ttyUSB", 100, 100}, {"ttyACM", 200, 100}};

// mx guards the other three fields; code that needs them after unlocking works on copies.
struct PortConfig {
    std::mutex mx;
    std::string devFolder = "/dev";
    std::string sysTtyFolder = "/sys/class/tty";
    std::map<int, std::string> bound;
};
PortConfig& Config() {
    // Never destroyed, so objects with static lifetime can still use it while the process exits.
    static PortConfig* config = new PortConfig();  // lives for the process
    return *config;
}

// Without a binding, port 1 gives ttyS0, 105 gives ttyUSB5 and 299 gives ttyACM99, while 0 or 300
// gives an empty string. The path is not checked for existence here.
std::string PathOfPort(int port) {
    PortConfig& c = Config();
    std::lock_guard<std::mutex> lock(c.mx);
    auto it = c.bound.find(port);
    if (it != c.bound.end()) return it->second;
    for (const PortFamily& f : kFamilies) {
        if (port >= f.first && port < f.first + f.count)
            return c.devFolder + "/" + f.prefix + std::to_string(port - f.first);
    }
    return std::string();
}

// An on-board UART node exists for every port the driver reserved; only one
// with a known UART type (sysfs "type" not 0) is a port of this machine.
bool UartPresent(const std::string& sysTtyFolder, const std::string& name) {
    const std::string typePath = sysTtyFolder + "/" + name + "/type";
    FILE* f = std::fopen(typePath.c_str(), "re");
    if (!f) return false;
    int type = 0;
    const bool ok = std::fscanf(f, "%d", &type) == 1;
    std::fclose(f);
    return ok && type != 0;
}

// Standard termios rates. Rates outside this table are refused by SetPropW.
speed_t SpeedOf(int baud) {
    struct Rate {
        int baud;
        speed_t code;
    };
    static constexpr Rate kRates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Rate& r : kRates)
        if (r.baud == baud) return r.code;
    // B0 is the termios hang-up code, not a usable rate, so it can stand for "not in the table".
    return B0;
}

// The monotonic clock keeps write deadlines unaffected when the system time is changed.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

CComSerial::CComSerial() = default;

CComSerial::~CComSerial() { CloseCom(); }

CComSerial::CComSerial(CComSerial&& other) noexcept
    : m_hCom(other.m_hCom), m_nWritePerByteMs(other.m_nWritePerByteMs), m_nWriteConstantMs(other.m_nWriteConstantMs) {
    // The source gives up the descriptor, otherwise its destructor would close the port now owned
    // here.
    other.m_hCom = -1;
}

CComSerial& CComSerial::operator=(CComSerial&& other) noexcept {
    // Without this check a self-move would close the port and then store -1.
    if (this != &other) {
        CloseCom();
        m_hCom = other.m_hCom;
        m_nWritePerByteMs = other.m_nWritePerByteMs;
        m_nWriteConstantMs = other.m_nWriteConstantMs;
        other.m_hCom = -1;
    }
    return *this;
}

// Affects later lookups only; a port that is already open keeps its descriptor.
void CComSerial::SetPortPath(int port, const char* path) {
    PortConfig& c = Config();
    std::lock_guard<std::mutex> lock(c.mx);
    if (path == nullptr || *path == 0) c.bound.erase(port);
    else c.bound[port] = path;
}

void CComSerial::GetPortPath(int port, char* path, int bytes) {
    MY_ASSERT(path != nullptr && bytes > 0);
    const std::string p = PathOfPort(port);
    // Cuts a path that is too long to bytes - 1 characters and still ends it with a zero.
    std::snprintf(path, static_cast<size_t>(bytes), "%s", p.c_str());
}

void CComSerial::SetDeviceFolders(const char* devFolder, const char* sysTtyFolder) {
    PortConfig& c = Config();
    std::lock_guard<std::mutex> lock(c.mx);
    c.devFolder = devFolder ? devFolder : "/dev";
    c.sysTtyFolder = sysTtyFolder ? sysTtyFolder : "/sys/class/tty";
}

// Merges two sources, bound numbers whose path exists and matching names in the device folder. No
// device is opened, so a listed port may still fail in OpenCom.
int CComSerial::EnumCom(CMyArray<int>& ports) {
    ports.ReallocateMem(0);
    std::vector<int> found;
    // Copies, so that the directory scan and the sysfs reads run without the lock.
    std::string devFolder, sysTtyFolder;
    {
        PortConfig& c = Config();
        std::lock_guard<std::mutex> lock(c.mx);
        devFolder = c.devFolder;
        sysTtyFolder = c.sysTtyFolder;
        for (const auto& b : c.bound)
            if (::access(b.second.c_str(), F_OK) == 0) found.push_back(b.first);
    }
    if (DIR* dir = ::opendir(devFolder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            for (const PortFamily& f : kFamilies) {
                const size_t len = std::strlen(f.prefix);
                if (name.size() <= len || name.compare(0, len, f.prefix) != 0) continue;
                const std::string digits = name.substr(len);
                // Two digits reach the end of each range, and the limit also keeps stoi from
                // overflowing. Names with other characters after the prefix are skipped.
                if (digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
                const int index = std::stoi(digits);
                // ttyS99 stops here: its number would be 100, which belongs to ttyUSB0.
                if (index >= f.count) continue;
                // Only the ttyS family starts at 1, so the UART check applies to it alone.
                if (f.first == 1 && !UartPresent(sysTtyFolder, name)) continue;
                found.push_back(f.first + index);
            }
        }
        ::closedir(dir);
    }
    // unique drops only neighbouring duplicates, hence the sort. A port that is both bound and
    // found in the folder is listed once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.empty()) return 0;  // no serial port: as a machine without the port list
    ports.SetData(found.data(), static_cast<int>(found.size()));
    return 1;
}

// m_hCom is set only after every step has succeeded, so each failure path closes the local fd and
// leaves the object closed.
int CComSerial::OpenCom(int port) {
    CloseCom();
    const std::string path = PathOfPort(port);
    if (path.empty()) return 0;
    // O_NONBLOCK keeps the open from waiting for a carrier and later reads and writes from
    // blocking. O_NOCTTY stops the port from becoming the controlling terminal, and O_CLOEXEC
    // stops executed programs from inheriting the descriptor and, with it, the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    // A port has one user at a time.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ZR_COM_TRACE(AFormat("port %d (%s) is in use", port, path.c_str()).c_str());
        ::close(fd);
        return 0;
    }
    termios tio;
    if (::tcgetattr(fd, &tio) != 0) {  // not a terminal
        ::close(fd);
        return 0;
    }
    // Raw byte line; speed and frame format stay as they are until SetPropW.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL ignores the modem status lines, so a cable without carrier detect works; CREAD
    // enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // With both values 0, a read with nothing pending can return 0 instead of failing with EAGAIN;
    // GetComData handles both.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return 0;
    }
    m_hCom = fd;
    m_nWritePerByteMs = 2;
    m_nWriteConstantMs = 3;
    return 1;
}

int CComSerial::CloseCom() {
    if (m_hCom >= 0) {
        ::close(m_hCom);  // also releases the flock
        // Makes a second call harmless; the old number might by then belong to another file.
        m_hCom = -1;
    }
    return 1;
}

int CComSerial::SetPropW(int baudRate, int dataBits, int stopBits, int parity) {
    MY_ASSERT(dataBits >= 5 && dataBits <= 8);
    MY_ASSERT(stopBits == 1 || stopBits == 2);
    MY_ASSERT(parity >= 0 && parity <= 2);
    MY_ASSERT(m_hCom >= 0);
    // The write budget divides by the rate: a rate of 0 or below is refused
    // before anything changes.
    if (baudRate <= 0) {
        ZR_COM_TRACE(AFormat("baud rate %d refused", baudRate).c_str());
        return 0;
    }
    const speed_t speed = SpeedOf(baudRate);
    termios tio;
    // A positive rate missing from the table, such as 12345, ends here and closes the port, unlike
    // a rate of 0 or below.
    if (speed == B0 || ::tcgetattr(m_hCom, &tio) != 0) {
        ZR_COM_TRACE(AFormat("baud rate %d: line settings refused", baudRate).c_str());
        CloseCom();
        return 0;
    }
    // The old format has to be cleared first: or-ing CS7 onto CS8 would leave CS8 in place.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    tio.c_cflag |= static_cast<tcflag_t>(LineControlFlags(dataBits, stopBits, parity));
    // Binary mode: no stripping or translation of received bytes.
    tio.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL);
    // The two cfset calls change only the local structure; the line itself changes at tcsetattr.
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(m_hCom, TCSANOW, &tio) != 0) {
        CloseCom();
        return 0;
    }
    m_nWritePerByteMs = 1;
    // Integer division, with 1 added so that fast rates still get some time: 300 baud gives 34,
    // 9600 gives 2 and 115200 gives 1.
    m_nWriteConstantMs = static_cast<DWORD>(10000 / baudRate + 1);
    return 1;
}

int CComSerial::WriteComData(void* data, int length, int& written) {
    MY_ASSERT(data != nullptr && length >= 0);
    MY_ASSERT(m_hCom >= 0);
    written = 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // At 9600 baud after SetPropW, 100 bytes get 100 * 1 + 2 = 102 ms. The 64-bit cast keeps the
    // product from overflowing for large lengths.
    const int64_t deadline =
        NowMs() + static_cast<int64_t>(m_nWritePerByteMs) * length + static_cast<int64_t>(m_nWriteConstantMs);
    while (written < length) {
        // May take only part of the data; written then marks where the next attempt starts.
        const ssize_t n = ::write(m_hCom, p + written, static_cast<size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            ZR_COM_TRACE(AFormat("write failed: errno %d", errno).c_str());
            return 0;
        }
        // The output queue is full: wait for room within what is left of the budget.
        const int64_t left = deadline - NowMs();
        // Running out of time is not an error: the loop ends, 1 is returned and the caller has to
        // compare written with length.
        if (left <= 0) break;
        pollfd pfd{m_hCom, POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return 0;
    }
    return 1;
}

// Returns after the first successful read, so one reply can arrive over several calls and the
// caller has to collect the parts.
int CComSerial::GetComData(void* buffer, int size, int& read) {
    MY_ASSERT(buffer != nullptr && size >= 0);
    MY_ASSERT(m_hCom >= 0);
    read = 0;
    for (;;) {
        const ssize_t n = ::read(m_hCom, buffer, static_cast<size_t>(size));
        if (n > 0) {
            read = static_cast<int>(n);
            return 1;
        }
        if (n == 0) {
            // Nothing pending, or the line hung up (a hung-up terminal reads
            // as empty forever): only the poll tells them apart.
            pollfd pfd{m_hCom, POLLIN, 0};
            // The zero timeout only asks for the present state. poll reports hang-up and error
            // flags even though just POLLIN was requested.
            if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                ZR_COM_TRACE("line hung up");
                CloseCom();
                return 0;
            }
            return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 1;  // nothing pending
        ZR_COM_TRACE(AFormat("read failed: errno %d", errno).c_str());
        // Other read errors give up the port, whereas WriteComData leaves it open after a failure.
        CloseCom();
        return 0;
    }
}

unsigned CComSerial::LineControlFlags(int dataBits, int stopBits, int parity) {
    MY_ASSERT(dataBits >= 5 && dataBits <= 8);
    MY_ASSERT(stopBits == 1 || stopBits == 2);
    MY_ASSERT(parity >= 0 && parity <= 2);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The asserted range keeps the index within 0 to 3: 5 data bits select CS5 and 8 select CS8.
    tcflag_t flags = kSizes[dataBits - 5];
    if (stopBits == 2) flags |= CSTOPB;
    // Odd parity needs both bits: PARENB switches parity on and PARODD selects odd. PARENB alone
    // means even.
    if (parity == 1) flags |= PARENB | PARODD;
    if (parity == 2) flags |= PARENB;
    return flags;
}

// Both values are 0 until the first successful OpenCom, and CloseCom does not reset them.
void CComSerial::GetWriteTimeouts(DWORD& perByteMs, DWORD& constantMs) const {
    perByteMs = m_nWritePerByteMs;
    constantMs = m_nWriteConstantMs;
}
