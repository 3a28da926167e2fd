// The segment formats of the S-curve planners.
//
// One segment is 5 doubles [T, c3, c2, c1, c0]: duration T >= 0 and the cubic
// c3 t^3 + c2 t^2 + c1 t + c0 of local time t in [0, T], so c3 = jerk / 6,
// c2 = start acceleration / 2, c1 = start velocity, c0 = start position.
//
// - Segment table PData: 35 doubles, segment k (0-based) at doubles 5k..5k+4
//   (segment after segment), zero beyond the count; count 1..7 (0 only when the
//   end correction rejects the move). Read as a 5 x n column-major matrix it is
//   one segment per column, the form of the speed plan's parameter list.
// - Segment matrix: n x 5 column-major (all durations first, then all c3, ...)
//   with an int32 size pair; {0, 0} means no solution and the data untouched.
// - End state: [jerk, acceleration, velocity, position], size {4, 1}.
// The two segment forms are converted, never copied.
#pragma once

constexpr int kPDataRows = 7;
constexpr int kPDataSize = 35;

// Start state of a segment.
struct SegState {
    double a;
    double v;
    double p;
};

// Writes the row [T, j/6, s.a/2, s.v, s.p] to row and advances s to the row's
// end, evaluated as the row's cubic and its derivatives at T.
inline void SegAppendRow(double* row, double T, double jerk, SegState* s) {
    const double c3 = jerk / 6.0, c2 = s->a / 2.0, c1 = s->v, c0 = s->p;
    row[0] = T;
    row[1] = c3;
    row[2] = c2;
    row[3] = c1;
    row[4] = c0;
    s->a = 6.0 * c3 * T + 2.0 * c2;
    s->v = (3.0 * c3 * T + 2.0 * c2) * T + c1;
    s->p = ((c3 * T + c2) * T + c1) * T + c0;
}

// End state of a row [T, c3, c2, c1, c0].
inline SegState SegRowEnd(const double* row) {
    const double T = row[0], c3 = row[1], c2 = row[2], c1 = row[3], c0 = row[4];
    return {6.0 * c3 * T + 2.0 * c2, (3.0 * c3 * T + 2.0 * c2) * T + c1, ((T * c3 + c2) * T + c1) * T + c0};
}

// Row i of the n x 5 column-major segment matrix m into row (5 doubles).
inline void SegMatrixRow(const double* m, int n, int i, double* row) {
    for (int c = 0; c < 5; ++c) row[c] = m[i + n * c];
}

// Writes rows (n rows, 5 doubles each, row after row) into the n x 5
// column-major segment matrix m.
inline void SegRowsToMatrix(const double* rows, int n, double* m) {
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 5; ++c) m[i + n * c] = rows[5 * i + c];
}
