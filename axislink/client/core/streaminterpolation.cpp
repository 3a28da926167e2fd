// The stream interpolation worker; see streaminterpolation.h.
#include "axislink/client/core/streaminterpolation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "mathpack/mathpack.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "platform/win/threadaltstack.h"
#include "platform/win/wprintf.h"
#include "platform/win/threadsignalmask.h"

namespace {
constexpr double kFree = 1e20;      // a velocity without a bound
constexpr int kFitSlot = 0;         // the math-pack slot the chunks are fitted in
constexpr size_t kTail = 10;        // points of the previous chunk fitted before a chunk
constexpr size_t kLookAhead = 11;   // waiting points fitted after a chunk
constexpr int kChunk = 400;
constexpr int kLastChunkBelow = 800;
constexpr size_t kWaitBeforeEnd = 1200;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
}  // namespace

CStreamInterpolationProcess::CStreamInterpolationProcess(std::function<void(const WCHAR*)> errorSink)
    : m_errorSink(std::move(errorSink)), m_pMathPack(new CVovoziVuzodovMathPack) {
    for (int slot = 1; slot < CVovoziVuzodovMathPack::kSlotCount; ++slot) m_freeSlots.push_back(slot);
}

CStreamInterpolationProcess::~CStreamInterpolationProcess() {
    m_bStop = true;
    if (m_sectionThread.joinable()) m_sectionThread.join();
    if (m_speedThread.joinable()) m_speedThread.join();
}

void CStreamInterpolationProcess::SetInterpolationSpeedPlanningParameter(
    double* fMaxAxisVels, double* fMaxAxisAccs, double* fMaxAxisJerks, double fMaxCombineVel, double fMaxCombineAcc,
    double fMaxCombineJerk, double fLineMaxAcc, double fLineMaxJerk, int* iIntAxis2BeCombineVelUse,
    int nInterpolationDem) {
    MY_ASSERT(nInterpolationDem >= 1 && nInterpolationDem <= 32);
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t n = static_cast<size_t>(nInterpolationDem);
    std::memcpy(m_fMaxAxisVels, fMaxAxisVels, n * sizeof(double));
    std::memcpy(m_fMaxAxisAccs, fMaxAxisAccs, n * sizeof(double));
    std::memcpy(m_fMaxAxisJerks, fMaxAxisJerks, n * sizeof(double));
    std::memcpy(m_iCombine, iIntAxis2BeCombineVelUse, n * sizeof(int));
    m_fMaxCombineVel = fMaxCombineVel;
    m_fMaxCombineAcc = fMaxCombineAcc;
    m_fMaxCombineJerk = fMaxCombineJerk;
    m_fLineMaxAcc = fLineMaxAcc;
    m_fLineMaxJerk = fLineMaxJerk;
    m_nDem = nInterpolationDem;
}

void CStreamInterpolationProcess::AddLineStart(double fStartVel) {
    std::string refused;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bStarted) {
            // A worker the system refuses (no address space for its stack,
            // the thread limit reached) is reported; the next line start
            // tries again, and the lines wait for the workers meanwhile.
            try {
                if (!m_sectionThread.joinable())
                    m_sectionThread = StartSignalMaskedThread([this] { RunWorker(&CStreamInterpolationProcess::SectionWorker); });
                if (!m_speedThread.joinable())
                    m_speedThread = StartSignalMaskedThread([this] { RunWorker(&CStreamInterpolationProcess::SpeedWorker); });
                m_bStarted = true;
            } catch (const std::system_error& e) {
                refused = e.what();
            }
        }
        m_breaks.push_back({0, m_nNextPointIndex, fStartVel});
    }
    if (refused.empty()) return;
    const std::u16string text = u"AxisLink stream workers could not be started: " + Utf8ToUtf16(refused);
    MY_TRACE0((text + u"\n").c_str());
    if (m_errorSink) m_errorSink(text.c_str());
}

void CStreamInterpolationProcess::AddLineEnd(double fEndVel) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_breaks.push_back({1, m_nNextPointIndex, fEndVel});
}

void CStreamInterpolationProcess::AppendLinePoint(double* pfPosList, int nPosDem, int nPosPointCount) {
    std::lock_guard<std::mutex> guard(m_lock);
    MY_ASSERT(nPosDem == m_nDem && nPosPointCount >= 0);
    for (int i = 0; i < nPosPointCount; ++i) {
        PointStruct p{};
        p.nIndex = m_nNextPointIndex++;
        std::memcpy(p.fPos, pfPosList + static_cast<size_t>(i) * nPosDem, sizeof(double) * nPosDem);
        m_points.push_back(p);
    }
}

void CStreamInterpolationProcess::RunWorker(void (CStreamInterpolationProcess::*body)()) {
    CThreadAltStack altStack;
    try {
        (this->*body)();
    } catch (const CMy_Assert_Exception&) {
        const std::u16string text = LastAssertReport().GetString();
        MY_TRACE0((u"AxisLink stream worker ended: " + text + u"\n").c_str());
        if (m_errorSink) m_errorSink(text.c_str());
    }
}

void CStreamInterpolationProcess::SectionWorker() {
    while (!m_bStop)
        if (!CutOneSection()) Pause();
}

void CStreamInterpolationProcess::SpeedWorker() {
    while (!m_bStop)
        if (!PlanOneSection()) Pause();
}

bool CStreamInterpolationProcess::CutOneSection() {
    std::vector<double> fit;
    long long chunkFirst = 0, firstIndex = 0, endIndex = 0;
    double startVel = -1, endVel = -1;
    bool last = false;
    int dem = 0;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_bLineOpen) {
            if (m_breaks.empty()) return false;
            const LineBreakStruct b = m_breaks.front();
            m_breaks.pop_front();
            MY_ASSERT(b.nKind == 0);  // a line end without its start
            m_bLineOpen = true;
            m_bEndKnown = false;
            m_fLineStartVel = b.fVel;
            m_tail.clear();
            m_bStartPending = true;
            m_nLastConsumed = b.nPointIndex - 1;
        }
        if (!m_bEndKnown && !m_breaks.empty()) {
            const LineBreakStruct b = m_breaks.front();
            m_breaks.pop_front();
            MY_ASSERT(b.nKind == 1);  // a second start before the end
            m_bEndKnown = true;
            m_nLineEnd = b.nPointIndex;
            m_fLineEndVel = b.fVel;
        }
        long long take = kChunk;
        if (!m_bEndKnown) {
            if (m_points.size() <= kWaitBeforeEnd) return false;
        } else {
            const long long remaining = m_nLineEnd - m_nLastConsumed - 1;
            if (remaining < kLastChunkBelow) {
                take = remaining;
                last = true;
            }
        }
        if (take <= 0) {  // a line without points: no section
            m_bLineOpen = false;
            return true;
        }
        dem = m_nDem;
        MY_ASSERT(dem >= 1);
        MY_ASSERT(m_tail.empty() || m_tail.size() == kTail);
        auto add = [&](const PointStruct& p) { fit.insert(fit.end(), p.fPos, p.fPos + dem); };
        for (const PointStruct& p : m_tail) add(p);
        firstIndex = m_points.front().nIndex;
        chunkFirst = m_tail.empty() ? firstIndex : m_tail.front().nIndex;
        auto consume = [&] {
            const PointStruct p = m_points.front();
            m_points.pop_front();
            add(p);
            m_tail.push_back(p);
            if (m_tail.size() > kTail) m_tail.pop_front();
            m_nLastConsumed = p.nIndex;
            return p.nIndex;
        };
        for (long long i = 0; i < take - 1; ++i) consume();
        if (last) {
            endIndex = consume();
        } else {
            MY_ASSERT(m_points.size() >= kLookAhead);
            endIndex = m_points.front().nIndex;
            for (size_t i = 0; i < kLookAhead; ++i) add(m_points[i]);
        }
        if (m_bStartPending) startVel = m_fLineStartVel;
        if (last) {
            endVel = m_fLineEndVel;
            m_bLineOpen = false;
        }
        m_bStartPending = false;
    }
    const int count = static_cast<int>(fit.size()) / dem;
    MY_ASSERT(count >= 1 && count <= static_cast<int>(kWaitBeforeEnd));
    const int slot = TakeFreeSlot();
    if (slot < 0) return true;  // told to end
    {
        std::lock_guard<std::mutex> math(m_mathLock);
        m_pMathPack->SetPositionPoints(kFitSlot, fit.data(), dem, count);
        m_pMathPack->GetOutLineParameterFromPoints(kFitSlot, m_iCombine, 0);
        // Row 0 of the outline holds each section's end line time: the line
        // time of input point k is 0 for the first and that of section k - 1.
        const OutLineParameterStruct* fitted = m_pMathPack->GetOutLineSlotDataPointer(kFitSlot);
        auto lineTime = [&](long long k) {
            return k == 0 ? 0.0 : fitted->m_OutLinePar.data[static_cast<size_t>(fitted->m_OutLinePar.size[0]) * (k - 1)];
        };
        const double u = lineTime(firstIndex - chunkFirst), v = lineTime(endIndex - chunkFirst);
        MY_ASSERT(u <= v);
        m_pMathPack->GetSectionOutLine(kFitSlot, slot, u, v);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_sections.push_back({slot, startVel, endVel, firstIndex, endIndex, last ? 1 : 0});
    return true;
}

int CStreamInterpolationProcess::TakeFreeSlot() {
    while (!m_bStop) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_freeSlots.empty()) {
                const int slot = m_freeSlots.front();
                m_freeSlots.erase(m_freeSlots.begin());
                return slot;
            }
        }
        Pause();
    }
    return -1;
}

void CStreamInterpolationProcess::Plan(int nSlot, double fStartLimit, double fEndLimit) {
    m_pMathPack->PlanningOutLineSCurveSpeed(nSlot, m_fMaxAxisVels, m_fMaxAxisAccs, m_fMaxAxisJerks, m_fMaxCombineVel,
                                            m_fMaxCombineAcc, m_fMaxCombineJerk, m_fLineMaxAcc, m_fLineMaxJerk, 0, 0,
                                            fStartLimit, fEndLimit);
}

double CStreamInterpolationProcess::LineSpeedAtRunTime(int nSlot, double fRunTime) {
    double speed = 0;
    m_pMathPack->GetLineTimeSpeedFromTime(nSlot, &fRunTime, 1, &speed);
    return speed;
}

bool CStreamInterpolationProcess::PlanOneSection() {
    OutLineDataStruct s{};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_sections.empty()) return false;
        s = m_sections.front();
        m_sections.pop_front();
    }
    double startLimit = s.fStartVel >= 0 ? s.fStartVel : kFree;
    const double endLimit = s.bLineEnd && s.fEndVel >= 0 ? s.fEndVel : kFree;
    const bool joins = m_bHavePending;
    {
        std::lock_guard<std::mutex> math(m_mathLock);
        if (joins) {
            // The joint's speed: what the earlier section reaches at its end
            // and the later one at its start, each planned with that end free.
            Plan(s.nSlot, kFree, endLimit);
            const double reachEnd =
                LineSpeedAtRunTime(m_pending.nSlot, m_pMathPack->GetPlanningOutLineSCurveAllTime(m_pending.nSlot));
            const double reachStart = LineSpeedAtRunTime(s.nSlot, 0.0);
            const double joint = std::max(0.0, std::min(reachEnd, reachStart));
            Plan(m_pending.nSlot, m_fPendingStartLimit, joint);
            startLimit = joint;
        }
        Plan(s.nSlot, startLimit, endLimit);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (joins) {
        m_handOut.push_back(m_pending);
        m_bHavePending = false;
    }
    if (s.bLineEnd) {
        m_handOut.push_back(s);
    } else {
        m_pending = s;
        m_fPendingStartLimit = startLimit;
        m_bHavePending = true;
    }
    return true;
}

void* CStreamInterpolationProcess::GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(
    int& bSeamlessConnectNextInterpolationIns) {
    OutLineDataStruct front{};
    {
        std::unique_lock<std::mutex> lock(m_lock);
        MY_ASSERT(m_bHandOutFree);  // the previous section was not released
        if (m_handOut.empty()) return nullptr;
        front = m_handOut.front();
        m_bHandOutFree = false;
    }
    void* buffer = nullptr;
    int size = 0;
    {
        std::lock_guard<std::mutex> math(m_mathLock);
        m_pMathPack->SaveOutLineSlotDataToBuffer(front.nSlot, buffer, size);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_pHandedOut = buffer;
    if (m_handedOutLog.size() == kHandedOutKept) m_handedOutLog.pop_front();
    m_handedOutLog.emplace_back(front.nFirstIndex, front.nEndIndex);
    bSeamlessConnectNextInterpolationIns = front.bLineEnd ? 0 : 1;
    return buffer;
}

void CStreamInterpolationProcess::Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(
    void* pInterpolationAfterEndData) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHandOutFree = true;
    if (!m_pHandedOut) return;
    MY_ASSERT(!m_handOut.empty() && pInterpolationAfterEndData == m_pHandedOut);
    m_freeSlots.push_back(m_handOut.front().nSlot);
    m_handOut.pop_front();
    m_pHandedOut = nullptr;
}

std::vector<std::pair<long long, long long>> CStreamInterpolationProcess::HandedOutForTest() {
    std::lock_guard<std::mutex> guard(m_lock);
    return {m_handedOutLog.begin(), m_handedOutLog.end()};
}
