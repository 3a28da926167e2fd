// A library that carries ZR_BaseKit hidden inside itself, as the host library
// and VireoMisc do, with one entry whose check fails: the crash-handler tests
// of such libraries raise a failed check inside one through it.
#include "basekit/hooks/vcdumpmessage.h"

// Raises a failed check with the message given; the check's exception leaves
// the entry.
extern "C" __attribute__((visibility("default"))) void VireoChecking_Fail(const char* message) {
    MY_ASSERT(false, message);
}
