// CWinRegControl: the registry of the system, kept as a small tree of keys
// and values in files of our own.
//
// A key is named by one path text: a root name, a backslash and the subkey
// path, e.g. u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product". The root
// names are matched exactly (case-sensitive): "HKEY_CLASSES_ROOT",
// "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
// "HKEY_USERS". Any other root name, and a path without a backslash, is
// refused (result 0); nothing is written anywhere. Subkey names compare
// without regard to ASCII case, as Windows compares them; value names too.
//
// Storage: one file per root, "<root name>.reg", in the registry folder: the
// environment variable ZR_REGISTRY_DIR when it is set and not empty, else
// "$XDG_CONFIG_HOME/zr/registry", else "$HOME/.config/zr/registry". Every
// operation takes an exclusive flock on "<root name>.lock" beside it, reads
// the file, and when it changed anything writes "<root name>.reg.tmp",
// flushes it and renames it over the file, so a crash never leaves half a
// file and two processes never lose each other's writes. The file format is
// described in docs/arch/processes.md ("Registry file").
//
// Every operation opens (and, when missing, creates) the key first, as the
// platform's create-or-open call does: even a failed read leaves the key in
// place. Values are raw bytes with a type code; nothing is interpreted.
//
// All operations return 1 for success and 0 for failure; a file that cannot
// be read back (corrupt, unreadable, folder not writable) is a failure, never
// an assertion. After a failure the thread's last error (GetLastError) says
// why: 2 missing value or key, 87 refused path, 234 buffer too small, 259 no
// value at that index, 13 damaged file, else the file system's error. Any thread may use any object: the object holds no state.
#pragma once

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

// Type codes of registry values, with the Windows values.
enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

class CWinRegControl {
public:
    CWinRegControl() = default;
    ~CWinRegControl() = default;

    // Reads the value valueName (null or empty: the key's default value) of
    // the key at path into data, which holds dataCapacity bytes. 1 with the
    // value's byte count in dataSize and its type code in type. data null:
    // 1 with size and type, nothing copied. 0 (dataSize and type unchanged)
    // when the root is unknown, the value does not exist or is larger than
    // dataCapacity.
    int GetRegKeyValue(const WCHAR* path, const WCHAR* valueName, void* data, DWORD dataCapacity, DWORD& dataSize,
                       DWORD& type);
    // Sets valueName of the key at path (created with its missing parents)
    // to dataSize bytes of data with the type code; the file is on the disk
    // when it returns 1. data may be null only when dataSize is 0.
    int SetRegKeyValue(const WCHAR* path, const WCHAR* valueName, const void* data, DWORD dataSize, DWORD type);
    // Deletes valueName of the key at path; 0 when it did not exist.
    int DeleteRegKeyValue(const WCHAR* path, const WCHAR* valueName);
    // Deletes the subkey (which may be a path below the key) of the key at
    // path with all its subkeys and values; 0 when it does not exist.
    // subkey null or empty: deletes every subkey and value of the key itself
    // and keeps the key.
    int DeleteRegKeyTree(const WCHAR* path, const WCHAR* subkey);
    // The name and type code of the value at index (0, 1, ... in the order
    // the values were first set) of the key at path. 0 when index is out of
    // range or the name is longer than 1,023 characters; name and type are
    // then unchanged. type may be null.
    int GetRegValueNameFromIndex(const WCHAR* path, int index, CString& name, DWORD* type);

    // The registry folder in use (UTF-8, without closing '/'), read from the
    // environment at each call.
    static CString GetRegistryFolder();
};
