// A copy of the last stored assertion report (CVCDumpMessage::m_cErrorMsg),
// taken under the lock its writer holds: another thread may store a report
// of its own at any time, and a string read while it is assigned is torn.
// Defined beside the writer, in basekit/system/vcdumpmessage.cpp.
#pragma once

#include "basekit/hooks/vcdumpmessage.h"

CString LastAssertReport();
