// The sizes of the value types that AxisPlus and ZR_DrawConv use, compiled
// once in full so that every member of each is checked by the compiler.
#include "axisplus/math/mypoint.h"
#include "axisplus/math/zrmatx.h"

// clang (14 at least) instantiates the members whose constraints the
// dimension fails (the 3-value constructor of a 2-D point) and refuses them;
// GCC leaves them out, as the language says.
#if !defined(__clang__)
template class CMyPoint<2>;
template class CMyPoint<3>;
template class CMyPoint<6>;
template class CMyVector<2>;
template class CMyVector<3>;
#endif
template class CZR_Matx<double, 3, 3>;
template class CZR_Matx<double, 3, 1>;
