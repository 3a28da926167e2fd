// The card step's timing statistics; see cardstepstatistics.h.
#include "pulsehost/host/app/cardstepstatistics.h"

void CCardStepStatistics::Restart(double fNowMs) {
    m_fBaseMs = fNowMs;
    m_fLastStepMs = -1;
    m_bActive = 0;
}

void CCardStepStatistics::OnStep(double fNowMs) {
    // An interval counts when the statistics were active at its first step,
    // so the step that ends the start-up window does not record the gap
    // before it.
    if (m_bActive && m_fLastStepMs >= 0 && fNowMs - m_fLastStepMs > m_cFigures.fMaxIntervalMs)
        m_cFigures.fMaxIntervalMs = fNowMs - m_fLastStepMs;
    if (!m_bActive && fNowMs - m_fBaseMs > kStartUpMs) m_bActive = 1;
    m_fLastStepMs = fNowMs;
}

void CCardStepStatistics::OnTransmit(double fMs, int nFrames) {
    if (!m_bActive || nFrames < 1 || fMs <= m_cFigures.fMaxTxMs) return;
    m_cFigures.fMaxTxMs = fMs;
    m_cFigures.nTxFrames = nFrames;
}

void CCardStepStatistics::OnReceive(double fPollMs, double fReceiveMs, int nFrames) {
    const double sum = fPollMs + fReceiveMs;
    if (!m_bActive || sum <= m_cFigures.fMaxPollAndReceiveMs) return;
    m_cFigures.fMaxPollAndReceiveMs = sum;
    m_cFigures.fMaxPollMs = fPollMs;
    m_cFigures.fMaxReceiveMs = fReceiveMs;
    m_cFigures.nRxFrames = nFrames;
}
