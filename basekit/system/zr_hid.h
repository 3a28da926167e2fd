// The host side of a vendor-specific USB HID device used as a data link.
//
// C_USB_HID_Host finds devices by vendor and product ID, opens one by its
// device path with a read handle and a write handle and exchanges single
// reports (frames). C_USB_HID_Host_Stream cuts a byte array into frames with
// an 8-byte header and takes incoming frames apart again. CZR_HID is the
// exported class: it owns one stream object and forwards to it. Remote
// register access over USB uses CZR_HID: FindDevice, Open, Read and Write
// with mode 1.
//
// Frame layout (one report of the direction's report length; byte 0 is the
// report-id byte, see zr_hid_transport.h):
//   byte 0      report id, written as 0
//   byte 1      data flag: nonzero when the frame carries payload
//   bytes 2-3   payload length, 16-bit little-endian (read as signed)
//   bytes 4-7   stream offset of the first payload byte, 32-bit little-endian
//   bytes 8...  payload; an outgoing frame carries at most
//               output report length - 13 bytes (52 with 65-byte reports)
// The rest of an outgoing frame is zero. An incoming length outside
// 0 ... input report length - 8 is refused (the frame is dropped, Read fails).
//
// Lifecycle: closed after construction, Close, a failed Open, a read time-out
// (10,000 ms) or a lost device; open after Open. A read or write on a closed
// host with a recorded path first opens that path again, so a device that was
// unplugged and plugged in under the same path is picked up by the next call.
//
// Threads: Read calls are serialised among themselves, Write calls among
// themselves; one thread may read while another writes. Reconnection and
// Close are serialised with each other, and a handle that one thread is using
// stays alive until that call returns, even when another thread closes the
// device meanwhile (its Read then ends with "aborted").
#pragma once

#include <atomic>
#include <memory>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/zr_hid_transport.h"
#include "basekit/locks/mycriticalsection.h"

// Device access and single frames.
class C_USB_HID_Host {
public:
    // A closed host that reaches devices through ZR_GetHidTransport().
    C_USB_HID_Host();
    // A closed host that reaches devices through transport (not owned; must
    // outlive the host).
    explicit C_USB_HID_Host(CHidTransport& transport);
    // Closes the device.
    virtual ~C_USB_HID_Host();
    C_USB_HID_Host(const C_USB_HID_Host&) = delete;  // one owner of the device handles
    C_USB_HID_Host& operator=(const C_USB_HID_Host&) = delete;

    // The device paths of every present HID interface with both IDs, in the
    // system's order; empty when none matches or the list cannot be obtained
    // (traced as "无效的句柄 .").
    static CMyArray<CMyStringW> FindDevice(int vendorID, int productID);

    // Closes, records path (kept also on failure) and opens the device: reads
    // its capabilities, opens the read and the write handle. Returns 1 when
    // the device is open, else 0 (the device is then closed).
    virtual int Open(const WCHAR* path);
    // Closes both handles and ends a read that waits in another thread.
    // Returns 1.
    int Close();
    // Returns 1 when the device is open, else the result of Open(recorded
    // path) (0 when no path was recorded).
    int Check_Connect();

    // Reads one input report; frame's size becomes the input report length
    // (bytes a short report did not fill are 0). Waits at most 10,000 ms.
    // Returns 1, or 0 when the device is closed and cannot be reopened, no
    // report came in time or the device failed (the device is then closed).
    int Read1Frame(CMyArray<char>& frame);
    // Writes one output report. Requires frame to hold exactly the output
    // report length. Returns 1, or 0 when the device is closed and cannot be
    // reopened or the write failed (the device is then closed).
    int Write1Frame(const CMyArray<char>& frame);

    // The report lengths (bytes, report-id byte included) of the open or last
    // opened device. Returns 1.
    int Get_Read_Write_Len(int& inputLen, int& outputLen);
    // The product string of the device at the recorded path (the device
    // need not be open). Returns 1, or 0 (name unchanged).
    int GetName(CMyStringW& name);
    // Reads the capabilities of the device at the recorded path into caps.
    // Returns 1 or 0.
    int GetCaps(HIDP_CAPS* caps);
    // The feature report length (bytes) of the open or last opened device.
    int GetFeatureReportLength();
    // Gets a feature report through the read handle / sends one through the
    // write handle (report-id byte first). Return 1, or 0 when the device is
    // not open or refused.
    int GetFeature(void* report, int length);
    int SetFeature(const void* report, int length);

    // 1 when both handles are open.
    int IsOpen() const;

protected:
    // The open handles and lengths, copied under m_csHandles, so that a call
    // keeps using them safely while another thread closes the device.
    struct Handles {
        std::shared_ptr<CHidChannel> read;
        std::shared_ptr<CHidChannel> write;
        int inputLen = 0;
        int outputLen = 0;
    };
    Handles TakeHandles() const;
    // Write1Frame; a frame of the wrong size asserts when sizeIsCallers,
    // else (the stream built it for a device that was reopened meanwhile
    // with other lengths) it is traced and 0 returned.
    int WriteFrame(const CMyArray<char>& frame, bool sizeIsCallers);
    // Closes the device only when its read or write handle is still `used`
    // (a reconnection by another thread is not undone).
    void CloseIfCurrent(const CHidChannel* used);

    CHidTransport& m_transport;
    std::shared_ptr<CHidChannel> m_hRead;   // null when closed
    std::shared_ptr<CHidChannel> m_hWrite;  // null when closed; both or neither are set
    CMyStringW m_strDevicePath;             // path of the last Open
    HIDP_CAPS m_Caps;                       // capabilities taken by the last successful Open
    mutable CMyCriticalSection m_csHandles;  // guards m_hRead, m_hWrite and m_Caps
    CMyCriticalSection m_csConnect;          // serialises Open, Close and reconnection
};

// The byte stream over frames.
class C_USB_HID_Host_Stream : public C_USB_HID_Host {
public:
    C_USB_HID_Host_Stream() = default;
    explicit C_USB_HID_Host_Stream(CHidTransport& transport) : C_USB_HID_Host(transport) {}

    // Opens as the base does and takes the report lengths. A device whose
    // input report is shorter than 13 bytes or whose output report is shorter
    // than 14 bytes (no room for payload) cannot carry frames: it is closed
    // again (traced) and 0 returned. Returns 1 or 0.
    int Open(const WCHAR* path) override;

    // Sends data as a run of frames of at most m_nPayloadLen payload bytes;
    // an empty array sends one frame with length 0. Requires mode == 1.
    // Returns 1 when every frame was written, else 0.
    int Write(const CMyArray<char>& data, int mode);
    // Receives the payload of the next frame that carries payload into data.
    // Requires mode == 1. Returns 1, or 0 when a frame could not be read or
    // was malformed (its length field outside 0 ... input length - 8).
    int Read(CMyArray<char>& data, int mode);

    // Builds one frame from piece and writes it; last does not reach the
    // frame. Requires piece to hold at most m_nPayloadLen bytes. Returns the
    // result of Write1Frame.
    int Write1Buf(const CMyArray<char>& piece, int last);
    // Reads one frame and takes it apart: payload, empty (1: flag 0) and the
    // frame's offset field. Returns 1 when a well-formed frame was read,
    // else 0 (a malformed frame is traced and dropped).
    int Read1Buf(CMyArray<char>& payload, int& empty, int& offset);

    int GetWriteTotal() const { return m_nWriteTotal; }
    int GetReadTotal() const { return m_nReadTotal; }
    int GetPayloadLen() const { return m_nPayloadLen; }

protected:
    // Write1Buf without the lock and the size check of a caller's piece.
    int Write1BufRaw(const char* piece, int bytes);

    // Set by Open, which a reconnection may run in another thread: atomic.
    std::atomic<int> m_nReadLen{0};     // input report length taken at Open
    std::atomic<int> m_nWriteLen{0};    // output report length taken at Open
    std::atomic<int> m_nPayloadLen{0};  // m_nWriteLen - 13
    int m_nWriteTotal = 0;  // payload bytes written so far (offset of the next frame); under m_csWrite
    int m_nReadTotal = 0;   // payload bytes delivered by Read so far; under m_csRead
    CMyCriticalSection m_csRead;
    CMyCriticalSection m_csWrite;
    CMyArray<char> m_aWriteFrame;  // reused frame of Write (under m_csWrite)
    CMyArray<char> m_aReadFrame;   // reused frame of Read1Buf (under m_csRead)
};

// The exported USB HID link: one stream object, every call forwarded to it.
class CZR_HID {
public:
    // Creates the stream object (through ZR_GetHidTransport()).
    CZR_HID();
    // Creates the stream object over transport (not owned; must outlive this).
    explicit CZR_HID(CHidTransport& transport);
    // Deletes the stream object, which closes the device.
    virtual ~CZR_HID();
    CZR_HID(const CZR_HID&) = delete;  // the stream object has one owner
    CZR_HID& operator=(const CZR_HID&) = delete;

    static CMyArray<CMyStringW> FindDevice(int vendorID, int productID);
    virtual int Open(const WCHAR* path);
    int Close();
    int Read1Pack(CMyArray<char>& frame);
    int Write1Pack(const CMyArray<char>& frame);
    int Read(CMyArray<char>& data, int mode);
    int Write(const CMyArray<char>& data, int mode);
    int Get_Read_Write_Len(int& inputLen, int& outputLen);
    // Reads the product string into m_strName. Returns its wide text
    // (valid until the next GetName or the destruction), or null.
    void* GetName();

    C_USB_HID_Host_Stream* GetStream() { return m_pHid; }

private:
    C_USB_HID_Host_Stream* m_pHid;  // owned
    CMyStringW m_strName;
};
