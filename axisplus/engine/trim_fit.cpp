// The polynomial fit of an axis trim (see trim_fit.h).
#include "axisplus/engine/trim_fit.h"

#include <cfloat>
#include <cmath>

#include "axisplus/program/gridpoly_binding.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Turns the taught points into the derived lists in three stages: check the arguments, gather the
// range while looking for deviating points, then let GridPoly fit. Each return of 0.0 goes through
// ClearDerived first, so nothing of an earlier fit outlives it.
constexpr int kMaxTrimOrder = 63;  // GridPoly fits at most 64 powers of a variable

void ClearDerived(CMyArray<double>& coef, CMyArray<double>& centre, CMyArray<double>& scale,
                  CMyArray<double>& minimum, CMyArray<double>& maximum) {
    coef.SetArraySize(0);
    centre.SetArraySize(0);
    scale.SetArraySize(0);
    minimum.SetArraySize(0);
    maximum.SetArraySize(0);
}

bool AllFinite(const CMyArray<double>& a) {
    // NaN and both infinities fail; an empty list passes.
    for (int i = 0; i < a.GetSize(); ++i)
        if (!std::isfinite(a[i])) return false;
    return true;
}

void TraceRefusedTrim(const CMyStringW& keyPath, const char* why) {
    CMyStringW text(keyPath);
    text += u": trim not fitted, ";
    text += why;
    TraceLog2File(__FILE__, __LINE__, static_cast<const WCHAR*>(text));
}

}  // namespace

double Axis_Trim_Polynomial2DimFit(CStructSerialize_Base& record, int nInputOrder, int nCoupledOrder,
                                   const CMyArray<double>& input, const CMyArray<double>& coupled,
                                   const CMyArray<double>& output, CMyArray<double>& coef, CMyArray<double>& centre,
                                   CMyArray<double>& scale, CMyArray<double>& minimum, CMyArray<double>& maximum,
                                   const CMyStringW* pLoadKeyPath) {
    // Not const: a rejected point sets it to 0, so rejection and an empty list share one exit.
    int n = input.GetSize();
    const bool orderOk = nInputOrder >= 0 && nInputOrder <= kMaxTrimOrder && nCoupledOrder >= 0 &&
                         nCoupledOrder <= kMaxTrimOrder;
    const bool lengthsOk = coupled.GetSize() == n && output.GetSize() == n;
    // Only the first cause found is traced. Running before the point loop, this also keeps a
    // loaded infinity from raising the message box there.
    if (pLoadKeyPath) {
        const char* why = nullptr;
        if (!lengthsOk)
            why = "the position lists differ in length";
        else if (!orderOk)
            why = "an order outside 0 ... 63";
        else if (!AllFinite(input) || !AllFinite(coupled) || !AllFinite(output))
            why = "a position that is not a finite number";
        if (why) {
            TraceRefusedTrim(*pLoadKeyPath, why);
            ClearDerived(coef, centre, scale, minimum, maximum);
            return 0.0;
        }
    }
    // Must precede the loop, which indexes all three lists by the input's length.
    MY_ASSERT(lengthsOk, "trim: the coupled-axis and output-axis position lists must be as long as the input list");
    MY_ASSERT(orderOk, "trim: the orders must lie in 0 ... 63");

    minimum.SetArraySize(2);
    maximum.SetArraySize(2);
    // Inverted start values let the first point set both ends: an input of 10 gives minimum 10 and
    // maximum 10.
    minimum[0] = minimum[1] = DBL_MAX;
    maximum[0] = maximum[1] = -DBL_MAX;
    for (int i = 0; i < n; ++i) {
        // A NaN compares false here and passes on to GridPoly.
        if (std::fabs(input[i] - output[i]) > kTrimMaxDeviation) {
            CStructSerializeMethod_Table table;
            table.Serialize2File_NoCopy(record, kTrimErrorFile);
            CMyStringW text;
            text.Format(u"二维校正第 %d 个输入点的理想值 %f 和实际值 %f 相差太大 .\n记录保存到 Trim_Axis_Err.log", i,
                        input[i], output[i]);
            text.Message_Box(0);
            n = 0;
            break;
        }
        if (minimum[0] > input[i]) minimum[0] = input[i];
        if (input[i] > maximum[0]) maximum[0] = input[i];
        if (minimum[1] > coupled[i]) minimum[1] = coupled[i];
        if (coupled[i] > maximum[1]) maximum[1] = coupled[i];
    }
    if (n == 0) {
        ClearDerived(coef, centre, scale, minimum, maximum);
        return 0.0;
    }

    // One coefficient per pair of powers: orders 2 and 1 give 3 * 2 = 6.
    coef.ReallocateMem((nInputOrder + 1) * (nCoupledOrder + 1));
    coef.Fill(0.0);
    scale.ReallocateMem(2);
    scale.Fill(0.0);
    centre.ReallocateMem(2);
    centre.Fill(0.0);
    double first = 0.0, second = 0.0;
    CPolynomial2DimInterp_Interface* fitter = New_CPolynomial2DimInterp();
    // The argument order differs from this function's own: output comes before coupled, and scale
    // before centre. GridPoly takes counts of powers, so order 2 is passed as 3.0.
    const int result = fitter->Polynomial2DimFit(input.GetData(), output.GetData(), coupled.GetData(), n, 1,
                                                 nInputOrder + 1.0, nCoupledOrder + 1.0, coef.GetData(),
                                                 scale.GetData(), centre.GetData(), first, second);
    // Deleted before the result is examined, so neither the early return nor a raised assertion
    // leaks it.
    Delete_CPolynomial2DimInterp(fitter);
    if (result != 1 && pLoadKeyPath) {
        TraceRefusedTrim(*pLoadKeyPath, "GridPoly refused the fit");
        ClearDerived(coef, centre, scale, minimum, maximum);
        return 0.0;
    }
    MY_ASSERT(result == 1, "trim: GridPoly refused the fit");
    return second;
}
