// Debugger output: standard error while tracing is on; see debugout.h.
#include "platform/win/debugout.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/pipesignalhold.h"
#include "platform/win/textconv.h"

namespace {

// Sends each debug text to two independent places: a mutex-guarded list while capture is on, and
// standard error while tracing is on. The list holds UTF-16 and standard error gets UTF-8, so each
// entry point converts for one of them. The tracing switch starts undecided and is settled by the
// first query or an explicit set.
std::atomic<int> g_enabled{-1};  // -1: not yet read from the environment
std::atomic<bool> g_capture{false};

std::mutex& CaptureLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: used at process end
    return *lock;
}

std::vector<std::u16string>& Captured() {
    static auto* texts = new std::vector<std::u16string>;
    return *texts;
}

void WriteAll(const std::string& text) { WriteToStandardError(text.data(), text.size()); }

}  // namespace

void WriteToStandardError(const char* text, size_t length) {
    // Put back after the loop, so that an errno set by a failed or interrupted write is not left
    // for the caller.
    const int savedErrno = errno;
    CPipeSignalHold hold;
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        // Drops the rest of the text; retrying a write that takes nothing might never end.
        if (n <= 0) break;
        text += n;
        length -= static_cast<size_t>(n);
    }
    errno = savedErrno;
}

bool IsDebugOutputEnabled() {
    int state = g_enabled.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* env = std::getenv("ZR_DEBUG_OUTPUT");
        // Unset, empty and "0" give 0; "1", "00" or "no" give 1.
        state = (env && *env && std::strcmp(env, "0") != 0) ? 1 : 0;
        g_enabled.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

void SetDebugOutputEnabled(bool enabled) { g_enabled.store(enabled ? 1 : 0, std::memory_order_relaxed); }

void SetDebugOutputCapture(bool capture) { g_capture.store(capture, std::memory_order_relaxed); }

std::vector<std::u16string> TakeCapturedDebugOutput() {
    std::lock_guard<std::mutex> guard(CaptureLock());
    std::vector<std::u16string> out;
    // Swapping under the lock empties the shared list without copying texts, and none added
    // meanwhile is lost.
    out.swap(Captured());
    return out;
}

void OutputDebugStringW(const WCHAR* text) {
    if (!text) return;
    if (g_capture.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(CaptureLock());
        Captured().emplace_back(text);
    }
    if (IsDebugOutputEnabled()) WriteAll(Utf16ToUtf8(text));
}

void OutputDebugStringA(const char* text) {
    if (!text) return;
    if (g_capture.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(CaptureLock());
        Captured().push_back(Utf8ToUtf16(text));
    }
    if (IsDebugOutputEnabled()) WriteAll(text);
}
