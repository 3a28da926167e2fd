// A request type that the remote-call tests send to another process: the
// target library (testdata/remote_target.cpp) registers it, the test
// program sends it.
#pragma once

#include <unistd.h>

#include <cstring>

#include "axisplus/remote/connector.h"
#include "axisplus/remote/vireo_registry.h"
#include "basekit/persist/membertexts.h"

// The target fills m_cPayload with m_nReplyBytes bytes of the value m_nIn
// and answers its process id; m_nCalls (not sent) counts the calls there.
class CRemoteProbe : public CVireo::CVireoBase<CRemoteProbe, CBuffer&>, public CRemoteCall_Connector {
public:
    int m_nIn = 0;
    int m_nReplyBytes = 0;
    int m_nPid = 0;
    int m_nSeen = 0;
    CBuffer m_cPayload;
    int m_nCalls = 0;

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("CRemoteProbe")) {
            s.Pack_Var("m_nIn", m_nIn);
            s.Pack_Var("m_nReplyBytes", m_nReplyBytes);
            s.Pack_Var("m_nPid", m_nPid);
            s.Pack_Var("m_nSeen", m_nSeen);
            s.Pack_Var("m_cPayload", m_cPayload);
            s.PostPack_Struct(nullptr);
        }
    }
    void OnInvoke(CBuffer& image) override { Slave_Handler<CRemoteProbe>(image); }
    void RemoteCall_OnAttach() override {}
    int RemoteCall_Client() override {
        m_nPid = static_cast<int>(::getpid());
        m_nSeen = ++m_nCalls;
        m_cPayload.AllocateBuffer(m_nReplyBytes, 0);
        if (m_nReplyBytes > 0) std::memset(m_cPayload.GetBuffer(), m_nIn & 0xFF, m_nReplyBytes);
        return 1;
    }
    void RemoteCall_OnDeAttach() override {}
};
ZR_DECLARE_CLASS_TEXT("class CRemoteProbe", CRemoteProbe)
