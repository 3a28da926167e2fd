// Selection service; see uiselect.h.
#include "platform/ui/uiselect.h"

#include <deque>
#include <mutex>
#include <optional>

#include "platform/win/basekithooks.h"
#include "platform/ui/uidisplay.h"
#include "platform/ui/uiservices.h"
#include "platform/win/textconv.h"

namespace {

struct SelectState {
  std::mutex lock;
  std::optional<UiSelectMode> mode;
  std::deque<UiSelectAnswer> scripted;
  std::vector<UiQuestion> asked;
  std::function<UiSelectAnswer(const UiQuestion&)> presenter;
};

// Never destroyed: questions may be asked from threads that outlive static destruction.
SelectState& State() {
  static SelectState* s = new SelectState;
  return *s;
}

const char* KindName(UiQuestionKind k) {
  switch (k) {
    case UiQuestionKind::BrowseFolder: return "folder browser";
    case UiQuestionKind::OpenFile: return "open-file chooser";
    case UiQuestionKind::SaveFile: return "save-file chooser";
    case UiQuestionKind::PickFolder: return "folder chooser";
    case UiQuestionKind::SelectFromList: return "list selection";
    case UiQuestionKind::SelectProcess: return "process selection";
  }
  return "question";
}

}  // namespace

UiSelectMode GetUiSelectMode() {
  UiStartDisplayBackend();
  {
    std::lock_guard<std::mutex> g(State().lock);
    if (State().mode) return *State().mode;
  }
  return UiUseDisplayBackend() ? UiSelectMode::Show : UiSelectMode::Unattended;
}

void SetUiSelectMode(UiSelectMode mode) {
  std::lock_guard<std::mutex> g(State().lock);
  State().mode = mode;
}

void ResetUiSelect() {
  std::lock_guard<std::mutex> g(State().lock);
  State().mode.reset();
  State().scripted.clear();
  State().asked.clear();
}

void PushUiSelectAnswer(const UiSelectAnswer& answer) {
  std::lock_guard<std::mutex> g(State().lock);
  State().scripted.push_back(answer);
}

std::vector<UiQuestion> TakeUiQuestions() {
  std::lock_guard<std::mutex> g(State().lock);
  std::vector<UiQuestion> out;
  out.swap(State().asked);
  return out;
}

bool UiAnswerUnattended(const UiQuestion& question, UiSelectAnswer& answer) {
  const UiSelectMode mode = GetUiSelectMode();
  SelectState& s = State();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.asked.push_back(question);
    if (mode == UiSelectMode::Show) return false;
    if (!s.scripted.empty()) {
      answer = s.scripted.front();
      s.scripted.pop_front();
      return true;
    }
  }
  answer = UiSelectAnswer::MakeCancel();
  const std::string line =
      std::string("unattended ") + KindName(question.kind) + " \"" + Utf16ToUtf8(question.title) + "\": Cancel";
  TraceLog2File(__PRETTY_FUNCTION__, __LINE__, line.c_str());
  return true;
}

void SetUiChooserPresenter(std::function<UiSelectAnswer(const UiQuestion&)> presenter) {
  std::lock_guard<std::mutex> g(State().lock);
  State().presenter = std::move(presenter);
}

UiSelectAnswer UiAskChooser(const UiQuestion& question) {
  UiSelectAnswer answer;
  if (UiAnswerUnattended(question, answer)) return answer;
  std::function<UiSelectAnswer(const UiQuestion&)> presenter;
  {
    std::lock_guard<std::mutex> g(State().lock);
    presenter = State().presenter;
  }
  if (!presenter) return UiSelectAnswer::MakeCancel();
  return presenter(question);
}
