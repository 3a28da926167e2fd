#include "planning/core/refdata.h"

#include <cstring>

void CRefData::SetMatrixData(const double* values, int rows, int cols) {
    CEmxReal& d = m_p->data;
    if (m_p->row) {
        cols = rows * cols;
        rows = 1;
    }
    if (d.Rows() == rows && d.Cols() == cols) {
        // Same shape: overwrite in place so pointers into data stay valid.
        const size_t n = static_cast<size_t>(rows) * cols;
        if (n != 0 && values != d.Data()) memmove(d.Data(), values, n * sizeof(double));
        return;
    }
    d.Assign(rows, cols, values);
}
