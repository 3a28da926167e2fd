// CRemoteCall_Misc: reading and writing pieces, fetching, deploying, copying
// and deleting files.
//
// A transfer first reads checksum, size and time of every file on both sides
// (operation 3); only files whose checksums differ move, in batches of at most
// m_nMaxPackSize content bytes. The destination is pre-sized by the first
// piece and written in place; it takes the source's time only with its last
// piece, so an interrupted transfer leaves a file whose checksum differs (a
// new file waits at the source's time - 10000 s).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "axisplus/remote/remotecall_misc.h"
#include "basekit/system/folderdelete.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/filereplace.h"
#include "platform/win/textconv.h"
#include "platform/win/threadsignalmask.h"

namespace {

std::string Narrow(const CMyStringW& text) {
    return Utf16ToUtf8(std::u16string_view(text.GetBuffer() ? text.GetBuffer() : u"", text.GetLength()));
}

bool EndsWithSlash(const CMyStringW& path) { return path.GetLength() > 0 && path[path.GetLength() - 1] == u'/'; }

// Reads n bytes at offset; false on a short read or error.
bool ReadAt(int fd, unsigned char* p, int64_t n, int64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, static_cast<size_t>(n), offset);
        if (got <= 0) return false;
        p += got;
        n -= got;
        offset += got;
    }
    return true;
}

bool WriteAt(int fd, const unsigned char* p, int64_t n, int64_t offset) {
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, static_cast<size_t>(n), offset);
        if (put <= 0) return false;
        p += put;
        n -= put;
        offset += put;
    }
    return true;
}

// The files this process executes or has mapped (device and inode).
std::vector<std::pair<dev_t, ino_t>> FilesInUse() {
    std::vector<std::pair<dev_t, ino_t>> out;
    struct stat st;
    if (::stat("/proc/self/exe", &st) == 0) out.emplace_back(st.st_dev, st.st_ino);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string file = line.substr(slash);
        const size_t deleted = file.rfind(" (deleted)");
        if (deleted != std::string::npos) file.resize(deleted);
        if (::stat(file.c_str(), &st) == 0) out.emplace_back(st.st_dev, st.st_ino);
    }
    return out;
}

bool InUse(const struct stat& st, const std::vector<std::pair<dev_t, ino_t>>& inUse) {
    for (const auto& [dev, ino] : inUse)
        if (dev == st.st_dev && ino == st.st_ino) return true;
    return false;
}

// Deletes the folder path with its content, never following a link and
// keeping the files in use; what cannot be deleted stays, without a box.
void DeleteTree(const std::string& path, const std::vector<std::pair<dev_t, ino_t>>& inUse) {
    zrfolder::DeleteRules rules;
    rules.keep = [&inUse](const struct stat& st) { return S_ISREG(st.st_mode) && InUse(st, inUse); };
    rules.quiet = true;
    zrfolder::DeleteFolderTree(path, true, rules);
}

}  // namespace

// ---- Primitives ----

int CRemoteCall_Misc::Read_File_Ex(tFile& f, int64_t maxLen, int64_t* budget) {
    CMyStringW path;
    if (ResolvePath(f.strFilePath, path) == 0) return 0;
    f.strFilePath = path;
    if (f.nFileOffset < 0) {
        Fail("读取文件失败 : 偏移为负", path, 0);
        return 0;
    }
    const int fd = ::open(Narrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("读取文件失败", path, errno);
        return 0;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        Fail("读取文件失败", path, err);
        return 0;
    }
    const int64_t length = st.st_size;
    if (length < f.nFileOffset) {
        ::close(fd);
        Fail("读取文件失败 : 偏移超出文件", path, 0);
        return 0;
    }
    int64_t n = length - f.nFileOffset;
    if (maxLen < n) n = maxLen < 0 ? 0 : maxLen;
    if (budget != nullptr && n > *budget) {
        ::close(fd);
        const std::string what = "读取文件失败 : 内容超出一次回复可带的 " + std::to_string(kMaxReadBatchBytes) + " 字节";
        Fail(what.c_str(), path, 0);
        return 0;
    }
    if (budget != nullptr) *budget -= n;
    f.cCtx.AllocateBuffer(static_cast<ULONGLONG>(n), 0);
    if (n > 0 && !ReadAt(fd, f.cCtx.GetBuffer(), n, f.nFileOffset)) {
        const int err = errno;
        ::close(fd);
        f.cCtx.AllocateBuffer(0, 0);
        Fail("读取文件失败", path, err);
        return 0;
    }
    ::close(fd);
    f.nFileSize = length;
    return 1;
}

int CRemoteCall_Misc::Write_File_Ex(tFile& f) {
    CMyStringW path;
    if (ResolvePath(f.strFilePath, path) == 0) return 0;
    f.strFilePath = path;
    if (f.nFileOffset < 0) {
        Fail("写入文件失败 : 偏移为负", path, 0);
        return 0;
    }
    if (f.nFileSize == -1) {
        if (CMyFileCopy::CreateFolder(path) != 1) {
            Fail("创建目录失败", path, errno);
            return 0;
        }
        return 1;
    }
    const int64_t size = static_cast<int64_t>(f.cCtx.GetLogicalBufferSize64());
    // Compared without the sum, which an offset near the largest one would
    // wrap past every size.
    if (f.nFileSize < f.nFileOffset || size > f.nFileSize - f.nFileOffset) {
        Fail("写入文件失败 : 内容超出文件大小", path, 0);
        return 0;
    }
    CMyStringW drive, dir, name, ext;
    CMyFileCopy::SplitPath(path, drive, dir, name, ext);
    if (dir.GetLength() > 0 && CMyFileCopy::CreateFolder(dir) != 1) {
        Fail("创建目录失败", dir, errno);
        return 0;
    }
    if (name.IsEmpty() && ext.IsEmpty()) return 1;
    const std::string file = Narrow(path);
    struct stat before;
    const bool existed = ::stat(file.c_str(), &before) == 0;
    // Exclusive for the write: another writer holding the file is waited
    // for, 5 attempts 100 ms apart.
    int fd = -1;
    int err = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int flags = O_WRONLY | O_CLOEXEC | (f.nFileOffset == 0 ? O_CREAT : 0);
        fd = ::open(file.c_str(), flags, 0644);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        err = errno;
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0) {
        Fail("写入文件失败", path, err);
        return 0;
    }
    // The final size from the first piece on; the content before the write
    // offset stays, so pieces land in place.
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_size != f.nFileSize) ok = ::ftruncate(fd, f.nFileSize) == 0;
    if (ok && size > 0) ok = WriteAt(fd, f.cCtx.GetBuffer(), size, f.nFileOffset);
    // The piece is on the disk before it is answered as written: the
    // caller's next step (the source's time on the last piece, the next
    // batch) takes it as there.
    if (ok) ok = zrfile::FlushToDisk(fd);
    err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        Fail("写入文件失败", path, err);
        return 0;
    }
    uint64_t t = f.nModifyTime;
    if (f.nFileOffset + size != f.nFileSize)
        t = existed ? static_cast<uint64_t>(before.st_mtime) : f.nModifyTime - 10000;
    return Modify_FileEditTime(path.GetBuffer(), t);
}

// ---- Executors ----

void CRemoteCall_Misc::RemoteCall_GetFileCtx() {
    // The pieces' bytes travel back in one reply: a batch asking more than
    // one reply carries is refused before its bytes are read and held (a
    // whole file of gigabytes asked at once would be read into memory only
    // for a reply that could never be sent).
    int64_t budget = kMaxReadBatchBytes;
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        tFile& f = m_gcFile[i];
        if (!EndsWithSlash(f.strFilePath) && Read_File_Ex(f, f.nFileSize, &budget) != 1) return;
        if (Get_FileProp(f, 0) != 1) return;
    }
}

void CRemoteCall_Misc::RemoteCall_DeployFile() {
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        if (Write_File_Ex(m_gcFile[i]) != 1) return;
        m_gcFile[i].cCtx.AllocateBuffer(0, 0);  // the reply carries no content back
    }
}

void CRemoteCall_Misc::RemoteCall_Copy() {
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        tFile& f = m_gcFile[i];
        CMyStringW source, target;
        if (ResolvePath(f.strFilePath, source) == 0 || ResolvePath(f.strRefMsg, target) == 0) return;
        f.strFilePath = source;
        f.strRefMsg = target;
        struct stat st;
        const bool exists = ::stat(Narrow(source).c_str(), &st) == 0;
        if (exists && !S_ISDIR(st.st_mode) && !EndsWithSlash(source)) {
            if (CMyFileCopy::CopyObject(source, target, 0, 0) == 0) {
                Fail("复制文件失败", source, errno);
                return;
            }
            continue;
        }
        if (CMyFileCopy::FolderExist(source) != 1) {
            Fail("复制失败 : 源不存在", source, ENOENT);
            return;
        }
        CMyFileCopy copy;
        if (copy.SetSourceFileDir(source) != 1 || copy.SetTargetFileDir(target) != 1 ||
            copy.CopyFolder(u"*", 0, nullptr, nullptr, nullptr) != 1) {
            Fail("复制目录失败", source, errno);
            return;
        }
    }
}

void CRemoteCall_Misc::RemoteCall_DelFile() {
    const auto inUse = FilesInUse();
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        CMyStringW path;
        if (ResolvePath(m_gcFile[i].strFilePath, path) == 0) return;
        // Results are not examined: a missing path is not an error. The
        // executing program and the libraries mapped into this process are
        // kept, as a system that refuses to delete files in use would.
        std::string name = Narrow(path);
        if (EndsWithSlash(path)) {
            while (name.size() > 1 && name.back() == '/') name.pop_back();
            if (name == "/") continue;
            struct stat st;
            if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) DeleteTree(name, inUse);
        } else {
            struct stat st;
            if (::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !InUse(st, inUse)) ::unlink(name.c_str());
        }
    }
}

// ---- Client operations ----

void CRemoteCall_Misc::RunFetchBatch() {
    if (m_gcFile.GetSize() == 0) return;
    Exchange(4);
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        tFile& f = m_gcFile[i];
        f.strFilePath = f.strRefMsg;
        if (Write_File_Ex(f) != 1) {
            const CMyStringW text = m_strMsg;
            MY_ASSERT(false, text.GetBuffer());
        }
    }
}

int CRemoteCall_Misc::GetMultiFile(CMyArray<CMyStringW> localFiles, CMyArray<CMyStringW> remoteFiles) {
    MY_ASSERT(localFiles.GetSize() == remoteFiles.GetSize(), u"GetMultiFile : 本地和远程文件数不同");
    m_strMsg = u"";
    const int n = localFiles.GetSize();
    m_gcFile.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        m_gcFile[i] = tFile();
        m_gcFile[i].strFilePath = remoteFiles[i];
        m_gcFile[i].strRefMsg = localFiles[i];
    }
    Exchange(3);
    MY_ASSERT(m_gcFile.GetSize() == n, u"GetMultiFile : 回复的文件数不对");
    CMyArray<tFile> todo;
    for (int i = 0; i < n; ++i) {
        tFile& remote = m_gcFile[i];
        if (remote.nFileSize == -2) continue;  // the remote file does not exist
        tFile local;
        local.strFilePath = remote.strRefMsg;
        if (Get_FileProp(local, 1) != 1) {
            const CMyStringW text = m_strMsg;
            MY_ASSERT(false, text.GetBuffer());
        }
        if (local.nCheckSum == remote.nCheckSum && local.nFileSize == remote.nFileSize) {
            if (Modify_FileEditTime(local.strFilePath.GetBuffer(), remote.nModifyTime) != 1) {
                const CMyStringW text = m_strMsg;
                MY_ASSERT(false, text.GetBuffer());
            }
            continue;
        }
        remote.cCtx.AllocateBuffer(0, 0);
        todo.Add(remote);
    }
    Clear();
    // Batches of requested lengths: B counts across files.
    const int64_t limit = m_nMaxPackSize;
    int64_t used = 0;
    for (int i = 0; i < todo.GetSize(); ++i) {
        const tFile& file = todo[i];
        const int64_t whole = file.nFileSize;
        int64_t offset = 0;
        for (;;) {
            const int64_t length = limit - used < whole ? limit - used : whole;
            used += length;
            tFile piece;
            piece.strFilePath = file.strFilePath;
            piece.strRefMsg = file.strRefMsg;
            piece.nFileOffset = offset;
            piece.nFileSize = length;
            m_gcFile.Add(piece);
            if (offset + length >= whole) break;
            RunFetchBatch();
            const int64_t got =
                static_cast<int64_t>(m_gcFile[m_gcFile.GetSize() - 1].cCtx.GetLogicalBufferSize64());
            Clear();
            used = 0;
            // A piece of length 0 (the batch was full) is asked again in the
            // next batch; a piece that asked for bytes and got none means the
            // file shrank while it was sent.
            MY_ASSERT(length == 0 || got > 0, u"GetMultiFile : 远程文件在传送中变短了");
            offset += got;
        }
    }
    RunFetchBatch();
    Clear();
    return 1;
}

int CRemoteCall_Misc::DeployMultiFile(CMyArray<CMyStringW> localFiles, CMyArray<CMyStringW> remoteFiles) {
    const int n = localFiles.GetSize();
    remoteFiles.SetArraySize(n);
    m_strMsg = u"";
    // Folder entries become folder pieces; a missing local file is the
    // report before anything is sent.
    for (int i = 0; i < n; ++i) {
        if (EndsWithSlash(localFiles[i])) continue;
        tFile local;
        local.strFilePath = localFiles[i];
        MY_ASSERT(Get_FileProp(local, 0) == 1 && local.nFileSize != -2,
                  (CMyStringW(u"DeployMultiFile : 本地文件不存在 : ") + localFiles[i]).GetBuffer());
    }
    m_gcFile.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        m_gcFile[i] = tFile();
        m_gcFile[i].strFilePath = remoteFiles[i].IsEmpty() ? localFiles[i] : remoteFiles[i];
    }
    Exchange(3);
    MY_ASSERT(m_gcFile.GetSize() == n, u"DeployMultiFile : 回复的文件数不对");
    CMyArray<tFile> remote;
    remote = m_gcFile;
    Clear();
    const int64_t limit = m_nMaxPackSize;
    int64_t used = 0;
    auto runBatch = [this]() {
        if (m_gcFile.GetSize() > 0) Exchange(5);
    };
    // A piece joins the batch with its content moved, not copied.
    auto addPiece = [this](tFile& piece) {
        CBuffer content = std::move(piece.cCtx);
        m_gcFile.Add(piece);
        m_gcFile[m_gcFile.GetSize() - 1].cCtx = std::move(content);
    };
    for (int i = 0; i < n; ++i) {
        const CMyStringW target = remote[i].strFilePath;
        if (EndsWithSlash(localFiles[i])) {
            tFile folder;
            folder.strFilePath = target.GetLength() > 0 && !EndsWithSlash(target) ? target + u"/" : target;
            folder.nFileSize = -1;
            m_gcFile.Add(folder);
            continue;
        }
        tFile piece;
        piece.strFilePath = localFiles[i];
        if (Get_FileProp(piece, 1) != 1) {
            const CMyStringW text = m_strMsg;
            MY_ASSERT(false, text.GetBuffer());
        }
        const CMyStringW localPath = piece.strFilePath;
        if (piece.nCheckSum != remote[i].nCheckSum || piece.nFileSize != remote[i].nFileSize) {
            piece.nFileOffset = 0;
            for (;;) {
                piece.strFilePath = localPath;
                if (Read_File_Ex(piece, limit - used) != 1) {
                    const CMyStringW text = m_strMsg;
                    MY_ASSERT(false, text.GetBuffer());
                }
                const int64_t got = static_cast<int64_t>(piece.cCtx.GetLogicalBufferSize64());
                used += got;
                if (piece.nFileOffset + got >= piece.nFileSize) break;
                piece.strFilePath = target;
                addPiece(piece);
                runBatch();
                Clear();
                used = 0;
                piece.nFileOffset += got;
            }
            piece.strFilePath = target;
            addPiece(piece);
        } else if (piece.nModifyTime != remote[i].nModifyTime) {
            piece.cCtx.AllocateBuffer(0, 0);
            piece.strFilePath = target;
            piece.nFileOffset = piece.nFileSize;
            m_gcFile.Add(piece);
        }
    }
    runBatch();
    Clear();
    return 1;
}

int CRemoteCall_Misc::DeployMultiFolder(CMyArray<CMyStringW> localFolders, CMyArray<CMyStringW> remoteFolders) {
    remoteFolders.SetArraySize(localFolders.GetSize());
    CMyArray<CMyStringW> localFiles, remoteFiles;
    for (int i = 0; i < localFolders.GetSize(); ++i) {
        CMyStringW local = localFolders[i];
        local.Replace(u'\\', u'/');
        if (!EndsWithSlash(local)) local += u"/";
        local = CMyFileCopy::GetAbsPath(local);
        CMyStringW destination = remoteFolders[i].IsEmpty() ? local : remoteFolders[i];
        destination.Replace(u'\\', u'/');
        if (destination == CMyStringW(u"/")) destination = u"";
        else if (!destination.IsEmpty() && !EndsWithSlash(destination)) destination += u"/";
        CMyArray<CMyStringW> list;
        CMyFileCopy::ListAllPath(local, list, u"*", 1, COleDateTime(), COleDateTime());
        for (int k = 0; k < list.GetSize(); ++k) {
            localFiles.Add(list[k]);
            CMyStringW remote = list[k];
            // Only the leading folder is replaced: the same text deeper in
            // the tree is a name of its own.
            if (remote.GetLength() >= local.GetLength() && remote.Left(local.GetLength()) == local)
                remote = destination + remote.Mid(local.GetLength());
            remoteFiles.Add(remote);
        }
    }
    return DeployMultiFile(localFiles, remoteFiles);
}

int CRemoteCall_Misc::RemoteCopy2(CRemoteCall_Misc& target, CMyArray<CMyStringW> sources,
                                  CMyArray<CMyStringW> destinations) {
    MY_ASSERT(&target != this, u"RemoteCopy2 : 目标对象不能是源对象");
    const int n = sources.GetSize();
    destinations.SetArraySize(n);
    m_strMsg = u"";
    target.m_strMsg = u"";
    m_gcFile.SetArraySize(n);
    target.m_gcFile.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        m_gcFile[i] = tFile();
        m_gcFile[i].strFilePath = sources[i];
        target.m_gcFile[i] = tFile();
        target.m_gcFile[i].strFilePath = destinations[i].IsEmpty() ? sources[i] : destinations[i];
    }
    // Both checksum requests at once; a report on either thread is raised
    // again here, after both have ended.
    CMyStringW failure[2];
    bool failed[2] = {false, false};
    auto ask = [&](CRemoteCall_Misc& object, int k) {
        try {
            object.Exchange(3);
        } catch (const CMy_Assert_Exception&) {
            failed[k] = true;
            failure[k] = CMyStringW(LastAssertReport());
        }
    };
    std::thread other = StartSignalMaskedThread([&] { ask(target, 1); });
    ask(*this, 0);
    other.join();
    for (int k = 0; k < 2; ++k) MY_ASSERT(!failed[k], failure[k].GetBuffer());
    MY_ASSERT(m_gcFile.GetSize() == n && target.m_gcFile.GetSize() == n, u"RemoteCopy2 : 回复的文件数不对");
    CMyArray<tFile> src, dst;
    src = m_gcFile;
    dst = target.m_gcFile;
    Clear();
    target.Clear();
    for (int i = 0; i < n; ++i) {
        MY_ASSERT(EndsWithSlash(src[i].strFilePath) || src[i].nFileSize != -2,
                  (CMyStringW(u"RemoteCopy2 : 源文件不存在 : ") + src[i].strFilePath).GetBuffer());
    }
    auto runBatch = [&]() {
        if (m_gcFile.GetSize() > 0) {
            Exchange(4);
            for (int k = 0; k < m_gcFile.GetSize(); ++k) {
                tFile piece = m_gcFile[k];
                piece.strFilePath = piece.strRefMsg;
                target.m_gcFile.Add(piece);
            }
        }
        if (target.m_gcFile.GetSize() > 0) target.Exchange(5);
    };
    const int64_t limit = m_nMaxPackSize;
    int64_t used = 0;
    for (int i = 0; i < n; ++i) {
        if (EndsWithSlash(sources[i])) {
            tFile folder;
            folder.strFilePath = dst[i].strFilePath;
            if (!EndsWithSlash(folder.strFilePath)) folder.strFilePath += u"/";
            folder.nFileSize = -1;
            target.m_gcFile.Add(folder);
            continue;
        }
        if (src[i].nCheckSum != dst[i].nCheckSum || src[i].nFileSize != dst[i].nFileSize) {
            const int64_t whole = src[i].nFileSize;
            int64_t offset = 0;
            for (;;) {
                const int64_t length = limit - used < whole ? limit - used : whole;
                used += length;
                tFile piece;
                piece.strFilePath = src[i].strFilePath;
                piece.strRefMsg = dst[i].strFilePath;
                piece.nFileOffset = offset;
                piece.nFileSize = length;
                m_gcFile.Add(piece);
                if (offset + length >= whole) break;
                runBatch();
                const int64_t got =
                    static_cast<int64_t>(m_gcFile[m_gcFile.GetSize() - 1].cCtx.GetLogicalBufferSize64());
                Clear();
                target.Clear();
                used = 0;
                MY_ASSERT(length == 0 || got > 0, u"RemoteCopy2 : 源文件在传送中变短了");
                offset += got;
            }
        } else if (src[i].nModifyTime != dst[i].nModifyTime) {
            tFile piece;
            piece.strFilePath = dst[i].strFilePath;
            piece.nModifyTime = src[i].nModifyTime;
            piece.nFileSize = dst[i].nFileSize;
            piece.nFileOffset = dst[i].nFileSize;
            target.m_gcFile.Add(piece);
        }
    }
    runBatch();
    Clear();
    target.Clear();
    return 1;
}

int CRemoteCall_Misc::RemoteCopy(CMyArray<CMyStringW> sources, CMyArray<CMyStringW> destinations) {
    MY_ASSERT(sources.GetSize() == destinations.GetSize(), u"RemoteCopy : 源和目标数不同");
    m_strMsg = u"";
    m_gcFile.SetArraySize(sources.GetSize());
    for (int i = 0; i < sources.GetSize(); ++i) {
        m_gcFile[i] = tFile();
        m_gcFile[i].strFilePath = sources[i];
        m_gcFile[i].strRefMsg = destinations[i];
    }
    Exchange(6);
    Clear();
    return 1;
}

int CRemoteCall_Misc::DelMultiFile(CMyArray<CMyStringW> files) {
    m_strMsg = u"";
    m_gcFile.SetArraySize(files.GetSize());
    for (int i = 0; i < files.GetSize(); ++i) {
        m_gcFile[i] = tFile();
        m_gcFile[i].strFilePath = files[i];
    }
    Exchange(7);
    Clear();
    return 1;
}
