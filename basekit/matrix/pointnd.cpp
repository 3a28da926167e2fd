// Failure reports of CPointND, kept out of the header so that the point
// template does not pull the assertion machinery into every user.
#include "basekit/matrix/pointnd.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

void ZrPointNDIndexFault(int index, int count) {
    CString text;
    text.Format(u"CPointND::operator[]: index %d outside 0..%d", index, count - 1);
    MY_ASSERT(false, text);
    __builtin_unreachable();
}

void ZrPointNDNullFault() {
    MY_ASSERT(false, u"CPointND::SetData: values is null");
    __builtin_unreachable();
}

void ZrPointNDZeroLengthFault() {
    MY_ASSERT(false, u"CPointND::Norm: the length is not greater than 0");
    __builtin_unreachable();
}
