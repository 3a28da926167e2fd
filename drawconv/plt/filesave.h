// CFileSave: moves whole memory files to and from disk for the HPGL parser
// chain. SaveFile never overwrites an existing file: a taken name is replaced
// by the first free numbered alternative "<base><i>.hpgl" (i = 0..99), and
// every create is exclusive, so two savers racing for one name both succeed
// with different files. The operations keep no state and run on any thread;
// failures become a message box and a return value, never an exception.
#pragma once

#include <cstddef>
#include <string>

#include "basekit/system/mymemfile.h"
#include "platform/win/wintypes.h"

class CFileSave {
public:
    CFileSave() = default;
    virtual ~CFileSave() = default;

    // Writes the whole content of pData to pszPath or, when that name is taken,
    // to the first free alternative, whose name is copied back into pszPath
    // (a buffer of 260 units). Returns 1 written, 0 failed, -1 disk full.
    int SaveFile(CMyMemFile* pData, WCHAR* pszPath);
    // Replaces the content of pData by the whole file. Returns 1, or 0 with a
    // message box (pData is then unchanged when the open failed).
    int LoadFile(CMyMemFile* pData, const WCHAR* pszPath);
    // Opens the file for reading it in pieces: the descriptor (the caller
    // closes it), or -1 with the message box LoadFile shows.
    int OpenForLoad(const WCHAR* pszPath);
    // Gives the file at from (in the same folder) the name pszPath or,
    // when that is taken, the first free alternative, whose name is copied
    // back into pszPath: the names SaveFile would write, never replacing a
    // file. Returns 1 named, 0 failed (from left as it was), -1 disk full.
    int PlaceFile(const std::string& from, WCHAR* pszPath);
    // Deletes the file. Returns 1, or 0 with a message box.
    int RemoveFile(const WCHAR* pszPath);
};

// The base of the numbered alternatives of a path: the path up to the first
// "." of its file-name part (after the last '/'); the folder is never cut. A
// name without "." gives the whole path.
std::u16string RecordFileBase(std::u16string_view path);

// Writes the count bytes at data to fd, going on after interruptions and
// short writes: true, or false with the errno in err.
bool WriteAllToFd(int fd, const unsigned char* data, size_t count, int& err);
