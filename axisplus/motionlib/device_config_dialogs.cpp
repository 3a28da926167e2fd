// The parameter dialogs of the device configuration and their choice lists.
#include "axisplus/motionlib/device_config.h"

void FillSeekOriginMethodNames(CMyArray<CString>& names) {
    names.SetArraySize(0);
    names.Add(CString(u"双次触发"));
    names.Add(CString(u"单次触发"));
}

void FillSeekOriginSourceNames(CMyArray<CString>& names) {
    names.SetArraySize(0);
    names.Add(CString(u"内部方法"));
    names.Add(CString(u"外部方法"));
}
