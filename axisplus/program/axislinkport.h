// The one way AxisPlus reaches AxisLink: a table of entry points with the
// flat functions' own names and signatures.
//
// Every instruction and service that the program builders emit goes through
// AxisLinkPort(). By default that is the library's binding to AxisLink's flat
// exports (namespace ZR_Controler, the global controller). A test installs
// another port for the length of a scope (CAxisLinkPortScope): the scripted
// controller double, or a port bound to an object of AxisLink's exported
// class that talks to a PulseHost of the test's own. The entry points are
// expanded from the very tables the flat interface is expanded from, so a
// name or a parameter cannot drift.
#pragma once

#include <atomic>

#include "axislink/client/builders/motioncodeprocessfunpack.h"  // ZR_INS_UNPAREN
#include "platform/win/wintypes.h"

class CAxisLinkPort {
public:
    CAxisLinkPort() = default;
    CAxisLinkPort(const CAxisLinkPort&) = delete;
    CAxisLinkPort& operator=(const CAxisLinkPort&) = delete;
    virtual ~CAxisLinkPort();

    // ---- the hand-declared functions of the flat interface ----
    virtual void InitDevice_PC_Local_Controler(int bStartServer, LPWSTR pServerFolder);
    virtual void SetConnectServerSendBufferEnable(int bInsBufferEnable);
    virtual int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup,
                                                int& nInterpolationAxisCount, int& nPhysicAxisCount, int& nAxisCount,
                                                int& nThreadCount, int& nThreadRegCount, int& nGlobalRegCount,
                                                int& nMaxCanIDSupport, int& nControlerFreq, int& nOutLineSlotCount);
    virtual void GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion);
    virtual int GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize);

    // ---- services ----
#define ZR_SVC_FIFO(ret, name, params, names)
#define ZR_SVC(ret, name, params, names) virtual ret name params;
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO

    virtual void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot);
    virtual void TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs,
                                                int nUserDefineLineID, int bSeamlessConnectNextInterpolationIns);

    // ---- instructions ----
#define ZR_INS_FIXED(name, op, len, params, args, names) virtual void name(int iThreadID, ZR_INS_UNPAREN params);
#define ZR_INS_EMPTY(name, op) virtual void name(int iThreadID);
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, args) virtual void name(int iThreadID, ZR_INS_UNPAREN params);
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED
};

// The port in force: the installed one, else the binding to the flat exports.
CAxisLinkPort& AxisLinkPort();

// Installs port for the life of the scope; the previous port comes back at
// its end. Scopes nest; they are meant for tests, set up before the threads
// that emit start and ended after they are joined.
class CAxisLinkPortScope {
public:
    explicit CAxisLinkPortScope(CAxisLinkPort& port);
    ~CAxisLinkPortScope();
    CAxisLinkPortScope(const CAxisLinkPortScope&) = delete;
    CAxisLinkPortScope& operator=(const CAxisLinkPortScope&) = delete;

private:
    CAxisLinkPort* m_pPrevious;
};
