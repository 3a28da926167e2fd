// The record walker and the group splitter.
//
// CExecutePltCmd walks a record file of PLT_CMD records on a worker thread and
// cuts it into groups: one command record, or a run of points that ends at a
// command or before a sharp corner. For each group it raises one event while
// it tracks the selected pen, the pen state and the pen position.
// CSplitePltCmd2Group implements the events by turning every group into a
// SPLITED_PLT_CMD appended to a CPltCmdArray.
//
// Group types made by the splitter: 6 pen change {new, old}; 7 line type
// {type, pattern length}; 8 pen down {pen}; 9 pen up {pen}; 10 polyline {pen}
// with every point of the run, only while the pen is down; 25 arc {pen, cx,
// cy, angle, chord}, only while the pen is down; 26 circle {pen, radius,
// chord}, also while the pen is up. IN and PG make no group.
//
// Threads: StartExecute runs on a std::thread joined by the walker; Split,
// which blocks until the run ends, makes it on the calling thread (no thread
// start and no hand-over back on the way of every drawing). A run ends when
// the input is used up, an event refuses, a record cannot be read or a stop
// is asked for. The done event is the idle token: held while a run is active.
#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/system/mymemfile.h"
#include "drawconv/plt/pltrecord.h"

class CWaitableEvent;

// One group (owned by the CPltCmdArray it was appended to).
struct SPLITED_PLT_CMD {
    int type = 0;
    double param[10] = {};
    // The polyline of a type-10 group, else one point: the pen position when
    // the group was made.
    CMyArray<VECTOR> points;
};

// The groups of one translation; owns them.
//
// A split makes hundreds of thousands of groups: they come from blocks the
// array owns (AddNew), not one allocation each. Between two splits the
// blocks and the point storage of their groups are kept for the next split
// (Recycle); Clear releases everything.
class CPltCmdArray {
public:
    CPltCmdArray() = default;
    CPltCmdArray(const CPltCmdArray&) = delete;
    CPltCmdArray& operator=(const CPltCmdArray&) = delete;
    virtual ~CPltCmdArray();

    // Deletes every group and releases the storage; returns 1.
    int Clear();
    int GetSize() const { return m_Array.GetSize(); }
    // The group at i, null outside 0 .. size - 1.
    SPLITED_PLT_CMD* GetAt(int i) const;
    // Takes ownership of group (allocated with new).
    void Add(SPLITED_PLT_CMD* group);
    // Appends a new group (type 0, parameters 0, no points) from the
    // array's blocks and returns it.
    SPLITED_PLT_CMD* AddNew();
    // Empties the array like Clear but keeps the blocks, and the point
    // storage of their groups, for the groups of the next split.
    void Recycle();
    // Releases the blocks no group uses (after a split).
    void TrimBlocks();

    // The groups in order; filled only through Add and AddNew.
    CMyArray<SPLITED_PLT_CMD*> m_Array;

private:
    static constexpr size_t kBlockGroups = 4096;
    std::vector<std::unique_ptr<SPLITED_PLT_CMD[]>> m_Blocks;
    size_t m_nBlockUsed = 0;                // groups handed out from the blocks
    std::vector<SPLITED_PLT_CMD*> m_Loose;  // groups taken over by Add
};

// Takes the groups of a split one at a time, in order, instead of an array
// that keeps them all: a reader that only walks the groups once needs no
// storage for a whole drawing's groups.
class IPltGroupSink {
public:
    virtual ~IPltGroupSink() = default;
    // One group; it is valid only during the call.
    virtual void OnGroup(const SPLITED_PLT_CMD& group) = 0;
};

class CExecutePltCmd;

struct PLT_EXEC_PARAM {
    CExecutePltCmd* owner = nullptr;
    int mode = 0;
    double angleThreshold = 0;  // radians
    double lengthRatio = 3.0;
};

// The execution context handed to every event.
struct PLT_EXEC_STATE {
    int currentPen = 0;
    int selectedPen = 0;
    int penDown = 0;
    VECTOR position;
};

// The reading state of GetNextCmdGroup.
struct PLT_SPLIT_STATE {
    int index = 0;
    PLT_CMD previous = MakePoint(0, 0);
    CMyMemFile* input = nullptr;
    PLT_CMD secondPrevious = MakePoint(0, 0);
    int mode = 0;
    double angleThreshold = 0;
    double lengthRatio = 3.0;
    // The cosine of angleThreshold, and the threshold it was taken for
    // (worked out on first use).
    double thresholdCos = std::numeric_limits<double>::quiet_NaN();
    double thresholdFor = 0;

    static PLT_CMD MakePoint(float x, float y) {
        PLT_CMD p;
        p.fType = 10;
        p.fParam[0] = x;
        p.fParam[1] = y;
        return p;
    }
};

class CExecutePltCmd {
public:
    CExecutePltCmd();
    CExecutePltCmd(const CExecutePltCmd&) = delete;
    CExecutePltCmd& operator=(const CExecutePltCmd&) = delete;
    // Stops a run without time limit and joins the worker. A derived class
    // stops the run in its own destructor, before its events go away.
    virtual ~CExecutePltCmd();

    // Starts a run on a copy of input (read from its start): 1 started, 0
    // another run is active (after waiting 10 ms for the idle token).
    virtual int StartExecute(CMyMemFile* input, int mode, double threshold);

    // StartExecute in two steps, for a caller that fills the run's input
    // itself (no copy): TakeInput takes the idle token (waiting at most
    // 10 ms) and hands out the emptied input, null when another run is
    // active; then StartTakenInput starts the run on it, or ReturnInput gives
    // the token back without a run.
    CMyMemFile* TakeInput();
    int StartTakenInput(int mode, double threshold);
    void ReturnInput();
    // The run of StartTakenInput on the calling thread, returning when it
    // has ended (1): for a caller that would only wait for the worker.
    int RunTakenInput(int mode, double threshold);
    // After TakeInput: the run's records are read from fd (from its current
    // offset) a piece at a time as the walk needs them, rather than held
    // whole in the input; the input then holds only the records not yet
    // walked of the last piece. The descriptor stays the caller's; set it
    // before the run starts. A read error ends the run early.
    void SetInputSource(int fd) { m_nSourceFd = fd; }

    virtual int OnInitialize(PLT_EXEC_STATE* s);
    virtual int OnSelectPen(PLT_EXEC_STATE* s, int pen);
    virtual int OnLineType(PLT_EXEC_STATE* s, double type, double length);
    virtual int OnPenDown(PLT_EXEC_STATE* s);
    virtual int OnPenUp(PLT_EXEC_STATE* s);
    virtual int OnPolyline(PLT_EXEC_STATE* s, CMyMemFile* group);
    virtual int OnPage(PLT_EXEC_STATE* s);
    virtual int ApplyPen(PLT_EXEC_STATE* s);
    virtual int OnArcAbsolute(PLT_EXEC_STATE* s, double cx, double cy, double angle, double chord);
    virtual int OnCircle(PLT_EXEC_STATE* s, double radius, double chord);

    virtual int DoInitialize(PLT_EXEC_STATE* s) = 0;
    virtual int DoPenUp(PLT_EXEC_STATE* s) = 0;
    virtual int DoPenDown(PLT_EXEC_STATE* s) = 0;
    virtual int DoLineType(PLT_EXEC_STATE* s, const double v[2]) = 0;
    virtual int DoChangePen(PLT_EXEC_STATE* s) = 0;
    virtual int DoPolyline(PLT_EXEC_STATE* s, CMyArray<VECTOR>* points) = 0;
    virtual int DoArcAbsolute(PLT_EXEC_STATE* s, const double v[4]) = 0;
    virtual int DoCircle(PLT_EXEC_STATE* s, const double v[2]) = 0;
    virtual int DoPage(PLT_EXEC_STATE* s) = 0;

    // Asks an active run to stop and waits up to timeout ms (-1: no limit)
    // for it: 1 when idle afterwards (the worker joined), 0 when the wait
    // timed out; a time-out of 0 only asks and returns 1.
    int StopExecute(int timeout);

    // The next group of the input into group: 1 (or 3 or 5 in mode 1) a
    // group, 0 the input is used up, -1 a record of unknown type or the input
    // ends inside a run of points.
    static int GetNextCmdGroup(PLT_SPLIT_STATE* state, CMyMemFile* group);

    // How the last run ended: true when it used up its whole input; else
    // m_strRunEnd tells why it stopped early. Read only while idle.
    bool LastRunComplete() const { return m_bRunComplete; }
    const std::string& LastRunEnd() const { return m_strRunEnd; }

protected:
    // Waits up to timeout ms (-1: no limit) for the done event: true when
    // taken (and set again, so the walker stays idle) and the worker joined.
    bool WaitIdle(int timeout);

    PLT_EXEC_PARAM m_Param;
    CMyMemFile m_Input{1024};
    CWaitableEvent* m_pDoneEvent;
    CWaitableEvent* m_pStopEvent;

private:
    void PrepareRun(int mode, double threshold);
    void ExecuteThreadProc();
    void JoinWorker();
    // Drops the records before rs->index from the input and appends the
    // next piece of the source: 1 read more, 0 at the source's end, -1 on a
    // read error (m_strRunEnd tells it).
    int ReadMoreInput(PLT_SPLIT_STATE* rs);
    // Raises the event of the group's first record; the result of the event,
    // with why in why when it is not 1.
    int RaiseGroup(PLT_EXEC_STATE* s, PLT_SPLIT_STATE* rs, CMyMemFile* group, int groupStart, std::string* why);

    // The points of the polyline being raised (the worker's, reused).
    CMyArray<VECTOR> m_Polyline;
    std::mutex m_JoinMutex;
    std::thread m_Worker;
    // Set with the stop event; the worker reads it between groups.
    std::atomic<bool> m_bStopAsked{false};
    bool m_bRunComplete = true;
    std::string m_strRunEnd;
    // The run's record source (-1: the input holds the whole run) and the
    // records already dropped from the front of the input.
    int m_nSourceFd = -1;
    bool m_bSourceEnd = true;
    int m_nDropped = 0;
};

class CSplitePltCmd2Group : public CExecutePltCmd {
public:
    CSplitePltCmd2Group() = default;
    ~CSplitePltCmd2Group() override;

    // Splits input into groups appended to output (emptied first), mode 2
    // with the given angle threshold; blocks until the run ends. The run
    // is made on the calling thread, which would only wait for a worker. 1 when the
    // whole input was split; 0 when the run could not start or ended early
    // (a pen outside 0 .. 8, a record of unknown type, the input ending
    // inside a run of points): the groups made so far stay in output.
    int Split(CMyMemFile* input, CPltCmdArray* output, double threshold);
    // The same on the input filled after TakeInput (the token is given back
    // when output is null).
    int SplitTakenInput(CPltCmdArray* output, double threshold);
    // The same handing each group to sink as soon as it is made; no group
    // is kept (null sink: the token is given back, 0).
    int SplitTakenInput(IPltGroupSink* sink, double threshold);

    int DoInitialize(PLT_EXEC_STATE* s) override;
    int DoPenUp(PLT_EXEC_STATE* s) override;
    int DoPenDown(PLT_EXEC_STATE* s) override;
    int DoLineType(PLT_EXEC_STATE* s, const double v[2]) override;
    int DoChangePen(PLT_EXEC_STATE* s) override;
    int DoPolyline(PLT_EXEC_STATE* s, CMyArray<VECTOR>* points) override;
    int DoArcAbsolute(PLT_EXEC_STATE* s, const double v[4]) override;
    int DoCircle(PLT_EXEC_STATE* s, const double v[2]) override;
    int DoPage(PLT_EXEC_STATE* s) override;

    int GetSplitCount() const { return m_nSplitCount; }

private:
    // A new group of type at the pen position, appended to the output.
    SPLITED_PLT_CMD* AddGroup(PLT_EXEC_STATE* s, int type);
    // The group is complete: handed to the sink, when there is one, and its
    // slot made free for the next.
    void Complete(SPLITED_PLT_CMD* g);
    // Split with start starting the run.
    template <typename Start>
    int RunSplit(CPltCmdArray* output, Start start);

    CPltCmdArray* m_pOutput = nullptr;
    // With a sink, every group is made in m_OneGroup and handed on.
    IPltGroupSink* m_pSink = nullptr;
    CPltCmdArray m_OneGroup;
    int m_nSplitCount = 0;
};
