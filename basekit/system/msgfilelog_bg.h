// CMsgFileLogWithBackGroundWriteFile: a message log whose writes are queued
// and written by one writer thread shared by the whole process, so callers
// never wait for the disk.
//
// A call copies its bytes into the shared queue and returns; the writer
// writes the queue in batches every 10 ms, entries in the order they were
// published (entries of all logs are mixed in one queue). Nothing queued is
// ever lost or written through a log that no longer exists:
//  - a log's destructor (and InitialFileLog, before it switches files) writes
//    its queued entries first, then closes its file;
//  - the writer, a function-local static, writes what is left when it stops
//    at process end.
#pragma once

#include "basekit/system/tracelog.h"

class CMsgFileLogWithBackGroundWriteFile : public CMsgFileLog {
public:
    // No file open; starts the shared writer thread when it is not running.
    CMsgFileLogWithBackGroundWriteFile();
    // Writes this log's queued entries, then closes the file.
    ~CMsgFileLogWithBackGroundWriteFile();

    // As CMsgFileLog::InitialFileLog, after the queued entries reached the old file.
    int InitialFileLog(const WCHAR* path, bool append);
    // Queues a private copy of the bytes for this log's file. Requires an
    // open file (otherwise the assertion report).
    void LogFile(const void* data, unsigned int bytes);
    // Queues the text converted to narrow (UTF-8) text, without terminator.
    // Requires an open file.
    void LogMsg(const WCHAR* text);

    // Writes every queued entry now, in order, and returns when they are written.
    static void FlushAll();
    // The writer thread's id (0 while it does not run).
    static int GetWriterThreadID();
};
