// CTrayIcon: an application's icon in the notification area, added again
// every 5 seconds by the object's own worker so that it comes back after the
// task bar restarts, and removed on request or when the object goes.
#pragma once

#include "basekit/threads/eventobject.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/queuetask_muti.h"
#include "platform/ui/traynotify.h"

class CTrayIcon : public CQueueTask_MutiTask_Thread {
 public:
  static constexpr int kRefreshMs = 5000;

  CTrayIcon();
  // Ends the worker first, then removes the icon.
  ~CTrayIcon();

  // Shows the icon (a missing icon picture raises the assertion report); tips
  // are cut to 127 characters. An icon this object shows already is removed
  // first. Returns 1.
  int SetUpTrayIcon(unsigned iconId, unsigned callbackMessage, HWND window, const WCHAR* tip);
  // Removes a shown icon; returns 1.
  int DestroyTrayIcon();
  // Posts WM_SYSCOMMAND SC_MINIMIZE to the window.
  static void SCMiniMize(HWND window);

 protected:
  void OnProcessQueueTask_Thread(int worker, int taskId, void* data) override;
  void OnPreEndProcessQueueTask_Thread(int worker) override;

 private:
  NOTIFYICONDATAW m_cData{};
  int m_bShown = 0;
  CEventObject m_cWake;
  CMyCriticalSection m_cLock;
};
