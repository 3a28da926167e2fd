// CClusterTester_DispState: a small live window showing the progress of work
// spread over many hosts or workers.
//
// One list row per host or worker with a status text and an order key; the
// selection follows the row with the smallest key compared as unsigned, so
// rows at work carry their own index and finished rows -1. A check-in text
// lists the indices of the jobs running now ("CheckIn(n):a,b,..."), rebuilt
// on a worker of its own and written to the drive-Z file
// "z:\CClusterTester_DispState.txt" (CMyFileCopy::DriveZPath), whose path is
// the text's label.
//
// Threads: SetMsg and CheckInIndex may be called from any thread; both take
// the window's lock for their whole update, which the window thread takes
// while redrawing (every 100 ms). Before Init, SetMsg does nothing.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "basekit/threads/forkrun_queue.h"

class CClusterTester_DispState {
public:
    CClusterTester_DispState();
    // Closes the window and waits for a running rebuild of the check-in text.
    ~CClusterTester_DispState();
    CClusterTester_DispState(const CClusterTester_DispState&) = delete;
    CClusterTester_DispState& operator=(const CClusterTester_DispState&) = delete;

    // Shows the window with rowCount rows "-" (keys -1, no selection) below
    // the label total; an empty title gives the file name of the module
    // holding this code, "-" and a process-wide counter that every Init
    // increments. Returns 1 once the window exists.
    int Init(int total, int rowCount, const CMyStringW& title);
    // Row row shows text and orders by key; the selection moves to the row
    // of the smallest key (unsigned; equal keys by row). 1; nothing before Init.
    int SetMsg(int row, int key, const CMyStringW& text);
    // checkIn 1 adds index to the running set, otherwise removes one entry of
    // it (an index that is not in raises the assertion report); the text is
    // rebuilt afterwards. 1.
    int CheckInIndex(int index, int checkIn);
    // The rebuild job: the check-in text of the set, stored and written to the file.
    static void UpdateCheckInText(C_OOE_Ctrl& ctrl, CClusterTester_DispState* display);
    // The check-in text of a sorted set: lines of at most 120 characters,
    // no item split.
    static CMyStringW CheckInText(const CMyArray<int>& indices);
    // 1 while the window exists.
    int IsDlgCreated();
    // Closes the window, waits for it and empties the check-in text.
    void Close();
    // The file the check-in text goes to.
    static CMyStringW CheckInFilePath();
    // The file name (with extension) of the module holding this code.
    static CMyStringW ModuleFileName();

    int m_bCreated = 0;
    CParameterActiveInOutDlg m_cDlg;
    int m_nCurSel = -1;
    CSmartPointer<CMyArray<CMyStringW>, 0> m_pcRowMsg;
    CMyArray<int> m_gcRowKey;
    CForkRun_Queue m_cForkRun;
    CMyArray<int> m_gcCheckIn;
    CMyStringW m_strCheckIn;
};
