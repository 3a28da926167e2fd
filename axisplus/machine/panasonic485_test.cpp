// The drive link against a fake drive on a pseudo-terminal: the fake checks
// every byte the host sends and answers as scripted.
#include "axisplus/machine/panasonic485.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "axisplus/machine/fakeserial_testhelper.h"

using zrtest::B;
using zrtest::Bytes;
using zrtest::FakeLine;

namespace {

constexpr int kPort = 920;  // outside the device ranges, bound to a pseudo-terminal

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof(buf), "%02X ", c);
        s += buf;
    }
    return s;
}

// A block with its checksum appended.
Bytes Block(Bytes b) {
    unsigned char sum = 0;
    for (unsigned char c : b) sum = (unsigned char)(sum + c);
    b.push_back((unsigned char)(0x100 - sum));
    return b;
}

// The block b with byte i set to v and its checksum made right again.
Bytes WithByte(Bytes b, size_t i, unsigned char v) {
    b[i] = v;
    b.pop_back();
    return Block(b);
}

// The 15-byte answer to a position read.
Bytes PositionReply(int axis, unsigned single, unsigned multi, unsigned char byte4 = 0xA7) {
    return Block(B({0x0B, axis, 0xD2, 0x0B, byte4, 0x55, 0x66, int(single & 0xFF), int(single >> 8 & 0xFF),
                    int(single >> 16 & 0xFF), int(multi & 0xFF), int(multi >> 8 & 0xFF), 0, 0}));
}

struct Step {
    enum Kind { Expect, Send, HangUp, Pause } kind;
    Bytes bytes;
    int ms = 0;  // Pause: how long the drive keeps silent
};
using Script = std::vector<Step>;
Step Host(Bytes b) { return {Step::Expect, std::move(b)}; }
Step Drive(Bytes b) { return {Step::Send, std::move(b)}; }

// The drive side of exchanges, step by step, on its own thread.
class FakeDrive {
public:
    FakeDrive(FakeLine& line, Script script)
        : m_line(line), m_script(std::move(script)), m_thread([this] { Run(); }) {}
    ~FakeDrive() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Waits for the script's end: "" when every step went as scripted.
    std::string Finish() {
        m_thread.join();
        return m_error;
    }

private:
    void Run() {
        for (size_t i = 0; i < m_script.size(); ++i) {
            const Step& s = m_script[i];
            if (s.kind == Step::Send) {
                m_line.Send(s.bytes);
            } else if (s.kind == Step::HangUp) {
                m_line.HangUp();
            } else if (s.kind == Step::Pause) {
                std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
            } else {
                const Bytes got = m_line.Read(s.bytes.size());
                if (got != s.bytes) {
                    m_error = "step " + std::to_string(i) + ": expected " + Hex(s.bytes) + "got " + Hex(got);
                    return;
                }
            }
        }
    }
    FakeLine& m_line;
    Script m_script;
    std::string m_error;
    std::thread m_thread;
};

// The RS-485 exchange of one request, drive side, ending with the host's ACK.
Script Exchange485(int addr, const Bytes& request, const Bytes& reply) {
    return {Host(B({addr, 0x05})), Drive(B({addr, 0x04})), Host(request), Drive(B({0x06})),
            Drive(B({0x80, 0x05})), Host(B({0x80, 0x04})), Drive(reply), Host(B({0x06}))};
}
Script Exchange232(const Bytes& request, const Bytes& reply) {
    return {Host(B({0x05})), Drive(B({0x04})), Host(request), Drive(B({0x06})),
            Drive(B({0x05})),  Host(B({0x04})), Drive(reply),   Host(B({0x06}))};
}

class ServoLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.Ok()); }
    // One read against the scripted drive that fails at its step: nothing
    // more is sent and the out value stays as it was.
    void ExpectReadFails(int rs232, const Script& script, const char* name) {
        CPanasonicServo485 servo;
        ASSERT_EQ(servo.Com_Init(kPort, rs232), 1);
        FakeDrive drive(line, script);
        __int64 pos = 77;
        EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 0) << name;
        EXPECT_EQ(drive.Finish(), "") << name;
        EXPECT_EQ(pos, 77) << name;
        EXPECT_EQ(line.Drain(), Bytes()) << name;
    }
    FakeLine line{kPort};
};

}  // namespace

TEST(ServoBlock, ChecksumMakesTheBlockAddUpToZero) {
    CMyArray<unsigned char> b;
    const unsigned char read1[3] = {0x00, 0x01, 0xD2};
    b.SetData(read1, 3);
    EXPECT_EQ(CPanasonicServo485::CModBus485::CheckSum(b), 0x2D);
    const unsigned char clear2[3] = {0x00, 0x02, 0xB9};
    b.SetData(clear2, 3);
    EXPECT_EQ(CPanasonicServo485::CModBus485::CheckSum(b), 0x45);
    b.SetArraySize(0);
    EXPECT_EQ(CPanasonicServo485::CModBus485::CheckSum(b), 0x00);
}

TEST_F(ServoLinkTest, Rs485ReadByteForByte) {
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    const Bytes reply = PositionReply(1, 0x123456, 0x0002);
    FakeDrive drive(line, Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), reply));
    __int64 pos = 0;
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 1);
    EXPECT_EQ(drive.Finish(), "");
    EXPECT_EQ(pos, 17970262);
    EXPECT_EQ(line.Drain(), Bytes());

    FakeDrive again(line, Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), reply));
    double turns = 0;
    EXPECT_EQ(servo.GetEncoderTurns_Abs23b(1, turns), 1);
    EXPECT_EQ(again.Finish(), "");
    EXPECT_EQ(turns, 17970262 / 8388608.0);
}

TEST_F(ServoLinkTest, Rs232ReadCarriesNoAddressesAndDecodesEveryField) {
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 1), 1);
    struct Case {
        unsigned single, multi;
        __int64 position;
    } cases[] = {
        {0x123456, 0x0002, 17970262},
        {0x000000, 0xFFFF, -8388608},          // turns are signed
        {0x7FFFFF, 0x0000, 8388607},
        {0x800000, 0x0000, 8388608},           // bit 23 counts like one more turn (not masked)
        {0xFFFFFF, 0x8000, -32768LL * 8388608 + 0xFFFFFF},
    };
    for (const Case& c : cases) {
        FakeDrive drive(line, Exchange232(B({0x00, 0x03, 0xD2, 0x2B}), PositionReply(3, c.single, c.multi)));
        __int64 pos = 0;
        EXPECT_EQ(servo.GetIntEncoder_Abs23b(3, pos), 1) << std::hex << c.single;
        EXPECT_EQ(drive.Finish(), "");
        EXPECT_EQ(pos, c.position) << std::hex << c.single << " " << c.multi;
    }
}

// Each failing step returns 0 at once: nothing more is sent and the out value
// stays as it was.
TEST_F(ServoLinkTest, FailuresEndTheExchangeAtTheirStep) {
    const Bytes req = B({0x00, 0x01, 0xD2, 0x2D});
    Bytes badSum = PositionReply(1, 5, 0);
    badSum.back() ^= 0x01;
    struct Case {
        const char* name;
        Script script;
    } cases[] = {
        {"wrong echo address", {Host(B({0x81, 0x05})), Drive(B({0x82, 0x04}))}},
        {"echo without EOT", {Host(B({0x81, 0x05})), Drive(B({0x81, 0x05}))}},
        {"EOT missing", {Host(B({0x81, 0x05})), Drive(B({0x81}))}},
        {"no ACK", {Host(B({0x81, 0x05})), Drive(B({0x81, 0x04})), Host(req)}},
        {"NAK instead of ACK", {Host(B({0x81, 0x05})), Drive(B({0x81, 0x04})), Host(req), Drive(B({0x15}))}},
        {"reply offered by another address",
         {Host(B({0x81, 0x05})), Drive(B({0x81, 0x04})), Host(req), Drive(B({0x06})), Drive(B({0x81, 0x05}))}},
        {"checksum off",
         {Host(B({0x81, 0x05})), Drive(B({0x81, 0x04})), Host(req), Drive(B({0x06})), Drive(B({0x80, 0x05})),
          Host(B({0x80, 0x04})), Drive(badSum)}},
        {"reply cut short",
         {Host(B({0x81, 0x05})), Drive(B({0x81, 0x04})), Host(req), Drive(B({0x06})), Drive(B({0x80, 0x05})),
          Host(B({0x80, 0x04})), Drive(Bytes(badSum.begin(), badSum.begin() + 9))}},
        // The exchange itself succeeds (and is acknowledged); the reply is not a position.
        {"byte 4 not A7", Exchange485(0x81, req, PositionReply(1, 5, 0, 0xA6))},
        {"reply for another axis", Exchange485(0x81, req, PositionReply(2, 5, 0))},
        {"byte 3 not 0B", Exchange485(0x81, req, WithByte(PositionReply(1, 5, 0), 3, 0x0C))},
        {"byte 12 not 0", Exchange485(0x81, req, WithByte(PositionReply(1, 5, 0), 12, 0x01))},
        {"byte 13 not 0", Exchange485(0x81, req, WithByte(PositionReply(1, 5, 0), 13, 0x80))},
    };
    for (Case& c : cases) ExpectReadFails(0, c.script, c.name);
}

// RS-232 has no addresses: every handshake byte alone says whether the
// drive goes on. A wrong one ends the exchange there, with nothing more sent.
TEST_F(ServoLinkTest, Rs232HandshakeBytesAreCompared) {
    const Bytes req = B({0x00, 0x01, 0xD2, 0x2D});
    struct Case {
        const char* name;
        Script script;
    } cases[] = {
        {"NAK in place of EOT", {Host(B({0x05})), Drive(B({0x15}))}},
        {"NAK in place of ACK", {Host(B({0x05})), Drive(B({0x04})), Host(req), Drive(B({0x15}))}},
        {"NAK in place of the offer", {Host(B({0x05})), Drive(B({0x04})), Host(req), Drive(B({0x06})), Drive(B({0x15}))}},
    };
    for (Case& c : cases) ExpectReadFails(1, c.script, c.name);
}

// A drive that answers each step late, but well inside the wait of at least
// 1,000 polls of 1 ms, is read like a fast one.
TEST_F(ServoLinkTest, SlowDriveIsWaitedFor) {
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    const Bytes reply = PositionReply(1, 0x000123, 0x0001);
    Script script;
    for (const Step& s : Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), reply)) {
        if (s.kind == Step::Send) script.push_back({Step::Pause, {}, 100});
        script.push_back(s);
    }
    FakeDrive drive(line, script);
    __int64 pos = 0;
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 1);
    EXPECT_EQ(drive.Finish(), "");
    EXPECT_EQ(pos, 0x123 + 8388608);
}

TEST_F(ServoLinkTest, BlockOfTheWrongLengthFailsAfterTheHandshake) {
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    FakeDrive drive(line, {Host(B({0x81, 0x05})), Drive(B({0x81, 0x04}))});
    CMyArray<unsigned char> block;
    const unsigned char bytes[3] = {0x02, 0x01, 0xD2};  // N = 2 wants 5 or 6 bytes
    block.SetData(bytes, 3);
    EXPECT_EQ(servo.m_cModBus.XmitBlock485(0x81, block), 0);
    EXPECT_EQ(drive.Finish(), "");
    EXPECT_EQ(line.Drain(), Bytes());

    // A block that already carries its checksum goes out unchanged.
    FakeDrive full(line, Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), PositionReply(1, 1, 0)));
    const unsigned char withSum[4] = {0x00, 0x01, 0xD2, 0x2D};
    block.SetData(withSum, 4);
    EXPECT_EQ(servo.m_cModBus.XmitBlock485(0x81, block), 1);
    EXPECT_EQ(full.Finish(), "");
    EXPECT_EQ(block.GetSize(), 15);
}

TEST_F(ServoLinkTest, Rs485AddressesAbove255NeverMatch) {
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    // Axis 200: address 328 goes out as its low byte 0x48; the echo 0x48 is not 328.
    FakeDrive drive(line, {Host(B({0x48, 0x05})), Drive(B({0x48, 0x04}))});
    __int64 pos = 5;
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(200, pos), 0);
    EXPECT_EQ(drive.Finish(), "");
    EXPECT_EQ(line.Drain(), Bytes());
    EXPECT_EQ(pos, 5);
}

TEST_F(ServoLinkTest, ClearAlwaysUsesTheRs485Exchange) {
    for (int rs232 : {0, 1}) {
        CPanasonicServo485 servo;
        ASSERT_EQ(servo.Com_Init(kPort, rs232), 1);
        FakeDrive drive(line, Exchange485(0x82, B({0x00, 0x02, 0xB9, 0x45}), Block(B({0x01, 0x02, 0xB9, 0x00}))));
        EXPECT_EQ(servo.ClearEncoder_Abs23b(2), 1) << rs232;
        EXPECT_EQ(drive.Finish(), "");
    }
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    FakeDrive refused(line, Exchange485(0x82, B({0x00, 0x02, 0xB9, 0x45}), Block(B({0x01, 0x02, 0xB9, 0x01}))));
    EXPECT_EQ(servo.ClearEncoder_Abs23b(2), 0);
    EXPECT_EQ(refused.Finish(), "");
}

TEST_F(ServoLinkTest, OpenKeepsAnOpenPortAndRefusesUnknownPorts) {
    CPanasonicServo485 servo;
    EXPECT_EQ(servo.m_cModBus.m_nBaudRate, 9600);
    EXPECT_EQ(servo.m_cModBus.m_nCurCom, -1);
    EXPECT_EQ(servo.m_cModBus.m_nHostAddr, 128);
    EXPECT_EQ(servo.m_bRS232, 0);
    // Nothing open: -1 is no port, and an exchange is refused without a write.
    EXPECT_EQ(servo.Com_Open(-1), 0);
    __int64 pos = 1;
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 0);
    EXPECT_EQ(servo.Com_Open(777), 0);
    EXPECT_EQ(servo.m_cModBus.m_nCurCom, -1);

    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    const int handle = servo.m_cModBus.m_cComSerial.GetHandle();
    EXPECT_EQ(servo.Com_Init(kPort, 1), 1);  // same port: kept, only the mode changes
    EXPECT_EQ(servo.m_cModBus.m_cComSerial.GetHandle(), handle);
    EXPECT_EQ(servo.m_bRS232, 1);
    termios t{};
    ASSERT_TRUE(line.Settings(t));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
}

// Line settings the port refuses (a rate of 0 leaves the port open in
// CComSerial): the open fails as a whole. The port is not left open, held by
// this link against every other user, and no exchange runs on it.
TEST_F(ServoLinkTest, RefusedLineSettingsLeaveThePortClosed) {
    CPanasonicServo485 servo;
    servo.m_cModBus.m_nBaudRate = 0;
    EXPECT_EQ(servo.Com_Init(kPort, 0), 0);
    EXPECT_EQ(servo.m_cModBus.m_nCurCom, -1);
    EXPECT_EQ(servo.m_cModBus.m_cComSerial.IsOpenCom(), 0);
    __int64 pos = 3;
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 0);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(line.Drain(), Bytes());
    CComSerial other;
    EXPECT_EQ(other.OpenCom(kPort), 1);
}

// An unplugged drive: the read fails and closes the port; once the cable is
// back, opening the same port number works again and so do reads.
TEST_F(ServoLinkTest, UnpluggedDriveRecoversWhenPluggedBack) {
    CPanasonicServo485 servo;
    ASSERT_EQ(servo.Com_Init(kPort, 0), 1);
    const Bytes reply = PositionReply(1, 0x10, 0x0001);
    Script cut = Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), reply);
    cut.resize(6);  // up to the host's EOT
    cut.push_back(Drive(Bytes(reply.begin(), reply.begin() + 4)));
    cut.push_back({Step::HangUp, {}});
    FakeDrive drive(line, cut);
    __int64 pos = 9;
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 0);
    EXPECT_EQ(drive.Finish(), "");
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(servo.m_cModBus.m_cComSerial.IsOpenCom(), 0);
    // While unplugged: refused, nothing written, no report.
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 0);

    line.Unbind();
    FakeLine back(kPort);
    ASSERT_TRUE(back.Ok());
    EXPECT_EQ(servo.Com_Open(kPort), 1);
    FakeDrive again(back, Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), reply));
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 1);
    EXPECT_EQ(again.Finish(), "");
    EXPECT_EQ(pos, 0x10 + 8388608);

    // Unplugged between two exchanges: the first write fails and closes the
    // port; plugged back, the same number opens again.
    back.HangUp();
    back.Unbind();
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 0);
    EXPECT_EQ(servo.m_cModBus.m_cComSerial.IsOpenCom(), 0);
    FakeLine third(kPort);
    ASSERT_TRUE(third.Ok());
    EXPECT_EQ(servo.Com_Open(kPort), 1);
    FakeDrive last(third, Exchange485(0x81, B({0x00, 0x01, 0xD2, 0x2D}), reply));
    EXPECT_EQ(servo.GetIntEncoder_Abs23b(1, pos), 1);
    EXPECT_EQ(last.Finish(), "");
}

TEST(ServoSelfTest, ReadsSixAxesAndClearsAxisTwoOnCom4) {
    FakeLine line(4);
    ASSERT_TRUE(line.Ok());
    Script script;
    for (int axis = 1; axis <= 6; ++axis) {
        const Script one = Exchange232(Block(B({0x00, axis, 0xD2})), PositionReply(axis, axis * 100, 0));
        script.insert(script.end(), one.begin(), one.end());
    }
    const Script clear = Exchange485(0x82, B({0x00, 0x02, 0xB9, 0x45}), Block(B({0x01, 0x02, 0xB9, 0x00})));
    script.insert(script.end(), clear.begin(), clear.end());
    FakeDrive drive(line, script);
    EXPECT_NO_THROW(CPanasonicServo485::Test());
    EXPECT_EQ(drive.Finish(), "");
    EXPECT_EQ(line.Drain(), Bytes());
}
