// One trace line for input the persistence classes refuse (a damaged file,
// a foreign blob): printf-formatted narrow text into the trace log.
#pragma once

#include <cstdio>

#include "basekit/system/tracelog.h"

#define ZR_PERSIST_TRACE(...)                                  \
    do {                                                       \
        char zrPersistTraceText[768];                          \
        std::snprintf(zrPersistTraceText, sizeof zrPersistTraceText, __VA_ARGS__); \
        TraceLog2File(__FUNCTION__, __LINE__, zrPersistTraceText); \
    } while (0)
