// Message-box service: headless by default; see msgbox.h.
#include "platform/win/msgbox.h"

#include <unistd.h>

#include <deque>
#include <mutex>

#include "platform/win/basekithooks.h"
#include "platform/win/debugout.h"
#include "platform/ui/uidisplay.h"
#include "platform/win/textconv.h"

namespace {

// One instance serves the whole process; lock guards every other field, since boxes may be shown
// from several threads.
struct BoxState {
    std::mutex lock;
    std::function<int(const MessageBoxRecord&)> presenter;
    std::deque<int> scripted;
    bool capture = false;
    std::vector<MessageBoxRecord> captured;
};

BoxState& State() {
    static auto* state = new BoxState;  // never destroyed: boxes may be shown at process end
    return *state;
}

}  // namespace

// Bits 0-3 of type pick the row and bits 8-11 the column; icon and other flags are ignored.
// MB_YESNO | MB_DEFBUTTON2 is 0x104: row 4, column 1, so IDNO.
int DefaultMessageBoxAnswer(UINT type) {
    // Rows with fewer than three buttons repeat their last one, so that every column up to 2 holds
    // a valid answer.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},              // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},      // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},             // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},   // MB_RETRYCANCEL
    };
    UINT set = type & 0xF;
    if (set > 5) set = 0;
    UINT def = (type >> 8) & 0xF;
    if (def > 2) def = 0;
    return buttons[set][def];
}

int MessageBoxW(void*, const WCHAR* text, const WCHAR* caption, UINT type) {
    UiStartDisplayBackend();  // with a display, its presenter shows the box
    MessageBoxRecord record{text ? text : u"", caption ? caption : u"", type, DefaultMessageBoxAnswer(type)};
    // Copied under the lock but called after its release: a presenter may block for long, or show
    // another box itself, and the mutex is not recursive.
    std::function<int(const MessageBoxRecord&)> presenter;
    {
        BoxState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        // A scripted answer wins over an installed presenter: the local copy stays empty, so the
        // box takes the headless path below.
        if (!state.scripted.empty()) {
            record.answer = state.scripted.front();
            state.scripted.pop_front();
        } else {
            presenter = state.presenter;
        }
    }
    if (presenter) {
        record.answer = presenter(record);
    } else {
        std::string line = "[message box] " + Utf16ToUtf8(record.caption) + ": " + Utf16ToUtf8(record.text) + "\n";
        WriteToStandardError(line.data(), line.size());
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, record.text.c_str());
    }
    // Records are added once answered, so a box shown from within a presenter is captured before
    // the outer one.
    BoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.capture) state.captured.push_back(record);
    return record.answer;
}

int AfxMessageBox(const WCHAR* text, UINT type) {
    // The caption is the program's file name.
    const CString path = ZR_ProgramPath();
    // Without a slash ReverseFind gives -1, so Mid starts at 0 and keeps the whole path;
    // "/opt/tool" has its last slash at 4 and gives "tool".
    const CString caption = path.Mid(path.ReverseFind(u'/') + 1, path.GetLength());
    return MessageBoxW(nullptr, text, caption.GetString(), type);
}

void SetMessageBoxPresenter(std::function<int(const MessageBoxRecord&)> presenter) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().presenter = std::move(presenter);
}

void PushMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().scripted.push_back(answer);
}

void SetMessageBoxCapture(bool capture) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().capture = capture;
}

std::vector<MessageBoxRecord> TakeCapturedMessageBoxes() {
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<MessageBoxRecord> out;
    // The swap empties the stored list and leaves capture as it was.
    out.swap(State().captured);
    return out;
}

int MessageBoxUserAttached() {
    // Runs before the lock is taken, because installing a presenter takes the same lock.
    UiStartDisplayBackend();
    std::lock_guard<std::mutex> guard(State().lock);
    return State().presenter ? 1 : 0;
}
