#include "axisplus/api/frame/calinterfacetime.h"

#include <atomic>
#include <stdexcept>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"
#include "platform/win/perfcounter.h"

namespace {

double CounterMs() {
    int64_t ticks = 0;
    MY_ASSERT(QueryPerformanceCounter(&ticks));
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(kPerformanceFrequency);
}

std::atomic<CCalInterfaceTime::NowMs> g_pfnNow{&CounterMs};
std::atomic<CCalInterfaceTime::LocalTime> g_pfnLocalTime{&GetLocalTime};

}  // namespace

void CCalInterfaceTime::SetClockForTest(NowMs now, LocalTime localTime) {
    g_pfnNow.store(now ? now : &CounterMs);
    g_pfnLocalTime.store(localTime ? localTime : &GetLocalTime);
}

CCalInterfaceTime::CCalInterfaceTime(const WCHAR* name, double thresholdMs)
    : m_fStart(g_pfnNow.load(std::memory_order_relaxed)()), m_fThreshold(thresholdMs), m_pName(name) {}

CCalInterfaceTime::~CCalInterfaceTime() { Tock(nullptr); }

int CCalInterfaceTime::Tock(const WCHAR* step) {
    const double elapsed = g_pfnNow.load(std::memory_order_relaxed)() - m_fStart;
    if (!(elapsed > m_fThreshold)) {
        m_fLast = elapsed;
        return 0;
    }
    SYSTEMTIME t;
    g_pfnLocalTime.load()(&t);
    CString stamp;
    stamp.Format(u"%4d%02d%02d-%02d%02d%02d-%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                 t.wMilliseconds);
    const WCHAR* name = m_pName ? m_pName : u"";
    CString text;
    if (step)
        text.Format(u"%s Time ( %s + %s ) = %f(+%f) ms\n", stamp.GetString(), name, step, elapsed, elapsed - m_fLast);
    else
        text.Format(u"%s Time ( %s ) = %f(+%f) ms\n", stamp.GetString(), name, elapsed, elapsed - m_fLast);
    m_fLast = elapsed;
    MY_TRACE0(text.GetString());
    TraceLog2File("CCalInterfaceTime::Tock", __LINE__, text.GetString());
    return 1;
}

void CCalInterfaceTime::OnProcessQueueTask(int, void*) { MY_ASSERT(false); }

void CCalInterfaceTime::OnIdle() {}

void CCalInterfaceTime::OnSetMode(int) { throw std::logic_error("The method or operation is not implemented."); }
