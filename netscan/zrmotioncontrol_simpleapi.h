// CZRVovoziVuzodov_SimpleAPI: a compact controller interface for small
// applications over AxisLink's exported class.
//
// One object owns one AxisLink controller object, connects it to a controller
// server (starting PulseHost on this PC for a local address), divides the
// server's controller threads into fixed roles, keeps tables of what has been
// initialised and reports every refused request and every failure itself, in
// a system-modal message box, one at a time. Operations return 1 for success
// and 0 for failure.
//
// Thread plan on the server (G interpolation groups, A usable axes):
//   0 .. G-1          interpolation threads (group g uses thread g)
//   G                 reserved
//   G+1               set-up thread (maps, zero points, data output)
//   G+2, G+3          reserved
//   G+4+a             auxiliary thread of axis a (pause, resume, abort)
//   G+4+A+a           motion thread of axis a (moves, speeds, scale, seeks)
//
// Error latch: the first failed request (or a controller error reported by
// the server) shows one message and sets the latch; from then on every
// operation that passes a request result through the latch returns 0
// silently, until the next InitControler.
//
// Threads: the caller's thread and one monitor thread ("SimpleAPIMon"), which
// polls the server for errors and reads the axis positions every 1 ms while
// the object is initialised. The controller object serialises its requests;
// m_cLock guards the tables.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CZRVovoziVuzodov_SimpleAPI {
public:
    // The server's limits in the order GetControlServerSupportProperty gives
    // them; after InitControler nInterpolationGroup is G and nAxisCount is A.
    struct tServerProperty {
        int nLogicControler = 0;
        int nInterpolationGroup = 0;
        int nInterpolationAxisCount = 0;
        int nPhysicAxisCount = 0;
        int nAxisCount = 0;
        int nThreadCount = 0;
        int nThreadRegCount = 0;
        int nGlobalRegCount = 0;
        int nMaxCanIDSupport = 0;
        int nControlerFreq = 0;
        int nOutLineSlotCount = 0;
    };

    // One axis. fCurPos is written by the monitor thread and read without the
    // lock, so it is atomic (a plain double may be read torn on 32 bits).
    struct tAxis_Prop {
        int beInit = 0;
        double fMaxPos = 1e9;   // upper software limit
        double fMinPos = -1e9;  // lower software limit
        int nWatchIn1 = -1;     // first watch input, -1 none
        int nWatchIn2 = -1;     // second watch input, -1 none
        double fScale = 1.0;    // pulse scale
        std::atomic<double> fCurPos{0.0};  // commanded position as last read
        int beJog = 0;          // a jog move is active

        tAxis_Prop() = default;
        tAxis_Prop(const tAxis_Prop& o) { *this = o; }
        tAxis_Prop& operator=(const tAxis_Prop& o);
    };
    struct tDigitIn {
        int beInit = 0;
    };
    struct tDigitOut {
        int beInit = 0;
    };
    struct tDataIn {
        int beInit = 0;
        int nFifoSize = 0;  // FIFO size given at initialisation
    };
    struct tDataOut {
        int beInit = 0;
    };
    // Limits of S-curve moves.
    struct tSpeed {
        double fVel = 0.0;
        double fAcc = 0.0;
        double fJerk = 0.0;
        // 1 when all three are greater than 0 (NaN is not caught here).
        int IsValid() const { return fVel > 0 && fAcc > 0 && fJerk > 0 ? 1 : 0; }
    };

    // Constructs the controller and empty tables; connects nothing.
    CZRVovoziVuzodov_SimpleAPI();
    // Stops and joins the monitor; ends PulseHost after a local connect whose
    // link is still up; rebuilds the server of an initialised object;
    // releases AxisLink's device after a local connect. A class deriving from
    // this one stops the monitor (StopMonitor) in its own destructor: the
    // monitor calls the virtual OnMonitorTick and ShowMessage, and by this
    // destructor the object is no longer of the deriving class.
    virtual ~CZRVovoziVuzodov_SimpleAPI();
    CZRVovoziVuzodov_SimpleAPI(const CZRVovoziVuzodov_SimpleAPI&) = delete;  // one owner of the link and monitor
    CZRVovoziVuzodov_SimpleAPI& operator=(const CZRVovoziVuzodov_SimpleAPI&) = delete;

    // Shows text in a system-modal box unless a box of this object is open
    // (then the text is dropped).
    virtual void ShowMessage(CString text);
    // Connects to the server at ip (null, "" and "127.0.0.1" are this PC:
    // PulseHost is started when none runs). timeout (ms) is announced to a
    // remote server after the connect. 1 connected; 0 after its message.
    // Called from the object's monitor thread (its tick or a message of it):
    // 0 at once, nothing changed (the connect would wait for that thread).
    virtual int InitControler(const WCHAR* ip, int timeout);
    // Maps axis to the drive on CAN device canId, channel, with the pulse
    // scale (sent as scale x 65536). Refused: axis >= A, canId above the
    // server's largest, channel > 255, scale 0, an initialised axis, no device.
    virtual int InitAxis(unsigned axis, unsigned canId, unsigned channel, double scale);
    // TILLSTOP then SET_AXIS_ZEROS on thread.
    virtual int SetAxisZeroOnThread(int thread, unsigned axis, double pos);
    // SeekInputEdge from the axis's position p with escapePos = p + distance
    // and searchPos = p - distance.
    virtual int SeekInputEdgeRel(unsigned axis, tSpeed* speed, unsigned input, int level, double distance,
                                 double offset, double slowRatio, int reg, int wait, int* finished);
    // Two-pass search of an input edge (fast toward searchPos, back, slow),
    // run as one program on the axis's motion thread; the axis ends at the
    // edge plus offset. level 1: the input is active at 1; otherwise at 0.
    // A busy motion thread: "正在工作中 ." and 1 with nothing appended.
    virtual int SeekInputEdge(unsigned axis, tSpeed* speed, unsigned input, int level, double escapePos,
                              double searchPos, double offset, double slowRatio, int reg, int wait, int* finished);
    // One monitor pass: server errors, then axis positions (skipped while the
    // latch is set). Returns 1.
    virtual int OnMonitorTick();

    // ---- axes and single-axis motion ----
    int IsAxisInit(unsigned axis);
    // The axis's record; false after "未初始化轴".
    bool GetAxisProp(unsigned axis, tAxis_Prop& prop);
    int SetAxisScale(unsigned axis, double scale, int wait);
    int SetAxisZero(unsigned axis, double pos);
    // Software limits, tested on this side only (nothing is sent).
    int SetAxisLimitMax(unsigned axis, double pos);
    int SetAxisLimitMin(unsigned axis, double pos);
    int SetAxisSpeedOnThread(int thread, unsigned axis, tSpeed* speed);
    int SetAxisSpeed(unsigned axis, tSpeed* speed);
    // The commanded position as the monitor last read it.
    int GetAxisPos(unsigned axis, double* pos);
    int IsAxisStopped(unsigned axis, int* stopped);
    // An absolute move (thread -1: the axis's motion thread); nothing waits.
    // A target beyond a software limit (equal is allowed), a NaN target or a
    // refused speed sends nothing and returns 0.
    int MoveAxisOnThread(int thread, unsigned axis, tSpeed* speed, double pos);
    // The move on the motion thread, then TILLSTOP and the wait; 0 when the
    // move was refused (the TILLSTOP and the wait still follow).
    int MoveAxis(unsigned axis, tSpeed* speed, double pos);
    // A relative move from the commanded position; clamp 1 keeps the target
    // within the limits. 0 without a message while a jog runs or the motion
    // thread is busy.
    int JogAxis(unsigned axis, tSpeed* speed, double distance, int clamp);
    int StopJog(unsigned axis, tSpeed* speed);
    int StopAxisOnThread(int thread, unsigned axis);
    int StopAxisWithSpeedOnThread(int thread, unsigned axis, tSpeed* speed);
    int PauseAxisOnThread(int thread, unsigned axis, int waitPause);
    int PauseAxis(unsigned axis, int wait);
    int ResumeAxisOnThread(int thread, unsigned axis);
    int ResumeAxis(unsigned axis, int wait);
    // Pause, drop the motion thread's instructions, stop, resume; with wait 1
    // until the axis stands.
    int AbortAxis(unsigned axis, int wait);
    // 1 when the axis stands; 0 when *stop ended the wait or on failure.
    int WaitAxisStop(unsigned axis, int* stop);
    // Until the motion thread has finished (finished 1); a thread whose axis
    // has stood for more than 1000 controller ticks is cleared (finished 0).
    int WaitAxisProgramEnd(unsigned axis, int* finished);

    // ---- multi-axis moves and the axis watch ----
    int LinearMoveOnThread(int thread, const std::vector<unsigned>& axes, const std::vector<double>& targets,
                           const std::vector<tSpeed>& speeds, tSpeed combined);
    int LinearMove(const std::vector<unsigned>* axes, const std::vector<double>* targets,
                   const std::vector<tSpeed>* speeds, tSpeed combined, int wait);
    int CurveMoveOnThread(int thread, std::vector<unsigned> axes, std::vector<std::vector<double>> points,
                          std::vector<tSpeed> speeds, tSpeed combined);
    // Unfinished operations (nothing calls them): kept as they are, each
    // ends with a failing debug check.
    int SetAxisWatchInputs(unsigned axis, int in1, int in2);
    int GenAxisWatchProgram(int thread, int* regBase);

    // ---- digital IO and data channels ----
    int InitDigitIn(unsigned input, unsigned canId, unsigned channel, unsigned bit, int invert);
    int InitDigitOut(unsigned output, unsigned canId, unsigned channel, unsigned bit);
    int IsDigitInInit(unsigned input);
    int IsDigitOutInit(unsigned output);
    int GetDigitOutInit(int* result, unsigned output);
    void SetDigitOutInit(unsigned output, int value);
    int ReadDigitIn(unsigned input, int* value);
    int ReadDigitOut(unsigned output, int* value);
    int WriteDigitOut(unsigned output, int value);
    // SET_OUTPUT_IO on thread; with waitReg not -1 first waits until that
    // global register reads 0.
    int WriteDigitOutOnThread(int thread, unsigned output, int value, int waitReg);
    // Data ID = canId x 256 + channel.
    int InitDataIn(unsigned canId, unsigned channel, int dataType, int fifoSize);
    int InitDataOut(unsigned canId, unsigned channel, int dataType);
    int ReadDataIn(unsigned canId, unsigned channel, double* values, int maxCount, int* count);
    // The newest received value; tries bounds the draining and the wait for
    // a first value (about tries ms). 0 when no value came; a count below 1
    // asks nothing.
    int ReadLatestDataIn(unsigned canId, unsigned channel, double* value, int tries);
    int WriteDataOutOnThread(int thread, unsigned canId, unsigned channel, double value);
    int WriteDataOut(unsigned canId, unsigned channel, double value);

    // The latch: 1 when an error is latched (now or earlier) and the caller
    // must give up; the first failure shows the communication message.
    int CheckCommResult(int result);
    // Shows a pending server error record and sets the latch; a record found
    // with the link down (AxisLink's note of the lost link) is the
    // communication failure and shows the latch's message. Returns 1.
    int CheckServerError();
    // Copies the commanded positions into fCurPos of the initialised axes
    // (under the lock). The request's result; 0 without sending when the
    // axis table is empty.
    int UpdateAxisPos();
    // Instructions still queued on thread (a thread busy with its last one
    // counts 1). 0 when not initialised or latched.
    int GetThreadInsRemain(int thread, int* remain);
    // Polls every 1 ms until thread is idle (1), *stop reads 1 (1) or the
    // latch trips (0).
    int WaitThreadIdle(int thread, int* stop);
    // The lowest idle thread into *thread (-1 when none); 0 only when the
    // latch trips (or not initialised).
    int FindIdleThread(int* thread);

    // The thread plan.
    int GetInterpolationThread(int g);
    int GetReservedThread() const { return m_cProperty.nInterpolationGroup; }
    int GetSetupThread() const { return m_cProperty.nInterpolationGroup + 1; }
    int GetReservedThread2() const { return m_cProperty.nInterpolationGroup + 2; }
    int GetReservedThread3() const { return m_cProperty.nInterpolationGroup + 3; }
    int GetAxisAuxThread(int axis) const { return m_cProperty.nInterpolationGroup + 4 + axis; }
    int GetAxisMotionThread(int axis) const {
        return m_cProperty.nInterpolationGroup + m_cProperty.nAxisCount + 4 + axis;
    }

    tServerProperty GetServerProperty() const { return m_cProperty; }
    int IsControlerInit() const { return m_beInit.load(); }
    DEZUvavevUzavurodu& GetControler() { return m_cControler; }

    // One register of a thread (-1: the global registers). 1 unless
    // not initialised or latched.
    int ReadReg(int thread, int reg, double* value);
    int WriteReg(int thread, int reg, double value);

    // The narrowed record every check uses: G = min(groups, 4);
    // A = min(axes, (threads - 4 - G) / 2, trunc(sqrt(global registers)) - 6),
    // at least 0 (a server too small for one axis pair gets no axes).
    static tServerProperty NarrowServerProperty(const tServerProperty& reported);

    // Test seams: the monitor's state (0 stopped, 1 running, 2 stop asked).
    int GetMonitorStateForTest() const { return m_nMonitorState.load(); }
    int IsCommErrorLatchedForTest() const { return m_beCommError.load(); }

protected:
    // The controller check: shows "未初始化控制器" and returns 0 when the
    // object is not initialised.
    int CheckControlerInit();
    // The axis check: shows "未初始化轴" and returns 0 unless the axis is in
    // the table and initialised.
    int CheckAxisInit(unsigned axis);
    // The address checks of a device mapping: CAN id within the server's
    // largest, channel within 0..255, and (when bit is given) bit within
    // 0..47; each refusal shows its message.
    bool CheckDeviceAddress(unsigned canId, unsigned channel, const unsigned* bit);
    // Whether a device answers at canId (through the latch); when it does
    // not, shows missingFormat with the CAN id.
    bool CheckDeviceAnswers(unsigned canId, const WCHAR* missingFormat);
    // The per-axis limits of an interpolated move, one entry per listed axis.
    struct tInterpolationAxes {
        std::vector<tAxis_Prop> props;
        std::vector<int> ids;
        std::vector<double> vel, acc, jerk;
        std::vector<int> useCombined;
    };
    // The per-axis part of a line or curve, list position by list position:
    // the axis initialised, its speed valid (messages name the position),
    // then extraCheck (may be empty), then its limits collected and its
    // TILLSTOP appended at once (axes that passed before a later refusal
    // keep theirs; a standing axis meets it at once). false after a message.
    bool CollectInterpolationAxes(int thread, const std::vector<unsigned>& axes, const std::vector<tSpeed>& speeds,
                                  const std::function<bool(size_t, const tAxis_Prop&)>& extraCheck,
                                  tInterpolationAxes& out);
    // The axis's entry (the caller checked it).
    tAxis_Prop& Axis(unsigned axis) { return m_vAxis[axis]; }
    // Asks the monitor to stop and joins it (no-op when none runs). Called
    // from the monitor's own thread it only asks: the monitor ends after that
    // tick, and the next stop or connect joins it.
    void StopMonitor();
    static void* MonitorThreadProc(void* self);

    DEZUvavevUzavurodu m_cControler;
    std::atomic<int> m_beMsgShowing{0};
    std::atomic<int> m_beInit{0};
    std::atomic<int> m_beCommError{0};
    std::atomic<int> m_beLocalServer{0};
    pthread_t m_hMonitorThread{};
    bool m_bMonitorThread = false;  // m_hMonitorThread is a thread to join
    std::atomic<int> m_nMonitorState{0};
    // AxisLink's device was made by InitDevice_PC_Local_Controler and is
    // released with the object.
    bool m_bLocalDevice = false;
    CMyCriticalSection m_cLock;
    tServerProperty m_cProperty;
    std::vector<tAxis_Prop> m_vAxis;
    std::vector<tDigitIn> m_vDigitIn;
    std::vector<tDigitOut> m_vDigitOut;
    std::vector<tDataIn> m_vDataIn;
    std::vector<tDataOut> m_vDataOut;
};
