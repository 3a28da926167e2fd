// CRefData: a shared handle of one matrix of doubles. Copies of a handle
// share one matrix, so a matrix set through any holder is seen by all; the
// forward transforms keep their working matrices in such holders across
// calls. Two forms: a row holder (data always 1 x n) and a matrix holder.
#pragma once

#include <memory>

#include "planning/core/emxowned.h"

class CRefData {
public:
    // A matrix holder (bRow false) or a row holder (bRow true), 0 x 0.
    CRefData() : CRefData(false) {}
    explicit CRefData(bool bRow) : m_p(std::make_shared<Shared>()) { m_p->row = bRow; }

    // Makes data equal to the rows x cols column-major values. The same
    // size overwrites in place (data's storage and pointers into it stay,
    // nothing is allocated); another size resizes first. The row form keeps
    // 1 x (rows * cols). values must not point into data unless the sizes
    // are equal.
    void SetMatrixData(const double* values, int rows, int cols);
    void SetMatrixData(const emxArray_real_T* m) { SetMatrixData(m->data, m->size[0], m->size[1]); }
    void SetMatrixData(const CEmxReal& m) { SetMatrixData(m.Data(), m.Rows(), m.Cols()); }

    CEmxReal& data() { return m_p->data; }
    const CEmxReal& data() const { return m_p->data; }
    bool IsRowForm() const { return m_p->row; }
    // True when both handles share one matrix.
    bool SameHolder(const CRefData& o) const { return m_p == o.m_p; }

private:
    struct Shared {
        CEmxReal data;
        bool row = false;
    };
    std::shared_ptr<Shared> m_p;
};
