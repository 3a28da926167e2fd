// Remote register access over a USB HID device: C_USB_HID_Stream is a byte
// stream over one HID device (CZR_HID carries it over the device's reports),
// C_USB_HID_Block the framed block transport over it, and C_MyAccess_USB_HID
// an access client that owns such a transport, finds a device by vendor and
// product ID and opens it. After Open the client's transport is its own
// block and the block's stream its own stream.
//
// A receive waits inside the device read until a byte has arrived (the HID
// layer's own bound, 10 s, ends a silent device with a failure).
//
// C_MyAccess_USB_HID is neither copied nor moved: a member-wise copy would
// keep pointing at the source's block and stream.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/embedded/blockxmit.h"
#include "basekit/embedded/remoteaccess.h"
#include "basekit/system/zr_hid.h"

class C_USB_HID_Stream : public C_Stream_Xmit {
public:
    C_USB_HID_Stream() = default;
    ~C_USB_HID_Stream() override = default;
    C_USB_HID_Stream(const C_USB_HID_Stream&) = delete;  // owns the device
    C_USB_HID_Stream& operator=(const C_USB_HID_Stream&) = delete;

    // Every byte that has arrived (waits for the first); nMax is not used.
    // 0 when the device failed.
    int Recv_Stream(CMyArray<char>& out, int nMax) override;
    // 1 when every byte went out.
    int Send_Stream(const CMyArray<char>& data) override;
    // 1 when the device at path is open.
    virtual int Open(const WCHAR* path) { return m_cHID.Open(path); }

    CZR_HID m_cHID;
};

class C_USB_HID_Block : public C_Block2Stream_Xmit {
public:
    C_USB_HID_Block() = default;
    ~C_USB_HID_Block() override = default;
    C_USB_HID_Block(const C_USB_HID_Block&) = delete;  // points into itself once open
    C_USB_HID_Block& operator=(const C_USB_HID_Block&) = delete;

    // Opens the stream and binds it; 0 (nothing bound) when it does not open.
    virtual int Open(const WCHAR* path);

    C_USB_HID_Stream m_cStream;
};

class C_MyAccess_USB_HID : public C_MyAccess_Client {
public:
    C_MyAccess_USB_HID() = default;
    ~C_MyAccess_USB_HID() override = default;
    C_MyAccess_USB_HID(const C_MyAccess_USB_HID&) = delete;
    C_MyAccess_USB_HID& operator=(const C_MyAccess_USB_HID&) = delete;

    // Opens the block transport on path and binds it; 0 when it does not open.
    virtual int Open(const WCHAR* path);
    // Opens the first device with both IDs; 0 when none is attached.
    int Init(int nVID, int nPID);
    // The paths of the attached HID devices with both IDs.
    static CMyArray<CMyStringW> FindDevice(int nVID, int nPID) { return CZR_HID::FindDevice(nVID, nPID); }

    C_USB_HID_Block m_cBlock;
};
