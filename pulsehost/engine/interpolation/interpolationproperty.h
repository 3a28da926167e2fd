// CInterpolationProperty: the parameter block of one interpolation line.
//
// Properties are pooled per controller thread (CMyPool) and lent to the
// opcode-155 record that runs the line; releasing that record gives the
// property back to its pool. This header holds the fields that the record, its
// text formatter and the process read (kind, user line id, axis list); the
// runner's planning data joins it with the interpolation runner.
#pragma once

class CInterpolationProperty {
public:
    // Instruction kinds: the instruction that started the line.
    enum { kKindPointList = 0, kKindLine = 1, kKindPlannedOutline = 2 };

    CInterpolationProperty() { Reset(); }

    // Back to the state of a fresh property (also before a pooled one is reused).
    void Reset() {
        nPointDem = 0;
        m_nLineSerial = 0;
        m_nInstructionKind = kKindPointList;
        for (int& id : pInterAxisIDs) id = -1;
        nUserDefineLineID = -1;
    }

    int nPointDem;            // dimension: axes of the line, 0..32
    int m_nLineSerial;        // serial number given by the thread's line counter
    int m_nInstructionKind;   // kKind...: 0 TILL_INTERPOLATION_S, 2 TILL_INTERPOLATION_S_AFTER_END
    int pInterAxisIDs[32];    // logical axis of dimension k; -1 unused
    int nUserDefineLineID;    // the user's id of the line
};
