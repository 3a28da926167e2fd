// The remote-call transport inside one process: the wire format, the handler
// registry, the target side's entries and their refusals, the reply
// buffers, and the connector through a stand-in host library.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/automalloc.h"
#include "axisplus/remote/connector.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/vireo_registry.h"
#include "basekit/serialize/serialize_mem.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"

extern "C" void* VireoSlave_Transmit(void* data, int length, void* (*allocate)(int));
extern "C" int VireoSlave_Attach();
extern "C" int VireoSlave_PostDeAttach();

// A request type with one serialised int and one that is not serialised.
class CWireTest : public CVireo::CVireoBase<CWireTest, CBuffer&>, public CRemoteCall_Connector {
public:
    int m_nValue = 7;
    int m_nCalls = 0;  // not serialised: kept by the target's instance
    static inline std::atomic<int> s_attaches{0}, s_detaches{0};

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("CWireTest")) {
            s.Pack_Var("m_nValue", m_nValue);
            s.PostPack_Struct(nullptr);
        }
    }
    void OnInvoke(CBuffer& image) override { Slave_Handler<CWireTest>(image); }
    void RemoteCall_OnAttach() override { ++s_attaches; }
    int RemoteCall_Client() override {
        ++m_nCalls;
        m_nValue = m_nValue * 10 + m_nCalls;
        return 5;
    }
    void RemoteCall_OnDeAttach() override { ++s_detaches; }
};
ZR_DECLARE_CLASS_TEXT("class CWireTest", CWireTest)
ZR_VIREO_REGISTER(CWireTest, CBuffer&)

// A second request type, whose image carries a text.
class CTextTest : public CVireo::CVireoBase<CTextTest, CBuffer&>, public CRemoteCall_Connector {
public:
    CMyStringW m_strText;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("CTextTest")) {
            s.Pack_Var("m_strText", m_strText);
            s.PostPack_Struct(nullptr);
        }
    }
    void OnInvoke(CBuffer& image) override { Slave_Handler<CTextTest>(image); }
    void RemoteCall_OnAttach() override {}
    int RemoteCall_Client() override {
        m_strText << u"!";
        return 1;
    }
    void RemoteCall_OnDeAttach() override {}
};
ZR_DECLARE_CLASS_TEXT("class CTextTest", CTextTest)
ZR_VIREO_REGISTER(CTextTest, CBuffer&)

namespace {

using zrtest::BoxCapture;

int Head(const CBuffer& b, int offset) {
    int v = 0;
    std::memcpy(&v, b.GetBuffer() + offset, 4);
    return v;
}

// The target side starts every test without an instance and not detached.
void ResetTargetSide() {
    CRemoteCall_Connector::m_pSlaveInstance.reset();
    CRemoteCall_Connector::m_nSlaveDeAttach = 0;
}

// A malloc allocator that counts its calls and remembers the last size.
std::atomic<int> g_allocations{0}, g_lastSize{-1};
void* CountingAllocate(int n) {
    ++g_allocations;
    g_lastSize = n;
    return std::malloc(n > 0 ? n : 1);
}

// Sends message through the target's entry; the reply or an empty buffer.
bool Transmit(CBuffer message, CBuffer& reply) {
    void* p = VireoSlave_Transmit(message.GetBuffer(), message.GetLogicalBufferSize(), &CountingAllocate);
    if (p == nullptr) return false;
    reply.SetBuffer(p, g_lastSize.load());
    std::free(p);
    return true;
}

CBuffer CallOf(CRemoteCall_Connector& request) {
    CAutoSerialize scope;
    CBuffer& image = scope.AutoSerialize(request);
    CBuffer message;
    EXPECT_EQ(CRemoteCall_Connector::PackCall(request.GetTypeName(), image, message), 1);
    return message;
}

// The stand-in host library, bound by the connector in place of the real one.
struct FakeHost {
    explicit FakeHost(const char* file = FAKEHOST_FULL) {
        SetVireoHostFile(std::u16string(file, file + std::strlen(file)).c_str());
        lib = ::dlopen(file, RTLD_NOW);
        setSlave = reinterpret_cast<void (*)(Slave)>(::dlsym(lib, "FakeHost_SetSlave"));
        setMode = reinterpret_cast<void (*)(int)>(::dlsym(lib, "FakeHost_SetMode"));
        setLoadAnswer = reinterpret_cast<void (*)(int)>(::dlsym(lib, "FakeHost_SetLoadAnswer"));
        setTargets = reinterpret_cast<void (*)(int)>(::dlsym(lib, "FakeHost_SetTargetCount"));
        setSlave(&VireoSlave_Transmit);
        setMode(0);
        setLoadAnswer(4242);
        setTargets(3);
        ResetTargetSide();
    }
    ~FakeHost() {
        ResetTargetSide();
        SetVireoHostFile(nullptr);
        ::dlclose(lib);
    }
    void* lib;
    using Slave = void* (*)(void*, int, void* (*)(int));
    void (*setSlave)(Slave);
    void (*setMode)(int);
    void (*setLoadAnswer)(int);
    void (*setTargets)(int);
};

}  // namespace

// ---- Wire format ----

TEST(RemoteCallWire, OneIntRequestIsEightyFourBytesAndReadsBack) {
    CWireTest request;
    const CBuffer message = CallOf(request);
    ASSERT_EQ(message.GetLogicalBufferSize(), 84);
    EXPECT_EQ(request.GetTypeName(), CMyStringW(u"class CWireTest"));
    const int heads[][4] = {{16, 1, 20, 36}, {16, 4, 1, -1}, {52, 2, 16, -1}};
    const int at[] = {0, 16, 36};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Head(message, at[r] + 4 * k), heads[r][k]) << r << "," << k;
    EXPECT_EQ(Head(message, 32), 7);
    EXPECT_EQ(std::memcmp(message.GetBuffer() + 52, u"class CWireTest", 32), 0);

    CMyStringW name;
    CBuffer image;
    ASSERT_EQ(CRemoteCall_Connector::UnpackCall(message, name, image), 1);
    CWireTest fresh;
    fresh.m_nValue = 0;
    CStructSerializeMethod_Mem method;
    EXPECT_NE(method.DeSerialize(fresh, image), 0);
    EXPECT_EQ(fresh.m_nValue, 7);
    EXPECT_EQ(name, CMyStringW(u"class CWireTest"));
}

TEST(RemoteCallWire, AnUnconnectedRequestRunsHereAndTouchesNoHost) {
    BoxCapture boxes;
    SetVireoHostFile(u"/nonexistent/libVireo_x64.so");
    CWireTest request;
    EXPECT_EQ(request.Connect(u""), 1);
    EXPECT_EQ(request.m_hConnect, 0);
    EXPECT_EQ(request.RemoteCall(), 5);  // RemoteCall_Client's own result
    EXPECT_EQ(request.m_nValue, 71);
    EXPECT_EQ(request.CheckConnect(), 0);
    EXPECT_NO_THROW(request.FreeLibrary());
    EXPECT_THROW(request.Deploy(u"a", u"b"), CMy_Assert_Exception);  // after the binder's box
    EXPECT_EQ(request.Init(1, u"x"), 0);                              // no box
    SetVireoHostFile(nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"无法加载模块 /nonexistent/libVireo_x64.so"});
}

// ---- Registry ----

TEST(VireoRegistry, NameOrderLookupAndItsReports) {
    BoxCapture boxes;
    CVireo::CFuncFactory<CBuffer&> registry;
    static std::vector<std::string> ran;
    ran.clear();
    CFunctionPointer<void, CBuffer&> a, b1, b2, c;
    a = [](CBuffer&) { ran.push_back("a"); };
    b1 = [](CBuffer&) { ran.push_back("b1"); };
    b2 = [](CBuffer&) { ran.push_back("b2"); };
    c = [](CBuffer&) { ran.push_back("c"); };
    registry.Register(u"b", b1);
    registry.Register(u"a", a);
    registry.Register(u"c", c);
    ASSERT_EQ(registry.Entries().GetSize(), 3);
    EXPECT_EQ(registry.Entries()[0].name, CMyStringW(u"a"));
    EXPECT_EQ(registry.Entries()[1].name, CMyStringW(u"b"));
    EXPECT_EQ(registry.Entries()[2].name, CMyStringW(u"c"));
    CBuffer unused;
    registry.FindFunc(u"b")(unused);
    registry.Register(u"b", b2);  // the later registration is found
    registry.FindFunc(u"b")(unused);
    EXPECT_EQ(ran, (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});

    EXPECT_THROW(registry.FindFunc(u"bb"), CMy_Assert_Exception);  // between two names: no box
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
    EXPECT_EQ(registry.Find(u"bb"), nullptr);
    EXPECT_THROW(registry.FindFunc(u"0"), CMy_Assert_Exception);  // before every name: the box
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::u16string& t = texts[0];
    EXPECT_EQ(t.rfind(u"没有找到反射函数\n\n/", 0), 0u);
    EXPECT_NE(t.find(u"\n0\n可能此模块是 exe ,\n或者反射函数不在此模块中 ."), std::u16string::npos);
    CVireo::CFuncFactory<CBuffer&> empty;
    EXPECT_THROW(empty.FindFunc(u"x"), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts().size(), 1u);

    // Each registration is traced with the holder's type name.
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    CVireo::CFuncFactory<int&> samples;
    CFunctionPointer<void, int&> sample;
    sample = [](int&) {};
    registry.Register(u"class CRemoteCall_Misc", a);
    samples.Register(u"class CVireo::CReflectSample", sample);
    const auto traced = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    EXPECT_EQ(traced, (std::vector<std::u16string>{
                          u"class CRemoteCall_Misc(class CFunctionPointer<void,class CBuffer &>)\n",
                          u"class CVireo::CReflectSample(class CFunctionPointer<void,int &>)\n"}));
}

TEST(VireoRegistry, TypesRegisterAtLoadAndTheSampleCounts) {
    BoxCapture boxes;
    auto* requests = CVireo::CFuncFactory<CBuffer&>::GetFactory();
    ASSERT_NE(requests, nullptr);
    EXPECT_NE(requests->Find(u"class CWireTest"), nullptr);
    EXPECT_NE(requests->Find(u"class CTextTest"), nullptr);
    auto* samples = CVireo::CFuncFactory<int&>::GetFactory();
    ASSERT_NE(samples, nullptr);
    auto* sample = samples->Find(u"class CVireo::CReflectSample");
    ASSERT_NE(sample, nullptr);
    int value = 41;
    (*sample)(value);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"42"});
    CBuffer unused;
    EXPECT_NO_THROW(CVireo::CheckFunc(u"class CWireTest", unused));
    EXPECT_THROW(CVireo::CheckFunc(u"class CWireTesu", unused), CMy_Assert_Exception);
}

// ---- Target side ----

TEST(RemoteCallTarget, TheFirstCallMakesTheInstanceWhichKeepsWhatIsNotSent) {
    ResetTargetSide();
    CWireTest request;
    CBuffer reply;
    g_allocations = 0;
    ASSERT_TRUE(Transmit(CallOf(request), reply));
    EXPECT_EQ(g_allocations.load(), 1);
    EXPECT_EQ(g_lastSize.load(), 84);  // the reply's exact length
    ASSERT_NE(CRemoteCall_Connector::SlaveInstance(), nullptr);

    CMyStringW name;
    CBuffer image;
    ASSERT_EQ(CRemoteCall_Connector::UnpackCall(reply, name, image), 1);
    CStructSerializeMethod_Mem method;
    CWireTest back;
    method.DeSerialize(back, image);
    EXPECT_EQ(back.m_nValue, 71);
    ASSERT_TRUE(Transmit(CallOf(request), reply));  // the instance counts its calls
    CRemoteCall_Connector::UnpackCall(reply, name, image);
    method.DeSerialize(back, image);
    EXPECT_EQ(back.m_nValue, 72);
    EXPECT_EQ(request.m_nValue, 7);  // the sender is not touched here
    ResetTargetSide();
}

// Everything a peer sends that cannot be served gives no reply, and the
// process answers the next good call.
TEST(RemoteCallTarget, RefusedCallsGiveNoReplyAndTheNextCallIsAnswered) {
    ResetTargetSide();
    CWireTest wire;
    const CBuffer good = CallOf(wire);

    CBuffer truncated;
    truncated.SetBuffer(good.GetBuffer(), 40);
    CBuffer unknown;
    {
        CBuffer image;
        CAutoSerialize scope;
        image = scope.AutoSerialize(wire);
        CRemoteCall_Connector::PackCall(u"class CNoSuchType", image, unknown);
    }
    CBuffer unreadable;
    {
        CBuffer image;
        image.SetBuffer("\x10\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\xff\x00\x00", 18);
        CRemoteCall_Connector::PackCall(u"class CWireTest", image, unreadable);
    }
    CTextTest text;
    const CBuffer otherType = CallOf(text);
    CBuffer garbage;
    garbage.SetBuffer("not a call at all", 17);

    CBuffer reply;
    g_allocations = 0;
    EXPECT_FALSE(Transmit(truncated, reply));
    EXPECT_FALSE(Transmit(garbage, reply));
    EXPECT_FALSE(Transmit(unknown, reply));
    EXPECT_FALSE(Transmit(unreadable, reply));
    EXPECT_EQ(g_allocations.load(), 0);
    // The unreadable image ran nothing on the instance it made.
    auto* made = dynamic_cast<CWireTest*>(CRemoteCall_Connector::m_pSlaveInstance.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_nCalls, 0);
    EXPECT_TRUE(Transmit(good, reply));    // makes the CWireTest instance
    EXPECT_FALSE(Transmit(otherType, reply));  // this process serves CWireTest
    EXPECT_TRUE(Transmit(good, reply));
    EXPECT_EQ(VireoSlave_Transmit(nullptr, 0, &CountingAllocate), nullptr);
    ResetTargetSide();
}

TEST(RemoteCallTarget, AttachRunsTheHooksOnceAndReleasesTheInstance) {
    ResetTargetSide();
    CWireTest::s_attaches = 0;
    CWireTest::s_detaches = 0;
    // Detached before any call: returns without either hook.
    EXPECT_EQ(VireoSlave_PostDeAttach(), 1);
    EXPECT_EQ(VireoSlave_Attach(), 1);
    EXPECT_EQ(CWireTest::s_attaches.load() + CWireTest::s_detaches.load(), 0);

    ResetTargetSide();
    std::atomic<int> returned{0};
    std::thread attach([&] { returned = VireoSlave_Attach(); });
    CWireTest request;
    CBuffer reply;
    ASSERT_TRUE(Transmit(CallOf(request), reply));
    for (int i = 0; i < 5000 && CWireTest::s_attaches.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CWireTest::s_attaches.load(), 1);
    EXPECT_EQ(VireoSlave_PostDeAttach(), 1);
    attach.join();
    EXPECT_EQ(returned.load(), 1);
    EXPECT_EQ(CWireTest::s_attaches.load(), 1);
    EXPECT_EQ(CWireTest::s_detaches.load(), 1);
    EXPECT_EQ(CRemoteCall_Connector::SlaveInstance(), nullptr);
    ResetTargetSide();
}

// ---- Reply buffers ----

TEST(AutoMalloc, RecordsPerThread) {
    EXPECT_EQ(CAutoMalloc::AllocMem(0), nullptr);  // no record, no size: no report
    EXPECT_THROW(CAutoMalloc::AllocMem(5), CMy_Assert_Exception);
    CBuffer out;
    EXPECT_EQ(CAutoMalloc::RecvMem(nullptr, out), 0);

    // A reply of 0 bytes is a reply.
    CAutoMalloc::AddCallData();
    CAutoMalloc::AllocMem(0);
    EXPECT_EQ(CAutoMalloc::RecvMem(nullptr, out), 1);
    EXPECT_EQ(out.GetLogicalBufferSize(), 0);

    // Two threads keep their bytes apart, whichever finishes first.
    std::atomic<int> step{0};
    auto sender = [&](int size, int turn, CBuffer& got) {
        CAutoMalloc::AddCallData();
        auto* p = static_cast<unsigned char*>(CAutoMalloc::AllocMem(size));
        std::memset(p, size, size);
        while (step.load() != turn) std::this_thread::yield();
        CAutoMalloc::RecvMem(p, got);
        ++step;
    };
    CBuffer got10, got20;
    std::thread a([&] { sender(10, 1, got10); });
    std::thread b([&] { sender(20, 0, got20); });
    a.join();
    b.join();
    ASSERT_EQ(got10.GetLogicalBufferSize(), 10);
    ASSERT_EQ(got20.GetLogicalBufferSize(), 20);
    EXPECT_EQ(got10.GetBuffer()[9], 10);
    EXPECT_EQ(got20.GetBuffer()[19], 20);

    // A second allocation within one send is the report, and the lock is free.
    CAutoMalloc::AddCallData();
    CAutoMalloc::AllocMem(4);
    EXPECT_THROW(CAutoMalloc::AllocMem(4), CMy_Assert_Exception);
    std::thread other([] {
        CAutoMalloc::AddCallData();
        EXPECT_EQ(CAutoMalloc::DropCallData(), 1);
    });
    other.join();
    EXPECT_EQ(CAutoMalloc::RecvMem(nullptr, out), 1);
    // A record whose memory was never handed out.
    CAutoMalloc::AddCallData();
    EXPECT_THROW(CAutoMalloc::RecvMem(nullptr, out), CMy_Assert_Exception);
    EXPECT_EQ(CAutoMalloc::DropCallData(), 1);
    EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0);
}

// ---- The connector through a stand-in host ----

TEST(RemoteCallConnector, ACallThroughTheHostComesBackChanged) {
    BoxCapture boxes;
    FakeHost host;
    CWireTest request;
    ASSERT_EQ(request.Connect(u"127.0.0.1"), 1);
    EXPECT_GT(request.m_hConnect, 0);
    EXPECT_EQ(request.m_strTargetName, CMyStringW(u"127.0.0.1"));
    EXPECT_THROW(request.Connect(u"127.0.0.1"), CMy_Assert_Exception);  // connected already
    EXPECT_EQ(request.Load_Library(u"w/lib.so", -1), 1);
    EXPECT_EQ(request.GetRemotePID(), 4242);
    EXPECT_EQ(request.m_nLibraryBits, 1);
    EXPECT_EQ(request.CheckConnect(), 1);
    EXPECT_EQ(request.Deploy(u"a", u"b"), 1);

    request.m_nCalls = 100;
    EXPECT_EQ(request.RemoteCall(), 1);
    EXPECT_EQ(request.m_nValue, 71);   // what the target's RemoteCall_Client made of 7
    EXPECT_EQ(request.m_nCalls, 100);  // not serialised: untouched here
    EXPECT_EQ(request.RemoteCall(), 1);
    EXPECT_EQ(request.m_nValue, 712);
    EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0);

    // FreeLibrary keeps target, library and bits; ReLoad_Library repeats them.
    request.FreeLibrary();
    EXPECT_EQ(request.m_hConnect, 0);
    EXPECT_EQ(request.GetRemotePID(), 0);
    EXPECT_EQ(request.m_strLibraryPath, CMyStringW(u"w/lib.so"));
    EXPECT_EQ(request.ReLoad_Library(), 1);
    EXPECT_GT(request.m_hConnect, 0);

    // Answers -1 and -2 of the load.
    CWireTest other;
    ASSERT_EQ(other.Connect(u"127.0.0.1"), 1);
    host.setLoadAnswer(-2);
    EXPECT_EQ(other.Load_Library(u"x", 0), 2);
    host.setLoadAnswer(0);
    EXPECT_EQ(other.Load_Library(u"x", 0), 0);
    host.setLoadAnswer(-1);
    EXPECT_EQ(other.Load_Library(u"x", 0), 1);
    EXPECT_EQ(other.m_nLibraryBits, -1);
    EXPECT_THROW(other.Load_Library(u"x", 2), CMy_Assert_Exception);
    EXPECT_THROW(other.ReLoad_Library(), CMy_Assert_Exception);  // bits still -1
    CWireTest refused;
    EXPECT_EQ(refused.Connect(u"-unreachable"), 0);
    EXPECT_EQ(refused.m_strTargetName.GetLength(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}

TEST(RemoteCallConnector, TargetsAndTheirNames) {
    FakeHost host;
    CWireTest c;
    const CMyArray<CMyStringW> ips = c.EmumTargetIP();
    ASSERT_EQ(ips.GetSize(), 3);
    EXPECT_EQ(ips[0], CMyStringW(u"127.0.0.1"));
    EXPECT_EQ(ips[2], CMyStringW(u"127.0.0.3"));
    host.setTargets(100);
    EXPECT_EQ(c.EmumTarget().GetSize(), 100);
    host.setTargets(101);
    EXPECT_THROW(c.EmumTarget(), CMy_Assert_Exception);
    const CMyArray<CMyStringW> names = CRemoteCall_Connector::EmumTargetName();
    ASSERT_EQ(names.GetSize(), 2);  // "gamma" has no comma after it
    EXPECT_EQ(names[1], CMyStringW(u"beta"));
    EXPECT_EQ(c.Init(4, u"x"), 5);
    EXPECT_EQ(CRemoteCall_Connector::IPFromText(u"127.0.0.1"), 0x0100007F);
}

// A send that loses its reply leaves the object as it was and this thread's
// next send clean, also when the host had taken the reply memory.
TEST(RemoteCallConnector, ALostReplyKeepsTheObjectAndTheNextCallSucceeds) {
    FakeHost host;
    CWireTest request;
    ASSERT_EQ(request.Connect(u"127.0.0.1"), 1);
    for (int mode : {2, 3}) {
        host.setMode(mode);
        request.m_nValue = 9;
        EXPECT_EQ(request.RemoteCall(), 0) << mode;
        EXPECT_EQ(request.m_nValue, 9) << mode;
        EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0) << mode;
        host.setMode(0);
        EXPECT_EQ(request.RemoteCall(), 1) << mode;
    }
}

// A reply the object cannot be read from is a failed call: the object keeps
// its value and the call gives 0 (not a success with nothing read).
CBuffer g_badReply;
void* BadReplySlave(void*, int, void* (*allocate)(int)) {
    void* p = allocate(g_badReply.GetLogicalBufferSize());
    std::memcpy(p, g_badReply.GetBuffer(), static_cast<size_t>(g_badReply.GetLogicalBufferSize()));
    return p;
}

TEST(RemoteCallConnector, AReplyThatCannotBeReadFailsTheCallAndKeepsTheObject) {
    FakeHost host;
    CWireTest request;
    ASSERT_EQ(request.Connect(u"127.0.0.1"), 1);
    CBuffer unreadableImage;
    unreadableImage.SetBuffer("\x10\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\xff\xff\xff\xff\x00\x00", 18);
    CBuffer damaged, nameOnly, garbage;
    CRemoteCall_Connector::PackCall(request.GetTypeName(), unreadableImage, damaged);
    CStructSerializeMethod_Mem method;
    CMyStringW name = request.GetTypeName();
    method.Serialize_VariableArg(nameOnly, u"RemoteCall", name);
    garbage.SetBuffer("not a call at all", 17);
    const std::pair<const char*, CBuffer*> cases[] = {
        {"an image that is no chain", &damaged}, {"the name without an image", &nameOnly}, {"no call", &garbage}};
    host.setSlave(&BadReplySlave);
    for (const auto& [what, reply] : cases) {
        g_badReply = *reply;
        request.m_nValue = 9;
        EXPECT_EQ(request.RemoteCall(), 0) << what;
        EXPECT_EQ(request.m_nValue, 9) << what;
    }
    host.setSlave(&VireoSlave_Transmit);
    EXPECT_EQ(request.RemoteCall(), 1);
    EXPECT_NE(request.m_nValue, 9) << "the served call's answer is read";
}

// Eight threads with their own connectors and replies of 1 byte to 4 MiB:
// every thread gets its own reply back.
TEST(RemoteCallConnector, EightThreadsKeepTheirRepliesApart) {
    FakeHost host;
    host.setMode(1);  // the host echoes
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            CWireTest c;
            if (c.Connect(u"127.0.0.1") != 1) {
                ++wrong;
                return;
            }
            const int size = 1 << (t * 22 / 7);  // 1 B ... 4 MiB
            for (int round = 0; round < 20; ++round) {
                CBuffer message;
                message.AllocateBuffer(size, 0);
                std::memset(message.GetBuffer(), t + round, size);
                if (c.HostTransmit(message) != 1 || message.GetLogicalBufferSize() != size ||
                    message.GetBuffer()[size - 1] != static_cast<unsigned char>(t + round))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0);
}

// ---- Binding ----

TEST(HostBinding, AMissingLibraryAMissingEntryAndALateLibrary) {
    BoxCapture boxes;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zr_hostbinding_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string later = (dir / "libLateHost.so").string();
    SetVireoHostFile(std::u16string(later.begin(), later.end()).c_str());
    {
        CWireTest c;
        EXPECT_EQ(c.Init(1, u""), 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
        EXPECT_THROW(c.Connect(u"127.0.0.1"), CMy_Assert_Exception);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"无法加载模块 " + std::u16string(later.begin(), later.end())});
        fs::copy_file(FAKEHOST_FULL, later);  // placed now: the next binding loads it
        EXPECT_EQ(c.Connect(u"127.0.0.1"), 1);
        c.m_hConnect = 0;  // the stand-in keeps no state to disconnect
    }
    SetVireoHostFile(nullptr);
    fs::remove_all(dir);

    FakeHost partial(FAKEHOST_NOTRANSMIT);
    CWireTest c;
    ASSERT_EQ(c.Connect(u"127.0.0.1"), 1);
    EXPECT_THROW(c.RemoteCall(), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"无法加载模块 " +
                                                         std::u16string(FAKEHOST_NOTRANSMIT, FAKEHOST_NOTRANSMIT + std::strlen(FAKEHOST_NOTRANSMIT)) +
                                                         u" ! VireoHost_Transmit"});
    EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0);
}

TEST(HostBinding, SixteenFirstBindingsLoadOnce) {
    BoxCapture boxes;
    SetVireoHostFile(std::u16string(FAKEHOST_FULL, FAKEHOST_FULL + std::strlen(FAKEHOST_FULL)).c_str());
    std::atomic<int> ready{0}, bound{0}, reports{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 16) std::this_thread::yield();
            try {
                if (MyBindDllFunction(VireoHostFile(), VireoHostModule(), &CRemoteCall_Connector::VireoHost_Connect,
                                      "VireoHost_Connect") != nullptr)
                    ++bound;
            } catch (const CMy_Assert_Exception&) {
                ++reports;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bound.load(), 16);
    EXPECT_EQ(reports.load(), 0);
    EXPECT_EQ(VireoHostModule().m_bLoaded, 1);
    EXPECT_NE(MyBindDllFunction(VireoHostFile(), VireoHostModule(), &CRemoteCall_Connector::VireoHost_Connect, nullptr),
              nullptr);  // the placeholder: loaded
    EXPECT_THROW(CRemoteCall_Connector::VireoHost_Connect(u"x"), CMy_Assert_Exception);
    SetVireoHostFile(nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}
