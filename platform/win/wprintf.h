// The one printf of the system's text.
//
// The system's format texts follow the Microsoft C runtime conventions:
// in a wide format "%s" is a wide (UTF-16) argument and "%S" a narrow (UTF-8)
// one; in a narrow format "%s" is narrow and "%S" wide. "%I64d/%I64u/%I64x/%I64X"
// take 64-bit integers, "%I32d" 32-bit ones, "%ld" is 32 bits (LLP64),
// "%lld" and "%zd" as in C. "%c" in a wide format is a WCHAR (passed as int),
// "%C" a narrow char. Flags, width, precision and "*" behave as in C,
// "%p" prints 16 upper-case hex digits, "%%" a percent sign.
// Numbers never depend on the process locale.
//
// The text is held to its room while it is built: a width or precision near
// INT_MAX costs no more than the output holds. A conversion that cannot be
// formatted (a width or precision beyond int, a number snprintf cannot
// write) fails the whole call; no text comes out with the field left out.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win/wintypes.h"

// Formats into a new UTF-16 string. A text longer than 16 Mi characters is
// cut there (on a character boundary); a failed call (or no format) gives
// an empty string.
std::u16string WFormatV(const WCHAR* format, va_list args);
std::u16string WFormat(const WCHAR* format, ...);

// Formats with the same conventions into a narrow (UTF-8) string, with the
// same limit and failure.
std::string AFormatV(const char* format, va_list args);
std::string AFormat(const char* format, ...);

// swprintf_s-like: writes at most count-1 units and a terminator.
// Returns the number of units written (without terminator), or -1 when the
// result did not fit in the buffer or in an int (the buffer then holds the
// cut text), or when the call failed or has no format (the buffer is then
// empty). A null buffer or a count of 0 gives -1 and writes nothing.
int My_swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int My_vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
