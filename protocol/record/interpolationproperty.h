// CInterpolationProperty: the parameter block of one interpolation line.
//
// Properties are pooled per controller thread (CMyPool) and lent to the
// opcode-155 record that runs the line; releasing that record gives the
// property back to its pool.
//
// A planned line is two parametrisations:
//   - the outline (OutLinePar + m_cOutLineCoefs): the axis positions as
//     quintics of the line time, one polynomial block per section and axis;
//   - the main line (MainLinePar): the line time as a quintic of the run time
//     (seconds since the start of the line's speed plan).
// Coefficients are always highest power first; each section's polynomial is
// evaluated at (parameter - section start).
//
// Publication: the translate thread (or a pre-code) fills the arrays and then
// stores m_bLineDataReady with release; the fiber loads it with acquire
// before it reads any array.
#pragma once

#include <atomic>

#include <string>

#include "basekit/containers/myarray.h"
#include "platform/win/wintypes.h"

// One section of the main line.
struct MainLineParDataStruct {
    int nLineSerial;     // serial of the line; a change between two steps marks a new line
    double fEndTime;     // run time at which the section ends
    double fStartTime;   // run time at which it starts (the previous end, 0 for the first)
    double fCoef[6];     // line time over (run time - start), highest power first
};

// One section of the outline.
struct OutLineParDataStruct {
    int nLineSerial;     // serial of the line
    int nDimension;      // axes of the line
    double fEndLineTime;    // line time at which the section ends
    double fStartLineTime;  // line time at which it starts (the previous end, 0 for the first)
};

class CInterpolationProperty {
public:
    // Instruction kinds: the instruction that started the line.
    enum { kKindPointList = 0, kKindLine = 1, kKindPlannedOutline = 2 };
    // Planning kinds: 1 the main line comes with the line, 2 the runner plans
    // it from the SGO speed parameters.
    enum { kPlanNone = 0, kPlanWithLine = 1, kPlanSGO = 2 };
    enum { kMaxDimension = 32 };

    CInterpolationProperty() { Reset(); }
    CInterpolationProperty(const CInterpolationProperty&) = delete;
    CInterpolationProperty& operator=(const CInterpolationProperty&) = delete;

    // Back to the state of a fresh property (also before a pooled one is
    // reused). The planned arrays are emptied; their storage is kept.
    void Reset() {
        nPointDem = 0;
        m_nLineSerial = 0;
        m_nInstructionKind = kKindPointList;
        for (int k = 0; k < kMaxDimension; ++k) {
            pInterAxisIDs[k] = -1;
            fMaxAxisVel[k] = fMaxAxisAcc[k] = fMaxAxisJert[k] = 0;
            m_nCombineVelDims[k] = -1;
        }
        fMaxCombineVel = fMaxCombineAcc = fMaxCombineJert = 0;
        m_nCombineVelCount = 0;
        nUserDefineLineID = -1;
        m_bLineDataReady.store(0, std::memory_order_relaxed);
        m_bRepeatThreadStarted = 0;
        m_bRepeatRequested = 0;
        m_bFirstPointIsLastEnd = 0;
        m_cPointList.SetArraySize(0);
        MainLinePar.SetArraySize(0);
        m_cSavedMainLine.SetArraySize(0);
        OutLinePar.SetArraySize(0);
        m_cOutLineCoefs.SetArraySize(0);
        secLineMaxVel.SetArraySize(0);
        secLineMaxAcc.SetArraySize(0);
        secLineMaxJert.SetArraySize(0);
        bSeamlessConnectNextInterpolationIns = -1;
        m_nPlanningKind = kPlanNone;
        m_pInsName = nullptr;
    }

    int LineDataReady() const { return m_bLineDataReady.load(std::memory_order_acquire); }
    void SetLineDataReady(int bReady) { m_bLineDataReady.store(bReady, std::memory_order_release); }

    // The six outline coefficients of section j, dimension k.
    const double* OutLineCoefs(int j, int k) const { return m_cOutLineCoefs.m_pArrayData + (j * nPointDem + k) * 6; }

    // 1 when every check passes; else 0 with the message of the first failing
    // one in pMessage (interpolationcheck.cpp). nAxisCount: logical axes.
    int CheckBeAllInterpolationParmeterValidate_S(std::u16string* pMessage, int nAxisCount) const;

    int nPointDem;            // dimension: axes of the line, 0..32
    int m_nLineSerial;        // serial number given by the thread's line counter
    int m_nInstructionKind;   // kKind...: 0 TILL_INTERPOLATION_S, 2 TILL_INTERPOLATION_S_AFTER_END
    int pInterAxisIDs[kMaxDimension];  // logical axis of dimension k; -1 unused
    double fMaxAxisVel[kMaxDimension];
    double fMaxAxisAcc[kMaxDimension];
    double fMaxAxisJert[kMaxDimension];
    double fMaxCombineVel, fMaxCombineAcc, fMaxCombineJert;
    int m_nCombineVelDims[kMaxDimension];  // k + 1 when dimension k counts in the combined velocity, else -1
    int m_nCombineVelCount;                // marked slots, never above nPointDem
    int nUserDefineLineID;                 // the user's id of the line
    std::atomic<int> m_bLineDataReady{0};  // 1 once the main line and the outline are filled
    int m_bRepeatThreadStarted;
    int m_bRepeatRequested;
    int m_bFirstPointIsLastEnd;            // the first point of the list is the previous line's end
    CMyArray<double> m_cPointList;         // TILL_INTERPOLATION_S points, nPointDem doubles each
    CMyArray<MainLineParDataStruct> MainLinePar;       // the main line the runner runs
    CMyArray<MainLineParDataStruct> m_cSavedMainLine;  // the main line before the last pause
    CMyArray<OutLineParDataStruct> OutLinePar;         // outline sections
    CMyArray<double> m_cOutLineCoefs;      // section j, dimension k at (j * nPointDem + k) * 6
    // Per outline section and dimension (section-major, dimension fastest):
    // the largest first, second and third derivative of the axis position
    // over the line time.
    CMyArray<double> secLineMaxVel, secLineMaxAcc, secLineMaxJert;
    int bSeamlessConnectNextInterpolationIns;  // 1 the next line continues without a stop, 0 not, -1 unset
    int m_nPlanningKind;                       // kPlan...
    const WCHAR* m_pInsName;                   // u"TILL_INTERPOLATION_S" or u"TILL_INTERPOLATION_S_AFTER_END"
};
