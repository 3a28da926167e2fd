// The viewer windows of the program (the register and instruction viewers
// that the controller status dialog opens): each runs on a thread of its own,
// and only a few are open at one time, so a user cannot pile up windows, and
// threads, while a machine runs.
#pragma once

#include <functional>

// Viewer windows open at one time, at most.
constexpr int kMaxViewers = 10;

// Runs body on a viewer thread of its own; the viewer counts as open until
// body returns. With kMaxViewers open, or when the system refuses the
// thread, a box says so and nothing runs (the count is as before).
void OpenViewer(std::function<void()> body);

// The viewers open now.
int OpenViewerCount();

// Says that a viewer does not open because the system refused a thread of
// it (what: which thread, why: the system's reason): a trace line and a box.
void ReportViewerThreadRefused(const char* what, const char* why);
