// Serial ports over pseudo-terminal pairs: the test holds the master side,
// CComSerial opens the slave side under a bound port number.
#include "basekit/system/comserial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/scratchdir.h"

namespace {

constexpr int kPortA = 900;  // numbers outside the device ranges, bound to pseudo-terminals
constexpr int kPortB = 901;

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
    Pty() {
        char buf[128] = {0};
        if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0) name = buf;
        // The slave stays open here too, so closing the port never hangs the pair up.
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    // Reads n bytes from the master, waiting at most limit.
    std::vector<unsigned char> ReadMaster(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::vector<unsigned char> got;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            unsigned char buf[512];
            const ssize_t r = ::read(master, buf, std::min(sizeof(buf), n - got.size()));
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
};

class ComSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(a.name.empty());
        ASSERT_FALSE(b.name.empty());
        CComSerial::SetPortPath(kPortA, a.name.c_str());
        CComSerial::SetPortPath(kPortB, b.name.c_str());
    }
    void TearDown() override {
        CComSerial::SetPortPath(kPortA, nullptr);
        CComSerial::SetPortPath(kPortB, nullptr);
    }
    Pty a, b;
};

void Touch(const std::string& path, const char* text = "") { std::ofstream(path) << text; }

}  // namespace

TEST(ComSerialEnum, MachineWithoutPortsGivesZeroAndEmptyList) {
    const zrtest::ScratchDir devDir("zr_com_dev"), sysDir("zr_com_sys");
    const std::string dev = devDir.Path(), sys = sysDir.Path();
    ASSERT_FALSE(dev.empty());
    ASSERT_FALSE(sys.empty());
    // Nodes of on-board UARTs that the driver reserved without hardware
    // (sysfs type 0) are not ports of this machine.
    Touch(dev + "/ttyS0");
    ::mkdir((sys + "/ttyS0").c_str(), 0755);
    Touch(sys + "/ttyS0/type", "0\n");
    Touch(dev + "/tty1");
    CComSerial::SetDeviceFolders(dev.c_str(), sys.c_str());
    CMyArray<int> ports;
    ports.Add(42);
    EXPECT_EQ(CComSerial::EnumCom(ports), 0);
    EXPECT_EQ(ports.GetSize(), 0);

    // With devices: UART with a known type, a USB adapter, a CDC-ACM device.
    Touch(dev + "/ttyS1");
    ::mkdir((sys + "/ttyS1").c_str(), 0755);
    Touch(sys + "/ttyS1/type", "4\n");
    Touch(dev + "/ttyUSB0");
    Touch(dev + "/ttyACM3");
    Touch(dev + "/ttyUSBx");
    EXPECT_EQ(CComSerial::EnumCom(ports), 1);
    ASSERT_EQ(ports.GetSize(), 3);
    EXPECT_EQ(ports[0], 2);
    EXPECT_EQ(ports[1], 100);
    EXPECT_EQ(ports[2], 203);
    char path[64];
    CComSerial::GetPortPath(203, path, sizeof(path));
    EXPECT_EQ(std::string(path), dev + "/ttyACM3");
    CComSerial::GetPortPath(0, path, sizeof(path));
    EXPECT_EQ(std::string(path), "");

    CComSerial::SetDeviceFolders(nullptr, nullptr);
    CComSerial::GetPortPath(1, path, sizeof(path));
    EXPECT_EQ(std::string(path), "/dev/ttyS0");
    CComSerial::GetPortPath(100, path, sizeof(path));
    EXPECT_EQ(std::string(path), "/dev/ttyUSB0");
}

TEST_F(ComSerialTest, BoundPortsAreListed) {
    CMyArray<int> ports;
    EXPECT_EQ(CComSerial::EnumCom(ports), 1);
    EXPECT_NE(ports.Find(kPortA, 0), -1);
    EXPECT_NE(ports.Find(kPortB, 0), -1);
}

TEST_F(ComSerialTest, OpenFailuresLeaveThePortClosed) {
    CComSerial com;
    EXPECT_EQ(com.OpenCom(0), 0);      // reaches no device
    EXPECT_EQ(com.OpenCom(777), 0);    // unbound number outside the ranges
    const zrtest::ScratchDir scratch("zr_com");
    const std::string plain = scratch / "not_a_tty";
    Touch(plain);
    CComSerial::SetPortPath(778, plain.c_str());
    EXPECT_EQ(com.OpenCom(778), 0);    // not a terminal
    CComSerial::SetPortPath(778, nullptr);
    EXPECT_EQ(com.IsOpenCom(), 0);
}

TEST_F(ComSerialTest, OpenSetsRawLineAndOpeningBudget) {
    CComSerial com;
    ASSERT_EQ(com.OpenCom(kPortA), 1);
    EXPECT_EQ(com.IsOpenCom(), 1);
    DWORD perByte = 0, constant = 0;
    com.GetWriteTimeouts(perByte, constant);
    EXPECT_EQ(perByte, 2u);
    EXPECT_EQ(constant, 3u);
    termios t;
    ASSERT_EQ(::tcgetattr(com.GetHandle(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// A pseudo-terminal keeps speed and stop bits but always reports 8 data bits
// without parity, so the other formats are checked on the control bits that
// SetPropW hands to the line.
TEST_F(ComSerialTest, SetPropWSetsFormatAndWriteBudget) {
    struct Case {
        int baud, data, stop, parity;
        speed_t speed;
        tcflag_t flags;
        DWORD constant;
    };
    const Case cases[] = {
        {9600, 8, 1, 0, B9600, CS8, 2},
        {115200, 7, 2, 2, B115200, CS7 | CSTOPB | PARENB, 1},
        {19200, 5, 1, 1, B19200, CS5 | PARENB | PARODD, 1},
        {300, 6, 2, 0, B300, CS6 | CSTOPB, 34},
    };
    CComSerial com;
    ASSERT_EQ(com.OpenCom(kPortA), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(CComSerial::LineControlFlags(c.data, c.stop, c.parity), c.flags);
        ASSERT_EQ(com.SetPropW(c.baud, c.data, c.stop, c.parity), 1);
        termios t;
        ASSERT_EQ(::tcgetattr(com.GetHandle(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(::cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // still raw
        DWORD perByte = 0, constant = 0;
        com.GetWriteTimeouts(perByte, constant);
        EXPECT_EQ(perByte, 1u);
        EXPECT_EQ(constant, c.constant);
    }
    ASSERT_EQ(com.SetPropW(9600, 8, 1, 0), 1);
    termios t;
    ASSERT_EQ(::tcgetattr(com.GetHandle(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8));
}

// The write budget divides by the rate: 0 and negative rates are refused
// before anything changes; a rate the line cannot take closes the port.
TEST_F(ComSerialTest, BadBaudRatesAreRefused) {
    CComSerial com;
    ASSERT_EQ(com.OpenCom(kPortA), 1);
    ASSERT_EQ(com.SetPropW(9600, 8, 1, 0), 1);
    for (int baud : {0, -9600}) {
        EXPECT_EQ(com.SetPropW(baud, 8, 1, 0), 0);
        EXPECT_EQ(com.IsOpenCom(), 1);
        DWORD perByte = 0, constant = 0;
        com.GetWriteTimeouts(perByte, constant);
        EXPECT_EQ(constant, 2u);
    }
    EXPECT_EQ(com.SetPropW(12345, 8, 1, 0), 0);
    EXPECT_EQ(com.IsOpenCom(), 0);
}

TEST_F(ComSerialTest, MisuseRaisesTheAssertionReport) {
    CComSerial com;
    char buf[4] = {0};
    int n = 0;
    EXPECT_THROW(com.SetPropW(9600, 8, 1, 0), CMy_Assert_Exception);  // not open
    EXPECT_THROW(com.GetComData(buf, 4, n), CMy_Assert_Exception);
    EXPECT_THROW(com.WriteComData(buf, 4, n), CMy_Assert_Exception);
    ASSERT_EQ(com.OpenCom(kPortA), 1);
    EXPECT_THROW(com.SetPropW(9600, 4, 1, 0), CMy_Assert_Exception);
    EXPECT_THROW(com.SetPropW(9600, 9, 1, 0), CMy_Assert_Exception);
    EXPECT_THROW(com.SetPropW(9600, 8, 0, 0), CMy_Assert_Exception);
    EXPECT_THROW(com.SetPropW(9600, 8, 1, 3), CMy_Assert_Exception);
    EXPECT_THROW(com.WriteComData(nullptr, 4, n), CMy_Assert_Exception);
    EXPECT_THROW(com.GetComData(nullptr, 4, n), CMy_Assert_Exception);
    EXPECT_EQ(com.IsOpenCom(), 1);
}

// Every byte value passes unchanged both ways (no echo, no translation of
// CR/LF, no signal or flow-control characters).
TEST_F(ComSerialTest, BytesCrossThePairUnchanged) {
    CComSerial com;
    ASSERT_EQ(com.OpenCom(kPortA), 1);
    ASSERT_EQ(com.SetPropW(9600, 8, 1, 0), 1);
    unsigned char buf[300];
    int n = -1;
    EXPECT_EQ(com.GetComData(buf, sizeof(buf), n), 1);  // nothing pending
    EXPECT_EQ(n, 0);

    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    int written = -1;
    ASSERT_EQ(com.WriteComData(all.data(), 256, written), 1);
    EXPECT_EQ(written, 256);
    EXPECT_EQ(a.ReadMaster(256), all);

    ASSERT_EQ(::write(a.master, all.data(), all.size()), 256);
    std::vector<unsigned char> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 256 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(com.GetComData(buf, 100, n), 1);  // never more than the size asked
        ASSERT_LE(n, 100);
        got.insert(got.end(), buf, buf + n);
        if (n == 0) ::usleep(1000);
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(a.ReadMaster(1, std::chrono::milliseconds(200)).size(), 0u);  // nothing echoed back
    EXPECT_EQ(com.WriteComData(buf, 0, written), 1);
    EXPECT_EQ(written, 0);
}

TEST_F(ComSerialTest, SecondOpenClosesTheFirstAndPortsAreExclusive) {
    CComSerial first, other;
    ASSERT_EQ(first.OpenCom(kPortA), 1);
    EXPECT_EQ(other.OpenCom(kPortA), 0);  // held by first
    ASSERT_EQ(first.OpenCom(kPortB), 1);
    EXPECT_EQ(other.OpenCom(kPortA), 1);  // first let it go
    // Moving hands the open port over; the source is closed and closes nothing.
    CComSerial moved(std::move(first));
    EXPECT_EQ(first.IsOpenCom(), 0);
    EXPECT_EQ(moved.IsOpenCom(), 1);
    first = std::move(moved);
    EXPECT_EQ(first.IsOpenCom(), 1);
    CComSerial third;
    EXPECT_EQ(third.OpenCom(kPortB), 0);
    first.CloseCom();
    EXPECT_EQ(third.OpenCom(kPortB), 1);
}

TEST(ComSerialHangUp, ReadErrorClosesThePort) {
    int master = -1, slave = -1;
    char name[128] = {0};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    CComSerial::SetPortPath(kPortA, name);
    CComSerial com;
    ASSERT_EQ(com.OpenCom(kPortA), 1);
    ::close(master);  // the line hangs up: reads on the port fail
    char buf[8];
    int n = -1;
    EXPECT_EQ(com.GetComData(buf, sizeof(buf), n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(com.IsOpenCom(), 0);
    CComSerial::SetPortPath(kPortA, nullptr);
}
