#include "drawconv/plt/executepltcmd.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "basekit/threads/waitableevent.h"
#include "drawconv/failurereport.h"
#include "platform/win/debugout.h"
#include "platform/win/threadsignalmask.h"

namespace {

constexpr unsigned kRecordSize = sizeof(PLT_CMD);

// The record type as an int; -1 when it is not a whole number in 0 .. 255
// (NaN and infinities included), which no table knows.
int RecordType(const PLT_CMD& r) {
    const float t = r.fType;
    if (!(t >= 0 && t <= 255)) return -1;
    // In this range the conversion is exact for whole numbers and drops
    // the fraction of any other: the same test as t == floor(t), without
    // the rounding call.
    const int i = static_cast<int>(t);
    return static_cast<float>(i) == t ? i : -1;
}

// RecordType, finding the types in use by their bit patterns: each is a
// whole number with one pattern as a float, so the usual record needs no
// conversion; any other value is converted as RecordType does.
int TypeOf(const PLT_CMD& r) {
    switch (std::bit_cast<uint32_t>(r.fType)) {
        case std::bit_cast<uint32_t>(1.0f): return 1;
        case std::bit_cast<uint32_t>(6.0f): return 6;
        case std::bit_cast<uint32_t>(7.0f): return 7;
        case std::bit_cast<uint32_t>(8.0f): return 8;
        case std::bit_cast<uint32_t>(9.0f): return 9;
        case std::bit_cast<uint32_t>(10.0f): return 10;
        case std::bit_cast<uint32_t>(14.0f): return 14;
        case std::bit_cast<uint32_t>(25.0f): return 25;
        case std::bit_cast<uint32_t>(26.0f): return 26;
        default: return RecordType(r);
    }
}

// What the split makes of a record: a command (types 1, 6, 7, 8, 9, 14, 25
// and 26, each a group of its own), a point (type 10), or a record it cannot
// take (any other value, NaN included).
enum class RecordKind { kCommand, kPoint, kUnknown };

RecordKind KindOf(const PLT_CMD& r) {
    switch (TypeOf(r)) {
        case 1: case 6: case 7: case 8: case 9: case 14: case 25: case 26:
            return RecordKind::kCommand;
        case 10:
            return RecordKind::kPoint;
        default:
            return RecordKind::kUnknown;
    }
}

bool SamePoint(const PLT_CMD& a, const PLT_CMD& b) { return a.fParam[0] == b.fParam[0] && a.fParam[1] == b.fParam[1]; }

PLT_CMD ReadRecord(CMyMemFile* file, int index) {
    PLT_CMD r;
    std::memcpy(&r, file->GetPtr() + static_cast<size_t>(index) * kRecordSize, kRecordSize);
    return r;
}

int RecordCount(CMyMemFile* file) { return static_cast<int>(file->GetLength() / kRecordSize); }

void WriteRecord(CMyMemFile* file, const PLT_CMD& r) {
    // The walker's group file has room for its whole input from the start:
    // a record appended at the end goes in without a call.
    if (file->m_nCurPos == file->m_nFileLength && file->m_pBufData != nullptr &&
        file->m_nBufSize - file->m_nCurPos >= kRecordSize) {
        std::memcpy(file->m_pBufData + file->m_nCurPos, &r, kRecordSize);
        file->m_nCurPos += kRecordSize;
        file->m_nFileLength = file->m_nCurPos;
        return;
    }
    file->Write(&r, kRecordSize);
}

}  // namespace

CPltCmdArray::~CPltCmdArray() { Clear(); }

int CPltCmdArray::Clear() {
    for (SPLITED_PLT_CMD* g : m_Loose) delete g;
    m_Loose.clear();
    m_Loose.shrink_to_fit();
    m_Blocks.clear();
    m_nBlockUsed = 0;
    m_Array.ReleaseMem();
    return 1;
}

void CPltCmdArray::Recycle() {
    for (SPLITED_PLT_CMD* g : m_Loose) delete g;
    m_Loose.clear();
    m_nBlockUsed = 0;
    m_Array.SetArraySize(0);
}

void CPltCmdArray::TrimBlocks() { m_Blocks.resize((m_nBlockUsed + kBlockGroups - 1) / kBlockGroups); }

SPLITED_PLT_CMD* CPltCmdArray::GetAt(int i) const {
    if (i < 0 || i >= m_Array.GetSize()) return nullptr;
    return m_Array[i];
}

void CPltCmdArray::Add(SPLITED_PLT_CMD* group) {
    m_Loose.push_back(group);
    try {
        m_Array.Add(group);
    } catch (...) {
        m_Loose.pop_back();
        delete group;
        throw;
    }
}

SPLITED_PLT_CMD* CPltCmdArray::AddNew() {
    if (m_nBlockUsed == m_Blocks.size() * kBlockGroups) m_Blocks.emplace_back(new SPLITED_PLT_CMD[kBlockGroups]);
    SPLITED_PLT_CMD* g = &m_Blocks[m_nBlockUsed / kBlockGroups][m_nBlockUsed % kBlockGroups];
    // A group of an earlier split: made as new, its point storage kept.
    g->type = 0;
    for (double& p : g->param) p = 0;
    g->points.SetArraySize(0);
    m_Array.Add(g);
    ++m_nBlockUsed;
    return g;
}

CExecutePltCmd::CExecutePltCmd()
    : m_pDoneEvent(new CWaitableEvent(false, true)), m_pStopEvent(new CWaitableEvent(false, false)) {
    m_Param.owner = this;
}

CExecutePltCmd::~CExecutePltCmd() {
    StopExecute(-1);
    JoinWorker();
    m_pDoneEvent->Release();
    m_pStopEvent->Release();
}

void CExecutePltCmd::JoinWorker() {
    std::lock_guard<std::mutex> lock(m_JoinMutex);
    if (m_Worker.joinable()) m_Worker.join();
}

CMyMemFile* CExecutePltCmd::TakeInput() {
    if (m_pDoneEvent->Wait(10) != WAIT_OBJECT_0) return nullptr;
    // The done event is set as the worker's last act: the old worker is
    // leaving, so the join is short.
    JoinWorker();
    // Emptied, not released: the storage serves the next run again.
    m_Input.SetLength(0);
    m_Input.SeekToBegin();
    return &m_Input;
}

void CExecutePltCmd::ReturnInput() { m_pDoneEvent->Set(); }

int CExecutePltCmd::StartExecute(CMyMemFile* input, int mode, double threshold) {
    if (TakeInput() == nullptr) return 0;
    if (input) {
        const ULONGLONG n = input->GetLength();
        if (n) {
            try {
                m_Input.GrowFile(n);
                m_Input.Write(input->GetPtr(), static_cast<unsigned int>(n));
            } catch (...) {
                ReturnInput();
                throw;
            }
        }
    }
    return StartTakenInput(mode, threshold);
}

void CExecutePltCmd::PrepareRun(int mode, double threshold) {
    m_bSourceEnd = m_nSourceFd < 0;
    m_nDropped = 0;
    m_Input.SeekToBegin();
    m_Param.owner = this;
    m_Param.mode = mode;
    m_Param.angleThreshold = std::fabs(threshold);
    m_pStopEvent->Reset();
    m_bStopAsked.store(false, std::memory_order_release);
    m_bRunComplete = false;
    m_strRunEnd.clear();
}

int CExecutePltCmd::StartTakenInput(int mode, double threshold) {
    PrepareRun(mode, threshold);
    try {
        m_Worker = StartSignalMaskedThread([this] { ExecuteThreadProc(); });
    } catch (const std::exception& e) {
        // No thread, often for want of memory: the reason is made without
        // throwing, and the walker is idle again.
        m_strRunEnd = TextOrOutOfMemory([&e] { return std::string("the worker thread could not start: ") + e.what(); });
        m_pDoneEvent->Set();
        return 0;
    }
    return 1;
}

int CExecutePltCmd::RunTakenInput(int mode, double threshold) {
    PrepareRun(mode, threshold);
    ExecuteThreadProc();
    return 1;
}

int CExecutePltCmd::RaiseGroup(PLT_EXEC_STATE* s, PLT_SPLIT_STATE* rs, CMyMemFile* group, int groupStart,
                               std::string* why) {
    const PLT_CMD r = ReadRecord(group, 0);
    const int type = TypeOf(r);
    int result = 1;
    switch (type) {
        case 1: result = OnInitialize(s); break;
        case 6: {
            const float pen = r.fParam[0];
            // A pen number that does not fit an int is out of range as well.
            const int n = (pen > -1 && pen < 9) ? static_cast<int>(pen) : 9;
            result = OnSelectPen(s, n);
            if (result != 1) {
                char text[64];
                std::snprintf(text, sizeof text, "pen %g at record %d", static_cast<double>(pen), groupStart);
                *why = text;
            }
            return result;
        }
        case 7: result = OnLineType(s, r.fParam[0], r.fParam[1]); break;
        case 8: result = OnPenDown(s); break;
        case 9: result = OnPenUp(s); break;
        case 14: result = OnPage(s); break;
        case 10: result = OnPolyline(s, group); break;
        case 25: {
            result = OnArcAbsolute(s, r.fParam[0], r.fParam[1], r.fParam[2], r.fParam[3]);
            // The next run of points starts at the arc's end, held as a
            // record's float. A finite end beyond that range would become
            // infinite there: the plot is refused instead.
            const float x = static_cast<float>(s->position.x), y = static_cast<float>(s->position.y);
            if (result == 1 && std::isfinite(s->position.x) && std::isfinite(s->position.y) &&
                !(std::isfinite(x) && std::isfinite(y))) {
                *why = "arc ends outside the range of a record at record " + std::to_string(groupStart);
                return 0;
            }
            rs->previous = PLT_SPLIT_STATE::MakePoint(x, y);
            break;
        }
        case 26: result = OnCircle(s, r.fParam[0], r.fParam[1]); break;
        default: result = 0; break;
    }
    if (result != 1) *why = "event of record type " + std::to_string(type) + " refused at record " + std::to_string(groupStart);
    return result;
}

int CExecutePltCmd::ReadMoreInput(PLT_SPLIT_STATE* rs) {
    // Pieces of 256 KiB: the input keeps about that much however long the
    // record file, so the records walked are still in the processor's
    // second-level cache from the read that brought them. A run of points
    // longer than that is kept whole and read on by at least its own length,
    // so it is walked again only a few times, however long.
    constexpr size_t kMinPiece = 256u << 10;
    const size_t drop = static_cast<size_t>(rs->index) * kRecordSize;
    const size_t keep = static_cast<size_t>(m_Input.GetLength()) - drop;
    const size_t piece = keep > kMinPiece ? keep : kMinPiece;
    if (drop > 0 && keep > 0) std::memmove(m_Input.GetPtr(), m_Input.GetPtr() + drop, keep);
    m_nDropped += rs->index;
    rs->index = 0;
    m_Input.SetLength(keep + piece);
    size_t got = 0;
    while (got < piece) {
        const ssize_t r = ::read(m_nSourceFd, m_Input.GetPtr() + keep + got, piece - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            m_Input.SetLength(keep + got);
            m_strRunEnd = std::string("the record file cannot be read: ") + std::strerror(errno);
            return -1;
        }
        if (r == 0) {
            m_bSourceEnd = true;
            break;
        }
        got += static_cast<size_t>(r);
    }
    m_Input.SetLength(keep + got);
    m_Input.SeekToBegin();
    return got > 0 ? 1 : 0;
}

void CExecutePltCmd::ExecuteThreadProc() {
    try {
        PLT_SPLIT_STATE rs;
        rs.input = &m_Input;
        rs.mode = m_Param.mode;
        rs.angleThreshold = m_Param.angleThreshold;
        rs.lengthRatio = m_Param.lengthRatio;
        CMyMemFile group(1024);
        if (m_Input.GetLength()) group.GrowFile(m_Input.GetLength());
        PLT_EXEC_STATE s;
        for (;;) {
            // A flag, not a wait on the stop event: the check runs once per
            // group and must cost no clock reading.
            if (m_bStopAsked.load(std::memory_order_acquire)) {
                m_strRunEnd = "stopped at record " + std::to_string(m_nDropped + rs.index);
                break;
            }
            int start = rs.index;
            const PLT_CMD previous = rs.previous;
            const PLT_CMD secondPrevious = rs.secondPrevious;
            int r = GetNextCmdGroup(&rs, &group);
            // The input ran out before the group ended (or before it began)
            // while the source has more: the group is read again from its
            // start once the next piece is in.
            bool readFailed = false;
            while ((r == 0 || (r == -1 && rs.index >= RecordCount(&m_Input))) && !m_bSourceEnd) {
                rs.index = start;
                rs.previous = previous;
                rs.secondPrevious = secondPrevious;
                if (ReadMoreInput(&rs) < 0) {
                    readFailed = true;
                    break;
                }
                start = rs.index;
                r = GetNextCmdGroup(&rs, &group);
            }
            if (readFailed) break;
            if (r == 0) {
                m_bRunComplete = true;
                break;
            }
            if (r == -1) {
                const int at = m_nDropped + rs.index;
                m_strRunEnd = rs.index < RecordCount(&m_Input)
                                  ? "record of unknown type at record " + std::to_string(at)
                                  : "input ends inside a run of points at record " + std::to_string(at);
                break;
            }
            if (RaiseGroup(&s, &rs, &group, m_nDropped + start, &m_strRunEnd) != 1) break;
        }
    } catch (const std::exception& e) {
        // Nothing leaves the worker's top, where it would end the process,
        // and the done event is always set: the failure may be a lack of
        // memory, so its texts are made without throwing.
        m_strRunEnd = TextOrOutOfMemory([&e] { return std::string("record walker failed: ") + e.what(); });
    } catch (...) {
        m_strRunEnd = TextOrOutOfMemory([] { return std::string("record walker failed"); });
    }
    if (!m_bRunComplete) DebugOutputNoThrow([this] { return "CExecutePltCmd : run ended early: " + m_strRunEnd + "\n"; });
    m_pDoneEvent->Set();
}

namespace {

// Whether the turn of cosine c, arccos c, exceeds the state's threshold.
// The arc cosine falls as c rises, so a c clearly above (below) the
// threshold's cosine is a smaller (larger) turn; only near the boundary is
// the arc cosine itself compared. The margin is far wider than the rounding
// of either side, so the answer is always that of arccos c > threshold.
constexpr double kMargin = 1e-9;

void UpdateThresholdCos(PLT_SPLIT_STATE* state) {
    if (state->thresholdCos != state->thresholdCos || state->thresholdFor != state->angleThreshold) {
        state->thresholdFor = state->angleThreshold;
        // No turn exceeds pi: from there on the cosine would climb again.
        state->thresholdCos = state->angleThreshold >= 3.141592653589793 ? -2.0 : std::cos(state->angleThreshold);
    }
}

// Whether every cosine of at least 0 lies clearly above the threshold's
// cosine, so that TurnExceeds gives false for it without the arc cosine:
// true for a threshold beyond a right angle.
bool ObtuseThreshold(PLT_SPLIT_STATE* state) {
    UpdateThresholdCos(state);
    return state->thresholdCos + kMargin < 0;
}

// Whether TurnExceeds gives false for every cosine, as it does for a
// threshold of pi or more: the cosines (clamped to -1 .. 1, or NaN) all lie
// clearly above the threshold's cosine, or fail every comparison.
bool NoTurnExceeds(PLT_SPLIT_STATE* state) {
    UpdateThresholdCos(state);
    return state->thresholdCos + kMargin < -1;
}

bool TurnExceeds(double c, PLT_SPLIT_STATE* state) {
    UpdateThresholdCos(state);
    if (c > state->thresholdCos + kMargin) return false;
    if (c < state->thresholdCos - kMargin) return true;
    return std::acos(c) > state->angleThreshold;
}

}  // namespace

int CExecutePltCmd::GetNextCmdGroup(PLT_SPLIT_STATE* state, CMyMemFile* group) {
    group->SetLength(0);
    group->SeekToBegin();
    CMyMemFile* in = state->input;
    const int n = in ? RecordCount(in) : 0;
    if (state->index >= n) return 0;
    int result = 0;
    while (state->index < n) {
        const PLT_CMD rec = ReadRecord(in, state->index);
        const RecordKind kind = KindOf(rec);
        const bool empty = group->GetLength() == 0;
        if (kind == RecordKind::kCommand) {
            if (empty)
                WriteRecord(group, rec);
            else
                --state->index;  // read again next time
            result = 1;
        } else if (kind == RecordKind::kPoint) {
            if (empty) {
                if (!SamePoint(rec, state->previous)) {
                    WriteRecord(group, state->previous);
                    WriteRecord(group, rec);
                    state->secondPrevious = state->previous;
                    state->previous = rec;
                }
            } else if (!SamePoint(rec, state->previous)) {
                const double d1x = static_cast<double>(state->previous.fParam[0]) - state->secondPrevious.fParam[0];
                const double d1y = static_cast<double>(state->previous.fParam[1]) - state->secondPrevious.fParam[1];
                const double d2x = static_cast<double>(rec.fParam[0]) - state->previous.fParam[0];
                const double d2y = static_cast<double>(rec.fParam[1]) - state->previous.fParam[1];
                const double dot = d1x * d2x + d1y * d2y;
                bool taken = true;
                if (state->mode == 2 && (NoTurnExceeds(state) || (dot >= 0 && ObtuseThreshold(state)))) {
                    // No turn at all exceeds a threshold of pi or more (asked
                    // first: it needs no branch on the points). Else a
                    // cosine that is not negative (or lengths giving 1) is
                    // no turn beyond a right angle, so none beyond an obtuse
                    // threshold. The lengths and the cosine are not needed.
                } else {
                    const double l1 = std::sqrt(d1x * d1x + d1y * d1y);
                    const double l2 = std::sqrt(d2x * d2x + d2y * d2y);
                    double c = (l1 == 0 || l2 == 0) ? 1.0 : dot / (l1 * l2);
                    if (std::fabs(c) > 1) c = c > 0 ? 1.0 : -1.0;
                    if (state->mode == 1 && (l2 > state->lengthRatio * l1 || l2 < l1 / state->lengthRatio)) {
                        taken = false;
                        result = TurnExceeds(c, state) ? 3 : 5;
                    } else if (state->mode == 1 || state->mode == 2) {
                        taken = !TurnExceeds(c, state);
                    }
                }
                if (taken) {
                    WriteRecord(group, rec);
                    state->secondPrevious = state->previous;
                    state->previous = rec;
                } else {
                    --state->index;
                    if (result != 3 && result != 5) result = 1;
                }
            }
        } else {
            return -1;
        }
        ++state->index;
        if (result != 0) return result;
    }
    // The input ended while points were being collected.
    return -1;
}

int CExecutePltCmd::OnInitialize(PLT_EXEC_STATE* s) { return DoInitialize(s); }

int CExecutePltCmd::OnSelectPen(PLT_EXEC_STATE* s, int pen) {
    if (pen < 0 || pen > 8) return 0;
    s->selectedPen = pen;
    return 1;
}

int CExecutePltCmd::OnLineType(PLT_EXEC_STATE* s, double type, double length) {
    const double v[2] = {type, length};
    return DoLineType(s, v);
}

int CExecutePltCmd::OnPenDown(PLT_EXEC_STATE* s) {
    if (ApplyPen(s) != 1 || DoPenDown(s) != 1) return 0;
    s->penDown = 1;
    return 1;
}

int CExecutePltCmd::OnPenUp(PLT_EXEC_STATE* s) {
    if (DoPenUp(s) != 1) return 0;
    s->penDown = 0;
    return 1;
}

int CExecutePltCmd::OnPolyline(PLT_EXEC_STATE* s, CMyMemFile* group) {
    if (ApplyPen(s) != 1) return 0;
    const int n = RecordCount(group);
    CMyArray<VECTOR>& points = m_Polyline;
    points.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        const PLT_CMD r = ReadRecord(group, i);
        points[i] = VECTOR(r.fParam[0], r.fParam[1]);
    }
    if (n > 0) s->position = points[n - 1];
    return DoPolyline(s, &points);
}

int CExecutePltCmd::OnPage(PLT_EXEC_STATE* s) { return DoPage(s); }

int CExecutePltCmd::ApplyPen(PLT_EXEC_STATE* s) {
    if (s->currentPen == s->selectedPen) return 1;
    const int wasDown = s->penDown;
    if (wasDown) {
        if (DoPenUp(s) != 1) return 0;
        s->penDown = 0;
    }
    if (DoChangePen(s) != 1) return 0;
    s->currentPen = s->selectedPen;
    if (wasDown) {
        if (DoPenDown(s) != 1) return 0;
        s->penDown = 1;
    }
    return 1;
}

int CExecutePltCmd::OnArcAbsolute(PLT_EXEC_STATE* s, double cx, double cy, double angle, double chord) {
    if (ApplyPen(s) != 1) return 0;
    const double v[4] = {cx, cy, angle, chord};
    const int r = DoArcAbsolute(s, v);
    const double a = angle / 180 * 3.141592653589793;
    const double dx = s->position.x - cx;
    const double dy = s->position.y - cy;
    s->position = VECTOR(cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a));
    return r;
}

int CExecutePltCmd::OnCircle(PLT_EXEC_STATE* s, double radius, double chord) {
    if (ApplyPen(s) != 1) return 0;
    const double v[2] = {radius, chord};
    return DoCircle(s, v);
}

bool CExecutePltCmd::WaitIdle(int timeout) {
    const DWORD ms = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
    if (m_pDoneEvent->Wait(ms) != WAIT_OBJECT_0) return false;
    JoinWorker();
    m_pDoneEvent->Set();
    return true;
}

int CExecutePltCmd::StopExecute(int timeout) {
    m_bStopAsked.store(true, std::memory_order_release);
    m_pStopEvent->Set();
    if (timeout == 0) return 1;
    return WaitIdle(timeout) ? 1 : 0;
}

CSplitePltCmd2Group::~CSplitePltCmd2Group() {
    // The events are this class's: the run stops before they go away.
    StopExecute(-1);
}

template <typename Start>
int CSplitePltCmd2Group::RunSplit(CPltCmdArray* output, Start start) {
    m_pOutput = output;
    output->Recycle();
    if (start() != 1) {
        output->Clear();
        m_pOutput = nullptr;
        return 0;
    }
    if (!WaitIdle(-1)) {
        output->Clear();
        m_pOutput = nullptr;
        return 0;
    }
    m_pOutput = nullptr;
    output->TrimBlocks();
    if (!LastRunComplete()) {
        OutputDebugStringA(("CSplitePltCmd2Group : split incomplete: " + LastRunEnd() + "\n").c_str());
        return 0;
    }
    ++m_nSplitCount;
    OutputDebugStringA(("CSplitePltCmd2Group : " + std::to_string(m_nSplitCount) + "\n").c_str());
    return 1;
}

int CSplitePltCmd2Group::Split(CMyMemFile* input, CPltCmdArray* output, double threshold) {
    if (!output) return 0;
    return RunSplit(output, [&] {
        CMyMemFile* own = TakeInput();
        if (own == nullptr) return 0;
        try {
            if (input && input->GetLength()) own->Write(input->GetPtr(), static_cast<unsigned int>(input->GetLength()));
        } catch (...) {
            ReturnInput();
            throw;
        }
        return RunTakenInput(2, threshold);
    });
}

int CSplitePltCmd2Group::SplitTakenInput(CPltCmdArray* output, double threshold) {
    if (!output) {
        ReturnInput();
        return 0;
    }
    return RunSplit(output, [&] { return RunTakenInput(2, threshold); });
}

int CSplitePltCmd2Group::SplitTakenInput(IPltGroupSink* sink, double threshold) {
    if (!sink) {
        ReturnInput();
        return 0;
    }
    m_pSink = sink;
    const int r = RunSplit(&m_OneGroup, [&] { return RunTakenInput(2, threshold); });
    m_pSink = nullptr;
    return r;
}

void CSplitePltCmd2Group::Complete(SPLITED_PLT_CMD* g) {
    if (m_pSink == nullptr) return;
    m_pSink->OnGroup(*g);
    m_OneGroup.Recycle();
}

SPLITED_PLT_CMD* CSplitePltCmd2Group::AddGroup(PLT_EXEC_STATE* s, int type) {
    SPLITED_PLT_CMD* g = m_pOutput->AddNew();
    g->type = type;
    g->param[0] = s->currentPen;
    g->points.Add(s->position);
    return g;
}

int CSplitePltCmd2Group::DoInitialize(PLT_EXEC_STATE*) { return 1; }
int CSplitePltCmd2Group::DoPage(PLT_EXEC_STATE*) { return 1; }

int CSplitePltCmd2Group::DoPenUp(PLT_EXEC_STATE* s) {
    if (m_pOutput) Complete(AddGroup(s, 9));
    return 1;
}

int CSplitePltCmd2Group::DoPenDown(PLT_EXEC_STATE* s) {
    if (m_pOutput) Complete(AddGroup(s, 8));
    return 1;
}

int CSplitePltCmd2Group::DoLineType(PLT_EXEC_STATE* s, const double v[2]) {
    if (!m_pOutput) return 1;
    SPLITED_PLT_CMD* g = AddGroup(s, 7);
    g->param[0] = v[0];
    g->param[1] = v[1];
    Complete(g);
    return 1;
}

int CSplitePltCmd2Group::DoChangePen(PLT_EXEC_STATE* s) {
    if (!m_pOutput) return 1;
    SPLITED_PLT_CMD* g = AddGroup(s, 6);
    g->param[0] = s->selectedPen;
    g->param[1] = s->currentPen;
    Complete(g);
    return 1;
}

int CSplitePltCmd2Group::DoPolyline(PLT_EXEC_STATE* s, CMyArray<VECTOR>* points) {
    if (!m_pOutput || !s->penDown) return 1;
    SPLITED_PLT_CMD* g = m_pOutput->AddNew();
    g->type = 10;
    g->param[0] = s->currentPen;
    g->points = *points;
    Complete(g);
    return 1;
}

int CSplitePltCmd2Group::DoArcAbsolute(PLT_EXEC_STATE* s, const double v[4]) {
    if (!m_pOutput || !s->penDown) return 1;
    SPLITED_PLT_CMD* g = AddGroup(s, 25);
    for (int i = 0; i < 4; ++i) g->param[1 + i] = v[i];
    Complete(g);
    return 1;
}

int CSplitePltCmd2Group::DoCircle(PLT_EXEC_STATE* s, const double v[2]) {
    if (!m_pOutput) return 1;
    SPLITED_PLT_CMD* g = AddGroup(s, 26);
    g->param[1] = v[0];
    g->param[2] = v[1];
    Complete(g);
    return 1;
}
