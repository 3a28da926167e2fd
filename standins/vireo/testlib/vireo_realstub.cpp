// libZR_BaseKit_real.so at link time: gives libvireo_evil.so its need of that
// name; the tests put a copy of the real ZR_BaseKit under it.
extern "C" __attribute__((visibility("default"))) int VireoRealStub() { return 0; }
