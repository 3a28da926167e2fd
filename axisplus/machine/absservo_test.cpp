/*
 * Exercises the 8-byte drive access data and the reader that works from it, with a fake serial
 * line in place of a drive. The packing test pins the byte layout that the reader test relies on.
 * In the reader test, GetAbsEncoderPos blocks the test's own thread while a second thread plays
 * the drive, so the exchange runs step by step over an opened port.
 */
#include "axisplus/machine/absservo.h"

#include <gtest/gtest.h>

#include <thread>

#include "axisplus/machine/fakeserial_testhelper.h"
#include "basekit/buffers/buffer.h"

using zrtest::B;
using zrtest::Bytes;
using zrtest::FakeLine;

TEST(AbsServoData, PackAndUnpackTwoInts) {
    CBuffer buf;
    EXPECT_EQ(PackTwoInt32(buf, -1, 65536), 1);
    ASSERT_EQ(buf.GetLogicalBufferSize(), 8);
    // The low byte comes first: 65536 is 0x00010000 and so is stored as 00 00 01 00.
    EXPECT_EQ(Bytes(buf.GetBuffer(), buf.GetBuffer() + 8), B({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));
    int a = 0, b = 0;
    EXPECT_EQ(UnpackTwoInt32(a, b, buf), 1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 65536);

    // Sizes on both sides of 8 are refused, and so is the empty buffer; a refused unpack leaves
    // its outputs as they were.
    for (int size : {0, 4, 7, 9, 12}) {
        CBuffer other;
        if (size) {
            other.AllocateBuffer(size, 0);
            std::fill_n(other.GetBuffer(), size, 0x11);
        }
        a = 3, b = 7;
        EXPECT_EQ(UnpackTwoInt32(a, b, other), 0) << size;
        EXPECT_EQ(a, 3);
        EXPECT_EQ(b, 7);
    }
}

TEST(AbsServoData, InputDataTypeNamesInCodeOrder) {
    CMyArray<CString> names;
    names.Add(CString(u"stale"));
    GetInputDataTypeNames(names);
    FillDataTypeNames(names);  // a second call replaces, never appends
    const WCHAR* expected[] = {u"int8", u"uint8", u"uint16", u"int16", u"int32",
                               u"uint32", u"int48", u"uint48", u"float32"};
    ASSERT_EQ(names.GetSize(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(names[i] == expected[i]) << i;
}

// The access data alone is enough: the reader opens the named port (RS-485)
// and asks the named drive.
TEST(AbsServoData, ReaderOpensThePortItsDataNames) {
    constexpr int kPort = 921;
    FakeLine line(kPort);
    ASSERT_TRUE(line.Ok());
    CPanasonicServoDataOp op;
    IAbsoluteServoDataOp& reader = op;

    CBuffer shortData;
    shortData.SetBuffer("\x01\x02\x03\x04\x05\x06", 6);
    __int64 pos = 4;
    EXPECT_EQ(reader.GetAbsEncoderPos(shortData, pos), 0);
    EXPECT_EQ(pos, 4);
    // Unpacking fails before Com_Init is reached, so the port stays closed and nothing is sent.
    EXPECT_EQ(op.m_cServo.m_cModBus.m_cComSerial.IsOpenCom(), 0);
    EXPECT_EQ(line.Drain(), Bytes());

    CBuffer data;
    PackTwoInt32(data, kPort, 3);
    std::thread drive([&] {
        // RS-485 exchange with drive 3: the fake answers turns 1, count 0x20.
        if (line.Read(2) != B({0x83, 0x05})) return;
        line.Send(B({0x83, 0x04}));
        if (line.Read(4) != B({0x00, 0x03, 0xD2, 0x2B})) return;
        line.Send(B({0x06, 0x80, 0x05}));
        if (line.Read(2) != B({0x80, 0x04})) return;
        Bytes reply = B({0x0B, 0x03, 0xD2, 0x0B, 0xA7, 0, 0, 0x20, 0, 0, 0x01, 0x00, 0, 0});
        // The last byte brings the sum of the whole reply to 0 modulo 256. The request above
        // follows the same rule: 00+03+D2+2B is 0x100.
        unsigned char sum = 0;
        for (unsigned char c : reply) sum = (unsigned char)(sum + c);
        reply.push_back((unsigned char)(0x100 - sum));
        line.Send(reply);
        line.Read(1);
    });
    EXPECT_EQ(reader.GetAbsEncoderPos(data, pos), 1);
    drive.join();
    // One turn of 2^23 counts plus 0x20 gives 8388640.
    EXPECT_EQ(pos, 0x20 + 8388608);
    EXPECT_EQ(op.m_cServo.m_cModBus.m_nCurCom, kPort);

    // A port that does not exist fails cleanly.
    PackTwoInt32(data, 779, 3);
    EXPECT_EQ(reader.GetAbsEncoderPos(data, pos), 0);
}
