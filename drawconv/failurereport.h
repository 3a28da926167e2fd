// Reports of failures made where memory may be short: a worker thread's top
// and the exports' catch handlers. What they throw would end the process
// there (std::terminate at a thread's top) or reach the caller of an export,
// so building and handing over a report never throws: a text that cannot be
// built (no memory) is replaced by kOutOfMemoryText, and a report that cannot
// be handed over is dropped.
#pragma once

#include <string>

#include "platform/win/basekithooks.h"
#include "platform/win/debugout.h"

// Short enough for std::string to hold without an allocation.
inline constexpr char kOutOfMemoryText[] = "out of memory";
static_assert(sizeof(kOutOfMemoryText) <= 16, "held in the string itself");

// make() (a std::string), or kOutOfMemoryText when making it throws.
template <class Make>
std::string TextOrOutOfMemory(Make&& make) noexcept {
    try {
        return make();
    } catch (...) {
        return kOutOfMemoryText;
    }
}

// Hands the text of make() to sink (a function of const char*); when the
// text cannot be made, kOutOfMemoryText; when the sink throws, nothing.
template <class Sink, class Make>
void ReportNoThrow(Sink&& sink, Make&& make) noexcept {
    const std::string text = TextOrOutOfMemory(make);
    try {
        sink(text.c_str());
    } catch (...) {
    }
}

// The debugger output (OutputDebugStringA) of make()'s text.
template <class Make>
void DebugOutputNoThrow(Make&& make) noexcept {
    ReportNoThrow([](const char* text) { OutputDebugStringA(text); }, make);
}

// One line of the trace log (TraceLog2File at place and line) of make()'s text.
template <class Make>
void TraceLogNoThrow(const char* place, int line, Make&& make) noexcept {
    ReportNoThrow([place, line](const char* text) { TraceLog2File(place, line, text); }, make);
}
