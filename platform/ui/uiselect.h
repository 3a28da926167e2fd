// The selection service: questions that wait for a user (file and folder
// choosers, the list selection of the class-data loader, the process
// selection window) go through it, so that a server or a test never blocks.
//
// Modes:
//  - Show (the default when the display backend is in use): the real dialog
//    runs. Choosers are shown by the chooser presenter that the display
//    backend installs; without a presenter a chooser answers Cancel. Dialogs
//    built on the window model (list and process selection) run on the model,
//    so tests may choose Show mode headless and drive them by injection.
//  - Unattended (the default headless): the next scripted answer is taken;
//    with none left the answer is Cancel at once and one trace line names the
//    question. Each scripted answer is used once.
//
// Every question is recorded (kind, title, filters, flags, initial text),
// whatever the mode; tests read the records back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class UiSelectMode { Show, Unattended };

enum class UiQuestionKind { BrowseFolder, OpenFile, SaveFile, PickFolder, SelectFromList, SelectProcess };

// One asked question, as recorded.
struct UiQuestion {
  UiQuestionKind kind = UiQuestionKind::OpenFile;
  std::u16string title;
  // Chooser filters: (description, pattern) pairs in their order.
  std::vector<std::pair<std::u16string, std::u16string>> filters;
  uint32_t flags = 0;
  std::u16string initial;
};

// One answer: a path (choosers), an index (lists), OK without a choice, or Cancel.
struct UiSelectAnswer {
  enum Kind { Path, Index, OkWithoutChoice, Cancel };
  Kind kind = Cancel;
  std::u16string path;
  int index = -1;
  static UiSelectAnswer MakePath(std::u16string p) { return {Path, std::move(p), -1}; }
  static UiSelectAnswer MakeIndex(int i) { return {Index, {}, i}; }
  static UiSelectAnswer MakeOkWithoutChoice() { return {OkWithoutChoice, {}, -1}; }
  static UiSelectAnswer MakeCancel() { return {Cancel, {}, -1}; }
};

// The mode in force: the one set, else Show with the display backend, else Unattended.
UiSelectMode GetUiSelectMode();
// Sets the mode for the whole process.
void SetUiSelectMode(UiSelectMode mode);
// Returns to the default mode, drops the scripted answers and the records.
void ResetUiSelect();

// Queues a scripted answer (taken in order, each once).
void PushUiSelectAnswer(const UiSelectAnswer& answer);
// The questions asked since the last call, oldest first.
std::vector<UiQuestion> TakeUiQuestions();

// Records the question and, in Unattended mode, takes its answer: the next
// scripted one, or Cancel (with one trace line naming the question).
// Returns false in Show mode (the caller then shows its dialog).
bool UiAnswerUnattended(const UiQuestion& question, UiSelectAnswer& answer);

// The chooser presenter (installed by the display backend; null removes it).
// It runs the chooser on the calling thread and returns a Path or Cancel.
void SetUiChooserPresenter(std::function<UiSelectAnswer(const UiQuestion&)> presenter);
// Asks a chooser question: unattended or through the presenter (Cancel without one).
UiSelectAnswer UiAskChooser(const UiQuestion& question);
