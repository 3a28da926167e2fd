// The work folder of ZR_DrawConv: the drop folder of PLT files, with its
// subfolder "old" that keeps copies of the drawing files read (bounded, see
// TrimOldFolder), and the rules every reader follows when it opens a drawing
// file: only regular files, of a bounded size.
#pragma once

#include <cstdint>
#include <string>

#include "basekit/containers/mystringw.h"

// The environment variable ZR_DRAWCONV_WORKDIR when set and not empty, else
// the XDG data folder ($XDG_DATA_HOME, else $HOME/.local/share) followed by
// "zr_drawconv/HPGLFILE/". The folder and its missing parents are created
// with mode 0700. The result ends in '/'.
CMyStringW DrawConvWorkFolder();

// The setting that bounds the size of a drawing file, and its value in bytes:
// ZR_DRAWCONV_MAX_FILE_MB (a positive whole number of MiB; default 64).
inline constexpr const char* kDrawConvMaxFileSetting = "ZR_DRAWCONV_MAX_FILE_MB";
int64_t DrawConvMaxFileBytes();

// One plot stream takes at most 2^31 - 1 bytes of a file, whatever the size
// bound; the reason given for a file of size bytes past that.
inline constexpr int64_t kPlotStreamMaxBytes = 0x7FFFFFFF;
std::string PastPlotStreamReason(const std::string& path, int64_t size);

// Opens path for reading when it names a regular file of at most
// DrawConvMaxFileBytes(): the descriptor, or -1 with the reason in why. The
// open never blocks (O_NONBLOCK: a FIFO is opened and refused at once; the
// descriptor returned reads blocking) and, with noFollow, refuses a symbolic link; the kind and size are taken from
// the descriptor (fstat), so what is checked is what is read. openErrno
// (when given) gets the errno of a failed open, 0 for a refused kind or size.
int OpenDrawingFile(const std::string& path, bool noFollow, std::string& why, int* openErrno = nullptr);

// Reads the whole file behind fd (opened by OpenDrawingFile) into bytes,
// refusing it when it has grown beyond the bound meanwhile: true, or false
// with the reason in why (a read that fails, EAGAIN too). The descriptor
// stays open.
bool ReadDrawingFile(int fd, const std::string& path, std::string& bytes, std::string& why);

// The settings bounding the folder "old": ZR_DRAWCONV_OLD_MAX_FILES (default
// 200) and ZR_DRAWCONV_OLD_MAX_MB (default 256).
inline constexpr const char* kDrawConvOldFilesSetting = "ZR_DRAWCONV_OLD_MAX_FILES";
inline constexpr const char* kDrawConvOldMbSetting = "ZR_DRAWCONV_OLD_MAX_MB";
// Deletes the oldest regular files directly in folder (by modification time,
// then name) until at most the set count remain and their sizes add up to at
// most the set size. An entry named skip is neither counted nor deleted.
// Returns the number deleted.
int TrimOldFolder(const std::string& folder, const char* skip = nullptr);

// Deletes folder and everything below it, never following a symbolic link:
// true when it is gone.
bool RemoveFolderTree(const std::string& folder);
