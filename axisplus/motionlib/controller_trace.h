// CControllerTrace: the debug trace of controller registers.
//
// A trace point names a register of a controller thread; the reading side
// drains the controller's trace FIFO (data FIFO object 10) of (tag, value)
// pairs and turns them into a text listing, a CSV table or both. A tag is the
// trace marker (the debug-dump access code - 1) plus the message's position
// in the message table counted from 1, so tag - access code is the index.
//
// Trace points are inactive: Trace records nothing and appends nothing, so
// with Trace alone every pair a reader finds names no message. TracePoint is
// the active form a procedure calls on purpose to fill the trace. The FIFO's content and the link
// are outside input: a pair whose tag names no message is dropped (and
// counted in one trace line per reader call), a failed FIFO read is traced
// and the reader returns without writing a file and without touching the
// values still pending, and a file that cannot be written is traced. None of
// them ends the program.
//
// Process-wide state: the message table and the pending values (a value left
// over from an incomplete pair waits for the next call), both under one lock,
// so readers on several threads never decode a pair twice or lose one.
#pragma once

#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"

class CControllerTrace {
public:
    // One trace point.
    struct tMsg {
        int nThread = 0;       // the controller thread
        CMyStringW strLabel;   // the label of the listing line
        int nReg = 0;          // the register id
        int bRowStart = 0;     // 1: starts a new row of the table form
    };

    // The FIFO object the readers drain and the values each reader takes at most.
    static constexpr int kTraceFifo = 10;
    static constexpr int kTextLimit = 10000;
    static constexpr int kTableLimit = 100000;
    // The debug-dump access code; the trace marker is one below it.
    static constexpr int kDumpAccessCode = 31562407;

    // Trace points are inactive: records nothing, appends no instruction and
    // returns 0 (the number of instructions appended, which callers book).
    static int Trace(int thread, const WCHAR* label, int reg, int rowStart);
    // An active trace point, for procedures that want the trace filled: adds
    // the message to the table and appends to the thread the two
    // instructions that put (tag, register value) into the trace FIFO each
    // time the thread passes them. Returns 2, the instructions appended.
    static int TracePoint(int thread, const WCHAR* label, int reg, int rowStart);
    // Drains up to 10,000 values, writes the listing to path (UTF-16LE with
    // FF FE) and shows it in a message box (above 50 pairs a short note with
    // the path instead).
    static void TraceDisp(const WCHAR* path);
    // Drains up to 100,000 values and writes the table form as a CSV file:
    // 1 written, 0 otherwise (failed read, file not written).
    static int TraceMatx(const WCHAR* path);
    // Drains up to 10,000 values and produces both forms; a null path skips
    // that form.
    static void TraceExport(const WCHAR* textPath, const WCHAR* csvPath);

    // Internal test seam (not used by the library, not exported): adds a
    // message at the end of the table and returns its index.
    static int AddMessageForTest(const tMsg& msg);
    // Internal test seam: the number of messages and of pending values.
    static int MessageCountForTest();
    static int PendingCountForTest();
    // Internal test seam: empties the message table and the pending values.
    static void ClearForTest();
};
