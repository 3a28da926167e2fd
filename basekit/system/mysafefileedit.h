// CMySafeFileEdit: a checked, optionally enciphered data-file container.
//
// Wraps a payload in a small self-describing container so that a file's
// owner, completeness and integrity can be checked before it is used: the
// firmware package and the per-station calibration tables are read this way.
// With a key set, the payload is enciphered with AES-256 (the key comes from
// the caller, e.g. a setting; none is built in).
//
// Container bytes (in memory after Pack, and the whole content of a file
// written by ExportFile); texts are UTF-16LE, each followed by one zero unit:
//   FF FE                  mark
//   header text            the owner, default "Quorvane智能科技有限公司"
//   version text           "1.0" plain, "1.1" enciphered
//   length text            the plain payload's byte count, decimal
//   checksum text          lowercase hex of the SHA-256 of the stored payload
//   stored payload         to the end: plain, or the AES block of the payload
//                          (CAES256Ext, 16 bytes longer)
// The AES key is the SHA-256 of the key text's UTF-16LE units.
//
// Everything read is input from outside: a container that does not check is
// refused with a result, never with the assertion report, and nothing is
// read past the end of the data.
//
// One object is used by one thread at a time; separate objects are
// independent.
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CMySafeFileEdit {
public:
    CMySafeFileEdit();
    ~CMySafeFileEdit() = default;
    CMySafeFileEdit(const CMySafeFileEdit&) = default;
    CMySafeFileEdit& operator=(const CMySafeFileEdit&) = default;

    // Replaces the header text; returns 1.
    int SetHeader(const CString& header);
    // Replaces the key text (empty: no encipherment); returns 1.
    int SetKey(const CString& key);
    // Builds the container of payload into container (replacing it); returns 1.
    int Pack(const CMyArray<char>& payload, CMyArray<char>& container);
    // Checks a container and puts its plain payload into payload. 1 success;
    // 0 the data is not a container (no FF FE mark); -1 too short, or a
    // header, version, length, checksum or enciphered payload that does not
    // check (also a "1.1" container read without key). payload is written
    // only after the tests before deciphering passed; use it only after 1.
    int UnPack(const CMyArray<char>& container, CMyArray<char>& payload);
    // Reads a container file (relative paths against the program's folder)
    // and unpacks it: 0 when the file cannot be read, else UnPack's result.
    int ImportFile(const WCHAR* path, CMyArray<char>& payload);
    // Packs payload and writes the container (through CMyFileEdit: a backup
    // keeps the previous file until the new one is complete). 1 written,
    // 0 not.
    int ExportFile(const WCHAR* path, const CMyArray<char>& payload);
    // The bytes as text, two lowercase hex digits each ("000aff").
    static CString CheckSumString(const CMyArray<char>& bytes);
    // Self-check: an empty payload, then count passes of random slices packed,
    // exported into a temporary folder, imported and compared, plain and with
    // a random key. *progress (when given) receives each pass number. A
    // difference raises the assertion report; returns 1.
    static int Test(int count, int* progress);

protected:
    // Reads the UTF-16LE text at byte position up to its zero unit. Returns the
    // position behind the zero unit; -1 when position is at or behind the end
    // or no zero unit follows within the data. Requires position >= 0.
    static int Find_Next_String(const CMyArray<char>& data, int position, CString& text);
    // The checksum text of length bytes at data.
    CString Get_CheckSum(const void* data, int length);
    // key := the 32 AES key bytes of the key text; 0 (key empty) when no key
    // text is set.
    int GetKey(CMyArray<char>& key);

private:
    CString m_cHeader;  // owner text written into and expected in containers
    CString m_cKey;     // key text; empty: plain containers
};
