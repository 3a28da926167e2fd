// The server's device step; see serverwithprocess.h.
#include "pulsehost/host/server/serverwithprocess.h"

#include <time.h>

#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"

namespace {
// Setting the wall clock does not move CLOCK_MONOTONIC, so the lag timer sees elapsed time only. 2
// s and 500000 ns give 2000.5.
double MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + ts.tv_nsec / 1e6;
}
}  // namespace

CVovoziVuzodoverServer_WithProcess::CVovoziVuzodoverServer_WithProcess(int nInstance)
    : CVovoziVuzodoverServer(nInstance), m_cClock(MonotonicMs) {
    // Sized once, so the engine settings must be in place before construction; SendGroup asserts
    // the axis of each position record against this size.
    m_cLastSentPos.assign(static_cast<size_t>(GetEngineConfig().nLogicalAxisCount), 0.0);
    m_fLagStartMs = m_cClock();
}

void CVovoziVuzodoverServer_WithProcess::AppendRecord(const SYN_OUT_DATA_STRUCT& rec) {
    CAutoLock<CMyLeanPiLock> lock(&m_hRecordLock);
    m_cRecords.push_back(rec);
}

// Only queues the position: it leaves with the group that closes the cycle, so 1 means recorded,
// not delivered. All 8 bytes are copied, but nLength 6 sends just the low 48 bits, the width
// ReadDevicePosition reads back.
int CVovoziVuzodoverServer_WithProcess::SendPositionToDevice(int nAxisLogID, int nCanID, int nChannel,
                                                             __int64 nDevicePos, double fLogicalPos) {
    SYN_OUT_DATA_STRUCT rec;
    rec.nTick = GetTaskData();
    rec.nKind = 0;
    rec.nCanID = nCanID;
    rec.nChannel = nChannel;
    rec.nLength = 6;
    rec.nAxisID = nAxisLogID;
    rec.fPosition = fLogicalPos;
    std::memcpy(rec.data, &nDevicePos, 8);
    AppendRecord(rec);
    return 1;
}

int CVovoziVuzodoverServer_WithProcess::ReadDevicePosition(int nCanID, int nChannel, __int64& nPosition) {
    unsigned int low = 0, high = 0;
    const int base = nChannel * 256;
    // Each channel has its own block of 256 addresses, so channel 1 is read at 0x1D8 and 0x1DC. If
    // either read fails, nPosition is left unchanged.
    if (!ReadTargetReg(nCanID, base + 0xD8, &low, 4) || !ReadTargetReg(nCanID, base + 0xDC, &high, 4)) return 0;
    // The high register's bit 15 is bit 47 of the value; its bits 16..31 are not part of it.
    const unsigned long long raw = (static_cast<unsigned long long>(high & 0xffff) << 32) | low;
    // Shifting up and back down copies bit 47 into the top 16 bits. Low 0xFFFFFFFE with high
    // 0xFFFF gives -2 rather than a large positive number.
    nPosition = static_cast<__int64>(raw << 16) >> 16;
    return 1;
}

int CVovoziVuzodoverServer_WithProcess::RegisterInputIoChannel(int nCanID, int nChannel, int, int, int) {
    CAutoLock<CMyLeanPiLock> lock(&m_hInputLock);
    m_cInputs.insert(std::make_pair(nCanID, nChannel));
    return 1;
}

int CVovoziVuzodoverServer_WithProcess::SetDeviceOutputPin(int nCanID, int nChannel, int nPin, BYTE nValue) {
    CAutoLock<CMyLeanPiLock> lock(&m_hOutputLock);
    const auto key = std::make_pair(nCanID, nChannel);
    auto it = m_cOutputWords.find(key);
    const bool isNew = it == m_cOutputWords.end();
    const unsigned long long old = isNew ? 0 : it->second;
    const unsigned long long bit = 1ull << (static_cast<unsigned>(nPin) % 64);
    const unsigned long long word = nValue ? (old | bit) : (old & ~bit);
    // The first use of a channel is marked even when its word stays 0, so the device gets a
    // starting state. After that only a real change counts: with word 8, setting pin 3 again
    // queues nothing, and clearing it gives word 0.
    if (isNew || word != old) {
        m_cOutputWords[key] = word;
        bool marked = false;
        // A channel is listed once per cycle however many of its pins change, which is what keeps
        // it to one output record.
        for (const auto& c : m_cChanged) marked = marked || c == key;
        if (!marked) m_cChanged.push_back(key);
    }
    return 1;
}

int CVovoziVuzodoverServer_WithProcess::OnSendGeneralData(int nCanID, int nChannel, const void* pBytes, int n) {
    // Six bytes is the most a short pack carries here; the record's 8-byte buffer relies on this
    // bound too.
    MY_ASSERT(n >= 1 && n <= 6, AFormat("general-data pack of %d bytes", n).c_str());
    SYN_OUT_DATA_STRUCT rec;
    rec.nTick = GetTaskData();
    rec.nKind = 2;
    rec.nCanID = nCanID;
    rec.nChannel = nChannel;
    rec.nLength = n;
    std::memcpy(rec.data, pBytes, static_cast<size_t>(n));
    AppendRecord(rec);
    return 1;
}

double CVovoziVuzodoverServer_WithProcess::GetAxisOutputPos(int nAxis) {
    CAutoLock<CMyLeanPiLock> lock(&m_hSendLock);
    // Shares the lock SendGroup holds for a whole group, so a caller may wait for that send to
    // end. An axis out of range reads 0.0, as does one with no position sent yet.
    return nAxis >= 0 && nAxis < static_cast<int>(m_cLastSentPos.size()) ? m_cLastSentPos[nAxis] : 0.0;
}

int CVovoziVuzodoverServer_WithProcess::GetGroupCount() {
    CAutoLock<CMyLeanPiLock> lock(&m_hFifoLock);
    return static_cast<int>(m_cFifo.size());
}

void CVovoziVuzodoverServer_WithProcess::C_OnSendAndRecvDataFromDeviceNet(__int64 nCurTick, __int64 nProcessTick,
                                                                         const std::function<void(int)>& runChain) {
    // Cleared before any early return, so the watchdog sees that the loop still calls this step
    // even when no cycle is run.
    m_cServerMainTaskCallCount = 0;
    m_nCurm_hSymSendDataGroupFifoPos = 4;
    const __int64 lag = nCurTick - nProcessTick;
    // The timer restarts only at a lag of 0 or 1. Lags from 2 to 79 still run a cycle but let it
    // go on counting. At 80 or more the step is given up once over 1000 ms have passed since the
    // loop was last caught up: lag 90 after 400 ms still runs, after 1200 ms it does not.
    if (lag < kLagCycles) {
        // Caught up: the cycle being processed is the current one (the main
        // loop runs cycle n while the clock is within period n + 1).
        if (lag <= 1) {
            m_nCurm_hSymSendDataGroupFifoPos = 6;
            m_fLagStartMs = m_cClock();
        }
    } else if (m_cClock() - m_fLagStartMs > 1000.0) {
        m_nCurm_hSymSendDataGroupFifoPos = 5;
        m_bResync = 1;
        return;
    }
    m_nCurm_hSymSendDataGroupFifoPos = 7;
    if (m_bResync) {
        CAutoLock<CMyLeanPiLock> lock(&m_hFifoLock);
        m_cFifo.clear();
    }
    // With 50 groups waiting the cycle count and time tick stand still as well, so controller time
    // advances only with cycles that produce a group.
    if (GetGroupCount() < kMaxGroupsAhead) {
        m_nCurm_hSymSendDataGroupFifoPos = 8;
        AddCycle();
        AddTimeTick();
        runChain(GetThreadCount() + 1);
        m_nCurm_hSymSendDataGroupFifoPos = 31;
        // Must follow runChain, whose fibers append the records this group takes. The group gets
        // nProcessTick, the value the sender later matches.
        AppendSynCanDataPackToFifo(nProcessTick);
    }
    m_nCurm_hSymSendDataGroupFifoPos = 29;
}

int CVovoziVuzodoverServer_WithProcess::C_MainCalculationTaskStep() {
    // The counter is atomic because the device step zeroes it from another thread. The 5001st call
    // without a device step in between raises the report.
    const int count = ++m_cServerMainTaskCallCount;
    MY_ASSERT(count <= kWatchdogSteps,
              AFormat("超时 m_cServerMainTaskCallCount > 5000 : %d , m_nCurm_hSymSendDataGroupFifoPos = %d , VERSION:%d",
                      count, m_nCurm_hSymSendDataGroupFifoPos.load(), 2022010501)
                  .c_str());
    return count;
}

void CVovoziVuzodoverServer_WithProcess::AppendSynCanDataPackToFifo(__int64 nTick) {
    // Held to the end so that whole groups enter the FIFO in the order they are closed; the sender
    // looks only at the front group's tick.
    CAutoLock<CMyLeanPiLock> group(&m_hGroupLock);
    SymSendDataGroupFifoDataStruct g;
    g.nTick = nTick;
    // The next cycle's records go to the list of a group already sent.
    std::vector<SYN_OUT_DATA_STRUCT> next;
    {
        CAutoLock<CMyLeanPiLock> fifo(&m_hFifoLock);
        if (!m_cSpareRecords.empty()) {
            next.swap(m_cSpareRecords.back());
            m_cSpareRecords.pop_back();
        }
    }
    {
        // Held from adding the output words until the lists are swapped, so a record appended by
        // another thread falls wholly into this group or the next.
        CAutoLock<CMyLeanPiLock> records(&m_hRecordLock);
        {
            CAutoLock<CMyLeanPiLock> outputs(&m_hOutputLock);
            // Words are read at the close of the cycle, so a pin set and cleared again within it
            // sends one record with the final state. These records follow the positions and
            // general-data packs.
            for (const auto& key : m_cChanged) {
                SYN_OUT_DATA_STRUCT rec;
                rec.nTick = GetTaskData();
                rec.nKind = 1;
                rec.nCanID = key.first;
                rec.nChannel = key.second;
                rec.nLength = 6;
                const unsigned long long word = m_cOutputWords[key];
                std::memcpy(rec.data, &word, 8);
                m_cRecords.push_back(rec);
            }
            m_cChanged.clear();
        }
        // After this swap m_cRecords is empty; the next one gives it a used list's capacity, or a
        // fresh vector when no spare was waiting.
        g.records.swap(m_cRecords);
        m_cRecords.swap(next);
    }
    CAutoLock<CMyLeanPiLock> fifo(&m_hFifoLock);
    m_cFifo.push_back(std::move(g));
}

int CVovoziVuzodoverServer_WithProcess::SendCanDataOfTargetCanGroupStep(__int64 nTick) {
    SymSendDataGroupFifoDataStruct g;
    m_nCurm_hSymSendDataGroupFifoPos = 11;
    {
        CAutoLock<CMyLeanPiLock> fifo(&m_hFifoLock);
        MY_ASSERT(m_cFifo.size() < 1000, "sync FIFO holds 1000 groups");
        if (m_cFifo.empty()) return 1;
        // Groups must be fetched tick by tick: a front group older than the requested tick means
        // one was passed over.
        MY_ASSERT(m_cFifo.front().nTick >= nTick,
                  AFormat("sync group of tick %lld older than tick %lld", static_cast<long long>(m_cFifo.front().nTick),
                          static_cast<long long>(nTick))
                      .c_str());
        if (m_cFifo.front().nTick > nTick) return 2;
        // Taken out under the FIFO lock but sent after its release, so a slow card does not hold
        // up the closing of the next group.
        g = std::move(m_cFifo.front());
        m_cFifo.erase(m_cFifo.begin());
    }
    m_nCurm_hSymSendDataGroupFifoPos = 16;
    SendGroup(g);
    // clear() keeps the capacity, which is the reason for handing the list back as a spare.
    g.records.clear();
    CAutoLock<CMyLeanPiLock> fifo(&m_hFifoLock);
    m_cSpareRecords.push_back(std::move(g.records));
    return 0;
}

void CVovoziVuzodoverServer_WithProcess::SendGroup(const SymSendDataGroupFifoDataStruct& g) {
    CAutoLock<CMyLeanPiLock> send(&m_hSendLock);
    std::memset(m_cSentTo, 0, sizeof(m_cSentTo));
    for (const SYN_OUT_DATA_STRUCT& rec : g.records) {
        m_cSentTo[rec.nCanID & 0xff] = 1;
        // A refused pack raises the controller error only if none is pending, and the loop goes on
        // with the remaining records.
        if (!SendShortPack(rec.nCanID, static_cast<BYTE>(rec.nChannel), rec.data, static_cast<BYTE>(rec.nLength)) &&
            !BeControlerError())
            ControlerError(WFormat(u"服务端在一个周期内发送过多的短包到设备端, 短包发送到 nCanID:%d, nChannel: %d, 请检查 "
                                   u"OUTPUT_DATA 或者 OUTPUT_DATA_R 指令是否在一个周期内过多的执行",
                                   rec.nCanID, rec.nChannel)
                               .c_str());
        if (rec.nKind == 0) {
            MY_ASSERT(rec.nAxisID >= 0 && rec.nAxisID < static_cast<int>(m_cLastSentPos.size()),
                      AFormat("axis %d of a position record", rec.nAxisID).c_str());
            m_cLastSentPos[rec.nAxisID] = rec.fPosition;
        }
    }
}

void CVovoziVuzodoverServer_WithProcess::C_OnRecvChannelData(int nCanID, int nChannel, __int64 nData, int nLen,
                                                            int nFlag) {
    // The lookup result is copied out so that the input lock is free again before the handlers
    // below run.
    bool input;
    {
        CAutoLock<CMyLeanPiLock> lock(&m_hInputLock);
        input = m_cInputs.count(std::make_pair(nCanID, nChannel)) > 0;
    }
    // A device's pack longer than 6 bytes is not a channel pack: dropped.
    if (nLen < 0 || nLen > 6) return;
    unsigned char bytes[8] = {};
    // The rest of bytes stays zero, so a short pack gives a clean word: nData 0x11223344 with nLen
    // 2 yields 0x3344.
    std::memcpy(bytes, &nData, static_cast<size_t>(nLen));
    if (input && nFlag == 0) {
        unsigned long long word = 0;
        std::memcpy(&word, bytes, 8);
        // The input map is updated even during a controller error; only the general data receiver
        // is cut off then.
        C_OnRecvInIoData(nCanID, nChannel, word, 0);
        if (!BeControlerError()) SaveDataToFifo(nCanID, 0, nChannel, bytes, nLen);
        return;
    }
    // Reached by channels not registered as inputs, and by input channels whose pack has a nonzero
    // flag.
    if (!BeControlerError()) SaveDataToFifo(nCanID, nFlag, nChannel, bytes, nLen);
}
