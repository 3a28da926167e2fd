// A copy of the last stored assertion report (CVCDumpMessage::m_cErrorMsg),
// taken under the lock its writer holds: another thread may store a report
// of its own at any time, and a string read while it is assigned is torn.
#pragma once

#include "basekit/hooks/vcdumpmessage.h"

inline CString LastAssertReport() {
    struct Hold {
        Hold() { CVCDumpMessage::m_hErrorMsg.Lock(); }
        ~Hold() { CVCDumpMessage::m_hErrorMsg.Unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    } hold;
    return CVCDumpMessage::m_cErrorMsg;
}
