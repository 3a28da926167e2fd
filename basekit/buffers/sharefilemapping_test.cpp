// Named shared memory found in /dev/shm: every local user can make names
// there, and a process that made one may die before it gave it its size.
#include "basekit/buffers/sharefilemapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "basekit/buffers/sharefifo.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"
#include "testsupport/otheruser.h"

namespace {

std::u16string UniqueName(const std::string& what) {
    return Utf8ToUtf16("Global\\zrtest_" + what + "_" + std::to_string(::getpid()));
}

// An object of another user (or one that others may use) is not ours to
// share: a stranger who made it, or who may open it, could read what we
// write there and write what we read. Opening such an object failed only
// when this user lacked the rights to it (never as root); it was joined,
// or, with no holder, zeroed and used. A stranger's lock on it made the
// open wait for as long as the stranger liked. Now each is refused (as
// access denied) and left as it was.
TEST(CShareFileMapping, AnotherUsersObjectOrOneOpenToOthersIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
    struct Case {
        const char* what;
        unsigned owner;
        mode_t mode;
        bool ownerLocks;  // the owner holds the block's lock, as a holder does
    };
    const unsigned me = ::geteuid();
    const Case cases[] = {
        {"strangers_open_to_all", zrtest::kOtherUid, 0666, false},
        {"strangers_private", zrtest::kOtherUid, 0600, false},
        {"strangers_locked", zrtest::kOtherUid, 0666, true},
        {"ours_open_to_all", me, 0666, false},
        {"ours_group_readable", me, 0640, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = UniqueName(c.what);
        const std::string posixName = ZR_SharedMemoryName(name.c_str());
        const int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, 4096));
        ASSERT_EQ(1, ::pwrite(fd, "\x5a", 1, 10));
        ASSERT_EQ(0, ::fchown(fd, c.owner, c.owner));
        ASSERT_EQ(0, ::fchmod(fd, c.mode));
        if (c.ownerLocks) {
            ASSERT_EQ(0, ::flock(fd, LOCK_EX));
        }

        SetMessageBoxCapture(true);
        CShareFileMapping map;
        auto open = std::async(std::launch::async, [&] {
            try {
                return map.OpenFileMapShareWithName(name.c_str(), 4096);
            } catch (const CMy_Assert_Exception&) {
                return -1;
            }
        });
        const bool returned = open.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!returned) ::flock(fd, LOCK_UN);  // let the waiting open go
        const int result = open.get();
        const auto boxes = TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        EXPECT_TRUE(returned) << "the open waited for the stranger's lock";
        EXPECT_EQ(-1, result);
        EXPECT_EQ(nullptr, map.GetFileMapPointer());
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(u"CreateFileMapping Error:ErrorCode:5", boxes[0].text);
        map.CloseFileMap();
        // Left as it was: its name, its owner and its bytes.
        struct stat st {};
        const int again = ::shm_open(posixName.c_str(), O_RDWR, 0600);
        ASSERT_GE(again, 0) << "the object was removed";
        ASSERT_EQ(0, ::fstat(again, &st));
        EXPECT_EQ(c.owner, st.st_uid);
        EXPECT_EQ(4096, st.st_size);
        char byte = 0;
        EXPECT_EQ(1, ::pread(again, &byte, 1, 10));
        EXPECT_EQ('\x5a', byte);
        ::close(again);
        ::close(fd);
        ::shm_unlink(posixName.c_str());
    }
}

// Whether some process waits for a lock on the file with this inode
// (/proc/locks lists waiters with "->").
bool LockWaiterOn(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
    return false;
}

// A process that made a block and died before it gave the block its size
// leaves it empty (size 0): an opener that mapped the size it expects and
// touched it would die of SIGBUS. An opener waiting for the dead maker, and
// one that comes later, both get a whole, zeroed block.
TEST(CShareFileMapping, AMakerKilledBeforeSizingLeavesAWholeBlock) {
    constexpr size_t kBytes = 1 << 20;
    for (const bool openerWaits : {true, false}) {
        SCOPED_TRACE(openerWaits ? "opener waiting for the maker" : "opener after the maker's death");
        const std::u16string name = UniqueName(openerWaits ? "unsized_waited" : "unsized_later");
        const std::string posixName = ZR_SharedMemoryName(name.c_str());
        int ready[2];
        ASSERT_EQ(0, ::pipe(ready));
        // The maker: creates the name and takes the lock as a first holder
        // does, then stops before the size.
        const pid_t maker = ::fork();
        ASSERT_GE(maker, 0);
        if (maker == 0) {
            const int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
            (void)!::write(ready[1], "r", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char r = 0;
        ASSERT_EQ(1, ::read(ready[0], &r, 1));
        ::close(ready[0]);
        struct stat made {};
        const int look = ::shm_open(posixName.c_str(), O_RDONLY, 0);
        ASSERT_GE(look, 0);
        ASSERT_EQ(0, ::fstat(look, &made));
        ::close(look);
        ASSERT_EQ(0, made.st_size);

        CShareFileMapping map;
        std::future<int> open;
        if (openerWaits) {
            open = std::async(std::launch::async, [&] { return map.OpenFileMapShareWithName(name.c_str(), kBytes); });
            // Killed while the opener waits for it (when the wait is seen
            // within the bound; otherwise the opener comes later).
            zrtest::WaitUntil([&] { return LockWaiterOn(made.st_ino); }, 5000);
        }
        zrtest::KillChild(maker);
        if (!openerWaits)
            open = std::async(std::launch::async, [&] { return map.OpenFileMapShareWithName(name.c_str(), kBytes); });
        ASSERT_EQ(std::future_status::ready, open.wait_for(std::chrono::seconds(10)));
        ASSERT_EQ(1, open.get());
        ASSERT_EQ(kBytes, map.GetFileMapSize());
        unsigned char* p = static_cast<unsigned char*>(map.GetFileMapPointer());
        ASSERT_NE(nullptr, p);
        unsigned sum = 0;
        for (size_t i = 0; i < kBytes; i += 4096) {
            sum += p[i] + p[i + 4095];
            p[i] = 1;
        }
        EXPECT_EQ(0u, sum);
        map.CloseFileMap();
        EXPECT_LT(::shm_open(posixName.c_str(), O_RDONLY, 0), 0);  // the last holder removed the name
        ::shm_unlink(posixName.c_str());
    }
}

// Another process of the same user that joins a block with a smaller size
// (a second instance of another build), and one that leaves and opens it
// again smaller (a restart), while this process still maps it: the block
// keeps the size this process mapped, so every page of its mapping stays
// readable and writable (a shrunk block would end it with SIGBUS). A block
// is sized down only by an opener that finds no other holder.
TEST(CShareFileMapping, APeerOpeningItSmallerNeverShrinksAHeldBlock) {
    constexpr size_t kBytes = 1 << 20, kSmaller = 4096;
    const std::u16string name = UniqueName("smaller_peer");
    CShareFileMapping map;
    ASSERT_EQ(1, map.OpenFileMapShareWithName(name.c_str(), kBytes));
    ASSERT_EQ(1, map.BeFirstHolder());
    unsigned char* p = static_cast<unsigned char*>(map.GetFileMapPointer());
    p[kBytes - 1] = 7;
    const pid_t peer = ::fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        int rc = 0;
        for (int round = 0; round < 2 && rc == 0; ++round) {
            CShareFileMapping small;
            small.OpenFileMapShareWithName(name.c_str(), kSmaller);
            if (small.BeFirstHolder() != 0) rc = 2;
            static_cast<unsigned char*>(small.GetFileMapPointer())[0] = 5;
        }
        ::_exit(rc);
    }
    ASSERT_EQ(0, zrtest::WaitChild(peer, 10000));
    struct stat st {};
    const int look = ::shm_open(ZR_SharedMemoryName(name.c_str()).c_str(), O_RDONLY, 0);
    ASSERT_GE(look, 0);
    ASSERT_EQ(0, ::fstat(look, &st));
    ::close(look);
    EXPECT_EQ(static_cast<off_t>(kBytes), st.st_size);
    EXPECT_EQ(5, p[0]);
    EXPECT_EQ(7, p[kBytes - 1]);
    for (size_t i = 0; i < kBytes; i += 4096) p[i + 4095] = 1;
    map.CloseFileMap();
}

// Shared memory lives in /dev/shm, a tmpfs that may be full. A block was
// only sized (a sparse file): the open succeeded, and the first touch of a
// page the tmpfs could not give killed the process with SIGBUS (the ring
// header written at creation, a ring cleared whole, a send's copy). The pages
// are now reserved when the block is made: a full /dev/shm fails the open
// with its error (112, disk full), the process lives and no name is left.
TEST(CShareFileMapping, AFullSharedMemoryFolderFailsTheOpenInsteadOfABusError) {
    struct Case {
        const char* what;
        std::function<void(const std::u16string&)> use;  // opens, then touches every page
    };
    const Case cases[] = {
        {"block",
         [](const std::u16string& name) {
             CShareFileMapping map;
             map.OpenFileMapShareWithName(name.c_str(), 1 << 20);
             auto* p = static_cast<volatile unsigned char*>(map.GetFileMapPointer());
             for (size_t i = 0; i < (1 << 20); i += 4096) p[i] = 1;
         }},
        {"byte_ring",
         [](const std::u16string& name) {
             CShareFifo2 ring;
             ring.InitFifo(name.c_str(), 1 << 20, 1);
             std::vector<char> bytes(1 << 20, 'x');
             ring.AppendDataBatch(bytes.data(), static_cast<int>(bytes.size()));
         }},
        {"slot_ring",
         [](const std::u16string& name) {
             CShareFifo ring;
             ring.CreateFifo(1, 1 << 20, name.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = UniqueName(std::string("full_") + c.what);
        // 0 refused with disk full and no name left; 1 opened; 2 other boxes; 3 name left.
        const int rc = zrtest::RunOnFullFileSystem("/dev/shm", {}, [&] {
            zrtest::BoxCapture boxes;
            try {
                c.use(name);
                return 1;
            } catch (const CMy_Assert_Exception&) {
            }
            const std::vector<std::u16string> texts = boxes.Texts();
            if (texts.empty()) return 2;
            for (const std::u16string& text : texts)
                if (text != u"CreateFileMapping Error:ErrorCode:112") return 2;
            const int left = ::shm_open(ZR_SharedMemoryName(name.c_str()).c_str(), O_RDONLY, 0);
            return left < 0 ? 0 : 3;
        }, "64k");
        if (rc == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount of a small tmpfs here";
        EXPECT_EQ(0, rc) << (rc == 128 + SIGBUS ? "killed by SIGBUS" : "");
    }
}

}  // namespace
