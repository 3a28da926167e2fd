// The folder-browse records of CMyFileCopy's choosers and the layer's browse
// stand-in behind CMyFileCopy::SHBrowseForFolderW / SHGetPathFromIDListW.
//
// The records are the system's own, with the fields the choosers use. The
// stand-in asks the selection service (platform/ui/uiselect.h): a chosen
// item is returned as a new ITEMIDLIST, which the caller frees with
// ZrFreeItemIdList (also for one made by a replacement function).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

// Browse flags, with the Windows values.
enum : UINT {
    BIF_RETURNONLYFSDIRS = 0x1,
    BIF_RETURNFSANCESTORS = 0x8,
    BIF_NEWDIALOGSTYLE = 0x40,
    BIF_BROWSEINCLUDEFILES = 0x4000,
};

// One chosen item: its file-system path (empty for an item without one).
struct ITEMIDLIST {
    std::u16string path;
    std::u16string displayName;
};

struct BROWSEINFOW {
    HWND hwndOwner;
    const ITEMIDLIST* pidlRoot;
    WCHAR* pszDisplayName;  // 260 units: in the initial text, out the chosen item's display name
    const WCHAR* lpszTitle;
    UINT ulFlags;
    void* lpfn;
    intptr_t lParam;
    int iImage;
};

// The browse stand-in: asks the selection service; null when nothing was chosen.
// Writes the chosen item's display name (cut to 259 units) into pszDisplayName.
ITEMIDLIST* ZrBrowseForFolder(BROWSEINFOW* info);
// Writes the item's path and a terminator into buffer, which must hold
// ZrItemIdListPathLength(item) + 1 units. 0 (buffer untouched) for an item without a path.
BOOL ZrGetPathFromItemIdList(const ITEMIDLIST* item, WCHAR* buffer);
// Units of the item's path (0 for null).
int ZrItemIdListPathLength(const ITEMIDLIST* item);
void ZrFreeItemIdList(ITEMIDLIST* item);
