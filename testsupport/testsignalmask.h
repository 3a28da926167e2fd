// See testsignalmask.cpp: the signals the tests send to their own threads
// stay unblocked on every thread. A test aid that sends one calls this, so
// that each program using it links that file in; returns 1.
#pragma once

namespace zrtest {
int TestSignalsKeptDeliverable();
}  // namespace zrtest
