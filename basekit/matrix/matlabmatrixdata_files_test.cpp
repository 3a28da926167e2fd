// Tests of the matrix data files and buffers, the one-call savers and
// loaders, the text files, and the refusal of damaged files.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "basekit/matrix/matlabmatrixdata.h"
#include "basekit/matrix/matrix_alloc_testhelper.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/filesizelimit.h"

namespace {

std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Doubles(std::vector<double> v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

std::vector<double> Held(CMatLab_Matrix_Data& m) {
    std::vector<double> out{static_cast<double>(m.GetMatrixDemCount())};
    for (int i = 0; i < m.GetMatrixDemCount(); ++i) out.push_back(m.GetMatrixDem(i));
    const int n = m.GetMatrixDemCount() ? m.GetAllDoubleDataCount() : 0;
    for (int i = 0; i < n; ++i) out.push_back(m.GetMatrixData()[i]);
    return out;
}

class MatrixDataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        data.SetBaseSaveFileDir(U(dir.path()).c_str());
    }
    filetest::TempDir dir;
    CMatLab_Matrix_Data data;
};

TEST_F(MatrixDataFiles, ScalarFileIsExactlyItsDoubles) {
    data.Save_Double_Data(1.5, u"s.dat");
    EXPECT_EQ(filetest::Read(dir / "s.dat"), Doubles({2, 1, 1, 1.5}));
    double v = 0;
    data.Load_Double_Data(v, u"s.dat");
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(Held(data), (std::vector<double>{2, 1, 1, 1.5}));  // the working copy is held
}

TEST_F(MatrixDataFiles, VectorsAndInts) {
    const double values[3] = {0.5, -1, 7};
    data.Save_Double_Vector(values, 3, u"v.dat");
    EXPECT_EQ(filetest::Read(dir / "v.dat"), Doubles({2, 3, 1, 0.5, -1, 7}));
    double* loaded = nullptr;
    int count = 0;
    data.Load_Double_Vector(loaded, count, u"v.dat");
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<double>(loaded, loaded + 3), std::vector<double>(values, values + 3));
    delete[] loaded;
    double scalar = 0;
    EXPECT_THROW(data.Load_Double_Data(scalar, u"v.dat"), CMy_Assert_Exception);  // size 0 is 3

    data.Save_Int32_Data(-7, u"i.dat");
    int i = 0;
    data.Load_Int32_Data(i, u"i.dat");
    EXPECT_EQ(i, -7);
    for (auto [stored, expect] : {std::pair{2.9, 2}, std::pair{-2.9, -2}, std::pair{1e300, INT_MIN},
                                  std::pair{2147483647.9, INT_MAX}, std::pair{2147483648.0, INT_MIN},
                                  std::pair{-2147483648.9, INT_MIN}, std::pair{-2147483649.0, INT_MIN},
                                  std::pair{-2147483647.9, -2147483647}}) {
        data.Save_Double_Data(stored, u"t.dat");
        data.Load_Int32_Data(i, u"t.dat");
        EXPECT_EQ(i, expect) << stored;
    }
    const int ints[4] = {1, -2, 3, 2147483647};
    data.Save_int32_Vector(ints, 4, u"iv.dat");
    int* li = nullptr;
    data.Load_int32_Vector(li, count, u"iv.dat");
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(li, li + 4), std::vector<int>(ints, ints + 4));
    delete[] li;
    EXPECT_THROW(data.Load_Double_Data(scalar, u"missing.dat"), CMy_Assert_Exception);
}

TEST_F(MatrixDataFiles, EmptyObjectFromFileAndBuffer) {
    CMatLab_Matrix_Data empty;
    ASSERT_EQ(empty.WriteDoubleToFile(U(dir / "e.dat").c_str()), 1);
    EXPECT_EQ(filetest::Read(dir / "e.dat"), Doubles({0}));
    const int sizes[1] = {3};
    data.AllocateMatrixData(1, sizes);
    ASSERT_EQ(data.ReadDoubleFromFile(U(dir / "e.dat").c_str()), 1);
    EXPECT_EQ(data.GetMatrixDemCount(), 0);

    CBuffer buf;
    empty.WriteDoubleToBuffer(buf);
    EXPECT_EQ(buf.GetLogicalBufferSize(), 8);
    data.AllocateMatrixData(1, sizes);
    data.ReadDoubleFromBuffer(buf);
    EXPECT_EQ(data.GetMatrixDemCount(), 0);
}

TEST_F(MatrixDataFiles, BufferRoundTripAndShortBuffers) {
    const int sizes[3] = {2, 1, 2};
    data.AllocateMatrixData(3, sizes);
    for (int i = 0; i < 4; ++i) data.GetMatrixData()[i] = i * 1.25;
    CBuffer buf;
    data.WriteDoubleToBuffer(buf);
    const std::string bytes = Doubles({3, 2, 1, 2, 0, 1.25, 2.5, 3.75});
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(buf.GetBuffer()), buf.GetLogicalBufferSize()), bytes);
    buf.AppendBuffer("xyz", 3);  // bytes beyond the array are ignored
    CMatLab_Matrix_Data other;
    other.ReadDoubleFromBuffer(buf);
    EXPECT_EQ(Held(other), Held(data));

    CBuffer empty;
    EXPECT_THROW(other.ReadDoubleFromBuffer(empty), CMy_Assert_Exception);
    CBuffer countOnly;
    const double two = 2;
    countOnly.SetBuffer(&two, 8);
    EXPECT_THROW(other.ReadDoubleFromBuffer(countOnly), CMy_Assert_Exception);
    EXPECT_EQ(Held(other), Held(data));  // refused before anything changed
}

TEST_F(MatrixDataFiles, RecordsLoadAndSave) {
    const double values[6] = {1, 2, 3, 4, 5, 6};
    emxArray_real_T rec{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, values, 2, 3);
    data.Save_emxArray_Data_2D(rec, u"r.dat");
    EXPECT_EQ(filetest::Read(dir / "r.dat"), Doubles({2, 2, 3, 1, 2, 3, 4, 5, 6}));

    emxArray_real_T loaded{};
    int ok = -1;
    data.Load_emxArray_real_T_Data(loaded, u"r.dat", &ok);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(loaded.numDimensions, 2);
    EXPECT_EQ(loaded.size[0], 2);
    EXPECT_EQ(loaded.size[1], 3);
    EXPECT_EQ(loaded.allocatedSize, 6);
    EXPECT_FALSE(loaded.canFreeData);
    EXPECT_EQ(std::vector<double>(loaded.data, loaded.data + 6), std::vector<double>(values, values + 6));
    loaded.data[0] = 9;  // unchanged on a failed read with ok
    data.Load_emxArray_real_T_Data(loaded, u"missing.dat", &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(loaded.data[0], 9);
    EXPECT_THROW(data.Load_emxArray_real_T_Data(loaded, u"missing.dat"), CMy_Assert_Exception);
    data.Load_emxArray_real_T_Data(loaded, u"r.dat");  // the second load releases the first arrays
    EXPECT_EQ(loaded.data[0], 1);

    emxArray_int32_T ints{};
    data.Save_Double_Data(-2.5, u"d.dat");
    data.Load_emxArray_Int32_T_Data(ints, u"d.dat");
    EXPECT_EQ(ints.data[0], -2);
    const double three[3] = {1, 2, 3};
    const int dims[3] = {1, 1, 3};
    emxArray_real_T rec3{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(rec3, three, 3, dims);
    EXPECT_THROW(data.Save_emxArray_Data_2D(rec3, u"bad.dat"), CMy_Assert_Exception);
    data.AllocateMatrixData(3, dims);
    std::copy(three, three + 3, data.GetMatrixData());
    data.WriteDoubleToFile(U(dir / "3d.dat").c_str());
    EXPECT_THROW(data.Load_emxArray_Int32_T_Data(ints, u"3d.dat"), CMy_Assert_Exception);
    EXPECT_EQ(ints.numDimensions, 3);  // size already replaced, as documented
    for (void* p : {(void*)rec.data, (void*)rec.size, (void*)loaded.data, (void*)loaded.size, (void*)ints.data,
                    (void*)ints.size, (void*)rec3.data, (void*)rec3.size})
        free(p);
}

// A saved text replaces the file whole: the units and one zero unit, no
// tail of a longer earlier text (loading stops at the zero unit either way).
TEST_F(MatrixDataFiles, StringsReplaceTheFileWhole) {
    data.Save_String(u"a longer text", u"s.txt");
    data.Save_String(u"abc", u"s.txt");
    EXPECT_EQ(filetest::Read(dir / "s.txt"), std::string("a\0b\0c\0\0\0", 8));
    CHashObject_String text;
    data.Load_String(text, u"s.txt");
    EXPECT_STREQ(text.GetText(), "abc");
    filetest::Write(dir / "odd.txt", std::string("x\0y", 3));
    data.Load_String(text, u"odd.txt");
    EXPECT_STREQ(text.GetText(), "x");
    EXPECT_THROW(data.Load_String(text, u"missing.txt"), CMy_Assert_Exception);
}

TEST_F(MatrixDataFiles, BaseFolderFromSubFolder) {
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CMatLab_Matrix_Data m;
    m.SetBaseSaveFileDir_SubDir(u"DebugInformation", 0);
    EXPECT_STREQ(m.m_cBaseSaveFileDir.GetText(), (dir.path() + "DebugInformation/").c_str());
    EXPECT_TRUE(filetest::Exists(dir / "DebugInformation"));
    m.Save_Double_Data(1, u"x.dat");
    EXPECT_TRUE(filetest::Exists(dir / "DebugInformation/x.dat"));
    m.SetBaseSaveFileDir_SubDir(nullptr, 0);
    EXPECT_STREQ(m.m_cBaseSaveFileDir.GetText(), dir.path().c_str());
    EXPECT_THROW(m.SetBaseSaveFileDir_SubDir(u"a/b", 0), CMy_Assert_Exception);  // one level only
    ASSERT_EQ(chdir(old), 0);
    free(old);
    m.SetBaseSaveFileDir(nullptr);
    EXPECT_STREQ(m.m_cBaseSaveFileDir.GetText(), "");
}

TEST_F(MatrixDataFiles, FullDiskIsNoSuccess) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    SetMessageBoxCapture(true);
    data.Save_Double_Data(1, u"ok.dat");
    EXPECT_THROW(data.WriteDoubleToFile(u"/dev/full"), CMy_Assert_Exception);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(U("CMatLab_Matrix_Data::WriteDoubleToFile ") + u"无法创建文件 /dev/full, ErrorCode:", 0), 0u);
    EXPECT_THROW(data.WriteDoubleToFile(U(dir / "no/such/folder.dat").c_str()), CMy_Assert_Exception);
}

// The names in the test folder, sorted: a temporary left behind shows here.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs save with writes beyond limit bytes of a file failing (EFBIG, as a
// full disk fails them), and gives back whether it raised the report.
bool SaveWithFileLimit(rlim_t limit, const std::function<void()>& save) {
    zrtest::FileSizeLimit small(limit);
    EXPECT_TRUE(small.set());
    bool reported = false;
    try {
        save();
    } catch (const CMy_Assert_Exception&) {
        reported = true;
    }
    return reported;
}

// A save that cannot be completed (the disk fills) leaves the file of the
// last good save byte for byte, reports the failure and leaves no temporary.
TEST_F(MatrixDataFiles, FailedSaveKeepsTheEarlierFile) {
    data.Save_Double_Data(1.5, u"state.dat");
    const std::string before = filetest::Read(dir / "state.dat");
    SetMessageBoxCapture(true);
    const double values[3] = {1, 2, 3};  // 48 bytes, beyond the limit
    EXPECT_TRUE(SaveWithFileLimit(40, [&] { data.Save_Double_Vector(values, 3, u"state.dat"); }));
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(U("CMatLab_Matrix_Data::WriteDoubleToFile ") + u"无法创建文件 " +
                                      U(dir / "state.dat") + u", ErrorCode:",
                                  0),
              0u);
    EXPECT_EQ(filetest::Read(dir / "state.dat"), before);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state.dat"});

    // The text saver: a longer text that does not fit keeps the earlier text.
    data.Save_String(u"short", u"note.txt");
    const std::string text = filetest::Read(dir / "note.txt");
    EXPECT_TRUE(SaveWithFileLimit(40, [&] { data.Save_String(u"a text far longer than the limit", u"note.txt"); }));
    EXPECT_EQ(filetest::Read(dir / "note.txt"), text);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"note.txt", "state.dat"}));
    CHashObject_String loaded;
    data.Load_String(loaded, u"note.txt");
    EXPECT_STREQ(loaded.GetText(), "short");
}

// A save replaces the file whole yet keeps what the path is: a symbolic
// link stays a link to the file it named, the permission bits stay.
TEST_F(MatrixDataFiles, SaveKeepsLinkAndPermissions) {
    data.Save_Double_Data(1, u"real.dat");
    ASSERT_EQ(symlink("real.dat", (dir / "link.dat").c_str()), 0);
    ASSERT_EQ(chmod((dir / "real.dat").c_str(), 0640), 0);
    data.Save_Double_Data(2, u"link.dat");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dat"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.dat"), "real.dat");
    EXPECT_EQ(filetest::Read(dir / "real.dat"), Doubles({2, 1, 1, 2}));
    struct stat st {};
    ASSERT_EQ(stat((dir / "real.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    data.Save_String(u"t", u"link.dat");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dat"));
    EXPECT_EQ(filetest::Read(dir / "real.dat"), std::string("t\0\0\0", 4));
    ASSERT_EQ(stat((dir / "real.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link.dat", "real.dat"}));

    // A link that names no file yet: the save creates the file it names.
    ASSERT_EQ(symlink("later.dat", (dir / "dangling.dat").c_str()), 0);
    data.Save_Double_Data(3, u"dangling.dat");
    EXPECT_EQ(filetest::Read(dir / "later.dat"), Doubles({2, 1, 1, 3}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.dat"));
}

// A file of two hard links is written in place: a renamed new file would
// part the names, so both names show the new content.
TEST_F(MatrixDataFiles, HardLinkedFileIsWrittenInPlace) {
    data.Save_Double_Data(1, u"a.dat");
    ASSERT_EQ(link((dir / "a.dat").c_str(), (dir / "b.dat").c_str()), 0);
    data.Save_Double_Data(2, u"a.dat");
    EXPECT_EQ(filetest::Read(dir / "b.dat"), Doubles({2, 1, 1, 2}));
    data.Save_String(u"xy", u"b.dat");
    EXPECT_EQ(filetest::Read(dir / "a.dat").substr(0, 6), std::string("x\0y\0\0\0", 6));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.dat", "b.dat"}));
}

// A folder that takes no new file and a file of another user: the save
// writes in place (a renamed file would be its writer's). A read-only file
// stays refused. Saved by a child
// process that runs as an unprivileged user when the test runs as root, for
// whom no folder refuses a new file.
TEST_F(MatrixDataFiles, InPlaceInLockedFolderAndForeignFile) {
    const bool root = geteuid() == 0;
    constexpr uid_t kUser = 65534;
    const std::string locked = dir / "locked", shared = dir / "shared";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    filetest::Write(locked + "/c.dat", "old content of more bytes than the new one");
    filetest::Write(locked + "/s.txt", std::string("a\0b\0c\0\0\0", 8));
    filetest::Write(shared + "/other.dat", "old");
    const std::string own = dir / "own";  // the saver's folder, with a read-only file in it
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    filetest::Write(own + "/ro.dat", "kept");
    ASSERT_EQ(chmod((own + "/ro.dat").c_str(), 0444), 0);
    ASSERT_EQ(chmod((shared + "/other.dat").c_str(), 0666), 0);
    if (root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
        for (const std::string& p : {locked, locked + "/c.dat", locked + "/s.txt", own, own + "/ro.dat"}) ASSERT_EQ(chown(p.c_str(), kUser, kUser), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0)) _exit(2);
        if (access(locked.c_str(), W_OK) == 0) _exit(3);
        try {
            CMatLab_Matrix_Data m;
            m.SetBaseSaveFileDir(U(locked + "/").c_str());
            m.Save_Double_Data(4, u"c.dat");
            m.Save_String(u"z", u"s.txt");
            if (root) {
                m.SetBaseSaveFileDir(U(shared + "/").c_str());
                m.Save_Double_Data(5, u"other.dat");
            }
        } catch (...) {
            _exit(4);
        }
        // A file without write permission stays refused, as the in-place
        // open refused it, though its folder would take a new file.
        CMatLab_Matrix_Data m;
        m.SetBaseSaveFileDir(U(own + "/").c_str());
        SetMessageBoxCapture(true);
        for (const auto& save : std::vector<std::function<void()>>{[&] { m.Save_Double_Data(6, u"ro.dat"); },
                                                                    [&] { m.Save_String(u"x", u"ro.dat"); }}) {
            try {
                save();
                _exit(5);
            } catch (const CMy_Assert_Exception&) {
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(chmod(locked.c_str(), 0700), 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the folder stays writable for this user";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(filetest::Read(locked + "/c.dat"), Doubles({2, 1, 1, 4}));
    EXPECT_EQ(filetest::Read(locked + "/s.txt"), std::string("z\0\0\0c\0\0\0", 8));  // in place: the old tail stays
    EXPECT_EQ(Names(locked), (std::vector<std::string>{"c.dat", "s.txt"}));
    EXPECT_EQ(filetest::Read(own + "/ro.dat"), "kept");
    EXPECT_EQ(Names(own), std::vector<std::string>{"ro.dat"});
    if (root) {
        EXPECT_EQ(filetest::Read(shared + "/other.dat"), Doubles({2, 1, 1, 5}));
        struct stat st {};
        ASSERT_EQ(stat((shared + "/other.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);  // still the file of its owner
        EXPECT_EQ(Names(shared), std::vector<std::string>{"other.dat"});
    }
}

// Damaged files give 0 with the held array unchanged and no allocation of
// the size they announce.
TEST_F(MatrixDataFiles, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string good = Doubles({2, 2, 1, 5, 6});
    std::vector<double> dims33(35, 1);
    dims33[0] = 33;
    const Case cases[] = {
        {"cut by one byte", good.substr(0, good.size() - 1)},
        {"cut by one double", good.substr(0, good.size() - 8)},
        {"trailing bytes", good + Doubles({7})},
        {"trailing bytes of a part of a double", good + "abc"},
        {"n = -1", Doubles({-1, 2, 1})},
        {"n = 1e9", Doubles({1e9, 2, 1})},
        {"n = 2.5", Doubles({2.5, 1, 1, 0})},
        {"n = 33", Doubles({33})},
        {"n = 33 with its sizes and element", Doubles(dims33)},
        {"n NaN", Doubles({NAN})},
        {"size 2.5", Doubles({2, 2.5, 1, 0, 0})},
        {"size -3", Doubles({2, -3, 1})},
        {"size 1e10", Doubles({1, 1e10})},
        {"sizes overflow int", Doubles({2, 65536, 65536})},
        {"sizes missing", Doubles({3, 1})},
        {"the last size missing", Doubles({3, 1, 1})},
        {"empty file", ""},
    };
    const int sizes[2] = {1, 2};
    data.AllocateMatrixData(2, sizes);
    data.GetMatrixData()[0] = 42;
    data.GetMatrixData()[1] = 43;
    const std::vector<double> before = Held(data);
    for (const Case& c : cases) {
        filetest::Write(dir / "bad.dat", c.bytes);
        zrtest::StartAllocationWatch();
        const int got = data.ReadDoubleFromFile(U(dir / "bad.dat").c_str());
        EXPECT_EQ(got, 0) << c.what;
        EXPECT_EQ(Held(data), before) << c.what;
        EXPECT_LT(zrtest::StopAllocationWatch(), 4096u) << c.what;

        // The buffer form allows bytes beyond the array; every other case is
        // refused with the report, before anything changes.
        if (std::string(c.what).rfind("trailing bytes", 0) == 0) continue;
        CBuffer buf;
        buf.SetBuffer(c.bytes.data(), c.bytes.size());
        zrtest::StartAllocationWatch();
        EXPECT_THROW(data.ReadDoubleFromBuffer(buf), CMy_Assert_Exception) << c.what;
        EXPECT_EQ(Held(data), before) << c.what;
        EXPECT_LT(zrtest::StopAllocationWatch(), 4096u) << c.what;
    }
    filetest::Write(dir / "good.dat", good);
    EXPECT_EQ(data.ReadDoubleFromFile(U(dir / "good.dat").c_str()), 1);
    EXPECT_EQ(Held(data), (std::vector<double>{2, 2, 1, 5, 6}));
    EXPECT_EQ(data.ReadDoubleFromFile(U(dir / "missing.dat").c_str()), 0);
}

}  // namespace
