// The bound on one request of AxisLink's controller client, read from the
// setting ZR_AXISLINK_REQUEST_TIMEOUT_MS. Inline, so a program over the
// client library (NetScan's device scan names the bound in its message)
// reads the setting exactly as the library does.
#pragma once

#include <cstdlib>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

// The longest a request waits for its reply by default (longer than any CAN
// wait of the server).
constexpr int kClientRequestTimeOutMs = 30000;

// The request bound of new clients: the setting ZR_AXISLINK_REQUEST_TIMEOUT_MS
// (milliseconds, 100 to 600000; read when a client is made), else
// kClientRequestTimeOutMs. A program that talks to servers which may stop
// answering (NetScan's device scan) sets a shorter one.
inline int RequestTimeOutSettingMs() {
    const char* text = std::getenv("ZR_AXISLINK_REQUEST_TIMEOUT_MS");
    if (text == nullptr || *text == 0) return kClientRequestTimeOutMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != 0 || ms < 100 || ms > 600000) {
        MY_TRACE0(AFormat("AxisLink: ZR_AXISLINK_REQUEST_TIMEOUT_MS \"%s\" is not 100 to 600000 ms, %d ms taken\n", text,
                          kClientRequestTimeOutMs)
                      .c_str());
        return kClientRequestTimeOutMs;
    }
    return static_cast<int>(ms);
}
