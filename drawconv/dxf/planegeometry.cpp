/*
 * Implements plane lines, bounding rectangles, polyline splitting and reduction, and affine maps
 * of points. The functions share no state; results go to the return value, the object or a
 * reference argument. SimplifyLine first asks IsSamePoint whether a range is closed, then measures
 * it with CMyLine<2>, which needs a valid direction, or with GetFarestPoint. The NaN that
 * GetCosAngle gives for vanishing vectors makes BreakAngle see no corner. InvTransform checks its
 * own solution by running Transform over the source points.
 */
#include "drawconv/dxf/planegeometry.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/basekithooks.h"
#include "platform/win/wprintf.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Whether a squared length is within the tolerance of 0.
bool IsZeroLength2(double length2) { return Orvik::Is_Same_Value(length2, 0.0) != 0; }

double Distance(const CPointND<double, 2>& a, const CPointND<double, 2>& b) { return (a - b).GetLength(); }

}  // namespace

double Dot(const CPointND<double, 2>& a, const CPointND<double, 2>& b) {
    return a.m_Val[0] * b.m_Val[0] + a.m_Val[1] * b.m_Val[1];
}

double GetLength2(const CPointND<double, 2>& a) { return Dot(a, a); }

double GetCosAngle(const CPointND<double, 2>& a, const CPointND<double, 2>& b) {
    const double product = a.GetLength() * b.GetLength();
    // The negated comparison also catches a NaN product, which a plain "less than" would let
    // through.
    if (!(product >= DBL_EPSILON)) return std::numeric_limits<double>::quiet_NaN();
    // The quotient is not clamped, so rounding can put it slightly outside -1 to 1; that matters
    // to a caller that would pass it to acos.
    return Dot(a, b) / product;
}

bool IsSamePoint(const CPointND<double, 2>& a, const CPointND<double, 2>& b) {
    return Orvik::Is_Same_Value(a.m_Val[0], b.m_Val[0]) && Orvik::Is_Same_Value(a.m_Val[1], b.m_Val[1]);
}

int CMyLine<2>::Set_2Point(const CMyPoint<2>& p, const CMyPoint<2>& q) {
    // Tested before any member is written, so a refused pair leaves the line as it was and Norm is
    // not given a vanishing vector.
    if (IsSamePoint(p, q)) return 0;
    point = p;
    direction = p - q;
    direction.Norm();
    return 1;
}

bool CMyLine<2>::IsValid() const { return !IsZeroLength2(GetLength2(direction)); }

// Works from the signed length t of pt - point along the direction. For a line through (0, 0) with
// direction (1, 0) and pt (3, 4), the length is 5 and the cosine 0.6, so t is 3 and the foot is
// (3, 0).
CMyPoint<2> CMyLine<2>::Get_Projection(const CMyPoint<2>& pt) const {
    MY_ASSERT(IsValid());
    const CMyVector<2> v = pt - point;
    // Close to the anchor GetCosAngle could return NaN and spoil the foot, so the anchor itself is
    // the answer.
    if (IsZeroLength2(GetLength2(v))) return point;
    const double t = v.GetLength() * GetCosAngle(v, direction);
    // Dividing by the length keeps the foot right when direction was set directly and is not
    // normalised.
    return point + direction * (t / direction.GetLength());
}

double CMyLine<2>::Get_Distance(const CMyPoint<2>& pt) const {
    MY_ASSERT(IsValid());
    return Distance(Get_Projection(pt), pt);
}

// The first point added to an empty area becomes both corners. A NaN coordinate changes nothing,
// because std::min and std::max return their first argument when the comparison is false; swapping
// the arguments would lose that.
void C_Area<2>::AddPoint(const CMyPoint<2>& p) {
    for (int k = 0; k < 2; ++k) {
        lower.m_Val[k] = std::min(lower.m_Val[k], p.m_Val[k]);
        upper.m_Val[k] = std::max(upper.m_Val[k], p.m_Val[k]);
    }
}

int C_Area<2>::AddPoints(const PlanePoints& points) {
    for (int i = 0; i < points.GetSize(); ++i) AddPoint(points[i]);
    return points.GetSize();
}

// Adding an empty area changes nothing, as its corners lose every comparison.
void C_Area<2>::AddArea(const C_Area<2>& r) {
    for (int k = 0; k < 2; ++k) {
        lower.m_Val[k] = std::min(lower.m_Val[k], r.lower.m_Val[k]);
        upper.m_Val[k] = std::max(upper.m_Val[k], r.upper.m_Val[k]);
    }
}

// An empty r counts as contained, since its inverted corners satisfy both comparisons.
int C_Area<2>::IsContain(const C_Area<2>& r) const {
    for (int k = 0; k < 2; ++k)
        if (!(lower.m_Val[k] <= r.lower.m_Val[k] && r.upper.m_Val[k] <= upper.m_Val[k])) return 0;
    return 1;
}

// An empty area contains no point, and a NaN coordinate is never inside.
int C_Area<2>::IsContain(const CMyPoint<2>& p) const {
    for (int k = 0; k < 2; ++k)
        if (!(lower.m_Val[k] <= p.m_Val[k] && p.m_Val[k] <= upper.m_Val[k])) return 0;
    return 1;
}

int GetFarestPoint(const CPointND<double, 2>& from, const PlanePoints& points) {
    const int n = points.GetSize();
    MY_ASSERT(n > 0);
    // The city-block distance is at most sqrt(2) times the Euclidean one, so
    // only points near the largest city-block distance can be the farthest.
    std::vector<double> d1(static_cast<size_t>(n));
    double largest = 0;
    for (int i = 0; i < n; ++i) {
        d1[i] = std::fabs(points[i].m_Val[0] - from.m_Val[0]) + std::fabs(points[i].m_Val[1] - from.m_Val[1]);
        largest = std::max(largest, d1[i]);
    }
    // 1.5 is above sqrt(2), so a point at or below h cannot be the farthest. From (0, 0) to (3, 4)
    // and (0, 6) the city-block distances are 7 and 6 and h is about 4.67; both are measured, and
    // 6 beats 5. Subtracting DBL_EPSILON makes h negative when every point equals from, so
    // distance 0 still wins and index 0 is returned, not -1.
    const double h = (largest - DBL_EPSILON) / 1.5;
    double best = h;
    int index = -1;
    for (int i = 0; i < n; ++i) {
        if (!(d1[i] > h)) continue;
        const double e = Distance(from, points[i]);
        if (e > best) {
            best = e;
            index = i;
        }
    }
    return index;
}

void BreakAngle(const PlanePoints& points, CMyArray<PlanePoints>& pieces, double angle) {
    MY_ASSERT(angle >= 0 && angle <= kPi);
    // The cosine falls from 0 to pi, so a turn larger than angle is a cosine below c, and no acos
    // is needed.
    const double c = std::cos(angle);
    pieces.SetArraySize(0);
    const int n = points.GetSize();
    // Without an inner point there is no corner; the input becomes the single piece, even when it
    // is empty.
    if (n <= 2) {
        pieces.Add(points);
        return;
    }
    auto addPiece = [&](int from, int to) {
        PlanePoints piece;
        for (int i = from; i <= to; ++i) piece.Add(points[i]);
        MY_ASSERT(piece.GetSize() >= 2);
        pieces.Add(piece);
    };
    int start = 0;
    for (int i = 0; i < n - 2; ++i) {
        const CPointND<double, 2> a = points[i + 1] - points[i];
        const CPointND<double, 2> b = points[i + 2] - points[i + 1];
        // A repeated point makes a segment of length 0 and a NaN cosine, so no split happens at
        // that point.
        if (GetCosAngle(b, a) < c) {
            addPiece(start, i + 1);
            start = i + 1;
        }
    }
    // start is at most n - 2 here, so the last piece also has the two points addPiece asserts.
    addPiece(start, n - 1);
}

// For (0,0), (1,0), (2,5), (3,0), (4,0) and tolerance 1, the point at index 2 lies 5 off the chord
// and splits the range. In each half the middle point is about 0.93 off its chord and goes,
// leaving indices 0, 2 and 4.
void SimplifyLine(PlanePoints& points, double tolerance) {
    MY_ASSERT(tolerance > 0);
    const int count = points.GetSize();
    if (count <= 1) return;
    // The recursive reduction is F(range) = F(left) without its last point,
    // then F(right). Its tasks run from a stack: a range, or dropping the last
    // point emitted (always the last point of the left part just emitted).
    struct Task {
        int lo;
        int hi;  // -1: drop the last point emitted
    };
    std::vector<int> kept;
    std::vector<Task> tasks{{0, count - 1}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        if (task.hi < 0) {
            kept.pop_back();
            continue;
        }
        const int lo = task.lo;
        const int hi = task.hi;
        const CMyPoint<2>& first = points[lo];
        const CMyPoint<2>& last = points[hi];
        if (hi == lo) {
            kept.push_back(lo);
            continue;
        }
        // A closed range has no usable chord: Set_2Point would refuse it and Get_Distance would
        // assert. Its points are measured from the first point instead.
        const bool closed = IsSamePoint(first, last);
        if (hi == lo + 1) {
            kept.push_back(lo);
            // Near-equal neighbours collapse into the first of them.
            if (!closed) kept.push_back(hi);
            continue;
        }
        // The last point cannot split the range: a split there would repeat
        // the range for ever. It is never the farthest but by rounding off
        // its own chord, or when it counts as the first point (closeness
        // relative to far coordinates). The first is at distance 0.
        int k = 0;
        double d = 0;
        if (!closed) {
            CMyLine<2> line;
            // The result needs no check, because closed is the same test on the same points.
            line.Set_2Point(first, last);
            for (int i = lo; i < hi; ++i) {
                const double di = line.Get_Distance(points[i]);
                if (di > d) {
                    d = di;
                    k = i - lo;
                }
            }
        } else {
            PlanePoints range;
            for (int i = lo; i < hi; ++i) range.Add(points[i]);
            k = GetFarestPoint(first, range);
            d = Distance(first, range[k]);
        }
        // A distance equal to the tolerance still splits. When k is 0, d is 0 and the range ends
        // here, so a split lies strictly inside the range and both halves are shorter, which ends
        // the loop.
        if (tolerance > d) {
            kept.push_back(lo);
            if (!closed) kept.push_back(hi);
            continue;
        }
        const int split = lo + k;
        // Pushed in reverse, because the stack runs the left part first, then the drop, then the
        // right part. The drop is needed because the right part emits the split point again.
        tasks.push_back({split, hi});
        tasks.push_back({0, -1});
        tasks.push_back({lo, split});
    }
    // kept holds indices into points, so the result is built apart and assigned last.
    PlanePoints result;
    for (int i : kept) result.Add(points[i]);
    points = result;
}

void Transform(CMyPoint<2>& p, int i, int j, const CMatrix& matrix) {
    MY_ASSERT(i != j && i >= 0 && i <= 1 && j >= 0 && j <= 1);
    MY_ASSERT(matrix.GetMatrixRowCount() == 3 && matrix.GetMatrixColCount() == 3);
    // Both old coordinates are saved first, since the second result still needs the first one's
    // old value.
    const double a = p.m_Val[i];
    const double b = p.m_Val[j];
    p.m_Val[i] = a * matrix(0, 0) + b * matrix(1, 0) + matrix(2, 0);
    p.m_Val[j] = a * matrix(0, 1) + b * matrix(1, 1) + matrix(2, 1);
}

int InvTransform(const PlanePoints& src, const PlanePoints& dst, CMatrix& matrix) {
    const int n = src.GetSize();
    MY_ASSERT(n == dst.GetSize());
    MY_ASSERT(n >= 1 && n <= 3);
    matrix.CreateMatrix(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix(r, c) = 0;
    const CMyPoint<2>& s0 = src[0];
    const CMyPoint<2>& d0 = dst[0];
    if (n == 1) {
        matrix(0, 0) = matrix(1, 1) = 1;
        matrix(2, 0) = d0.m_Val[0] - s0.m_Val[0];
        matrix(2, 1) = d0.m_Val[1] - s0.m_Val[1];
    } else if (n == 2) {
        const CMyPoint<2>& s1 = src[1];
        const CMyPoint<2>& d1 = dst[1];
        const double dx = s0.m_Val[0] - s1.m_Val[0];
        const double dy = s0.m_Val[1] - s1.m_Val[1];
        const double DX = d0.m_Val[0] - d1.m_Val[0];
        const double DY = d0.m_Val[1] - d1.m_Val[1];
        double a;
        double b;
        // Picks a divisor that is not near 0: dx when the y values agree, dy otherwise. If both
        // agree there is no direction to map, and the matrix stays all zeros.
        if (Orvik::Is_Same_Value(s0.m_Val[1], s1.m_Val[1])) {
            if (Orvik::Is_Same_Value(s0.m_Val[0], s1.m_Val[0])) return 0;
            b = -(DY - dy * DX / dx) / (dx + dy * dy / dx);
            a = DX / dx - (dy / dx) * b;
        } else {
            a = (DY + dx * DX / dy) / (dx * dx / dy + dy);
            b = DX / dy - (dx / dy) * a;
        }
        // One pair (a, b) fills all four cells, which limits the map to rotation and uniform
        // scale. Mapping (0,0), (1,0) to (0,0), (0,2) gives a = 0 and b = -2, a quarter turn with
        // scale 2.
        matrix(0, 0) = a;
        matrix(1, 0) = b;
        matrix(0, 1) = -b;
        matrix(1, 1) = a;
        matrix(2, 0) = d0.m_Val[0] - s0.m_Val[0] * a - s0.m_Val[1] * b;
        matrix(2, 1) = d0.m_Val[1] - s0.m_Val[0] * matrix(0, 1) - s0.m_Val[1] * matrix(1, 1);
    } else {
        // Solves A * matrix = dst with rows [x, y, 1]. A has an inverse only when the source
        // points are not on one line.
        CMatrix A(3, 3, nullptr);
        for (int k = 0; k < 3; ++k) {
            A(k, 0) = src[k].m_Val[0];
            A(k, 1) = src[k].m_Val[1];
            A(k, 2) = 1;
        }
        const CMatrix inv = A.GetInvertMatrix();
        for (int col = 0; col < 2; ++col)
            for (int r = 0; r < 3; ++r) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += inv(r, k) * dst[k].m_Val[col];
                matrix(r, col) = sum;
            }
    }
    bool same = true;
    double gaps[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
        CMyPoint<2> mapped = src[k];
        Transform(mapped, 0, 1, matrix);
        // Only the first two gaps are traced, so a miss at the third point does not show in the
        // numbers.
        if (k < 2) gaps[k] = Distance(mapped, dst[k]);
        if (!IsSamePoint(mapped, dst[k])) same = false;
    }
    if (same) return 1;
    std::u16string text = WFormat(u"nPoint = %d, ", n);
    for (int k = 0; k < std::min(n, 2); ++k) text += WFormat(u"%.6e,", gaps[k]);
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.c_str());
    // The matrix keeps the rejected solution, so callers must look at the return value before
    // using it.
    return 0;
}
