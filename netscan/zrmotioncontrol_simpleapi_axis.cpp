// CZRVovoziVuzodov_SimpleAPI: axes and single-axis motion.
#include <algorithm>
#include <chrono>
#include <thread>

#include "basekit/system/debugcheck.h"
#include "netscan/zrmotioncontrol_simpleapi.h"

namespace {
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

// The size test comes first because the table grows only as axes are initialised and can be
// shorter than A. The lock is released before ShowMessage: the box stays open until someone
// answers it, and the monitor needs the same lock to store positions.
int CZRVovoziVuzodov_SimpleAPI::CheckAxisInit(unsigned axis) {
    m_cLock.Lock();
    const bool ok = axis < m_vAxis.size() && m_vAxis[axis].beInit == 1;
    m_cLock.Unlock();
    if (ok) return 1;
    ShowMessage(CString(u"未初始化轴"));
    return 0;
}

// The silent form of CheckAxisInit, for callers such as InitAxis where an uninitialised axis is
// the normal case.
int CZRVovoziVuzodov_SimpleAPI::IsAxisInit(unsigned axis) {
    m_cLock.Lock();
    const int init = axis < m_vAxis.size() && m_vAxis[axis].beInit == 1 ? 1 : 0;
    m_cLock.Unlock();
    return init;
}

// On failure prop keeps what the caller had in it.
bool CZRVovoziVuzodov_SimpleAPI::GetAxisProp(unsigned axis, tAxis_Prop& prop) {
    if (!CheckAxisInit(axis)) return false;
    prop = Axis(axis);
    return true;
}

int CZRVovoziVuzodov_SimpleAPI::InitAxis(unsigned axis, unsigned canId, unsigned channel, double scale) {
    if (!CheckControlerInit()) return 0;
    // The max keeps a negative count from turning into a huge unsigned bound. With A = 4, axes 0
    // to 3 pass and 4 is refused.
    if (axis >= static_cast<unsigned>(std::max(0, m_cProperty.nAxisCount))) {
        ShowMessage(CString(u"输入轴号超过支持的值"));
        return 0;
    }
    if (!CheckDeviceAddress(canId, channel, nullptr)) return 0;
    if (scale == 0) {
        ShowMessage(CString(u"脉冲比例不能为 0 ."));
        return 0;
    }
    if (IsAxisInit(axis)) {
        ShowMessage(CString(u"r设备已经初始化 , 请勿重复初始化 ."));
        return 0;
    }
    // Asked last, since unlike the checks above it needs an answer from the server.
    if (!CheckDeviceAnswers(canId, u"CANID %d 设备不存在 .")) return 0;
    m_cControler.SET_AXIS_MAP(GetSetupThread(), static_cast<int>(canId), static_cast<int>(channel), static_cast<int>(axis));
    // The map must have been carried out before the axis is marked initialised: the scale below
    // goes out on the axis's motion thread, and nothing else orders that thread after the set-up
    // thread.
    if (!WaitThreadIdle(GetSetupThread(), nullptr)) return 0;
    m_cLock.Lock();
    // Initialising axis 3 first gives four entries, with 0 to 2 still uninitialised. The resize
    // may move the entries, so it needs the lock against the monitor, and a reference obtained
    // from Axis() does not survive it.
    if (m_vAxis.size() < axis + 1) m_vAxis.resize(axis + 1);
    // Set before SetAxisScale, which refuses an axis that is not marked.
    m_vAxis[axis].beInit = 1;
    m_cLock.Unlock();
    // With wait 0 a result of 1 means the scale is queued, not yet in effect.
    return SetAxisScale(axis, scale, 0) == 1 ? 1 : 0;
}

int CZRVovoziVuzodov_SimpleAPI::SetAxisScale(unsigned axis, double scale, int wait) {
    if (scale == 0) {
        ShowMessage(CString(u"脉冲系数不能是 0"));
        return 0;
    }
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    const int thread = GetAxisMotionThread(static_cast<int>(axis));
    // Queued ahead of the scale on the same thread, so the scale changes only after earlier moves
    // there have ended and the axis stands.
    m_cControler.TILLSTOP(thread, static_cast<int>(axis));
    // A scale of 0.5 is sent as 32768 and 1.5 as 98304; fScale keeps the plain factor.
    m_cControler.SET_AXIS_SCALE(thread, static_cast<int>(axis), scale * 65536);
    Axis(axis).fScale = scale;
    if (wait == 1 && !WaitThreadIdle(thread, nullptr)) return 0;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::SetAxisZeroOnThread(int thread, unsigned axis, double pos) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    m_cControler.TILLSTOP(thread, static_cast<int>(axis));
    m_cControler.SET_AXIS_ZEROS(thread, static_cast<int>(axis), pos);
    return 1;
}

// The set-up thread is shared with maps and data output, so the wait covers whatever is already
// queued there as well as the axis coming to a stand for the TILLSTOP.
int CZRVovoziVuzodov_SimpleAPI::SetAxisZero(unsigned axis, double pos) {
    const int done = SetAxisZeroOnThread(GetSetupThread(), axis, pos);
    ZR_DEBUG_CHECK(done == 1);
    return WaitThreadIdle(GetSetupThread(), nullptr);
}

// The new limit is applied to later calls of MoveAxisOnThread and clamped jogs; a move already
// queued is not tested again.
int CZRVovoziVuzodov_SimpleAPI::SetAxisLimitMax(unsigned axis, double pos) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    Axis(axis).fMaxPos = pos;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::SetAxisLimitMin(unsigned axis, double pos) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    Axis(axis).fMinPos = pos;
    return 1;
}

// The three limits are queued on the given thread, so a move appended to that thread afterwards
// runs with them. A null speed is refused with the same message as a zero or negative term.
int CZRVovoziVuzodov_SimpleAPI::SetAxisSpeedOnThread(int thread, unsigned axis, tSpeed* speed) {
    ZR_DEBUG_CHECK(speed != nullptr && speed->fVel > 0);
    ZR_DEBUG_CHECK(speed != nullptr && speed->fAcc > 0);
    ZR_DEBUG_CHECK(speed != nullptr && speed->fJerk > 0);
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    if (speed == nullptr || !speed->IsValid()) {
        ShowMessage(CString(u"速度的各项应该是正值 ."));
        return 0;
    }
    m_cControler.SET_MAX_VEL(thread, static_cast<int>(axis), speed->fVel);
    m_cControler.SET_MAX_ACC(thread, static_cast<int>(axis), speed->fAcc);
    m_cControler.SET_MAX_JERK(thread, static_cast<int>(axis), speed->fJerk);
    return 1;
}

// Uses the set-up thread, so the new limits do not queue behind a move that keeps the motion
// thread busy.
int CZRVovoziVuzodov_SimpleAPI::SetAxisSpeed(unsigned axis, tSpeed* speed) {
    return SetAxisSpeedOnThread(GetSetupThread(), axis, speed);
}

// No request is sent. The value is 0 until the monitor's first read and stands still while the
// latch is set, because the ticks then skip the positions.
int CZRVovoziVuzodov_SimpleAPI::GetAxisPos(unsigned axis, double* pos) {
    ZR_DEBUG_CHECK(pos != nullptr);
    if (!CheckControlerInit() || !CheckAxisInit(axis) || pos == nullptr) return 0;
    *pos = Axis(axis).fCurPos.load();
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::IsAxisStopped(unsigned axis, int* stopped) {
    int exist = 0, running = 0;
    // CheckCommResult returns 1 for failure, the reverse of the operations here. *stopped is
    // written only when the axis exists.
    if (CheckCommResult(m_cControler.BeAxisRun(static_cast<int>(axis), exist, running))) return 0;
    if (exist == 0) {
        ShowMessage(CString(u"轴已经断开 ."));
        return 0;
    }
    *stopped = running == 0 ? 1 : 0;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::MoveAxisOnThread(int thread, unsigned axis, tSpeed* speed, double pos) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    // A NaN lies within no limits: it is refused with the upper limit's
    // message rather than sent (the server would refuse it and latch).
    if (!(pos <= Axis(axis).fMaxPos)) {
        ShowMessage(CString(u"输入位置超过软件限位 code:1 ."));
        return 0;
    }
    if (pos < Axis(axis).fMinPos) {
        ShowMessage(CString(u"输入位置超过软件限位 code:2 ."));
        return 0;
    }
    if (thread == -1) thread = GetAxisMotionThread(static_cast<int>(axis));
    // A refused speed sends no move: the axis would otherwise run with
    // whatever limits it had.
    if (SetAxisSpeedOnThread(thread, axis, speed) != 1) return 0;
    // Speed and move share one thread, which guarantees that the limits are in force when the move
    // starts. The 1 returned means queued, not arrived.
    m_cControler.SGO(thread, static_cast<int>(axis), pos);
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::MoveAxis(unsigned axis, tSpeed* speed, double pos) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    const int thread = GetAxisMotionThread(static_cast<int>(axis));
    const int moved = MoveAxisOnThread(thread, axis, speed, pos);
    ZR_DEBUG_CHECK(moved == 1);
    // Keeps the thread busy until the axis stands; without it the thread would go idle once the
    // move had been issued, and the wait below would end too early.
    m_cControler.TILLSTOP(thread, static_cast<int>(axis));
    const int waited = WaitThreadIdle(thread, nullptr);
    // A refused move is no success: the caller must not go on as if the
    // axis stood at its target.
    return moved == 1 && waited == 1 ? 1 : 0;
}

int CZRVovoziVuzodov_SimpleAPI::JogAxis(unsigned axis, tSpeed* speed, double distance, int clamp) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    tAxis_Prop& a = Axis(axis);
    // The flag stays set until StopJog clears it, even when the axis has already reached its
    // target, so each jog needs its StopJog before the next.
    if (a.beJog == 1) return 0;
    double start = 0;
    GetAxisPos(axis, &start);
    double target = start + distance;
    // From 95 with distance 10 and an upper limit of 100, clamp 1 sends 100. With another clamp
    // value 105 is sent, since the SGO below does not pass through the limit test of
    // MoveAxisOnThread.
    if (clamp == 1) {
        if (target > a.fMaxPos)
            target = a.fMaxPos;
        else if (target < a.fMinPos)
            target = a.fMinPos;
    }
    const int thread = GetAxisMotionThread(static_cast<int>(axis));
    int remain = 0;
    if (!GetThreadInsRemain(thread, &remain) || remain != 0) return 0;
    int exist = 0, running = 0;
    if (CheckCommResult(m_cControler.BeAxisRun(static_cast<int>(axis), exist, running))) return 0;
    if (exist == 0) {
        ShowMessage(CString(u"轴已经断开 ."));
        return 0;
    }
    if (SetAxisSpeedOnThread(thread, axis, speed) != 1) return 0;
    m_cControler.SGO(thread, static_cast<int>(axis), target);
    // No TILLSTOP was queued, so this waits for the move to be issued, not finished. The thread is
    // then free for StopJog, which requires it to be empty.
    if (!WaitThreadIdle(thread, nullptr)) return 0;
    a.beJog = 1;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::StopJog(unsigned axis, tSpeed* speed) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    const int thread = GetAxisMotionThread(static_cast<int>(axis));
    int remain = 0;
    // With instructions still queued this returns 0 without a message and sends no stop; AbortAxis
    // is the way to end a busy motion thread.
    if (!GetThreadInsRemain(thread, &remain) || remain != 0) return 0;
    // A stop is never held back: with a refused speed the axis stops with
    // the limits it has, and the caller learns of the refusal.
    const int speedSet = SetAxisSpeedOnThread(thread, axis, speed);
    m_cControler.STOP_S(thread, static_cast<int>(axis));
    if (!WaitThreadIdle(thread, nullptr)) return 0;
    // Cleared once the stop has been issued; the axis may still be slowing down. WaitAxisStop
    // tells when it stands.
    Axis(axis).beJog = 0;
    return speedSet == 1 ? 1 : 0;
}

// The stop takes its turn in the thread's queue: behind a waiting instruction it has no effect
// until that one ends. AbortAxis therefore passes the auxiliary thread.
int CZRVovoziVuzodov_SimpleAPI::StopAxisOnThread(int thread, unsigned axis) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    m_cControler.STOP_S(thread, static_cast<int>(axis));
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::StopAxisWithSpeedOnThread(int thread, unsigned axis, tSpeed* speed) {
    const int speedSet = SetAxisSpeedOnThread(thread, axis, speed);
    const int stopped = StopAxisOnThread(thread, axis);
    return speedSet == 1 && stopped == 1 ? 1 : 0;
}

int CZRVovoziVuzodov_SimpleAPI::PauseAxisOnThread(int thread, unsigned axis, int waitPause) {
    // Tested first so that a latched error ends the call without a further message.
    if (m_beCommError.load() == 1) return 0;
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    m_cControler.AXIS_PAUSE(thread, static_cast<int>(axis));
    // Holds the thread until the axis has paused, which is what makes the idle wait in PauseAxis a
    // wait for the pause itself.
    if (waitPause == 1) m_cControler.TILL_AXIS_PAUSE(thread, static_cast<int>(axis));
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::PauseAxis(unsigned axis, int wait) {
    // The motion thread may be occupied by the very move to be paused, and a pause queued there
    // would come after it.
    const int thread = GetAxisAuxThread(static_cast<int>(axis));
    if (!PauseAxisOnThread(thread, axis, wait)) return 0;
    if (wait == 1 && !WaitThreadIdle(thread, nullptr)) return 0;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::ResumeAxisOnThread(int thread, unsigned axis) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    m_cControler.AXIS_RESUME(thread, static_cast<int>(axis));
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::ResumeAxis(unsigned axis, int wait) {
    const int thread = GetAxisAuxThread(static_cast<int>(axis));
    if (!ResumeAxisOnThread(thread, axis)) return 0;
    // Waits for the resume to be issued, not for the resumed motion to end.
    if (wait == 1 && !WaitThreadIdle(thread, nullptr)) return 0;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::AbortAxis(unsigned axis, int wait) {
    // The pause comes first so that the axis is held while its program is removed. With wait 0
    // nothing here waits; the steps keep their order because they all queue on the auxiliary
    // thread.
    if (!PauseAxis(axis, wait)) return 0;
    const int aux = GetAxisAuxThread(static_cast<int>(axis));
    m_cControler.CLEAR_THREAD_INS(aux, GetAxisMotionThread(static_cast<int>(axis)));
    // Queued before the resume, so the axis stops when released instead of carrying on with the
    // interrupted move.
    const int stopped = StopAxisOnThread(aux, axis);
    ZR_DEBUG_CHECK(stopped == 1);
    if (!ResumeAxis(axis, wait)) return 0;
    if (wait == 1 && WaitAxisStop(axis, nullptr) != 1) return 0;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::WaitAxisStop(unsigned axis, int* stop) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    int none = 0;
    // A null stop is replaced by a local 0, leaving only a standing axis or a failure to end the
    // loop. A flag already set on entry returns 0 without asking the server.
    const int* flag = stop != nullptr ? stop : &none;
    while (*flag == 0) {
        int exist = 0, running = 0;
        if (CheckCommResult(m_cControler.BeAxisRun(static_cast<int>(axis), exist, running))) return 0;
        if (exist == 0) {
            ShowMessage(CString(u"轴已经断开 ."));
            return 0;
        }
        if (running == 0) break;
        SleepMs(1);
    }
    // The flag is read again, so a cancel that arrives just as the axis stands still counts as a
    // cancel.
    return *flag == 0 ? 1 : 0;
}

int CZRVovoziVuzodov_SimpleAPI::WaitAxisProgramEnd(unsigned axis, int* finished) {
    if (!CheckControlerInit() || !CheckAxisInit(axis)) return 0;
    const int thread = GetAxisMotionThread(static_cast<int>(axis));
    long long t0 = 0;
    // t0 marks the last moment the axis was known to move, or the start of the call if it has not
    // moved since.
    if (CheckCommResult(m_cControler.GetControlerTimeTick(t0))) return 0;
    for (;;) {
        int length = 0, done = 0;
        if (CheckCommResult(m_cControler.GetThreadInsBufferRemainCount(thread, length, done))) return 0;
        if (done == 1) {
            if (finished != nullptr) *finished = 1;
            return 1;
        }
        int exist = 0, running = 0;
        if (CheckCommResult(m_cControler.BeAxisRun(static_cast<int>(axis), exist, running))) return 0;
        if (exist != 1) {
            ShowMessage(CString(u"失去轴连接 ."));
            return 0;
        }
        if (running == 1) {
            // Restarts the standing time, so a long move is never taken for a stuck thread.
            if (CheckCommResult(m_cControler.GetControlerTimeTick(t0))) return 0;
            continue;
        }
        long long t1 = 0;
        if (CheckCommResult(m_cControler.GetControlerTimeTick(t1))) return 0;
        // With t0 at 5000, a reading of 6000 keeps waiting and 6001 clears the thread.
        if (t1 - t0 > 1000) {
            // The axis has stood for 1000 ticks while its thread still waits
            // (an input or register that does not come): clear the thread.
            m_cControler.CLEAR_THREAD_INS(GetSetupThread(), thread);
            // The clear is itself an instruction on the set-up thread, so the motion thread counts
            // as emptied only after this wait. Both endings return 1; only *finished tells a
            // completed program from a cleared one.
            if (!WaitThreadIdle(GetSetupThread(), nullptr)) return 0;
            if (finished != nullptr) *finished = 0;
            return 1;
        }
    }
}
