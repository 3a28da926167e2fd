/*
 * Answers questions about the screen, the user's language and icon files, and loads the display
 * backend at run time. GetUiScreen first calls UiStartDisplayBackend, then returns the installed
 * screen or the headless one. The backend is a shared module whose entry is run at most once per
 * process; a failed load is traced and the program goes on headless. The screen, the registration
 * flag and the operations pointer are atomics, while a mutex guards the icon table.
 */
#include "platform/ui/uiservices.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "platform/win/basekithooks.h"
#include "platform/ui/uidisplay.h"

namespace {

class CHeadlessScreen : public IUiScreen {
 public:
  CRect GetScreenRect() override { return CRect(0, 0, 1920, 1080); }
  CRect GetWorkArea() override { return CRect(0, 0, 1920, 1080); }
  int GetDpi() override { return 96; }
};

CHeadlessScreen g_headlessScreen;
std::atomic<IUiScreen*> g_screen{nullptr};
std::atomic<bool> g_displayBackend{false};

std::mutex& IconMutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: a tray icon's refresh thread still looking up its picture
// while the program's exit runs the static destructors keeps the table.
std::map<int, std::string>& IconTable() {
  static auto& t = *new std::map<int, std::string>;
  return t;
}

std::string ProgramFolder() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // With an empty folder the icon path becomes relative, such as "icons/7.png", and is looked up
  // from the working directory.
  if (n <= 0) return std::string();
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

IUiScreen* GetUiScreen() {
  UiStartDisplayBackend();
  IUiScreen* s = g_screen.load();
  return s ? s : &g_headlessScreen;
}

IUiScreen* SetUiScreen(IUiScreen* screen) { return g_screen.exchange(screen); }

int GetUiLocaleId() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty value counts as unset, but the first non-empty one decides alone:
    // LC_ALL=en_US.UTF-8 with LANG=zh_CN.UTF-8 gives 1033.
    if (v && *v) return std::strncmp(v, "zh_CN", 5) == 0 ? 2052 : 1033;
  }
  return 1033;
}

std::string GetIconPngPath(int iconId) {
  {
    std::lock_guard<std::mutex> lock(IconMutex());
    auto it = IconTable().find(iconId);
    // An entry wins without a check that its file exists; only the path built below is tested for
    // reading.
    if (it != IconTable().end()) return it->second;
  }
  std::string path = ProgramFolder() + "icons/" + std::to_string(iconId) + ".png";
  return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

void SetIconPngPath(int iconId, const std::string& path) {
  std::lock_guard<std::mutex> lock(IconMutex());
  if (path.empty())
    IconTable().erase(iconId);
  else
    IconTable()[iconId] = path;
}

void UiRegisterDisplayBackend() { g_displayBackend = true; }

bool UiUseDisplayBackend() {
  if (!g_displayBackend) return false;
  const char* display = std::getenv("DISPLAY");
  const char* mode = std::getenv("ZR_UI");
  return display && *display && !(mode && std::strcmp(mode, "headless") == 0);
}

// ---- display backend loading ----

namespace {

std::atomic<const UiDisplayBackendOps*> g_backendOps{nullptr};

bool DisplayWanted() {
  const char* display = std::getenv("DISPLAY");
  const char* mode = std::getenv("ZR_UI");
  return display && *display && !(mode && std::strcmp(mode, "headless") == 0);
}

// The module beside this library (or ZR_UI_GTK_MODULE when set).
std::string BackendModulePath() {
  if (const char* env = std::getenv("ZR_UI_GTK_MODULE"); env && *env) return env;
  Dl_info info{};
  // dladdr names the binary that holds this function, so the module is sought beside that binary
  // and not beside the program.
  if (dladdr(reinterpret_cast<void*>(&UiStartDisplayBackend), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libzr_ui_gtk.so";
  }
  return "libzr_ui_gtk.so";
}

}  // namespace

void UiStartDisplayBackend() {
  static std::once_flag once;
  // Tested before call_once, so a call made while headless does not use up the single attempt.
  if (!DisplayWanted()) return;
  std::call_once(once, [] {
    const std::string path = BackendModulePath();
    // RTLD_NOW makes a missing function fail here instead of at a later call. The handle is never
    // closed, so the backend's code stays mapped.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string why;
    if (!module) {
      const char* e = dlerror();
      why = "display backend not loaded, running headless: " + std::string(e ? e : path.c_str());
    } else {
      auto start = reinterpret_cast<int (*)()>(dlsym(module, "zr_ui_gtk_start"));
      if (!start)
        why = "display backend " + path + " has no entry, running headless";
      else if (!start())
        why = "display backend could not open the display, running headless";
    }
    if (!why.empty()) TraceLog2File(__PRETTY_FUNCTION__, __LINE__, why.c_str());
  });
}

void UiSetDisplayBackendOps(const UiDisplayBackendOps* ops) { g_backendOps.store(ops); }

const UiDisplayBackendOps* UiGetDisplayBackendOps() { return g_backendOps.load(); }
