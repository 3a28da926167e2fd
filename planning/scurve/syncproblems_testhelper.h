// Seeded random problems of the synchronised multi-axis outline, shared by
// its property test and its benchmark: per axis limits log-uniform over three
// decades (J 10 ... 1e4, A 1 ... 1e3, V 0.1 ... 100), positions within +-100,
// boundary velocities within +-0.8 V and, where asked, boundary accelerations
// within +-0.5 A (states that can still stop within the velocity limit).
#pragma once

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sync_test {

struct SyncProblem {
    std::vector<double> J, A, V, a0, v0, p0, a1, v1, p1;
    std::string Describe() const {
        std::ostringstream s;
        s.precision(17);
        for (size_t d = 0; d < J.size(); ++d)
            s << "axis " << d << ": J " << J[d] << " A " << A[d] << " V " << V[d] << " start (" << p0[d] << ", "
              << v0[d] << ", " << a0[d] << ") end (" << p1[d] << ", " << v1[d] << ", " << a1[d] << ")\n";
        return s.str();
    }
};

class SyncProblemSource {
public:
    explicit SyncProblemSource(unsigned seed) : m_gen(seed) {}
    // 2 to 6 axes.
    SyncProblem Next(bool withAcc) { return Next(std::uniform_int_distribution<int>(2, 6)(m_gen), withAcc); }
    SyncProblem Next(int D, bool withAcc) {
        SyncProblem p;
        for (int d = 0; d < D; ++d) {
            const double J = LogUniform(10, 1e4), A = LogUniform(1, 1e3), V = LogUniform(0.1, 100);
            p.J.push_back(J), p.A.push_back(A), p.V.push_back(V);
            p.p0.push_back(Uniform(-100, 100));
            p.p1.push_back(Uniform(-100, 100));
            double a = 0, v = 0;
            // A boundary state that can still stop within the velocity limit.
            do {
                a = withAcc ? Uniform(-0.5, 0.5) * A : 0.0;
                v = Uniform(-0.8, 0.8) * V;
            } while (std::fabs(v + a * std::fabs(a) / (2 * J)) > V);
            p.a0.push_back(a), p.v0.push_back(v);
            do {
                a = withAcc ? Uniform(-0.5, 0.5) * A : 0.0;
                v = Uniform(-0.8, 0.8) * V;
            } while (std::fabs(v - a * std::fabs(a) / (2 * J)) > V);
            p.a1.push_back(a), p.v1.push_back(v);
        }
        return p;
    }

private:
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_gen); }
    double LogUniform(double lo, double hi) { return std::pow(10.0, Uniform(std::log10(lo), std::log10(hi))); }
    std::mt19937 m_gen;
};

}  // namespace sync_test
