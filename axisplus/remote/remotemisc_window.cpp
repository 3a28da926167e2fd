// CRemoteCall_Misc: the operations on the desktop of the executing side: a
// message box, the windows of a process and a system command to a window.
//
// Window handles travel as 32-bit values (little-endian int32 in cCtx, and
// sign-extended in the 64-bit fields of tFile); the window tables of the
// user-interface layer give handles that are unique on the machine, so a
// handle read from another process names the same window here.
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "axisplus/remote/remotecall_misc.h"
#include "basekit/system/processsnapshot.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/uiwindowtable.h"

namespace {

HWND WidenHandle(int64_t value) { return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(value))); }

int32_t NarrowHandle(HWND h) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

int CRemoteCall_Misc::PopMsgBox(CMyStringW text, int payloadSize) {
    MY_ASSERT(payloadSize >= 0, u"PopMsgBox : 负的数据长度");
    m_gcFile.SetArraySize(1);
    m_gcFile[0].cCtx.AllocateBuffer(static_cast<ULONGLONG>(payloadSize), 0);
    // The executing side empties the text once the box was dismissed.
    m_strMsg = text;
    Exchange(8);
    Clear();
    return 1;
}

int CRemoteCall_Misc::GetWindowMsg(int pid, CMyArray<int>& windows) {
    m_gcFile.SetArraySize(1);
    m_gcFile[0].nCheckSum = pid;
    m_gcFile[0].cCtx.AllocateBuffer(0, 0);
    m_strMsg = u"";
    Exchange(12);
    MY_ASSERT(m_gcFile.GetSize() == 1, u"");
    const CBuffer& ctx = m_gcFile[0].cCtx;
    const ULONGLONG length = ctx.GetLogicalBufferSize64();
    const int count = static_cast<int>(length / 4);
    windows.SetArraySize(count);
    MY_ASSERT(static_cast<ULONGLONG>(count) * 4 == length, u"");
    for (int i = 0; i < count; ++i) {
        int32_t v = 0;
        std::memcpy(&v, ctx.GetBuffer() + 4 * static_cast<size_t>(i), 4);
        windows[i] = v;
    }
    Clear();
    return 1;
}

int CRemoteCall_Misc::Post_WindowMsg(int window, int command) {
    m_gcFile.SetArraySize(1);
    m_gcFile[0].nFileOffset = static_cast<int64_t>(window);
    m_gcFile[0].nModifyTime = static_cast<uint64_t>(static_cast<int64_t>(command));
    m_strMsg = u"";
    Exchange(13);
    Clear();
    return 1;
}

void CRemoteCall_Misc::RemoteCall_GetWindowMsg() {
    MY_ASSERT(m_gcFile.GetSize() == 1, u"");
    tFile& f = m_gcFile[0];
    CProcessAndThreadSnapShot snapshot;
    CMyArray<HWND> all;
    if (f.nCheckSum > 0) snapshot.GetAllHWndFromProcessID(static_cast<DWORD>(f.nCheckSum), all);
    // A window of another process is known here by its table entry only: the
    // table gives top-level windows no parent, so only this process's own
    // windows can be asked for an owner.
    const bool own = f.nCheckSum == static_cast<int>(::getpid());
    std::vector<UiSysWindow> table = UiSystemWindows(static_cast<DWORD>(f.nCheckSum > 0 ? f.nCheckSum : 0));
    CMyArray<int32_t> kept;
    for (int i = 0; i < all.GetSize(); ++i) {
        const HWND h = all[i];
        bool hasParent = false;
        if (own) {
            hasParent = GetParent(h) != nullptr;
        } else {
            for (const auto& w : table)
                if (w.hwnd == h) hasParent = w.parent != nullptr || !w.topLevel;
        }
        if (!hasParent) kept.Add(NarrowHandle(h));
    }
    f.cCtx.AllocateBuffer(static_cast<ULONGLONG>(kept.GetSize()) * 4, 0);
    for (int i = 0; i < kept.GetSize(); ++i) std::memcpy(f.cCtx.GetBuffer() + 4 * static_cast<size_t>(i), &kept[i], 4);
}

void CRemoteCall_Misc::RemoteCall_PostWindowMsg() {
    MY_ASSERT(m_gcFile.GetSize() == 1, u"");
    const tFile& f = m_gcFile[0];
    const HWND h = WidenHandle(f.nFileOffset);
    const auto command = static_cast<WPARAM>(static_cast<int64_t>(static_cast<int32_t>(f.nModifyTime)));
    // Sent, not posted: returns once the window's thread has handled it. A
    // window that closed meanwhile is unknown, and nothing happens.
    if (IsWindow(h))
        SendMessageW(h, WM_SYSCOMMAND, command, 0);
    else
        UiSendSystemCommand(h, command);
}
