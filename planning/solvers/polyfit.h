// Polynomial fits of short point lists and the arc-length parameter of a
// point list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct emxArray_real_T;

// Fits one polynomial of order n to each of the m columns of P (N x m, column
// major) over the N abscissae T, into ep ((n + 1) x m, column major, highest
// power first). With N = n + 1 it interpolates, with more points it is the
// least-squares fit. The abscissae are conditioned by one factor that the
// coefficients undo; a non-finite direct solution is replaced by the
// pseudo-inverse one. Fails (run-time errors): N < 2 (the index error naming
// T), a negative conditioning product (domain errors of the power or the
// logarithm). Every fixed-size form of the fit (the +-h Hessian abscissae,
// the 18-sample speed fit, the 20-point degree-10 fit) is this call.
void my_polyfit(const double* T, int N, const double* P, int m, double n, double* ep);
std::vector<double> my_polyfit(const std::vector<double>& T, const double* P, int m, double n);

// While one lives on a thread, the interpolating fits of that thread (N = n +
// 1) keep, for every list of abscissae they meet, the conditioned power matrix
// and its LU factors, and a later fit over the same abscissae (the same bits)
// solves with them: its coefficients are bit for bit those of fitting anew.
// A reuse made while another lives on the thread shares the outer one; the
// kept factors go with the outermost.
class PolyFitReuse {
public:
    PolyFitReuse();
    ~PolyFitReuse();
    PolyFitReuse(const PolyFitReuse&) = delete;
    PolyFitReuse& operator=(const PolyFitReuse&) = delete;

private:
    bool owner_;
};

// Values a caller derives from a list of abscissae alone, kept by the
// thread's PolyFitReuse beside its fits under the caller's tag (0 ... 1023):
// FindKeptForAbscissae gives the values kept for these abscissae (the same
// bits) or null; KeepForAbscissae makes room for size values, to be filled
// before the next call of the three, and gives it. Without a reuse (or past
// its bound) both give null.
const double* FindKeptForAbscissae(int tag, const double* T, int N);
double* KeepForAbscissae(int tag, const double* T, int N, std::size_t size);
// The same pair with the abscissae's key hashed once: the look-up's hash
// serves the keep of the same tag and abscissae after it.
struct KeptLookup {
    const double* found;
    std::uint64_t hash;
};
KeptLookup LookUpKeptForAbscissae(int tag, const double* T, int N);
double* KeepForAbscissae(int tag, const double* T, int N, std::size_t size, const KeptLookup& lookup);
// The form on records: T a row or column of N, P N x m; ep becomes (n + 1) x m.
void my_polyfit(const emxArray_real_T* T, const emxArray_real_T* P, double n, emxArray_real_T* ep);

// The path parameter of each of the N points of P (dim x N, column major):
// T(1) = 0 and T(i) the arc length from point 1 of the interpolating
// polynomial through all points, by fixed-point iteration from the chord
// lengths (at most 20 iterations; a runaway or no settling returns the chord
// lengths). N < 2 fails with the index error naming T.
void GetPolyTFromPos(const double* P, int dim, int N, double* T);

// Velocity of every dimension of a quintic section (ep 6 x D, column major,
// c1..c6 highest power first) at 20 section-local line times, and their
// Euclidean norm. Vels is D x 20 column major (D * 20 doubles).
void GetCombineVelAndVelsFromLinePosEp(const double tau[20], const double* ep, int D, double combined[20],
                                       double* Vels);
