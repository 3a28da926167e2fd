#include "axisplus/machine/panasonic485.h"

#include <chrono>
#include <thread>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

void PauseOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

// ---- CModBus485 ----

int CPanasonicServo485::CModBus485::Com_Open(int nCom) {
    // The recorded number alone is not enough: a failed read closes the port
    // and keeps the number, and a link that answered 1 here would then write
    // to a closed port at every later exchange.
    if (nCom == m_nCurCom && m_cComSerial.IsOpenCom()) return 1;
    if (!m_cComSerial.OpenCom(nCom) || !m_cComSerial.SetPropW(m_nBaudRate, 8, 1, 0)) {
        // Refused line settings leave the port open in CComSerial: closed
        // here, or this link would hold the port against every other user
        // and run its exchanges on a line it reported as not opened.
        m_cComSerial.CloseCom();
        m_nCurCom = -1;
        return 0;
    }
    m_nCurCom = nCom;
    return 1;
}

unsigned char CPanasonicServo485::CModBus485::CheckSum(const CMyArray<unsigned char>& bytes) {
    unsigned char sum = 0;
    for (int i = 0; i < bytes.GetSize(); ++i) sum = (unsigned char)(sum + bytes[i]);
    return (unsigned char)(0x100 - sum);
}

int CPanasonicServo485::CModBus485::Send(const unsigned char* data, int n) {
    if (!m_cComSerial.IsOpenCom()) return 0;
    int written = 0;
    if (!m_cComSerial.WriteComData(const_cast<unsigned char*>(data), n, written)) {
        // A write error means the line is gone: closed like after a failed
        // read, so that Com_Open opens it again once the drive is back.
        m_cComSerial.CloseCom();
        return 0;
    }
    return written == n ? 1 : 0;
}

int CPanasonicServo485::CModBus485::Com_GetData(int n, CMyArray<unsigned char>& buffer) {
    buffer.SetArraySize(n);
    int count = 0;
    for (int poll = 0; poll < kPollsPerWait; ++poll) {
        if (!m_cComSerial.IsOpenCom()) return 0;
        int got = 0;
        if (!m_cComSerial.GetComData(buffer.GetData() + count, n - count, got)) return 0;  // port closed by the read
        count += got;
        if (count == n) return 1;
        PauseOneMs();
    }
    return 0;
}

int CPanasonicServo485::CModBus485::Expect(const unsigned char* expected, int n) {
    CMyArray<unsigned char> got;
    if (!Com_GetData(n, got)) return 0;
    for (int i = 0; i < n; ++i)
        if (got[i] != expected[i]) return 0;
    return 1;
}

int CPanasonicServo485::CModBus485::Xmit(bool rs485, int nAddr, CMyArray<unsigned char>& block) {
    if (!m_cComSerial.IsOpenCom()) {
        TraceLog2File(__FILE__, __LINE__, "servo link: exchange refused, the port is not open");
        return 0;
    }
    // Handshake: the host asks to send.
    if (rs485) {
        const unsigned char enq[2] = {(unsigned char)nAddr, kENQ};
        if (!Send(enq, 2)) return 0;
        CMyArray<unsigned char> echo;
        if (!Com_GetData(2, echo)) return 0;
        // Compared as whole numbers: an address above 255 never matches.
        if (int(echo[0]) != nAddr || echo[1] != kEOT) return 0;
    } else {
        const unsigned char enq = kENQ;
        if (!Send(&enq, 1)) return 0;
        if (!Expect(&kEOT, 1)) return 0;
    }
    // The block, with its checksum appended when it has none yet.
    if (block.GetSize() < 1) return 0;
    const int n = block[0];
    if (block.GetSize() == n + 3) block.Add(CheckSum(block));
    if (block.GetSize() != n + 4) return 0;
    if (!Send(block.GetData(), block.GetSize())) return 0;
    if (!Expect(&kACK, 1)) return 0;
    // The drive offers its reply.
    if (rs485) {
        CMyArray<unsigned char> offer;
        if (!Com_GetData(2, offer)) return 0;
        if (int(offer[0]) != m_nHostAddr || offer[1] != kENQ) return 0;
        const unsigned char eot[2] = {(unsigned char)m_nHostAddr, kEOT};
        if (!Send(eot, 2)) return 0;
    } else {
        if (!Expect(&kENQ, 1)) return 0;
        const unsigned char eot = kEOT;
        if (!Send(&eot, 1)) return 0;
    }
    CMyArray<unsigned char> head;
    if (!Com_GetData(1, head)) return 0;
    const int replyN = head[0];
    block.SetArraySize(0);
    block.Add(head[0]);
    CMyArray<unsigned char> rest;
    if (!Com_GetData(replyN + 3, rest)) return 0;
    // The N + 4 reply bytes add up to 0 modulo 256.
    if (CheckSum(rest) != head[0]) return 0;
    block.Append(rest);
    const unsigned char ack = kACK;
    return Send(&ack, 1);
}

int CPanasonicServo485::CModBus485::XmitBlock485(int nAddr, CMyArray<unsigned char>& block) {
    return Xmit(true, nAddr, block);
}

int CPanasonicServo485::CModBus485::XmitBlock232(int nAddr, CMyArray<unsigned char>& block) {
    (void)nAddr;  // RS-232 carries no station address
    return Xmit(false, nAddr, block);
}

// ---- CPanasonicServo485 ----

int CPanasonicServo485::Com_Init(int nCom, int bRS232) {
    m_bRS232 = bRS232;
    return m_cModBus.Com_Open(nCom);
}

int CPanasonicServo485::GetIntEncoder_Abs23b(int nAxis, __int64& position) {
    CMyArray<unsigned char> block;
    const unsigned char request[3] = {0x00, (unsigned char)nAxis, kCmdReadAbs};
    block.SetData(request, 3);
    const int ok = m_bRS232 == 1 ? m_cModBus.XmitBlock232(nAxis, block) : m_cModBus.XmitBlock485(nAxis + 128, block);
    if (!ok || block.GetSize() != 15) return 0;
    if (block[0] != 0x0B || int(block[1]) != nAxis || block[2] != kCmdReadAbs || block[3] != 0x0B ||
        block[4] != 0xA7 || block[12] != 0x00 || block[13] != 0x00)
        return 0;
    const __int64 singleTurn = __int64(block[7]) | __int64(block[8]) << 8 | __int64(block[9]) << 16;
    const __int64 turns = int16_t(uint16_t(block[10] | block[11] << 8));
    position = singleTurn + turns * 8388608;
    return 1;
}

int CPanasonicServo485::GetEncoderTurns_Abs23b(int nAxis, double& turns) {
    __int64 position = 0;
    if (!GetIntEncoder_Abs23b(nAxis, position)) return 0;
    turns = double(position) / 8388608.0;
    return 1;
}

int CPanasonicServo485::ClearEncoder_Abs23b(int nAxis) {
    CMyArray<unsigned char> block;
    const unsigned char request[3] = {0x00, (unsigned char)nAxis, kCmdClearAbs};
    block.SetData(request, 3);
    if (!m_cModBus.XmitBlock485(nAxis + 128, block)) return 0;
    return block.GetSize() == 5 && block[0] == 0x01 && int(block[1]) == nAxis && block[2] == kCmdClearAbs &&
                   block[3] == 0x00
               ? 1
               : 0;
}

namespace {

// A self-test step that failed: the report is raised (stored, traced) and
// caught, so the test goes on with its next step.
void ReportStep(int ok, const WCHAR* what) {
    try {
        MY_ASSERT(ok == 1, what);
    } catch (const CMy_Assert_Exception&) {
    }
}

}  // namespace

void CPanasonicServo485::Test() {
    CPanasonicServo485 servo;
    ReportStep(servo.Com_Init(4, 1), u"servo self-test: COM 4 does not open");
    __int64 positions[6] = {};
    double turns[6] = {};
    for (int axis = 1; axis <= 6; ++axis) {
        ReportStep(servo.GetIntEncoder_Abs23b(axis, positions[axis - 1]), u"servo self-test: read failed");
        turns[axis - 1] = double(positions[axis - 1]) / 8388608.0;
    }
    (void)turns;
    ReportStep(servo.ClearEncoder_Abs23b(2), u"servo self-test: clear failed");
}
