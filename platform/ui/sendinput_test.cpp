#include "platform/ui/sendinput.h"

#include <gtest/gtest.h>

#include <climits>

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
