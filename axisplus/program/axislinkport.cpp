/*
 * Forwards each virtual entry point of CAxisLinkPort to the function of the same name in namespace
 * ZR_Controler, and decides which port AxisLinkPort() hands out. Some forwarders are written by
 * hand, the rest are expanded from .inc tables that the class declaration expands too, so both
 * places must cover the same rows. The choice of port rests on one atomic pointer, which a
 * CAxisLinkPortScope swaps and AxisLinkPort() reads on each call.
 */
#include "axisplus/program/axislinkport.h"

#include "axislink/client/interface/flat/axislink_flat.h"

namespace {
// Null means that no scope is alive and the flat binding is in force. The pointer does not own the
// port.
std::atomic<CAxisLinkPort*> g_pInstalledPort{nullptr};
}

CAxisLinkPort::~CAxisLinkPort() = default;

void CAxisLinkPort::InitDevice_PC_Local_Controler(int bStartServer, LPWSTR pServerFolder) {
    // The namespace qualifier matters in these forwarders: an unqualified name would find the
    // member itself and recurse without end.
    ZR_Controler::InitDevice_PC_Local_Controler(bStartServer, pServerFolder);
}
void CAxisLinkPort::SetConnectServerSendBufferEnable(int bInsBufferEnable) {
    ZR_Controler::SetConnectServerSendBufferEnable(bInsBufferEnable);
}
int CAxisLinkPort::GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup,
                                                   int& nInterpolationAxisCount, int& nPhysicAxisCount,
                                                   int& nAxisCount, int& nThreadCount, int& nThreadRegCount,
                                                   int& nGlobalRegCount, int& nMaxCanIDSupport, int& nControlerFreq,
                                                   int& nOutLineSlotCount) {
    return ZR_Controler::GetControlServerSupportProperty(nLogicControler, nInterpolationGroup, nInterpolationAxisCount,
                                                         nPhysicAxisCount, nAxisCount, nThreadCount, nThreadRegCount,
                                                         nGlobalRegCount, nMaxCanIDSupport, nControlerFreq,
                                                         nOutLineSlotCount);
}
void CAxisLinkPort::GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion) {
    ZR_Controler::GetControlServerVersionNum(nServerVersion, nSlaverVersion);
}
int CAxisLinkPort::GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize) {
    return ZR_Controler::GetDataFromFifoObjectBatch(nFifoResourceID, pRetDataBuffer, nInOutDataCountSize);
}

// Rows marked ZR_SVC_FIFO expand to nothing, as in the class declaration, so the table yields no
// member for them.
#define ZR_SVC_FIFO(ret, name, params, names)
#define ZR_SVC(ret, name, params, names) \
    ret CAxisLinkPort::name params { return ZR_Controler::name names; }
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO

void CAxisLinkPort::LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) {
    ZR_Controler::LoadOutLineSlotDataFromBuffer(pbuf, iOutLineSlot);
}
void CAxisLinkPort::TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs,
                                                   int nUserDefineLineID, int bSeamlessConnectNextInterpolationIns) {
    ZR_Controler::TILL_INTERPOLATION_S_AFTER_END(iThreadID, iOutLineSlot, pnUseAxisIDs, nUserDefineLineID,
                                                 bSeamlessConnectNextInterpolationIns);
}

// The table wraps each parameter list in parentheses so that its commas pass as one macro
// argument; ZR_INS_UNPAREN takes them off again.
#define ZR_INS_FIXED(name, op, len, params, args, names)            \
    void CAxisLinkPort::name(int iThreadID, ZR_INS_UNPAREN params) { \
        ZR_Controler::name(iThreadID, ZR_INS_UNPAREN names);         \
    }
#define ZR_INS_EMPTY(name, op) \
    void CAxisLinkPort::name(int iThreadID) { ZR_Controler::name(iThreadID); }
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, args)                            \
    void CAxisLinkPort::name(int iThreadID, ZR_INS_UNPAREN params) { \
        ZR_Controler::name(iThreadID, ZR_INS_UNPAREN args);          \
    }
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED

// The flat binding is built on the first call and lives until the program ends. The acquire load
// pairs with the release in the scope, so a reader that sees a port also sees what was written to
// it before its installation.
CAxisLinkPort& AxisLinkPort() {
    static CAxisLinkPort flat;
    CAxisLinkPort* installed = g_pInstalledPort.load(std::memory_order_acquire);
    return installed ? *installed : flat;
}

CAxisLinkPortScope::CAxisLinkPortScope(CAxisLinkPort& port)
    : m_pPrevious(g_pInstalledPort.exchange(&port, std::memory_order_acq_rel)) {}

// Puts back what was there at construction, null included, so nested scopes must end in reverse
// order.
CAxisLinkPortScope::~CAxisLinkPortScope() { g_pInstalledPort.store(m_pPrevious, std::memory_order_release); }
