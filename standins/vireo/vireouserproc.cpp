// The user process: loads the one library its service names, checks that the
// loaded code is the file the service found trusted, runs VireoSlave_Attach
// on a thread of its own and carries the connection's calls into
// VireoSlave_Transmit, one at a time, on its main thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "basekit/system/loadpin.h"
#include "basekit/system/tracelog.h"
#include "platform/win/normalthread.h"
#include "standins/vireo/vireoservice.h"
#include "standins/vireo/vireowire.h"

namespace vireo {
namespace {

using AttachFn = int (*)();
using TransmitFn = void* (*)(void*, int, void* (*)(int));
using DeAttachFn = int (*)();

void Trace(const std::string& text) {
    TraceLog2File("Vireo user process", static_cast<int>(::getpid()), text.c_str());
}

// Blocks handed out during the current call (a library may ask more than once).
struct Block {
    void* p;
    int size;
};
thread_local std::vector<Block> t_blocks;

void* Allocate(int size) {
    if (size < 0) return nullptr;
    void* p = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (p) t_blocks.push_back({p, size});
    return p;
}

// True when the mapping that holds address is the file (device, inode);
// path receives the file's real path.
bool MappedFrom(const void* address, uint64_t dev, uint64_t ino, std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0, offset = 0, inode = 0;
        unsigned major = 0, minor = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %x:%x %lu %n", &start, &end, perms, &offset, &major, &minor,
                        &inode, &pathAt) < 7) {
            continue;
        }
        if (at < start || at >= end) continue;
        if (pathAt > 0 && static_cast<size_t>(pathAt) < line.size()) path = line.substr(static_cast<size_t>(pathAt));
        return inode == ino && makedev(major, minor) == dev;
    }
    return false;
}

[[noreturn]] void Fail(int fd, const std::string& why) {
    Trace(why);
    SendResult(fd, 0);
    ::_exit(1);
}

}  // namespace

void RunUserProcess() {
    const int fd = 3;
    // The service's private library folder served this process's start and
    // serves its library's; the programs this process starts search as the
    // service does.
    CLoadPin::DropInheritedPins();
    // The process ends with its service (the thread that started it).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    Frame f;
    std::string why;
    if (RecvFrame(fd, f, kMaxFramePayload, kIdleCloseMs, -1, why) != kRecvOk || f.type != kUserLoad) {
        Trace("no load request from the service: " + why);
        ::_exit(1);
    }
    Reader in(f.data);
    uint64_t dev = 0, ino = 0;
    std::string path;
    if (!in.U64(dev) || !in.U64(ino) || !in.RestText(path)) Fail(fd, "malformed load request");
    // The file at the path must still be the one the service checked.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) {
        Fail(fd, "the library " + path + " changed after its check");
    }
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) Fail(fd, std::string("dlopen failed: ") + ::dlerror());
    auto attach = reinterpret_cast<AttachFn>(::dlsym(lib, "VireoSlave_Attach"));
    auto transmit = reinterpret_cast<TransmitFn>(::dlsym(lib, "VireoSlave_Transmit"));
    auto deAttach = reinterpret_cast<DeAttachFn>(::dlsym(lib, "VireoSlave_PostDeAttach"));
    if (!attach || !transmit || !deAttach) {
        // Named by its real file: the path is the service's private link.
        std::string lacks;
        for (const auto& [entry, name] : {std::pair<bool, const char*>{attach != nullptr, "VireoSlave_Attach"},
                                          {transmit != nullptr, "VireoSlave_Transmit"},
                                          {deAttach != nullptr, "VireoSlave_PostDeAttach"}}) {
            if (!entry) lacks += std::string(lacks.empty() ? "" : ", ") + name;
        }
        char real[PATH_MAX];
        Fail(fd, "the library " + std::string(::realpath(path.c_str(), real) ? real : path.c_str()) + " lacks " + lacks);
    }
    std::string real;
    if (!MappedFrom(reinterpret_cast<const void*>(transmit), dev, ino, real)) {
        Fail(fd, "the code loaded from " + path + " is not the file that was checked");
    }
    // The library was opened through the service's private link; its module
    // path (dladdr, dl_iterate_phdr) names its real file, as it would had it
    // been opened by that path. The loader frees the name only on dlclose,
    // which never comes here.
    link_map* map = nullptr;
    if (real.size() > 1 && real[0] == '/' && ::dlinfo(lib, RTLD_DI_LINKMAP, &map) == 0 && map) {
        map->l_name = ::strdup(real.c_str());
    }
    // What this process has mapped now was checked before it ran: the
    // programs its library starts may load the same files.
    CLoadPin::RememberOwnObjects();
    // With an alternate signal stack: an attach that runs its stack out
    // still leaves the crash record.
    std::thread attachThread = StartNormalThread([attach] { attach(); });
    SendResult(fd, static_cast<int32_t>(::getpid()));
    for (;;) {
        if (RecvFrame(fd, f, kMaxFramePayload, -1, -1, why) != kRecvOk) {
            // The service is gone; the library's threads may still run, so
            // no static destructors.
            ::_exit(0);
        }
        if (f.type == kDisconnect) {
            deAttach();
            attachThread.join();
            SendResult(fd, 1);
            ::_exit(0);
        }
        if (f.type != kTransmit) {
            Trace("unexpected message " + std::to_string(f.type) + " from the service");
            ::_exit(1);
        }
        t_blocks.clear();
        void* reply = transmit(f.data.data(), static_cast<int>(f.data.size()), Allocate);
        int size = -1;
        for (const Block& b : t_blocks) {
            if (b.p == reply) size = b.size;
        }
        const int sent = reply && size >= 0 ? SendFrame(fd, kReply, reply, static_cast<size_t>(size))
                                            : SendFrame(fd, kNoReply, nullptr, 0);
        for (const Block& b : t_blocks) std::free(b.p);
        t_blocks.clear();
        if (!sent) ::_exit(0);
    }
}

}  // namespace vireo
