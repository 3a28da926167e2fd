#include "basekit/embedded/blockxmit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basekit/buffers/crcgeneral.h"
#include "basekit/embedded/pipestream_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

CMyArray<char> Bytes(const std::vector<int>& v) {
    CMyArray<char> a;
    for (int b : v) a.Add(static_cast<char>(b));
    return a;
}

CMyArray<char> Text(const std::string& s) {
    CMyArray<char> a;
    for (char c : s) a.Add(c);
    return a;
}

CMyArray<char> Frame(const CMyArray<char>& block) {
    CMyArray<char> f;
    C_Stream2Block::Block2Stream(block, f);
    return f;
}

}  // namespace

TEST(StreamFrame, EncodingIsExactToTheByte) {
    CCRC_Soft_General crc(0x01234567, 32, 0, 0, 0);
    crc.Cal("123456789", 9);
    EXPECT_EQ(crc.GetResult(), 0xCC567CBCu);
    EXPECT_TRUE(Frame(Text("abc")) == Bytes({0x55, 0x1F, 0x03, 0x00, 0x0D, 0x29, 0x84, 0x3C, 0x61, 0x62, 0x63}));
    EXPECT_TRUE(Frame(CMyArray<char>()) == Bytes({0x55, 0x1F, 0, 0, 0, 0, 0, 0}));
    C_Stream2Block conv;
    CMyArray<char> out = Text("stale");
    EXPECT_EQ(conv.Stream2Block(Frame(CMyArray<char>()), out), 1);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(StreamFrame, DecoderTakesWholeFramesAndSkipsNoise) {
    const CMyArray<char> abc = Frame(Text("abc")), xy = Frame(Text("xy"));
    {
        // One byte per call: the block comes out once, on the last byte.
        C_Stream2Block conv;
        CMyArray<char> out;
        for (int i = 0; i < abc.GetSize(); ++i) {
            const int r = conv.Stream2Block(Bytes({static_cast<unsigned char>(abc[i])}), out);
            EXPECT_EQ(r, i + 1 == abc.GetSize() ? 1 : 0) << i;
        }
        EXPECT_TRUE(out == Text("abc"));
    }
    {
        // Two frames in one call: two calls, the second with no input.
        C_Stream2Block conv;
        CMyArray<char> both = abc, out;
        both.Append(xy);
        EXPECT_EQ(conv.Stream2Block(both, out), 1);
        EXPECT_TRUE(out == Text("abc"));
        EXPECT_EQ(conv.Stream2Block(CMyArray<char>(), out), 1);
        EXPECT_TRUE(out == Text("xy"));
        EXPECT_EQ(conv.Stream2Block(CMyArray<char>(), out), 0);
    }
    {
        C_Stream2Block conv;
        CMyArray<char> out;
        EXPECT_EQ(conv.Stream2Block(Bytes({1, 2, 3, 4, 5, 6, 7}), out), 0);
        EXPECT_EQ(conv.PendingSize(), 7) << "seven bytes stay";
        EXPECT_EQ(conv.Stream2Block(Bytes({8}), out), 0);
        EXPECT_EQ(conv.PendingSize(), 0) << "eight without a head go";
    }
    {
        // A flipped payload bit: that frame is dropped, the next one comes out.
        C_Stream2Block conv;
        CMyArray<char> bad = abc, out;
        bad[9] = static_cast<char>(bad[9] ^ 0x04);
        bad.Append(xy);
        EXPECT_EQ(conv.Stream2Block(bad, out), 1);
        EXPECT_TRUE(out == Text("xy"));
    }
    {
        // A head with a large (unchecked) length waits for that many bytes.
        C_Stream2Block conv;
        CMyArray<char> out;
        EXPECT_EQ(conv.Stream2Block(Bytes({0x55, 0x1F, 0x00, 0x10, 0x11, 0x22, 0x33, 0x44}), out), 0);
        CMyArray<char> filler(4000);
        for (int i = 0; i < filler.GetSize(); ++i) filler[i] = 0;
        CMyArray<char> tail = filler;
        tail.Append(abc);
        EXPECT_EQ(conv.Stream2Block(tail, out), 0) << "still waiting";
        CMyArray<char> rest(100);
        for (int i = 0; i < 100; ++i) rest[i] = 0;
        EXPECT_EQ(conv.Stream2Block(rest, out), 1) << "the length check failed; the frame behind it";
        EXPECT_TRUE(out == Text("abc"));
    }
}

TEST(StreamFrame, SelfTests) {
    std::srand(21);
    EXPECT_EQ(C_Stream2Block::Test(4096, 200), 1);
    C_Block2Stream_Xmit xmit;
    EXPECT_EQ(xmit.Test(4096, 200), 1);
    EXPECT_EQ(xmit.m_pStream, nullptr) << "its own port is unbound again";
    EXPECT_THROW(C_Stream2Block::Test(0, 1), CMy_Assert_Exception);
}

TEST(LoopBack, PortsFormARing) {
    C_Stream_LoopBack_Xmit_Group one;
    C_Stream_Xmit* self = one.Get_New_Port();
    ASSERT_EQ(self->Send_Stream(Text("hello")), 1);
    CMyArray<char> got;
    ASSERT_EQ(self->Recv_Stream(got, 3), 1);
    EXPECT_TRUE(got == Text("hel"));
    ASSERT_EQ(self->Recv_Stream(got, -1), 1);
    EXPECT_TRUE(got == Text("lo"));
    got = Text("kept");
    ASSERT_EQ(self->Recv_Stream(got, -1), 1);
    EXPECT_TRUE(got == Text("kept")) << "nothing there: out unchanged";

    C_Stream_LoopBack_Xmit_Group pair;
    C_Stream_Xmit* a = pair.Get_New_Port();
    C_Stream_Xmit* b = pair.Get_New_Port();
    a->Send_Stream(Text("to b"));
    b->Send_Stream(Text("to a"));
    a->Recv_Stream(got, -1);
    EXPECT_TRUE(got == Text("to a"));
    b->Recv_Stream(got, -1);
    EXPECT_TRUE(got == Text("to b"));

    C_Block2Stream_Xmit xa, xb;
    xa.Init(a);
    xb.Init(b);
    CMyArray<char> block = Text("left");
    ASSERT_EQ(xb.Recv_Block(block, 0), 1);
    EXPECT_EQ(block.GetSize(), 0) << "idle port, no wait: 1 and an empty block";
    ASSERT_EQ(xa.Send_Block(Text("block")), 1);
    ASSERT_EQ(xb.Recv_Block(block, 1), 1);
    EXPECT_TRUE(block == Text("block"));

    // A dead link: a waiting receive gives up after its bound.
    xb.m_nWaitTimeoutMs = 20;
    EXPECT_EQ(xb.Recv_Block(block, 1), 0);

    // A block the length field cannot hold is refused, nothing sent.
    CMyArray<char> big(32768);
    for (int i = 0; i < big.GetSize(); ++i) big[i] = 1;
    EXPECT_EQ(xa.Send_Block(big), 0);
    b->Recv_Stream(got = CMyArray<char>(), -1);
    EXPECT_EQ(got.GetSize(), 0);
    big.SetArraySize(32767);
    EXPECT_EQ(xa.Send_Block(big), 1);
    ASSERT_EQ(xb.Recv_Block(block, 1), 1);
    EXPECT_EQ(block.GetSize(), 32767);

    C_Stream_LoopBack_Xmit stray;
    EXPECT_THROW(stray.Send_Stream(Text("x")), CMy_Assert_Exception);
    C_Block2Stream_Xmit unbound;
    EXPECT_THROW(unbound.Send_Block(Text("x")), CMy_Assert_Exception);
}

// The block transport's self-test over a bound stream: a pipe whose write
// end feeds its own read end.
TEST(StreamFrame, SelfTestOverABoundPipeStream) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        CPipeStreamXmit pipe(fds[0], fds[1]);
        C_Block2Stream_Xmit xmit;
        xmit.Init(&pipe);
        std::srand(22);
        // Small blocks: a loop's bytes stay below the pipe's buffer, which
        // nobody drains while the test sends.
        EXPECT_EQ(xmit.Test(256, 100), 1);
        EXPECT_EQ(xmit.m_pStream, &pipe) << "a bound stream stays bound";
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// A head whose length check fails is no head, even when the payload check
// holds; and a 0x55 that ends a run of noise may begin a head whose 0x1F
// comes with the next read: it stays pending while the noise goes.
TEST(StreamFrame, LengthCheckAndAHeadSplitAfterNoise) {
    const CMyArray<char> abc = Frame(Text("abc")), xy = Frame(Text("xy"));
    {
        C_Stream2Block conv;
        CMyArray<char> bad = abc, out;
        bad[4] = static_cast<char>(bad[4] ^ 0x01);
        bad.Append(xy);
        EXPECT_EQ(conv.Stream2Block(bad, out), 1);
        EXPECT_TRUE(out == Text("xy")) << "the frame with a wrong length check is dropped";
    }
    {
        C_Stream2Block conv;
        CMyArray<char> out;
        EXPECT_EQ(conv.Stream2Block(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 0x55}), out), 0);
        EXPECT_EQ(conv.PendingSize(), 1) << "the last 0x55 stays";
        CMyArray<char> rest;
        rest.SetData(abc.GetData() + 1, abc.GetSize() - 1);
        EXPECT_EQ(conv.Stream2Block(rest, out), 1);
        EXPECT_TRUE(out == Text("abc"));
        EXPECT_EQ(conv.Stream2Block(Bytes({9, 9, 9, 9, 9, 9, 9, 9, 0x55, 0x55}), out), 0);
        EXPECT_EQ(conv.PendingSize(), 1) << "one 0x55 stays, not two";
        EXPECT_EQ(conv.Stream2Block(Bytes({1, 2, 3, 4, 5, 6, 7, 8}), out), 0);
        EXPECT_EQ(conv.PendingSize(), 0) << "a 0x55 followed by other bytes goes with them";
    }
}
