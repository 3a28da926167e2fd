// The library's test procedures that drive a real controller through its own
// exports: opening and closing the test device, mapping test axes and
// outputs by a fixed scheme, and the settings of the procedures.
//
// The fixed scheme: axis a on CAN ID a / 6 + 1, channel a mod 6, scale
// 65,536,000; output o on CAN ID o / 48 + 1, channel 6, index o mod 48.
#pragma once

#include <cstdint>

#include "axisplus/curve/curve_replay.h"  // kTestAxisScale
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"
#include "platform/win/wintypes.h"

struct CSelfTest_Settings {
    // Rounds of each half of the sync-object test.
    int nSyncObjectRepeats = 1000;
    // Passes of the bind-and-release loop; closing its counter dialog ends
    // the loop earlier.
    int nBindReleasePasses = 100;
    // Where the bind-and-release loop reads the masters' positions; null:
    // the controller's (Get_Cur_Axis_Pos). The controller keeps no position
    // reported by the drives, so a source that stands for the drives goes
    // here.
    int (*pfnReadAxisPos)(int nAxisID, double* pfPos) = nullptr;
    // The code that makes Internal_Test replay the recorded curve
    // executions (any other code runs the editor's replay test once).
    unsigned int nInternalTestCode = 20211224;
    // Repetitions of that replay over all files.
    int nReplayRepeats = 1000;
    // Where the replay looks for recorded executions when the feedback
    // folder of drive Z holds none (relative: to the working folder).
    CMyStringW strReplayFallbackFolder = u"点胶工艺问题文件";
};

// The files whose replay aborted: the JSON file "z:\Curve_Abort.dat" of the
// drive-Z folder.
class CCurveAbortList : public CStructSerialize_Base {
public:
    CMyArray<CMyStringW> gstrFile;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    static CMyStringW FilePath();
};
// The process's settings; change them only while no procedure runs.
CSelfTest_Settings& SelfTestSettings();

inline int TestAxisCanId(int iAxis) { return iAxis / 6 + 1; }
inline int TestAxisChannel(int iAxis) { return iAxis % 6; }
inline int TestOutputCanId(int iOut) { return iOut / 48 + 1; }
inline int TestOutputIndex(int iOut) { return iOut % 48; }
constexpr int kTestOutputChannel = 6;

namespace ZR_Controler_Extend {

// Under the process's test lock: finds the local server's client object,
// then with bOpen 1 starts or finds this PC's server, connects (waiting),
// rebuilds, connects again, starts buffer sync on the last thread and sets
// the send-buffer flag; any other bOpen stops buffer sync, ends the server
// when connected and releases the client.
void Init_Test_Device(int bOpen, int bSendBuffer);

// 1 at once when the client is connected; else attempts 10 ms apart (at
// most 10,000, giving up after 5,000 ms) to pServerIP (null or empty: this
// PC's server). 0 after a box with the last error text.
int Init_Test_Wait_Connect(WCHAR* pServerIP);

// Under the process's test lock, on a free thread with local registers:
// every axis and output not mapped yet is mapped by the fixed scheme (axes
// with velocity 1000, acceleration 10000, jerk 100000); waits until the
// thread has done everything.
void Init_Test_MapAxisEtc(CMyArray<int> giAxis, CMyArray<int> giIoOut);

}  // namespace ZR_Controler_Extend

namespace ZR_Controler_Extend {

// Sync objects on the opened test device (buffer sync running): creating
// and destroying all 24 at once, then twelve threads 0..11 that each wait
// for an object of their own, read the controller time and set a second
// object; all twelve, woken at once from the PC, must read the same time.
// SelfTestSettings().nSyncObjectRepeats rounds of each. Every failed count
// or comparison raises the report; 1.
int Sync_Object_Test();

// Blends two circles of radius 10 with 1000 points each (z 0 and z 1)
// through nine weight entries and saves both curves and the result as
// 1000 x 3 double data files "z:\cSrc1", "z:\cSrc2" and "z:\cResult" in
// the drive-Z folder. A failed blend or write raises the report; 1.
int DualCurve_Transition_Test();

// Shape matching of empty point lists: the call comes back; 1.
int Curve2D_MatchShape_Test();

// Opens the test device; axis 1 follows axis 0 (running at velocity 100)
// with ratio 0.5 inside the window 10..900, with the three sync objects
// "caught up", "stop" and "finished": once caught up, output 0 is high for a
// few polls and the stop object ends the tracking. A sampler on thread 2
// records the controller time and both positions every 10 ticks into the
// controller trace, which is written as the table "z:\ControlTrace.txt" of
// the drive-Z folder. Closes the device; every failure raises the report;
// 1.
int AXIS_TRACK_AXIS_Test();

// Opens the test device without the send buffer; checks the register batch
// instructions (the batch sum over 200 registers against the PC's sums);
// binds masters 0..3 to slaves 4..7 and then, for
// SelfTestSettings().nBindReleasePasses passes or until its counter dialog
// is closed, moves the slaves while the all-stop input 0 is toggled and
// requires the masters to stand still while it is armed. Every failed
// comparison raises the report naming it; closes the device; 1.
int Axis_Bind_Release_Test();

}  // namespace ZR_Controler_Extend
