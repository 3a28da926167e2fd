// A library whose debug data has no address table of its compile units (the
// build removes .debug_aranges; clang writes none by default): the frame of
// Inner still reads its name and line.
namespace {
int g_innerLine = 0;
__attribute__((noinline)) void Inner(void (*callback)(void*), void* arg) {
    g_innerLine = __LINE__ + 1;
    callback(arg);
    asm volatile("");  // keeps the call a call, not a jump
}
}  // namespace

// Calls callback(arg) from Inner; returns the line of that call.
extern "C" __attribute__((visibility("default"))) int zr_noaranges_call(void (*callback)(void*), void* arg) {
    Inner(callback, arg);
    asm volatile("");
    return g_innerLine;
}
