/*
 * Pins down the solver's behaviour on small objectives whose roots are known in advance. Several
 * objectives count their own calls, and the tests turn that count into an iteration count: one
 * call for the start, then two per iteration with one unknown. Errors are squared distances to the
 * targets, so the expected values are squares too. A test that runs a solve either sets m_nTrace
 * to 0 or first redirects the drive-Z folder to a temporary one, because the trace file is written
 * there and read back.
 */
#include "axisplus/math/funsolve.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "basekit/buffers/buffer.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/tracelog.h"
#include "testsupport/tracelogsince.h"

namespace {

CMyArray<double> A(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

// y = (x0 - 1, x1 - 2, x0 + x1): counts its calls and remembers the first X.
struct Linear3 {
    // The functor is passed to Solve as a temporary and its call operator is const, so both
    // results go through pointers into the test's own variables.
    int* calls;
    CMyArray<double>* first;
    void operator()(CMyArray<double>& x, CMyArray<double>& y, int) const {
        // Checked before the increment, so only the first X is stored and later trial points do
        // not overwrite it. A caller that reuses the counter must set it back to 0 first.
        if (*calls == 0) *first = x;
        ++*calls;
        y.SetArraySize(3);
        y[0] = x[0] - 1;
        y[1] = x[1] - 2;
        y[2] = x[0] + x[1];
    }
};

// y = x - 1: exact at x = 1.
struct Shift {
    int* calls;
    void operator()(CMyArray<double>& x, CMyArray<double>& y, int) const {
        ++*calls;
        y.SetArraySize(1);
        y[0] = x[0] - 1;
    }
};

// A file that cannot be opened gives an empty string, so a missing trace shows up as a failed
// comparison. Binary mode keeps the bytes as written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the drive-Z folder somewhere for one test, and back afterwards.
class DriveZ {
public:
    explicit DriveZ(const std::string& folder) {
        const char* old = ::getenv("ZR_DRIVE_Z");
        // Keeps "not set" apart from "set to an empty text", so that the destructor can restore
        // either state.
        had_ = old != nullptr;
        // Copied before setenv runs, because the pointer from getenv may no longer be valid once
        // the variable changes.
        if (had_) old_ = old;
        ::setenv("ZR_DRIVE_Z", folder.c_str(), 1);
    }
    ~DriveZ() {
        if (had_) {
            ::setenv("ZR_DRIVE_Z", old_.c_str(), 1);
        } else {
            ::unsetenv("ZR_DRIVE_Z");
        }
    }

private:
    bool had_ = false;
    std::string old_;
};

std::string TempFolder() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/funsolve_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // string. The failure is therefore recorded here and the fallback folder lets the test go on.
    EXPECT_NE(dir, nullptr);
    return dir ? std::string(dir) : std::string("/tmp");
}

}  // namespace

TEST(FunSolve, CleansTheStartAndFillsBoundsAndTargets) {
    struct Case {
        double in, cleaned;
    };
    // Magnitudes above 1e20, NaN, infinity and the subnormal 1e-310 must reach the objective as 0.
    // The limit 1e20 itself and the small but normal 1e-300 must pass unchanged.
    const Case cases[] = {{1e21, 0},     {-1e21, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
                          {1e-310, 0},   {0, 0},       {1e-300, 1e-300},
                          {1e20, 1e20},  {-3.5, -3.5}, {std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases) {
        C_FunSolve s;
        s.m_nTrace = 0;
        s.Set_Stop_Condition(2.220446049250313e-16, 0);
        int calls = 0;
        CMyArray<double> first;
        // The 7 is a control value: cleaning one component must leave its neighbour alone.
        CMyArray<double> X = A({c.in, 7});
        int param = 0;
        s.Solve(Linear3{&calls, &first}, X, param);
        EXPECT_EQ(first[0], c.cleaned) << c.in;
        EXPECT_EQ(first[1], 7);
    }
    C_FunSolve s;
    s.m_nTrace = 0;
    s.Set_Stop_Condition(2.220446049250313e-16, 0);
    int calls = 0;
    CMyArray<double> first;
    CMyArray<double> X = A({0, 0});
    int param = 0;
    s.Solve(Linear3{&calls, &first}, X, param);
    // This is 2 to the power 52. No range was set, so Solve itself must have filled one bound per
    // unknown (2) and one zero target per output (3).
    const double big = 4503599627370496.0;
    ASSERT_EQ(s.m_gfX_Min.GetSize(), 2);
    ASSERT_EQ(s.m_gfX_Max.GetSize(), 2);
    ASSERT_EQ(s.m_gfY_Target.GetSize(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s.m_gfX_Min[i], -big);
        EXPECT_EQ(s.m_gfX_Max[i], big);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.m_gfY_Target[i], 0);
}

TEST(FunSolve, WrongSizesAreRefusedBeforeAnyIteration) {
    int calls = 0;
    CMyArray<double> first;
    int param = 0;
    {
        C_FunSolve s;
        s.m_nTrace = 0;
        // Two targets against three outputs. The number of outputs is known only after the
        // objective has run, which is why exactly one call is expected before the refusal.
        s.Set_Y_Target(A({0, 0}));
        CMyArray<double> X = A({0, 0});
        EXPECT_THROW(s.Solve(Linear3{&calls, &first}, X, param), CMy_Assert_Exception);
        EXPECT_EQ(calls, 1);  // only the outputs at the start
    }
    {
        C_FunSolve s;
        s.m_nTrace = 0;
        s.Set_X_Range(A({0}), A({1}));
        // Back to 0, otherwise the call from the block above would be counted again.
        calls = 0;
        CMyArray<double> X = A({0, 0});
        EXPECT_THROW(s.Solve(Linear3{&calls, &first}, X, param), CMy_Assert_Exception);
        EXPECT_EQ(calls, 1);
    }
    C_FunSolve s;
    EXPECT_THROW(C_FunSolve::Get_Length(A({1}), A({1, 2})), CMy_Assert_Exception);
    CMyArray<double> X = A({1, 2});
    EXPECT_THROW(s.Add_dX(A({1}), X), CMy_Assert_Exception);
    CMyMatx M;
    // One unknown and two outputs: the first index of the matrix is the unknown, the second the
    // output. The two calls below each pass one list of the wrong length, first the outputs and
    // then the targets.
    M.CreateMatrix(1, 2);
    CMyArray<double> dX;
    EXPECT_THROW(s.Get_dX(A({1}), A({1, 2}), M, dX), CMy_Assert_Exception);
    EXPECT_THROW(s.Get_dX(A({1, 2}), A({1}), M, dX), CMy_Assert_Exception);
}

TEST(FunSolve, LengthStepAndBounds) {
    // The squared distance, without a root: 3 * 3 + 4 * 4 = 25.
    EXPECT_EQ(C_FunSolve::Get_Length(A({1, 2}), A({4, 6})), 25);

    C_FunSolve s;
    CMyMatx M;
    CMyArray<double> dX;
    M.CreateMatrix(1, 1);
    // With slope 2, output 3 and target 1 the step is (1 - 3) / 2 = -1.
    M(0, 0) = 2;
    s.Get_dX(A({3}), A({1}), M, dX);
    ASSERT_EQ(dX.GetSize(), 1);
    EXPECT_EQ(dX[0], -1);
    M.CreateMatrix(1, 2);
    // Two outputs for one unknown. Only the first depends on it, and the second is already on
    // target, so the step is again -1.
    M(0, 0) = 1;
    M(0, 1) = 0;
    s.Get_dX(A({1, 5}), A({0, 5}), M, dX);
    EXPECT_EQ(dX[0], -1);

    s.Set_X_Range(A({0, 0}), A({1, 1}));
    // 0.5 + 1.0 = 1.5 leaves the range and must come back somewhere in [0, 1). Only that interval
    // is promised, not a value, so the check is repeated over several rounds.
    for (int round = 0; round < 20; ++round) {
        CMyArray<double> X = A({0.5, 0.5});
        s.Add_dX(A({1.0, 0.5}), X);
        EXPECT_GE(X[0], 0);
        EXPECT_LT(X[0], 1);
        EXPECT_EQ(X[1], 1);  // exactly on the bound: kept
        X = A({0.5, 0.5});
        // A NaN step makes the sum NaN, which must be handled like a value out of range. The check
        // below also fails if the NaN stays, since comparisons with NaN are false.
        s.Add_dX(A({std::numeric_limits<double>::quiet_NaN(), 0}), X);
        EXPECT_TRUE(X[0] >= 0 && X[0] < 1);
        X = A({0.5, 0.5});
        s.Add_dX(A({-0.5, -0.25}), X);
        EXPECT_EQ(X[0], 0);  // exactly on the lower bound: kept too
        EXPECT_EQ(X[1], 0.25);
    }
}

// With random steps on, a step outside the negligible band keeps its sign
// and at most doubles (dX + dX rho^3, rho in [-1, 1)); a negligible one is
// replaced by rho^3 itself.
TEST(FunSolve, RandomStepsPerturbLargeStepsAndReplaceNegligibleOnes) {
    C_FunSolve s;
    s.m_bRandom_dX = 1;
    CMyMatx M;
    M.CreateMatrix(1, 1);
    M(0, 0) = 1;
    CMyArray<double> dX;
    // The interval checked for a zero step contains 0 itself, so a step left at 0 would pass it.
    // This flag proves that a replacement took place in at least one round.
    bool replacedByNonZero = false;
    for (int round = 0; round < 50; ++round) {
        // The factor 1 + rho^3 lies in [0, 2), which stretches -10 to anything from just above -20
        // up to 0.
        s.Get_dX(A({11}), A({1}), M, dX);  // the step is -10
        EXPECT_TRUE(dX[0] >= -20 && dX[0] <= 0) << dX[0];
        s.Get_dX(A({-9}), A({1}), M, dX);  // the step is +10
        EXPECT_TRUE(dX[0] >= 0 && dX[0] <= 20) << dX[0];
        s.Get_dX(A({1}), A({1}), M, dX);  // the step is 0
        EXPECT_TRUE(dX[0] >= -1 && dX[0] < 1) << dX[0];
        replacedByNonZero = replacedByNonZero || dX[0] != 0;
    }
    EXPECT_TRUE(replacedByNonZero);
}

// y = x - 3 from x = 0 with a unit difference step reaches the exact root
// in the first iteration. A best error below m_fTol_Err ends the solve
// after three more iterations without progress; an error equal to it (0
// with a tolerance of 0) is not below it, so the stall count runs in full.
TEST(FunSolve, TheEarlyEndTakesExactlyThreeStallsAndOnlyBelowTheTolerance) {
    // Iteration 1 reaches the root. With 1e-3 three stalls follow, giving 4 iterations and 9
    // calls. With 0 the stall count of 10 allows 11 iterations without progress, giving 12
    // iterations and 25 calls.
    struct {
        double tolErr;
        int iterations;
    } cases[] = {{1e-3, 4}, {0.0, 12}};
    for (const auto& c : cases) {
        C_FunSolve s;
        s.m_nTrace = 0;
        s.m_fTol_Err = c.tolErr;
        s.Set_Stop_Condition(2.220446049250313e-16, 10);
        // Step 1 on a line of slope 1 keeps the difference quotient in whole numbers, so the root
        // is hit without rounding and X can be compared with 3 exactly.
        s.Set_Diff_Step(1);
        int calls = 0;
        auto fun = [&calls](CMyArray<double>& x, CMyArray<double>& y, int) {
            if (calls > 10000) throw std::runtime_error("the solve does not end");
            ++calls;
            y.SetArraySize(1);
            y[0] = x[0] - 3;
        };
        CMyArray<double> X = A({0});
        int param = 0;
        EXPECT_EQ(s.Solve(fun, X, param), 0);
        EXPECT_EQ(X[0], 3);
        EXPECT_EQ(calls, 1 + 2 * c.iterations) << c.tolErr;
    }
}

TEST(FunSolve, ExactStartStallsAndSmallErrorEndsEarly) {
    // Exact start: no improvement, no progress, m_nMax_Stall + 1 iterations;
    // with a progress tolerance of 0 or below too, since an unchanged error
    // is no decrease. The objective gives up long after the count to bound
    // a solve that does not end.
    for (double tolerance : {2.220446049250313e-16, 0.0, -1.0}) {
        // The expected call counts are 3, 9 and 23.
        for (int stall : {0, 3, 10}) {
            C_FunSolve s;
            s.m_nTrace = 0;
            s.Set_Stop_Condition(tolerance, stall);
            int calls = 0;
            auto bounded = [&calls](CMyArray<double>& x, CMyArray<double>& y, int p) {
                if (calls > 10000) throw std::runtime_error("the solve does not end");
                Shift{&calls}(x, y, p);
            };
            CMyArray<double> X = A({1});
            int param = 0;
            EXPECT_EQ(s.Solve(bounded, X, param), 0);
            EXPECT_EQ(X[0], 1);
            EXPECT_EQ(calls, 1 + 2 * (stall + 1)) << tolerance << " " << stall;  // start, then two per iteration
        }
    }
    // Once the best error is below m_fTol_Err, at most three further
    // iterations without progress end the solve, long before the stall count.
    C_FunSolve s;
    s.m_nTrace = 0;
    s.m_fTol_Err = 1e-3;
    int calls = 0;
    CMyArray<double> X = A({0});
    int param = 0;
    // The stop condition stays at its default here. A fresh object has m_nMax_Stall at 1000, so a
    // full stall run would take more than 2000 calls, and fewer than 100 proves the early end.
    const double err = s.Solve(Shift{&calls}, X, param);
    EXPECT_LT(err, 1e-3);
    EXPECT_LT(calls, 100);
}

TEST(FunSolve, ConvergesToTheRootAndKeepsItsSettings) {
    C_FunSolve s;
    s.m_nTrace = 5;
    const std::string dir = TempFolder();
    DriveZ z(dir);
    auto square = [](CMyArray<double>& x, CMyArray<double>& y, int) {
        y.SetArraySize(1);
        y[0] = x[0] * x[0] - 2;
    };
    CMyArray<double> X = A({1});
    int param = 0;
    const double err = s.Solve(square, X, param);
    EXPECT_NEAR(X[0], std::sqrt(2.0), 1e-6);
    // Compared for equality on purpose: the returned error must belong to the returned X, not to
    // some other trial point.
    EXPECT_EQ(err, C_FunSolve::Get_Length(A({X[0] * X[0] - 2}), A({0})));
    const std::string first = ReadFile(dir + "/FunSolve.log");
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first.substr(0, 3), "\n5\t");  // the counter's start value
    const int after = s.m_nTrace;
    // The trace switch doubles as the line counter and grows by one per line. Starting from 5, a
    // value above 6 means that at least two iterations were logged.
    EXPECT_GT(after, 6);

    // The second solve reuses the object: the bounds filled in by the first must still fit, and
    // the counter must go on from where it stopped.
    X = A({3});
    s.Solve(square, X, param);
    EXPECT_NEAR(X[0], std::sqrt(2.0), 1e-6);
    EXPECT_EQ(s.m_gfX_Min.GetSize(), 1);
    EXPECT_EQ(s.m_gfX_Min[0], -4503599627370496.0);
    const std::string second = ReadFile(dir + "/FunSolve.log");
    // The number stands at the very beginning, so the file was started afresh and not appended to.
    EXPECT_EQ(second.substr(0, 1 + std::to_string(after).size()), "\n" + std::to_string(after));
    std::remove((dir + "/FunSolve.log").c_str());
    ::rmdir(dir.c_str());
}

TEST(FunSolve, TraceFileHoldsExactlyTheIterationsAndItsAbsenceIsNoFailure) {
    const std::string dir = TempFolder();
    {
        DriveZ z(dir);
        C_FunSolve s;
        // A stall count of 2 from an exact start gives three iterations, hence three lines. Each
        // begins with its line break, and none follows the last.
        s.Set_Stop_Condition(2.220446049250313e-16, 2);
        int calls = 0;
        CMyArray<double> X = A({1});
        int param = 0;
        EXPECT_EQ(s.Solve(Shift{&calls}, X, param), 0);
        EXPECT_EQ(ReadFile(dir + "/FunSolve.log"),
                  "\n1\tdX[0]=0\tX[0]=1\tNormErr=0"
                  "\n2\tdX[0]=0\tX[0]=1\tNormErr=0"
                  "\n3\tdX[0]=0\tX[0]=1\tNormErr=0");
        // Must go before the next solve, otherwise the check that no file appears would find this
        // one.
        std::remove((dir + "/FunSolve.log").c_str());

        // Trace switch 0: no trace, no file.
        s.m_nTrace = 0;
        s.Solve(Shift{&calls}, X, param);
        EXPECT_NE(::access((dir + "/FunSolve.log").c_str(), F_OK), 0);
    }
    {
        // A folder that does not exist: the solve still returns its point.
        DriveZ z(dir + "/missing/deeper");
        C_FunSolve s;
        s.Set_Stop_Condition(2.220446049250313e-16, 2);
        int calls = 0;
        CMyArray<double> X = A({0});
        int param = 0;
        // No squared distance is -1, so the equality below fails if the solve throws before it
        // assigns a result.
        double err = -1;
        EXPECT_NO_THROW(err = s.Solve(Shift{&calls}, X, param));
        // The error at x = 0 is 1, so a smaller one shows that the solve made progress without its
        // trace file.
        EXPECT_LT(err, 1);
        EXPECT_EQ(err, (X[0] - 1) * (X[0] - 1));
        const std::string log = zrtest::TraceLogText(TraceLogPath());
        EXPECT_NE(log.find(dir + "/missing/deeper/FunSolve.log"), std::string::npos);
    }
    ::rmdir(dir.c_str());
}

TEST(FunSolve, ObjectiveThatGivesNoNumberStillEnds) {
    C_FunSolve s;
    s.m_nTrace = 0;
    s.Set_Stop_Condition(2.220446049250313e-16, 5);
    int calls = 0;
    auto nan = [&calls](CMyArray<double>&, CMyArray<double>& y, int) {
        ++calls;
        y.SetArraySize(1);
        y[0] = std::numeric_limits<double>::quiet_NaN();
    };
    CMyArray<double> X = A({0});
    int param = 0;
    s.Solve(nan, X, param);
    // A NaN error never counts as progress, so the stall count of 5 runs out after 6 iterations,
    // or 13 calls.
    EXPECT_EQ(calls, 1 + 2 * 6);
}

TEST(FunSolve, SerializesTheTargetsOnly) {
    C_FunSolve src;
    src.Set_Y_Target(A({1.5, -2}));
    // The range and the stall count are set only to show that they do not travel: the object read
    // back has no range and the default stall count.
    src.Set_X_Range(A({0}), A({1}));
    src.m_nMax_Stall = 7;
    CStructSerializeMethod_Json json;
    CBuffer buf;
    ASSERT_EQ(json.Serialize(src, buf), 1);
    C_FunSolve back;
    EXPECT_NE(json.DeSerialize(back, buf), 0);
    ASSERT_EQ(back.m_gfY_Target.GetSize(), 2);
    EXPECT_EQ(back.m_gfY_Target[0], 1.5);
    EXPECT_EQ(back.m_gfY_Target[1], -2);
    EXPECT_EQ(back.m_gfX_Min.GetSize(), 0);
    EXPECT_EQ(back.m_nMax_Stall, 1000);
    EXPECT_EQ(json.m_gnPackLevel.GetSize(), 0);
}

TEST(FunSolve, SampleRunWritesItsTrace) {
    const std::string dir = TempFolder();
    DriveZ z(dir);
    // The sample takes no solver from outside, so the environment variable set above is the only
    // way to steer its trace into the temporary folder.
    C_FunSolve::Test();
    EXPECT_EQ(ReadFile(dir + "/FunSolve.log").substr(0, 3), "\n1\t");
    std::remove((dir + "/FunSolve.log").c_str());
    ::rmdir(dir.c_str());
}
