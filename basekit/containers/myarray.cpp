// Out-of-line pieces of CMyArray<T> that do not depend on T.
#include "basekit/containers/myarray.h"

#include "platform/win/wprintf.h"

CString MyArrayExpandMemMessage(int nNewSize) {
    return CString(WFormat(u"CMyArray<T>::ExpandMem错误: T* pNewData = new T[nNewSize]; nNewSize = %d", nNewSize));
}
