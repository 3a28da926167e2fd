// The whole PLT road behind one object: the drop folder watched by the
// transmitter, the byte FIFO, the parser whose worker stores each finished
// plot as a record file, and the splitter that turns one record file into
// groups. TranslateNextFile takes the oldest listed record file, deletes it
// and splits it, reading it in pieces; the groups are then read one by one,
// or handed to a group sink as they are made.
//
// Construction starts the transmitter's and the parser's workers; the
// destructor stops and joins both (members are destroyed in reverse order,
// the workers before the FIFO and the name list they use).
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "basekit/buffers/fifo.h"
#include "drawconv/plt/commandparser.h"
#include "drawconv/plt/executepltcmd.h"
#include "drawconv/plt/filedatatransmiter.h"
#include "drawconv/plt/pltfilenameinfo.h"

class CPltFileTranslate {
public:
    // The largest angle threshold handed to the split.
    static constexpr double kMaxAngle = 3.1415926;

    CPltFileTranslate(const CMyStringW& folder, bool bVirtualCom);
    CPltFileTranslate(const CPltFileTranslate&) = delete;
    CPltFileTranslate& operator=(const CPltFileTranslate&) = delete;
    ~CPltFileTranslate();

    // Finished record files the parser lists.
    int GetFileCount();
    // Those among them that came from the file named source (no folder, no
    // extension).
    int GetFileCount(const CMyStringW& source);
    // The parser's list version, and a wait of at most ms for it to change
    // from seen (every plot or failure listed changes it).
    uint64_t FileListVersion() { return m_Parser.FileListVersion(); }
    uint64_t WaitForFileList(uint64_t seen, int ms) { return m_Parser.WaitForFileList(seen, ms); }
    // A file was placed in the drop folder: the transmitter scans now.
    void WakeTransmitter() { m_Transmiter.Wake(); }
    // Translates the oldest listed record file: 1, or 0 when none is listed,
    // its load failed or its split ended early (LastFailure tells why; no
    // group is handed out then). The record file is deleted either way.
    // With source, the oldest record file of that source file is taken and
    // the others stay listed. With sink, the groups go to the sink as the
    // split makes them and none is kept (GetNextCmd hands out nothing).
    int TranslateNextFile(double dMaxAngle, const CMyStringW* source = nullptr, IPltGroupSink* sink = nullptr);
    void ResetCmdIndex() { m_nCmdIndex = 0; }
    // The next group (owned by the translator): 1, or 0 after the last.
    int GetNextCmd(SPLITED_PLT_CMD*& pCmd);
    int GetCmdType(const SPLITED_PLT_CMD* pCmd) const { return pCmd->type; }
    int GetCmdCount() const { return m_nCmdCount; }
    // The groups of the last good translation, in order (empty after a
    // failed one): the same groups GetNextCmd hands out one by one.
    const CPltCmdArray& Groups() const { return m_nCmdCount > 0 ? m_CmdArray : m_Empty; }
    // For a pen-down (8) or polyline (10) group: its points and pen. Any
    // other type raises the assertion report.
    void GetPltPositionElementData(SPLITED_PLT_CMD* pCmd, CMyArray<VECTOR>*& pPoints, int& nPen);
    CMyStringW GetFolder() const { return m_Transmiter.GetDirectory(); }
    // Why the last translation gave 0 (empty after a good one).
    const std::string& LastFailure() const { return m_strLastFailure; }

    // The angle the split uses for dMaxAngle: its magnitude, at most kMaxAngle.
    static double NormalizeAngle(double dMaxAngle);

    // Tests: the parser, to shorten its clock.
    CCommandParser& Parser() { return m_Parser; }

private:
    CPltFileNameInfo m_NameInfo;
    CFifo m_Fifo;
    CCommandParser m_Parser;
    CFileDataTransmiter m_Transmiter;
    CSplitePltCmd2Group m_Splitter;
    CMyStringW m_strLastFile;
    CPltCmdArray m_CmdArray;
    CPltCmdArray m_Empty;
    int m_nCmdIndex = 0;
    int m_nCmdCount = 0;
    std::string m_strLastFailure;
    // Closes the descriptor of a large record file already deleted: the
    // last close gives the file's pages back, which is left to this thread
    // instead of the caller's. Joined by the next translation and the
    // destructor.
    void CloseBeside(int fd);
    void JoinClosing();
    std::thread m_Closing;
};
