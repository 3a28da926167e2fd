// CPltFileNameInfo: the PLT source names of the byte stream. The file
// transmitter announces each file's name (without folder and extension)
// together with the stream range its bytes will occupy, before it sends them;
// the HPGL parser names a stored plot by the range holding the plot's last
// command, so a file holding two plots or none never puts the names out of
// step, and a plot stored before the send ends is still named. Names added
// without a range form a first-in, first-out list (PopFileName).
// Thread-safe: every operation holds the lock throughout. The owner (the
// translator) destroys it; it is never copied.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cstring.h"

class CPltFileNameInfo {
public:
    CPltFileNameInfo() = default;
    virtual ~CPltFileNameInfo() = default;
    // One list has one owner; a copy would hand out its names twice.
    CPltFileNameInfo(const CPltFileNameInfo&) = delete;
    CPltFileNameInfo& operator=(const CPltFileNameInfo&) = delete;

    // Appends the name at the end.
    void AddFileName(CString name);
    // Removes the oldest name into out; out is "" when the list is empty.
    void PopFileName(CString& out);
    // Removes all names and frees their storage.
    void ClearFileNames();

    // Announces name for the stream bytes [begin, end), begin not below the
    // end of the previous announcement.
    void AnnounceFileName(CString name, uint64_t begin, uint64_t end);
    // The name whose range holds the stream offset: 1 and out set, or 0 and
    // out "" when none does. Ranges that end at or before offset are dropped
    // (the stream is read in order), the range holding it is kept (a file may
    // hold several plots).
    int NameAtOffset(uint64_t offset, CString& out);
    // The file announced at begin could not be read whole: its bytes end
    // at cut, and its range now ends at end (the closing bytes the sender
    // adds after the cut). A plot whose last command lies at or after cut is
    // not the file's drawing.
    void CutFileRange(uint64_t begin, uint64_t cut, uint64_t end, const std::string& why);
    // Whether the range holding offset was cut at or before offset: true
    // and why, else false. Drops nothing.
    bool CutAtOffset(uint64_t offset, std::string& why);
    // Announcements not yet dropped (tests).
    struct Range {
        CString name;
        uint64_t begin = 0;
        uint64_t end = 0;
        // UINT64_MAX: read whole.
        uint64_t cut = UINT64_MAX;
        std::string cutWhy;
    };
    std::vector<Range> Announced();

    // The stream's data signal: the writer (the transmitter) calls NotifyData
    // after it has put bytes into the stream; the one reader (the parser's
    // worker) waits at most ms in WaitForData for bytes it has not been
    // woken for yet, instead of sleeping a fixed time while the stream is
    // empty.
    void NotifyData();
    void WaitForData(int ms);

private:
    std::mutex m_DataMutex;
    std::condition_variable m_DataSignal;
    uint64_t m_nData = 0;
    uint64_t m_nDataSeen = 0;
    CMyCriticalSection m_Lock;
    CMyArray<CString> m_Names;  // oldest first
    std::deque<Range> m_Ranges;  // in stream order
};

// Splits a path into drive (always empty on this platform), folder (with its
// closing '/'), name and extension (with its dot); a part longer than 255
// characters leaves all four empty.
void SplitFilePath(const CString& path, CString& drive, CString& folder, CString& name, CString& extension);
