// The pulsehost program's entry.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pulsehost/host/app/pulsehostapp.h"

namespace {

// OpenBLAS starts one worker per processor in its load-time initialiser and
// lets each spin before it sleeps; the planning code runs BLAS on the calling
// thread only, so those workers would only take processor time from the
// control cycle. The library reads its thread count from the environment in
// that initialiser, before any code of this program can set it, so a start
// without the setting sets it and replaces the process image once (same
// process id, same arguments). A count the user set is kept; when the
// replacement fails the program runs on as it is.
void KeepBlasOnTheCallingThread(char** argv) {
    if (getenv("OPENBLAS_NUM_THREADS") != nullptr) return;
    if (setenv("OPENBLAS_NUM_THREADS", "1", /*overwrite=*/0) != 0) return;
    execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
    KeepBlasOnTheCallingThread(argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CPulseHostApp app;
    return app.InitInstance(args);
}
