#include "basekit/embedded/usbhidaccess.h"

#include "basekit/hooks/vcdumpmessage.h"

int C_USB_HID_Stream::Recv_Stream(CMyArray<char>& out, int) { return m_cHID.Read(out, 1) == 1 ? 1 : 0; }

int C_USB_HID_Stream::Send_Stream(const CMyArray<char>& data) { return m_cHID.Write(data, 1) == 1 ? 1 : 0; }

int C_USB_HID_Block::Open(const WCHAR* path) {
    if (m_cStream.Open(path) != 1) return 0;
    MY_ASSERT(Init(&m_cStream) == 1);
    return 1;
}

int C_MyAccess_USB_HID::Open(const WCHAR* path) {
    if (m_cBlock.Open(path) != 1) return 0;
    MY_ASSERT(SetXmitPort(&m_cBlock) == 1);
    return 1;
}

int C_MyAccess_USB_HID::Init(int nVID, int nPID) {
    const CMyArray<CMyStringW> paths = FindDevice(nVID, nPID);
    if (paths.GetSize() == 0) return 0;
    return Open(paths[0]);
}
