// errno -> Windows error numbers, the per-thread last error and the texts.
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <thread>

#include "platform/win/textconv.h"

// The expected codes are literal numbers, not the header's names, so a changed constant shows up
// here too. Several errno values may share one code: EACCES, EPERM and EISDIR all give 5.
TEST(WinError, ErrnoTable) {
    const struct {
        int err;
        DWORD code;
    } cases[] = {
        {0, 0},
        {ENOENT, 2},           {ENOTDIR, 3},       {EACCES, 5},         {EPERM, 5},
        {EBUSY, 32},           {ETXTBSY, 32},      {EEXIST, 183},       {ENOSPC, 112},
        {EINVAL, 87},          {ENOMEM, 8},        {EBADF, 6},          {ETIMEDOUT, 1460},
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EADDRINUSE, 10048}, {EWOULDBLOCK, 10035},
        {EAGAIN, 10035},       {ENOTCONN, 10057},  {EPIPE, 109},        {EMFILE, 4},
        {ENAMETOOLONG, 206},   {ENOTEMPTY, 145},   {EXDEV, 17},         {EISDIR, 5},
        {EROFS, 19},           {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {ECONNABORTED, 10053},
        {EADDRNOTAVAIL, 10049}, {EINPROGRESS, 10036}, {EMSGSIZE, 10040},
        // No Windows counterpart: the generic failure, never 0.
        {EDOM, 31},            {99999, 31},        {-1, 31},
    };
    // EXPECT carries on after a mismatch, so one run reports all wrong rows, each named by its
    // errno.
    for (const auto& c : cases) EXPECT_EQ(ErrnoToWinError(c.err), c.code) << "errno " << c.err;

    // EEXIST is where the two maps part: 80 here, 183 in the table above. ENOENT checks that other
    // values pass through unchanged.
    EXPECT_EQ(ErrnoToWinFileCreateError(EEXIST), 80u);
    EXPECT_EQ(ErrnoToWinFileCreateError(ENOENT), 2u);
}

TEST(WinError, Texts) {
    const struct {
        DWORD code;
        const WCHAR* text;
    } cases[] = {
        {0, u"The operation completed successfully."},
        {2, u"The system cannot find the file specified."},
        {3, u"The system cannot find the path specified."},
        {5, u"Access is denied."},
        {32, u"The process cannot access the file because it is being used by another process."},
        {80, u"The file exists."},
        {183, u"Cannot create a file when that file already exists."},
        {740, u"The requested operation requires elevation."},
        {10035, u"A non-blocking socket operation could not be completed immediately."},
        {10061, u"No connection could be made because the target machine actively refused it."},
        {10065, u"A socket operation was attempted to an unreachable host."},
        // Unknown numbers, including ones between and beyond the table's entries.
        {7, u""}, {10066, u""}, {0xFFFFFFFFu, u""},
    };
    for (const auto& c : cases) {
        // Both sides become strings because comparing the pointers would compare addresses. This
        // needs a non-null result even for unknown numbers.
        EXPECT_EQ(std::u16string(WinErrorText(c.code)), std::u16string(c.text)) << c.code;
    }
}

// Every number the errno map can give has a text, and every socket number
// from 10035 to 10065 has one.
TEST(WinError, EveryMappedNumberHasText) {
    // Values in this range that have no mapping give 31, so the generic failure needs a text as
    // well.
    for (int err = 0; err < 200; ++err) {
        const DWORD code = ErrnoToWinError(err);
        EXPECT_NE(WStrLen(WinErrorText(code)), 0u) << "errno " << err << " -> " << code;
    }
    for (DWORD code = 10035; code <= 10065; ++code) EXPECT_NE(WStrLen(WinErrorText(code)), 0u) << code;
}

TEST(WinError, LastErrorIsPerThread) {
    SetLastError(0);
    errno = ENOENT;
    EXPECT_EQ(SetLastErrorFromErrno(), 2u);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetLastError(), 2u);

    // 12345 differs from 0, 2 and 5, so the check below also fails if the thread never stores its
    // reading.
    DWORD seenByOther = 12345;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(5);
    });
    // After the join, seenByOther can be read without a race and the other thread's 5 has been
    // set, so the 2 still found here shows that the threads do not share the value.
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), 2u);

    // From a real failing call.
    ASSERT_EQ(::open("/nonexistent-dir-of-this-test/x", O_RDONLY), -1);
    // The missing parent directory is reported as ENOENT, hence 2 and not 3.
    SetLastErrorFromErrno();
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);  // ENOENT
    // The argument decides here, not errno: 10061 replaces the 2 from the failed open.
    SetLastErrorFromErrno(ECONNREFUSED);
    EXPECT_EQ(GetLastError(), 10061u);
    // Leaves no error behind for later tests on this thread.
    SetLastError(0);
}
