#include "basekit/system/folderdelete.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "platform/win/winerror.h"

namespace zrfolder {

namespace {

void ShowRemoveFolderFailed(const std::string& folder) {
    CString text(folder.c_str());
    text += u"\n移除目录失败 .";
    AfxMessageBox(text.GetString(), MB_OK);
}

int DeleteBelowAt(int dirFd, const std::string& path, const DeleteRules& rules, int depth) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        SetLastErrorFromErrno();
        ::close(dirFd);
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
    }
    int stayed = 0;
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {  // gone meanwhile: nothing to delete
                SetLastErrorFromErrno();
                ++stayed;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The boxes' name of the sub-folder; a quiet walk needs none.
            const std::string sub = rules.quiet ? std::string() : path + name + "/";
            const int subFd = depth < kMaxFolderDeleteDepth
                                  ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1;
            if (subFd >= 0) stayed += DeleteBelowAt(subFd, sub, rules, depth + 1);
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                SetLastErrorFromErrno();
                if (!rules.quiet) ShowRemoveFolderFailed(sub);
                ++stayed;
            }
        } else if (rules.keep && rules.keep(st)) {
            ++stayed;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {  // gone meanwhile: deleted
            SetLastErrorFromErrno();
            ++stayed;
        }
    }
    ::closedir(dir);
    return stayed;
}

}  // namespace

int DeleteBelow(int dirFd, const std::string& path, const DeleteRules& rules) {
    return DeleteBelowAt(dirFd, path, rules, 0);
}

bool DeleteFolderTree(const std::string& path, bool removeSelf, const DeleteRules& rules) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    const int stayed = DeleteBelow(fd, rules.quiet ? std::string() : path + "/", rules);
    if (!removeSelf) return stayed == 0;
    if (::rmdir(path.c_str()) != 0) {
        SetLastErrorFromErrno();
        if (!rules.quiet) ShowRemoveFolderFailed(path + "/");
        return false;
    }
    return true;
}

}  // namespace zrfolder
