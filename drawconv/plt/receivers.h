// The stream receiver of the HPGL parser: delivers the bytes waiting in the
// in-process byte FIFO (filled by the folder transmitter) with the decoder's
// read contract: copy what is waiting, never block.
#pragma once

#include "basekit/buffers/fifo.h"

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
