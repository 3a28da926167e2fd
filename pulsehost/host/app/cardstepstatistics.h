// Timing statistics of the card step, in milliseconds of the card clock (the
// clock of the card and CAN layers: CLOCK_MONOTONIC, or the manual clock of
// the tests): the largest interval between two steps, the slowest transmit
// with the frames it wrote, and the slowest poll plus receive with its two
// parts and the frames received then.
//
// A maximum counts only while the statistics are active, from 5000 ms after
// the last Restart (the start-up does not show); maxima already recorded
// survive a Restart. A transmit that wrote no frame is not recorded. The
// owner serialises all calls (the card lock).
#pragma once

class CCardStepStatistics {
public:
    static constexpr double kStartUpMs = 5000;
    struct Figures {
        double fMaxIntervalMs = 0;
        double fMaxTxMs = 0;
        int nTxFrames = 0;
        double fMaxPollMs = 0, fMaxReceiveMs = 0, fMaxPollAndReceiveMs = 0;
        int nRxFrames = 0;
    };
    // Restarts the time base (now) and the interval; the statistics are
    // inactive for the next kStartUpMs.
    void Restart(double fNowMs);
    // The start of a step: the interval since the previous step's start.
    void OnStep(double fNowMs);
    // The step's transmit took fMs and wrote nFrames.
    void OnTransmit(double fMs, int nFrames);
    // The step's card poll and receive loop took these times and received nFrames.
    void OnReceive(double fPollMs, double fReceiveMs, int nFrames);
    const Figures& Get() const { return m_cFigures; }

private:
    double m_fBaseMs = 0;
    double m_fLastStepMs = -1;
    int m_bActive = 0;
    Figures m_cFigures;
};
