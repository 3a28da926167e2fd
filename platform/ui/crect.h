// CRect: an integer rectangle (left, top, right, bottom). Defined with the
// rest of the window model's geometry.
#pragma once

#include "platform/ui/geometry.h"
