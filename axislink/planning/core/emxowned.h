// CEmxReal: an owning two-dimensional double array record for the planning
// library's structures (chain records, remap records, class data). It holds
// one emxArray_real_T as its only member, so a structure of CEmxReal members
// lays them out as consecutive records. Copies own their elements.
#pragma once

#include <initializer_list>

#include "basekit/matrix/emxarray.h"

class CEmxReal {
public:
    // A rows x cols array of zeros (0 x 0 by default).
    explicit CEmxReal(int rows = 0, int cols = 0);
    // A rows x cols array with the column-major values (fewer values: the rest 0).
    CEmxReal(int rows, int cols, std::initializer_list<double> values);
    CEmxReal(const CEmxReal& other);
    CEmxReal(CEmxReal&& other) noexcept;
    CEmxReal& operator=(const CEmxReal& other);
    CEmxReal& operator=(CEmxReal&& other) noexcept;
    ~CEmxReal();

    int Rows() const { return r.size[0]; }
    int Cols() const { return r.size[1]; }
    int Numel() const { return r.size[0] * r.size[1]; }
    bool IsEmpty() const { return Numel() == 0; }
    // The largest dimension, 0 when either dimension is 0.
    int Length() const { return IsEmpty() ? 0 : (Rows() > Cols() ? Rows() : Cols()); }
    // Reshapes to rows x cols; the elements are kept in linear order, new ones 0.
    void Resize(int rows, int cols);
    // Copies rows x cols column-major values from src (may be null for zeros).
    void Assign(int rows, int cols, const double* src);

    double* Data() { return r.data; }
    const double* Data() const { return r.data; }
    double& operator[](int k) { return r.data[k]; }
    double operator[](int k) const { return r.data[k]; }
    double& At(int i, int j) { return r.data[i + r.size[0] * j]; }
    double At(int i, int j) const { return r.data[i + r.size[0] * j]; }
    emxArray_real_T* Get() { return &r; }
    const emxArray_real_T* Get() const { return &r; }

    // Exact equality of shape and elements (NaN equals NaN bit for bit).
    bool SameAs(const CEmxReal& other) const;

private:
    emxArray_real_T r;
};
static_assert(sizeof(CEmxReal) == sizeof(emxArray_real_T), "one record per member");
