// The builders over register lists: direct batch instructions, and list
// operations composed from them with a fixed instruction count.
#include <cmath>
#include <initializer_list>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "protocol/registers.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

// The entry points take int*, though the builders hold const lists. The pointer refers to the
// list's own storage, so the list must outlive the call.
int* Ptr(const CMyArray<int>& a) { return const_cast<int*>(a.GetData()); }

// A fixed scratch list of n registers; an empty list raises the stack's report.
struct ScratchList {
    // The member order matters: regs is filled from stack, so stack must be declared, and thus
    // built, first. The registers go back when the struct leaves scope, which is why callers keep
    // it alive until their last instruction that uses regs.
    ScratchList(int iThread, int n) : stack(iThread, n), regs(stack) {}
    ZR_Controller_Stack stack;
    CMyArray<int> regs;
};

// [c]: one scratch register set to c (one instruction), repeated n times.
struct ConstList {
    // Takes one register whatever n is, and emits its instruction even for n = 0. The constructor
    // cannot return a count, so each caller adds 1 for it by hand.
    ConstList(int iThread, int n, double c) : stack(iThread), regs(n) {
        const int s = stack;
        AxisLinkPort().SET_REG_VAL(iThread, s, c);
        regs.Fill(s);
    }
    ZR_Controller_Stack stack;
    CMyArray<int> regs;
};

// A local register (or data FIFO) id of the list: 0..kLastLocalRegID.
void CheckRange(const CMyArray<int>& a, int i) { MY_ASSERT(a[i] >= 0 && a[i] <= kLastLocalRegID); }

// Each list has n elements, all local register (or data FIFO) ids.
void CheckLists(int n, std::initializer_list<const CMyArray<int>*> lists) {
    // The lengths of all lists are settled before any element is read, since the range loop
    // indexes every list up to n.
    for (const CMyArray<int>* list : lists) MY_ASSERT(list->GetSize() == n);
    for (const CMyArray<int>* list : lists)
        for (int i = 0; i < n; ++i) CheckRange(*list, i);
}

}  // namespace

int SET_REG_VAL_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<double>& V) {
    const int n = A.GetSize();
    MY_ASSERT(V.GetSize() == n);
    for (int i = 0; i < n; ++i) CheckRange(A, i);
    AxisLinkPort().SET_REG_VAL_BATCH(iThread, n, Ptr(A), const_cast<double*>(V.GetData()));
    return 1;
}

// Writes the constant into every register of A with one batch instruction and no scratch register,
// unlike ConstList, which repeats a single register.
int SET_REG_VAL_C_BATCH(int iThread, const CMyArray<int>& A, double c) {
    CMyArray<double> V(A.GetSize());
    V.Fill(c);
    return SET_REG_VAL_BATCH(iThread, A, V);
}

namespace {

enum class EBatch3 { Add, Mul, CmpLe };

// Emits exactly one instruction whatever the length, after all checks have passed. The composed
// builders often name the same list as source and destination, for example T * U into T.
int Direct3(int iThread, EBatch3 kind, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    const int n = A.GetSize();
    CheckLists(n, {&A, &B, &D});
    CAxisLinkPort& port = AxisLinkPort();
    switch (kind) {
        case EBatch3::Add: port.ADD_R_R_BATCH(iThread, n, Ptr(A), Ptr(B), Ptr(D)); break;
        case EBatch3::Mul: port.MUL_R_R_BATCH(iThread, n, Ptr(A), Ptr(B), Ptr(D)); break;
        case EBatch3::CmpLe: port.CMPLE_R_R_BATCH(iThread, n, Ptr(A), Ptr(B), Ptr(D)); break;
    }
    return 1;
}

}  // namespace

int ADD_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    return Direct3(iThread, EBatch3::Add, A, B, D);
}
int MUL_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    return Direct3(iThread, EBatch3::Mul, A, B, D);
}
// The compositions below depend on the result being 1 where A <= B and 0 elsewhere: they multiply,
// add and compare these values as numbers.
int CMPLE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    return Direct3(iThread, EBatch3::CmpLe, A, B, D);
}
int CMPHE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    // A >= B is the same test as B <= A, so swapping the operands is enough and no further
    // instruction is needed.
    return CMPLE_R_R_BATCH(iThread, B, A, D);
}

int FLOOR_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D) {
    const int n = A.GetSize();
    CheckLists(n, {&A, &D});
    AxisLinkPort().FLOOR_R_BATCH(iThread, n, Ptr(A), Ptr(D));
    return 1;
}

int GET_FIFO_LEN_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& F) {
    const int n = A.GetSize();
    CheckLists(n, {&A, &F});
    AxisLinkPort().GET_FIFO_LEN_BATCH(iThread, n, Ptr(A), Ptr(F));
    return 1;
}

int IMD_GO_R_MASK_BATCH(int iThread, const CMyArray<int>& X, const CMyArray<int>& M, const CMyArray<int>& P) {
    const int n = X.GetSize();
    // X takes part only through its length: it holds axis numbers, not register ids, so the
    // register range does not apply to it.
    CheckLists(n, {&M, &P});
    AxisLinkPort().IMD_GO_R_BATCH(iThread, n, Ptr(X), Ptr(M), Ptr(P));
    return 1;
}

int GET_DATA_FROM_FIFO_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& N, const CMyArray<int>& F,
                             const CMyArray<int>& M) {
    const int n = A.GetSize();
    CheckLists(n, {&A, &N, &M, &F});
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < n; ++i) {
        // Each lane is a pair, a jump testing M[i] against 0 with distance 2 and then the read it
        // guards. The distance fits this pair, so an instruction put between the two would need
        // another distance.
        port.CONDITION_JMP(iThread, M[i], 0.0, 2);
        port.GET_DATA_FROM_FIFO(iThread, A[i], N[i], F[i]);
    }
    return 2 * n;
}

int PEAK_FIFO_DATA_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& F, const CMyArray<int>& M) {
    const int n = A.GetSize();
    CheckLists(n, {&A, &M, &F});
    // One scratch register serves as the first operand of every peek, so the need stays at one
    // register for any number of lanes.
    ZR_Controller_Stack s(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < n; ++i) {
        const int s0 = s;
        port.CONDITION_JMP(iThread, M[i], 0.0, 2);
        port.PEAK_FIFO_DATA(iThread, s0, A[i], 1, F[i]);
    }
    return 2 * n;
}

int ADD_R_C_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D, double c) {
    // Checked here because ConstList already emits an instruction; leaving it to ADD_R_R_BATCH
    // would refuse the lists only after that.
    MY_ASSERT(D.GetSize() == A.GetSize());
    ConstList k(iThread, A.GetSize(), c);
    return 1 + ADD_R_R_BATCH(iThread, A, k.regs, D);
}

// Copies by adding a register that holds 0, which makes two instructions for any length.
int COPY_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D) {
    ConstList zero(iThread, A.GetSize(), 0.0);
    return 1 + ADD_R_R_BATCH(iThread, A, zero.regs, D);
}

// Computes D = A * B + C. The product goes to scratch and D is written by the last instruction, so
// D may be the same list as any operand; CMPL_R_R_BATCH uses this to write over A.
int MLA_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& C,
              const CMyArray<int>& D) {
    const int n = C.GetSize();
    MY_ASSERT(A.GetSize() == n);
    MY_ASSERT(B.GetSize() == n);
    MY_ASSERT(D.GetSize() == n);
    ScratchList T(iThread, n);
    int count = MUL_R_R_BATCH(iThread, A, B, T.regs);
    return count + ADD_R_R_BATCH(iThread, T.regs, C, D);
}

// Computes D = A - B as A + (-1 * B), using only the batch add and multiply. With A = 5 and B = 3,
// T goes from -1 to -3 and D becomes 2.
int SUB_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    const int n = A.GetSize();
    MY_ASSERT(B.GetSize() == n);
    MY_ASSERT(D.GetSize() == n);
    ScratchList T(iThread, n);
    int count = SET_REG_VAL_C_BATCH(iThread, T.regs, -1.0);
    count += MUL_R_R_BATCH(iThread, B, T.regs, T.regs);
    return count + ADD_R_R_BATCH(iThread, A, T.regs, D);
}

// Computes D = A + (B - A) * E, three instructions for the difference and two for the
// multiply-add. With A = 10, B = 20 and E = 0.25, T is 10 and D is 12.5.
int LERP_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& E,
                 const CMyArray<int>& D) {
    ScratchList T(iThread, A.GetSize());
    int count = SUB_R_R_BATCH(iThread, B, A, T.regs);
    return count + MLA_BATCH(iThread, T.regs, E, A, D);
}

// Splits A into its non-negative part and its negated negative part, then adds them. For A = -4: T
// = (0 <= A) = 0, U = 0, T - 1 = -1, A * T = 4, so D = 4. For A = 4: T = 1, U = 4, T - 1 = 0, so D
// = 4 again.
int ABS_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D) {
    const int n = A.GetSize();
    ScratchList T(iThread, n), U(iThread, n);
    int count = SET_REG_VAL_C_BATCH(iThread, T.regs, 0.0);
    count += CMPLE_R_R_BATCH(iThread, T.regs, A, T.regs);
    count += MUL_R_R_BATCH(iThread, A, T.regs, U.regs);
    count += ADD_R_C_BATCH(iThread, T.regs, T.regs, -1.0);
    count += MUL_R_R_BATCH(iThread, A, T.regs, T.regs);
    return count + ADD_R_R_BATCH(iThread, U.regs, T.regs, D);
}

// Two values are equal when each is <= the other; multiplying the two 0/1 results is the AND of
// both tests.
int CMPE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    const int n = A.GetSize();
    MY_ASSERT(B.GetSize() == n);
    MY_ASSERT(D.GetSize() == n);
    ScratchList T(iThread, n), U(iThread, n);
    int count = CMPLE_R_R_BATCH(iThread, A, B, T.regs);
    count += CMPLE_R_R_BATCH(iThread, B, A, U.regs);
    return count + MUL_R_R_BATCH(iThread, T.regs, U.regs, D);
}

int CMPE_R_C_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D) {
    ConstList k(iThread, A.GetSize(), c);
    return 1 + CMPE_R_R_BATCH(iThread, A, k.regs, D);
}

int CMPE_R_ZERO_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D) {
    return CMPE_R_C_BATCH(iThread, A, 0.0, D);
}

int CMPNE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    const int n = A.GetSize();
    MY_ASSERT(B.GetSize() == n);
    MY_ASSERT(D.GetSize() == n);
    ScratchList T(iThread, n);
    int count = CMPE_R_R_BATCH(iThread, A, B, T.regs);
    // T is 0 or 1, so T <= 0 is its negation. The zero register is taken only now, after
    // CMPE_R_R_BATCH has returned its 2n scratch registers, which keeps the peak at 3n.
    ConstList zero(iThread, n, 0.0);
    return count + 1 + CMPLE_R_R_BATCH(iThread, T.regs, zero.regs, D);
}

int CMPNE_R_C_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D) {
    ConstList k(iThread, A.GetSize(), c);
    return 1 + CMPNE_R_R_BATCH(iThread, A, k.regs, D);
}

int CMPLE_R_C_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D) {
    ConstList k(iThread, A.GetSize(), c);
    return 1 + CMPLE_R_R_BATCH(iThread, A, k.regs, D);
}

// Tests c <= A, although A comes first in the parameter list.
int CMPLE_C_R_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D) {
    ConstList k(iThread, A.GetSize(), c);
    return 1 + CMPLE_R_R_BATCH(iThread, k.regs, A, D);
}

// Strict A < B, built from two <= tests. T = (A <= B) and U = (B <= A); the multiply-add turns T
// into U - T, which is -1 for A < B, 0 for equal values and 1 for A > B. Comparing that with -1
// leaves 1 for A < B alone.
int CMPL_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    const int n = A.GetSize();
    MY_ASSERT(B.GetSize() == n);
    MY_ASSERT(D.GetSize() == n);
    ScratchList T(iThread, n), U(iThread, n);
    int count = CMPLE_R_R_BATCH(iThread, A, B, T.regs);
    count += CMPLE_R_R_BATCH(iThread, B, A, U.regs);
    ConstList minus(iThread, n, -1.0);
    ++count;
    count += MLA_BATCH(iThread, T.regs, minus.regs, U.regs, T.regs);
    return count + CMPLE_R_R_BATCH(iThread, T.regs, minus.regs, D);
}

// Gives 1 where A and B are both >= 0. The two 0/1 tests are summed, and only a sum of 2 passes
// the last compare; A = 3 and B = -1 give 1 + 0, hence 0.
int AND_HE_ZERO_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    const int n = A.GetSize();
    ScratchList T(iThread, n), U(iThread, n);
    int count = CMPLE_C_R_BATCH(iThread, A, 0.0, T.regs);
    count += CMPLE_C_R_BATCH(iThread, B, 0.0, U.regs);
    count += ADD_R_R_BATCH(iThread, T.regs, U.regs, T.regs);
    return count + CMPLE_C_R_BATCH(iThread, T.regs, 2.0, D);
}

// Replaces D by V where K is not 0 and keeps D elsewhere, so D is an input too and must hold valid
// values beforehand. With V = 7, D = 3 and K = 1: W = 0, U = 0, then W = 1, T = 7 and D = 7. With
// K = 0: W = 1, U = 3, then W = 0, T = 0 and D = 3.
int SELECT_R_BATCH(int iThread, const CMyArray<int>& V, const CMyArray<int>& K, const CMyArray<int>& D) {
    const int n = V.GetSize();
    ScratchList T(iThread, n), U(iThread, n), W(iThread, n);
    int count = CMPE_R_C_BATCH(iThread, K, 0.0, W.regs);
    count += MUL_R_R_BATCH(iThread, D, W.regs, U.regs);
    // Negates W in place: 0 <= 0.5 gives 1 and 1 <= 0.5 gives 0. The product for U has to come
    // first, as it needs the value before the negation.
    count += CMPLE_R_C_BATCH(iThread, W.regs, 0.5, W.regs);
    count += MUL_R_R_BATCH(iThread, V, W.regs, T.regs);
    return count + ADD_R_R_BATCH(iThread, T.regs, U.regs, D);
}

int SELECT_C_BATCH(int iThread, double c, const CMyArray<int>& K, const CMyArray<int>& D) {
    ConstList k(iThread, K.GetSize(), c);
    return 1 + SELECT_R_BATCH(iThread, k.regs, K, D);
}

namespace {

// Two selects with opposite masks cover every lane, so nothing of D's former content remains. For
// the maximum of A = 3 and B = 8, T = 1 puts 8 into D; T then becomes 0 and the second select
// keeps it. The minimum swaps the two sources.
int MaxMin(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D, bool bMax) {
    ScratchList T(iThread, A.GetSize());
    int count = CMPLE_R_R_BATCH(iThread, A, B, T.regs);
    count += SELECT_R_BATCH(iThread, bMax ? B : A, T.regs, D);
    count += CMPE_R_ZERO_BATCH(iThread, T.regs, T.regs);
    return count + SELECT_R_BATCH(iThread, bMax ? A : B, T.regs, D);
}

}  // namespace

int MAX_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    return MaxMin(iThread, A, B, D, true);
}
int MIN_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D) {
    return MaxMin(iThread, A, B, D, false);
}

// Tells on which side of the range [L, H] X lies: -1 below, 0 inside with both bounds included, 1
// above. It computes (L <= X) + (H < X) - 1, which presumes L <= H. With L = 0 and H = 10, X = -2
// gives 0 + 0 - 1 = -1, X = 5 gives 1 + 0 - 1 = 0 and X = 12 gives 1 + 1 - 1 = 1.
int MULTI_AXIS_TRACK_R_Body(int iThread, const CMyArray<int>& X, const CMyArray<int>& L, const CMyArray<int>& H,
                            const CMyArray<int>& D) {
    const int n = X.GetSize();
    ScratchList T(iThread, n), U(iThread, n);
    int count = CMPLE_R_R_BATCH(iThread, L, X, T.regs);
    count += CMPL_R_R_BATCH(iThread, H, X, U.regs);
    count += ADD_R_R_BATCH(iThread, T.regs, U.regs, T.regs);
    ConstList minus(iThread, n, -1.0);
    ++count;
    return count + ADD_R_R_BATCH(iThread, T.regs, minus.regs, D);
}

// Computes D = A - floor(A / c) * c, with a divisor for each lane. For a positive c the result is
// not negative even when A is: with c = 3, A = 7 gives 7 - 2 * 3 = 1 and A = -1 gives -1 + 3 = 2.
int MOD_R_C_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D, CMyArray<double> c) {
    const int n = A.GetSize();
    MY_ASSERT(D.GetSize() == n);
    MY_ASSERT(c.GetSize() == n);
    ScratchList T(iThread, n), U(iThread, n);
    CMyArray<double> r(n);
    // The reciprocals are worked out here, not by emitted instructions, and every divisor is
    // checked before the first instruction goes out.
    for (int i = 0; i < n; ++i) {
        MY_ASSERT(c[i] != 0.0);  // a NaN divisor passes
        r[i] = 1.0 / c[i];
    }
    int count = SET_REG_VAL_BATCH(iThread, U.regs, r);
    count += MUL_R_R_BATCH(iThread, A, U.regs, T.regs);
    count += FLOOR_R_BATCH(iThread, T.regs, T.regs);
    // U has served its purpose as the reciprocals and is reused for the divisors, which saves n
    // scratch registers.
    count += SET_REG_VAL_BATCH(iThread, U.regs, c);
    count += MUL_R_R_BATCH(iThread, T.regs, U.regs, T.regs);
    return count + SUB_R_R_BATCH(iThread, A, T.regs, D);
}

// Adds the lanes pairwise, one batch instruction per pass, so the count grows with the logarithm
// of n. The registers of A are only read. Lists of 0 or 1 lanes need no scratch and end in a
// single instruction.
int SUM_R_BATCH(int iThread, const CMyArray<int>& A, int dst) {
    const int n = A.GetSize();
    CAxisLinkPort& port = AxisLinkPort();
    if (n == 0) {
        port.SET_REG_VAL(iThread, dst, 0.0);
        return 1;
    }
    if (n == 1) {
        port.SET_REG_VAL_R(iThread, A[0], iThread, dst);
        return 1;
    }
    // P holds the registers still to be summed and R the free scratch ones. For n = 8 there are 6:
    // the first pass fills 4, the second takes the remaining 2, and the third reuses one that the
    // second has read.
    ScratchList Q(iThread, 3 * n / 4);
    CMyArray<int> P = A, R = Q.regs, S1, S2, S3;
    int count = 0;
    // One pass: the first h of P plus the next h of P into the first h free registers.
    auto pass = [&](int h) {
        P.GetSubArray(0, h, S1);
        P.GetSubArray(h, h, S2);
        R.GetSubArray(0, h, S3);
        P.RemoveData(0, 2 * h);
        R.RemoveData(0, h);
        count += ADD_R_R_BATCH(iThread, S1, S2, S3);
    };
    // The first pass stands outside the loop because S1 and S2 are then the caller's registers;
    // adding them to R would let later passes overwrite the input.
    pass(n / 2);
    if (P.GetSize() > 0) {  // n odd
        // The register left over is added into the first partial sum at once, so only scratch
        // registers enter the loop.
        port.ADD_R_R(iThread, P[0], S3[0], S3[0]);
        ++count;
        P.SetArraySize(0);
    }
    P.Append(S3);
    // An odd register stays at the front of P and is paired in the next pass. With 3 partial sums,
    // h = 1 leaves one, the new sum joins it, and another pass with h = 1 finishes.
    for (int h = P.GetSize() / 2; h != 0; h = P.GetSize() / 2) {
        pass(h);
        P.Append(S3);
        R.Append(S1);  // from the second pass on these are partial sums in Q: free again
        R.Append(S2);
    }
    MY_ASSERT(P.GetSize() == 1);
    port.SET_REG_VAL_R(iThread, P[0], iThread, dst);
    return count + 1;
}

}  // namespace ZR_Controller_Extend_Cmd
