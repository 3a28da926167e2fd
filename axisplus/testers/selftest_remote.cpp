// The extension self-test over a remote call.
#include "axisplus/testers/selftest_remote.h"

#include <atomic>

#include "axisplus/testers/clustertester.h"

ZR_VIREO_REGISTER(CZR_VovoziVuzodoverExtend_Client_Internal_Test, CBuffer&)

namespace {
std::atomic<GeneralSelfTestEntry> g_selfTest{nullptr};
std::atomic<SelfTestPassObserver> g_passObserver{nullptr};
}  // namespace

void SetGeneralSelfTest(GeneralSelfTestEntry entry) { g_selfTest.store(entry); }
GeneralSelfTestEntry GetGeneralSelfTest() { return g_selfTest.load(); }
void SetSelfTestPassObserver(SelfTestPassObserver observer) { g_passObserver.store(observer); }

void CZR_VovoziVuzodoverExtend_Client_Internal_Test::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CZR_VovoziVuzodoverExtend_Client_Internal_Test::PackStruct2Serializer")) {
        s.Pack_Var("m_nOp", m_nOp);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CZR_VovoziVuzodoverExtend_Client_Internal_Test::PackStruct2Serializer");
    }
}

int CZR_VovoziVuzodoverExtend_Client_Internal_Test::RemoteCall_Client() {
    MY_ASSERT(m_nOp == 0, "CZR_VovoziVuzodoverExtend_Client_Internal_Test::RemoteCall_Client: unknown operation code");
    const GeneralSelfTestEntry entry = g_selfTest.load();
    MY_ASSERT(entry != nullptr, "the general self-test is not available in this library");
    entry();
    return 1;
}

int CZR_VovoziVuzodoverExtend_Client_Internal_Test::General_Test() {
    MY_ASSERT(Connect(u"127.0.0.1") == 1, "General_Test: no remote-call host answers on 127.0.0.1");
    // The library's own module path: the same file as beside the program in
    // a deployed layout, and the built library in the build tree.
    CMyStringW path = ClusterTesterSettings().strSelfTestLibrary;
    if (path.IsEmpty()) path = CMyStringW(GetCurModuleFilePath());
    MY_ASSERT(Load_Library(path.GetBuffer(), -1) == 1, "General_Test: the library could not be loaded by the host");
    const int passes = ClusterTesterSettings().nSelfTestPasses;
    for (int pass = 0; pass < passes; ++pass) {
        MY_ASSERT(ReLoad_Library() == 1, "General_Test: the library could not be loaded again");
        m_nOp = 0;
        const int result = RemoteCall();
        if (SelfTestPassObserver observer = g_passObserver.load()) observer(pass, GetRemotePID(), result);
    }
    return 1;
}
