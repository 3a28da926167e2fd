// The xlsx reader of the Sheetwright stand-in given damaged and hostile
// workbooks, made here member by member with minizip.
#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "standins/sheetwright/xlsxreader.h"
#include "testsupport/scratchdir.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Members;

const char* const kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\""
    " Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\""
    " Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\""
    " Target=\"sharedStrings.xml\"/></Relationships>";
const char* const kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char* const kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>zero</t></si></sst>";

std::string Sheet(const std::string& cells) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + cells +
           "</sheetData></worksheet>";
}

// A workbook of one worksheet with the given cells; replace swaps members.
Members Book(const std::string& cells, const Members& replace = {}) {
    Members m{{"xl/_rels/workbook.xml.rels", kRels},
              {"xl/workbook.xml", kWorkbook},
              {"xl/sharedStrings.xml", kShared},
              {"xl/worksheets/sheet1.xml", Sheet(cells)}};
    for (const auto& r : replace) {
        bool found = false;
        for (auto& e : m)
            if (e.first == r.first) e.second = r.second, found = true;
        if (!found) m.push_back(r);
    }
    return m;
}

Members Without(Members m, const std::string& name) {
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it->first == name) {
            m.erase(it);
            break;
        }
    return m;
}

// A member whose size field in the zip says declared bytes (it is stored
// uncompressed, so its data is what it holds).
struct SizeLie {
    std::string name;
    unsigned long declared;
};

void WriteZip(const std::string& path, const Members& members, const SizeLie& lie = {}) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& m : members) {
        zip_fileinfo zi{};
        const bool lying = m.first == lie.name;
        ASSERT_EQ(zipOpenNewFileInZip2(zf, m.first.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                       lying ? 0 : Z_DEFLATED, 6, lying ? 1 : 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, m.second.data(), static_cast<unsigned>(m.second.size())), ZIP_OK);
        if (lying) {
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.second.data()), static_cast<uInt>(m.second.size()));
            ASSERT_EQ(zipCloseFileInZipRaw(zf, lie.declared, crc), ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
        }
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Changes the compression method in the local header of member name (the
// central directory keeps the true one), so the member cannot be opened.
void DamageLocalHeader(const std::string& path, const std::string& name) {
    std::string z = ReadFile(path);
    for (size_t p = z.find("PK\x03\x04"); p != std::string::npos; p = z.find("PK\x03\x04", p + 4)) {
        if (z.compare(p + 30, name.size(), name) == 0) {
            z[p + 8] = 0x63;
            WriteFile(path, z);
            return;
        }
    }
    FAIL() << "no local header of " << name;
}

TEST(XlsxReader, DamagedAndHostileWorkbooksAreRefusedWithTheirReason) {
    zrtest::ScratchDir dir("xlsxreader");
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<x>";
    const std::string laughs =
        "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row>"
        "<c t=\"inlineStr\"><is><t>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</t></is></c></row></sheetData></worksheet>";
    struct Case {
        const char* what;
        Members members;
        const char* damagedMember;  // its local header made unreadable
        SizeLie lie = {};
    } cases[] = {
        {"no relationships", Without(Book(""), "xl/_rels/workbook.xml.rels"), nullptr},
        {"no workbook part", Without(Book(""), "xl/workbook.xml"), nullptr},
        {"no worksheet part", Without(Book(""), "xl/worksheets/sheet1.xml"), nullptr},
        {"no shared strings part", Without(Book(""), "xl/sharedStrings.xml"), nullptr},
        {"a worksheet without a relationship",
         Book("", {{"xl/workbook.xml",
                    "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                    "<sheets><sheet r:id=\"rId9\"/></sheets></workbook>"}}),
         nullptr},
        {"shared string index past the list", Book("<row><c t=\"s\"><v>1</v></c></row>"), nullptr},
        {"negative shared string index", Book("<row><c t=\"s\"><v>-1</v></c></row>"), nullptr},
        {"shared string index beyond long", Book("<row><c t=\"s\"><v>99999999999999999999999</v></c></row>"),
         nullptr},
        {"column past XFD", Book("<row><c r=\"XFE1\"><v>1</v></c></row>"), nullptr},
        {"row past 1048576", Book("<row><c r=\"A1048577\"><v>1</v></c></row>"), nullptr},
        {"row 0", Book("<row><c r=\"A0\"><v>1</v></c></row>"), nullptr},
        {"row element past 1048576", Book("<row r=\"1048577\"><c><v>1</v></c></row>"), nullptr},
        {"a very long column name", Book("<row><c r=\"AAAAAAAAAAAAAAAAAAAAAAAAA1\"><v>1</v></c></row>"), nullptr},
        {"deeply nested XML left open", Book("", {{"xl/worksheets/sheet1.xml", Sheet(nested)}}), nullptr},
        {"entity expansion", Book("", {{"xl/worksheets/sheet1.xml", laughs}}), nullptr},
        {"a worksheet that cannot be opened", Book("<row><c><v>1</v></c></row>"), "xl/worksheets/sheet1.xml"},
        {"a workbook part that cannot be opened", Book(""), "xl/workbook.xml"},
        {"a worksheet declared above 256 MiB", Book("<row><c><v>1</v></c></row>"), nullptr,
         {"xl/worksheets/sheet1.xml", 300ul << 20}},
        {"a worksheet declared shorter than it is", Book("<row><c><v>1</v></c></row>"), nullptr,
         {"xl/worksheets/sheet1.xml", 40}},
        {"a worksheet declared empty", Book("<row><c><v>1</v></c></row>"), nullptr, {"xl/worksheets/sheet1.xml", 0}},
    };
    // The undamaged book reads.
    {
        SwBook book;
        std::string why;
        WriteZip(dir / "good.xlsx", Book("<row><c t=\"s\"><v>0</v></c></row>"));
        ASSERT_TRUE(SwReadXlsx(dir / "good.xlsx", book, why)) << why;
        ASSERT_EQ(book, SwBook({{{u"zero"}}}));
    }
    for (const Case& c : cases) {
        const std::string path = dir / "book.xlsx";
        WriteZip(path, c.members, c.lie);
        if (c.damagedMember) DamageLocalHeader(path, c.damagedMember);
        SwBook book;
        std::string why;
        EXPECT_FALSE(SwReadXlsx(path, book, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    SwBook book;
    std::string why;
    EXPECT_FALSE(SwReadXlsx(dir / "missing.xlsx", book, why));
    EXPECT_FALSE(why.empty());
    WriteFile(dir / "text.xlsx", "not a zip");
    EXPECT_FALSE(SwReadXlsx(dir / "text.xlsx", book, why));
    WriteFile(dir / "empty.xlsx", "");
    EXPECT_FALSE(SwReadXlsx(dir / "empty.xlsx", book, why));
    EXPECT_FALSE(SwReadXlsx(dir.Path(), book, why));  // a folder
}

TEST(XlsxReader, RelationshipTargetsThatClimbAboveTheRootResolveFromIt) {
    // "../" pieces above the package's root stay at the root, also when an
    // empty piece leaves the path starting with "/../".
    zrtest::ScratchDir dir("xlsxreader");
    const std::string cell = "<row><c r=\"B2\" t=\"inlineStr\"><is><t>here</t></is></c></row>";
    for (const char* target : {"../xl/worksheets/sheet1.xml", "../../../xl/worksheets/sheet1.xml",
                               "..//../xl/worksheets/sheet1.xml", "..//..//../xl/worksheets/sheet1.xml",
                               "/xl/worksheets/sheet1.xml"}) {
        const std::string rels =
            std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Target=\"") +
            target + "\"/></Relationships>";
        const std::string path = dir / "book.xlsx";
        WriteZip(path, Without(Book(cell, {{"xl/_rels/workbook.xml.rels", rels}}), "xl/sharedStrings.xml"));
        SwBook book;
        std::string why;
        ASSERT_TRUE(SwReadXlsx(path, book, why)) << target << ": " << why;
        ASSERT_EQ(book.size(), 1u) << target;
        ASSERT_EQ(book[0].size(), 2u) << target;
        ASSERT_EQ(book[0][1].size(), 2u) << target;
        EXPECT_EQ(book[0][1][1], u"here") << target;
    }
}

}  // namespace
