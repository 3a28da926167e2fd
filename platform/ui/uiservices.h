// The replaceable services of the user-interface layer: screen, locale and
// icons. Each is one interface with a headless default; tests and the display
// backend install their own (Set... returns the previous one; null restores
// the default). The caller keeps ownership of what it installs and keeps it
// alive while installed.
#pragma once

#include <string>

#include "platform/ui/geometry.h"

// The screen: size, work area (the screen less the task bar) and dpi.
// Headless: 1920 × 1080, work area the whole screen, 96 dpi.
class IUiScreen {
 public:
  virtual ~IUiScreen() = default;
  virtual CRect GetScreenRect() = 0;
  virtual CRect GetWorkArea() = 0;
  virtual int GetDpi() = 0;
};
IUiScreen* GetUiScreen();
IUiScreen* SetUiScreen(IUiScreen* screen);

// A screen of fixed values, for tests.
class CFixedUiScreen : public IUiScreen {
 public:
  CFixedUiScreen(CRect screen, CRect work, int dpi) : m_screen(screen), m_work(work), m_dpi(dpi) {}
  CRect GetScreenRect() override { return m_screen; }
  CRect GetWorkArea() override { return m_work; }
  int GetDpi() override { return m_dpi; }

 private:
  CRect m_screen, m_work;
  int m_dpi;
};

// The user's language: 2052 (Chinese, PRC) when the first of LC_ALL,
// LC_MESSAGES and LANG that is set begins with "zh_CN", else 1033.
int GetUiLocaleId();

// Icons: resource id → PNG file. The program's table first, then
// "icons/<id>.png" beside the program. Returns "" when there is none.
std::string GetIconPngPath(int iconId);
// Enters (or with "" removes) the file of one icon id in the program's table.
void SetIconPngPath(int iconId, const std::string& path);

// The backend that shows the model: the display backend when one has
// registered itself (it is built), DISPLAY is set and ZR_UI is not
// "headless"; otherwise none (headless). CTest sets ZR_UI=headless.
bool UiUseDisplayBackend();
// Called once by a display backend when it is linked in.
void UiRegisterDisplayBackend();
