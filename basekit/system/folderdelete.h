// The one walk that deletes what lies below a folder: the file copier's
// folder deletion, the remote deletion and the platform layer's folder
// removal all go through it, each with its own rules.
//
// The walk works relative to folder descriptors: every entry is taken by its
// name in its folder and sub-folders are opened with O_NOFOLLOW, so a
// symbolic link is removed and never entered (even one put in place of a
// folder while the walk runs) and names of any length are reached. Names are
// listed before anything is removed: removing while reading is not promised
// to list every entry on every file system. The walk holds one descriptor
// and one call frame per level, so what lies more than kMaxFolderDeleteDepth
// levels below its folder stays, with the folders that hold it.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace zrfolder {

inline constexpr int kMaxFolderDeleteDepth = 256;

struct DeleteRules {
    // Entries other than folders that stay where they are (true keeps);
    // none when empty.
    std::function<bool(const struct stat&)> keep;
    // No message box for a folder that cannot be removed.
    bool quiet = false;
};

// Deletes every entry below the open folder dirFd, which it closes. path
// names that folder in the boxes (system encoding, ending with '/'). Returns
// the number of entries that stayed (kept, beyond the depth bound or failed);
// a failure sets the thread's last error.
int DeleteBelow(int dirFd, const std::string& path, const DeleteRules& rules);

// Deletes all that the folder at path (system encoding, no closing '/')
// holds, and with removeSelf the folder too. A path that names a symbolic
// link is refused, never emptied through it. true when all went (with
// removeSelf: when the folder is gone); false with the last error set, a box
// naming the folder when it stays (unless quiet).
bool DeleteFolderTree(const std::string& path, bool removeSelf, const DeleteRules& rules);

}  // namespace zrfolder
