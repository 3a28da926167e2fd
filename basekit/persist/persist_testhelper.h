// Test helpers of the persistence tests: sheets from and to nested vectors,
// byte arrays from and to strings.
#pragma once

#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/persist/sheet.h"

namespace persisttest {

typedef std::vector<std::vector<std::u16string>> Rows;

// A row {u"\x1"} is left absent; an empty row is a row without cells.
inline CSheet Make(const Rows& rows) {
    CSheet s;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i].size() == 1 && rows[i][0] == u"\x1") continue;  // created by a later row
        if (rows[i].empty()) {
            s(i, 0);  // create the row, then drop its cell
            s.Compress();
        }
        for (int j = 0; j < static_cast<int>(rows[i].size()); ++j) s(i, j) = rows[i][j].c_str();
    }
    return s;
}

inline Rows Dump(CSheet& s) {
    Rows out;
    for (int i = 0; i < s.Get_Row_Count(); ++i) {
        out.emplace_back();
        for (int j = 0; j < s.Get_Cell_Count(i); ++j) out.back().push_back(s(i, j).GetBuffer());
    }
    return out;
}

inline CMyArray<char> Bytes(const std::string& s) {
    CMyArray<char> a;
    a.SetArraySize(static_cast<int>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) a[static_cast<__int64>(i)] = s[i];
    return a;
}

inline std::string Str(const CMyArray<char>& a) { return std::string(a.GetData() ? a.GetData() : "", a.GetSize()); }

}  // namespace persisttest
