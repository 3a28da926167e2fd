// USB HID host and stream framing over a fake device (no hardware), and the
// report-descriptor walk that gives report lengths on this platform.
#include "basekit/system/zr_hid.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/zr_hid_ring.h"
#include "testsupport/tracelogsince.h"

namespace {

using Report = std::vector<BYTE>;

// A fake HID device behind a fake transport. Reads never wait: a read that
// finds no queued report reports a time-out at once (the time-out that the
// host asked for is recorded), so a 10 s silence takes no time in a test.
class FakeHid : public CHidTransport {
public:
    struct Device {
        std::u16string path;
        int vid, pid;
        int inputLen, outputLen;
        std::u16string product;
    };
    std::vector<Device> devices;
    bool listFails = false;

    // Shared state of the open device, under mx.
    std::mutex mx;
    std::condition_variable cv;
    std::deque<Report> inbox;        // reports the device will send (report-id byte first)
    std::vector<Report> sent;        // reports the host wrote
    DWORD readError = 0;             // next read fails with this code
    DWORD writeError = 0;            // next write fails with this code
    bool blockReads = false;         // reads wait (bounded) until cancelled
    int opens = 0;                   // successful read-handle opens
    int openAttempts = 0;            // capability queries: the first step of every open
    DWORD lastTimeout = 0;
    bool readerWaiting = false;

    class Channel : public CHidChannel {
    public:
        Channel(FakeHid& f) : m_f(f) {}
        int Read(BYTE* report, int capacity, DWORD timeoutMs, DWORD& error) override {
            std::unique_lock<std::mutex> lock(m_f.mx);
            m_f.lastTimeout = timeoutMs;
            if (m_f.blockReads) {
                m_f.readerWaiting = true;
                m_f.cv.notify_all();
                m_f.cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_cancelled; });
            }
            if (m_cancelled) {
                error = ZR_HID_ERROR_OPERATION_ABORTED;
                return -1;
            }
            if (m_f.readError) {
                error = m_f.readError;
                m_f.readError = 0;
                return -1;
            }
            if (m_f.inbox.empty()) return 0;
            Report r = std::move(m_f.inbox.front());
            m_f.inbox.pop_front();
            const int n = std::min(static_cast<int>(r.size()), capacity);
            std::memcpy(report, r.data(), static_cast<size_t>(n));
            return n;
        }
        int Write(const BYTE* report, int bytes, DWORD& error) override {
            std::lock_guard<std::mutex> lock(m_f.mx);
            if (m_f.writeError) {
                error = m_f.writeError;
                m_f.writeError = 0;
                return 0;
            }
            m_f.sent.emplace_back(report, report + bytes);
            return 1;
        }
        int GetFeature(BYTE* report, int bytes) override {
            std::memset(report + 1, 0x5A, static_cast<size_t>(bytes - 1));
            return 1;
        }
        int SetFeature(const BYTE*, int) override { return 1; }
        void Cancel() override {
            std::lock_guard<std::mutex> lock(m_f.mx);
            m_cancelled = true;
            m_f.cv.notify_all();
        }

    private:
        FakeHid& m_f;
        bool m_cancelled = false;
    };

    const Device* Find(const WCHAR* path) const {
        for (const Device& d : devices)
            if (d.path == path) return &d;
        return nullptr;
    }
    int Enumerate(int vid, int pid, CMyArray<CMyStringW>& paths) override {
        if (listFails) return 0;
        for (const Device& d : devices)
            if (d.vid == vid && d.pid == pid) paths.Add(CMyStringW(d.path.c_str()));
        return 1;
    }
    int GetCaps(const WCHAR* path, HIDP_CAPS& caps) override {
        ++openAttempts;
        const Device* d = Find(path);
        if (!d) return 0;
        std::memset(&caps, 0, sizeof(caps));
        caps.InputReportByteLength = static_cast<WORD>(d->inputLen);
        caps.OutputReportByteLength = static_cast<WORD>(d->outputLen);
        caps.FeatureReportByteLength = 9;
        return 1;
    }
    int GetProduct(const WCHAR* path, CMyStringW& name) override {
        const Device* d = Find(path);
        if (!d) return 0;
        name = d->product.c_str();
        return 1;
    }
    std::unique_ptr<CHidChannel> Open(const WCHAR* path, bool forRead) override {
        std::lock_guard<std::mutex> lock(mx);
        if (!Find(path)) return nullptr;
        if (forRead) ++opens;
        return std::make_unique<Channel>(*this);
    }

    // An incoming frame of len bytes: flag, length field, offset, payload.
    void QueueFrame(int len, BYTE flag, int16_t lengthField, uint32_t offset, const Report& payload, BYTE fill = 0) {
        Report r(static_cast<size_t>(len), fill);
        r[0] = 0;
        r[1] = flag;
        r[2] = static_cast<BYTE>(lengthField & 0xFF);
        r[3] = static_cast<BYTE>((static_cast<uint16_t>(lengthField) >> 8) & 0xFF);
        for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<BYTE>(offset >> (8 * i));
        std::copy(payload.begin(), payload.end(), r.begin() + 8);
        std::lock_guard<std::mutex> lock(mx);
        inbox.push_back(std::move(r));
    }
};

CMyArray<char> Bytes(int n, int start = 0) {
    CMyArray<char> a(n);
    for (int i = 0; i < n; ++i) a[i] = static_cast<char>(start + i);
    return a;
}

int Le16(const Report& r, int at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); }
uint32_t Le32(const Report& r, int at) {
    return r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (static_cast<uint32_t>(r[at + 3]) << 24);
}

class HidTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.devices.push_back({u"/dev/hidraw7", 0x1234, 0x5678, 65, 65, u"Motion Link 板"});
        fake.devices.push_back({u"/dev/hidraw2", 0x1234, 0x9999, 65, 65, u"Other"});
        fake.devices.push_back({u"/dev/hidraw9", 0x1234, 0x5678, 65, 65, u"Motion Link 2"});
        previous = ZR_SetHidTransport(&fake);
    }
    void TearDown() override { ZR_SetHidTransport(previous); }

    FakeHid fake;
    CHidTransport* previous = nullptr;
};

}  // namespace

TEST_F(HidTest, FindDeviceListsMatchingPathsInSystemOrder) {
    CMyArray<CMyStringW> found = CZR_HID::FindDevice(0x1234, 0x5678);
    ASSERT_EQ(found.GetSize(), 2);
    EXPECT_TRUE(found[0] == u"/dev/hidraw7");
    EXPECT_TRUE(found[1] == u"/dev/hidraw9");
    EXPECT_EQ(CZR_HID::FindDevice(0x1234, 0x1111).GetSize(), 0);

    const zrtest::TraceLogSince before(TraceLogPath());
    fake.listFails = true;
    EXPECT_EQ(C_USB_HID_Host::FindDevice(0x1234, 0x5678).GetSize(), 0);
    EXPECT_NE(before.Text().find("无效的句柄 ."), std::string::npos);
}

TEST_F(HidTest, OpenOfMissingPathKeepsPathAndNextReadTriesAgain) {
    C_USB_HID_Host host;
    EXPECT_EQ(host.Open(u"/dev/hidraw_gone"), 0);
    EXPECT_EQ(host.IsOpen(), 0);
    const int attempts = fake.openAttempts;
    CMyArray<char> frame;
    EXPECT_EQ(host.Read1Frame(frame), 0);
    EXPECT_EQ(host.Write1Frame(Bytes(65)), 0);
    EXPECT_EQ(fake.openAttempts, attempts + 2);  // each call retried the recorded path
    // Once the device appears under that path, the next read picks it up.
    fake.devices.push_back({u"/dev/hidraw_gone", 1, 2, 65, 65, u"late"});
    fake.QueueFrame(65, 1, 3, 0, {7, 8, 9});
    EXPECT_EQ(host.Read1Frame(frame), 1);
    EXPECT_EQ(frame.GetSize(), 65);
    EXPECT_EQ(host.IsOpen(), 1);
}

TEST_F(HidTest, OpenTakesLengthsNameAndFeatures) {
    CZR_HID hid;
    EXPECT_EQ(hid.GetName(), nullptr);  // no path yet
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    int in = 0, out = 0;
    EXPECT_EQ(hid.Get_Read_Write_Len(in, out), 1);
    EXPECT_EQ(in, 65);
    EXPECT_EQ(out, 65);
    EXPECT_EQ(hid.GetStream()->GetPayloadLen(), 52);
    const WCHAR* name = static_cast<const WCHAR*>(hid.GetName());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Motion Link 板");
    EXPECT_EQ(hid.GetStream()->GetFeatureReportLength(), 9);
    BYTE feature[9] = {3};
    EXPECT_EQ(hid.GetStream()->GetFeature(feature, 9), 1);
    EXPECT_EQ(feature[0], 3);
    EXPECT_EQ(feature[8], 0x5A);
    hid.Close();
    EXPECT_EQ(hid.GetStream()->GetFeature(feature, 9), 0);  // closed: refused, no reconnection
}

// Writes cut into frames of at most 52 payload bytes with a 65-byte report.
TEST_F(HidTest, WriteCutsDataIntoFrames) {
    struct Case {
        int bytes;
        std::vector<int> lengths;
    };
    const Case cases[] = {{52, {52}}, {53, {52, 1}}, {104, {52, 52}}, {0, {0}}, {130, {52, 52, 26}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CZR_HID hid;
        ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
        fake.sent.clear();
        const CMyArray<char> data = Bytes(c.bytes, 1);
        ASSERT_EQ(hid.Write(data, 1), 1);
        ASSERT_EQ(fake.sent.size(), c.lengths.size());
        int offset = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            const Report& f = fake.sent[i];
            ASSERT_EQ(f.size(), 65u);
            EXPECT_EQ(f[0], 0);
            EXPECT_EQ(f[1], c.lengths[i] > 0 ? 1 : 0);  // data flag marks frames with payload
            EXPECT_EQ(Le16(f, 2), c.lengths[i]);
            EXPECT_EQ(Le32(f, 4), static_cast<uint32_t>(offset));
            for (int k = 0; k < c.lengths[i]; ++k) ASSERT_EQ(static_cast<char>(f[8 + k]), data[offset + k]);
            for (size_t k = 8 + c.lengths[i]; k < f.size(); ++k) ASSERT_EQ(f[k], 0) << "unused byte " << k;
            offset += c.lengths[i];
        }
        EXPECT_EQ(hid.GetStream()->GetWriteTotal(), c.bytes);
    }
}

TEST_F(HidTest, SuccessiveWritesCarryRunningOffsets) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    ASSERT_EQ(hid.Write(Bytes(7), 1), 1);  // n = 7
    fake.sent.clear();
    ASSERT_EQ(hid.Write(Bytes(10), 1), 1);
    ASSERT_EQ(hid.Write(Bytes(10), 1), 1);
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(Le32(fake.sent[0], 4), 7u);
    EXPECT_EQ(Le32(fake.sent[1], 4), 17u);
    // Totals run on across a reconnection.
    hid.Close();
    ASSERT_EQ(hid.Write(Bytes(1), 1), 1);
    EXPECT_EQ(Le32(fake.sent[2], 4), 27u);
}

TEST_F(HidTest, ReadReturnsPayloadOfNextDataFrame) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    fake.QueueFrame(65, 0, 0, 0, {});           // empty frame: read on at once
    fake.QueueFrame(65, 1, 0, 0, {});           // flagged without payload: read on after 1 ms
    fake.QueueFrame(65, 1, 3, 40, {1, 2, 3});
    fake.QueueFrame(65, 1, 57, 43, Report(57, 0x33));  // the largest payload a 65-byte report holds
    CMyArray<char> data;
    ASSERT_EQ(hid.Read(data, 1), 1);
    ASSERT_EQ(data.GetSize(), 3);
    EXPECT_EQ(data[2], 3);
    ASSERT_EQ(hid.Read(data, 1), 1);
    EXPECT_EQ(data.GetSize(), 57);
    EXPECT_EQ(hid.GetStream()->GetReadTotal(), 60);

    int empty = -1, offset = -1;
    fake.QueueFrame(65, 1, 2, 99, {5, 6});
    ASSERT_EQ(hid.GetStream()->Read1Buf(data, empty, offset), 1);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(offset, 99);
    fake.QueueFrame(65, 0, 0, 0, {});
    ASSERT_EQ(hid.GetStream()->Read1Buf(data, empty, offset), 1);
    EXPECT_EQ(empty, 1);
}

// A length field outside 0 ... report length - 8 comes from a broken or
// hostile device: the frame is refused and traced, nothing past the report is
// read, and the link stays usable.
TEST_F(HidTest, ReadRefusesLengthFieldsOutsideTheReport) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    for (int16_t bad : {int16_t(200), int16_t(-1), int16_t(58), int16_t(-32768)}) {
        SCOPED_TRACE(bad);
        const zrtest::TraceLogSince before(TraceLogPath());
        fake.QueueFrame(65, 1, bad, 0, Report(57, 0x44));
        CMyArray<char> data = Bytes(5);
        EXPECT_EQ(hid.Read(data, 1), 0);
        EXPECT_EQ(data.GetSize(), 0);
        EXPECT_NE(before.Text().find("frame length " + std::to_string(bad)), std::string::npos);
        EXPECT_EQ(hid.GetStream()->IsOpen(), 1);
    }
    EXPECT_EQ(hid.GetStream()->GetReadTotal(), 0);
    fake.QueueFrame(65, 1, 1, 0, {9});
    CMyArray<char> data;
    EXPECT_EQ(hid.Read(data, 1), 1);
    EXPECT_EQ(data.GetSize(), 1);
}

// A short report is padded with zeros: bytes of an earlier report never show
// through as payload.
TEST_F(HidTest, ShortReportIsZeroPadded) {
    C_USB_HID_Host_Stream host;
    ASSERT_EQ(host.Open(u"/dev/hidraw7"), 1);
    fake.QueueFrame(65, 1, 57, 0, Report(57, 0xAA), 0xAA);
    fake.QueueFrame(20, 1, 30, 57, Report(12, 0x11));
    CMyArray<char> data;
    ASSERT_EQ(host.Read(data, 1), 1);
    ASSERT_EQ(host.Read(data, 1), 1);
    ASSERT_EQ(data.GetSize(), 30);
    EXPECT_EQ(data[11], 0x11);
    for (int i = 12; i < 30; ++i) ASSERT_EQ(data[i], 0) << i;
}

TEST_F(HidTest, SilentDeviceTimesOutClosesAndNextReadReopens) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    const int opens = fake.opens;
    CMyArray<char> data;
    EXPECT_EQ(hid.Read(data, 1), 0);
    EXPECT_EQ(fake.lastTimeout, 10000u);
    EXPECT_EQ(hid.GetStream()->IsOpen(), 0);
    fake.QueueFrame(65, 1, 2, 0, {1, 2});
    EXPECT_EQ(hid.Read(data, 1), 1);
    EXPECT_EQ(fake.opens, opens + 1);
    EXPECT_EQ(data.GetSize(), 2);
}

// Every device error ends in a trace line and a closed device, never in the
// assertion report, also for codes outside the usual "device gone" set.
TEST_F(HidTest, DeviceErrorsCloseAndReturnFailure) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    CMyArray<char> frame;
    for (DWORD code : {DWORD(1167), DWORD(5), DWORD(31)}) {
        SCOPED_TRACE(code);
        const zrtest::TraceLogSince before(TraceLogPath());
        fake.readError = code;
        EXPECT_EQ(hid.Read1Pack(frame), 0);
        EXPECT_EQ(hid.GetStream()->IsOpen(), 0);
        EXPECT_NE(before.Text().find("GetLastError() = " + std::to_string(code)), std::string::npos);

        fake.writeError = code;
        EXPECT_EQ(hid.Write(Bytes(3), 1), 0);  // reconnects, then the write fails
        EXPECT_EQ(hid.GetStream()->IsOpen(), 0);
        EXPECT_NE(before.Text().find("GetLastError=" + std::to_string(code) + ":"), std::string::npos);
    }
    EXPECT_EQ(hid.Write1Pack(Bytes(65)), 1);  // reconnects once more
}

TEST_F(HidTest, MisuseRaisesTheAssertionReport) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    CMyArray<char> data;
    EXPECT_THROW(hid.Read(data, 0), CMy_Assert_Exception);
    EXPECT_THROW(hid.Write(Bytes(3), 0), CMy_Assert_Exception);
    EXPECT_THROW(hid.Write1Pack(Bytes(64)), CMy_Assert_Exception);
    EXPECT_THROW(hid.GetStream()->Write1Buf(Bytes(53), 1), CMy_Assert_Exception);
    EXPECT_EQ(hid.GetStream()->Write1Buf(Bytes(52), 1), 1);
}

// Report lengths come from the device: ones too short for frames are refused
// at Open. An output report of 13 bytes leaves no payload room, and a write
// of any data would then loop forever on empty frames.
TEST_F(HidTest, ReportsTooShortForFramesAreRefused) {
    fake.devices.push_back({u"/dev/hidraw_o13", 1, 1, 65, 13, u""});
    fake.devices.push_back({u"/dev/hidraw_i12", 1, 1, 12, 65, u""});
    fake.devices.push_back({u"/dev/hidraw_ok", 1, 1, 13, 14, u""});
    CZR_HID hid;
    EXPECT_EQ(hid.Open(u"/dev/hidraw_o13"), 0);
    EXPECT_EQ(hid.GetStream()->IsOpen(), 0);
    EXPECT_EQ(hid.Open(u"/dev/hidraw_i12"), 0);
    ASSERT_EQ(hid.Open(u"/dev/hidraw_ok"), 1);
    fake.sent.clear();
    ASSERT_EQ(hid.Write(Bytes(3), 1), 1);
    EXPECT_EQ(fake.sent.size(), 3u);  // one payload byte per frame
}

// A device that comes back with another output length after a reconnection:
// the frame built for the old length is refused (not asserted on) and the
// next write uses the new length.
TEST_F(HidTest, ReconnectionWithOtherLengthsIsNotAnAssertion) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    hid.Close();
    fake.devices[0].outputLen = 33;
    fake.sent.clear();
    EXPECT_EQ(hid.Write(Bytes(40), 1), 0);  // built for 65 bytes, the device now takes 33
    EXPECT_EQ(fake.sent.size(), 0u);
    ASSERT_EQ(hid.Write(Bytes(40), 1), 1);
    ASSERT_EQ(fake.sent.size(), 2u);  // 20 + 20 payload bytes
    EXPECT_EQ(fake.sent[0].size(), 33u);
    EXPECT_EQ(Le16(fake.sent[1], 2), 20);
}

// Close from another thread ends a read that waits on the device; the
// handle stays valid for the reader until it returns.
TEST_F(HidTest, CloseEndsAReadWaitingInAnotherThread) {
    CZR_HID hid;
    ASSERT_EQ(hid.Open(u"/dev/hidraw7"), 1);
    fake.blockReads = true;
    int result = -1;
    std::thread reader([&] {
        CMyArray<char> frame;
        result = hid.Read1Pack(frame);
    });
    {
        std::unique_lock<std::mutex> lock(fake.mx);
        ASSERT_TRUE(fake.cv.wait_for(lock, std::chrono::seconds(5), [&] { return fake.readerWaiting; }));
    }
    const auto start = std::chrono::steady_clock::now();
    hid.Close();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(hid.GetStream()->IsOpen(), 0);
}

// ---------------------------------------------------------------- report descriptors

TEST(HidDescriptor, LengthsUsageAndReportIdRule) {
    // Vendor page 0xFF00, usage 1: 64-byte input and output, unnumbered.
    const BYTE vendor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                           0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
    HIDP_CAPS caps;
    int numbered = -1;
    ASSERT_EQ(ZR_ParseHidReportDescriptor(vendor, sizeof(vendor), caps, numbered), 1);
    EXPECT_EQ(caps.UsagePage, 0xFF00);
    EXPECT_EQ(caps.Usage, 1);
    EXPECT_EQ(caps.InputReportByteLength, 65);
    EXPECT_EQ(caps.OutputReportByteLength, 65);
    EXPECT_EQ(caps.FeatureReportByteLength, 0);
    EXPECT_EQ(numbered, 0);

    // Numbered reports: id 1 has 10 input bytes, id 2 has 3 bits + 30 bytes
    // (31 bytes), feature id 3 has 8 bytes; a push/pop keeps the size.
    const BYTE ids[] = {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x0A, 0x81, 0x02,
                        0xA4, 0x85, 0x02, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x08, 0x95, 0x1E, 0x81, 0x02,
                        0xB4, 0x85, 0x03, 0x95, 0x08, 0xB1, 0x02, 0xC0};
    ASSERT_EQ(ZR_ParseHidReportDescriptor(ids, sizeof(ids), caps, numbered), 1);
    EXPECT_EQ(caps.InputReportByteLength, 32);
    EXPECT_EQ(caps.OutputReportByteLength, 0);
    EXPECT_EQ(caps.FeatureReportByteLength, 9);
    EXPECT_EQ(numbered, 1);

    // Descriptors that cannot be walked.
    const BYTE cut[] = {0x06, 0x00};            // item runs past the end
    const BYTE badId[] = {0x85, 0x00};          // report id 0
    const BYTE pop[] = {0xB4};                  // pop without push
    const BYTE huge[] = {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02};  // 65536 bytes
    for (auto [d, n] : {std::pair{cut, sizeof(cut)}, {badId, sizeof(badId)}, {pop, sizeof(pop)}, {huge, sizeof(huge)}})
        EXPECT_EQ(ZR_ParseHidReportDescriptor(d, static_cast<int>(n), caps, numbered), 0);
}

// ---------------------------------------------------------------- input ring

TEST(HidReportRing, KeepsOrderDropsOldestWhenFullAndReportsErrorsLast) {
    CHidReportRing ring(3, 4);
    BYTE out[8];
    DWORD error = 0;
    EXPECT_EQ(ring.Pop(out, 8, 0, error), 0);  // nothing queued: time-out
    for (BYTE i = 1; i <= 5; ++i) {
        const BYTE r[6] = {i, i, i, i, i, i};
        EXPECT_EQ(ring.Push(r, i == 5 ? 6 : i), i <= 3 ? 1 : 0);  // 4 and 5 push out 1 and 2
    }
    EXPECT_EQ(ring.GetCount(), 3);
    ring.SetError(ZR_HID_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ring.Pop(out, 8, 0, error), 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(ring.Pop(out, 2, 0, error), 2);  // cut to the caller's capacity
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(ring.Pop(out, 8, 0, error), 4);  // a 6-byte report was cut to the slot size
    EXPECT_EQ(out[3], 5);
    EXPECT_EQ(ring.Pop(out, 8, 0, error), -1);  // queued reports first, then the failure
    EXPECT_EQ(error, 1167u);
}

TEST(HidReportRing, CancelWakesAWaitingPop) {
    CHidReportRing ring(4, 4);
    int result = 0;
    DWORD error = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        BYTE out[4];
        result = ring.Pop(out, 4, 5000, error);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ring.Cancel(ZR_HID_ERROR_OPERATION_ABORTED);
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, 995u);
    const BYTE r[1] = {1};
    ring.Push(r, 1);
    BYTE out[4];
    EXPECT_EQ(ring.Pop(out, 4, 0, error), -1);  // cancelled for good
}
