// The HID transport over hidapi's hidraw backend.
//
// - Lists devices with hid_enumerate; paths are hidraw nodes ("/dev/hidrawN").
// - Report lengths and the report-id rule come from the report descriptor
//   (sysfs "report_descriptor", else the HIDIOCGRDESC ioctl on the node):
//   this hidapi version does not report them.
// - hidraw hands unnumbered input reports over without the report-id byte;
//   the read channel puts a 0 in front of them, so every report at the
//   transport seam starts with its id byte. Outgoing reports already start
//   with it, as hid_write expects.
// - hidraw keeps only a short queue of input reports per open handle. The
//   read channel runs a reader thread that moves reports into a ring of 512
//   as soon as they arrive, so reports between two reads are not lost.
#include <errno.h>
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "platform/win/normalthread.h"
#include "basekit/system/zr_hid_ring.h"
#include "basekit/system/zr_hid_transport.h"
#include "platform/win/textconv.h"

namespace {

// Reports the read channel keeps between two reads.
constexpr int kInputRing = 512;
// How long one hidapi read waits in the reader thread: bounds how late it
// sees a stop request and how long a feature request waits for the handle.
constexpr int kReaderSliceMs = 20;
constexpr int kMaxDescriptor = 4096;

DWORD MapErrno(int e) {
    switch (e) {
        case ENOENT: return ZR_HID_ERROR_FILE_NOT_FOUND;
        case EINVAL: return ZR_HID_ERROR_INVALID_PARAMETER;
        case ENXIO: return ZR_HID_ERROR_NO_SUCH_DEVICE;
        case ECANCELED: return ZR_HID_ERROR_OPERATION_ABORTED;
        case EIO: return ZR_HID_ERROR_GEN_FAILURE;
        default: return ZR_HID_ERROR_DEVICE_NOT_CONNECTED;  // ENODEV, EPIPE, ESHUTDOWN, hang-up ...
    }
}

std::string PathToUtf8(const WCHAR* path) { return Utf16ToUtf8(path ? std::u16string_view(path) : u""); }

// hidapi's text is 32-bit wchar_t; the system's text is UTF-16.
void WideToUtf16(const wchar_t* text, int maxUnits, CMyStringW& out) {
    std::u16string s;
    for (; text && *text && static_cast<int>(s.size()) < maxUnits; ++text) {
        uint32_t c = static_cast<uint32_t>(*text);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            if (static_cast<int>(s.size()) + 2 > maxUnits) break;
            c -= 0x10000;
            s += static_cast<char16_t>(0xD800 + (c >> 10));
            s += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            s += static_cast<char16_t>(c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c);
        }
    }
    out.SetString(s.c_str(), static_cast<int>(s.size()));
}

// Reads the report descriptor of a hidraw node.
int ReadDescriptor(const std::string& path, std::vector<BYTE>& descriptor) {
    descriptor.assign(kMaxDescriptor, 0);
    const size_t slash = path.rfind('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    if (node.rfind("hidraw", 0) == 0) {
        const std::string sysfs = "/sys/class/hidraw/" + node + "/device/report_descriptor";
        const int fd = ::open(sysfs.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t total = 0, n = 0;
            while (total < kMaxDescriptor && (n = ::read(fd, descriptor.data() + total, kMaxDescriptor - total)) > 0)
                total += n;
            ::close(fd);
            if (n >= 0 && total > 0) {
                descriptor.resize(static_cast<size_t>(total));
                return 1;
            }
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int size = 0;
    hidraw_report_descriptor rd;
    std::memset(&rd, 0, sizeof(rd));
    int ok = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        rd.size = static_cast<__u32>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &rd) == 0) {
            descriptor.assign(rd.value, rd.value + size);
            ok = 1;
        }
    }
    ::close(fd);
    return ok;
}

class CHidapiChannel : public CHidChannel {
public:
    // Write channel: no reader thread.
    explicit CHidapiChannel(hid_device* dev) : m_dev(dev) {}
    // Read channel: starts the reader thread.
    CHidapiChannel(hid_device* dev, int inputLen, int numbered)
        : m_dev(dev), m_inputLen(inputLen), m_numbered(numbered) {
        m_ring = std::make_unique<CHidReportRing>(kInputRing, inputLen);
        m_thread = StartNormalThread([this] { ReaderLoop(); });
    }
    ~CHidapiChannel() override {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        hid_close(m_dev);
    }

    int Read(BYTE* report, int capacity, DWORD timeoutMs, DWORD& error) override {
        if (!m_ring) {  // a write channel has no input
            error = ZR_HID_ERROR_INVALID_PARAMETER;
            return -1;
        }
        return m_ring->Pop(report, capacity, timeoutMs, error);
    }

    int Write(const BYTE* report, int bytes, DWORD& error) override {
        std::lock_guard<std::mutex> io(m_io);
        errno = 0;
        const int n = hid_write(m_dev, report, static_cast<size_t>(bytes));
        if (n >= 0) return 1;
        error = MapErrno(errno);
        return 0;
    }

    int GetFeature(BYTE* report, int bytes) override {
        std::lock_guard<std::mutex> io(m_io);
        return hid_get_feature_report(m_dev, report, static_cast<size_t>(bytes)) >= 0 ? 1 : 0;
    }

    int SetFeature(const BYTE* report, int bytes) override {
        std::lock_guard<std::mutex> io(m_io);
        return hid_send_feature_report(m_dev, report, static_cast<size_t>(bytes)) >= 0 ? 1 : 0;
    }

    void Cancel() override {
        if (m_ring) m_ring->Cancel(ZR_HID_ERROR_OPERATION_ABORTED);
    }

private:
    void ReaderLoop() {
        std::vector<BYTE> buf(static_cast<size_t>(m_inputLen), 0);
        // Unnumbered reports arrive without their id byte: read behind it.
        const int skip = m_numbered ? 0 : 1;
        bool overflowTraced = false;
        while (!m_stop.load()) {
            int n;
            int err = 0;
            {
                std::lock_guard<std::mutex> io(m_io);
                errno = 0;
                n = hid_read_timeout(m_dev, buf.data() + skip, static_cast<size_t>(m_inputLen - skip), kReaderSliceMs);
                err = errno;
            }
            if (n == 0) continue;
            if (n < 0) {
                m_ring->SetError(MapErrno(err));
                return;
            }
            if (skip) buf[0] = 0;
            if (m_ring->Push(buf.data(), n + skip) == 0 && !overflowTraced) {
                overflowTraced = true;
                TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "HID input ring full: oldest report dropped");
            }
        }
    }

    hid_device* m_dev;  // owned; closed by the destructor
    std::mutex m_io;    // serialises hidapi calls on m_dev (hidapi keeps per-device error state)
    int m_inputLen = 0;
    int m_numbered = 0;
    std::unique_ptr<CHidReportRing> m_ring;  // read channel only
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class CHidapiTransport : public CHidTransport {
public:
    CHidapiTransport() : m_init(hid_init() == 0) {}
    ~CHidapiTransport() override = default;  // hid_exit is left to process end: hosts may still be open

    int Enumerate(int vendorID, int productID, CMyArray<CMyStringW>& paths) override {
        if (!m_init) return 0;
        // hid_enumerate treats 0 as "any"; the system asks for exact matches.
        hid_device_info* list = hid_enumerate(static_cast<unsigned short>(vendorID), static_cast<unsigned short>(productID));
        for (hid_device_info* d = list; d; d = d->next) {
            if (d->vendor_id != vendorID || d->product_id != productID || !d->path) continue;
            paths.Add(CMyStringW(Utf8ToUtf16(d->path).c_str()));
        }
        hid_free_enumeration(list);
        return 1;
    }

    int GetCaps(const WCHAR* path, HIDP_CAPS& caps) override {
        std::vector<BYTE> descriptor;
        if (ReadDescriptor(PathToUtf8(path), descriptor) != 1) return 0;
        HIDP_CAPS parsed;
        int numbered = 0;
        if (ZR_ParseHidReportDescriptor(descriptor.data(), static_cast<int>(descriptor.size()), parsed, numbered) != 1)
            return 0;
        caps = parsed;
        return 1;
    }

    int GetProduct(const WCHAR* path, CMyStringW& name) override {
        if (!m_init) return 0;
        // The enumeration carries the product string without opening the
        // device for input or output.
        const std::string p = PathToUtf8(path);
        int ok = 0;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* d = list; d; d = d->next) {
            if (d->path && p == d->path && d->product_string) {
                WideToUtf16(d->product_string, 127, name);
                ok = 1;
                break;
            }
        }
        hid_free_enumeration(list);
        return ok;
    }

    std::unique_ptr<CHidChannel> Open(const WCHAR* path, bool forRead) override {
        if (!m_init) return nullptr;
        const std::string p = PathToUtf8(path);
        int numbered = 0, inputLen = 0;
        if (forRead) {
            std::vector<BYTE> descriptor;
            HIDP_CAPS caps;
            if (ReadDescriptor(p, descriptor) != 1 ||
                ZR_ParseHidReportDescriptor(descriptor.data(), static_cast<int>(descriptor.size()), caps, numbered) != 1 ||
                caps.InputReportByteLength < 2)
                return nullptr;
            inputLen = caps.InputReportByteLength;
        }
        hid_device* dev = hid_open_path(p.c_str());
        if (!dev) return nullptr;
        // A channel the system refuses its reader thread or its memory does
        // not open: the handle is closed here (the channel owns it only once
        // made), and the refusal does not leave the open.
        try {
            if (!forRead) return std::make_unique<CHidapiChannel>(dev);
            return std::make_unique<CHidapiChannel>(dev, inputLen, numbered);
        } catch (const std::system_error&) {
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "HID reader thread refused by the system: device not opened");
        } catch (const std::bad_alloc&) {
        }
        hid_close(dev);
        return nullptr;
    }

private:
    bool m_init;
};

}  // namespace

CHidTransport& ZR_HidapiTransport() {
    // Lives for the process (never destroyed): hosts in static objects may
    // still use it while other statics are torn down.
    static CHidapiTransport* transport = new CHidapiTransport();
    return *transport;
}
