// Seeded random problems of the point-to-point move, shared by its property
// test and its benchmark: four classes, limits log-uniform over four decades,
// start and end states inside the limits and not bound to overshoot.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace scurve_problems {

enum class MoveClass { kRestToRest = 0, kMovingToRest = 1, kMovingToMoving = 2, kShort = 3 };

struct MoveProblem {
    MoveClass cls;
    double J, A, V, D;
    double a0, v0, p0;
    double p1, v1, a1;
};

class MoveProblemSource {
public:
    explicit MoveProblemSource(unsigned seed = 5489u) : m_gen(seed) {}

    MoveProblem Next(MoveClass cls) {
        MoveProblem p{};
        p.cls = cls;
        p.J = LogUniform(1.0, 1e4);
        p.A = LogUniform(0.1, 1e3);
        p.V = LogUniform(0.01, 1e2);
        p.D = Uniform(0, 1) < 0.5 ? p.A : LogUniform(0.1, 1e3);
        const double stopScale = p.V * (p.V / p.A + p.A / p.J);  // rest-to-rest distance that reaches V
        p.p0 = Uniform(-100, 100) * stopScale;
        const double sign = Uniform(0, 1) < 0.5 ? -1.0 : 1.0;
        switch (cls) {
            case MoveClass::kRestToRest:
                p.p1 = p.p0 + sign * LogUniform(1e-3, 1e3) * stopScale;
                break;
            case MoveClass::kMovingToRest:
                StartState(p);
                p.p1 = p.p0 + sign * LogUniform(1e-3, 1e3) * stopScale;
                break;
            case MoveClass::kMovingToMoving:
                StartState(p);
                EndState(p);
                p.p1 = p.p0 + sign * LogUniform(1e-3, 1e3) * stopScale;
                break;
            case MoveClass::kShort:
                if (Uniform(0, 1) < 0.5) StartState(p, 0.3);
                if (Uniform(0, 1) < 0.3) EndState(p, 0.3);
                p.p1 = p.p0 + sign * Uniform(0.01, 0.9) * stopScale;
                break;
        }
        return p;
    }

    std::vector<MoveProblem> Many(MoveClass cls, int count) {
        std::vector<MoveProblem> out;
        out.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) out.push_back(Next(cls));
        return out;
    }

private:
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_gen); }
    double LogUniform(double lo, double hi) { return std::pow(10.0, Uniform(std::log10(lo), std::log10(hi))); }

    // A state inside the limits that can still stop within +-V.
    // A state inside the limits that can still stop within +-V (start:
    // direction 1) or be reached from within +-V (end: direction -1); a
    // quarter have zero acceleration (the problems of the double-S reference).
    void BoundaryState(MoveProblem& p, double* a, double* v, double direction, double fraction) {
        const bool zeroAcc = Uniform(0, 1) < 0.25;
        do {
            *a = zeroAcc ? 0.0 : Uniform(-p.D, p.A) * fraction;
            *v = Uniform(-p.V, p.V) * fraction;
        } while (std::fabs(*v + direction * *a * std::fabs(*a) / (2 * p.J)) > p.V);
    }
    void StartState(MoveProblem& p, double fraction = 1.0) { BoundaryState(p, &p.a0, &p.v0, 1.0, fraction); }
    void EndState(MoveProblem& p, double fraction = 1.0) { BoundaryState(p, &p.a1, &p.v1, -1.0, fraction); }

    std::mt19937 m_gen;
};

}  // namespace scurve_problems
