// The instruction exports that work with outline and conversion slots: the
// exported class runs them under its math lock and the flat interface under
// its library lock, like the other outline calls.
#pragma once

#include <string_view>

constexpr std::string_view kMathLockedInstructions[] = {
    "SET_SPACECOORDINATES", "SET_SPACECOORDINATES_INIT_VAL", "CONVERT_SPACECOORDINATES",
    "TILL_INTERPOLATION_S_AFTER_END", "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME",
    "GET_INTERPOLATION_LINETIME_FROM_RUNTIME", "GET_INTERPOLATION_LINELEN_FROM_LINETIME",
    "SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER"};
constexpr bool IsMathLocked(std::string_view name) {
    for (std::string_view n : kMathLockedInstructions)
        if (n == name) return true;
    return false;
}
