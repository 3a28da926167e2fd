#include "drawconv/plt/filedatatransmiter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "basekit/system/myfindfile.h"
#include "testsupport/allocrefusal.h"
#include "drawconv/plt/pltfolder_testhelper.h"
#include "drawconv/plt/receivers.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/otheruser.h"
#include "testsupport/scopedenv.h"
#include "testsupport/storagefaults.h"
#include "testsupport/threadcaps.h"

namespace fs = std::filesystem;

namespace {


// Reads the FIFO on a thread of its own, as the parser would.
class FifoReader {
public:
    explicit FifoReader(CFifo* fifo) : m_rx(fifo), m_thread([this] { Run(); }) {}
    ~FifoReader() {
        m_stop = true;
        m_thread.join();
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text.size();
    }

private:
    void Run() {
        std::vector<unsigned char> buf(1200);
        while (!m_stop) {
            unsigned long got = 0;
            m_rx.GetData(buf.data(), static_cast<unsigned>(buf.size()), got);
            if (got) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_text.append(reinterpret_cast<const char*>(buf.data()), got);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    CFileReceiver m_rx;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_text;
    std::thread m_thread;
};

// A pause that records what was asked and sleeps briefly, or waits at a gate.
class SleepSeam {
public:
    void Sleep(int ms) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_calls.push_back(ms);
            ++m_parked;
            m_cv.wait(lock, [&] { return m_open; });
            --m_parked;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void SetOpen(bool open) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = open;
        }
        m_cv.notify_all();
    }
    std::vector<int> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    size_t Count() { return Calls().size(); }
    // The pauses held at the shut gate now.
    int Parked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_parked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
    int m_parked = 0;
    std::vector<int> m_calls;
};

class TransmiterTest : public PltFolderTest {
protected:
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Drops a file the way the adapter does: written elsewhere, renamed in.
    void Drop(const std::string& name, const std::string& text) {
        const std::string tmp = m_root + "/.stage";
        Write(tmp, text);
        fs::rename(tmp, m_dir + "/" + name);
    }
    // The announced names with their stream ranges, "name@begin-end".
    static std::vector<std::string> Names(CPltFileNameInfo& names) {
        std::vector<std::string> out;
        for (const auto& r : names.Announced())
            out.push_back(r.name.ToUtf8() + "@" + std::to_string(r.begin) + "-" + std::to_string(r.end));
        return out;
    }
    CMyStringW Dir() const { return MyPathFromSystem(m_dir.c_str()); }
    // The names in "old", sorted.
    std::vector<std::string> OldFolder() const {
        std::vector<std::string> old;
        for (const auto& e : fs::directory_iterator(m_dir + "/old")) old.push_back(e.path().filename().string());
        std::sort(old.begin(), old.end());
        return old;
    }
    SleepSeam m_seam;
};

TEST_F(TransmiterTest, ArchivesSendsAndNamesEachFile) {
    fs::create_directories(m_dir);
    Write(m_dir + "/stale.plt", "SP9;");
    Write(m_dir + "/keep.txt", "text");
    CPltFileNameInfo names;
    CFifo fifo;
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("PLT"));
    tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
    ASSERT_EQ(tx.StartTransmit(Dir()), 1);
    FifoReader reader(&fifo);  // the start creates the FIFO afresh
    EXPECT_FALSE(fs::exists(m_dir + "/stale.plt"));  // deleted before the worker starts
    EXPECT_TRUE(fs::is_directory(m_dir + "/old"));

    Drop("x.plt", "SP1;PD1,1;");
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 16; }));
    EXPECT_EQ(reader.Text(), "IN;SP1;PD1,1;PG;");
    EXPECT_EQ(Read(m_dir + "/old/x.plt"), "SP1;PD1,1;");
    EXPECT_FALSE(fs::exists(m_dir + "/x.plt"));
    ASSERT_TRUE(WaitFor([&] { return fifo.GetFifoLen() == 0; }));

    Drop("x.plt", "");  // replaces the archived copy; an empty file is IN;PG;
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 22; }));
    EXPECT_EQ(reader.Text().substr(16), "IN;PG;");
    EXPECT_EQ(Read(m_dir + "/old/x.plt"), "");

    // Three files arriving together go oldest first.
    m_seam.SetOpen(false);
    ASSERT_TRUE(WaitFor([&] { return m_seam.Parked() == 1; }));
    const size_t before = m_seam.Count();
    ASSERT_TRUE(WaitFor([&] { return m_seam.Count() == before; }));
    fs::create_directories(m_root + "/stage");
    for (const char* n : {"b.plt", "c.plt", "a.plt"}) {
        Write(m_root + "/stage/" + n, std::string(n, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const char* n : {"a.plt", "b.plt", "c.plt"}) fs::rename(m_root + "/stage/" + n, m_dir + "/" + n);
    m_seam.SetOpen(true);
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 22 + 3 * 7; }));
    EXPECT_EQ(reader.Text().substr(22), "IN;bPG;IN;cPG;IN;aPG;");
    EXPECT_EQ(Names(names), (std::vector<std::string>{"x@0-16", "x@16-22", "b@22-29", "c@29-36", "a@36-43"}));
    EXPECT_EQ(Read(m_dir + "/keep.txt"), "text");  // another extension is never touched
}

// Entries that can never be sent leave the drop folder once, with their
// reason, without holding up the files behind them; "old" keeps the set
// number of copies.
TEST_F(TransmiterTest, EntriesThatCanNeverBeSentAreMovedAsideOnceAndOldIsBounded) {
    zrtest::ScopedEnv bound("ZR_DRAWCONV_MAX_FILE_MB", "1");
    zrtest::ScopedEnv keep("ZR_DRAWCONV_OLD_MAX_FILES", "3");
    CPltFileNameInfo names;
    CFifo fifo;
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
    ASSERT_EQ(tx.StartTransmit(Dir()), 1);
    FifoReader reader(&fifo);
    const std::string bad = "bad\xff\xfe.plt";
    ASSERT_EQ(::mkfifo((m_dir + "/pipe.plt").c_str(), 0600), 0);
    Write(m_root + "/target", "SP1;");
    fs::create_symlink(m_root + "/target", m_dir + "/link.plt");
    Write(m_dir + "/" + bad, "SP1;");
    Drop("big.plt", std::string((1u << 20) + 1, ';'));
    std::string sent;
    for (int i = 0; i < 5; ++i) {
        const std::string body = "SP" + std::to_string(i) + ";";
        sent += "IN;" + body + "PG;";
        Drop("f" + std::to_string(i) + ".plt", body);
        // A worker blocked in the FIFO's open is released by a writer after
        // the wait has failed.
        if (!WaitFor([&] { return reader.Size() == sent.size(); })) {
            ADD_FAILURE() << "file " << i << " was not sent";
            const int fd = ::open((m_dir + "/pipe.plt").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(reader.Text(), sent);
    const std::pair<std::string, const char*> refused[] = {
        {"pipe.plt", "a FIFO"}, {"link.plt", "symbolic link"}, {bad, "UTF-8"}, {"big.plt", "ZR_DRAWCONV_MAX_FILE_MB"}};
    for (const auto& r : refused) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir + "/" + r.first))) << r.first;
        EXPECT_TRUE(fs::exists(fs::symlink_status(m_dir + "/refused/" + r.first))) << r.first;
        EXPECT_NE(Read(m_dir + "/refused/" + r.first + ".reason").find(r.second), std::string::npos) << r.first;
    }
    // The newest three copies stay in "old".
    EXPECT_EQ(OldFolder(), (std::vector<std::string>{"f2.plt", "f3.plt", "f4.plt"}));
}


// With the size bound set above 2 GiB, a file within the bound but past what
// one plot stream takes (2^31 - 1 bytes) can never be sent either: it is
// moved aside once with its reason, without a box at each scan, and the files
// behind it are sent. (The file is sparse: it takes no blocks and is never
// read.)
TEST_F(TransmiterTest, AFilePastTheStreamLimitUnderAHigherBoundIsMovedAsideOnce) {
    zrtest::ScopedEnv bound("ZR_DRAWCONV_MAX_FILE_MB", "8192");
    CPltFileNameInfo names;
    CFifo fifo;
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
    ASSERT_EQ(tx.StartTransmit(Dir()), 1);
    FifoReader reader(&fifo);
    for (const unsigned long long size : {(1ull << 31), (1ull << 32) + 5}) {
        const std::string name = "huge" + std::to_string(size) + ".plt";
        const std::string stage = m_root + "/.stage";
        const int fd = ::open(stage.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        fs::rename(stage, m_dir + "/" + name);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(m_dir + "/refused/" + name + ".reason"); })) << name;
        EXPECT_FALSE(fs::exists(m_dir + "/" + name)) << name;
        EXPECT_NE(Read(m_dir + "/refused/" + name + ".reason").find("2147483647"), std::string::npos) << name;
    }
    Drop("next.plt", "SP1;");
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 10; }));
    EXPECT_EQ(reader.Text(), "IN;SP1;PG;");
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}
// An older copy in "old" steps aside under a hidden name while the new one
// is sent and is deleted afterwards; that name is never counted by the
// trim, and one left behind by an earlier run does not stop a replacement.
TEST_F(TransmiterTest, AnOlderCopyInOldIsReplacedThroughAHiddenNameTheTrimDoesNotCount) {
    zrtest::ScopedEnv keep("ZR_DRAWCONV_OLD_MAX_FILES", "2");
    CPltFileNameInfo names;
    CFifo fifo;
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
    ASSERT_EQ(tx.StartTransmit(Dir()), 1);
    FifoReader reader(&fifo);
    const std::string aside = m_dir + "/old/.zr_replaced";
    Write(aside, "left by an earlier run");
    std::string sent;
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"y.plt", "SP1;"}, {"x.plt", "SP2;"}, {"x.plt", "SP3;"}, {"x.plt", "SP4;"}}) {
        sent += "IN;" + body + "PG;";
        Drop(name, body);
        ASSERT_TRUE(WaitFor([&] { return reader.Size() == sent.size(); })) << name << " " << body;
        EXPECT_EQ(Read(m_dir + "/old/" + name), body);
    }
    EXPECT_EQ(reader.Text(), sent);
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(aside); }));
    // Counted with the hidden copy, three files would have cost y.plt its place.
    EXPECT_EQ(OldFolder(), (std::vector<std::string>{"x.plt", "y.plt"}));
}

TEST_F(TransmiterTest, AFileOpenForWritingIsSentOnceItsWriterClosesIt) {
    fs::create_directories(m_dir);
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const std::string path = m_dir + "/held.plt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const char part[] = "PD1,1;";
        if (fd < 0 || write(fd, part, 6) != 6) _exit(1);
        char c = 'r';
        if (write(fromChild[1], &c, 1) != 1) _exit(1);
        if (read(toChild[0], &c, 1) != 1) _exit(1);
        if (write(fd, part, 6) != 6) _exit(1);
        close(fd);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    CPltFileNameInfo names;
    CFifo fifo;
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
    // StartTransmit deletes waiting files, so the held file is moved into
    // the watched folder after the start; the child's descriptor follows it.
    const std::string watched = m_root + "/watch";
    ASSERT_EQ(tx.StartTransmit(MyPathFromSystem(watched.c_str())), 1);
    FifoReader reader(&fifo);  // the start creates the FIFO afresh
    fs::rename(path, watched + "/held.plt");
    const size_t scans = m_seam.Count();
    ASSERT_TRUE(WaitFor([&] { return m_seam.Count() > scans + 10; }));
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_TRUE(fs::exists(watched + "/held.plt"));
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));  // its writes are checked in what arrives
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 18; }));
    EXPECT_EQ(reader.Text(), "IN;PD1,1;PD1,1;PG;");
    const size_t after = m_seam.Count();
    ASSERT_TRUE(WaitFor([&] { return m_seam.Count() > after + 10; }));
    EXPECT_EQ(reader.Size(), 18u);  // sent once
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

TEST_F(TransmiterTest, ALargeFileArrivesWholeAndAStoppedReaderEndsTheSendAtTheStopFlag) {
    std::string big(5 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    {
        CPltFileNameInfo names;
        CFifo fifo;
        CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
        ASSERT_EQ(tx.StartTransmit(Dir()), 1);
        FifoReader reader(&fifo);  // the start creates the FIFO afresh
        Drop("big.plt", big);
        ASSERT_TRUE(WaitFor([&] { return reader.Size() == big.size() + 6; }, 20000));
        EXPECT_TRUE(reader.Text() == "IN;" + big + "PG;");
    }
    // Nobody reads: the send waits, pausing between attempts that moved
    // nothing, until the stop flag ends it (TransmitFile gives -1).
    CPltFileNameInfo names;
    CFifo fifo;
    std::atomic<int> pauses{0};
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([&](int ms) {
        if (ms == 1) ++pauses;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    const std::string other = m_root + "/other";
    ASSERT_EQ(tx.StartTransmit(MyPathFromSystem(other.c_str())), 1);
    Write(m_root + "/big.tmp", big);
    fs::rename(m_root + "/big.tmp", other + "/big.plt");
    ASSERT_TRUE(WaitFor([&] { return pauses.load() >= 50; }));
    EXPECT_EQ(fifo.GetFifoLen(), 0x100000 - 1);
    tx.StopTransmit();  // returns once the worker has left the send
    // The name went out with its whole range before the first byte.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"big@0-" + std::to_string(big.size() + 6)}));
    EXPECT_TRUE(fs::exists(other + "/old/big.plt"));
}

// A program that opens a file for writing while the transmitter sends it
// (the lease it holds breaks) must not end the process the transmitter runs
// in: the break is signalled to the holder, whose default action for that
// signal ends it. Run in a child process, which the fault would end.
TEST_F(TransmiterTest, AWriterOpeningAFileBeingSentLeavesTheProcessRunning) {
    if (std::getenv("ZR_TX_WRITER_CHILD") == nullptr) {
        const pid_t child = zrtest::SpawnSelf("TransmiterTest.AWriterOpeningAFileBeingSentLeavesTheProcessRunning",
                                              {"ZR_TX_WRITER_CHILD=1"});
        ASSERT_GT(child, 0);
        EXPECT_EQ(0, zrtest::WaitChild(child, 60000)) << "128 + the signal that ended the child, -1 a time-out";
        return;
    }
    std::string big(5 << 20, 'x');
    CPltFileNameInfo names;
    CFifo fifo;
    std::atomic<int> pauses{0};
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([&](int ms) {
        if (ms == 1) ++pauses;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    ASSERT_EQ(tx.StartTransmit(Dir()), 1);
    Write(m_root + "/big.tmp", big);
    fs::rename(m_root + "/big.tmp", m_dir + "/big.plt");
    // Nobody reads: the send waits on the full FIFO, the file still open.
    ASSERT_TRUE(WaitFor([&] { return pauses.load() >= 50; }));
    const int writer = open((m_dir + "/old/big.plt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);  // no lease on this file system
    // A signal raised by the open has reached the process by now.
    const int seen = pauses.load();
    ASSERT_TRUE(WaitFor([&] { return pauses.load() >= seen + 50; }));
    tx.StopTransmit();
    EXPECT_TRUE(fs::exists(m_dir + "/old/big.plt"));
}

// A file this process may not lease (another user's, the transmitter's
// threads without CAP_LEASE) is sent once its size and time have stayed the
// same between two scans, whatever its time: now, or past the year 2262, the
// end of a signed 64-bit count of nanoseconds since 1970.
TEST_F(TransmiterTest, AFileWithoutALeaseIsSentOnceItStopsChangingWhateverItsTime) {
    ZR_SKIP_UNLESS_ROOT();
    const struct {
        const char* name;
        int64_t seconds;  // the file's last write, 0: now
    } cases[] = {{"now", 0}, {"y2300", 10413792000LL}, {"y2446", 15032385535LL}};
    for (const auto& c : cases) {
        CPltFileNameInfo names;
        CFifo fifo;
        CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
        tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
        const std::string watched = m_root + "/" + c.name;
        // The worker inherits the capabilities of the thread that starts it.
        bool started = false;
        std::thread([&] {
            started = zrtest::DropCapabilityOnThisThread(CAP_LEASE) &&
                      tx.StartTransmit(MyPathFromSystem(watched.c_str())) == 1;
        }).join();
        ASSERT_TRUE(started) << c.name;
        FifoReader reader(&fifo);
        const std::string staged = m_root + "/" + c.name + ".plt";
        Write(staged, "PD1,1;");
        ASSERT_EQ(::chown(staged.c_str(), zrtest::kOtherUid, zrtest::kOtherUid), 0);
        if (c.seconds != 0) {
            const timespec times[2] = {{c.seconds, 5}, {c.seconds, 5}};
            ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
            struct stat st {};
            ASSERT_EQ(::stat(staged.c_str(), &st), 0);
            if (st.st_mtim.tv_sec != c.seconds) GTEST_SKIP() << "the file system keeps no time of " << c.seconds;
        }
        fs::rename(staged, watched + "/" + c.name + ".plt");
        ASSERT_TRUE(WaitFor([&] { return reader.Size() == 12; })) << c.name;
        EXPECT_EQ(reader.Text(), "IN;PD1,1;PG;") << c.name;
        EXPECT_EQ(Read(watched + "/old/" + c.name + ".plt"), "PD1,1;") << c.name;
        const size_t after = m_seam.Count();
        ASSERT_TRUE(WaitFor([&] { return m_seam.Count() > after + 10; }));
        EXPECT_EQ(reader.Size(), 12u) << c.name;  // sent once
        tx.StopTransmit();
    }
}

TEST_F(TransmiterTest, ScansEvery10msThenEvery500msAfter100EmptyScans) {
    CPltFileNameInfo names;
    CFifo fifo;
    CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
    tx.SetSleep([this](int ms) { m_seam.Sleep(ms); });
    ASSERT_EQ(tx.StartTransmit(Dir()), 1);
    FifoReader reader(&fifo);  // the start creates the FIFO afresh
    ASSERT_TRUE(WaitFor([&] { return m_seam.Count() >= 103; }));
    m_seam.SetOpen(false);
    ASSERT_TRUE(WaitFor([&] { return m_seam.Count() >= 104; }));
    std::vector<int> calls = m_seam.Calls();
    for (int i = 0; i < 99; ++i) EXPECT_EQ(calls[i], 10) << i;
    for (size_t i = 99; i < calls.size(); ++i) EXPECT_EQ(calls[i], 500) << i;
    // A file resets the count: 10 ms scans again.
    const size_t n = calls.size();
    Drop("y.plt", "PU;");
    m_seam.SetOpen(true);
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 9; }));
    ASSERT_TRUE(WaitFor([&] { return m_seam.Count() > n + 3; }));
    calls = m_seam.Calls();
    EXPECT_EQ(calls.back(), 10);
}

// A worker that runs out of memory between two scans ends alone, with the
// reason traced: neither the handling of the failure nor its trace throws
// from the worker's top, which would end the process. With keep, nothing
// more can be allocated on the worker afterwards (no trace then), as when
// the process's address space is used up.
TEST_F(TransmiterTest, AWorkerOutOfMemoryEndsTheWorkerNotTheProcess) {
    SetDebugOutputCapture(true);
    for (const bool keep : {false, true}) {
        TakeCapturedDebugOutput();
        CPltFileNameInfo names;
        CFifo fifo;
        CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("plt"));
        std::atomic<bool> failed{false};
        tx.SetSleep([&failed, keep](int) {
            failed = true;
            RefuseAllocationsOnThisThread(keep);
            throw std::bad_alloc();
        });
        ASSERT_EQ(tx.StartTransmit(Dir()), 1);
        ASSERT_TRUE(WaitFor([&] { return failed.load(); })) << keep;
        tx.StopTransmit();  // joins the worker, which has left its pause with the failure
        bool traced = false;
        for (const std::u16string& text : TakeCapturedDebugOutput())
            traced = traced || Utf16ToUtf8(text) == "CFileDataTransmiter worker ended: std::bad_alloc\n";
        EXPECT_EQ(traced, !keep);
    }
    SetDebugOutputCapture(false);
}

// A drawing file whose read fails part way (a bad block of the medium): the
// bytes read so far go out with the closing PG, the file's range is cut
// there with the read's error (so the plot it closes is refused, not stored
// as the drawing), the file itself stays whole in "old", and the next file
// is sent whole.
TEST_F(TransmiterTest, AFileWhoseReadFailsPartWayIsCutWithTheReasonAndKeptInOld) {
    fs::create_directories(m_dir + "/old");
    const std::string body = "SP1;PD1,1;PD2,2;";
    const int r = zrtest::RunWithStorageFaults(zrtest::ReadFailsFrom(m_dir + "/old", 6), nullptr, [&]() -> int {
        CPltFileNameInfo names;
        CFifo fifo;
        CFileDataTransmiter tx(&fifo, &names, MyPathFromSystem("PLT"));
        tx.SetSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        if (tx.StartTransmit(Dir()) != 1) return 2;
        FifoReader reader(&fifo);
        Drop("x.plt", body);
        if (!WaitFor([&] { return reader.Size() >= 12; })) return 3;
        if (reader.Text() != "IN;SP1;PDPG;") return 4;
        std::string why;
        if (!names.CutAtOffset(10, why)) return 5;
        if (why.find("could not be read whole") == std::string::npos ||
            why.find(std::strerror(EIO)) == std::string::npos || why.find("x.plt") == std::string::npos)
            return 6;
        if (zrtest::StorageFaultsGiven() == 0) return 7;
        zrtest::SetStorageFaultsArmed(false);
        if (Read(m_dir + "/old/x.plt") != body || fs::exists(m_dir + "/x.plt")) return 8;
        Drop("y.plt", "SP2;");
        if (!WaitFor([&] { return reader.Size() == 12 + 10; })) return 9;
        if (reader.Text().substr(12) != "IN;SP2;PG;") return 10;
        if (names.CutAtOffset(20, why)) return 11;
        return 0;
    });
    if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r, 0);
}

}  // namespace
