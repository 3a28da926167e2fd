// The interface of the GridPoly library (libGridPoly_x64.so, the Linux file of
// "GridPoly_x64.dll"): a two-dimensional polynomial fit of measured axis
// deviations. AxisPlus binds the library at run time (it does not link it),
// so this header is the one contract between the two: the interface class and
// the names and types of the library's two C exports.
//
// The fit: for n points (x[i], y[i]) with the values out[i], the deviation
// d[i] = out[i] - x[i] is fitted by least squares with
//   P(v, w) = sum over b = kw-1 ... 0, a = kv-1 ... 0 of c[j] * v^a * w^b,
//   v = (x - centre[0]) * scale[0],  w = (y - centre[1]) * scale[1],
// where j runs 0, 1, 2, ... in that loop order (the coupled power outermost,
// both powers descending): c[0] belongs to v^(kv-1) w^(kw-1), c[kv-1] to
// v^0 w^(kw-1) and the last coefficient to v^0 w^0. The centre of a variable
// is the middle of its range over the points and its scale 2 / (max - min),
// or 1 when the range is 0, so both variables lie in [-1, 1].
#pragma once

class CPolynomial2DimInterp_Interface {
public:
    // Fits the deviation pOutput[i] - pInput[i] over pInput (first variable)
    // and pCoupled (second variable), i = 0 ... nCount - 1.
    //   nOption       reserved; callers pass 1.
    //   fInputTerms   powers of the first variable, kv (order + 1), a whole number >= 1.
    //   fCoupledTerms powers of the second variable, kw (order + 1), a whole number >= 1.
    //   pCoef         kv * kw doubles, filled in the order above.
    //   pScale, pCentre  2 doubles each, filled (first variable first).
    //   fRms          set to the root mean square of the residuals at the points.
    //   fMaxAbs       set to the largest absolute residual at the points.
    // Returns 1 after a fit. Fewer points than coefficients, or points that do
    // not determine every coefficient, still fit: QR with column pivoting
    // gives the basic solution (the coefficients beyond the rank are 0).
    // Returns 0, and changes no output, for no points, a null array, terms
    // that are not whole numbers >= 1, a non-finite value in the input, or a
    // deviation pOutput[i] - pInput[i] beyond the largest double.
    virtual int Polynomial2DimFit(const double* pInput, const double* pOutput, const double* pCoupled, int nCount,
                                  int nOption, double fInputTerms, double fCoupledTerms, double* pCoef,
                                  double* pScale, double* pCentre, double& fRms, double& fMaxAbs) = 0;

protected:
    // Objects are created and destroyed only inside the library.
    virtual ~CPolynomial2DimInterp_Interface() = default;
};

// The library's exports, by name (extern "C", so the names are the symbols).
#define GRIDPOLY_NEW_ENTRY "New_CPolynomial2DimInterp"
#define GRIDPOLY_DELETE_ENTRY "Delete_CPolynomial2DimInterp"
// New_CPolynomial2DimInterp: a new fitting object.
typedef CPolynomial2DimInterp_Interface* (*GridPoly_New_Entry)();
// Delete_CPolynomial2DimInterp: frees an object of New_CPolynomial2DimInterp
// (null is ignored).
typedef void (*GridPoly_Delete_Entry)(CPolynomial2DimInterp_Interface*);
