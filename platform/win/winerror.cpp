// Windows error numbers on Linux: errno map, last error, texts.
#include "platform/win/winerror.h"

#include <cerrno>
#include <cstddef>

// Takes a positive errno value and gives the Windows code for it. The codes returned here have a
// row in kErrorTexts; a new mapping needs one as well, or WinErrorText finds no message for it.
DWORD ErrnoToWinError(int err) {
    // A switch rather than a lookup array: errno values are sparse and
    // EAGAIN == EWOULDBLOCK, EOPNOTSUPP == ENOTSUP on Linux, which a switch
    // states once.
    switch (err) {
        case 0: return ERROR_SUCCESS;
        // Linux reports ENOENT for a missing folder in the middle of a path as well as for a
        // missing file. Both become "file not found" here; "path not found" comes only from
        // ENOTDIR, where a path component exists but is not a folder.
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:  // opening a folder as a file is "access denied" on Windows
            return ERROR_ACCESS_DENIED;
        // ETXTBSY comes from opening a running program for writing, which Windows also refuses as
        // a sharing violation.
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        // The general answer for a name that is taken, as when creating a folder. Creating a file
        // uses another code, see ErrnoToWinFileCreateError.
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        // The switch cannot tell which call failed, so errno values shared by files and sockets
        // take the general code: EINVAL from a socket call is ERROR_INVALID_PARAMETER (87), not
        // WSAEINVAL (10022). The same holds for EACCES, EBADF, EFAULT and EMFILE.
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        // A connect that timed out also arrives here, so it reads as ERROR_TIMEOUT (1460) and not
        // as WSAETIMEDOUT (10060).
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        // Raised by a rename across file systems. It keeps its own code so that a caller can tell
        // this case, where copying and deleting may still work, from a real failure.
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EROFS: return ERROR_WRITE_PROTECT;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case ESPIPE: return ERROR_SEEK_ON_DEVICE;
        case ECANCELED: return ERROR_OPERATION_ABORTED;
        case EIO: return ERROR_IO_DEVICE;
        case ENOSYS:
        // Also covers EOPNOTSUPP from sockets, which has the same value on Linux. A separate case
        // for it among the sockets below would be a duplicate label and would not compile.
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        // Library calls such as getcwd set ERANGE when the caller's buffer is too small, hence the
        // buffer code and not a numeric one.
        case ERANGE: return ERROR_INSUFFICIENT_BUFFER;
        case ECHILD: return ERROR_WAIT_NO_CHILDREN;
        case EFAULT: return ERROR_NOACCESS;
        // Sockets.
        case EWOULDBLOCK: return WSAEWOULDBLOCK;
        // A non-blocking connect still under way reports EINPROGRESS on Linux, while Winsock
        // reports WSAEWOULDBLOCK for the same state. Code that follows the Windows habit must
        // therefore accept WSAEINPROGRESS too.
        case EINPROGRESS: return WSAEINPROGRESS;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EDESTADDRREQ: return WSAEDESTADDRREQ;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return WSAEPROTOTYPE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
        case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET: return WSAECONNRESET;
        case ENOBUFS: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETOOMANYREFS: return WSAETOOMANYREFS;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTDOWN: return WSAEHOSTDOWN;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        default:
            // No Windows counterpart: a generic failure rather than a
            // misleading specific one, and never 0 (that would read as success).
            return ERROR_GEN_FAILURE;
    }
}

// Windows has two codes for a name that is taken: creating a file gives ERROR_FILE_EXISTS (80),
// other creations give ERROR_ALREADY_EXISTS (183). The errno alone does not show which it was, so
// the caller chooses by calling this function; all other values go through the common map.
DWORD ErrnoToWinFileCreateError(int err) {
    return err == EEXIST ? ERROR_FILE_EXISTS : ErrnoToWinError(err);
}

namespace {
// One value per thread, as on Windows: a failure on one thread does not overwrite the code another
// thread is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

// Reading does not reset the value; it stays until the same thread stores another.
DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

// Call it straight after the failed call. Any library call in between, even a close or a log line,
// may change errno first.
DWORD SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

// For callers that saved errno before cleaning up. An err of 0 stores ERROR_SUCCESS and so clears
// an earlier error. The stored code is returned too, so that a caller can record and pass it on in
// one statement.
DWORD SetLastErrorFromErrno(int err) {
    t_lastError = ErrnoToWinError(err);
    return t_lastError;
}

namespace {

// One row of the message table. The text points to a string literal, so it stays valid for the
// whole run and nobody frees it.
struct ErrorText {
    DWORD code;
    const WCHAR* text;
};

// Sorted by code, without duplicates (checked at compile time below).
constexpr ErrorText kErrorTexts[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {17, u"The system cannot move the file to a different disk drive."},
    {18, u"There are no more files."},
    {19, u"The media is write protected."},
    {21, u"The device is not ready."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {50, u"The request is not supported."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {112, u"There is not enough space on the disk."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {128, u"There are no child processes to wait for."},
    {131, u"An attempt was made to move the file pointer before the beginning of the file."},
    {132, u"The file pointer cannot be set on the specified device or file."},
    {145, u"The directory is not empty."},
    {170, u"The requested resource is in use."},
    {183, u"Cannot create a file when that file already exists."},
    {206, u"The filename or extension is too long."},
    {223, u"The file size exceeds the limit allowed and cannot be saved."},
    {258, u"The wait operation timed out."},
    {267, u"The directory name is invalid."},
    {740, u"The requested operation requires elevation."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {998, u"Invalid access to memory location."},
    {1117, u"The request could not be performed because of an I/O device error."},
    {1460, u"This operation returned because the timeout period expired."},
    {1921, u"The name of the file cannot be resolved by the system."},
    {10004, u"A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, u"The file handle supplied is not valid."},
    {10013, u"An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, u"The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, u"An invalid argument was supplied."},
    {10024, u"Too many open sockets."},
    {10035, u"A non-blocking socket operation could not be completed immediately."},
    {10036, u"A blocking operation is currently executing."},
    {10037, u"An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, u"An operation was attempted on something that is not a socket."},
    {10039, u"A required address was omitted from an operation on a socket."},
    {10040, u"A message sent on a datagram socket was larger than the internal message buffer or some other "
            u"network limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, u"A protocol was specified in the socket function call that does not support the semantics of the "
            u"socket type requested."},
    {10042, u"An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, u"The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, u"The support for the specified socket type does not exist in this address family."},
    {10045, u"The attempted operation is not supported for the type of object referenced."},
    {10046, u"The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, u"An address incompatible with the requested protocol was used."},
    {10048, u"Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, u"The requested address is not valid in its context."},
    {10050, u"A socket operation encountered a dead network."},
    {10051, u"A socket operation was attempted to an unreachable network."},
    {10052, u"The connection has been broken due to keep-alive activity detecting a failure while the operation "
            u"was in progress."},
    {10053, u"An established connection was aborted by the software in your host machine."},
    {10054, u"An existing connection was forcibly closed by the remote host."},
    {10055, u"An operation on a socket could not be performed because the system lacked sufficient buffer space "
            u"or because a queue was full."},
    {10056, u"A connect request was made on an already connected socket."},
    {10057, u"A request to send or receive data was disallowed because the socket is not connected and (when "
            u"sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, u"A request to send or receive data was disallowed because the socket had already been shut down in "
            u"that direction with a previous shutdown call."},
    {10059, u"Too many references to some kernel object."},
    {10060, u"A connection attempt failed because the connected party did not properly respond after a period "
            u"of time, or established connection failed because connected host has failed to respond."},
    {10061, u"No connection could be made because the target machine actively refused it."},
    {10062, u"Cannot translate name."},
    {10063, u"Name component or name was too long."},
    {10064, u"A socket operation failed because the destination host was down."},
    {10065, u"A socket operation was attempted to an unreachable host."},
};

// Compares each row with the one before it. Using >= refuses equal codes as well as falling ones:
// rows 5, 6, 6 fail at the second 6.
constexpr bool TextsAreSorted() {
    for (size_t i = 1; i < sizeof(kErrorTexts) / sizeof(kErrorTexts[0]); ++i) {
        if (kErrorTexts[i - 1].code >= kErrorTexts[i].code) return false;
    }
    return true;
}
// A row added in the wrong place stops the build here, instead of making some codes unfindable at
// run time.
static_assert(TextsAreSorted(), "the binary search in WinErrorText needs the table sorted by code");

}  // namespace

// Finds the first row whose code is not below the one asked for, then checks that it is an exact
// match. Code 7 has no row: the search ends on the row of 8, the codes differ, and no message is
// found.
const WCHAR* WinErrorText(DWORD code) {
    size_t lo = 0, hi = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);
    // The open range is [lo, hi): rows before lo have smaller codes, rows from hi on have equal or
    // larger ones. Each pass shrinks it, because mid is below hi and lo moves past mid.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kErrorTexts[mid].code < code) {
            lo = mid + 1;
        } else {
            // Keeps mid as a candidate, since its code may be the one wanted; hence hi = mid and
            // not mid - 1.
            hi = mid;
        }
    }
    // A code above the last row, such as 20000, leaves lo at the row count, so the bound must be
    // tested before the row is read.
    if (lo < sizeof(kErrorTexts) / sizeof(kErrorTexts[0]) && kErrorTexts[lo].code == code) return kErrorTexts[lo].text;
    // An unknown code still gives a valid pointer, never null, so the result can be passed on as a
    // string without a null test.
    return u"";
}
