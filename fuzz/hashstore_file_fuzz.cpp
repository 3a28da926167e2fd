// libFuzzer target: the hash store's file side. The input is a store file and
// the ".tmp" an interrupted save leaves beside it; loading must recover the
// pair without losing the file that holds the newest complete save, refuse a
// damaged file with the store unchanged, and a loaded store must save to a
// file that loads back to the same bytes. Build and run:
// FUZZ_TARGET=hashstore_file fuzz/run.sh
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/hashstore/hashblobhead_testhelper.h"
#include "basekit/hashstore/hashcode2.h"
#include "fuzz/abortonbroken.h"
#include "fuzz/quietboxes.h"
#include "platform/win/textconv.h"

namespace {

std::string g_folder;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Saved(const CHashCode2& h) {
    CBuffer out;
    h.SaveToMem(out);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetLogicalBufferSize()));
}

// Whether the bytes are a whole blob (the check the recovery makes).
bool Complete(const std::string& b) {
    if (b.size() < 20) return false;
    uint32_t mark, version, total, sum;
    std::memcpy(&mark, b.data(), 4);
    std::memcpy(&version, b.data() + 4, 4);
    std::memcpy(&total, b.data() + 8, 4);
    std::memcpy(&sum, b.data() + 12, 4);
    static const CCrc32_X86 crc;
    return mark == CHashCode2::kFormatMark && version == CHashCode2::kFormatVersion && total == b.size() &&
           crc.UpdateCrc32Val(0, reinterpret_cast<const unsigned char*>(b.data()) + 16, static_cast<int>(b.size() - 16)) == sum;
}

bool LoadsFromMem(const std::string& b) {
    CBuffer blob;
    blob.SetBuffer(b.data(), b.size());
    CHashCode2 h;
    return h.LoadFromMem(blob) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AnswerMessageBoxesQuietly();
    // The store files go to a folder of their own (under TMPDIR when set).
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/hashstore_file_fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    g_folder = tmpl;
    // The folder goes when the run ends, however many inputs it took.
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Byte 0: bit 0 a file, bit 1 a ".tmp", bits 2 and 3 make their heads
    // consistent, bit 4 leaves the ".tmp" again before the save; bytes 1-2: where the file's bytes end and the ".tmp"'s begin.
    const uint8_t mode = data[0];
    const size_t split = std::min<size_t>(size - 3, data[1] | (data[2] << 8));
    std::string file(reinterpret_cast<const char*>(data) + 3, split);
    std::string side(reinterpret_cast<const char*>(data) + 3 + split, size - 3 - split);
    // A consistent head (mark, version, length, checksum) lets the bytes reach the records.
    if (mode & 4 && file.size() >= 20) MakeHashBlobHeadConsistent(reinterpret_cast<unsigned char*>(file.data()), file.size());
    if (mode & 8 && side.size() >= 20) MakeHashBlobHeadConsistent(reinterpret_cast<unsigned char*>(side.data()), side.size());

    const std::string path = g_folder + "/store.dat", tmp = path + ".tmp";
    unlink(path.c_str());
    unlink(tmp.c_str());
    if (mode & 1) Write(path, file);
    if (mode & 2) Write(tmp, side);

    std::string broken;
    CHashCode2 h;
    const unsigned char key[] = "before", value[] = "kept";
    h.WriteRecord(key, 6, value, 4);
    const std::string before = Saved(h);
    const std::u16string wpath = Utf8ToUtf16(path);
    const int loaded = h.LoadFromFile(wpath.c_str(), 0);

    // The recovery keeps a complete newer file, else puts the ".tmp" back.
    const bool hadFile = mode & 1, hadSide = mode & 2;
    std::string expected = file;
    bool expectFile = hadFile;
    if (hadSide && !(hadFile && Complete(file))) {
        expected = side;
        expectFile = true;
    }
    if (Exists(tmp)) broken += "the .tmp is still there; ";
    if (Exists(path) != expectFile) broken += "the store file is lost or made up; ";
    const std::string now = Read(path);
    if (expectFile && now != expected) broken += "the store file holds other bytes than the save to keep; ";
    const bool shouldLoad = expectFile && LoadsFromMem(expected);
    if ((loaded == 1) != shouldLoad) broken += "the file's load result differs from its bytes' load result; ";
    if (loaded != 1 && Saved(h) != before) broken += "a refused load changed the store; ";
    if (loaded == 1) {
        // A loaded store saves to a file that loads back to the same bytes.
        const std::string first = Saved(h);
        // Bit 4: a ".tmp" is left beside the file (an unfinished save's).
        if (mode & 16) Write(tmp, side);
        if (h.SaveToFile(wpath.c_str()) != 1) broken += "the save failed; ";
        if (Exists(tmp)) broken += "the save left its .tmp; ";
        if (Read(path) != first) broken += "the saved file differs from the saved blob; ";
        CHashCode2 again;
        if (again.LoadFromFile(wpath.c_str(), 0) != 1) broken += "the saved file does not load; ";
        else if (Saved(again) != first) broken += "a saved and loaded store saves other bytes; ";
    }
    AbortOnBroken(broken, data, size, (g_folder + "/broken-input").c_str());
    return 0;
}
