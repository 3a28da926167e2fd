// A test-only library: the objects of libAxisPlus.so plus one forked export,
// so the export-surface test can load it, run a forked call through it and
// unload it again, as the remote-call host does with the real library.
#include <unistd.h>

#include "axisplus/frame/forkanticatch.h"

// Runs its body on a pooled worker of this library and returns input + 1;
// *bodyTid receives the worker's kernel thread id.
extern "C" __attribute__((visibility("default"))) int ZR_ForkProbe_Run(int input, int* bodyTid) {
    int result = 0;
    auto body = [&] {
        *bodyTid = static_cast<int>(gettid());
        result = input + 1;
    };
    Fork_Anti_Catch(body);
    return result;
}
