// The card step's statistics: the start-up window, the rules of each maximum.
#include "pulsehost/host/app/cardstepstatistics.h"

#include <gtest/gtest.h>

TEST(CardStepStatistics, MaximaCountOnlyAfterTheStartUpWindow) {
    CCardStepStatistics s;
    s.Restart(1000);
    // Inside the window nothing counts, however slow.
    s.OnStep(1000);
    s.OnTransmit(3.0, 4);
    s.OnReceive(1.0, 2.0, 5);
    s.OnStep(5990);  // a 4990 ms gap, still inside
    s.OnTransmit(9.0, 1);
    EXPECT_EQ(s.Get().fMaxIntervalMs, 0.0);
    EXPECT_EQ(s.Get().fMaxTxMs, 0.0);
    EXPECT_EQ(s.Get().fMaxPollAndReceiveMs, 0.0);
    // The step past 5000 ms opens it without recording the gap before it.
    s.OnStep(6000.5);
    EXPECT_EQ(s.Get().fMaxIntervalMs, 0.0);
    s.OnStep(6003.0);
    s.OnStep(6004.0);
    EXPECT_EQ(s.Get().fMaxIntervalMs, 2.5);

    struct Case {
        double tx;
        int frames;
        double wantTx;
        int wantFrames;
    } txCases[] = {
        {0.4, 3, 0.4, 3},
        {0.9, 0, 0.4, 3},  // no frame written: not recorded
        {0.3, 7, 0.4, 3},  // faster: kept
        {0.6, 1, 0.6, 1},
    };
    for (const Case& c : txCases) {
        s.OnTransmit(c.tx, c.frames);
        EXPECT_EQ(s.Get().fMaxTxMs, c.wantTx) << c.tx;
        EXPECT_EQ(s.Get().nTxFrames, c.wantFrames) << c.tx;
    }
    // Receive: the sum decides; its parts and frame count go with it (no
    // frame needed: a slow poll shows too).
    s.OnReceive(0.2, 0.3, 4);
    s.OnReceive(0.6, 0.0, 0);
    s.OnReceive(0.1, 0.3, 9);
    EXPECT_EQ(s.Get().fMaxPollAndReceiveMs, 0.6);
    EXPECT_EQ(s.Get().fMaxPollMs, 0.6);
    EXPECT_EQ(s.Get().fMaxReceiveMs, 0.0);
    EXPECT_EQ(s.Get().nRxFrames, 0);

    // A restart closes the window again and forgets the last step; the maxima stay.
    s.Restart(7000);
    s.OnStep(7100);
    s.OnTransmit(5.0, 2);
    EXPECT_EQ(s.Get().fMaxTxMs, 0.6);
    EXPECT_EQ(s.Get().fMaxIntervalMs, 2.5);
    s.OnStep(12000.5);
    s.OnStep(12010.5);
    EXPECT_EQ(s.Get().fMaxIntervalMs, 10.0);
}
