#include "platform/ui/sendinput.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/ui/uiservices.h"
#include "platform/win/winerror.h"

// Relative moves add to the pointer up to the ends of the coordinate range
// (they once wrapped round to the far side).
TEST(SendInput, RelativeMovesStopAtTheEndsOfTheCoordinateRange) {
  auto move = [](LONG dx, LONG dy) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    return SendInput(1, &in, int(sizeof in));
  };
  const POINT start = GetSentInputPointer();
  ASSERT_EQ(move(INT_MAX, INT_MIN), 1u);
  ASSERT_EQ(move(INT_MAX, INT_MIN), 1u);
  POINT p = GetSentInputPointer();
  EXPECT_EQ(p.x, INT_MAX);
  EXPECT_EQ(p.y, INT_MIN);
  ASSERT_EQ(move(-10, 10), 1u);
  p = GetSentInputPointer();
  EXPECT_EQ(p.x, INT_MAX - 10);
  EXPECT_EQ(p.y, INT_MIN + 10);
  // Back where the test began, for the tests after it.
  ASSERT_EQ(move(LONG(start.x - p.x), LONG(start.y - p.y)), 1u);
  TakeSentInputs();
}

// Absolute moves reach the screen's first and last pixels; a call with a
// wrong record size or a record that is no mouse input is refused with the
// count of the inputs taken before it.
TEST(SendInput, AbsoluteMovesSpanTheScreenAndBadRecordsAreRefused) {
  const POINT start = GetSentInputPointer();
  const CRect screen = GetUiScreen()->GetScreenRect();
  auto mouse = [](LONG dx, LONG dy, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    return in;
  };
  struct Case {
    LONG ax, ay;
    LONG x, y;
  };
  const Case cases[] = {
      {0, 0, screen.left, screen.top},
      {65535, 65535, screen.right - 1, screen.bottom - 1},
      {65535, 0, screen.right - 1, screen.top},
  };
  for (const Case& c : cases) {
    const INPUT in = mouse(c.ax, c.ay, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    ASSERT_EQ(SendInput(1, &in, int(sizeof in)), 1u);
    const POINT p = GetSentInputPointer();
    EXPECT_EQ(p.x, c.x) << c.ax;
    EXPECT_EQ(p.y, c.y) << c.ay;
  }
  const INPUT one = mouse(0, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
  SetLastError(0);
  EXPECT_EQ(SendInput(1, &one, int(sizeof one) - 1), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  INPUT two[2] = {mouse(-3, 4, MOUSEEVENTF_MOVE), mouse(0, 0, MOUSEEVENTF_MOVE)};
  two[1].type = INPUT_KEYBOARD;
  SetLastError(0);
  EXPECT_EQ(SendInput(2, two, int(sizeof(INPUT))), 1u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetSentInputPointer().x, screen.right - 1 - 3);  // the first one was taken
  // Back where the test began, for the tests after it.
  const POINT p = GetSentInputPointer();
  const INPUT back = mouse(LONG(start.x - p.x), LONG(start.y - p.y), MOUSEEVENTF_MOVE);
  SendInput(1, &back, int(sizeof back));
  TakeSentInputs();
}
