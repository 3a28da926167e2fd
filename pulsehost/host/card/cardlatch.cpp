/*
 * Keeps the card code's process-wide diagnostics: a bounded list of recent trace texts, one
 * latched user message, one latched assertion text and a drop counter per reason. A text to be
 * latched is traced first and then stored only if its slot is still free, so later texts survive
 * in the trace alone. Reading a latch copies the text and leaves it set. The trace and the latches
 * have separate locks, taken one after the other and never nested.
 */
#include "pulsehost/host/card/cardlatch.h"


#include <atomic>
#include <deque>
#include <mutex>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/basekithooks.h"
#include "platform/win/wprintf.h"

namespace {

// The flags are read without the lock first: the card step asks on every
// cycle on the time-critical MainLoopThread, and must not wait for a
// normal-priority thread that latches a text (a plain mutex lends no
// priority). A set flag is published after its text.
std::mutex g_hLatchLock;
std::atomic<int> g_bAssertSet{0}, g_bUserSet{0};
CString g_strAssert, g_strUser;

std::mutex g_hTraceLock;
// Callers hold g_hTraceLock. The deque is never deleted, so tracing still works while static
// objects are being destroyed.
std::deque<CString>& Recent() {
    static auto* recent = new std::deque<CString>();
    return *recent;
}

std::atomic<long long> g_nDrops[kCardDropReasonCount];

}  // namespace

void CardTrace(const CString& text) {
    // Written before the lock is taken, so slow file output does not hold up a thread copying the
    // list.
    TraceLog2File("card", 0, text.GetString());
    std::lock_guard<std::mutex> hold(g_hTraceLock);
    Recent().push_back(text);
    // The 1001st text pushes out the oldest, leaving 1000.
    if (Recent().size() > 1000) Recent().pop_front();
}

std::vector<CString> CardRecentTrace() {
    std::lock_guard<std::mutex> hold(g_hTraceLock);
    return std::vector<CString>(Recent().begin(), Recent().end());
}

void CardLatchUserMessage(const CString& text) {
    CardTrace(text);
    std::lock_guard<std::mutex> hold(g_hLatchLock);
    if (g_bUserSet) return;
    g_strUser = text;
    g_bUserSet.store(1, std::memory_order_release);
}

void CardLatchAssertText(const CString& text) {
    CardTrace(text);
    std::lock_guard<std::mutex> hold(g_hLatchLock);
    if (g_bAssertSet) return;
    g_strAssert = text;
    g_bAssertSet.store(1, std::memory_order_release);
}

int CardGetLastAssertText(CString& text) {
    if (!g_bAssertSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> hold(g_hLatchLock);
    // Asked again under the lock, because a reset may have cleared the flag and text since the
    // first look.
    if (!g_bAssertSet) return 0;
    text = g_strAssert;
    return 1;
}

int CardGetLastUserMessage(CString& text) {
    if (!g_bUserSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> hold(g_hLatchLock);
    if (!g_bUserSet) return 0;
    text = g_strUser;
    return 1;
}

// The drop counters keep their values, so a reason counted earlier is not traced again.
void CardResetLatchesForTest() {
    {
        std::lock_guard<std::mutex> hold(g_hTraceLock);
        Recent().clear();
    }
    std::lock_guard<std::mutex> hold(g_hLatchLock);
    g_bAssertSet = 0;
    g_bUserSet = 0;
    g_strAssert.Empty();
    g_strUser.Empty();
}

void CardSoftAssertRaise(const CString& message, const char* date, const char* time, const char* signature, int line) {
    const CString text(WFormat(
        u"%s\n%s %s\npath: %s\nmodule: %s\nfunc: %s\nline: %d\n\n--------------\n\n"
        u"发生异常(Debug),请把本窗口和此时生成的 .dmp 文件发送给开发者.\n"
        u"Exception Occurs,please send an image of This Window and Currently Generated .dmp file to developer.",
        message.GetString(), CString(date).GetString(), CString(time).GetString(), ZR_ProgramPath().GetString(),
        GetCurModuleFileName().GetString(), CString(signature).GetString(), line));
    CardLatchAssertText(text);
}

void CardCountDrop(CardDropReason reason, const char* what) {
    if (reason < 0 || reason >= kCardDropReasonCount) return;
    // fetch_add returns the old value, so only a reason's first drop is traced; a flood of bad
    // input then costs one increment each.
    if (g_nDrops[reason].fetch_add(1, std::memory_order_relaxed) == 0)
        CardTrace(CString("refused card or device input: ") + CString(what));
}

long long CardGetDropCount(CardDropReason reason) {
    return reason >= 0 && reason < kCardDropReasonCount ? g_nDrops[reason].load(std::memory_order_relaxed) : 0;
}
