// The axis position sender map; see axispositionsendermap.h.
#include "pulsehost/engine/maps/axispositionsendermap.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/maps/mapqueueworker.h"

namespace {
// The largest set-point step of one period, per second of period: 1000 × 2^36.
constexpr double kOverSpeedPerSecond = 68719476736000.0;
}  // namespace

CAxisPositionSenderMap::CAxisPositionSenderMap() {
    const int axes = GetEngineConfig().nLogicalAxisCount;
    m_cAddress.SetArraySize(axes);
    m_cLastSent.SetArraySize(axes);
    m_cPosSeen.SetArraySize(axes);
    for (int i = 0; i < axes; ++i) {
        m_cAddress[i] = sAddressStruct{};
        m_cLastSent[i] = 0;
        m_cPosSeen[i] = 0;
    }
    m_pWorker = std::make_unique<CMapQueueWorker>([this](int, int nTaskID, void*) { OnBindTask(nTaskID); });
}

CAxisPositionSenderMap::~CAxisPositionSenderMap() { ReleaseAxisMapWorker(); }

void CAxisPositionSenderMap::ReleaseAxisMapWorker() { m_pWorker->Release(); }

int CAxisPositionSenderMap::BeAxisMapWorkerBusy() {
    return m_pWorker->BeAtLeaseOneDelayTaskInProcess() || m_pWorker->GetDelayProcessFifoCount(0) > 0 ? 1 : 0;
}

void CAxisPositionSenderMap::CheckAxis(int nAxisLogID) const {
    MY_ASSERT(nAxisLogID >= 0 && nAxisLogID < m_cAddress.GetSize(),
              AFormat("logical axis %d outside 0..%d", nAxisLogID, static_cast<int>(m_cAddress.GetSize()) - 1).c_str());
}

int CAxisPositionSenderMap::SetAxisLogID2AddressMap(int nAxisLogID, int nCanID, int nChannel, double, int nRequester,
                                                    int& nResult) {
    CheckAxis(nAxisLogID);
    // The worker writes the result and the axis record before its task ends;
    // nothing is read back while it runs.
    if (m_pWorker->BeAtLeaseOneDelayTaskInProcess()) return 0;
    CAutoLock<CMyLeanPiLock> hold(&m_hRequest);
    if (m_bReqDropped) {
        // Nobody collects a dropped request: its task has ended, so the map is free.
        m_bReqDropped = 0;
        m_nRequester = -1;
    }
    if (m_nRequester == -1) {
        m_nReqAxis = nAxisLogID;
        m_nReqCanID = nCanID;
        m_nReqChannel = nChannel;
        m_nRequester = nRequester;
        const int queued = m_pWorker->AddNewDelayProcess(0, 0, 1, nullptr);
        MY_ASSERT(queued, "the axis binding task was refused");
        if (m_pProcess) m_pProcess->SetCheckDisconnectCanID(nCanID);
        return 0;
    }
    if (m_nRequester == nRequester) {
        nResult = m_nReqResult;
        m_nRequester = -1;
        return 1;
    }
    return 0;
}

void CAxisPositionSenderMap::DropAxisMapRequest(int nRequester) {
    CAutoLock<CMyLeanPiLock> hold(&m_hRequest);
    if (m_nRequester == nRequester && nRequester != -1) m_bReqDropped = 1;
}

void CAxisPositionSenderMap::OnBindTask(int) {
    const int axis = m_nReqAxis;
    // Refusals leave every record as it was; the requester reports them.
    if (m_pAxis && m_pAxis->beAxisBindReg(axis)) {
        m_nReqResult = kBindAxisVirtual;
        return;
    }
    const std::pair<int, int> key(m_nReqCanID, m_nReqChannel);
    {
        CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
        if (m_cAddress[axis].bMapped) {
            m_nReqResult = kBindAxisTaken;
            return;
        }
        if (m_cChannelIndex.count(key)) {
            m_nReqResult = kBindChannelTaken;
            return;
        }
        int entry;
        if (m_cFreeEntries.GetSize() > 0) {
            entry = m_cFreeEntries.GetEndData();
            m_cFreeEntries.SetArraySize(m_cFreeEntries.GetSize() - 1);
        } else {
            entry = m_nNextEntry++;
        }
        m_cChannelIndex[key] = entry;
    }
    if (m_pProcess) m_pProcess->ClaimOutputChannel(m_nReqCanID, m_nReqChannel, u"SET_AXIS_MAP");
    __int64 position = 0;
    const int read = ReadDevicePosition(m_nReqCanID, m_nReqChannel, position);
    CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
    sAddressStruct& rec = m_cAddress[axis];
    if (read) {
        rec.nStartBasis = position;
        m_nReqResult = kBindDone;
        rec.nCanID = m_nReqCanID;
        rec.nChannel = m_nReqChannel;
        rec.bMapped = 1;
    } else {
        // The axis stays unbound; its channel stays taken (a retry reports error 2).
        rec.nStartBasis = 0;
        m_nReqResult = kBindUnreadable;
    }
}

void CAxisPositionSenderMap::DisConnectAxisLogID2AddressMap(int nAxisLogID) {
    CheckAxis(nAxisLogID);
    if (m_pAxis && m_pAxis->beAxisBindReg(nAxisLogID)) {
        m_pAxis->SetAxisVirtualBind2Reg(nAxisLogID, -1, -1, 0);
        return;
    }
    CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
    sAddressStruct& rec = m_cAddress[nAxisLogID];
    if (!rec.bMapped) {
        hold.Unlock();  // the report throws
        MY_ASSERT(false, AFormat("axis %d is neither bound to a drive nor to a register", nAxisLogID).c_str());
    }
    auto it = m_cChannelIndex.find(std::make_pair(rec.nCanID, rec.nChannel));
    if (it != m_cChannelIndex.end()) {
        const int entry = it->second;
        m_cChannelIndex.erase(it);
        m_cFreeEntries.Add(entry);
    }
    rec.bMapped = 0;
}

int CAxisPositionSenderMap::SendPositionDataToAxis(int nAxisLogID, __int64 nDevicePos, double fLogicalPos) {
    CheckAxis(nAxisLogID);
    if (!m_cPosSeen[nAxisLogID]) {
        m_cLastSent[nAxisLogID] = nDevicePos;
        m_cPosSeen[nAxisLogID] = 1;
    }
    const double limit = GetEngineConfig().fControlPeriod * kOverSpeedPerSecond;
    // In double: two positions near the ends of the int64 range differ by more than it holds.
    const double step = static_cast<double>(nDevicePos) - static_cast<double>(m_cLastSent[nAxisLogID]);
    if ((step > limit || step < -limit) && m_pProcess)
        m_pProcess->ReportErrorMsg(
            WFormat(u"发现逻辑ID为 %d 的轴超速度，这个错误可能使软件导致，也可能是速度过高导致，请降低运动的速度设置在试试",
                    nAxisLogID)
                .c_str(),
            -1, -1, 0);
    m_cLastSent[nAxisLogID] = nDevicePos;
    sAddressStruct rec;
    {
        CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
        rec = m_cAddress[nAxisLogID];
    }
    if (!rec.bMapped) return 1;
    return SendPositionToDevice(nAxisLogID, rec.nCanID, rec.nChannel, nDevicePos + rec.nStartBasis, fLogicalPos);
}

int CAxisPositionSenderMap::beAxisMapHardware(int nAxisLogID) {
    CheckAxis(nAxisLogID);
    CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
    return m_cAddress[nAxisLogID].bMapped;
}

__int64 CAxisPositionSenderMap::GetStartBasisOutputPos(int nAxisLogID) {
    CheckAxis(nAxisLogID);
    CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
    return m_cAddress[nAxisLogID].nStartBasis;
}

void CAxisPositionSenderMap::GetMapAxisList(CMyArray<int>& ids, CMyArray<int>& canIDs, CMyArray<int>& channels,
                                            int& n) {
    n = 0;
    CAutoLock<CMyLeanPiLock> hold(&m_hRecords);
    for (int axis = 0; axis < m_cAddress.GetSize(); ++axis) {
        const sAddressStruct& rec = m_cAddress[axis];
        if (!rec.bMapped) continue;
        // A caller that passes empty arrays gets them grown to the count, so
        // it can append further axes behind the mapped ones.
        if (n >= ids.GetSize()) ids.SetArraySize(n + 1);
        if (n >= canIDs.GetSize()) canIDs.SetArraySize(n + 1);
        if (n >= channels.GetSize()) channels.SetArraySize(n + 1);
        ids[n] = axis;
        canIDs[n] = rec.nCanID;
        channels[n] = rec.nChannel;
        ++n;
    }
}
