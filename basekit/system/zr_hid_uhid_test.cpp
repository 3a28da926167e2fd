// The hidapi transport: its failure paths on any machine, a device whose
// reader thread the system refuses (on a FIFO that answers as a hidraw node),
// and a full round trip through a virtual uhid device where /dev/uhid can be
// written (the test skips itself elsewhere).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/system/zr_hid.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

namespace {

// A 64-byte input and output report, vendor page, unnumbered.
const BYTE kVendorDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                  0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
constexpr int kVid = 0x1D50;
constexpr int kPid = 0x61F3;

bool WriteEvent(int fd, const uhid_event& ev) { return ::write(fd, &ev, sizeof(ev)) == static_cast<ssize_t>(sizeof(ev)); }

// The file that answers as a hidraw node: its device and inode, 0 when none.
std::atomic<dev_t> g_fakeNodeDev{0};
std::atomic<ino_t> g_fakeNodeIno{0};

bool IsFakeNode(int fd) {
    struct stat st;
    return g_fakeNodeIno.load() != 0 && ::fstat(fd, &st) == 0 && st.st_ino == g_fakeNodeIno.load() &&
           st.st_dev == g_fakeNodeDev.load();
}

// The descriptors of this process open on path.
int OpenDescriptorsOn(const std::string& path) {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) ++count;
        }
        ::closedir(d);
    }
    return count;
}

}  // namespace

// The report-descriptor requests on the fake node are answered with the
// vendor descriptor, as the kernel answers them on a hidraw node; every other
// request goes to the system. hidapi and the transport ask through this
// program's symbol.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (IsFakeNode(fd)) {
        if (request == HIDIOCGRDESCSIZE) {
            *static_cast<int*>(arg) = static_cast<int>(sizeof(kVendorDescriptor));
            return 0;
        }
        if (request == HIDIOCGRDESC) {
            auto* rd = static_cast<hidraw_report_descriptor*>(arg);
            if (rd->size < sizeof(kVendorDescriptor)) {
                errno = EINVAL;
                return -1;
            }
            std::memcpy(rd->value, kVendorDescriptor, sizeof(kVendorDescriptor));
            return 0;
        }
        errno = ENOTTY;
        return -1;
    }
    using SystemIoctl = int (*)(int, unsigned long, ...);
    static const auto system = reinterpret_cast<SystemIoctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return system(fd, request, arg);
}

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

// A device whose reader thread the system refuses (a child with no address
// space left for a thread's stack) does not open: Open returns 0 instead of
// letting the refusal out, and the device handle it had opened is closed.
// The device is a FIFO that answers the report-descriptor requests; opened
// before the limit, it opens and reads as a device would.
TEST(HidapiTransport, AReaderThreadTheSystemRefusesFailsTheOpenAndClosesTheDevice) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t pid = zrtest::SpawnSelf("HidapiTransport.NoReaderThreadChild",
                                        {"ZR_HID_NO_READER_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, zrtest::WaitChild(pid, 60000));
}

TEST(HidapiTransport, NoReaderThreadChild) {
    if (!std::getenv("ZR_HID_NO_READER_THREAD_CHILD"))
        GTEST_SKIP() << "runs as the child of HidapiTransport.AReaderThreadTheSystemRefusesFailsTheOpenAndClosesTheDevice";
    zrtest::ScratchDir dir("zr_hid_fake");
    const std::string node = dir / "fakehid";
    ASSERT_EQ(0, ::mkfifo(node.c_str(), 0600));
    struct stat st;
    ASSERT_EQ(0, ::stat(node.c_str(), &st));
    g_fakeNodeDev = st.st_dev;
    g_fakeNodeIno = st.st_ino;
    const std::u16string path(node.begin(), node.end());

    {
        CZR_HID hid;
        ASSERT_EQ(hid.Open(path.c_str()), 1) << "the fake node does not open as a device";
        int in = 0, out = 0;
        hid.Get_Read_Write_Len(in, out);
        EXPECT_EQ(in, 65);
    }
    ASSERT_TRUE(zrtest::WaitUntil([&] { return OpenDescriptorsOn(node) == 0; }, 10000));

    CZR_HID hid;
    int opened = -1;
    std::string thrown = "nothing";
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        try {
            opened = hid.Open(path.c_str());
        } catch (const std::exception& e) {
            thrown = e.what();
        }
    }
    EXPECT_EQ("nothing", thrown);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(OpenDescriptorsOn(node), 0) << "the device stays open";
    g_fakeNodeIno = 0;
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
