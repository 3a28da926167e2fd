/*
 * These tests check a sheet's growth, compression, row edits, index checks, comparison, hashing
 * and sharing between copies. Make builds a sheet from literal rows and Dump turns one back into
 * such rows, so most checks compare whole tables. In the literals, a row holding just u"\x1" asks
 * for an absent row, which Dump shows as {}.
 */
#include "basekit/persist/sheet.h"

#include <gtest/gtest.h>

#include "basekit/persist/persist_testhelper.h"

#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

using persisttest::Dump;
using persisttest::Make;
using persisttest::Rows;


// Two uppercase hex digits per byte. The cast to unsigned char matters where char is signed: byte
// 80 would otherwise widen to FFFFFF80 and be cut to "FFF" by the 4-char buffer.
std::string HashHex(CSheet& s) {
    CMyArray<char> h = s.Hash();
    std::string out;
    char buf[4];
    for (int i = 0; i < h.GetSize(); ++i) {
        snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(h[i]));
        out += buf;
    }
    return out;
}

TEST(Sheet, GrowthAndCounts) {
    CSheet s;
    s(2, 3) = u"x";
    EXPECT_EQ(s.Get_Row_Count(), 3);
    EXPECT_EQ(s.Get_Cell_Count(0), 0);
    EXPECT_EQ(s.Get_Cell_Count(1), 0);
    EXPECT_EQ(s.Get_Cell_Count(2), 4);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s(2, j).GetLength(), 0);
    EXPECT_EQ(s.Get_Cell_Count(3), 0);
    EXPECT_EQ(s.Get_Cell_Count(100), 0);
    EXPECT_EQ(s.Get_Row_Count(), 3);  // counting never grows
}

TEST(Sheet, CompressAndRemoveEmptyRow) {
    // In the first case row 0 loses its two trailing empties and row 2 shrinks to no cells, so
    // rows 2 and 1 both drop off the end and {a} remains.
    struct Case {
        const char* name;
        Rows in;
        bool removeEmpty;
        Rows out;
    } cases[] = {
        {"trailing empties", {{u"a", u"", u""}, {}, {u"", u""}}, false, {{u"a"}}},
        {"middle kept", {{}, {u"b"}}, false, {{}, {u"b"}}},
        {"absent first row", {{u"\x1"}, {u"b"}}, false, {{}, {u"b"}}},
        {"remove empty", {{}, {u"x"}, {u"", u""}, {u"y", u""}}, true, {{u"x"}, {u"y"}}},
        {"empty sheet", {}, true, {}},
        {"inner empty cell stays", {{u"", u"c", u""}}, false, {{u"", u"c"}}},
    };
    for (auto& c : cases) {
        CSheet s = Make(c.in);
        if (c.removeEmpty) s.Remove_Empty_Row();
        else s.Compress();
        EXPECT_EQ(Dump(s), c.out) << c.name;
    }
}

TEST(Sheet, RemoveInsertRowsGiveNewRows) {
    CSheet s = Make({{u"r0", u"r0b"}, {u"r1"}, {u"r2", u"r2b", u"r2c"}});
    s.Remove_Row(0, 1);
    EXPECT_EQ(Dump(s), (Rows{{u"r1"}, {u"r2", u"r2b", u"r2c"}}));
    // Two rows are left, so row 2 is created anew here. It must hold just "" and "n", with nothing
    // of the row that stood at that index before the removal.
    s(2, 1) = u"n";
    EXPECT_EQ(Dump(s), (Rows{{u"r1"}, {u"r2", u"r2b", u"r2c"}, {u"", u"n"}}));
    s.Insert_Row(1, 2);
    EXPECT_EQ(Dump(s), (Rows{{u"r1"}, {}, {}, {u"r2", u"r2b", u"r2c"}, {u"", u"n"}}));
    // The sheet has 5 rows, so index 5 appends; it is the highest index allowed.
    s.Insert_Row(5, 1);
    EXPECT_EQ(s.Get_Row_Count(), 6);
    s.Remove_Row(3, 0);
    EXPECT_EQ(s.Get_Row_Count(), 6);
    // 1 + 5 equals the 6 rows present, the longest range that may start at row 1.
    s.Remove_Row(1, 5);
    EXPECT_EQ(Dump(s), (Rows{{u"r1"}}));
    s.Clear_Sheet();
    EXPECT_EQ(s.Get_Row_Count(), 0);
    s(0, 2);
    EXPECT_EQ(Dump(s), (Rows{{u"", u"", u""}}));
}

TEST(Sheet, BadIndexesReport) {
    CSheet s = Make({{u"a"}, {u"b"}});
    EXPECT_THROW(s(-1, 0), CMy_Assert_Exception);
    EXPECT_THROW(s(0, -1), CMy_Assert_Exception);
    EXPECT_THROW(s.Get_Cell_Count(-1), CMy_Assert_Exception);
    EXPECT_THROW(s.Remove_Row(-1, 0), CMy_Assert_Exception);
    // 1 + 2 passes the 2 rows present. The Dump at the end shows that no refused call changed the
    // sheet.
    EXPECT_THROW(s.Remove_Row(1, 2), CMy_Assert_Exception);
    EXPECT_THROW(s.Remove_Row(0, -1), CMy_Assert_Exception);
    EXPECT_THROW(s.Insert_Row(3, 1), CMy_Assert_Exception);
    EXPECT_THROW(s.Insert_Row(-1, 1), CMy_Assert_Exception);
    EXPECT_THROW(s.Insert_Row(0, -1), CMy_Assert_Exception);
    EXPECT_EQ(Dump(s), (Rows{{u"a"}, {u"b"}}));
}

TEST(Sheet, EqualityAndHash) {
    CSheet empty;
    EXPECT_EQ(HashHex(empty), "00000000");
    CSheet a = Make({{u"\x1"}, {u"x", u"y"}});
    CSheet b = Make({{}, {u"x", u"y"}});
    EXPECT_EQ(a == b, 1);
    const std::string h = HashHex(a);
    EXPECT_EQ(HashHex(b), h);
    // Row 1 grows to 6 cells and the sheet to 5 rows, all without text: the hash stays, but
    // equality compares the counts too and gives 0.
    b(1, 5);
    b(4, 0);
    EXPECT_EQ(HashHex(b), h);  // empty cells and rows add nothing
    EXPECT_EQ(a == b, 0);
    // The same texts in swapped cells must hash differently, because each cell's index is hashed
    // with its text.
    CSheet moved = Make({{u"\x1"}, {u"y", u"x"}});
    EXPECT_NE(HashHex(moved), h);
    CSheet c = Make({{u"x"}});
    EXPECT_EQ(a == c, 0);
    // One cell "3" at (0,1) with "nAxisNum" at (0,0): checked against the signed-table example elsewhere.
}

TEST(Sheet, CopiesShareRows) {
    CSheet src = Make({{u"a", u"b"}});
    CSheet copy(src);
    copy(0, 1) = u"changed";
    EXPECT_EQ(src(0, 1) == u"changed", 1);
    copy(3, 0) = u"new row";
    EXPECT_EQ(src.Get_Row_Count(), 1);
    EXPECT_EQ(copy.Get_Row_Count(), 4);
    CSheet assigned;
    assigned = src;
    src.Clear_Sheet();  // empties the shared row too
    // The assigned sheet has its own row list, so the row still counts although its cells are
    // gone.
    EXPECT_EQ(assigned.Get_Row_Count(), 1);
    EXPECT_EQ(assigned.Get_Cell_Count(0), 0);
}

}  // namespace
