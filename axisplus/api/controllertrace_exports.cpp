// The export of the controller trace's table form.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/motionlib/controller_trace.h"

// 1 when the CSV file was written, 0 otherwise (the reader traced why).
int ZR_Controler_Extend::ControllerTrace_TraceMatx(const WCHAR* path) { return CControllerTrace::TraceMatx(path); }
