#include "drawconv/plt/pltfiletranslate.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"

CPltFileTranslate::CPltFileTranslate(const CMyStringW& folder, bool bVirtualCom)
    : m_Parser(&m_Fifo, &m_NameInfo), m_Transmiter(&m_Fifo, &m_NameInfo, MyPathFromSystem("plt")) {
    // The transmitter creates the FIFO afresh before the parser's worker
    // starts reading it.
    m_Transmiter.StartTransmit(folder);
    CString f;
    f = CString(Utf8ToUtf16(MyPathToSystem(folder)));
    m_Parser.Initialize(f, bVirtualCom);
}

CPltFileTranslate::~CPltFileTranslate() {
    m_CmdArray.Clear();
    m_Splitter.StopExecute(-1);
    m_Transmiter.StopTransmit();
}

int CPltFileTranslate::GetFileCount() { return m_Parser.GetFileCount(); }

int CPltFileTranslate::GetFileCount(const CMyStringW& source) {
    return m_Parser.GetFileCount(CString(static_cast<const WCHAR*>(source)));
}

double CPltFileTranslate::NormalizeAngle(double dMaxAngle) {
    double a = std::fabs(dMaxAngle);
    if (!(a <= kMaxAngle)) a = kMaxAngle;  // NaN too
    return a;
}

int CPltFileTranslate::TranslateNextFile(double dMaxAngle, const CMyStringW* source) {
    m_nCmdCount = 0;
    m_nCmdIndex = 0;
    m_strLastFailure.clear();
    if (m_Parser.GetFileCount() <= 0) {
        m_strLastFailure = "no finished plot listed";
        return 0;
    }
    HPGL_File_Info entry;
    const CString name = source != nullptr ? CString(static_cast<const WCHAR*>(*source)) : CString();
    if (m_Parser.GetFileFromList(&entry, source != nullptr ? &name : nullptr) != 1) {
        m_strLastFailure = "no finished plot handed out";
        return 0;
    }
    entry.szFileName[259] = 0;
    entry.szFailure[sizeof entry.szFailure - 1] = 0;
    if (entry.szFailure[0] != 0) {
        // The parser refused the plot: no record file, only the reason.
        m_strLastFailure = entry.szFailure;
        return 0;
    }
    CMyMemFile records(1024);
    const int loaded = m_Parser.LoadFile(&records, entry.szFileName);
    const std::string path = Utf16ToUtf8(entry.szFileName);
    // The record file is used once, loaded or not; a failed delete is traced
    // and the translation goes on with what was loaded.
    if (unlink(path.c_str()) != 0)
        OutputDebugStringA(("CPltFileTranslate: cannot delete " + path + ": " + std::strerror(errno) + "\n").c_str());
    if (loaded != 1) {
        m_strLastFailure = "record file cannot be loaded: " + path;
        return 0;
    }
    records.SeekToBegin();
    const int r = m_Splitter.Split(&records, &m_CmdArray, NormalizeAngle(dMaxAngle));
    m_strLastFile = MyPathFromSystem(path.c_str());
    if (r != 1) {
        // The drawing is not whole: nothing is handed out.
        m_strLastFailure = "split ended early: " + m_Splitter.LastRunEnd();
        return 0;
    }
    m_nCmdCount = m_CmdArray.GetSize();
    return 1;
}

int CPltFileTranslate::GetNextCmd(SPLITED_PLT_CMD*& pCmd) {
    if (m_nCmdIndex >= m_nCmdCount) return 0;
    pCmd = m_CmdArray.GetAt(m_nCmdIndex++);
    return 1;
}

void CPltFileTranslate::GetPltPositionElementData(SPLITED_PLT_CMD* pCmd, CMyArray<VECTOR>*& pPoints, int& nPen) {
    MY_ASSERT(pCmd != nullptr && (pCmd->type == 8 || pCmd->type == 10));
    pPoints = &pCmd->points;
    const double p = pCmd->param[0];
    nPen = (p > -2147483649.0 && p < 2147483648.0) ? static_cast<int>(p) : 0;
}
