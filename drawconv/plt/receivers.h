// The stream receiver of the HPGL parser: delivers the bytes waiting in the
// in-process byte FIFO (filled by the folder transmitter) with the decoder's
// read contract: copy what is waiting, never block.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "basekit/buffers/fifo.h"
#include "basekit/buffers/sharefifo.h"

class CFileReceiver {
public:
    // pFifo is kept, not owned; null raises the assertion report.
    explicit CFileReceiver(CFifo* pFifo);

    // Creates the FIFO as nSize one-byte elements (1,048,576 expected; another
    // size is a failed debug check and is used all the same); CFifo's result.
    int CreateFifo(int nSize);

    // Copies min(waiting, nMaxLen) bytes into pData; nActLen tells how many
    // (0 when nothing waits). Always returns 1; a FIFO that refuses the read
    // shows one box and delivers nothing.
    int GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen);

private:
    CFifo* m_pFifo;
};

// Reads the byte ring that a virtual serial-port driver outside this system
// keeps in named shared memory (16-byte header {read, write, 1,048,576, 1},
// then the ring), with the same read contract. The indices in the mapping are
// outside input: indices outside the ring fail the read. A watcher thread
// runs while the receiver lives; the destructor stops and joins it.
class CVirtualComReceiver2 {
public:
    static constexpr const char16_t* kMappingName = u"Global\\QuorvaneVirtualComReciever_Data";

    // name: the mapping's name (tests give one of their own).
    explicit CVirtualComReceiver2(const char16_t* name = kMappingName);
    ~CVirtualComReceiver2();
    CVirtualComReceiver2(const CVirtualComReceiver2&) = delete;
    CVirtualComReceiver2& operator=(const CVirtualComReceiver2&) = delete;

    // Creates the ring of nSize one-byte elements in the mapping (1,048,576
    // expected; another size is a failed debug check and used all the same).
    int CreateFifo(int nSize);
    // Copies min(waiting, nMaxLen) bytes one at a time; a byte that cannot be
    // taken shows one box and ends the read there (nActLen counts the bytes
    // taken). Always returns 1.
    int GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen);

private:
    CShareFifo m_ShareFifo;
    std::u16string m_strName;
    std::atomic<bool> m_bRunning{true};
    std::thread m_Watcher;
};
