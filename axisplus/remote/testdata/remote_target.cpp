// A library with the remote-call code and one request type, loaded by the
// tests into a remote-call host's user process.
#include "axisplus/remote/remote_testtypes_testhelper.h"

ZR_VIREO_REGISTER(CRemoteProbe, CBuffer&)
