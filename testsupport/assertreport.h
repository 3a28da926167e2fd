// The process's last assertion report, read and emptied under the lock its
// writer holds. A test that calls into a connected client or a worker shares
// the one report slot with the library's own threads (a client's error
// watcher raises and catches a report of each controller error), and a
// string read while another thread assigns it is torn.
#pragma once

#include <string>

#include "basekit/hooks/lastreport.h"

namespace zrtest {

inline std::u16string LastReport() { return LastAssertReport().str(); }

inline void ClearReport() {
    CVCDumpMessage::m_hErrorMsg.Lock();
    CVCDumpMessage::m_cErrorMsg.Empty();
    CVCDumpMessage::m_hErrorMsg.Unlock();
}

}  // namespace zrtest
