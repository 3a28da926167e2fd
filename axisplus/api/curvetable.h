// The library's application object, and the process-wide curve table
// (axisplus/curve/curvetable.h) every curve export works on.
#pragma once

#include "axisplus/curve/curvetable.h"

// The library's application object: one static instance, built during the
// library's static initialisation. There is no application framework on
// Linux; InitInstance has nothing to do but report success.
class CAxisPlusApp {
public:
    CAxisPlusApp() = default;
    virtual ~CAxisPlusApp() = default;
    virtual int InitInstance() { return 1; }
};
extern CAxisPlusApp theApp;
