// The one clock of the card, CAN and simulator layers.
//
// Every wait and time measurement on the card side goes through CardClock():
// the card start-up and upgrade sleeps, the CAN request time-outs, the 100 ms
// device tick and the simulated card itself. The real clock is CLOCK_MONOTONIC
// with nanosleep; the manual clock only moves when a sleep or a test advances
// it, so a 3000 ms time-out or a 30 s upgrade take no wall time and repeat
// exactly. Select the clock once, before the card set is built.
#pragma once

#include <cstdint>
#include <memory>

class ICardClock {
public:
    virtual ~ICardClock() = default;
    // Current time in microseconds (monotonic; the manual clock starts at 0).
    virtual int64_t NowUs() = 0;
    // Sleeps ms milliseconds (ms <= 0 yields). The manual clock advances by ms.
    virtual void SleepMs(int ms) = 0;
    // 1 for the manual clock.
    virtual int IsManual() const = 0;
    // Manual clock: moves the time on by us (us >= 0). The real clock ignores it.
    virtual void AdvanceUs(int64_t us) = 0;

    int64_t NowMs() { return NowUs() / 1000; }
};

// The clock in use (the real clock unless another was installed).
ICardClock& CardClock();
// Installs the manual clock (at time 0) when manual != 0, else the real clock.
// Returns the installed clock. The previous clock stays alive until the process
// ends, so a layer that still holds a reference never sees a freed object.
ICardClock& UseCardClock(int manual);

// Waits for a predicate with a time-out measured on the card clock. On the
// manual clock the simulated time is checked in short wall-clock slices while
// other threads advance it; a wall-clock guard (wallGuardMs) ends the wait so
// that a test that never advances the clock cannot hang. Returns 1 when ready()
// turned true, 0 on time-out. waitSlice(us) blocks for at most us wall time
// (or until woken) and returns 1 when it was woken.
template <typename Ready, typename WaitSlice>
int CardClockWait(int timeoutMs, Ready ready, WaitSlice waitSlice, int wallGuardMs = 60000);

int64_t CardWallClockUs();

template <typename Ready, typename WaitSlice>
int CardClockWait(int timeoutMs, Ready ready, WaitSlice waitSlice, int wallGuardMs) {
    ICardClock& clock = CardClock();
    const int64_t start = clock.NowUs();
    const int64_t wallStart = CardWallClockUs();
    for (;;) {
        if (ready()) return 1;
        const int64_t elapsed = clock.NowUs() - start;
        if (elapsed >= static_cast<int64_t>(timeoutMs) * 1000) return ready() ? 1 : 0;
        if (clock.IsManual()) {
            if (CardWallClockUs() - wallStart > static_cast<int64_t>(wallGuardMs) * 1000) return ready() ? 1 : 0;
            waitSlice(1000);
        } else {
            const int64_t left = static_cast<int64_t>(timeoutMs) * 1000 - elapsed;
            waitSlice(left < 1000 ? left : 1000);
        }
    }
}
