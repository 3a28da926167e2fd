// libFuzzer target: the readers of small stored files of ZR_BaseKit. The
// first byte picks the reader, the rest is the stored content:
//   0  a matrix data file (CMatLab_Matrix_Data::ReadDoubleFromFile and the
//      one-call loaders over it, the text file loader)
//   1  a matrix data buffer (ReadDoubleFromBuffer)
//   2  a variable file (CVarFileSave::LoadFile); with the second byte odd the
//      hash-store head is made consistent so the bytes reach the records
//   3  the cells of a language workbook (UTF-16 units, 1 ends a cell, 2 a
//      row), written as a workbook and loaded by the language text table
//   4  the bytes of a language workbook file itself
// A refused load leaves the object and the file as they were; no load ends
// in an assertion report except where the loader reports through one.
// Build and run: FUZZ_TARGET=storedfiles fuzz/run.sh (the workbook library
// stand-in is built beside the target; FUZZ_WRITE_SEEDS=folder writes seed
// inputs there and ends; FUZZ_STOREDFILES_READERS picks readers by digit).
#include <unistd.h>

#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/hashstore/hashblobhead_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/matrix/matlabmatrixdata.h"
#include "basekit/persist/multilanguage.h"
#include "basekit/persist/sheetwright.h"
#include "basekit/system/varfile.h"
#include "fuzz/abortonbroken.h"
#include "fuzz/quietboxes.h"
#include "platform/win/msgbox.h"

namespace {

// The folder of the files, removed when the run ends.
char g_folder[] = "/tmp/zr_storedfiles_XXXXXX";

// Makes the run's folder on the first call and hands out the same path after that, with a closing
// slash so callers append a bare file name.
const std::string& Folder() {
    static const std::string folder = [] {
        // mkdtemp fills in the X letters within g_folder itself, so the global array holds the
        // real name from here on.
        if (!mkdtemp(g_folder)) std::abort();
        // atexit takes a plain function without captures, which is why the handler reads the
        // global array and not the string built below.
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        return std::string(g_folder) + "/";
    }();
    return folder;
}

// Each char becomes one UTF-16 unit with no decoding, so this holds for ASCII text only, such as
// the paths and file names used here.
std::u16string W(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Opening with "wb" cuts the file to nothing first, so no bytes of an earlier input stay behind a
// shorter one. A size of 0 leaves an empty file and data is not touched.
void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A file that can't be opened gives the same empty string as an empty file.
std::string ReadFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Copied with memcpy because p follows one or more picker bytes and need not be aligned for a
// double.
double DoubleAt(const uint8_t* p, size_t i) {
    double v;
    std::memcpy(&v, p + 8 * i, 8);
    return v;
}

// NaN fails the first comparison and infinity the second, so a value that passes can be cast to an
// integer type. -0 passes and counts as 0.
bool Whole(double v, double limit) { return v >= 0 && v <= limit && v == std::trunc(v); }

// The doubles of a sound layout at the start of m doubles: its length in
// doubles, or 0 when the header is malformed or the elements are missing.
size_t SoundLayout(const uint8_t* p, size_t m) {
    // The count is read only when at least one double is there; 0 to 32 dimensions are taken.
    if (m < 1 || !Whole(DoubleAt(p, 0), 32)) return 0;
    const size_t n = static_cast<size_t>(DoubleAt(p, 0));
    if (m < 1 + n) return 0;
    // With no dimensions there are no elements, so the layout is the count alone and its length is
    // 1.
    long long elements = n == 0 ? 0 : 1;
    bool over = false;
    for (size_t i = 0; i < n; ++i) {
        const double s = DoubleAt(p, 1 + i);
        if (!Whole(s, INT_MAX)) return 0;
        // One zero size makes the whole product 0, even after an overflow. Sizes {INT_MAX,
        // INT_MAX, 0} set over at the second and elements to 0 at the third, and the layout is
        // sound with a length of 4. The loop goes on, since later sizes must still be whole
        // numbers.
        if (s == 0) elements = 0;
        if (elements != 0 && !over) {
            // Both factors are at most INT_MAX, so the product stays below 2^62 and fits long long
            // before it is compared.
            if (elements * static_cast<long long>(s) > INT_MAX) over = true;
            else elements *= static_cast<long long>(s);
        }
    }
    if (over && elements != 0) return 0;
    // The subtraction can't wrap, because m is at least 1 + n by now. Doubles left over are
    // allowed; the caller decides about them from the returned length. For {2, 2, 1, 5, 6}, n is
    // 2, elements is 2 * 1 = 2 and the length is 5.
    if (m - 1 - n < static_cast<size_t>(elements)) return 0;
    return 1 + n + static_cast<size_t>(elements);
}

// The held array as the file layout.
std::string Held(CMatLab_Matrix_Data& m) {
    CBuffer b;
    m.WriteDoubleToBuffer(b);
    return std::string(reinterpret_cast<const char*>(b.GetBuffer()), b.GetLogicalBufferSize());
}

// Whether the held array is the layout of the first doubles of p: the count
// and the sizes by value (a stored -0 is the count 0), the elements bit for bit.
bool HoldsLayout(CMatLab_Matrix_Data& m, const uint8_t* p, size_t doubles) {
    const std::string held = Held(m);
    // Equal sizes are settled first, so the reads and the memcmp below stay inside held.
    if (held.size() != 8 * doubles) return false;
    // p must have passed SoundLayout with this length; the cast and the head length rest on that.
    const size_t head = 1 + static_cast<size_t>(DoubleAt(p, 0));
    for (size_t i = 0; i < head; ++i)
        if (DoubleAt(reinterpret_cast<const uint8_t*>(held.data()), i) != DoubleAt(p, i)) return false;
    // Comparing bytes lets NaN elements match themselves, which a comparison by value would not,
    // and shows a changed sign of zero.
    return std::memcmp(held.data() + 8 * head, p + 8 * head, 8 * (doubles - head)) == 0;
}

// Works out from SoundLayout whether the file must load, then holds the loader's result and the
// held array against that. As with the other readers here, an empty string means that every rule
// held, and other text names the broken one.
std::string MatrixFile(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "m.dat";
    WriteFile(path, data, size);
    CMatLab_Matrix_Data m;
    const int sizes[2] = {1, 2};
    m.AllocateMatrixData(2, sizes);
    // Two known values are held before the load, so a refused file that still changes the array is
    // noticed.
    m.GetMatrixData()[0] = 42;
    m.GetMatrixData()[1] = 43;
    const std::string before = Held(m);
    // A file must be the layout and nothing more. The 40 bytes of {2, 2, 1, 5, 6} are accepted,
    // since 5 equals 40 / 8; with one more double the length is still 5 against 6, and the file
    // must be refused.
    const size_t sound = size % 8 == 0 ? SoundLayout(data, size / 8) : 0;
    const bool accept = sound != 0 && sound == size / 8;
    const int got = m.ReadDoubleFromFile(W(path).c_str());
    if (got != (accept ? 1 : 0)) return "matrix file: result " + std::to_string(got) + " for a file of " + std::to_string(size) + " bytes";
    const std::string after = Held(m);
    if (!accept && after != before) return "matrix file: a refused file changed the held array";
    if (accept && !HoldsLayout(m, data, size / 8)) return "matrix file: the held array is not the file";

    // The one-call loaders over the same file: either a result or the report.
    m.SetBaseSaveFileDir(W(Folder()).c_str());
    // In these blocks an assertion report is a proper answer to a bad file, so it is swallowed;
    // what counts is that nothing crashes.
    try {
        double v;
        m.Load_Double_Data(v, u"m.dat");
    } catch (const CMy_Assert_Exception&) {
    }
    try {
        int v;
        m.Load_Int32_Data(v, u"m.dat");
    } catch (const CMy_Assert_Exception&) {
    }
    try {
        double* values = nullptr;
        // Starting at -1 means a loader that returns without setting the length is caught by the
        // test below.
        int count = -1;
        m.Load_Double_Vector(values, count, u"m.dat");
        if (count < 0) return "matrix file: a negative vector length";
        delete[] values;
    } catch (const CMy_Assert_Exception&) {
    }
    try {
        int* values = nullptr;
        int count = -1;
        m.Load_int32_Vector(values, count, u"m.dat");
        if (count < 0) return "matrix file: a negative vector length";
        delete[] values;
    } catch (const CMy_Assert_Exception&) {
    }
    // Zeroed records have null pointers, so the free calls below do no harm when a load never
    // allocated.
    emxArray_real_T real{};
    emxArray_int32_T ints{};
    // -1 is neither of the two results, so an ok the loader never sets fails the comparison.
    int ok = -1;
    try {
        m.Load_emxArray_real_T_Data(real, u"m.dat", &ok);
        if (ok != (accept ? 1 : 0)) return "matrix file: the record's ok differs from the file's soundness";
        // The sizes are read only after a load that reported success.
        if (ok && real.allocatedSize != real.size[0] * real.size[1]) return "matrix file: record size and data differ";
    } catch (const CMy_Assert_Exception&) {
    }
    try {
        m.Load_emxArray_Int32_T_Data(ints, u"m.dat");
    } catch (const CMy_Assert_Exception&) {
    }
    // Placed after the try blocks, so arrays allocated before a report are freed too.
    free(real.data);
    free(real.size);
    free(ints.data);
    free(ints.size);
    CHashObject_String text;
    // There is no try here: a report from the text loader would leave the target as an uncaught
    // exception and end the run.
    m.Load_String(text, u"m.dat");
    return "";
}

// Unlike the file reader, this one takes bytes after a sound layout, and a refusal arrives as an
// exception and not as a result code. Only the first whole layout has to be sound.
std::string MatrixBuffer(const uint8_t* data, size_t size) {
    CBuffer buffer;
    buffer.SetBuffer(data, static_cast<int>(size));
    CMatLab_Matrix_Data m;
    const int sizes[1] = {3};
    m.AllocateMatrixData(1, sizes);
    const std::string before = Held(m);
    const size_t sound = SoundLayout(data, size / 8);
    try {
        m.ReadDoubleFromBuffer(buffer);
    } catch (const CMy_Assert_Exception&) {
        if (sound != 0) return "matrix buffer: a sound buffer raised the report";
        if (Held(m) != before) return "matrix buffer: a refused buffer changed the held array";
        return "";
    }
    if (sound == 0) return "matrix buffer: a malformed buffer loaded";
    // Only the doubles of the layout are compared; the tail of the buffer is not part of the
    // array.
    if (!HoldsLayout(m, data, sound)) return "matrix buffer: the held array is not the buffer";
    return "";
}

// Reads in the host's byte order from any alignment, as record fields start at arbitrary offsets.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The first byte is a flag and the rest is the blob. An odd flag has the head made consistent, so
// that changed bytes are judged as records and not turned away at the head.
std::string VarFile(const uint8_t* in, size_t size) {
    if (size < 1) return "";
    std::vector<uint8_t> blob(in + 1, in + size);
    if (blob.size() >= 20 && (in[0] & 1)) MakeHashBlobHeadConsistent(blob.data(), blob.size());
    const std::string path = Folder() + "v.dat";
    WriteFile(path, blob.data(), blob.size());
    CVarFileSave vars;
    vars.SetFileFolder(CString(W(Folder()).c_str()));
    // A variable held before the load shows whether a refused file disturbed what was there.
    vars.SaveStrVar("keep", CString(u"kept"));
    const int got = vars.LoadFile(u"v");
    if (got == 0) {
        if (!vars.BeVarValidate("keep") || vars.GetStrVar("keep") != CString(u"kept"))
            return "variable file: a refused file changed the variables";
        if (ReadFile(path) != std::string(blob.begin(), blob.end())) return "variable file: a refused file was changed";
        return "";
    }
    // Loaded: every record whose key is a name reads back without a report.
    size_t at = 16;
    // Steps through the records: one byte, a 4-byte key length, the key, a 4-byte value length,
    // the value. For a first record with a 5-byte key, the key length is at 17, the key at 21, the
    // value length at 26 and the value at 30. The last 4 bytes of the blob are kept out.
    while (at + 5 <= blob.size() - 4) {
        const uint32_t keyLen = U32(&blob[at + 1]);
        // The loop condition keeps at + 5 inside the blob, so the subtraction can't wrap, and the
        // key is copied only when all of it is there.
        if (keyLen > blob.size() - at - 5) break;
        const std::string key(reinterpret_cast<const char*>(&blob[at + 5]), keyLen);
        at += 5 + keyLen;
        if (at + 4 > blob.size()) break;
        const uint32_t len = U32(&blob[at]);
        // The value length needs no test of its own: the value's bytes are not read here, and a
        // length past the end stops the loop.
        at += 4 + static_cast<size_t>(len);
        // A lookup passes the key as a C string, so only keys whose single zero byte is the last
        // one can be asked for. The position has already moved on, so skipping is enough.
        if (key.empty() || key.back() != 0 || key.find('\0') != key.size() - 1) continue;
        CString value;
        if (!vars.LoadStrVar(key.c_str(), value)) return "variable file: a loaded variable is missing";
        if (vars.GetStrVar(key.c_str()) != value) return "variable file: two reads of one variable differ";
        if (vars.CompareStrVarEqual(key.c_str(), value) != 1) return "variable file: a value differs from itself";
    }
    return "";
}

// Both language readers use this one path, and each writes its own workbook there before loading.
CMyStringW BookPath() { return CMyStringW(W(Folder() + "l.xlsx").c_str()); }

// The cells of units: 1 ends a cell, 2 a row; at most 64 rows.
CSheet SheetOf(const uint8_t* data, size_t size) {
    CSheet s;
    int row = 0, col = 0;
    std::u16string cell;
    auto put = [&] {
        // An empty cell is not stored, so a run of separators moves the column without touching
        // the sheet.
        if (!cell.empty()) s(row, col) = cell.c_str();
        cell.clear();
    };
    // Units are put together low byte first; an odd byte at the end is dropped.
    for (size_t i = 0; i + 1 < size && row < 64; i += 2) {
        const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (u == 1) {
            put();
            ++col;
        } else if (u == 2) {
            put();
            ++row;
            // Units k 1 y 2 z give k at (0, 0), y at (0, 1) and z at (1, 0).
            col = 0;
        } else if (u != 0) {
            cell += u;
        }
    }
    // Stores the last cell, which need not have an end mark.
    put();
    return s;
}

// The first byte gives the load option in its low bit and also picks the language to select; the
// rest becomes the cells.
std::string LanguageSheet(const uint8_t* data, size_t size) {
    if (size < 1) return "";
    CSheet sheet = SheetOf(data + 1, size - 1);
    std::vector<std::u16string> keys, names;
    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        if (sheet.Get_Cell_Count(r) == 0) continue;
        if (r == 0) {
            // Row 0 from column 1 on gives the language names, and column 0 of the later rows
            // gives the keys. Empty and repeated texts are kept.
            for (int c = 1; c < sheet.Get_Cell_Count(0); ++c) names.push_back(sheet(0, c).GetBuffer());
        } else {
            keys.push_back(sheet(r, 0).GetBuffer());
        }
    }
    if (CSheetwright::Sheet2Xlsx(BookPath(), 0, sheet, -1) != 1) return "";  // a text the writer refuses
    try {
        CMultiLanguage_Xls table;
        if (table.Load_Language_File(BookPath(), data[0] & 1) != 1) return "language table: a written workbook did not load";
        // -1 is allowed beside the indexes of the language list.
        const int selected = table.Get_Selected_Language();
        if (selected < -1 || selected >= table.List_Language().GetSize()) return "language table: selected language out of range";
        // The texts found are not compared; the lookups must only end without a report. At most 8
        // keys are tried, which bounds the work for one input.
        for (size_t i = 0; i < keys.size() && i < 8; ++i) table.GetString(keys[i].c_str());
        table.GetString(u"a key no workbook holds");
        if (!names.empty()) table.Set_Language(names[data[0] % names.size()].c_str());
        CMyArray<CMyStringW> list;
        for (size_t i = 0; i < keys.size() && i < 4; ++i) list.Add(keys[i].c_str());
        table.Conv_List(list);
    } catch (const CMy_Assert_Exception&) {
        return "language table: an assertion report";
    }
    return "";
}

// Loads a good workbook, puts the input in its place and loads again through the same object, so
// that a refusal can be checked against texts already held.
std::string LanguageFile(const uint8_t* data, size_t size) {
    CSheet good;
    good(0, 0) = u"L";
    good(0, 1) = u"L";
    good(1, 0) = u"a";
    good(1, 1) = u"A";
    if (CSheetwright::Sheet2Xlsx(BookPath(), 0, good, -1) != 1) return "language file: the good workbook was not written";
    const std::string path = Folder() + "l.xlsx";
    try {
        CMultiLanguage_Xls table;
        if (table.Load_Language_File(BookPath(), 0) != 1) return "language file: the good workbook did not load";
        if (!(table.GetString(u"a") == u"A")) return "language file: the good workbook's text is wrong";
        WriteFile(path, data, size);
        const int got = table.Load_Language_File(nullptr, 1);
        // The lookup of a missing key and the language change run before the file is compared, so
        // a write caused by either would show too.
        table.GetString(u"a key no workbook holds");
        table.Set_Language(u"L");
        // An accepted workbook may hold any texts, so only a refusal is checked further.
        if (got == 0) {
            if (ReadFile(path) != std::string(reinterpret_cast<const char*>(data), size))
                return "language file: an unreadable workbook was overwritten";
            if (!(table.GetString(u"a") == u"A")) return "language file: a refused workbook changed the texts";
        }
    } catch (const CMy_Assert_Exception&) {
        return "language file: an assertion report";
    }
    return "";
}

void WriteSeeds(const char* folder) {
    const std::string dir = std::string(folder) + "/";
    // Puts the reader's number in front of the body, as the target expects its input.
    auto seed = [&](const char* name, uint8_t mode, const std::string& body) {
        std::string bytes(1, static_cast<char>(mode));
        bytes += body;
        WriteFile(dir + name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    // Two dimensions of sizes 2 and 1, then the elements 5 and 6: a sound layout of 5 doubles for
    // both matrix readers.
    const double matrix[] = {2, 2, 1, 5, 6};
    seed("seed_matrix_file", 0, std::string(reinterpret_cast<const char*>(matrix), sizeof matrix));
    seed("seed_matrix_buffer", 1, std::string(reinterpret_cast<const char*>(matrix), sizeof matrix));
    CVarFileSave vars;
    vars.SetFileFolder(CString(W(Folder()).c_str()));
    vars.SaveStrVar("axis", CString(u"X1"));
    vars.SaveStrVar("unit", CString(u"毫米"));
    vars.SaveFile(u"seed");
    // The \1 is the flag byte of VarFile, so inputs grown from this seed have their head made
    // consistent.
    seed("seed_varfile", 2, std::string(1, '\1') + ReadFile(Folder() + "seed.dat"));
    const std::u16string cells = u"English\1中文\1\1English\2速度\1速度\1\1Speed\2k\1\1\1x\2k\1y";
    seed("seed_language_sheet", 3, std::string(reinterpret_cast<const char*>(cells.data()), 2 * cells.size()));
    CSheet book;
    book(0, 0) = u"L";
    book(0, 1) = u"L";
    book(1, 0) = u"a";
    book(1, 1) = u"A";
    CSheetwright::Sheet2Xlsx(BookPath(), 0, book, -1);
    seed("seed_language_file", 4, ReadFile(Folder() + "l.xlsx"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AnswerMessageBoxesQuietly();
    SetMessageBoxCapture(true);
    // Stops at once without the library; otherwise LanguageSheet would take each failed write for
    // a refused text and test nothing.
    if (CSheetwright::Check_Dll_Valid() != 1) {
        std::fprintf(stderr, "no workbook library (ZR_SHEETWRIGHT_LIBRARY)\n");
        std::abort();
    }
    if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS")) {
        WriteSeeds(seeds);
        // Leaving through exit runs the atexit handler, so the temporary folder goes while the
        // seeds stay in theirs.
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TakeCapturedMessageBoxes();
    if (size < 1) return 0;
    // FUZZ_STOREDFILES_READERS (digits, e.g. "012") keeps the run on some readers.
    static const char* readers = std::getenv("FUZZ_STOREDFILES_READERS");
    // The reader's number is turned into its digit and looked up in the list: a first byte of 7 is
    // reader 2 and runs only if the list has a 2.
    if (readers && !std::strchr(readers, '0' + data[0] % 5)) return 0;
    std::string broken;
    switch (data[0] % 5) {
        case 0: broken = MatrixFile(data + 1, size - 1); break;
        case 1: broken = MatrixBuffer(data + 1, size - 1); break;
        case 2: broken = VarFile(data + 1, size - 1); break;
        case 3: broken = LanguageSheet(data + 1, size - 1); break;
        default: broken = LanguageFile(data + 1, size - 1); break;
    }
    // The whole input is passed on, with the picker byte, so what is reported can be run again as
    // it is.
    AbortOnBroken(broken, data, size, "storedfiles_broken.bin");
    return 0;
}
