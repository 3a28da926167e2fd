// CComSerial: the library's serial port. Lists the machine's serial ports,
// opens one by its port number, sets baud rate and frame format, writes bytes
// within a time budget and reads without ever waiting.
//
// Used by the serial devices of the extension library (Modbus over RS-485 and
// RS-232, displacement sensors): SetPropW(baud, 8, 1, 0), WriteComData, then
// GetComData polled until the reply is complete.
//
// Port numbers (the "COM" numbers of the system's configuration):
//   1 ...  99   /dev/ttyS<N-1>     (port 1 is the first on-board UART;
//                                   a node counts only when sysfs knows its UART type)
//   100 ... 199 /dev/ttyUSB<N-100> (USB serial adapters)
//   200 ... 299 /dev/ttyACM<N-200> (USB CDC-ACM devices)
// SetPortPath can bind a number to any other terminal device (a symbolic
// link under /dev/serial/by-id, a pseudo-terminal); such a binding wins.
//
// The port is used as a raw byte line, as the system's device protocols expect
// of a serial port: no echo, no line editing, no character translation, no
// flow control, and reads return at once with what has arrived (VMIN = 0,
// VTIME = 0). Writes wait at most their budget: per-byte time x bytes +
// constant (2 ms/byte + 3 ms after OpenCom, 1 ms/byte + 10000/baud + 1 ms
// after SetPropW). An open port is held exclusively (flock), like a COM port.
//
// One object is used by one thread at a time; it owns its port and closes it
// in the destructor.
#pragma once

#include "platform/win/wintypes.h"

template <class T>
class CMyArray;

class CComSerial {
public:
    // The port is closed.
    CComSerial();
    // Closes an open port.
    ~CComSerial();
    // One owner per port handle: copies are refused; moving transfers the
    // open port (the source is then closed).
    CComSerial(const CComSerial&) = delete;
    CComSerial& operator=(const CComSerial&) = delete;
    CComSerial(CComSerial&& other) noexcept;
    CComSerial& operator=(CComSerial&& other) noexcept;

    // Fills ports with the numbers of the machine's serial ports (see the
    // header comment; bound numbers included), ascending. Returns 1, or 0
    // with an empty array when the machine has none.
    static int EnumCom(CMyArray<int>& ports);

    // Closes an open port, then opens the port with that number. Returns 1,
    // or 0 (the object stays closed) when the port does not exist, is not
    // a terminal, is held by someone else or refuses its settings.
    int OpenCom(int port);
    // Closes the port when it is open. Returns 1.
    int CloseCom();
    // 1 when a port is open, else 0.
    int IsOpenCom() const { return m_hCom >= 0 ? 1 : 0; }

    // Sets baud rate (bits per second), data bits (5-8), stop bits (1 or 2)
    // and parity (0 none, 1 odd, 2 even) and the write budget.
    // Requires an open port and the ranges above. A baud rate of 0 or below
    // is refused (0, nothing changed, port stays open). A rate or format the
    // port refuses closes the port and returns 0. Returns 1 on success.
    int SetPropW(int baudRate, int dataBits, int stopBits, int parity);

    // Writes length bytes within the write budget. Requires data, length >= 0
    // and an open port. written receives the bytes taken. Returns 1 (also
    // when the budget ran out first: written then tells how far it got), or
    // 0 on a write error (the port stays open).
    int WriteComData(void* data, int length, int& written);
    // Reads what has arrived, at most size bytes, never waiting. Requires
    // buffer, size >= 0 and an open port. read receives the count (0 when
    // nothing is pending). Returns 1, or 0 on a read error or when the line
    // has hung up (device unplugged, other end gone); the port is then closed.
    int GetComData(void* buffer, int size, int& read);

    // The termios control bits (CSIZE, CSTOPB, PARENB, PARODD) that SetPropW
    // gives the line for a format. Requires the ranges of SetPropW.
    static unsigned LineControlFlags(int dataBits, int stopBits, int parity);
    // The current write budget in milliseconds.
    void GetWriteTimeouts(DWORD& perByteMs, DWORD& constantMs) const;
    // The open file descriptor, -1 when closed (owned by this object).
    int GetHandle() const { return m_hCom; }

    // Binds port number port to the terminal device path (UTF-8); null or ""
    // removes the binding. For ports that the numbering above does not reach
    // and for tests.
    static void SetPortPath(int port, const char* path);
    // The device path for port (UTF-8), "" when the number reaches none.
    static void GetPortPath(int port, char* path, int bytes);
    // Where EnumCom and the numbering look: the device folder (default
    // "/dev") and the sysfs tty class folder (default "/sys/class/tty").
    // Null restores the default. Tests only.
    static void SetDeviceFolders(const char* devFolder, const char* sysTtyFolder);

private:
    int m_hCom = -1;                // file descriptor of the open port, -1 when closed
    DWORD m_nWritePerByteMs = 0;    // write budget per byte
    DWORD m_nWriteConstantMs = 0;   // write budget per call
};
