// CRemoteCall_Connector: the base of every remote request type.
//
// A request object runs its work (RemoteCall_Client) in a process on a
// target PC and comes back changed. The connector keeps the connection to
// one target through the remote-call host library ("Vireo_x64.dll", bound by
// name at each use), has a library loaded into a process there, deploys
// files, and performs the call: RemoteCall serialises the object with its
// type name into one message, sends it and reads the reply into the same
// object. Without a connection RemoteCall runs the work here.
//
// Message (and reply) layout: two records of the memory chain, offsets from
// the message start, little-endian int32 heads:
//   {16, 1, n, 16 + n} + the n bytes of the object image,
//   {32 + n, 2, L + 1, -1} + the UTF-16LE type name and its zero.
// The image is the memory chain of the members PackStruct2Serializer lists.
//
// A request type derives CVireo::CVireoBase<T, CBuffer&> first and this
// class second, declares its class text (ZR_DECLARE_CLASS_TEXT, "class " +
// its qualified name), forwards OnInvoke to Slave_Handler and registers with
// ZR_VIREO_REGISTER(T, CBuffer&).
//
// The target side: the host loads a library with the three exports
// VireoSlave_Attach, VireoSlave_Transmit and VireoSlave_PostDeAttach into a
// process there and delivers calls through VireoSlave_Transmit. The first
// call creates the process's one instance of the request type; it lives until
// the detach. Everything that reaches VireoSlave_Transmit comes from another
// process: a malformed message, a name without a handler, an instance of
// another type or an image the type cannot read gives no reply and a trace
// line, and the process goes on.
//
// Threads: one connector serves one thread at a time; connectors on several
// threads send at once (their replies are kept per thread, CAutoMalloc).
#pragma once

#include <atomic>
#include <memory>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class CRemoteCall_Connector : public CStructSerialize_Base {
public:
    CRemoteCall_Connector() = default;
    // Disconnects (a failed disconnect is traced, not thrown), then empties the texts.
    ~CRemoteCall_Connector() override;
    CRemoteCall_Connector(const CRemoteCall_Connector&) = delete;  // one connection, one owner
    CRemoteCall_Connector& operator=(const CRemoteCall_Connector&) = delete;

    // Run on the target's per-process instance when the host attaches / detaches.
    virtual void RemoteCall_OnAttach() = 0;
    // The work of the request, run on the object that arrived.
    virtual int RemoteCall_Client() = 0;
    virtual void RemoteCall_OnDeAttach() = 0;

    // ---- Client operations ----
    // 0 when the host library cannot be loaded (no box); else VireoHost_Init's result.
    int Init(int a, const WCHAR* b);
    // The reachable targets' IPv4 addresses (at most 100; more is the report).
    CMyArray<int> EmumTarget();
    CMyArray<CMyStringW> EmumTargetIP();
    // The target names from the host's text, one per comma-ended piece.
    static CMyArray<CMyStringW> EmumTargetName();
    // 1 connected, 0 refused. An empty name only becomes the target name (the
    // object stays unconnected and runs its calls here). Connecting a
    // connected object is the report.
    int Connect(const WCHAR* target);
    int Connect(int address);
    int Connect(CRemoteCall_Connector* other);
    int CheckConnect();
    int BeConnect() const { return m_hConnect > 0 ? 1 : 0; }
    // Loads path into a process on the target: bits 0 32-bit, 1 or -1 64-bit.
    // 1 loaded (or the host answered -1), 2 the host answered -2, 0 it failed.
    int Load_Library(const WCHAR* path, int bits);
    int ReLoad_Library();
    // Read by the pop-up watcher's thread while the owner reloads.
    int GetRemotePID() const { return m_nRemotePID.load(std::memory_order_relaxed); }
    // Disconnects; the texts and the bits stay for ReLoad_Library.
    void FreeLibrary();
    int Deploy(const WCHAR* source, const WCHAR* destination);
    // Sends message and replaces it by the reply: 1, or 0 without a reply
    // (message unchanged).
    int HostTransmit(CBuffer& message);
    // 1 the call completed and the object holds the reply; 0 it failed (the
    // object keeps its values). Unconnected: RemoteCall_Client's result.
    int RemoteCall();

    static CMyStringW IPToText(int address);
    static int IPFromText(const WCHAR* text);

    // The type name that names this object's class on the wire.
    CMyStringW GetTypeName() const;
    // The message of a call: image first, then the type name.
    static int PackCall(const CMyStringW& name, CBuffer& image, CBuffer& message);
    static int UnpackCall(const CBuffer& message, CMyStringW& name, CBuffer& image);

    // ---- Target side ----
    // Runs one received message (the length bytes at data, the caller's):
    // reads its parts where they lie, runs the handler registered under its
    // name on a copy of the image and packs the reply into reply. 1, or 0
    // when the call was refused (traced).
    static int Slave_Dispatch(const void* data, int length, CBuffer& reply);
    // Refuses the call the calling thread is dispatching (traced with why).
    static void Slave_Refuse(const char* why);
    // The per-process instance (null before the first call and after the detach).
    static CRemoteCall_Connector* SlaveInstance();
    // Creates the instance with make when there is none; returns it.
    static CRemoteCall_Connector* SlaveInstanceOrMake(CRemoteCall_Connector* (*make)());
    static int Slave_Attach();
    static int Slave_PostDeAttach();

    // ---- The host library's entries, as placeholders ----
    // Each gives the binder the entry's signature; called, it raises the report.
    static int VireoHost_Init(int, const WCHAR*);
    static int VireoHost_EmumTarget(int*, int);
    static int VireoHost_EmumTargetName(WCHAR*, int);
    static int VireoHost_Connect(const WCHAR*);
    static int VireoHost_LoadLibrary(int, const WCHAR*);
    static int VireoHost_DePloyFile(int, const WCHAR*, const WCHAR*);
    static void* VireoHost_Transmit(int, void*, int, void* (*)(int));
    static void* VireoHost_DirectTransmit(int, void*, int, void* (*)(int));
    static int VireoHost_Disconnect(int);
    static int VireoHost_CheckConnect(int);

    int m_hConnect = 0;          // 0 not connected, above 0 the host's handle
    std::atomic<int> m_nRemotePID{0};  // the last load's answer
    CMyStringW m_strTargetName;  // the last connected target
    CMyStringW m_strLibraryPath; // the last loaded library
    int m_nLibraryBits = -1;     // 0 or 1 once a library loaded; -1 none yet

    // Target-side state of the process.
    static CMyCriticalSection m_csSlave;
    static std::unique_ptr<CRemoteCall_Connector> m_pSlaveInstance;
    static std::atomic<int> m_nSlaveDeAttach;
};

// Runs a received call on the handler registered under typeName (a missing
// handler: the registry's box and report). For the program's own calls.
void CallVireoHandler(CMyStringW typeName, CBuffer& arguments);

// The handler of a request type T (T's OnInvoke forwards here): one instance
// of T per process, made by the first call, reads the image, runs its
// RemoteCall_Client and writes itself back into the image.
namespace zrremote {
// Reads image into object, runs its work and writes it back; refuses an image
// the type cannot read.
void RunSlaveCall(CRemoteCall_Connector& object, CBuffer& image);
}  // namespace zrremote

template <class T>
void Slave_Handler(CBuffer& image) {
    CRemoteCall_Connector* instance =
        CRemoteCall_Connector::SlaveInstanceOrMake([]() -> CRemoteCall_Connector* { return new T(); });
    T* typed = dynamic_cast<T*>(instance);
    if (typed == nullptr) {
        CRemoteCall_Connector::Slave_Refuse("this process serves another request type");
        return;
    }
    zrremote::RunSlaveCall(*typed, image);
}
