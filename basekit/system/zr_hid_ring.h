// CHidReportRing: the queue of input reports between a HID channel's reader
// thread and the thread that calls Read.
//
// The kernel keeps only a short queue per handle; a reader thread drains it
// into this ring as reports arrive, so reports between two reads are kept (up
// to the capacity; when full, the oldest gives way). Storage is allocated once
// at construction: pushing and popping never allocate.
//
// Thread safety: any number of threads may call every member.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/win/wintypes.h"

class CHidReportRing {
public:
    // A ring of capacity reports of at most reportLen bytes each (both > 0).
    CHidReportRing(int capacity, int reportLen);

    // Stores a report of bytes bytes (cut to reportLen). Returns 1, or 0 when
    // the ring was full and its oldest report was dropped to make room.
    int Push(const BYTE* report, int bytes);
    // Marks the source as failed with error (nonzero): reports already queued
    // are still delivered, then Pop fails with error.
    void SetError(DWORD error);
    // Makes a waiting Pop and every later one fail with cancelError at once.
    void Cancel(DWORD cancelError);

    // Takes the oldest report into report (capacity bytes), waiting at most
    // timeoutMs. Returns its byte count (at most capacity), 0 when none came
    // in time, -1 after Cancel or once the queue is empty after SetError
    // (error then set).
    int Pop(BYTE* report, int capacity, DWORD timeoutMs, DWORD& error);

    int GetCount();

private:
    const int m_nCapacity;
    const int m_nReportLen;
    std::vector<BYTE> m_aData;  // m_nCapacity slots of m_nReportLen bytes
    std::vector<int> m_aLen;    // bytes held by each slot
    int m_nHead = 0;            // oldest slot
    int m_nCount = 0;           // slots in use
    DWORD m_nError = 0;         // nonzero: the source failed
    DWORD m_nCancel = 0;        // nonzero: cancelled with this error
    std::mutex m_mx;
    std::condition_variable m_cv;
};
