/*
 * Keeps arrays as byte records in a pooled hash table and moves the whole table to and from memory
 * blobs and files. Single arrays go in through WriteRecord and come out through ReadRecord, which
 * write and check the same head. A structure is a table inside a table: its leaves fill a scratch
 * store, whose blob becomes one byte record of the outer store. Table operations reach the pooled
 * object through Object(), so they must come before Delete().
 */
#include "planning/persist/hashdata.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "planning/persist/hashbindpool.h"
#include "planning/core/rterror.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

constexpr unsigned char kStructKey[8] = {0, 0, 0, 0, 0, 0, 0, 0};
// Elements start at offset 10, so a 1 x 1 double record is 10 + 8 = 18 bytes. Doubles there need
// not be aligned, so they are moved with memcpy and not read in place.
constexpr int kHeadBytes = 10;  // u16 dimension count, i32 rows, i32 cols

// Key 0x01020304 becomes the bytes 04 03 02 01.
void FieldKeyBytes(uint32_t key, unsigned char out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(key >> (8 * i));
}

// Callers name T because it sets how many bytes are written: a bare literal 2 would be an int and
// take four bytes where the head has two.
template <typename T>
void PutLE(unsigned char* p, T v) {
    memcpy(p, &v, sizeof v);  // the system runs little-endian only (x86-64)
}

}  // namespace

CHashData::CHashData() {
    m_pObject = MatlabHashBind_Create(0);
    if (m_pObject == nullptr) rtAssertionFailed(ZR_RT_HERE);
}

CHashData::~CHashData() {
    // A holder leaving by an error still gives the object back; a refusal
    // here cannot be reported from a destructor and is only possible after
    // misuse, so it is not checked.
    if (!m_bDeleted) {
        m_bDeleted = true;
        MatlabHashBind_Delete(0, m_pObject);
    }
}

void CHashData::Delete() {
    if (m_bDeleted) return;
    // Set before the call so that, when a refusal raises here, the destructor does not give the
    // object back a second time.
    m_bDeleted = true;
    if (MatlabHashBind_Delete(0, m_pObject) != 1) rtAssertionFailed(ZR_RT_HERE);
}

CMatlabHashBindInterface* CHashData::Object() const {
    MY_ASSERT(!m_bDeleted);  // no operation may follow Delete()
    return m_pObject;
}

int CHashData::GetRecordCount() const { return Object()->m_HashOpt.GetRecordCount(); }

void CHashData::WriteRecord(const unsigned char* key, uint32_t keyLen, int rows, int cols, const void* elems,
                            int width) {
    const int64_t bytes = static_cast<int64_t>(rows) * cols * width;
    // The signs are tested one by one because -1 x -1 would give a positive size. The limit
    // includes the head since LookupRecord reports a record's length as an int.
    if (rows < 0 || cols < 0 || bytes > INT_MAX - kHeadBytes) rtIntegerOverflowError(ZR_RT_HERE);
    std::vector<unsigned char> rec(static_cast<size_t>(kHeadBytes + bytes));
    PutLE<uint16_t>(rec.data(), 2);
    PutLE<int32_t>(rec.data() + 2, rows);
    PutLE<int32_t>(rec.data() + 6, cols);
    // An empty array may come with null elems, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (bytes > 0) memcpy(rec.data() + kHeadBytes, elems, static_cast<size_t>(bytes));
    Object()->m_HashOpt.WriteRecord(key, keyLen, rec.data(), static_cast<uint32_t>(rec.size()));
}

void CHashData::SaveToHashObject(uint32_t key, const emxArray_real_T* value) {
    unsigned char k[4];
    FieldKeyBytes(key, k);
    WriteRecord(k, 4, value->size[0], value->size[1], value->data, 8);
}

void CHashData::SaveToHashObject(uint32_t key, double value) { SaveToHashObject(key, &value, 1); }

void CHashData::SaveToHashObject(uint32_t key, const double* values, int n) {
    unsigned char k[4];
    FieldKeyBytes(key, k);
    WriteRecord(k, 4, n, 1, values, 8);
}

void CHashData::SaveStructRecord(const CEmxBytes& blob) {
    WriteRecord(kStructKey, sizeof kStructKey, 1, blob.Numel(), blob.Data(), 1);
}

// The result points at the bytes the lookup handed out, not at a copy, so callers copy the
// elements before they touch the table again. When the record is absent, rows and cols stay as
// passed in.
const unsigned char* CHashData::ReadRecord(const unsigned char* key, uint32_t keyLen, int width, int& rows,
                                           int& cols) {
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    const int len = Object()->m_HashOpt.LookupRecord(key, keyLen, data, object);
    if (len < 0) return nullptr;
    // The records come from files and peers: the head and the length are
    // checked before a single element is read.
    if (len < kHeadBytes || object != nullptr) rtAssertionFailed(ZR_RT_HERE);
    uint16_t dims = 0;
    memcpy(&dims, data, 2);
    if (dims != 2) rtAssertionFailed(ZR_RT_HERE);
    memcpy(&rows, data + 2, 4);
    memcpy(&cols, data + 6, 4);
    // Has to come before the product, where two negative sizes would cancel out.
    if (rows < 0 || cols < 0) rtNegativeSizeError(ZR_RT_HERE, rows < 0 ? rows : cols);
    const int64_t count = static_cast<int64_t>(rows) * cols;
    // A head of 65536 x 65536 gives 2^32 in 64 bits and stops here. Bounding count first also
    // keeps count * width within 64 bits.
    if (count > INT_MAX || count * width > INT_MAX) rtIntegerOverflowError(ZR_RT_HERE);
    // The length must match exactly: 2 x 3 doubles need 10 + 48 = 58 bytes.
    if (len != kHeadBytes + count * width) rtAssertionFailed(ZR_RT_HERE);
    return data + kHeadBytes;
}

int CHashData::LoadFromHashObject(uint32_t key, emxArray_real_T* value) {
    unsigned char k[4];
    FieldKeyBytes(key, k);
    int rows = 0, cols = 0;
    const unsigned char* elems = ReadRecord(k, 4, 8, rows, cols);
    if (elems == nullptr) return 0;
    // The target is first changed here, after the checks in ReadRecord, so a failing or absent
    // record leaves it alone.
    emxResize2D(value, rows, cols);
    if (rows > 0 && cols > 0) memcpy(value->data, elems, sizeof(double) * static_cast<size_t>(rows) * cols);
    return 1;
}

int CHashData::LoadStructRecord(CEmxBytes& blob) {
    int rows = 0, cols = 0;
    const unsigned char* elems = ReadRecord(kStructKey, sizeof kStructKey, 1, rows, cols);
    if (elems == nullptr) return 0;
    blob.Assign(rows, cols, elems);
    return 1;
}

void CHashData::SaveToMem(CEmxBytes& bytes) {
    CMatlabHashBindInterface* o = Object();
    o->m_HashOpt.SaveToMem(o->m_Buffer);
    // The length is known only once the table has been written to m_Buffer, so saving comes first,
    // then sizing, then the copy.
    const int n = o->m_Buffer.GetLogicalBufferSize();
    bytes.Resize(1, n);
    if (o->MatlabHashBind_CopyBuffer(bytes.Data(), n) != 1) rtAssertionFailed(ZR_RT_HERE);
}

void CHashData::LoadFromMem(const CEmxBytes& bytes) { LoadFromMem(bytes.Data(), bytes.Numel()); }

void CHashData::LoadFromMem(const unsigned char* p, int n) {
    CBuffer blob;
    // A negative n counts as an empty blob; cast directly, -1 would become a huge unsigned length.
    blob.SetBuffer(p, static_cast<ULONGLONG>(n > 0 ? n : 0));
    // The table refuses a bad blob with 0 and keeps its records.
    if (Object()->m_HashOpt.LoadFromMem(blob) != 1) rtAssertionFailed(ZR_RT_HERE);
}

namespace {

std::u16string FilePath(std::u16string_view dir, std::u16string_view fileName) {
    std::u16string path = NormAndMakeSureDir(dir);
    path.append(fileName);
    return path;
}

}  // namespace

void CHashData::SaveToFile(std::u16string_view fileName) {
    // Called for its assertion alone: a deleted store fails before FilePath can create a
    // directory.
    Object();
    const std::u16string path = FilePath(u"", fileName);
    if (Object()->m_HashOpt.SaveToFile(path.c_str(), 0) != 1) rtAssertionFailed(ZR_RT_HERE);
}

void CHashData::SaveToFile(std::u16string_view dir, std::u16string_view fileName) {
    Object();
    // FilePath would take an empty dir as the program directory, so it is refused here.
    if (dir.empty()) rtAssertionFailed(ZR_RT_HERE);
    const std::u16string path = FilePath(dir, fileName);
    if (Object()->m_HashOpt.SaveToFile(path.c_str(), 0) != 1) rtAssertionFailed(ZR_RT_HERE);
}

int CHashData::LoadFromFile(std::u16string_view fileName) {
    Object();
    const std::u16string path = FilePath(u"", fileName);
    return Object()->m_HashOpt.LoadFromFile(path.c_str(), 0);
}

int CHashData::LoadFromFile(std::u16string_view dir, std::u16string_view fileName) {
    Object();
    if (dir.empty()) rtAssertionFailed(ZR_RT_HERE);
    const std::u16string path = FilePath(dir, fileName);
    return Object()->m_HashOpt.LoadFromFile(path.c_str(), 0);
}

void CHashData::SaveStructToHashObject(const std::function<void(CHashData&)>& writeLeaves) {
    m_StoreDataStructType = kStructType;
    CEmxBytes blob;
    {
        // The outer record is written only after the scratch blob is complete, so a writeLeaves
        // that raises leaves the earlier structure in place.
        CHashData scratch;
        writeLeaves(scratch);
        scratch.SaveToMem(blob);
        // Unlike the destructor, an explicit Delete() reports a refusal.
        scratch.Delete();
    }
    SaveStructRecord(blob);
}

int CHashData::LoadStructFromHashObject(const std::function<void(CHashData&)>& readLeaves) {
    if (m_StoreDataStructType != kStructType) rtAssertionFailed(ZR_RT_HERE);
    CEmxBytes blob;
    const int found = LoadStructRecord(blob);
    CHashData scratch;
    if (found) scratch.LoadFromMem(blob);
    readLeaves(scratch);
    scratch.Delete();
    return found;
}

std::u16string NormAndMakeSureDir(std::u16string_view basedir) {
    std::u16string dir = basedir.empty() ? std::u16string(u"\\") : std::u16string(basedir);
    // With program directory P, an empty text becomes "\" and then P/, and "\a\b" becomes P/a/b/.
    if (dir[0] == u'\\') dir.insert(0, MatlabHashBind_FillRunDir());
    for (char16_t& c : dir)
        if (c == u'\\') c = u'/';
    if (dir.back() != u'/') dir.push_back(u'/');
    // Only the last level is created; an existing directory is used as it is.
    const std::string native = Utf16ToUtf8(dir);
    struct stat st {};
    if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    // Also raises when the name is taken by something other than a directory, since mkdir then
    // fails.
    if (mkdir(native.c_str(), 0777) != 0) rtAssertionFailed(ZR_RT_HERE);
    return dir;
}
