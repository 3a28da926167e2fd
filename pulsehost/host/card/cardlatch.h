// The card layer's two latched texts, its soft assertion, its drop counters
// and its trace.
//
// The first assertion text and the first user message are each stored only
// while empty and never cleared; the card fiber shows them. Because a latch
// keeps only its first text, every text offered to the user-message latch is
// also traced. A soft assertion stores the report text in the assertion latch
// and goes on: no dump, no exception. Records and frames from the card or a
// device that the layer refuses are counted per reason (one trace line the
// first time a reason occurs).
#pragma once

#include <string>
#include <vector>

#include "platform/win/cstring.h"

// Offers text to the user-message latch (and traces it).
void CardLatchUserMessage(const CString& text);
// Offers text to the assertion latch (and traces it).
void CardLatchAssertText(const CString& text);
// 1 and the text when the latch is set; 0 and text unchanged otherwise.
int CardGetLastAssertText(CString& text);
int CardGetLastUserMessage(CString& text);
// Clears both latches and the recent-trace ring. For tests only: the running program never clears them.
void CardResetLatchesForTest();

// Formats the soft-assertion report and offers it to the assertion latch.
void CardSoftAssertRaise(const CString& message, const char* date, const char* time, const char* signature, int line);
#define CARD_SOFT_ASSERT(condition, message)                                                        \
    do {                                                                                            \
        if (!(condition)) [[unlikely]]                                                              \
            CardSoftAssertRaise((message), __DATE__, __TIME__, __PRETTY_FUNCTION__, __LINE__);      \
    } while (0)

// Writes one line to the trace log and to the card layer's recent-trace ring.
void CardTrace(const CString& text);
// The most recent trace lines of the card layer (at most 1000), oldest first.
std::vector<CString> CardRecentTrace();

// Reasons for refusing card or device input.
enum CardDropReason {
    kCardDropChannel = 0,     // a frame record naming a channel above 3
    kCardDropLength,          // a frame record with a length above 8
    kCardDropPair,            // a record for a pair above 1
    kCardDropEmptyRead,       // an advance of a read FIFO whose level was 0
    kCanDropShortFrame,       // a device frame of length 0 (functions 0, 4, 5, 6)
    kCanDropLongFrame,        // a received device frame longer than 8
    kCanDropReadRequest,      // a device's read request for more than 4 bytes
    kCanDropChannel,          // a received frame for a channel of 32 or more
    kCanDropDevice,           // a device register request from a device number above 255
    kCardDropReasonCount
};
// Counts one refused record or frame; the first of each reason is traced.
void CardCountDrop(CardDropReason reason, const char* what);
long long CardGetDropCount(CardDropReason reason);
