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
// process id, same arguments, same name). A count the user set is kept;
// when the replacement fails the program runs on as it is.
void KeepBlasOnTheCallingThread(char** argv) {
    if (getenv("OPENBLAS_NUM_THREADS") != nullptr) return;
    // The program's own file by its path, so that the process keeps its
    // name (tools and the server checks find it as "pulsehost").
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    if (setenv("OPENBLAS_NUM_THREADS", "1", /*overwrite=*/0) != 0) return;
    execv(self, argv);
    unsetenv("OPENBLAS_NUM_THREADS");
}

}  // namespace

int main(int argc, char** argv) {
    KeepBlasOnTheCallingThread(argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CPulseHostApp app;
    return app.InitInstance(args);
}
