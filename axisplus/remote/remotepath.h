// Checks of path texts named by the other PC of a remote-call connection
// before this side builds a local path from them.
#pragma once

#include <string_view>

#include "basekit/containers/mystringw.h"

namespace remotepath {

// Whether a path relative to a folder names a place below that folder. The
// file transfer reads '\' as '/' on this side too, so a name holding
// backslashes is split there first; an empty path, a leading '/' and a "."
// or ".." part all fail.
inline bool StaysBelow(CMyStringW relative) {
    relative.Replace(u'\\', u'/');
    const std::u16string_view path(relative.GetBuffer() ? relative.GetBuffer() : u"",
                                   static_cast<size_t>(relative.GetLength()));
    if (path.empty() || path[0] == u'/') return false;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(u'/', at);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view part = path.substr(at, end - at);
        if (part == u"." || part == u"..") return false;
        at = end + 1;
    }
    return true;
}

// Whether a listed entry lies below root: it begins with root (both read
// with '\' as '/', as the file transfer reads them on the other side) and
// its part past root stays below. relative is that part as listed.
inline bool ListedBelow(const CMyStringW& entry, CMyStringW root, CMyStringW& relative) {
    CMyStringW read = entry;
    read.Replace(u'\\', u'/');
    root.Replace(u'\\', u'/');
    if (read.GetLength() < root.GetLength() || read.Left(root.GetLength()) != root) return false;
    relative = entry.Mid(root.GetLength());
    return StaysBelow(relative);
}

// Whether a name is one plain folder name: it stays below and holds no
// separator, so it adds exactly one level.
inline bool IsOneFolderName(const CMyStringW& name) {
    return name.Find(u'/') < 0 && name.Find(u'\\') < 0 && StaysBelow(name);
}

}  // namespace remotepath
