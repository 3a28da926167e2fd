// The sizes of the value types that AxisPlus and ZR_DrawConv use, compiled
// once in full so that every member of each is checked by the compiler.
#include "axisplus/math/mypoint.h"
#include "axisplus/math/zrmatx.h"

template class CMyPoint<2>;
template class CMyPoint<3>;
template class CMyPoint<6>;
template class CMyVector<2>;
template class CMyVector<3>;
template class CZR_Matx<double, 3, 3>;
template class CZR_Matx<double, 3, 1>;
