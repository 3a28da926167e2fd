// CHPGLCmdDecoder: cuts an unframed HPGL/PLT byte stream into commands, one
// command per DecodeNextCommand() step, and publishes each command's code,
// parameters and error in the m_...Cmd... fields that the derived parser reads.
//
// Every byte of the stream is outside input: any byte sequence is taken
// without crashing or stalling. Bytes that cannot start or continue a command
// are skipped and counted; a command that does not decode is published with
// m_bCmdValid false and m_nCmdError 1 (unknown mnemonic), 2 (parameter syntax,
// including a number that is not finite in single precision, and a command
// longer than the 30 MiB read limit) or 3 (parameter count). Numbers are
// accumulated in single precision and published widened to double.
//
// Used by one thread (the parser's worker), which also runs GetData().
#pragma once

#include <atomic>
#include <cstdint>

#include "basekit/containers/myarray.h"
#include "basekit/system/mymemfile.h"
#include "drawconv/plt/filesave.h"

class CHPGLCmdDecoder : public CFileSave {
public:
    // Reading pauses while the stream buffer is longer than this.
    static constexpr int kMaxBufferedBytes = 0x1E00000;  // 30 MiB
    // Bytes asked of the data source per step.
    static constexpr unsigned int kReadChunk = 1200;
    // Consecutive empty reads of the process after which each read first pauses.
    static constexpr int kIdleReads = 1000;
    static constexpr int kIdlePauseMs = 10;

    CHPGLCmdDecoder();
    ~CHPGLCmdDecoder() override;
    CHPGLCmdDecoder(const CHPGLCmdDecoder&) = delete;
    CHPGLCmdDecoder& operator=(const CHPGLCmdDecoder&) = delete;

    // The data source: copies at most nMaxLen bytes into pData, sets nActLen to
    // the count (0 when nothing waits) and returns without blocking.
    virtual int GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) = 0;

    // One step: reads when allowed and wanted, splits off at most one command
    // and decodes it into the published fields. Returns 1 when the step ran, 0
    // when an internal consistency check failed (a debug check is raised).
    int DecodeNextCommand();

    // The process-wide count of consecutive empty reads (tests).
    static int EmptyReadCount();
    static void ResetEmptyReadCount();

protected:
    // Pauses the worker before a read after many empty reads; a seam for tests.
    virtual void IdlePause(int milliseconds);

    bool m_bMayRead = false;
    bool m_bNeedMore = false;
    int32_t m_nReadPos = 0;
    int32_t m_nWritePos = 0;
    int32_t m_nCmdChars = 0;
    char m_cScanMode = 'D';
    CMyMemFile* m_pStreamBuf = nullptr;
    int32_t m_nCmdLen = 0;
    uint32_t m_nSkippedBytes = 0;
    double m_dTotalBytes = 0;
    int32_t m_nCmdsSeen = 0;
    int32_t m_nCmdsValid = 0;
    int32_t m_bCmdCandidate = 0;
    CMyArray<double> m_Params;

public:
    // The published command of the last step (valid until the next step).
    bool m_bCmdValid = false;
    int32_t m_nCmdCode = 0;
    const double* m_pCmdParams = nullptr;
    int32_t m_nCmdParamCount = 0;
    int32_t m_nCmdParsedCount = 0;
    bool m_bCmdMayRead = false;
    int32_t m_nCmdValidCount = 0;
    bool m_bCmdNonEmpty = false;
    const unsigned char* m_pCmdText = nullptr;
    int32_t m_nCmdSeenCount = 0;
    int32_t m_nCmdError = 0;
    double m_dCmdTotalBytes = 0;
    int32_t m_bBufferFull = 0;
    bool m_bDataArrived = false;
    // Stream offset just past the last byte the last step consumed (the
    // published command's end); counts every byte read since construction.
    uint64_t m_nCmdStreamEnd = 0;

    // Read access for the worker and tests.
    int32_t GetReadPos() const { return m_nReadPos; }
    int32_t GetWritePos() const { return m_nWritePos; }
    uint32_t GetSkippedBytes() const { return m_nSkippedBytes; }
    int32_t GetCmdLen() const { return m_nCmdLen; }

private:
    struct SplitResult {
        const unsigned char* pText = nullptr;
        int nLen = 0;
        bool bNeedMore = true;
        bool bBufferFull = false;
        // The unfinished command filled the buffer and was dropped.
        bool bOverlong = false;
    };

    bool SplitNextCommand(const unsigned char* pNew, int nNew, SplitResult& result);
    bool CompactStreamBuffer();
    void DecodeCommand(unsigned char* pText, int nLen, bool bBufferFull);
    // The error (0, 1, 2 or 3) of the parameters of the command at s (the
    // mnemonic's first byte); may change nCode for the ESC "." forms.
    int ParseParameters(unsigned char* pText, int nLen, int s, int& nCode);
    int ParseGeneralList(const unsigned char* pText, int nPos, int nEnd);
    int ParseDeviceList(const unsigned char* pText, int nPos, int nEnd);
    int ParseEncodedPolyline(const unsigned char* pText, int nPos, int nEnd);

    // Next byte the scanner looks at; the scan resumes there when a command
    // is cut across reads, which gives the same result as rescanning from
    // m_nReadPos without the quadratic cost on long commands.
    int32_t m_nScanPos = 0;
    uint64_t m_nStreamRead = 0;
    static std::atomic<int> s_nEmptyReads;
};

// Parses one HPGL number at nPos of pText[0..nEnd). Returns 0 and sets fValue
// and nNext on success; 1 when the first byte cannot start a number, 2 when the
// text ends first, 3 when the exponent is followed by another byte.
int ParseHpglNumber(const unsigned char* pText, int nPos, int nEnd, float& fValue, int& nNext);
