#include "basekit/dialogs/trayicon.h"

#include <algorithm>

#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/uiservices.h"

namespace {
constexpr WPARAM kScMinimize = 0xF020;
constexpr int kAddTries = 50;
}  // namespace

CTrayIcon::CTrayIcon() : m_cWake(0) {
  Init(1, 0, 300000);
  AddNewDelayProcess(0, 0, 0, nullptr);
}

CTrayIcon::~CTrayIcon() {
  ReleaseSubClass_CQueueTask_MutiTask_Thread();
  DestroyTrayIcon();
}

int CTrayIcon::SetUpTrayIcon(unsigned iconId, unsigned callbackMessage, HWND window, const WCHAR* tip) {
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  // A shown icon goes first: its record is overwritten below, so nothing
  // could remove it later, and an icon of the same id would refuse the add
  // (50 tries) and keep its old tip.
  if (m_bShown) Shell_NotifyIconW(NIM_DELETE, &m_cData);
  m_bShown = 0;
  m_cData = NOTIFYICONDATAW{};
  m_cData.cbSize = sizeof(NOTIFYICONDATAW);
  m_cData.hWnd = window;
  m_cData.uID = iconId;
  m_cData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_cData.uCallbackMessage = callbackMessage;
  MY_ASSERT(!GetIconPngPath(int(iconId)).empty(), u"CTrayIcon: the icon has no picture");
  m_cData.hIcon = int(iconId);
  for (int i = 0; tip && tip[i] && i < 127; ++i) m_cData.szTip[i] = tip[i];
  for (int i = 0; i < kAddTries && !Shell_NotifyIconW(NIM_ADD, &m_cData); ++i) My_Sleep(100);
  m_bShown = 1;
  return 1;
}

int CTrayIcon::DestroyTrayIcon() {
  CAutoLock<CMyCriticalSection> lock(&m_cLock);
  if (m_bShown) Shell_NotifyIconW(NIM_DELETE, &m_cData);
  m_bShown = 0;
  return 1;
}

void CTrayIcon::SCMiniMize(HWND window) { PostMessageW(window, WM_SYSCOMMAND, kScMinimize, 0); }

void CTrayIcon::OnProcessQueueTask_Thread(int worker, int taskId, void*) {
  MY_ASSERT(worker == 0 && taskId == 0, u"CTrayIcon: an unknown task");
  while (!BeTerminateCurDelayPorcess(worker)) {
    {
      CAutoLock<CMyCriticalSection> lock(&m_cLock);
      // An icon that is still there refuses the add; that is fine.
      if (m_bShown) Shell_NotifyIconW(NIM_ADD, &m_cData);
    }
    m_cWake.WaitForEvent(kRefreshMs);
  }
}

void CTrayIcon::OnPreEndProcessQueueTask_Thread(int) { m_cWake.SetEvent(); }
