// A library that carries ZR_BaseKit hidden inside itself, as the host library
// and VireoMisc do, with entries whose check fails: the crash-handler tests
// of such libraries raise a failed check inside one through them.
#include <cstring>
#include <string>

#include "basekit/hooks/lastreport.h"

// Raises a failed check with the message given; the check's exception leaves
// the entry.
extern "C" __attribute__((visibility("default"))) void VireoChecking_Fail(const char* message) {
    MY_ASSERT(false, message);
}

// Raises a failed check with the message given and catches it: 1 when the
// report the library reads back (LastAssertReport) begins with the message.
extern "C" __attribute__((visibility("default"))) int VireoChecking_FailCaught(const char* message) {
    try {
        MY_ASSERT(false, message);
    } catch (const CMy_Assert_Exception&) {
        return LastAssertReport().ToUtf8().rfind(std::string(message) + "\n", 0) == 0 ? 1 : 0;
    }
    return 0;
}
