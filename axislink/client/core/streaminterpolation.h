// CStreamInterpolationProcess: turns a stream of path points, appended line
// by line, into speed-planned outline sections that a controller thread runs
// one after another (TILL_INTERPOLATION_S_AFTER_END).
//
// The application sets the motion parameters, opens a line with its start
// velocity, appends points and closes the line with its end velocity. Two
// workers run from the first line start: the section worker fits outlines
// through chunks of points (400 points, with 10 points of the previous chunk
// before and 11 waiting points after, so that sections join at exact input
// points; a line's last chunk takes every remaining point once fewer than 800
// remain) and cuts each into one of 31 section slots; the speed worker plans
// each section's S-curve. Where two sections of a line meet, the line speed
// is the smaller of what each can reach there planned with that end free;
// the earlier one ends at it and the later one starts at it. Sections are
// handed out in order by Get... and given back by Release...; at most 31
// exist at a time (the stream waits for releases).
//
// A report raised on a worker is caught there, traced and handed to the
// error sink (the client's local error record); it never ends the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/wintypes.h"

class CVovoziVuzodovMathPack;

class CStreamInterpolationProcess {
public:
    struct PointStruct {
        long long nIndex;
        double fPos[32];
    };
    struct LineBreakStruct {
        int nKind;  // 0 line start, 1 line end
        long long nPointIndex;
        double fVel;
    };
    struct OutLineDataStruct {
        int nSlot;
        double fStartVel;  // -1: none
        double fEndVel;    // -1: none
        long long nFirstIndex;
        long long nEndIndex;
        int bLineEnd;
    };

    // errorSink receives the text of a report raised on a worker.
    explicit CStreamInterpolationProcess(std::function<void(const WCHAR*)> errorSink = {});
    ~CStreamInterpolationProcess();
    CStreamInterpolationProcess(const CStreamInterpolationProcess&) = delete;
    CStreamInterpolationProcess& operator=(const CStreamInterpolationProcess&) = delete;

    // nInterpolationDem 1..32; the first nInterpolationDem entries are copied.
    void SetInterpolationSpeedPlanningParameter(double* fMaxAxisVels, double* fMaxAxisAccs, double* fMaxAxisJerks,
                                                double fMaxCombineVel, double fMaxCombineAcc, double fMaxCombineJerk,
                                                double fLineMaxAcc, double fLineMaxJerk, int* iIntAxis2BeCombineVelUse,
                                                int nInterpolationDem);
    // Starts the workers on the first call; queues a line start.
    void AddLineStart(double fStartVel);
    // Queues a line end with the next point index.
    void AddLineEnd(double fEndVel);
    // nPosDem must equal the dimension set; appends nPosPointCount points.
    void AppendLinePoint(double* pfPosList, int nPosDem, int nPosPointCount);
    // The next planned section (the slot's flat form, valid until the
    // release) with bSeamless 1 when more of its line follows, 0 at its end;
    // null (bSeamless unchanged) when none is ready. A get while a section is
    // handed out raises the report.
    void* GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(int& bSeamlessConnectNextInterpolationIns);
    // Gives back the section handed out (p must be its data).
    void Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(void* pInterpolationAfterEndData);

    // For tests: the math pack of the sections (slot 0 fits, 1..31 sections).
    CVovoziVuzodovMathPack& MathPackForTest() { return *m_pMathPack; }
    // For tests: the last sections handed out {first index, end index}, at
    // most kHandedOutKept of them, oldest first.
    std::vector<std::pair<long long, long long>> HandedOutForTest();
    static constexpr size_t kHandedOutKept = 64;

private:
    void SectionWorker();
    void SpeedWorker();
    void RunWorker(void (CStreamInterpolationProcess::*body)());
    bool CutOneSection();
    bool PlanOneSection();
    void Plan(int nSlot, double fStartLimit, double fEndLimit);
    double LineSpeedAtRunTime(int nSlot, double fRunTime);
    int TakeFreeSlot();
    void FreeSlot(int nSlot);

    std::function<void(const WCHAR*)> m_errorSink;
    std::unique_ptr<CVovoziVuzodovMathPack> m_pMathPack;
    std::mutex m_mathLock;  // one user of the math pack at a time

    std::mutex m_lock;  // the queues, the slot ids and the hand-out state
    std::condition_variable m_handOutEvent;
    std::deque<PointStruct> m_points;
    std::deque<LineBreakStruct> m_breaks;
    std::deque<OutLineDataStruct> m_sections;
    std::deque<OutLineDataStruct> m_handOut;  // planned, in order
    std::vector<int> m_freeSlots;
    bool m_bHandOutFree = true;
    void* m_pHandedOut = nullptr;
    // Only the last few: a stream runs for the life of the application, and
    // a record of every section would grow with each one handed out.
    std::deque<std::pair<long long, long long>> m_handedOutLog;
    long long m_nNextPointIndex = 0;

    // planning parameters
    double m_fMaxAxisVels[32] = {}, m_fMaxAxisAccs[32] = {}, m_fMaxAxisJerks[32] = {};
    double m_fMaxCombineVel = 0, m_fMaxCombineAcc = 0, m_fMaxCombineJerk = 0, m_fLineMaxAcc = 0, m_fLineMaxJerk = 0;
    int m_iCombine[32] = {};
    int m_nDem = -1;

    // section worker's line state
    bool m_bLineOpen = false, m_bEndKnown = false, m_bStartPending = false, m_bEndPending = false;
    long long m_nLineEnd = -1, m_nLastConsumed = -1;
    double m_fLineStartVel = 0, m_fLineEndVel = 0;
    std::deque<PointStruct> m_tail;  // the last 10 consumed points of the line

    // speed worker's pending section (waits for its successor)
    bool m_bHavePending = false;
    OutLineDataStruct m_pending{};
    double m_fPendingStartLimit = 0;

    std::atomic<bool> m_bStop{false};
    bool m_bStarted = false;
    std::thread m_sectionThread, m_speedThread;
};
