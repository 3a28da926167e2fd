// The export macro of the shared library axislink. The library is built with
// hidden visibility: only what this macro marks is exported.
#pragma once

#define AXISLINK_API __attribute__((visibility("default")))
