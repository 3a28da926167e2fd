/*
 * Checks the headless defaults, the replacement of services and the choice of backend. The
 * services and the environment are shared by the whole process, so tests put back what they
 * change; the backend's registration alone has no undo and lasts until the process ends.
 */
#include "platform/ui/uiservices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears an environment variable for the extent of a test.
struct EnvVar {
  std::string name;
  std::string old;
  // Tells an unset variable from one set to an empty string, so the destructor restores either.
  bool had;
  EnvVar(const char* n, const char* value) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvVar() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace

TEST(UiServices, LocaleFollowsTheFirstSetVariable) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    int expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", 2052}, {nullptr, nullptr, "en_US.UTF-8", 1033},
      {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", 1033}, {nullptr, "zh_CN", "en_US", 2052},
      {"zh_TW.UTF-8", nullptr, nullptr, 1033}, {nullptr, nullptr, nullptr, 1033},
  };
  for (const Case& c : cases) {
    // Null clears a variable, so the machine's own locale settings cannot affect a case.
    EnvVar a("LC_ALL", c.all), m("LC_MESSAGES", c.messages), l("LANG", c.lang);
    EXPECT_EQ(GetUiLocaleId(), c.expected) << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
                                           << (c.lang ? c.lang : "-");
  }
}

TEST(UiServices, ScreenDefaultsAndReplacement) {
  EXPECT_EQ(GetUiScreen()->GetScreenRect(), CRect(0, 0, 1920, 1080));
  EXPECT_EQ(GetUiScreen()->GetWorkArea(), CRect(0, 0, 1920, 1080));
  EXPECT_EQ(GetUiScreen()->GetDpi(), 96);
  CFixedUiScreen small(CRect(0, 0, 800, 600), CRect(0, 0, 800, 560), 120);
  IUiScreen* old = SetUiScreen(&small);
  EXPECT_EQ(GetUiScreen()->GetDpi(), 120);
  // The replacement lives on this test's stack, so it must be uninstalled before the test returns.
  SetUiScreen(old);
  EXPECT_EQ(GetUiScreen()->GetDpi(), 96);
}

TEST(UiServices, IconTableAndBackendChoice) {
  EXPECT_EQ(GetIconPngPath(987654), "");
  SetIconPngPath(987654, "/tmp/some.png");
  EXPECT_EQ(GetIconPngPath(987654), "/tmp/some.png");
  SetIconPngPath(987654, "");
  EXPECT_EQ(GetIconPngPath(987654), "");

  EnvVar display("DISPLAY", ":0"), mode("ZR_UI", "headless");
  EXPECT_FALSE(UiUseDisplayBackend());  // no backend registered, and headless asked for
  UiRegisterDisplayBackend();
  EXPECT_FALSE(UiUseDisplayBackend());
  {
    EnvVar shown("ZR_UI", nullptr);
    EXPECT_TRUE(UiUseDisplayBackend());
    // Registration and mode still allow the backend here; the missing DISPLAY alone turns the
    // answer to false.
    EnvVar none("DISPLAY", nullptr);
    EXPECT_FALSE(UiUseDisplayBackend());
  }
}
