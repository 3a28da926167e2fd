// Message boxes of a fuzz run: many damaged inputs make a loader show one (a
// wrong format mark, a duplicate line). Headless, each box would print a line
// on standard error, hundreds of thousands in minutes, hiding what the fuzzer
// reports; the presenter takes the boxes instead and answers their default
// button, as a box without a user does.
#pragma once

#include "platform/win/msgbox.h"

inline void AnswerMessageBoxesQuietly() {
    SetMessageBoxPresenter([](const MessageBoxRecord& box) { return DefaultMessageBoxAnswer(box.type); });
}
