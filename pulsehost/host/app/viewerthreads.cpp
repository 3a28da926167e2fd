// The viewer threads; see viewerthreads.h.
#include "pulsehost/host/app/viewerthreads.h"

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "basekit/system/tracelog.h"
#include "platform/win/normalthread.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

namespace {
std::atomic<int> s_nViewers{0};
}  // namespace

void OpenViewer(std::function<void()> body) {
    if (s_nViewers.fetch_add(1) >= kMaxViewers) {
        s_nViewers.fetch_sub(1);
        MessageBoxW(nullptr,
                    WFormat(u"最大允许开 %d 个窗口，当前的窗口数目超过最大值，请关闭一些窗口", kMaxViewers).c_str(),
                    u"PulseHost", MB_OK);
        return;
    }
    try {
        StartNormalThread([body] {
            body();
            s_nViewers.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        // The place is given back: a refusal must not count as an open
        // viewer, or the limit would be reached by refusals alone.
        s_nViewers.fetch_sub(1);
        ReportViewerThreadRefused("its thread", e.what());
    }
}

int OpenViewerCount() { return s_nViewers.load(); }

void ReportViewerThreadRefused(const char* what, const char* why) {
    TraceLog2File("OpenViewer", 0,
                  (std::string("viewer not opened: ") + what + " could not be started: " + why).c_str());
    MessageBoxW(nullptr, u"无法打开窗口: 系统无法为其创建线程", u"PulseHost", MB_OK);
}
