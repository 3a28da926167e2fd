#include "axisplus/remote/connector.h"

#include <chrono>
#include <string>
#include <thread>
#include <typeinfo>

#include "axisplus/remote/automalloc.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/vireo_registry.h"
#include "basekit/net/ethernetutility.h"
#include "basekit/persist/classtext.h"
#include "basekit/serialize/serialize_mem.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/autolock.h"
#include "platform/win/textconv.h"

CMyCriticalSection CRemoteCall_Connector::m_csSlave;
std::unique_ptr<CRemoteCall_Connector> CRemoteCall_Connector::m_pSlaveInstance;
std::atomic<int> CRemoteCall_Connector::m_nSlaveDeAttach{0};

namespace {

// One host entry, bound anew at each use; null after the binder's box.
#define ZR_HOST_ENTRY(name) \
    MyBindDllFunction(VireoHostFile(), VireoHostModule(), &CRemoteCall_Connector::name, #name)
// The same with the report of the operation when the entry cannot be had.
#define ZR_NEED_HOST_ENTRY(var, name, operation)                                                          \
    auto var = ZR_HOST_ENTRY(name);                                                                      \
    MY_ASSERT(var != nullptr, "CRemoteCall_Connector::" operation ": the host library entry " #name \
                              " cannot be bound")

constexpr const WCHAR* kCallScope = u"CRemoteCall_Connector::RemoteCall";

// The reason a call being dispatched on this thread was refused, or null.
thread_local const char* t_pRefusal = nullptr;

}  // namespace

CRemoteCall_Connector::~CRemoteCall_Connector() {
    try {
        FreeLibrary();
    } catch (...) {
        // A destructor must not throw: the report has been shown and traced.
        TraceLog2File(__FILE__, __LINE__, "CRemoteCall_Connector: the disconnect in the destructor failed");
    }
    m_strTargetName.Empty();
    m_strLibraryPath.Empty();
}

// ---- Placeholders ----

#define ZR_PLACEHOLDER_BODY MY_ASSERT(false, __PRETTY_FUNCTION__)
int CRemoteCall_Connector::VireoHost_Init(int, const WCHAR*) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_EmumTarget(int*, int) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_EmumTargetName(WCHAR*, int) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_Connect(const WCHAR*) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_LoadLibrary(int, const WCHAR*) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_DePloyFile(int, const WCHAR*, const WCHAR*) { ZR_PLACEHOLDER_BODY; }
void* CRemoteCall_Connector::VireoHost_Transmit(int, void*, int, void* (*)(int)) { ZR_PLACEHOLDER_BODY; }
void* CRemoteCall_Connector::VireoHost_DirectTransmit(int, void*, int, void* (*)(int)) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_Disconnect(int) { ZR_PLACEHOLDER_BODY; }
int CRemoteCall_Connector::VireoHost_CheckConnect(int) { ZR_PLACEHOLDER_BODY; }
#undef ZR_PLACEHOLDER_BODY

// ---- Client operations ----

int CRemoteCall_Connector::Init(int a, const WCHAR* b) {
    if (MyBindDllFunction(VireoHostFile(), VireoHostModule(), &CRemoteCall_Connector::VireoHost_Init, nullptr) ==
        nullptr)
        return 0;
    ZR_NEED_HOST_ENTRY(init, VireoHost_Init, "Init");
    return init(a, b);
}

CMyArray<int> CRemoteCall_Connector::EmumTarget() {
    ZR_NEED_HOST_ENTRY(enumerate, VireoHost_EmumTarget, "EmumTarget");
    CMyArray<int> targets;
    targets.SetArraySize(100);
    const int n = enumerate(targets.GetData(), 100);
    MY_ASSERT(n <= 100, "CRemoteCall_Connector::EmumTarget: the host reports more than 100 targets");
    targets.SetArraySize(n > 0 ? n : 0);
    return targets;
}

CMyArray<CMyStringW> CRemoteCall_Connector::EmumTargetIP() {
    const CMyArray<int> targets = EmumTarget();
    CMyArray<CMyStringW> texts;
    for (int i = 0; i < targets.GetSize(); ++i) texts.Add(IPToText(targets[i]));
    return texts;
}

CMyArray<CMyStringW> CRemoteCall_Connector::EmumTargetName() {
    ZR_NEED_HOST_ENTRY(names, VireoHost_EmumTargetName, "EmumTargetName");
    std::u16string text(10000, u'\0');
    names(text.data(), 10000);
    text[9999] = u'\0';
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    CMyArray<CMyStringW> out;
    size_t from = 0;
    for (size_t comma = text.find(u','); comma != std::u16string::npos; comma = text.find(u',', from)) {
        CMyStringW name;
        name.SetString(text.data() + from, static_cast<int>(comma - from));
        out.Add(name);
        from = comma + 1;
    }
    return out;
}

int CRemoteCall_Connector::Connect(const WCHAR* target) {
    if (target == nullptr || target[0] == 0) {
        m_strTargetName.Empty();
        return 1;
    }
    ZR_NEED_HOST_ENTRY(connect, VireoHost_Connect, "Connect");
    MY_ASSERT(m_hConnect == 0, "CRemoteCall_Connector::Connect: the connector is connected already");
    m_hConnect = connect(target);
    if (m_hConnect == 0) return 0;
    m_strTargetName = target;
    return 1;
}

int CRemoteCall_Connector::Connect(int address) {
    const CMyStringW text = IPToText(address);
    return Connect(text.GetBuffer());
}

int CRemoteCall_Connector::Connect(CRemoteCall_Connector* other) {
    MY_ASSERT(other != nullptr, "CRemoteCall_Connector::Connect: no connector to connect like");
    const CMyStringW target = other->m_strTargetName;
    return Connect(target.GetBuffer());
}

int CRemoteCall_Connector::CheckConnect() {
    if (m_hConnect <= 0) return 0;
    ZR_NEED_HOST_ENTRY(check, VireoHost_CheckConnect, "CheckConnect");
    return check(m_hConnect);
}

int CRemoteCall_Connector::Load_Library(const WCHAR* path, int bits) {
    m_strLibraryPath = path;
    ZR_NEED_HOST_ENTRY(load32, VireoHost_LoadLibrary, "Load_Library");
    auto load64 = MyBindDllFunction(VireoHostFile(), VireoHostModule(), &CRemoteCall_Connector::VireoHost_LoadLibrary,
                                    "VireoHost_LoadLibrary64");
    MY_ASSERT(load64 != nullptr,
              "CRemoteCall_Connector::Load_Library: the host library entry VireoHost_LoadLibrary64 cannot be bound");
    MY_ASSERT(m_hConnect >= 1, "CRemoteCall_Connector::Load_Library: the connector is not connected");
    if (bits == -1) bits = 1;
    MY_ASSERT(bits == 0 || bits == 1, "CRemoteCall_Connector::Load_Library: bits other than -1, 0 or 1");
    const CMyStringW kept = m_strLibraryPath;
    const int pid = bits == 0 ? load32(m_hConnect, kept.GetBuffer()) : load64(m_hConnect, kept.GetBuffer());
    m_nRemotePID.store(pid, std::memory_order_relaxed);
    switch (pid) {
        case -1: return 1;
        case -2: return 2;
        case 0: return 0;
        default: m_nLibraryBits = bits; return 1;
    }
}

int CRemoteCall_Connector::ReLoad_Library() {
    FreeLibrary();
    const CMyStringW target = m_strTargetName;
    MY_ASSERT(Connect(target.GetBuffer()) == 1, "CRemoteCall_Connector::ReLoad_Library: the target does not connect again");
    MY_ASSERT(m_nLibraryBits != -1, "CRemoteCall_Connector::ReLoad_Library: no library was loaded before");
    const CMyStringW path = m_strLibraryPath;
    return Load_Library(path.GetBuffer(), m_nLibraryBits);
}

void CRemoteCall_Connector::FreeLibrary() {
    if (m_hConnect <= 0) return;
    ZR_NEED_HOST_ENTRY(disconnect, VireoHost_Disconnect, "FreeLibrary");
    MY_ASSERT(disconnect(m_hConnect) == 1, "CRemoteCall_Connector::FreeLibrary: the host did not disconnect");
    m_hConnect = 0;
    m_nRemotePID.store(0, std::memory_order_relaxed);
}

int CRemoteCall_Connector::Deploy(const WCHAR* source, const WCHAR* destination) {
    ZR_NEED_HOST_ENTRY(deploy, VireoHost_DePloyFile, "Deploy");
    MY_ASSERT(m_hConnect > 0, "CRemoteCall_Connector::Deploy: the connector is not connected");
    return deploy(m_hConnect, source, destination);
}

int CRemoteCall_Connector::HostTransmit(CBuffer& message) {
    ZR_NEED_HOST_ENTRY(transmit, VireoHost_Transmit, "HostTransmit");
    (void)transmit;  // must be present; the direct form carries the call
    ZR_NEED_HOST_ENTRY(direct, VireoHost_DirectTransmit, "HostTransmit");
    MY_ASSERT(m_hConnect >= 1, "CRemoteCall_Connector::HostTransmit: the connector is not connected");
    CAutoMalloc::AddCallData();
    void* reply = nullptr;
    try {
        reply = direct(m_hConnect, message.GetBuffer(), message.GetLogicalBufferSize(), &CAutoMalloc::AllocMem);
    } catch (...) {
        CAutoMalloc::DropCallData();
        throw;
    }
    if (reply == nullptr) {
        // No reply: the record must not stay first in this thread's lookups.
        CAutoMalloc::DropCallData();
        return 0;
    }
    MY_ASSERT(CAutoMalloc::RecvMem(reply, message) == 1, "CRemoteCall_Connector::HostTransmit: the reply cannot be taken");
    return 1;
}

CMyStringW CRemoteCall_Connector::GetTypeName() const { return CMyStringW(ZrDynamicClassText(typeid(*this))); }

int CRemoteCall_Connector::PackCall(const CMyStringW& name, CBuffer& image, CBuffer& message) {
    CStructSerializeMethod_Mem method;
    CMyStringW text = name;
    // The arguments are listed from the last: the image record comes first.
    return method.Serialize_VariableArg(message, kCallScope, text, image);
}

int CRemoteCall_Connector::UnpackCall(const CBuffer& message, CMyStringW& name, CBuffer& image) {
    CStructSerializeMethod_Mem method;
    return method.DeSerialize_VariableArg(message, kCallScope, name, image);
}

int CRemoteCall_Connector::RemoteCall() {
    if (m_hConnect <= 0) return RemoteCall_Client();
    // The message is PackCall's, with the object's image made in place; the
    // object is read from the reply's image where it lies in the reply. A
    // call that gets no reply, or a reply that is not a call message with a
    // whole chain, leaves the object as it was and fails.
    CMyStringW name = GetTypeName();
    CBuffer message;
    CStructSerializeMethod_Mem method;
    MY_ASSERT(method.SerializeCall(message, name, *this) == 1, "CRemoteCall_Connector::RemoteCall: the call cannot be packed");
    if (HostTransmit(message) != 1) return 0;
    CMyStringW replyName;
    if (method.DeSerializeCall(message, replyName, *this) == 0) {
        TraceLog2File(__FILE__, __LINE__, "CRemoteCall_Connector::RemoteCall: a malformed reply was dropped");
        return 0;
    }
    return 1;
}

CMyStringW CRemoteCall_Connector::IPToText(int address) {
    char text[20] = {};
    CEthernetUntility::my_inet_ntoa(static_cast<unsigned int>(address), text);
    return CMyStringW(text);
}

int CRemoteCall_Connector::IPFromText(const WCHAR* text) {
    std::string narrow;
    for (const WCHAR* p = text; p && *p; ++p) narrow += static_cast<char>(*p < 128 ? *p : '?');
    return static_cast<int>(CEthernetUntility::my_inet_addr(narrow.c_str()));
}

// ---- Target side ----

void CRemoteCall_Connector::Slave_Refuse(const char* why) { t_pRefusal = why; }

CRemoteCall_Connector* CRemoteCall_Connector::SlaveInstance() {
    CAutoLock hold(&m_csSlave);
    return m_pSlaveInstance.get();
}

CRemoteCall_Connector* CRemoteCall_Connector::SlaveInstanceOrMake(CRemoteCall_Connector* (*make)()) {
    CAutoLock hold(&m_csSlave);
    if (m_pSlaveInstance == nullptr) m_pSlaveInstance.reset(make());
    return m_pSlaveInstance.get();
}

void zrremote::RunSlaveCall(CRemoteCall_Connector& object, CBuffer& image) {
    CStructSerializeMethod_Mem method;
    if (method.DeSerialize(object, image) == 0) {
        CRemoteCall_Connector::Slave_Refuse("the object image cannot be read by its type");
        return;
    }
    object.RemoteCall_Client();  // its result does not travel
    MY_ASSERT(method.Serialize(object, image) == 1, "CRemoteCall_Connector: the reply image cannot be written");
}

int CRemoteCall_Connector::Slave_Dispatch(const void* data, int length, CBuffer& reply) {
    CMyStringW name;
    CBuffer image;
    const char* refusal = nullptr;
    CStructSerializeMethod_Mem method;
    const unsigned char* view = nullptr;
    int viewLength = 0;
    if (method.ReadCallMessage(data, length, name, view, viewLength) != 1) {
        refusal = "a malformed call message";
    } else {
        image.SetBuffer(view, static_cast<ULONGLONG>(viewLength));
        CVireo::CFuncFactory<CBuffer&>* factory = CVireo::CFuncFactory<CBuffer&>::GetFactory();
        CFunctionPointer<void, CBuffer&>* handler = factory != nullptr ? factory->Find(name) : nullptr;
        if (handler == nullptr) {
            refusal = "a type name without a handler in this library";
        } else {
            t_pRefusal = nullptr;
            (*handler)(image);
            refusal = t_pRefusal;
            t_pRefusal = nullptr;
        }
    }
    if (refusal != nullptr) {
        std::string line = std::string("VireoSlave_Transmit: refused ") + refusal;
        if (name.GetLength() > 0) line += ": " + Utf16ToUtf8(name.GetBuffer());
        TraceLog2File(__FILE__, __LINE__, line.c_str());
        return 0;
    }
    return PackCall(name, image, reply);
}

int CRemoteCall_Connector::Slave_Attach() {
    auto wait = [](auto done) {
        for (;;) {
            m_csSlave.Lock();
            const bool leave = done();
            m_csSlave.Unlock();
            if (leave) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    wait([] { return m_pSlaveInstance != nullptr || m_nSlaveDeAttach.load() == 1; });
    if (CRemoteCall_Connector* instance = SlaveInstance()) instance->RemoteCall_OnAttach();
    wait([] { return m_nSlaveDeAttach.load() == 1; });
    CAutoLock hold(&m_csSlave);
    if (m_pSlaveInstance != nullptr) {
        m_pSlaveInstance->RemoteCall_OnDeAttach();
        m_pSlaveInstance.reset();
    }
    return 1;
}

int CRemoteCall_Connector::Slave_PostDeAttach() {
    m_nSlaveDeAttach.store(1);
    return 1;
}

void CallVireoHandler(CMyStringW typeName, CBuffer& arguments) {
    CVireo::CFuncFactory<CBuffer&>* factory = CVireo::CFuncFactory<CBuffer&>::GetFactory();
    MY_ASSERT(factory != nullptr, "CallVireoHandler: the registries are off");
    factory->FindFunc(typeName)(arguments);
}
