// The two styles in which the client refuses an application's argument:
// report style (the assertion report carries the text) and box style (the
// text in a message box, then the report with an empty message).
#pragma once

#include "platform/win/wintypes.h"

// Shows pText in a message box, then raises the assertion report with an empty message.
[[noreturn]] void ClientBoxThenReport(const WCHAR* pText);
