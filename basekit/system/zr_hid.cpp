#include "basekit/system/zr_hid.h"

#include <cstring>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"
#include "platform/win/wprintf.h"

#define ZR_HID_TRACE(text) TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text)

namespace {

// Holds a critical section for one scope.
class HidLock {
public:
    explicit HidLock(CMyCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~HidLock() { m_cs.Unlock(); }
    HidLock(const HidLock&) = delete;
    HidLock& operator=(const HidLock&) = delete;

private:
    CMyCriticalSection& m_cs;
};

// A read waits this long for a report before the device counts as silent.
constexpr DWORD kReadTimeoutMs = 10000;
// Frame header: report id, flag, 16-bit length, 32-bit offset.
constexpr int kFrameHeader = 8;
// An outgoing frame keeps 13 bytes for the header and 5 spare bytes, so its
// payload is the output length - 13. An output report must leave room for at
// least one payload byte: with 13 bytes a nonempty Write could never advance.
constexpr int kFrameOverhead = 13;
constexpr int kMinInputLen = 13;
constexpr int kMinOutputLen = kFrameOverhead + 1;

// "GetLastError=<code>:<text>" for the errors that HID channels report.
std::u16string HidErrorText(DWORD code) {
    const WCHAR* text = u"";
    switch (code) {
        case ZR_HID_ERROR_FILE_NOT_FOUND: text = u"The system cannot find the file specified.\r\n"; break;
        case ZR_HID_ERROR_GEN_FAILURE: text = u"A device attached to the system is not functioning.\r\n"; break;
        case ZR_HID_ERROR_INVALID_PARAMETER: text = u"The parameter is incorrect.\r\n"; break;
        case ZR_HID_ERROR_NO_SUCH_DEVICE: text = u"A device which does not exist was specified.\r\n"; break;
        case ZR_HID_ERROR_OPERATION_ABORTED:
            text = u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n";
            break;
        case ZR_HID_ERROR_DEVICE_NOT_CONNECTED: text = u"The device is not connected.\r\n"; break;
        default: break;
    }
    return WFormat(u"GetLastError=%u:%s", static_cast<unsigned>(code), text);
}

}  // namespace

// ---------------------------------------------------------------- C_USB_HID_Host

C_USB_HID_Host::C_USB_HID_Host() : C_USB_HID_Host(ZR_GetHidTransport()) {}

C_USB_HID_Host::C_USB_HID_Host(CHidTransport& transport) : m_transport(transport) {
    std::memset(&m_Caps, 0, sizeof(m_Caps));
}

C_USB_HID_Host::~C_USB_HID_Host() { Close(); }

CMyArray<CMyStringW> C_USB_HID_Host::FindDevice(int vendorID, int productID) {
    CMyArray<CMyStringW> paths;
    if (ZR_GetHidTransport().Enumerate(vendorID, productID, paths) != 1) {
        ZR_HID_TRACE(u"无效的句柄 .");
        paths.SetArraySize(0);
    }
    return paths;
}

int C_USB_HID_Host::Open(const WCHAR* path) {
    HidLock connect(m_csConnect);
    Close();
    m_strDevicePath = path;

    HIDP_CAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    if (GetCaps(&caps) != 1) return 0;

    std::unique_ptr<CHidChannel> read = m_transport.Open(m_strDevicePath, true);
    std::unique_ptr<CHidChannel> write = m_transport.Open(m_strDevicePath, false);
    if (!read || !write) return 0;  // the one that was opened closes with its owner

    HidLock guard(m_csHandles);
    m_Caps = caps;
    m_hRead = std::move(read);
    m_hWrite = std::move(write);
    return 1;
}

int C_USB_HID_Host::Close() {
    HidLock connect(m_csConnect);
    std::shared_ptr<CHidChannel> read, write;
    {
        HidLock guard(m_csHandles);
        read.swap(m_hRead);
        write.swap(m_hWrite);
    }
    // A thread blocked in Read on this handle still holds its own reference:
    // Cancel wakes it, and the handle closes when the last user lets go.
    if (read) read->Cancel();
    if (write) write->Cancel();
    return 1;
}

int C_USB_HID_Host::IsOpen() const {
    HidLock guard(m_csHandles);
    return m_hRead ? 1 : 0;
}

int C_USB_HID_Host::Check_Connect() {
    HidLock connect(m_csConnect);
    {
        HidLock guard(m_csHandles);
        if (m_hRead) {
            MY_ASSERT(m_hWrite);
            return 1;
        }
        MY_ASSERT(!m_hWrite);
    }
    if (m_strDevicePath.IsEmpty()) return 0;
    // Open closes first and records the path again: hand it a copy.
    CMyStringW path(m_strDevicePath);
    return Open(path);
}

C_USB_HID_Host::Handles C_USB_HID_Host::TakeHandles() const {
    HidLock guard(m_csHandles);
    Handles h;
    h.read = m_hRead;
    h.write = m_hWrite;
    h.inputLen = m_Caps.InputReportByteLength;
    h.outputLen = m_Caps.OutputReportByteLength;
    return h;
}

void C_USB_HID_Host::CloseIfCurrent(const CHidChannel* used) {
    HidLock connect(m_csConnect);
    {
        HidLock guard(m_csHandles);
        if (m_hRead.get() != used && m_hWrite.get() != used) return;
    }
    Close();
}

int C_USB_HID_Host::Read1Frame(CMyArray<char>& frame) {
    Handles h;
    if (Check_Connect() == 1) h = TakeHandles();
    if (!h.read) {
        ZR_HID_TRACE(u"");
        return 0;
    }
    frame.SetArraySize(h.inputLen);
    BYTE* report = reinterpret_cast<BYTE*>(frame.GetData());
    DWORD error = 0;
    const int got = h.read->Read(report, h.inputLen, kReadTimeoutMs, error);
    if (got > 0) {
        // A device may send a report shorter than its descriptor declares;
        // the system's HID layer pads those with zeros, and so do we, so no
        // byte of an earlier report is ever taken for data of this one.
        if (got < h.inputLen) std::memset(report + got, 0, static_cast<size_t>(h.inputLen - got));
        return 1;
    }
    if (got == 0) {
        // Silent device: close (which also ends the read) and let the next
        // read or write reconnect.
        CloseIfCurrent(h.read.get());
        ZR_HID_TRACE(u"");
        return 0;
    }
    // Every read failure comes from the device (unplugged, reset, closed by
    // another thread): trace it and close; it never ends the program.
    ZR_HID_TRACE(WFormat(u"GetLastError() = %d", static_cast<int>(error)).c_str());
    CloseIfCurrent(h.read.get());
    return 0;
}

int C_USB_HID_Host::Write1Frame(const CMyArray<char>& frame) { return WriteFrame(frame, true); }

int C_USB_HID_Host::WriteFrame(const CMyArray<char>& frame, bool sizeIsCallers) {
    if (Check_Connect() != 1) return 0;
    Handles h = TakeHandles();
    if (!h.write) return 0;  // closed by another thread meanwhile
    if (!sizeIsCallers && frame.GetSize() != h.outputLen) {
        ZR_HID_TRACE(WFormat(u"device reopened with output length %d, frame has %d", h.outputLen, frame.GetSize()).c_str());
        return 0;
    }
    MY_ASSERT(frame.GetSize() == h.outputLen);
    DWORD error = 0;
    if (h.write->Write(reinterpret_cast<const BYTE*>(frame.GetData()), frame.GetSize(), error) == 1) return 1;
    ZR_HID_TRACE(HidErrorText(error).c_str());
    CloseIfCurrent(h.write.get());
    return 0;
}

int C_USB_HID_Host::Get_Read_Write_Len(int& inputLen, int& outputLen) {
    HidLock guard(m_csHandles);
    inputLen = m_Caps.InputReportByteLength;
    outputLen = m_Caps.OutputReportByteLength;
    return 1;
}

int C_USB_HID_Host::GetName(CMyStringW& name) {
    CMyStringW path;
    {
        HidLock connect(m_csConnect);
        path = m_strDevicePath;
    }
    if (path.IsEmpty()) return 0;
    return m_transport.GetProduct(path, name) == 1 ? 1 : 0;
}

int C_USB_HID_Host::GetCaps(HIDP_CAPS* caps) {
    MY_ASSERT(caps != nullptr);
    HidLock connect(m_csConnect);
    if (m_strDevicePath.IsEmpty()) return 0;
    return m_transport.GetCaps(m_strDevicePath, *caps) == 1 ? 1 : 0;
}

int C_USB_HID_Host::GetFeatureReportLength() {
    HidLock guard(m_csHandles);
    return m_Caps.FeatureReportByteLength;
}

int C_USB_HID_Host::GetFeature(void* report, int length) {
    MY_ASSERT(report != nullptr && length > 0);
    Handles h = TakeHandles();
    if (!h.read) return 0;
    return h.read->GetFeature(static_cast<BYTE*>(report), length) == 1 ? 1 : 0;
}

int C_USB_HID_Host::SetFeature(const void* report, int length) {
    MY_ASSERT(report != nullptr && length > 0);
    Handles h = TakeHandles();
    if (!h.write) return 0;
    return h.write->SetFeature(static_cast<const BYTE*>(report), length) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- C_USB_HID_Host_Stream

int C_USB_HID_Host_Stream::Open(const WCHAR* path) {
    HidLock connect(m_csConnect);
    if (C_USB_HID_Host::Open(path) != 1) return 0;
    int inputLen = 0, outputLen = 0;
    Get_Read_Write_Len(inputLen, outputLen);
    // The lengths come from the device: one too short for a frame is refused
    // like any other unusable device, not asserted on.
    if (inputLen < kMinInputLen || outputLen < kMinOutputLen) {
        ZR_HID_TRACE(WFormat(u"report lengths %d/%d too short for frames (need %d/%d)", inputLen, outputLen,
                             kMinInputLen, kMinOutputLen)
                         .c_str());
        Close();
        return 0;
    }
    m_nReadLen = inputLen;
    m_nWriteLen = outputLen;
    m_nPayloadLen = outputLen - kFrameOverhead;
    return 1;
}

int C_USB_HID_Host_Stream::Write1BufRaw(const char* piece, int bytes) {
    const int writeLen = m_nWriteLen.load();
    if (bytes + 12 >= writeLen) {  // the device was reopened with a shorter report meanwhile
        ZR_HID_TRACE(WFormat(u"piece of %d bytes does not fit output length %d", bytes, writeLen).c_str());
        return 0;
    }
    // The frame is zeroed: bytes the layout leaves unused must not carry
    // whatever the buffer held before.
    m_aWriteFrame.SetArraySize(writeLen);
    char* f = m_aWriteFrame.GetData();
    std::memset(f, 0, static_cast<size_t>(writeLen));
    const uint32_t offset = static_cast<uint32_t>(m_nWriteTotal);
    f[0] = 0;
    // The reader of either side takes a nonzero byte 1 as "carries payload".
    f[1] = bytes > 0 ? 1 : 0;
    f[2] = static_cast<char>(bytes & 0xFF);
    f[3] = static_cast<char>((bytes >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    if (bytes > 0) std::memcpy(f + kFrameHeader, piece, static_cast<size_t>(bytes));
    m_nWriteTotal += bytes;  // counted whatever the outcome of the write
    return WriteFrame(m_aWriteFrame, false);
}

int C_USB_HID_Host_Stream::Write1Buf(const CMyArray<char>& piece, int last) {
    (void)last;
    HidLock guard(m_csWrite);
    MY_ASSERT(piece.GetSize() + 12 < m_nWriteLen.load());
    return Write1BufRaw(piece.GetData(), piece.GetSize());
}

int C_USB_HID_Host_Stream::Write(const CMyArray<char>& data, int mode) {
    MY_ASSERT(mode == 1);
    HidLock guard(m_csWrite);
    if (m_nWriteLen == 0 && Check_Connect() != 1) return 0;  // never opened: no frame size yet
    const char* p = data.GetData();
    const int size = data.GetSize();
    const int payloadLen = m_nPayloadLen.load();  // one frame size for the whole write
    int offset = 0;
    while (offset + payloadLen < size) {
        if (Write1BufRaw(p + offset, payloadLen) != 1) return 0;
        offset += payloadLen;
    }
    return Write1BufRaw(size > offset ? p + offset : nullptr, size - offset);
}

int C_USB_HID_Host_Stream::Read1Buf(CMyArray<char>& payload, int& empty, int& offset) {
    HidLock guard(m_csRead);
    payload.ReallocateMem(0);  // keeps the storage
    offset = 0;
    empty = 0;
    if (Read1Frame(m_aReadFrame) != 1) return 0;
    const unsigned char* f = reinterpret_cast<const unsigned char*>(m_aReadFrame.GetData());
    const int frameLen = m_aReadFrame.GetSize();
    if (f[1] == 0) {
        empty = 1;
        return 1;
    }
    const int length = static_cast<int16_t>(static_cast<uint16_t>(f[2] | (f[3] << 8)));
    // The length field comes from the device: never copy past the report.
    if (length < 0 || length > frameLen - kFrameHeader) {
        ZR_HID_TRACE(WFormat(u"frame length %d outside 0...%d", length, frameLen - kFrameHeader).c_str());
        return 0;
    }
    offset = static_cast<int>(static_cast<uint32_t>(f[4]) | (static_cast<uint32_t>(f[5]) << 8) |
                              (static_cast<uint32_t>(f[6]) << 16) | (static_cast<uint32_t>(f[7]) << 24));
    payload.SetData(reinterpret_cast<const char*>(f + kFrameHeader), length);
    return 1;
}

int C_USB_HID_Host_Stream::Read(CMyArray<char>& data, int mode) {
    MY_ASSERT(mode == 1);
    HidLock guard(m_csRead);
    int empty = 0, offset = 0;
    for (;;) {
        if (Read1Buf(data, empty, offset) != 1) {
            data.ReallocateMem(0);
            return 0;
        }
        if (data.GetSize() > 0) break;
        if (!empty) Sleep(1);  // flagged but without payload: the device is busy
    }
    m_nReadTotal += data.GetSize();
    return 1;
}

// ---------------------------------------------------------------- CZR_HID

CZR_HID::CZR_HID() : m_pHid(new C_USB_HID_Host_Stream()) {}
CZR_HID::CZR_HID(CHidTransport& transport) : m_pHid(new C_USB_HID_Host_Stream(transport)) {}
CZR_HID::~CZR_HID() { delete m_pHid; }

CMyArray<CMyStringW> CZR_HID::FindDevice(int vendorID, int productID) {
    return C_USB_HID_Host::FindDevice(vendorID, productID);
}
int CZR_HID::Open(const WCHAR* path) { return m_pHid->Open(path); }
int CZR_HID::Close() { return m_pHid->Close(); }
int CZR_HID::Read1Pack(CMyArray<char>& frame) { return m_pHid->Read1Frame(frame); }
int CZR_HID::Write1Pack(const CMyArray<char>& frame) { return m_pHid->Write1Frame(frame); }
int CZR_HID::Read(CMyArray<char>& data, int mode) { return m_pHid->Read(data, mode); }
int CZR_HID::Write(const CMyArray<char>& data, int mode) { return m_pHid->Write(data, mode); }
int CZR_HID::Get_Read_Write_Len(int& inputLen, int& outputLen) {
    return m_pHid->Get_Read_Write_Len(inputLen, outputLen);
}
void* CZR_HID::GetName() {
    if (m_pHid->GetName(m_strName) != 1) return nullptr;
    return static_cast<WCHAR*>(m_strName.GetBuffer());
}
