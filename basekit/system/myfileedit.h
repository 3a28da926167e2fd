// CMyFileEdit: reading and writing whole files without losing data.
//
// Settings, tables, logs and curve files are stored through these
// operations. Every export keeps the previous content in a backup file,
// "<target>.tmp", until the new content is complete and on disk; every import
// first restores such a backup. So an export that did not complete (a crash,
// a power loss, a full disk) is undone the next time the file is read:
//
//   on disk                 next import
//   target only             reads the target
//   target + ".tmp"         replaces the target by the backup, reads it
//   ".tmp" only             renames the backup to the target, reads it
//   neither                 fails with 0
//
// Paths given to ImportFile/ExportFile are made absolute against the
// program's folder when relative (CMyFileCopy::GetAbsPath). An export opens
// its target exclusively (flock LOCK_EX|LOCK_NB): a second writer of the same
// file at the same moment fails with 0 instead of mixing its bytes in, and an
// import that finds the backup of an export still in progress (its locks
// held) fails with 0 instead of restoring the backup over it. The whole-file
// imports read under a shared lock: while an export holds the file they give
// 0 (busy, ERROR_SHARING_VIOLATION), and an export gives 0 while one reads;
// an import never returns a content an export has half written. A
// named pipe is no file: imports, checksums and exports refuse one at once
// (0) instead of waiting for its other end.
//
// Around this core: decoding text files (UTF-8 with mark, UTF-16LE with mark,
// UTF-16LE without mark, else GB18030), converting between wide text and a
// code page (-1 stands for raw UTF-16LE bytes), replacing text inside bytes
// and the file's CRC-32C. An instance is an open file that can be read in
// byte ranges (ImportFile(path) then GetContext).
//
// Static operations keep no state and may run on any thread; an instance
// belongs to one thread.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"

class CBuffer;

class CMyFileEdit {
public:
    CMyFileEdit() = default;
    // Closes the file when open.
    virtual ~CMyFileEdit();
    // One instance owns one open file.
    CMyFileEdit(const CMyFileEdit&) = delete;
    CMyFileEdit& operator=(const CMyFileEdit&) = delete;

    // Reads the whole file (after the backup recovery) into data. 1 read;
    // 0 when it cannot be opened or read, holds 2 GiB or more, or an export
    // of it is in progress in any process (its backup beside it; data is
    // then untouched). At least ten spare elements of storage follow the bytes.
    static int ImportFile(const WCHAR* path, CMyArray<char>& data);
    // The same into a buffer (its logical size is the file's length).
    static int ImportFile(const WCHAR* path, CBuffer& buffer);
    // Opens the file (after the backup recovery) for GetContext. 1 opened.
    int ImportFile(const WCHAR* path);
    // Reads up to length bytes from position of the file opened by
    // ImportFile(path); the buffer's logical size is the number read (fewer at
    // the end of the file). 0 when no file is open or the position cannot be
    // reached.
    int GetContext(ULONGLONG position, ULONGLONG length, CBuffer& buffer);
    // Closes the file opened by ImportFile(path); nothing when none is open.
    void Close();

    // Writes data as the file's whole content (see the header comment),
    // creating missing folders. 1 written and on disk; 0 when the folder
    // cannot be made, the target is busy or cannot be written, or the backup
    // of the previous content cannot be removed afterwards (the next import
    // then restores the previous content, so 0 tells the truth). A path that
    // ends in '/' writes nothing and gives 1.
    static int ExportFile(const WCHAR* path, const CMyArray<char>& data);
    // The same with the buffer's logical bytes.
    static int ExportFile(const WCHAR* path, const CBuffer& buffer);
    // Writes FF FE and the text's UTF-16LE units (up to its first zero).
    static int ExportTxt_Unicode(const WCHAR* path, const WCHAR* text);
    // Writes FF FE and the buffer's logical bytes.
    static int ExportTxt_Unicode(const WCHAR* path, const CBuffer& bytes);

    // Decodes file bytes: EF BB BF -> UTF-8; FF FE -> UTF-16LE (an odd last
    // byte is ignored); otherwise GB18030, unless that yields fewer than
    // size/4 characters (zero bytes cut it short), in which case the bytes are
    // UTF-16LE without mark: every whole unit is taken, a trailing zero unit
    // dropped.
    static void File2Wchar(const CMyArray<char>& bytes, CMyArray<WCHAR>& text);
    // The same into a string; text read as UTF-16LE without mark also shows
    // the box "文件出现异常的字符 , 217". The string ends at its first zero.
    static void File2Wchar(const CMyArray<char>& bytes, CMyStringW& text);
    // Encodes text (up to its first zero) in the code page, no terminator;
    // -1 gives the raw UTF-16LE bytes.
    static CMyArray<char> CString2CodePage(int codePage, const CMyStringW& text);
    // Decodes all bytes; the text ends at its first zero character.
    static CMyStringW CodePage2CString(int codePage, const CMyArray<char>& bytes);
    // Decodes the bytes from start on into text (cut at its first zero);
    // returns 1. Requires 0 <= start <= size.
    static int CodePage2CString(int codePage, const CMyArray<char>& bytes, int start, CMyStringW& text);
    // Replaces every occurrence of find by replacement in data, both encoded
    // in the code page, left to right; the search goes on after each inserted
    // replacement, so a replacement that holds find does not loop. 1 done;
    // 0 for an empty find (nothing changed).
    static int ReplaceContext(CMyArray<char>& data, int codePage, const WCHAR* find, const WCHAR* replacement);
    // CRC-32C register of the file's bytes (initial 0, no final inversion:
    // "abc" gives 0x562F9CCD) read chunk bytes at a time (0: one read of the
    // whole file). The path is used as given. 1 computed; 0 when the file
    // cannot be opened or read (crc untouched).
    static int CRC32(const WCHAR* path, int& crc, __int64 chunk);
    // The same register over the size bytes of the open file fd from its
    // current offset (a caller that opened the file its own way). 1, or 0
    // when a read fails or ends early (crc untouched).
    static int CRC32OfOpenFile(int fd, __int64 size, int& crc, __int64 chunk);

private:
    int m_nFd = -1;  // the file opened by ImportFile(path); -1 none
};
