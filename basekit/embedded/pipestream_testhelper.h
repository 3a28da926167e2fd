// A C_Stream_Xmit over a pair of pipe ends, for tests that run a remote
// access server in a child process. Reads never block: a read with nothing
// there gives 1 and no bytes; the peer's end closed (end of file) or a read
// error gives 0, the failure of the stream.
#pragma once

#include "basekit/embedded/blockxmit.h"

class CPipeStreamXmit : public C_Stream_Xmit {
public:
    // Reads from readFd (made non-blocking), writes to writeFd. Not owned.
    CPipeStreamXmit(int readFd, int writeFd);
    int Recv_Stream(CMyArray<char>& out, int nMax) override;
    int Send_Stream(const CMyArray<char>& data) override;

private:
    int m_nRead, m_nWrite;
};
