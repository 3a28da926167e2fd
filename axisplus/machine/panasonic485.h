// CPanasonicServo485: reads and clears the absolute encoder of a Panasonic
// servo drive over the drive's serial link (RS-485 or RS-232).
//
// The drive's block protocol (both directions carry one block):
//   N, axis, command, N data bytes, checksum
// where the N + 4 bytes add up to 0 modulo 256. Control bytes: ENQ 0x05,
// EOT 0x04, ACK 0x06. On RS-485 one exchange is
//   host: addr ENQ   drive: addr EOT   host: block   drive: ACK
//   drive: 0x80 ENQ  host: 0x80 EOT    drive: reply  host: ACK
// with addr = station + 128 and 0x80 the host's own address; RS-232 is the
// same exchange without the address bytes. No step is retried and no
// negative acknowledgement is sent: a failed step ends the exchange with 0.
//
// Every wait polls the port (reads never wait) with 1 ms pauses, at most
// 1,000 polls per wait, so a silent drive costs about a second per exchange.
// A failed read (the line hung up: cable pulled) closes the port; the next
// exchange then fails at once without writing, and Com_Open / Com_Init with
// the same port number opens the port again.
//
// Commands: 0xD2 reads the absolute position (15-byte reply), 0xB9 clears it.
// Position = signed 16-bit turns x 2^23 + the 24-bit single-turn count (not
// masked to 23 bits: a count with bit 23 set adds one more turn).
//
// One object serves one caller at a time; an exchange blocks the caller.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/system/comserial.h"
#include "platform/win/wintypes.h"

class CPanasonicServo485 {
public:
    static constexpr unsigned char kENQ = 0x05;
    static constexpr unsigned char kEOT = 0x04;
    static constexpr unsigned char kACK = 0x06;
    static constexpr unsigned char kCmdReadAbs = 0xD2;
    static constexpr unsigned char kCmdClearAbs = 0xB9;
    static constexpr int kPollsPerWait = 1000;  // 1 ms apart

    // The serial block link: the port and the exchanges.
    class CModBus485 {
    public:
        CModBus485() = default;
        CModBus485(const CModBus485&) = delete;  // one owner of the port
        CModBus485& operator=(const CModBus485&) = delete;

        // Opens COM nCom with m_nBaudRate 8N1. The port already open under
        // that number is kept (1 at once); a port closed since (a failed
        // read) is opened again. Returns 1, or 0 with m_nCurCom -1 when the
        // open or the line settings fail.
        int Com_Open(int nCom);
        // One request/reply exchange (see the header). block holds the
        // request, with or without its checksum; on success it holds the
        // whole reply, checksum included. Returns 1 or 0 (block then holds
        // whatever the failed step left).
        int XmitBlock485(int nAddr, CMyArray<unsigned char>& block);
        int XmitBlock232(int nAddr, CMyArray<unsigned char>& block);
        // Waits for exactly n bytes (at most kPollsPerWait polls, 1 ms apart)
        // into buffer, which is resized to n. Returns 1, or 0 on time-out or a
        // failed read (the port is then closed).
        int Com_GetData(int n, CMyArray<unsigned char>& buffer);
        // The byte that makes the bytes of the array add up to 0 modulo 256.
        static unsigned char CheckSum(const CMyArray<unsigned char>& bytes);

        int m_nBaudRate = 9600;   // applied when a port is opened
        int m_nCurCom = -1;       // number of the port last opened, -1 none
        CComSerial m_cComSerial;  // the port
        int m_nHostAddr = 128;    // the host's station address byte on RS-485

    private:
        // Shared body of the two exchanges; rs485 adds the address bytes.
        int Xmit(bool rs485, int nAddr, CMyArray<unsigned char>& block);
        // Writes n bytes; 1 only when all were written.
        int Send(const unsigned char* data, int n);
        // Waits for n bytes and compares them with expected.
        int Expect(const unsigned char* expected, int n);
    };

    CPanasonicServo485() = default;

    // Selects the exchange (bRS232 1: RS-232, otherwise RS-485) and opens
    // COM nCom (Com_Open). Returns the result of the open.
    int Com_Init(int nCom, int bRS232);
    int Com_Open(int nCom) { return m_cModBus.Com_Open(nCom); }
    // Reads the absolute position of drive nAxis into position (counts).
    // Returns 1, or 0 (position unchanged) when the exchange fails or the
    // reply is not a position reply for that axis. On RS-485 only axes 0 to
    // 127 can answer.
    int GetIntEncoder_Abs23b(int nAxis, __int64& position);
    // The same position in turns (counts / 2^23).
    int GetEncoderTurns_Abs23b(int nAxis, double& turns);
    // Clears the absolute encoder of drive nAxis. Always the RS-485 exchange.
    // Returns 1 when the drive confirmed it.
    int ClearEncoder_Abs23b(int nAxis);
    // Self-test: COM 4 over RS-232, reads axes 1 to 6, clears axis 2. Each
    // step that fails raises the assertion report, caught, and the test goes
    // on with the next step.
    static void Test();

    CModBus485 m_cModBus;
    int m_bRS232 = 0;  // 1: RS-232 exchange; any other value: RS-485
};
