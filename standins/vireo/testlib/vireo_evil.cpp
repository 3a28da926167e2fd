// libvireo_evil.so: what a hostile peer places beside a trusted program or
// library. Its constructor appends its process id to the file
// $VIREO_TEST_MARK ("hostile-ran" in its working folder when that is not
// set), so a test sees whether it ran. It stands in for
// libvireo_dep.so (it exports the same function) and for libZR_BaseKit.so
// (it needs libZR_BaseKit_real.so, a copy of the real library the test puts
// beside it, which provides every symbol the program looks for).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

__attribute__((constructor)) static void Ran() {
    const char* mark = std::getenv("VIREO_TEST_MARK");
    if (!mark) mark = "hostile-ran";
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = std::to_string(::getpid()) + "\n";
    const ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

extern "C" __attribute__((visibility("default"))) int VireoDep_Value() { return 666; }
