// The process's last assertion report, read and emptied under the lock its
// writer holds. A test that calls into a connected client or a worker shares
// the one report slot with the library's own threads (a client's error
// watcher raises and catches a report of each controller error), and a
// string read while another thread assigns it is torn.
#pragma once

#include <string>

#include "basekit/hooks/lastreport.h"
#include "platform/win/textconv.h"

namespace zrtest {

inline std::u16string LastReport() { return LastAssertReport().str(); }

// The message of the last report, in UTF-8: its text before the append line
// and the line of the build's date and time that follow it (the report's
// layout: message, append text, date and time, "path: ", ...). The append
// line is empty until a program sets it, as every AxisLink client does, so
// the message cannot be cut at the first blank line. The whole report when
// it has no path line.
inline std::string LastReportMessage() {
    const std::u16string text = LastReport();
    size_t end = text.find(u"\npath: ");
    for (int line = 0; line < 2 && end != std::u16string::npos && end > 0; ++line) end = text.rfind(u'\n', end - 1);
    const std::u16string_view whole(text);
    return Utf16ToUtf8(end == std::u16string::npos ? whole : whole.substr(0, end));
}

inline void ClearReport() {
    CVCDumpMessage::m_hErrorMsg.Lock();
    CVCDumpMessage::m_cErrorMsg.Empty();
    CVCDumpMessage::m_hErrorMsg.Unlock();
}

}  // namespace zrtest
