// The application object of the library.
#include "axisplus/api/curvetable.h"

CAxisPlusApp theApp;
