#include "planning/solvers/polyfit.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <cstdint>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/solvers/densesolve.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The real power with the library's domain check: a negative base with a
// fractional exponent is refused.
double RealPower(double a, double b) {
    if (a < 0.0 && std::isfinite(b) && std::floor(b) != b) rtPowerDomainError(ZR_RT_HERE);
    return std::pow(a, b);
}

bool AllFinite(const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The fits kept by a reuse: for each list of abscissae (its order's and
// values' bits) the conditioning factor and the LU factors of the power
// matrix, in one pool.
constexpr int kMaxKeptPoints = 8;
// Bound of the fits one reuse keeps: past it, fits of new abscissae are
// made as without a reuse.
constexpr size_t kMaxKeptFits = 4096;

struct FitStore {
    struct Entry {
        double n, sc;
        uint64_t hash;
        size_t at;  // T (N values) then the factors (N x N) in pool
        int N, next;
        bool singular;
        int ipiv[kMaxKeptPoints];
    };
    // Open addressing over the hashes, at most half full: a slot holds the
    // newest entry of its hash (-1: free), the entries of one hash chain
    // through next.
    static constexpr size_t kSlots = 2 * kMaxKeptFits;
    static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");
    FitStore() : heads(kSlots, -1) {
        entries.reserve(kMaxKeptFits);
        pool.reserve(size_t{1} << 18);  // pages are only taken as the pool fills
    }
    // The slot of the hash: its chain's or the free one it would take.
    size_t Slot(uint64_t hash) const {
        size_t i = static_cast<size_t>(hash ^ (hash >> 32)) & (kSlots - 1);
        while (heads[i] >= 0 && entries[static_cast<size_t>(heads[i])].hash != hash) i = (i + 1) & (kSlots - 1);
        return i;
    }
    std::vector<Entry> entries;
    std::vector<double> pool;
    std::vector<int> heads;
};

thread_local FitStore* t_store = nullptr;

uint64_t FitHash(const double* T, int N, double n) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        h = (h ^ b) * 1099511628211ull;
        h ^= h >> 29;
    };
    mix(n);
    for (int i = 0; i < N; ++i) mix(T[i]);
    return h;
}

const FitStore::Entry* FindFit(const FitStore& store, uint64_t hash, const double* T, int N, double n) {
    for (int e = store.heads[store.Slot(hash)]; e >= 0; e = store.entries[e].next) {
        const FitStore::Entry& k = store.entries[e];
        if (k.N == N && std::memcmp(&k.n, &n, sizeof n) == 0 &&
            std::memcmp(store.pool.data() + k.at, T, sizeof(double) * static_cast<size_t>(N)) == 0)
            return &k;
    }
    return nullptr;
}

// A new entry for the abscissae T under the order n, with room for size
// values after them in the pool.
FitStore::Entry& AddEntry(FitStore& store, uint64_t hash, const double* T, int N, double n, size_t size) {
    FitStore::Entry k{};
    k.n = n;
    k.hash = hash;
    k.N = N;
    k.at = store.pool.size();
    store.pool.insert(store.pool.end(), T, T + N);
    store.pool.resize(k.at + N + size);
    const int index = static_cast<int>(store.entries.size());
    int& head = store.heads[store.Slot(hash)];
    k.next = head;
    head = index;
    store.entries.push_back(k);
    return store.entries.back();
}

// The conditioned power matrix (N x cols): t = T(i) * sc (T(i) when sc is 1),
// powers n, n-1, ..., 0.
void PowerMatrix(const double* T, int N, double n, double sc, double* TM) {
    const int cols = static_cast<int>(n) + 1;
    const bool scaled = sc != 1.0;
    for (int i = 0; i < N; ++i) {
        const double t = scaled ? T[i] * sc : T[i];
        // Powers n, n-1, ..., 0 of a whole order by repeated products (t^0 = 1
        // for every t); a fractional order takes the real power.
        if (std::floor(n) == n) {
            double pw = 1.0;
            for (int c = cols - 1; c >= 0; --c) {
                TM[i + static_cast<size_t>(N) * c] = pw;
                pw *= t;
            }
        } else {
            for (int c = 0; c < cols; ++c) TM[i + static_cast<size_t>(N) * c] = RealPower(t, n - c);
        }
    }
}

std::vector<double>& ThreadPowerMatrix(size_t size) {
    thread_local std::vector<double> TM;
    if (TM.size() < size) TM.resize(size);
    return TM;
}

// ep from the power matrix TM (N x cols) by the direct solution (x) with the
// pseudo-inverse one for a non-finite result, then the conditioning undone.
void FinishFit(const double* TM, int N, int cols, const double* P, int m, double sc, double* ep) {
    if (!AllFinite(ep, static_cast<size_t>(cols) * m)) DensePinvSolve(N, cols, TM, m, P, ep);
    if (sc != 1.0) {
        double f = 1.0;  // sc^(n + 1 - k) for row k, from the last row up
        for (int k = cols - 1; k >= 0; --k) {
            for (int j = 0; j < m; ++j) ep[k + static_cast<size_t>(cols) * j] *= f;
            f *= sc;
        }
    }
}

}  // namespace

namespace {
// A tag's entries carry -1 - tag where a fit's carry its order.
double TagOrder(int tag) { return -1.0 - tag; }
}  // namespace

KeptLookup LookUpKeptForAbscissae(int tag, const double* T, int N) {
    if (!t_store) return KeptLookup{nullptr, 0};
    const double n = TagOrder(tag);
    const uint64_t hash = FitHash(T, N, n);
    const FitStore::Entry* k = FindFit(*t_store, hash, T, N, n);
    return KeptLookup{k ? t_store->pool.data() + k->at + N : nullptr, hash};
}

double* KeepForAbscissae(int tag, const double* T, int N, size_t size, const KeptLookup& lookup) {
    FitStore* store = t_store;
    if (!store || store->entries.size() >= kMaxKeptFits) return nullptr;
    const size_t at = AddEntry(*store, lookup.hash, T, N, TagOrder(tag), size).at;  // may move the pool
    return store->pool.data() + at + N;
}

const double* FindKeptForAbscissae(int tag, const double* T, int N) { return LookUpKeptForAbscissae(tag, T, N).found; }

double* KeepForAbscissae(int tag, const double* T, int N, size_t size) {
    if (!t_store) return nullptr;
    return KeepForAbscissae(tag, T, N, size, KeptLookup{nullptr, FitHash(T, N, TagOrder(tag))});
}

PolyFitReuse::PolyFitReuse() : owner_(t_store == nullptr) {
    if (owner_) t_store = new FitStore;
}

PolyFitReuse::~PolyFitReuse() {
    if (!owner_) return;
    delete t_store;
    t_store = nullptr;
}

void my_polyfit(const double* T, int N, const double* P, int m, double n, double* ep) {
    if (N < 2) rtIndexError(ZR_RT_HERE, 2, 1, N, "T");
    FitStore* store = t_store && static_cast<double>(N) == n + 1 ? t_store : nullptr;
    const uint64_t hash = store ? FitHash(T, N, n) : 0;
    if (store) {
        if (const FitStore::Entry* k = FindFit(*store, hash, T, N, n)) {
            DenseLuSolveFactored(N, store->pool.data() + k->at + N, k->ipiv, k->singular, m, P, ep);
            if (!AllFinite(ep, static_cast<size_t>(N) * m)) {
                std::vector<double>& TM = ThreadPowerMatrix(static_cast<size_t>(N) * N);
                PowerMatrix(T, N, n, k->sc, TM.data());
                FinishFit(TM.data(), N, N, P, m, k->sc, ep);
            } else {
                FinishFit(nullptr, N, N, P, m, k->sc, ep);
            }
            return;
        }
    }
    double largest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i)
        if (largest < T[i]) largest = T[i];
    const double X = RealPower(T[1] * largest, n);
    double sc = 1.0;
    if (!(std::fabs(X) < 1e-15)) {
        if (1.0 / X < 0.0) rtDomainError(ZR_RT_HERE, "log");
        sc = std::exp(std::log(1.0 / X) / n);
    }
    const int cols = static_cast<int>(n) + 1;
    MY_ASSERT(cols >= 1 && cols == n + 1);
    std::vector<double>& TM = ThreadPowerMatrix(static_cast<size_t>(N) * cols);
    PowerMatrix(T, N, n, sc, TM.data());
    if (store && N <= kMaxKeptPoints && store->entries.size() < kMaxKeptFits) {
        // Square: factor once, keep, solve by the factors (the square path
        // of the left division).
        FitStore::Entry& k = AddEntry(*store, hash, T, N, n, static_cast<size_t>(N) * N);
        k.sc = sc;
        double* lu = store->pool.data() + k.at + N;
        k.singular = !DenseLuFactor(N, TM.data(), lu, k.ipiv);
        DenseLuSolveFactored(N, lu, k.ipiv, k.singular, m, P, ep);
        FinishFit(TM.data(), N, cols, P, m, sc, ep);
        return;
    }
    DenseLeftDivide(N, cols, TM.data(), m, P, ep);
    FinishFit(TM.data(), N, cols, P, m, sc, ep);
}

std::vector<double> my_polyfit(const std::vector<double>& T, const double* P, int m, double n) {
    std::vector<double> ep(static_cast<size_t>(n + 1 > 0 ? n + 1 : 0) * m);
    my_polyfit(T.data(), static_cast<int>(T.size()), P, m, n, ep.data());
    return ep;
}

void my_polyfit(const emxArray_real_T* T, const emxArray_real_T* P, double n, emxArray_real_T* ep) {
    const int N = emxNumel(T);
    if (N >= 2 && P->size[0] != N) rtMatrixDimensionsError(ZR_RT_HERE);
    const int m = P->size[1];
    if (N < 2) rtIndexError(ZR_RT_HERE, 2, 1, N, "T");
    emxResize2D(ep, static_cast<int>(n) + 1, m);
    my_polyfit(T->data, N, P->data, m, n, ep->data);
}

void GetCombineVelAndVelsFromLinePosEp(const double tau[20], const double* ep, int D, double combined[20],
                                       double* Vels) {
    for (int i = 0; i < 20; ++i) {
        const double t = tau[i];
        double sum = 0.0;
        for (int d = 0; d < D; ++d) {
            const double* c = ep + 6 * d;
            const double v = (((5.0 * c[0] * t + 4.0 * c[1]) * t + 3.0 * c[2]) * t + 2.0 * c[3]) * t + c[4];
            Vels[d + static_cast<size_t>(D) * i] = v;
            sum += v * v;
        }
        combined[i] = std::sqrt(sum);
    }
}

void GetPolyTFromPos(const double* P, int dim, int N, double* T) {
    std::vector<double> orgT(N > 0 ? N : 1, 0.0);
    for (int i = 1; i < N; ++i) {
        double s = 0.0;
        for (int d = 0; d < dim; ++d) {
            const double df = P[d + static_cast<size_t>(dim) * i] - P[d + static_cast<size_t>(dim) * (i - 1)];
            s += df * df;
        }
        orgT[i] = orgT[i - 1] + std::sqrt(s);
    }
    if (N < 2) rtIndexError(ZR_RT_HERE, 2, 1, N, "T");
    std::vector<double> cur(orgT.begin(), orgT.begin() + N), T0(N), Pt(static_cast<size_t>(N) * dim),
        ep(static_cast<size_t>(N) * dim);
    for (int i = 0; i < N; ++i)
        for (int d = 0; d < dim; ++d) Pt[i + static_cast<size_t>(N) * d] = P[d + static_cast<size_t>(dim) * i];
    const int n = N - 1;
    for (int iter = 0; iter < 20; ++iter) {
        T0 = cur;
        my_polyfit(cur.data(), N, Pt.data(), dim, n, ep.data());
        double tt[18], speed[18];
        const double step = cur[N - 1] / 17.0;
        tt[0] = 0.0;
        for (int k = 1; k < 17; ++k) tt[k] = k * step;
        tt[17] = cur[N - 1];
        for (int k = 0; k < 18; ++k) {
            double s = 0.0;
            for (int d = 0; d < dim; ++d) {
                const double* c = ep.data() + static_cast<size_t>(N) * d;
                double v = c[0] * n;
                for (int i = 1; i < n; ++i) v = v * tt[k] + c[i] * (n - i);
                if (n < 1) v = 0.0;
                s += v * v;
            }
            speed[k] = std::sqrt(s);
        }
        double c9[9];
        my_polyfit(tt, 18, speed, 1, 8, c9);
        double integ[10];
        for (int i = 0; i < 9; ++i) integ[i] = c9[i] / (9 - i);
        integ[9] = 0.0;
        for (int i = 0; i < N; ++i) {
            double v = integ[0];
            for (int j = 1; j < 10; ++j) v = v * cur[i] + integ[j];
            cur[i] = v;
        }
        double norm = 0.0;
        for (int i = 0; i < N; ++i) norm += (T0[i] - cur[i]) * (T0[i] - cur[i]);
        if (std::sqrt(norm) < 1e-10) {
            for (int i = 0; i < N; ++i) T[i] = cur[i];
            return;
        }
        if (std::fabs(cur[N - 1] / orgT[N - 1]) > 10.0) break;
    }
    for (int i = 0; i < N; ++i) T[i] = orgT[i];
}
