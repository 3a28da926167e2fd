// CHPGLCmdParser2: turns the decoded HPGL commands of one plot into PLT_CMD
// records in a memory buffer and, when the plot ends, stores the records as a
// dated record file in the record folder and enters it in the file list.
//
// A plot starts with IN (or the plotter-on ESC ".(;"), which discards what the
// buffer holds, and ends with PG or with the idle rule after a closing SP0.
// Only a valid plot is stored: a rejected command, or a record that could not
// be appended, discards the whole plot at its end.
//
// Threads: the command processes, WriteCmd, FinishCmdFile and the record
// buffer belong to the one thread that steps the decoder (the worker); the
// file-list operations may be called from any thread and hold the list lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "basekit/containers/myarray.h"
#include "basekit/system/mymemfile.h"
#include "drawconv/plt/hpglcmddecoder.h"
#include "drawconv/plt/pltfilenameinfo.h"
#include "drawconv/plt/pltrecord.h"
#include "drawconv/plt/sectionfilter.h"
#include "platform/win/cstring.h"

// One entry of the file list, handed to callers as a whole copy.
struct HPGL_File_Info {
    WCHAR szFileName[520] = {};  // at most 260 units with the terminator are used
    float fSizeKB = 0;           // record-file length / 1024
    int32_t nState = 1;          // 1 available; -1 given to SetFileState deletes the entry
    int32_t bTaken = 0;          // 1 once handed out by GetFileFromList
    // The name (without folder and extension) of the file the plot came
    // from; empty when the stream named none.
    WCHAR szSourceName[260] = {};
    // Not empty for a plot that was refused (no record file then): why, in
    // UTF-8, cut to fit.
    char szFailure[256] = {};
};

// The record buffer: the plot's records and their count since the last reset.
struct PLT_CMD_BUFFER {
    CMyMemFile* pFile = nullptr;
    uint64_t nCount = 0;
};

class CHPGLCmdParser2 : public CHPGLCmdDecoder {
public:
    // The record buffer reserves this much at construction and grows by
    // kRecordGrowth, so a plot is collected without reallocation.
    static constexpr unsigned int kRecordReserve = 0x2800000;
    static constexpr unsigned int kRecordGrowth = 0xA00000;
    // The dashing filter runs before the dated save only when switched on.
    static constexpr bool kSectionFilterOn = false;
    // With a record folder (and the filter off), the records of a plot go
    // to a hidden file in that folder whenever this much is buffered, and
    // the plot's end names that file: a large plot is never held whole.
    static constexpr unsigned int kSpillBytes = 4u << 20;

    // pNames (never null) gives the source names of the stored plots.
    explicit CHPGLCmdParser2(CPltFileNameInfo* pNames);
    // The entries themselves are freed by ClearFileList only.
    ~CHPGLCmdParser2() override;

    // The folder of the record files (created, one level, when missing).
    void SetRecordFolder(const CString& folder) { m_strRecordFolder = folder; }
    const CString& GetRecordFolder() const { return m_strRecordFolder; }

    // Hands the command published by the last decoder step to its command
    // process. Returns the process's result (1 accepted, 0 rejected); 1 for a
    // valid command without a process; 0 when no valid command was published.
    // A command of the geometry or the pen (SP, PD, PU, PA, AA, CI) that did
    // not decode (parameter syntax, a number that is not finite, a wrong
    // parameter count, a command cut off at the read limit) makes the plot it
    // belongs to invalid, like a rejected one: it is not stored as a drawing
    // that lacks it. Other commands that do not decode are skipped.
    int DispatchDecodedCommand();

    // The command processes: each reads the published command and returns 1
    // when it was accepted, 0 when it was rejected (the plot is then
    // discarded at its end).
    int InitializeCommandProcess(double dScale);
    int EscapeCommandProcess(double dScale);
    int SelectPenCommandProcess();
    int LineTypeCommandProcess();
    int PenDownCommandProcess();
    int PenUpCommandProcess();
    int PenAbsoluteCommandProcess();
    int PageCommandProcess();
    int ArcAbsoluteCommandProcess();
    int CircleCommandProcess();
    // Called by the worker after each 1,500 ms without a command: a plot whose
    // last record is SP0 ends here. Returns 1.
    int IdleTimeoutProcess();

    // Appends one record. Returns 1, or 0 when it could not be appended (the
    // plot is then no longer valid).
    int WriteCmd(const PLT_CMD& cmd);
    // Ends the plot: stores and lists the records, or discards them. A plot
    // that was refused (a rejected or undecodable command, a lost record) or
    // that cannot be stored is listed as a failure entry with the reason, so
    // whoever waits for its file learns of the failure at once.
    void FinishCmdFile(bool bStore);
    // The dated name "<folder>/<Y>年<M>月<D>日 <h>-<m>-<s>.hpgl" (local time)
    // into a buffer of 260 units; creates the record folder when missing.
    void MakeCmdFileName(WCHAR* pszName);

    // File list. Timeouts: 2,000 ms for the getters, 10,000 ms for clearing.
    // A failure entry has no record file and the reason in szFailure. Every
    // entry added wakes WaitForFileList.
    int AddFileToList(const WCHAR* pszName, float fSizeKB, const WCHAR* pszSource = nullptr,
                      const char* pszFailure = nullptr);
    // Waits at most ms for an entry to be added after the count seen (from
    // FileListVersion); the current version.
    uint64_t FileListVersion();
    uint64_t WaitForFileList(uint64_t seen, int ms);
    int GetFileCount();
    // Entries whose source name is source (exact).
    int GetFileCount(const CString& source);
    // Hands out the oldest available entry (of that source name when source
    // is not null): 1, 0 when none, -1 when the list's lock was not had.
    int GetFileFromList(HPGL_File_Info* pOut, const CString* source = nullptr);
    int GetFileList(CMyArray<CString>& names, CMyArray<float>& sizes, CMyArray<int>& taken, CMyArray<int>& states);
    int ReleaseFile(HPGL_File_Info* pEntry);
    int SetFileState(const std::list<CString>& names, int nState, bool bAll);
    int ClearFileList();

    // The dashing filter over the records of one plot (replaced by the
    // filtered records); pszName is the plot's dated file name. 1 done, 0
    // failed (the unfiltered records are then kept in the "LineTypeFilter"
    // diagnostic file beside the plot's name).
    int SourceFileFilterProcess(CMyMemFile* pRecords, const WCHAR* pszName);
    // Reads the next section of the source from *pIndex on into pSection: one
    // command record, or a run of distinct points. 1, or -1 on failure.
    int GetLineSection2(CMyMemFile* pSource, int* pIndex, CMyMemFile* pSection, PLT_CMD* pPrevious,
                        PLT_CMD* pSecondPrevious, const WCHAR* pszName);
    // Stores the source records as base + "LineTypeFilter.zrgl". Returns 1.
    int SaveLineTypeFilterFile(CMyMemFile* pSource, const WCHAR* pszName);

    // State read by tests and the worker.
    const PLT_CMD_BUFFER& GetRecordBuffer() const { return m_Buffer; }
    bool IsPlotValid() const { return m_bPlotValid != 0; }
    bool IsPenDown() const { return m_bPenDown != 0; }
    const PLT_CMD& GetCurrentPosition() const { return m_CurPos; }
    const PLT_CMD& GetLastRecord() const { return m_LastCmd; }

protected:
    // Appends the record's bytes to the buffer; throws on a memory failure.
    // A seam for tests.
    virtual void AppendRecord(const PLT_CMD& cmd);
    void ResetBuffer();

    // The list lock's time limits (tests shorten them).
    int m_nListWaitMs = 2000;
    int m_nClearWaitMs = 10000;
    std::timed_mutex m_ListLock;

private:
    // Sets the record to type, p1, p2 (the rest 0), writes it and keeps it as
    // the last record.
    void WriteRecord(float fType, float fP1, float fP2);
    int Reject();
    // Makes the plot invalid and keeps the first reason.
    void RefusePlot(const std::string& why);
    // The command text of the last step, cut for a message.
    std::string CommandText() const;
    // The source name of the plot that ends now.
    CString SourceOfPlot();
    // Lists a failure entry for the plot that ends now.
    void ListFailure(const std::string& why);
    int AddFileToListLocked(const WCHAR* pszName, float fSizeKB, const WCHAR* pszSource, const char* pszFailure);
    // Writes the published parameters from 0 on as point pairs.
    void WritePoints();
    void StartPlot(double dScale);
    // Moves the buffered records to the plot's hidden file (made on first
    // use): true, or false with why (the file is then dropped). The write
    // runs on a helper thread while the parser fills the other buffer; a
    // failure of it shows at the next move or at the plot's end.
    bool SpillRecords(std::string* why);
    // Waits for the helper's write: true when it succeeded (or none ran),
    // else false with why (the file is then dropped).
    bool SettleSpillWrite(std::string* why);
    // Starts writing len bytes of buffer to the hidden file beside the parser.
    void StartSpillWrite(const CMyMemFile* buffer, size_t len);
    // Deletes the plot's hidden file, if any.
    void DropSpill();
    // Stores the plot whose records went partly to the hidden file under
    // name (or an alternative written back): SaveFile's results.
    int StoreSpilled(WCHAR* name);

    CPltFileNameInfo* m_pNames;
    CString m_strRecordFolder;
    int m_bPenDown = 0;
    PLT_CMD m_CurPos;
    double m_dScale = 1.0;
    int m_bPlotValid = 0;
    PLT_CMD m_LastCmd;
    PLT_CMD_BUFFER m_Buffer;
    std::list<HPGL_File_Info*> m_SpareList;
    std::list<HPGL_File_Info*> m_FileList;
    int m_nFinished = 0;
    // Stream end of the last command handed to a command process: the plot
    // a finish stores is named by the file whose range holds it.
    uint64_t m_nLastDispatchEnd = 0;
    // A failed append is reported once per plot.
    bool m_bWriteFailReported = false;
    // Why the plot in progress was refused (empty while it is valid).
    std::string m_strPlotFailure;
    // The plot's hidden record file (-1: all its records are buffered), the
    // bytes already in it, and whether storing records there failed (the
    // plot is refused; its further records are dropped).
    int m_nSpillFd = -1;
    std::string m_strSpillPath;
    uint64_t m_nSpilledBytes = 0;
    bool m_bSpillFailed = false;
    // The helper writing a full buffer to the hidden file, its errno (0:
    // written; read after the join) and the buffer it had, which becomes the
    // record buffer at the next move.
    std::thread m_SpillWriter;
    int m_nSpillWriteErr = 0;
    CMyMemFile* m_pSpillSpare = nullptr;
    std::mutex m_SignalMutex;
    std::condition_variable m_Signal;
    uint64_t m_nListVersion = 0;
};
