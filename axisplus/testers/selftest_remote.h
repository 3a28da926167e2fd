// The extension self-test over a remote call: the library's general self-test
// runs in a user process of the remote-call host on this PC, again and again,
// with the library loaded anew before every pass. It exercises loading,
// unloading and loading again of the library in a host process together with
// the self-test's own opening and closing of the controller connection.
//
// General_Test (calling side): connect to the host on 127.0.0.1 and load this
// library's own file there (the report when either fails), then for every
// pass (ClusterTesterSettings().nSelfTestPasses) reload the library (the
// report when that fails) and send m_nOp 0. What a pass's call returns is not
// looked at: a self-test that fails in the worker is reported there, and the
// next pass's reload starts that side afresh. Returns 1; the connection ends
// with the object.
//
// RemoteCall_Client (worker): code 0 runs the general self-test export the
// library registered (SetGeneralSelfTest; none registered is the report);
// any other code is the report.
#pragma once

#include "axisplus/remote/connector.h"
#include "axisplus/remote/vireo_registry.h"

class CZR_VovoziVuzodoverExtend_Client_Internal_Test
    : public CVireo::CVireoBase<CZR_VovoziVuzodoverExtend_Client_Internal_Test, CBuffer&>,
      public CRemoteCall_Connector {
public:
    int m_nOp = -1;  // set before every call

    int General_Test();

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    void OnInvoke(CBuffer& image) override { Slave_Handler<CZR_VovoziVuzodoverExtend_Client_Internal_Test>(image); }
    void RemoteCall_OnAttach() override {}
    int RemoteCall_Client() override;
    void RemoteCall_OnDeAttach() override {}
};
ZR_DECLARE_CLASS_TEXT("class CZR_VovoziVuzodoverExtend_Client_Internal_Test",
                      CZR_VovoziVuzodoverExtend_Client_Internal_Test)

// The general self-test entry the worker runs for code 0. The library's
// self-test unit registers its export here; null unregisters.
using GeneralSelfTestEntry = void (*)();
void SetGeneralSelfTest(GeneralSelfTestEntry entry);
GeneralSelfTestEntry GetGeneralSelfTest();

// Called after every pass of General_Test with the pass, the worker's
// process id and the call's result (tests). Null: none.
using SelfTestPassObserver = void (*)(int pass, int pid, int result);
void SetSelfTestPassObserver(SelfTestPassObserver observer);
