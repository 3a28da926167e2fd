#include "basekit/embedded/usbhidaccess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/zr_hid_transport.h"

namespace {

constexpr int kVid = 0x1234, kPid = 0x5678, kReport = 65;
const char16_t kPath[] = u"/fake/hidraw7";

// A fake HID device that runs a remote access server: the payload of the
// host's output reports feeds the server's stream; the server's replies go
// back as input reports (frame: report id, flag, length, offset, payload).
class ServerDevice : public CHidTransport {
public:
    ServerDevice() : m_server(nullptr, &m_block) { m_block.Init(&m_stream); }

    // The server's side of the stream.
    class Stream : public C_Stream_Xmit {
    public:
        explicit Stream(ServerDevice& d) : m_d(d) {}
        int Recv_Stream(CMyArray<char>& out, int) override {
            if (m_d.m_toServer.empty()) return 1;
            out.SetData(m_d.m_toServer.data(), static_cast<int>(m_d.m_toServer.size()));
            m_d.m_toServer.clear();
            return 1;
        }
        int Send_Stream(const CMyArray<char>& data) override {
            for (int at = 0; at < data.GetSize(); at += kReport - 8) {
                const int n = std::min(kReport - 8, data.GetSize() - at);
                std::vector<BYTE> r(kReport, 0);
                r[1] = 1;
                r[2] = static_cast<BYTE>(n & 0xFF);
                r[3] = static_cast<BYTE>(n >> 8);
                std::memcpy(r.data() + 8, data.GetData() + at, n);
                m_d.m_inbox.push_back(r);
            }
            m_d.m_cv.notify_all();
            return 1;
        }

    private:
        ServerDevice& m_d;
    };

    class Channel : public CHidChannel {
    public:
        explicit Channel(ServerDevice& d) : m_d(d) {}
        int Read(BYTE* report, int capacity, DWORD timeoutMs, DWORD& error) override {
            std::unique_lock<std::mutex> lock(m_d.m_mx);
            const auto wait = std::chrono::milliseconds(std::min<DWORD>(timeoutMs, 3000));
            m_d.m_cv.wait_for(lock, wait, [this] { return !m_d.m_inbox.empty() || m_cancel; });
            if (m_cancel) {
                error = ZR_HID_ERROR_OPERATION_ABORTED;
                return -1;
            }
            if (m_d.m_inbox.empty()) return 0;
            const std::vector<BYTE> r = m_d.m_inbox.front();
            m_d.m_inbox.pop_front();
            const int n = std::min(static_cast<int>(r.size()), capacity);
            std::memcpy(report, r.data(), n);
            return n;
        }
        int Write(const BYTE* report, int bytes, DWORD&) override {
            std::lock_guard<std::mutex> lock(m_d.m_mx);
            if (bytes >= 8 && report[1] != 0) {
                const int n = report[2] | (report[3] << 8);
                m_d.m_toServer.insert(m_d.m_toServer.end(), report + 8, report + 8 + std::min(n, bytes - 8));
            }
            // The device answers every whole request at once.
            for (int i = 0; i < 4; ++i) m_d.m_server.Loop();
            return 1;
        }
        int GetFeature(BYTE*, int) override { return 0; }
        int SetFeature(const BYTE*, int) override { return 0; }
        void Cancel() override {
            std::lock_guard<std::mutex> lock(m_d.m_mx);
            m_cancel = true;
            m_d.m_cv.notify_all();
        }

    private:
        ServerDevice& m_d;
        bool m_cancel = false;
    };

    int Enumerate(int vid, int pid, CMyArray<CMyStringW>& paths) override {
        if (vid == kVid && pid == kPid) paths.Add(CMyStringW(kPath));
        return 1;
    }
    int GetCaps(const WCHAR* path, HIDP_CAPS& caps) override {
        if (std::u16string(path) != kPath) return 0;
        std::memset(&caps, 0, sizeof caps);
        caps.InputReportByteLength = kReport;
        caps.OutputReportByteLength = kReport;
        return 1;
    }
    int GetProduct(const WCHAR*, CMyStringW& name) override {
        name = u"server";
        return 1;
    }
    std::unique_ptr<CHidChannel> Open(const WCHAR* path, bool) override {
        if (std::u16string(path) != kPath) return nullptr;
        return std::make_unique<Channel>(*this);
    }

    // Queues bytes for the host as if the device sent them.
    void Push(const CMyArray<char>& bytes) {
        std::lock_guard<std::mutex> lock(m_mx);
        m_stream.Send_Stream(bytes);
    }

    std::mutex m_mx;
    std::condition_variable m_cv;
    std::deque<std::vector<BYTE>> m_inbox;
    std::vector<char> m_toServer;
    Stream m_stream{*this};
    C_Block2Stream_Xmit m_block;
    C_MyAccess_Server m_server;
};

struct Installed {
    Installed() { ZR_SetHidTransport(&device); }
    ~Installed() { ZR_SetHidTransport(nullptr); }
    ServerDevice device;
};

}  // namespace

TEST(UsbHidAccess, ClientThroughADeviceThatRunsAServer) {
    Installed hid;
    const CMyArray<CMyStringW> paths = C_MyAccess_USB_HID::FindDevice(kVid, kPid);
    ASSERT_EQ(paths.GetSize(), 1);
    EXPECT_EQ(std::u16string(paths[0].GetBuffer()), kPath);
    C_MyAccess_USB_HID access;
    ASSERT_EQ(access.Init(kVid, kPid), 1);
    EXPECT_EQ(access.m_pXmit, &access.m_cBlock);
    EXPECT_EQ(access.m_cBlock.m_pStream, &access.m_cBlock.m_cStream);
    EXPECT_EQ(access.GetVer(), kRemoteAccessVersion);
    int loop = -1;
    std::srand(51);
    EXPECT_EQ(access.Test(256, 100, loop), 1);
}

TEST(UsbHidAccess, UnknownDevicesAndPaths) {
    Installed hid;
    C_MyAccess_USB_HID none;
    EXPECT_EQ(none.Init(0x1111, 0x2222), 0);
    EXPECT_EQ(none.m_pXmit, nullptr);
    EXPECT_THROW(none.GetVer(), CMy_Assert_Exception) << "unopened: the exchange reports";
    C_MyAccess_USB_HID access;
    EXPECT_EQ(access.Open(u"/fake/missing"), 0);
    EXPECT_EQ(access.m_pXmit, nullptr);
    EXPECT_EQ(access.Open(kPath), 1);
    EXPECT_EQ(access.GetVer(), kRemoteAccessVersion);
}

// Waiting off: the block receive still waits inside the device read until
// a byte has come.
TEST(UsbHidAccess, ReceiveWaitsInsideTheDeviceRead) {
    Installed hid;
    C_USB_HID_Block block;
    ASSERT_EQ(block.Open(kPath), 1);
    CMyArray<char> payload;
    payload.SetData("ok", 2);
    CMyArray<char> frame;
    C_Stream2Block::Block2Stream(payload, frame);
    // Taken before the pushing thread starts: its push comes at least 50 ms
    // after this, however the two threads are scheduled.
    const auto start = std::chrono::steady_clock::now();
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hid.device.Push(frame);
    });
    CMyArray<char> got;
    EXPECT_EQ(block.Recv_Block(got, 0), 1);
    later.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(got.GetSize(), 2);
}
