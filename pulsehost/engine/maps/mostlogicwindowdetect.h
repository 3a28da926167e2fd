// CMostLogicWindowDetect: the debounce filter of a controller's digital
// inputs. The input map writes each input's raw state; once per card step
// C_PeriodTickCount moves a counter per filtered input up (raw 1) or down
// (raw 0) within [0, window]: above the window the filtered state becomes 1,
// below 0 it becomes 0. A window of n thus delays a clean edge by n + 1 steps.
// Inputs with window 0 are not filtered: their filtered state follows the raw
// state where it is written. Arrays are indexed by input IO id.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"

class CMostLogicWindowDetect {
public:
    // nIDs: the number of input ids (8,096 for the input map); all zero.
    explicit CMostLogicWindowDetect(int nIDs);

    // Sets the window of nIoID (requires window >= 0 and a valid id): 0 stops
    // filtering the id, 1 or more starts (counter and state are kept).
    void SetFilterWindowSize(int nIoID, int nWindow);
    // One filter step for every filtered id, in the order they were added.
    void C_PeriodTickCount();

    int GetWindow(int nIoID);
    // The lock guarding all arrays; the input map takes it while it writes.
    CMyCriticalSection& Lock() { return m_hLock; }

    CMyArray<int> m_cFiltered;  // 0 or 1 per id
    CMyArray<int> m_cCounter;   // in [0, window]
    CMyArray<int> m_cIDs;       // ids with window >= 1, no duplicates
    CMyArray<int> m_cWindow;    // per id; 0 = unfiltered
    CMyArray<int> m_cRaw;       // latest unfiltered state per id

private:
    CMyCriticalSection m_hLock;
};
