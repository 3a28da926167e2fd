// A full file system for one test (tests only): a forked child takes a
// mount namespace of its own, mounts a small tmpfs on a folder, lets the
// test write what must be there before, fills the rest and runs the body.
// Nothing outside the child sees the mount.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testsupport/childprocess.h"

namespace zrtest {

// The child's exit code when it may not mount (no CAP_SYS_ADMIN): skip.
inline constexpr int kNoPrivateMount = 77;

// Runs body in a forked child with folder on a full tmpfs of the given size;
// prepare runs first, while the tmpfs is still empty. The child's exit code
// is body's result (kNoPrivateMount when the mount was refused); a child
// ended by a signal gives 128 plus the signal's number, a failed fork -1,
// and so does a child still running after two minutes (it is killed).
inline int RunOnFullFileSystem(const std::string& folder, const std::function<void()>& prepare,
                               const std::function<int()>& body, const std::string& size = "4k") {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoPrivateMount);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) ::_exit(kNoPrivateMount);
        // A working folder that is the folder itself still names the hidden
        // one below the mount: relative paths must reach the tmpfs too.
        if (char* here = ::getcwd(nullptr, 0)) {
            if (::chdir(here) != 0) ::_exit(kNoPrivateMount);
            ::free(here);
        }
        if (prepare) prepare();
        const int fill = ::open((folder + "/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const char block[512] = {};
        while (fill >= 0 && ::write(fill, block, sizeof block) > 0) {
        }
        if (fill >= 0) ::close(fill);
        ::_exit(body());
    }
    return WaitChild(child, 120000);
}

}  // namespace zrtest
