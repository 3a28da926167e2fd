// CAutoMalloc: the reply memory of calls sent through the remote-call host
// library.
//
// Before a send the sending thread registers a call record (AddCallData).
// During the send the host library asks AllocMem, on that same thread and
// once, for the reply's bytes; the memory lies in the thread's record. After
// the send RecvMem moves the reply into the caller's buffer and removes the
// record. Records are found by the calling thread's id, so several threads
// sending at once keep their replies apart; every lookup takes the thread's
// first record, so a thread has one send outstanding at a time.
//
// A send that brings no reply leaves its record behind; DropCallData removes
// it, so the thread's next send starts clean.
//
// The call lock guards only the list; it is never held when a report is
// raised, so a failed send leaves every other thread able to send.
#pragma once

#include "basekit/buffers/buffer.h"

class CAutoMalloc {
public:
    struct tCallData {
        int nAllocated = 0;  // 1 once the reply memory was handed out
        int nThreadID = 0;   // the kernel id of the registering thread
        CBuffer cReply;      // the reply memory; empty until allocated
    };

    // Registers a new record for the calling thread.
    static void AddCallData();
    static void PreAlloc() { AddCallData(); }
    // The allocator handed to the host library: size bytes in the calling
    // thread's first record. A second allocation for one record, or a size
    // above 0 on a thread without a record, raises the report; without a
    // record a size of 0 or less gives null.
    static void* AllocMem(int size);
    // Moves the reply of the calling thread's first record into out and
    // removes the record: 1. 0 when the thread has no record. A record whose
    // memory was never handed out raises the report. reply is not consulted.
    static int RecvMem(void* reply, CBuffer& out);
    // Removes the calling thread's first record, if any (a send without a
    // reply): 1 when one was removed.
    static int DropCallData();
    // Records in the call list (tests, diagnostics).
    static int GetCallDataCount();
};
