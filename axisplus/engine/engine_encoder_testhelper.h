// Test support of the encoder, analog-input and handwheel services: the
// scripted controller with the data-channel read and the link state the
// services use, and an engine fixture over it.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "platform/win/msgbox.h"

namespace zrplus {

class CDataInputDouble : public CScriptedController {
public:
    int GetInputChannelData(int nInputDataID, int nMaxDataCount, int& nRetDataCount, double*, unsigned long long*,
                            unsigned long long*) override {
        std::lock_guard<std::mutex> g(m_reads);
        readCalls.push_back("GetInputChannelData(" + std::to_string(nInputDataID) + "," +
                            std::to_string(nMaxDataCount) + ")");
        nRetDataCount = 0;
        return inputReadResult;
    }
    int beCurConnectServerAndInterfaceBoard() override { return linkUp; }
    // Recorded as the double does; then the hook runs once, if set.
    void OUTPUT_DATA(int iThreadID, int nOutputDataID, double fVal) override {
        CScriptedController::OUTPUT_DATA(iThreadID, nOutputDataID, fVal);
        std::function<void()> hook;
        hook.swap(onOutputData);
        if (hook) hook();
    }
    std::function<void()> onOutputData;
    // Answered as the double does; then the hook runs once, if set.
    int ReadDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) override {
        const int result = CScriptedController::ReadDeviceReg(nCanID, nAddr, pdata, ndatalen, beSuccess);
        std::function<void()> hook;
        hook.swap(onReadDeviceReg);
        if (hook) hook();
        return result;
    }
    std::function<void()> onReadDeviceReg;
    // The controller's cycle count: one cycle more at each read, after which
    // onCycle runs, if set (a cycle's device frames go out before the next
    // cycle begins).
    int GetControlerTimeTick(long long& nTimeTick) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(m_reads);
            nTimeTick = ++cycles;
            hook = onCycle;
        }
        if (hook) hook();
        return 1;
    }
    std::function<void()> onCycle;
    long long cycles = 0;
    void SetConnectServerTimeOutTime(int nTimeOutTimeTick) override { timeOutTicks = nTimeOutTimeTick; }
    int timeOutTicks = -1;
    void SET_AXIS_SCALE(int iThreadID, int nAxisID, double fScale) override {
        Append(iThreadID, "SET_AXIS_SCALE(" + std::to_string(iThreadID) + "," + std::to_string(nAxisID) + "," +
                              std::to_string(fScale) + ")");
    }

    std::vector<std::string> readCalls;
    int inputReadResult = 1;
    int linkUp = 1;

private:
    std::mutex m_reads;
};

class EncoderEngineTest : public EngineTest {
protected:
    void TearDown() override {
        SetMessageBoxCapture(false);
        EngineTest::TearDown();
    }
    // Boxes shown from now on are kept for Boxes().
    void CaptureBoxes() {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& s) {
        return std::find(lines.begin(), lines.end(), s) != lines.end();
    }
    std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) texts.push_back(r.text);
        return texts;
    }
    // Every thread free again (the worker's read-back does it in a running engine).
    void FreeAllThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
    // The encoder's first sample and raw samples after it, as the worker
    // takes them from the register.
    void Sample(int id, unsigned int raw) { engine->Encoder_Update_From_Reg(id, raw, 1.0); }

    CDataInputDouble dbl;
    CAxisLinkPortScope dblScope{dbl};
};

}  // namespace zrplus
