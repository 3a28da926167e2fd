// A library that the call-stack tests strip of its symbols: the frame of
// Inner has neither a name nor a line once the library is stripped.
namespace {
__attribute__((noinline)) void Inner(void (*callback)(void*), void* arg) {
    callback(arg);
    asm volatile("");  // keeps the call a call, not a jump
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void zr_nosym_call(void (*callback)(void*), void* arg) {
    Inner(callback, arg);
    asm volatile("");
}
