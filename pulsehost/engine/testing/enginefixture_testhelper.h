// The fixture of the engine's tests: a harness whose failed waits fail the
// test, and builders of the records the tests append.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/record/insbuild_testhelper.h"
#include "pulsehost/engine/testing/enginetestharness.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { Start(CEngineHarness::Options()); }
    void TearDown() override { h.reset(); }
    void Start(const CEngineHarness::Options& options) {
        h.reset();
        h = std::make_unique<CEngineHarness>(options);
        h->onWaitFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    CFakeEngineServer& S() { return h->Server(); }
    CMotionCodeProcessInsProcThread* T(int i) { return S().GetThread(i); }
    // Appends a record; returns it (owned by the thread).
    CMotionCodeStruct* Add(int thread, int op, const Bytes& block = {}) {
        CMotionCodeStruct* ins = MakeIns(op, block);
        S().AppendMotionCode(thread, ins);
        return ins;
    }
    std::string ErrorText() { return Utf8(S().GetErrorText()); }
    // Binds axis a as a virtual axis on global register 1000 + a and sets its limits.
    void MapVirtualAxis(int a, double V = 50, double Ap = 200, double An = 200, double J = 2000) {
        ASSERT_EQ(S().SetAxisVirtualBind2Reg(a, 1000 + a, -1, 1), 1);
        S().SetMaxVel(a, V);
        S().SetMaxAcc(a, Ap, An);
        S().SetMaxAAcc(a, J);
    }
    std::unique_ptr<CEngineHarness> h;

public:
    static std::string Utf8(const std::u16string& s);
};

// Blocks of int32 fields (fixed blocks whose fields are all int32).
Bytes Ints(std::initializer_list<int32_t> values);
// {int32 a; pad 4; double v} and {int32 a; int32 b; double v} blocks.
Bytes IntPadDouble(int32_t a, double v);
Bytes IntIntDouble(int32_t a, int32_t b, double v);
// CONDITION_(NEG_)JMP_TO_SYM: {int32 reg; pad 4; double v; int32 sym; pad 4}.
Bytes CondSymBlock(int32_t reg, double v, int32_t sym);
// GEN_SYM as a client sends it (generation -1).
Bytes GenSymBlock(int32_t sym);
