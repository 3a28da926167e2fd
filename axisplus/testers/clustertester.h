// Cluster testers: regression tests spread over worker processes on several
// PCs through remote calls.
//
// A tester class T is at once the request record that travels to a worker
// and the code the worker runs on it: it derives CVireo::CVireoBase<T,
// CBuffer&> first (its handler entry runs a received request on the worker
// process's own instance of T) and CRemoteCall_Connector second (the
// connection to one worker process, RemoteCall, the serialisation protocol).
// The calling side fills the members, calls RemoteCall and reads the
// returned members; without a connection RemoteCall runs RemoteCall_Client
// here, so every tester also works on one PC. Members that are not packed
// (the counters) never travel and keep their own values on each side.
//
// The operation code m_nOp is packed first. The controller-server codes of a
// worker (CCurveEdit2_ClusterTester):
//   0  start this PC's controller server unless it runs, create the client;
//   1  connect-and-wait to the server m_strTestFilePath names, switch the
//      error-message reports off and end that server;
//   2  create the client only, connect-and-wait to the server named by
//      m_strTestFilePath (empty: this PC's server), append the result ("1" or
//      "0") to m_strMsg, read and cache the controller's properties (the
//      report when they cannot be read) and rebuild the server's system;
//   3  replay one trajectory record (curveedit2_tester.h).
// Curve2D_MatchShape_ClusterTester runs the steps of code 2 as its code 0.
// Any code a tester does not know is the assertion report.
//
// CCurveEdit2_ClusterTester::Init_HostControllers prepares the controller
// servers of a cluster after the connection step, in three phases: per host
// whose computer name matches a server pattern, start a server there and
// connect its first worker; connect every other slot to a server of that
// list (worker w of the phase to server w); end the started servers. With no
// matching host every slot connects to this PC's own server.
//
// Threads: a tester is used by one thread at a time; the parallel loops give
// each worker its own slots.
#pragma once

#include "axisplus/curve/curve_testvar.h"
#include "axisplus/math/mymatx.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/remote/connector.h"
#include "axisplus/remote/genconnect.h"
#include "axisplus/remote/vireo_registry.h"

// ---- Settings of the test set-up ----
struct CClusterTester_Settings {
    // Computer-name patterns (wildcards, case folded) of the hosts that get a
    // controller server of their own in the preparation; four entries.
    CMyArray<CMyStringW> gcServerPattern;
    // Ignore rules of the host search that the deployment variant appends.
    CMyArray<CMyStringW> gcIgnoreRule;
    // Passes of the remote self-test.
    int nSelfTestPasses = 1000;
    // Library the remote self-test loads; empty: this library's own file.
    CMyStringW strSelfTestLibrary;

    CClusterTester_Settings();
};
// The process's settings; change them only while no run is going.
CClusterTester_Settings& ClusterTesterSettings();

// ---- The controller calls the testers make ----
// AxisLink's flat functions and the properties cache by default; a test
// installs doubles for the preparation's phase logic.
struct CClusterTester_ControllerCalls {
    void (*InitDevice)(int bStartServer);
    int (*IsConnected)();
    int (*Connect)(const WCHAR* name, WCHAR** errorText);
    void (*ErrorMsgAutoAssert)(int beOpen);
    void (*CloseServer)();
    int (*ReadProp)(ZR_Controller_Extend_Cmd::tController_Prop& out);
    void (*ReBuild)();
};
CClusterTester_ControllerCalls ClusterTesterDefaultCalls();
// Installs calls (every entry non-null); returns the previous table.
CClusterTester_ControllerCalls SetClusterTesterCalls(const CClusterTester_ControllerCalls& calls);
// The table in use.
CClusterTester_ControllerCalls ClusterTesterCalls();

// Connect-and-wait: 1 at once when the client is connected; else up to
// 10,000 attempts 10 ms apart until one connects (1), giving up once more
// than 5,000 ms have passed since the start (0).
int Connect_Server_Wait(const WCHAR* name);
constexpr int kConnectServerWaitMs = 5000;

// The address a server name stands for: an empty name is this PC's own
// server, reached on 127.0.0.1 (the client would take an empty address for
// its shared-memory link instead, which does not tell one PC's servers
// apart by network).
CMyStringW ClusterTester_ServerAddress(const CMyStringW& name);

// The controller-server code 2 on this process: client only, connect-and-
// wait to name, msg += "1"/"0", the properties (the report when unread),
// rebuild.
void ClusterTester_ConnectAndCache(const CMyStringW& name, CMyStringW& msg);

// Row texts of the preparation go to GenConnect_SetRow's observer under
// these phase numbers.
constexpr int kPrepPhaseServers = 11;
constexpr int kPrepPhaseConnect = 12;
constexpr int kPrepPhaseClose = 13;

// ---- The records the testers carry ----

// Curve editor 2's tester.
class CCurveEdit2_ClusterTester : public CVireo::CVireoBase<CCurveEdit2_ClusterTester, CBuffer&>,
                                  public CRemoteCall_Connector {
public:
    class tTestVar : public CCurveEdit_TestVar, public CStructSerialize_Base {
    public:
        // Packs the switches and results; the abort-flag pointer is nulled
        // afterwards, so a record written or read never points into another
        // process.
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };

    int m_nOp = -1;  // set before every call
    CMyStringW m_strTestFilePath;
    CMyStringW m_strMsg;
    int m_nRunCount = 0;  // items handed to this tester in the run (never sent)
    tTestVar cTestVar;

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    void OnInvoke(CBuffer& image) override { Slave_Handler<CCurveEdit2_ClusterTester>(image); }
    void RemoteCall_OnAttach() override {}
    int RemoteCall_Client() override;
    void RemoteCall_OnDeAttach() override {}

    // Code 3: one trajectory record of cTestVar.cFile replayed in a fresh
    // editor (curveedit2_tester.h).
    int Test_Record();
    // The run over every record file (curveedit2_tester.h).
    static void Test();

    // The three-phase preparation of controller servers (header comment).
    static void Init_HostControllers(CRemoteCall_Misc::CGenConnect_Var& var,
                                     CRemoteCall_Misc_GenConnect_Manager<CCurveEdit2_ClusterTester>& manager);
};

// The shape-matching tester.
class Curve2D_MatchShape_ClusterTester : public CVireo::CVireoBase<Curve2D_MatchShape_ClusterTester, CBuffer&>,
                                         public CRemoteCall_Connector {
public:
    class CResult : public CStructSerialize_Base {
    public:
        double fError = 0.0;  // written by the round that produces the result
        int nCalCount = 0;
        double DistanceNormError2 = 0.0;
        double AllNormError2 = 0.0;
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };

    int m_nCallCount = 0;  // pairs handed to this tester in the run (never sent)
    int m_nOp = -1;
    CMyStringW m_strTestFilePath;
    CMyStringW m_strMsg;
    CMyMatx m_cSrcCurve;
    CMyMatx m_cTargetCurve;
    double m_fCalTime_s = 0.0;
    int m_CalCountPerRound = 0;
    int m_nCalRound = 0;
    CMyArray<double> gfLineTime;
    CMyArray<CResult> m_cResult;

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    void OnInvoke(CBuffer& image) override { Slave_Handler<Curve2D_MatchShape_ClusterTester>(image); }
    void RemoteCall_OnAttach() override {}
    // Code 0: the steps of controller-server code 2 to m_strTestFilePath;
    // code 1: the match rounds (shapematch_tester.cpp).
    int RemoteCall_Client() override;
    void RemoteCall_OnDeAttach() override {}

    // The run over every pair of point sets (shapematch_tester.h).
    static void Test();
    // Code 0's steps to the controller server on host: 1.
    int Init_Connect(const WCHAR* host);
    // CSV bytes (x in column 0, y in column 1) as a points x 2 matrix; bytes
    // that do not parse are the report.
    static void File2Matx(const CMyArray<char>& bytes, CMyMatx& points);
    // The total line time of the outline through the points.
    static double Cal_LineTime(const CMyMatx& points);
    // Code 1: m_nCalRound matches, one result each, then the export once;
    // the point matrices are emptied so the reply does not carry them.
    int Run_MatchRounds();
};

// The PLT conversion tester.
class CConvPLT2TestFile_ClusterTester : public CVireo::CVireoBase<CConvPLT2TestFile_ClusterTester, CBuffer&>,
                                        public CRemoteCall_Connector {
public:
    // One queued work item: a curve of a drawing and the file it goes to.
    struct CXmitData {
        CMyStringW strFile;
        CBuffer cData;
        int nFile = -1;
        int nCurve = -1;
    };

    CBuffer cXmitData;

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    void OnInvoke(CBuffer& image) override { Slave_Handler<CConvPLT2TestFile_ClusterTester>(image); }
    void RemoteCall_OnAttach() override {}
    // The curve's points (16 bytes a point) replaced by the curve editor's
    // table text of them as free-curve points (pltconv_tester.cpp).
    int RemoteCall_Client() override;
    void RemoteCall_OnDeAttach() override {}

    // The conversion run and the preparation of drawing files (pltconv_tester.h).
    static void Test();
    static void Test2();
};

ZR_DECLARE_CLASS_TEXT("class CCurveEdit2_ClusterTester", CCurveEdit2_ClusterTester)
ZR_DECLARE_CLASS_TEXT("class Curve2D_MatchShape_ClusterTester", Curve2D_MatchShape_ClusterTester)
ZR_DECLARE_CLASS_TEXT("class CConvPLT2TestFile_ClusterTester", CConvPLT2TestFile_ClusterTester)
