#include "basekit/embedded/pipestream_testhelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

CPipeStreamXmit::CPipeStreamXmit(int readFd, int writeFd) : m_nRead(readFd), m_nWrite(writeFd) {
    ::fcntl(m_nRead, F_SETFL, ::fcntl(m_nRead, F_GETFL) | O_NONBLOCK);
}

int CPipeStreamXmit::Recv_Stream(CMyArray<char>& out, int nMax) {
    char buf[65536];
    const size_t want = nMax < 0 || nMax > static_cast<int>(sizeof buf) ? sizeof buf : static_cast<size_t>(nMax);
    if (want == 0) return 1;
    const ssize_t n = ::read(m_nRead, buf, want);
    if (n > 0) {
        out.SetData(buf, static_cast<int>(n));
        return 1;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 1;
    return 0;
}

int CPipeStreamXmit::Send_Stream(const CMyArray<char>& data) {
    int done = 0;
    while (done < data.GetSize()) {
        const ssize_t n = ::write(m_nWrite, data.GetData() + done, data.GetSize() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += static_cast<int>(n);
    }
    return 1;
}
