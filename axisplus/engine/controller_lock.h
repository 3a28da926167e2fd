// CControllerLock: the PC owns the controller for the life of the scope.
//
// The looping program on the scan thread grants the lock flag (register 8)
// on request (registers 9 and 10) and does not clear other threads'
// buffers while the flag is taken. The scope also makes everything this OS
// thread appends to the given controller thread one atomic run. One OS
// thread of the process holds the lock at a time; scopes nested on that
// thread only count. Without buffer sync there is no loop to exclude: the
// scope takes the process-wide section and the atomic section only and
// writes no register. docs/arch/axisplus-engine.md.
#pragma once

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"

class ZR_VovoziVuzodoverExtend_Client_Internal::CControllerLock {
public:
    // Returns once the lock is held. When the loop does not grant it (a
    // failed register access, or no loop serving requests within the
    // bound), the report leaves the constructor with the process-wide
    // section free, the atomic section ended and the count unchanged.
    CControllerLock(ZR_VovoziVuzodoverExtend_Client_Internal& engine, int iThread);
    // Unlock, then the end of the atomic section (which sends what it buffered).
    ~CControllerLock() noexcept(false);
    CControllerLock(const CControllerLock&) = delete;  // one release per hold
    CControllerLock& operator=(const CControllerLock&) = delete;

    // Sends the instructions buffered so far without ending the scope.
    void FlushCmd() { m_cAtom.FlushCmd(); }
    // Gives the hold back (the outermost hold releases register 8); once.
    // Releasing more often than taking raises the report.
    void Unlock();

    // The holds of the process (test seam).
    static int NestingCountForTest();

private:
    ZR_VovoziVuzodoverExtend_Client_Internal& m_rEngine;
    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns m_cAtom;
    bool m_bHeld = false;
};
