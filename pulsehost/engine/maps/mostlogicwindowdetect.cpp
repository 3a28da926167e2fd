// The input debounce filter; see mostlogicwindowdetect.h.
#include "pulsehost/engine/maps/mostlogicwindowdetect.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"

// Indexes these four arrays by input id, while m_cIDs starts empty, so no input is filtered until
// SetFilterWindowSize lists it.
CMostLogicWindowDetect::CMostLogicWindowDetect(int nIDs) {
    for (CMyArray<int>* a : {&m_cFiltered, &m_cCounter, &m_cWindow, &m_cRaw}) {
        a->SetArraySize(nIDs);
        for (int i = 0; i < nIDs; ++i) (*a)[i] = 0;
    }
}

void CMostLogicWindowDetect::SetFilterWindowSize(int nIoID, int nWindow) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    MY_ASSERT(nWindow >= 0, AFormat("filter window %d of input %d is negative", nWindow, nIoID).c_str());
    MY_ASSERT(nIoID >= 0 && nIoID < m_cWindow.GetSize(), AFormat("input id %d outside the filter", nIoID).c_str());
    m_cWindow[nIoID] = nWindow;
    // The scan runs over the whole list instead of stopping at the first match, so an id listed
    // twice is caught; a duplicate would move its counter twice per tick.
    int found = -1;
    for (int i = 0; i < m_cIDs.GetSize(); ++i) {
        if (m_cIDs[i] != nIoID) continue;
        MY_ASSERT(found == -1, AFormat("input %d listed twice in the filter", nIoID).c_str());
        found = i;
    }
    // Changing one non-zero window to another leaves the list alone, so the id keeps its place in
    // the tick order.
    if (nWindow == 0) {
        if (found >= 0) m_cIDs.RemoveData(found, 1);
    } else if (found < 0) {
        m_cIDs.Add(nIoID);
    }
}

int CMostLogicWindowDetect::GetWindow(int nIoID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_cWindow[nIoID];
}

void CMostLogicWindowDetect::C_PeriodTickCount() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    for (int i = 0; i < m_cIDs.GetSize(); ++i) {
        const int id = m_cIDs[i];
        int& counter = m_cCounter[id];
        const int window = m_cWindow[id];
        MY_ASSERT(window >= 1, AFormat("filtered input %d has window %d", id, window).c_str());
        // The step is tested before it is taken: a counter at a window of
        // INT_MAX must not wrap past it under a steady input.
        if (m_cRaw[id]) {
            // With window 2 and counter 0, raw 1 gives 1, then 2, and the third tick sets the
            // state. A counter left at 5 by a larger window is pulled back to 2 here.
            if (counter >= window) {
                counter = window;
                m_cFiltered[id] = 1;
            } else {
                ++counter;
            }
        } else if (counter <= 0) {
            counter = 0;
            m_cFiltered[id] = 0;
        } else {
            --counter;
        }
    }
}
