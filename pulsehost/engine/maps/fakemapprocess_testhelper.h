// A fake controller process for the device-map tests: it records the error
// reports, numbered errors, channel claims and disconnect-check
// registrations the maps make, and answers device existence from a set the
// test controls. Every engine operation the maps never call does nothing.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pulsehost/engine/process/icmotioncodeprocess.h"

// Stands in for the controller behind the maps' process pointer. Calls that tests inspect are
// appended to lists under one mutex, and the getters hand back copies, so a test can poll while a
// checking thread is still reporting. Device existence is the only answer a test can change; the
// remaining overrides return fixed neutral values.
class CFakeMapProcess : public ICMotionCodeProcess {
public:
    struct Report {
        std::u16string text;
        int nCode;
        int nThread;
    };
    // Returned by value: the snapshot stays valid and unchanged while other threads add reports.
    // Entries keep the order of the calls.
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cReports;
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cCodes;
    }
    std::vector<std::pair<int, int>> Claims() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cClaims;
    }
    std::vector<int> CheckIDs() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cCheckIDs;
    }
    // Only absent ids are stored, so a new fake has every device present. Setting the same state
    // twice changes nothing.
    void SetDeviceExists(int nCanID, bool bExists) {
        std::lock_guard<std::mutex> lock(m_cMutex);
        if (bExists)
            m_cMissing.erase(nCanID);
        else
            m_cMissing.insert(nCanID);
    }

    void ReportErrorMsg(const WCHAR* pText, int nCode, int nThread, int) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        // The text is copied into the report's own string, because callers pass the buffer of a
        // temporary that dies after the call. The fourth argument is not recorded.
        m_cReports.push_back(Report{pText, nCode, nThread});
    }
    void ReportErrorCode(EControlerError eCode) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        // Stored as a plain int, so tests compare numbers.
        m_cCodes.push_back(static_cast<int>(eCode));
    }
    int ClaimOutputChannel(int nCanID, int nChannel, const WCHAR*) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        // Each claim is kept, repeated ones too, and all succeed. A test can therefore count
        // claims, but a conflict between two owners cannot be provoked here.
        m_cClaims.emplace_back(nCanID, nChannel);
        return 1;
    }
    void SetCheckDisconnectCanID(int nCanID) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        // Duplicates are kept, so the list shows how often a map registered an id, not just which
        // ids.
        m_cCheckIDs.push_back(nCanID);
    }
    ArcInterSpaceFrom3PointStackData* GetPlanningWorkspace(int) override { return nullptr; }  // maps plan nothing
    int BeTargetDeviceExist(int nCanID) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        // Takes the same mutex as SetDeviceExists, so a checking thread sees a removed device at
        // its next query.
        return m_cMissing.count(nCanID) ? 0 : 1;
    }

    void OnInsExecuteBegin(int, __int64, CMotionCodeStruct*) override {}
    void OnInsCopyToThread(int, int, CMotionCodeStruct*) override {}
    double GetCurAxisPos(int) override { return 0; }
    void OnInsExecuteEnd(int, __int64, CMotionCodeStruct*, int) override {}
    void OnInsAppend(int, __int64, CMotionCodeStruct*) override {}
    __int64 GetTaskData() override { return 0; }
    int OnOutIOStatus(ULONGLONG, int) override { return 0; }
    int BeClientConnect() override { return 0; }
    CMyCriticalSection* GetInterpolationStatusLock() override { return nullptr; }
    void SetInterpolationSectionRun(int, int, CInterpolationProperty*) override {}
    // Returns 0 and leaves the pointer reference as the caller passed it; it must not be read
    // after a 0.
    int beInterpolationSectionRun(int, CInterpolationProperty*&, int) override { return 0; }
    int beRunnerInterpolationSectionRun(int) override { return 0; }
    int AppendMotionCode(int, CMotionCodeStruct*) override { return 0; }
    void Internal_ClearInsBuffer(int, const WCHAR*) override {}
    int GetRemainInsCount(int) override { return 0; }
    // One of the few fixed answers that is 1 instead of 0: the axis counts as free, so nothing
    // waits for it.
    int BeAxisFree(int, int, int) override { return 1; }
    // The caller's buffer is left untouched and 0 is returned.
    int ReadTargetReg(int, int, void*, int) override { return 0; }
    int WriteTargetReg(int, int, const void*, int) override { return 0; }
    int ExecInstruction(int, int) override { return 0; }
    int BeControlerError() override { return 0; }
    // Neither the axis pointer nor the count is written here.
    int GetCurInterpolationRunAxis(int, int*&, int&) override { return 0; }
    void ClearCurInterpolationStatus(int) override {}
    void ClearLastSeamLessConnectStatus(int) override {}
    int beCurInterpolationPhysicRun(int) override { return 0; }
    double ReadControlersShareRegVal(int) override { return 0; }
    void WriteControlersShareRegVal(int, double) override {}
    CMotionCodeProcessInsProcThread* GetOtherThreadObject(int) override { return nullptr; }
    // Also 1, so instructions count as finished at once.
    int BeInsFinish(int) override { return 1; }
    int WriteControlRegWithThread(int, int, double, const WCHAR*, int) override { return 0; }
    void CheckInsFiberSetExitNextFiber(int) override {}
    CMyFifo<double>* GetFifoObject(int) override { return nullptr; }

private:
    // Guards every container below. Each method locks it once and calls no other locking method,
    // which matters because std::mutex is not recursive.
    std::mutex m_cMutex;
    std::vector<Report> m_cReports;
    std::vector<int> m_cCodes;
    std::vector<std::pair<int, int>> m_cClaims;
    std::vector<int> m_cCheckIDs;
    // The CAN ids that do not answer; empty at the start.
    std::set<int> m_cMissing;
};
