#include "basekit/system/mysafefileedit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/powercutcopies.h"

using filetest::TempDir;

namespace {

CMyArray<char> Bytes(const std::string& s) {
    CMyArray<char> a(static_cast<int>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) a[static_cast<__int64>(i)] = s[i];
    return a;
}

std::string Str(const CMyArray<char>& a) { return std::string(a.GetData() ? a.GetData() : "", a.GetSize()); }

std::string Wide(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out + std::string(2, '\0');
}

// Opens the protected helpers.
class SafeFile : public CMySafeFileEdit {
public:
    using CMySafeFileEdit::Find_Next_String;
    using CMySafeFileEdit::Get_CheckSum;
};

int UnPack(CMySafeFileEdit& safe, const std::string& container, std::string& payload) {
    CMyArray<char> out;
    const int r = safe.UnPack(Bytes(container), out);
    payload = Str(out);
    return r;
}

std::string Pack(CMySafeFileEdit& safe, const std::string& payload) {
    CMyArray<char> container;
    EXPECT_EQ(safe.Pack(Bytes(payload), container), 1);
    return Str(container);
}

}  // namespace

TEST(SafeFileEdit, EmptyPayloadLayoutAndRoundTrip) {
    SafeFile safe;
    const std::string container = Pack(safe, "");
    const std::string expected = std::string("\xFF\xFE") + Wide(u"Quorvane智能科技有限公司") + Wide(u"1.0") + Wide(u"0") +
                                 Wide(safe.Get_CheckSum("", 0).str());
    EXPECT_EQ(container, expected);
    std::string payload = "x";
    EXPECT_EQ(UnPack(safe, container, payload), 1);
    EXPECT_EQ(payload, "");
}

TEST(SafeFileEdit, PlainAndEncipheredRoundTrips) {
    CMySafeFileEdit writer;
    const std::string data("calibration\0table", 17);
    std::string payload;
    const std::string plain = Pack(writer, data);
    EXPECT_NE(plain.find(data), std::string::npos);

    writer.SetKey(CString(u"station key"));
    const std::string secret = Pack(writer, data);
    EXPECT_EQ(secret.find(data), std::string::npos);
    EXPECT_NE(secret.find(Wide(u"1.1")), std::string::npos);

    CMySafeFileEdit reader;
    EXPECT_EQ(UnPack(reader, secret, payload), -1);  // "1.1" without a key
    reader.SetKey(CString(u"station key"));
    EXPECT_EQ(UnPack(reader, secret, payload), 1);
    EXPECT_EQ(payload, data);
    EXPECT_EQ(UnPack(reader, plain, payload), 1);  // the version decides, not the reader's key
    EXPECT_EQ(payload, data);
    reader.SetKey(CString(u"other key"));
    EXPECT_EQ(UnPack(reader, secret, payload), -1);
    reader.SetHeader(CString(u"quorvane智能科技有限公司"));  // case counts
    EXPECT_EQ(UnPack(reader, plain, payload), -1);
}

TEST(SafeFileEdit, DamagedContainersAreRefusedWithoutAReport) {
    CMySafeFileEdit safe;
    const std::string good = Pack(safe, "payload");
    safe.SetKey(CString(u"k"));
    const std::string goodSecret = Pack(safe, "payload");
    safe.SetKey(CString());

    // A container whose checksum matches its (changed) payload, so that the
    // later tests are reached.
    auto forge = [&](const std::u16string& version, const std::u16string& length, const std::string& stored) {
        SafeFile helper;
        return std::string("\xFF\xFE") + Wide(u"Quorvane智能科技有限公司") + Wide(version) + Wide(length) +
               Wide(helper.Get_CheckSum(stored.data(), static_cast<int>(stored.size())).str()) + stored;
    };
    std::string tampered = good;
    tampered.back() ^= 1;
    std::string tamperedSecret = goodSecret;
    tamperedSecret.back() ^= 1;
    const std::string secretStored = goodSecret.substr(goodSecret.size() - 7 - 16);
    const struct {
        const char* name;
        std::string data;
        int result;
        std::string key;
    } cases[] = {
        {"0 bytes", "", -1, ""},
        {"1 byte", "\xFF", -1, ""},
        {"2 bytes", "\xFF\xFE", -1, ""},
        {"no mark", "abc", 0, ""},
        {"tampered payload", tampered, -1, ""},
        {"tampered enciphered payload", tamperedSecret, -1, "k"},
        {"one byte too many", good + "x", -1, ""},
        {"one byte too few", good.substr(0, good.size() - 1), -1, ""},
        {"length one more", forge(u"1.0", u"8", "payload"), -1, ""},
        {"length one less", forge(u"1.0", u"6", "payload"), -1, ""},
        {"length -5", forge(u"1.0", u"-5", "payload"), -1, ""},
        {"length too large", forge(u"1.0", u"99999999999", "payload"), -1, ""},
        {"version 1.2", forge(u"1.2", u"7", "payload"), -1, ""},
        {"last text without its zero unit", good.substr(0, good.size() - 7 - 2), -1, ""},
        {"last text cut inside a unit", good.substr(0, good.size() - 7 - 3), -1, ""},
        {"only the mark and a byte", "\xFF\xFE" "a", -1, ""},
        {"enciphered block cut short", forge(u"1.1", u"7", secretStored.substr(0, 10)), -1, "k"},
        {"enciphered block one short", forge(u"1.1", u"7", secretStored.substr(0, secretStored.size() - 1)), -1, "k"},
        {"enciphered block length differs", forge(u"1.1", u"6", secretStored), -1, "k"},
        {"well-formed plain", forge(u"1.0", u"7", "payload"), 1, ""},
        {"well-formed enciphered", forge(u"1.1", u" +7x", secretStored), 1, "k"},
    };
    for (const auto& c : cases) {
        CMySafeFileEdit reader;
        reader.SetKey(CString(c.key.c_str()));
        std::string payload;
        int result = 99;
        EXPECT_NO_THROW(result = UnPack(reader, c.data, payload)) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(payload, "payload") << c.name;
        }
    }
}

TEST(SafeFileEdit, FindNextStringStaysInsideTheData) {
    CString text;
    const CMyArray<char> data = Bytes(std::string("a\0b\0\0\0c\0d", 9));
    EXPECT_EQ(SafeFile::Find_Next_String(data, 0, text), 6);
    EXPECT_EQ(text, CString(u"ab"));
    EXPECT_EQ(SafeFile::Find_Next_String(data, 6, text), -1);  // "c" and half a unit, no zero
    EXPECT_EQ(SafeFile::Find_Next_String(data, 9, text), -1);
    EXPECT_EQ(SafeFile::Find_Next_String(data, 100, text), -1);
    EXPECT_THROW(SafeFile::Find_Next_String(data, -1, text), CMy_Assert_Exception);
}

TEST(SafeFileEdit, CheckSumTextAndFiles) {
    EXPECT_EQ(CMySafeFileEdit::CheckSumString(Bytes(std::string("\x00\x0A\xFF", 3))), CString(u"000aff"));
    EXPECT_EQ(CMySafeFileEdit::CheckSumString(Bytes("")), CString(u""));

    TempDir dir;
    CMySafeFileEdit safe;
    safe.SetKey(CString(u"1234, 5678"));
    CMyArray<char> payload = Bytes("table"), back;
    ASSERT_EQ(safe.ExportFile(dir.W("sub/t.dat").GetBuffer(), payload), 1);
    EXPECT_EQ(safe.ImportFile(dir.W("sub/t.dat").GetBuffer(), back), 1);
    EXPECT_EQ(Str(back), "table");
    EXPECT_EQ(safe.ImportFile(dir.W("missing").GetBuffer(), back), 0);
    filetest::Write(dir / "plain.txt", "just text");
    EXPECT_EQ(safe.ImportFile(dir.W("plain.txt").GetBuffer(), back), 0);

    int progress = -1;
    EXPECT_EQ(CMySafeFileEdit::Test(5, &progress), 1);
    EXPECT_EQ(progress, 4);
}

// A container file left by a power cut (empty, zeros, its tail lost) does not
// unpack, plain or enciphered: its length and checksum texts catch the lost
// bytes.
TEST(SafeFileEdit, AFileLeftByAPowerCutIsRefused) {
    TempDir dir;
    const CMyArray<char> payload = Bytes(std::string(10000, 'p'));
    for (const char16_t* key : {u"", u"1234, 5678"}) {
        CMySafeFileEdit safe;
        safe.SetKey(CString(key));
        ASSERT_EQ(safe.ExportFile(dir.W("t.dat").GetBuffer(), payload), 1);
        const std::string good = filetest::Read(dir / "t.dat");
        ASSERT_GT(good.size(), 4096u);
        for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
            SCOPED_TRACE(copy.shape);
            filetest::Write(dir / "t.dat", copy.bytes);
            CMyArray<char> back;
            EXPECT_NE(safe.ImportFile(dir.W("t.dat").GetBuffer(), back), 1);
        }
    }
}
