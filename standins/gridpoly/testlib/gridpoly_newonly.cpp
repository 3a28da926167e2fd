// A GridPoly library that lacks the release entry: the binding's tests load
// it to see the missing-entry message.
#include "standins/gridpoly/polynomial2diminterp.h"

namespace {
class CNoFit final : public CPolynomial2DimInterp_Interface {
public:
    int Polynomial2DimFit(const double*, const double*, const double*, int, int, double, double, double*, double*,
                          double*, double&, double&) override {
        return 0;
    }
};
CNoFit g_cObject;
}  // namespace

extern "C" __attribute__((visibility("default"))) CPolynomial2DimInterp_Interface* New_CPolynomial2DimInterp() {
    return &g_cObject;
}
