// The device-access seam of the USB HID host (zr_hid.h).
//
// C_USB_HID_Host never calls an operating-system interface itself: it lists,
// opens, reads and writes HID devices through a CHidTransport. The process
// uses the hidapi transport (hidraw backend, zr_hid_hidapi.cpp) unless a test
// installs its own with ZR_SetHidTransport; tests use a fake device that
// needs no hardware.
//
// Report layout at this seam (the same on every transport): a report always
// starts with its report-id byte, 0 for a device with unnumbered reports, and
// a report length counts that byte. So a device with unnumbered 64-byte
// reports has report lengths of 65, and the host sees byte 0 = 0 followed by
// the 64 data bytes. Each transport adds or strips that byte in one place.
#pragma once

#include <memory>

#include "platform/win/wintypes.h"

class CMyStringW;
template <class T>
class CMyArray;

// The capabilities of one HID interface: the top-level usage and the report
// lengths in bytes, each counting the leading report-id byte (0 when the
// device has no report of that kind). The capability-array counts are not
// derived on this platform and stay 0. The layout is the Windows one.
struct HIDP_CAPS {
    WORD Usage;
    WORD UsagePage;
    WORD InputReportByteLength;
    WORD OutputReportByteLength;
    WORD FeatureReportByteLength;
    WORD Reserved[17];
    WORD NumberLinkCollectionNodes;
    WORD NumberInputButtonCaps;
    WORD NumberInputValueCaps;
    WORD NumberInputDataIndices;
    WORD NumberOutputButtonCaps;
    WORD NumberOutputValueCaps;
    WORD NumberOutputDataIndices;
    WORD NumberFeatureButtonCaps;
    WORD NumberFeatureValueCaps;
    WORD NumberFeatureDataIndices;
};
static_assert(sizeof(HIDP_CAPS) == 64, "HIDP_CAPS keeps the Windows layout");

// Error numbers that HID channels report (the Windows numbers).
enum : DWORD {
    ZR_HID_ERROR_FILE_NOT_FOUND = 2,
    ZR_HID_ERROR_GEN_FAILURE = 31,
    ZR_HID_ERROR_INVALID_PARAMETER = 87,
    ZR_HID_ERROR_NO_SUCH_DEVICE = 433,
    ZR_HID_ERROR_OPERATION_ABORTED = 995,
    ZR_HID_ERROR_DEVICE_NOT_CONNECTED = 1167,
};

// One open handle on a HID device. Destroying it closes the handle. A channel
// may be used by one reading thread and, at the same time, by a thread that
// calls Cancel.
class CHidChannel {
public:
    virtual ~CHidChannel() = default;

    // Reads one input report into report (capacity bytes, at least the input
    // report length). Waits at most timeoutMs milliseconds.
    // Returns the number of bytes stored (report-id byte included, at most
    // capacity), 0 when no report came in time, -1 on failure with error set
    // (ZR_HID_ERROR_OPERATION_ABORTED after Cancel).
    virtual int Read(BYTE* report, int capacity, DWORD timeoutMs, DWORD& error) = 0;
    // Writes one output report (report-id byte first); returns when the
    // device has taken it. Returns 1, or 0 with error set.
    virtual int Write(const BYTE* report, int bytes, DWORD& error) = 0;
    // Feature reports (report-id byte first). Return 1 or 0.
    virtual int GetFeature(BYTE* report, int bytes) = 0;
    virtual int SetFeature(const BYTE* report, int bytes) = 0;
    // Ends a Read that waits in another thread and every later Read with
    // ZR_HID_ERROR_OPERATION_ABORTED. Never blocks.
    virtual void Cancel() = 0;
};

// Lists and opens HID devices. Paths are the transport's own device paths.
class CHidTransport {
public:
    virtual ~CHidTransport() = default;

    // Appends to paths the devices whose vendor and product ID both match, in
    // the order the system lists them. Returns 1, or 0 when the device list
    // could not be obtained.
    virtual int Enumerate(int vendorID, int productID, CMyArray<CMyStringW>& paths) = 0;
    // Reads the capabilities of the device at path without opening it for
    // input or output. Returns 1, or 0 (caps then unchanged).
    virtual int GetCaps(const WCHAR* path, HIDP_CAPS& caps) = 0;
    // Reads the product string of the device at path (at most 127
    // characters). Returns 1, or 0 (name then unchanged).
    virtual int GetProduct(const WCHAR* path, CMyStringW& name) = 0;
    // Opens a handle for reading (forRead) or for writing. Null on failure;
    // the caller owns the channel.
    virtual std::unique_ptr<CHidChannel> Open(const WCHAR* path, bool forRead) = 0;
};

// The transport that new hosts and FindDevice use: the one installed by
// ZR_SetHidTransport, else the hidapi transport (created on first use, lives
// for the process).
CHidTransport& ZR_GetHidTransport();
// Installs transport (not owned; must outlive every host created while it is
// installed); null goes back to the hidapi transport. Returns the previous
// one (null for the hidapi transport). Tests only.
CHidTransport* ZR_SetHidTransport(CHidTransport* transport);

// Takes the capabilities and the report-id rule from a report descriptor.
// Lengths are the longest report of each kind in whole bytes plus the
// report-id byte. numbered receives 1 when the descriptor declares report
// IDs, else 0. Returns 1, or 0 for a descriptor that cannot be walked
// (an item that runs past the end, a report over 65535 bytes).
int ZR_ParseHidReportDescriptor(const BYTE* descriptor, int bytes, HIDP_CAPS& caps, int& numbered);
