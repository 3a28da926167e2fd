// The hidapi transport: its failure paths on any machine, and a full round
// trip through a virtual uhid device where /dev/uhid can be written (the test
// skips itself elsewhere).
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/system/zr_hid.h"

namespace {

// A 64-byte input and output report, vendor page, unnumbered.
const BYTE kVendorDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                  0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
constexpr int kVid = 0x1D50;
constexpr int kPid = 0x61F3;

bool WriteEvent(int fd, const uhid_event& ev) { return ::write(fd, &ev, sizeof(ev)) == static_cast<ssize_t>(sizeof(ev)); }

}  // namespace

TEST(HidapiTransport, AbsentDevicesAreFailuresNotCrashes) {
    CHidTransport& t = ZR_GetHidTransport();
    CMyArray<CMyStringW> paths;
    t.Enumerate(0x0001, 0x0002, paths);
    EXPECT_EQ(paths.GetSize(), 0);
    HIDP_CAPS caps;
    EXPECT_EQ(t.GetCaps(u"/dev/hidraw_none", caps), 0);
    CMyStringW name;
    EXPECT_EQ(t.GetProduct(u"/dev/hidraw_none", name), 0);
    EXPECT_EQ(t.Open(u"/dev/hidraw_none", true), nullptr);
    EXPECT_EQ(t.Open(u"/dev/hidraw_none", false), nullptr);

    CZR_HID hid;
    EXPECT_EQ(hid.Open(u"/dev/hidraw_none"), 0);
    CMyArray<char> data;
    EXPECT_EQ(hid.Write(data, 1), 0);  // never opened: refused, no frame size
}

TEST(HidapiTransport, RoundTripThroughVirtualDevice) {
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/uhid is absent or not writable";

    uhid_event ev;
    std::memset(&ev, 0, sizeof(ev));
    ev.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char*>(ev.u.create2.name), "ZR uhid link");
    ev.u.create2.rd_size = sizeof(kVendorDescriptor);
    ev.u.create2.bus = 0x03;  // USB
    ev.u.create2.vendor = kVid;
    ev.u.create2.product = kPid;
    std::memcpy(ev.u.create2.rd_data, kVendorDescriptor, sizeof(kVendorDescriptor));
    ASSERT_TRUE(WriteEvent(fd, ev));

    CMyArray<CMyStringW> paths;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (paths.GetSize() == 0 && std::chrono::steady_clock::now() < end) {
        paths = CZR_HID::FindDevice(kVid, kPid);
        if (paths.GetSize() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(paths.GetSize(), 1);

    CZR_HID hid;
    ASSERT_EQ(hid.Open(paths[0]), 1);
    int in = 0, out = 0;
    hid.Get_Read_Write_Len(in, out);
    EXPECT_EQ(in, 65);
    EXPECT_EQ(out, 65);
    const WCHAR* name = static_cast<const WCHAR*>(hid.GetName());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"ZR uhid link");

    // Host to device: one frame with 5 payload bytes.
    CMyArray<char> data;
    for (char c : {'a', 'b', 'c', 'd', 'e'}) data.Add(c);
    ASSERT_EQ(hid.Write(data, 1), 1);
    bool gotOutput = false;
    const auto outEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gotOutput && std::chrono::steady_clock::now() < outEnd) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        uhid_event got;
        if (::read(fd, &got, sizeof(got)) <= 0 || got.type != UHID_OUTPUT) continue;
        // The kernel may or may not keep the report-id byte of an unnumbered report.
        const BYTE* f = got.u.output.data;
        if (got.u.output.size == 65) ++f;
        else ASSERT_EQ(got.u.output.size, 64);
        EXPECT_EQ(f[0], 1);                       // data flag
        EXPECT_EQ(f[1] | (f[2] << 8), 5);         // length
        EXPECT_EQ(std::memcmp(f + 7, "abcde", 5), 0);
        gotOutput = true;
    }
    EXPECT_TRUE(gotOutput);

    // Device to host: a 64-byte report without id byte; the host sees the
    // frame with byte 0 = 0 in front.
    std::memset(&ev, 0, sizeof(ev));
    ev.type = UHID_INPUT2;
    ev.u.input2.size = 64;
    ev.u.input2.data[0] = 1;
    ev.u.input2.data[1] = 3;
    std::memcpy(ev.u.input2.data + 7, "xyz", 3);
    ASSERT_TRUE(WriteEvent(fd, ev));
    ASSERT_EQ(hid.Read(data, 1), 1);
    ASSERT_EQ(data.GetSize(), 3);
    EXPECT_EQ(std::string(data.GetData(), 3), "xyz");

    // The device goes away: the read fails at once (no 10 s wait) and closes.
    std::memset(&ev, 0, sizeof(ev));
    ev.type = UHID_DESTROY;
    ASSERT_TRUE(WriteEvent(fd, ev));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hid.Read(data, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(hid.GetStream()->IsOpen(), 0);
    ::close(fd);
}
