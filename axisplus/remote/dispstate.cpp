// CClusterTester_DispState: rows, selection, check-ins and their text.
#include "axisplus/remote/dispstate.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"

namespace {

// Numbers the default titles of the process's displays.
std::atomic<int> g_nDisplayCounter{0};

// The window lock, held for one scope.
class DlgLock {
public:
    explicit DlgLock(CParameterActiveInOutDlg& dlg) : m_dlg(dlg) { m_dlg.Lock(); }
    ~DlgLock() { m_dlg.Unlock(); }
    DlgLock(const DlgLock&) = delete;
    DlgLock& operator=(const DlgLock&) = delete;

private:
    CParameterActiveInOutDlg& m_dlg;
};

constexpr int kLineLength = 120;

}  // namespace

CClusterTester_DispState::CClusterTester_DispState() {
    // Bound once here, so that a display can be shown again after Close and
    // check-ins made before Init are kept.
    m_cForkRun.SetFun(UpdateCheckInText, static_cast<CClusterTester_DispState*>(nullptr), 0);
    m_cForkRun.SetThreadCount(1);
}

CClusterTester_DispState::~CClusterTester_DispState() {
    Close();
    // A rebuild still running stores into m_strCheckIn, which goes before the queue.
    m_cForkRun.Abort(1, 0);
    m_cForkRun.WaitFinish();
}

CMyStringW CClusterTester_DispState::ModuleFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&CClusterTester_DispState::ModuleFileName), &info) == 0 ||
        info.dli_fname == nullptr)
        return CMyStringW();
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    CMyStringW name;
    name.SetString(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    return name;
}

CMyStringW CClusterTester_DispState::CheckInFilePath() {
    return CMyFileCopy::DriveZPath(CMyStringW(u"z:\\CClusterTester_DispState.txt"));
}

int CClusterTester_DispState::Init(int total, int rowCount, const CMyStringW& title) {
    MY_ASSERT(rowCount >= 0, u"显示行数不能为负");
    {
        DlgLock lock(m_cDlg);
        m_nCurSel = -1;
        m_pcRowMsg = CSmartPointer<CMyArray<CMyStringW>, 0>(1);
        m_pcRowMsg->SetArraySize(rowCount);
        for (int i = 0; i < rowCount; ++i) (*m_pcRowMsg)[i] = u"-";
        m_gcRowKey.SetArraySize(rowCount);
        for (int i = 0; i < rowCount; ++i) m_gcRowKey[i] = -1;
    }
    const int counter = g_nDisplayCounter.fetch_add(1);
    CMyStringW caption = title;
    if (caption.IsEmpty()) {
        caption = ModuleFileName();
        CMyStringW number;
        number.Format(u"-%d", counter);
        caption += number;
    }
    m_cDlg.SetCaptionName(caption.GetBuffer());
    CMyStringW label;
    label.Format(u"%d", total);
    m_cDlg.AddListBox(label.GetBuffer(), 0, 60.0f, m_pcRowMsg, m_nCurSel, -30, 1, 0, nullptr);
    const CMyStringW path = CheckInFilePath();
    m_cDlg.AddDataDisp(path.GetBuffer(), 0, 60.0f, m_strCheckIn, 2, 1, 0, nullptr);
    m_cDlg.SetActiveUpdateTime(100);
    m_cDlg.Async_DoParameterDlg(1, 0, 1.0f, 1, nullptr);
    m_bCreated = 1;
    return 1;
}

int CClusterTester_DispState::SetMsg(int row, int key, const CMyStringW& text) {
    if (m_bCreated == 0) return 1;
    DlgLock lock(m_cDlg);
    MY_ASSERT(row >= 0 && row < m_gcRowKey.GetSize(), u"显示行超出范围");
    (*m_pcRowMsg)[row] = text;
    m_gcRowKey[row] = key;
    CMyArray<unsigned> keys;
    keys.SetArraySize(m_gcRowKey.GetSize());
    for (int i = 0; i < keys.GetSize(); ++i) keys[i] = static_cast<unsigned>(m_gcRowKey[i]);
    CMyArray<int> order;
    keys.SortIndex(order);
    m_nCurSel = order.GetSize() > 0 ? order[0] : -1;
    return 1;
}

int CClusterTester_DispState::CheckInIndex(int index, int checkIn) {
    DlgLock lock(m_cDlg);
    const int at = m_gcCheckIn.FindTargetValLocationInSortArrayFast(index);
    if (checkIn == 1) {
        m_gcCheckIn.InsertData(index, at + 1);
    } else {
        MY_ASSERT(at >= 0 && m_gcCheckIn[at] == index, u"");
        m_gcCheckIn.RemoveData(at, 1);
    }
    // Rebuilds still waiting would show an older set: only the newest is kept.
    m_cForkRun.Abort(1, 0);
    m_cForkRun.Abort(0, 0);
    m_cForkRun.AppendTask_Seq(this, 0);
    return 1;
}

CMyStringW CClusterTester_DispState::CheckInText(const CMyArray<int>& indices) {
    std::string text = "CheckIn(" + std::to_string(indices.GetSize()) + "):";
    size_t lineStart = 0;
    for (int i = 0; i < indices.GetSize(); ++i) {
        const std::string item = std::to_string(indices[i]) + ",";
        if (lineStart + kLineLength < text.size() + item.size()) {
            text += "\n";
            lineStart = text.size();
        }
        text += item;
    }
    CMyStringW out;
    out.SetString(text.c_str());
    return out;
}

void CClusterTester_DispState::UpdateCheckInText(C_OOE_Ctrl&, CClusterTester_DispState* display) {
    if (display == nullptr) return;
    CMyArray<int> indices;
    {
        DlgLock lock(display->m_cDlg);
        indices = display->m_gcCheckIn;
    }
    const CMyStringW text = CheckInText(indices);
    {
        DlgLock lock(display->m_cDlg);
        display->m_strCheckIn = text;
    }
    // Without a drive-Z folder the write fails and the window still shows the text.
    const CMyStringW path = CheckInFilePath();
    CMyFileEdit::ExportTxt_Unicode(path.GetBuffer(), text.GetBuffer());
}

int CClusterTester_DispState::IsDlgCreated() { return m_cDlg.beCurDlgCreate(); }

void CClusterTester_DispState::Close() {
    m_cDlg.Sync_CloseWindow(0);
    DlgLock lock(m_cDlg);
    m_strCheckIn = u"";
}
