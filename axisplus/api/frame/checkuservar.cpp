#include "axisplus/api/frame/checkuservar.h"

#include <unistd.h>

#include <atomic>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// One rejection message at a time in the whole process.
std::atomic_flag g_bMessageGate = ATOMIC_FLAG_INIT;

// Holds the gate for its lifetime; released on every way out, so a box that
// fails (throws) never leaves later rejections waiting for ever.
class CMessageGate {
public:
    CMessageGate() {
        while (g_bMessageGate.test_and_set(std::memory_order_acquire)) usleep(1000);
    }
    ~CMessageGate() { g_bMessageGate.clear(std::memory_order_release); }
    CMessageGate(const CMessageGate&) = delete;
    CMessageGate& operator=(const CMessageGate&) = delete;
};

}  // namespace

CMyStringW CCheckUserVar::BuildMessage(const char* function, const char* param, double value, int bPointer) const {
    CMyStringW text;
    text.Append(bPointer ? u"输入参数异常\n\n" : u"输入参数异常\n");
    text.Append(function).Append(u"->").Append(param);
    for (int i = 0; i < m_cIndex.GetSize(); ++i) {
        text.Append(u"[");
        text << m_cIndex[i];
        text.Append(u"]");
    }
    text.Append(u"=");
    text << value;
    text.Append(u"\n\n错误函数   ").Append(function);
    text.Append(u"\n\n错误参数   ").Append(param);
    text.Append(u"\n\n输入异常值 ");
    text << value;
    return text;
}

int CCheckUserVar::Reject(const char* function, const char* param, double value, int bPointer) {
    CMyStringW text;
    {
        CMessageGate gate;
        text = BuildMessage(function, param, value, bPointer);
        text.Message_Box(0);
    }
    if (m_bAssert == 1) MY_ASSERT(false, text.GetBuffer());
    return 0;
}

int CCheckUserVar::RejectAt(const char* function, const char* param, double value, int i, int j, int bAssert) {
    CCheckUserVar c;
    c.m_bAssert = bAssert;
    c.m_cIndex.Add(i);
    if (j >= 0) c.m_cIndex.Add(j);
    return c.Reject(function, param, value, 0);
}
