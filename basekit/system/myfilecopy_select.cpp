// CMyFileCopy's choosers over the selection service (see myfilecopy.h).
#include <algorithm>
#include <string>
#include <vector>

#include "basekit/system/myfilecopy.h"
#include "basekit/system/shellbrowse.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiselect.h"

namespace {

constexpr int kPathUnits = 259;  // a path buffer holds 260 units with the terminator
constexpr UINT kOpenFlags = 0x81800;  // OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST
constexpr UINT kSaveFlags = 0x80802;  // OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT
constexpr UINT kOpenAnyFlags = 0x80800;  // OFN_EXPLORER | OFN_PATHMUSTEXIST
constexpr UINT kPickFolders = 0x20;  // FOS_PICKFOLDERS
const char16_t kFileTitle[] = u"从下面选择文件或文件夹:";
const char16_t kDirTitle[] = u"从下面选择文件夹:";

// The limit counts UTF-16 units, not characters. With units = 259 a text of 300 units comes back
// as its first 259 and a shorter one comes back unchanged.
std::u16string Cut(const CMyStringW& s, int units) {
    std::u16string t(s.GetBuffer(), static_cast<size_t>(s.GetLength()));
    if (t.size() > static_cast<size_t>(units)) t.resize(static_cast<size_t>(units));
    return t;
}

// A Windows filter list: description and pattern texts, each ended by a
// zero, the list by an empty text. A description without pattern ends it.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(const WCHAR* list) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    // A null list and an empty one both skip the loop and give no pairs.
    while (list && *list) {
        std::u16string description(list);
        // The constructor stopped at the text's zero, so one more unit steps over it. For
        // "All\0*.*\0" the description has 3 units and the list moves on by 4, to the pattern.
        list += description.size() + 1;
        if (!*list) break;
        std::u16string pattern(list);
        list += pattern.size() + 1;
        out.emplace_back(std::move(description), std::move(pattern));
    }
    return out;
}

// One run of the open or save chooser; 1 and the chosen path.
int RunFileChooser(UiQuestionKind kind, UINT flags, const CMyStringW& path,
                   std::vector<std::pair<std::u16string, std::u16string>> filters, std::u16string& chosen) {
    // The answer's path is copied to chosen only on success. On 0 the caller's text is untouched,
    // which lets the choosers leave their out arguments alone on a cancel.
    UiQuestion q;
    q.kind = kind;
    q.title = kFileTitle;
    q.filters = std::move(filters);
    q.flags = flags;
    q.initial = Cut(path, kPathUnits);
    const UiSelectAnswer a = UiAskChooser(q);
    if (a.kind != UiSelectAnswer::Path || a.path.empty()) return 0;
    chosen = a.path;
    return 1;
}

// path is both input and output: its old text seeds the chooser and the answer replaces it. path,
// name and extension are written after the chooser has succeeded, so a cancel changes none of
// them.
int FileDialog(UiQuestionKind kind, UINT flags, CMyStringW& path, CMyStringW& name, CMyStringW& extension,
               const WCHAR* filter) {
    // A null filter means one catch-all pair. A filter that is given but empty is parsed as it is
    // and yields no pairs.
    std::vector<std::pair<std::u16string, std::u16string>> filters =
        filter ? ParseFilter(filter) : std::vector<std::pair<std::u16string, std::u16string>>{{u"All Files(*.*)", u"*.*"}};
    std::u16string chosen;
    if (!RunFileChooser(kind, flags, path, std::move(filters), chosen)) return 0;
    // Paths are split at '/'. Without one, nameAt is 0 and the whole answer counts as the name.
    const size_t slash = chosen.rfind(u'/');
    const size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    const size_t dot = chosen.rfind(u'.');
    // The extension starts after the name's last '.'; no '.' in the name gives offset 0.
    const size_t offset = dot == std::u16string::npos || dot < nameAt ? 0 : dot + 1;
    path = CMyStringW(chosen.c_str());
    name = CMyStringW(chosen.substr(nameAt).c_str());
    // For "/d/a.tar.gz" the last '.' is at 8, so offset is 9 and the extension "gz". For "/d/a."
    // offset is 5, equal to the size, and the extension keeps its former text, as it does when
    // offset is 0.
    if (offset != 0 && offset < chosen.size()) extension = CMyStringW(chosen.substr(offset).c_str());
    return 1;
}

// Runs the browse function, then the path function, both through CMyFileCopy's replaceable
// pointers. path is overwritten only once an item has come back.
int Browse(CMyStringW& path, UINT flags, const char16_t* title) {
    std::u16string display = Cut(path, kPathUnits);
    // The browse function writes its display name into this text, so it must have the full 260
    // units however short the initial path is. The resize has to come before data() is taken,
    // since it may move the storage.
    display.resize(kPathUnits + 1, u'\0');
    BROWSEINFOW info{};
    info.pszDisplayName = display.data();
    info.lpszTitle = title;
    info.ulFlags = flags;
    ITEMIDLIST* item = CMyFileCopy::SHBrowseForFolderW(&info);
    if (!item) return 0;
    // The path may be longer than a Windows path: the buffer is sized to it.
    std::u16string buffer(std::max<size_t>(display.size(), static_cast<size_t>(ZrItemIdListPathLength(item)) + 1), u'\0');
    // The display name goes in first because the path function writes nothing when the item has no
    // path.
    std::copy(display.begin(), display.end(), buffer.begin());
    // The result is not examined: without a path the buffer keeps the display name.
    CMyFileCopy::SHGetPathFromIDListW(item, buffer.data());
    // The item belongs to this function once the browse call returns it, and its path has been
    // copied out by now.
    ZrFreeItemIdList(item);
    // Building from c_str() stops at the first zero and so drops the padding behind the text.
    path = CMyStringW(buffer.c_str());
    return 1;
}

}  // namespace

// Returns a new item that the caller must release with ZrFreeItemIdList, or null when no path was
// chosen. A display buffer, if given, is read as the initial text and later overwritten, so it
// must be zero-terminated and hold 260 units.
ITEMIDLIST* ZrBrowseForFolder(BROWSEINFOW* info) {
    MY_ASSERT(info != nullptr);
    UiQuestion q;
    q.kind = UiQuestionKind::BrowseFolder;
    q.title = info->lpszTitle ? info->lpszTitle : u"";
    q.flags = info->ulFlags;
    if (info->pszDisplayName) q.initial = info->pszDisplayName;
    const UiSelectAnswer a = UiAskChooser(q);
    if (a.kind != UiSelectAnswer::Path || a.path.empty()) return nullptr;
    auto* item = new ITEMIDLIST;
    item->path = a.path;
    // The search starts before the last unit so that a trailing '/' is not taken as the separator:
    // "/a/b/" has 5 units, the search starts at 3, finds the '/' at 2 and gives "b/". The single
    // "/" gives an empty display name.
    const size_t slash = a.path.find_last_of(u'/', a.path.size() > 1 ? a.path.size() - 2 : 0);
    item->displayName = slash == std::u16string::npos ? a.path : a.path.substr(slash + 1);
    if (info->pszDisplayName) {
        // At most 259 units are shown, which leaves room for the zero written behind them. The
        // item itself keeps the full name.
        const std::u16string shown = item->displayName.substr(0, kPathUnits);
        std::copy(shown.begin(), shown.end(), info->pszDisplayName);
        info->pszDisplayName[shown.size()] = 0;
    }
    return item;
}

// The buffer's size is not passed in, so the caller must provide ZrItemIdListPathLength plus one
// unit. On 0 nothing has been written.
BOOL ZrGetPathFromItemIdList(const ITEMIDLIST* item, WCHAR* buffer) {
    if (!item || item->path.empty() || !buffer) return 0;
    std::copy(item->path.begin(), item->path.end(), buffer);
    buffer[item->path.size()] = 0;
    return 1;
}

// Counts units without the terminator; a null item has length 0.
int ZrItemIdListPathLength(const ITEMIDLIST* item) { return item ? static_cast<int>(item->path.size()) : 0; }

void ZrFreeItemIdList(ITEMIDLIST* item) { delete item; }

// Browse calls through these two pointers, so they can be exchanged at run time. A replacement
// must return an item made with new, because Browse releases it with delete.
ITEMIDLIST* (*CMyFileCopy::SHBrowseForFolderW)(BROWSEINFOW*) = ZrBrowseForFolder;
BOOL (*CMyFileCopy::SHGetPathFromIDListW)(const ITEMIDLIST*, WCHAR*) = ZrGetPathFromItemIdList;

int CMyFileCopy::SelectDirAndFile(CMyStringW& path) {
    return Browse(path, BIF_NEWDIALOGSTYLE | BIF_BROWSEINCLUDEFILES, kFileTitle);
}

int CMyFileCopy::SelectDir(CMyStringW& path) { return Browse(path, BIF_RETURNFSANCESTORS, kDirTitle); }

// Unlike ShowOpenFileDlg this one hands back just the path, and its flags do not demand that the
// file exists.
int CMyFileCopy::SelectDirAndFile2(CMyStringW& path, HWND owner) {
    (void)owner;
    std::u16string chosen;
    if (!RunFileChooser(UiQuestionKind::OpenFile, kOpenAnyFlags, path, {{u"All(*.*)", u"*.*"}}, chosen)) return 0;
    path = CMyStringW(chosen.c_str());
    return 1;
}

void CMyFileCopy::ShowSelectFolder(CMyStringW& folder, HWND owner) {
    (void)folder, (void)owner;
    MY_ASSERT(false, u"ShowSelectFolder is retired: use ShowSelectFolder2");
}

// The question carries no initial text, so the old content of folder has no influence on the
// chooser.
int CMyFileCopy::ShowSelectFolder2(CMyStringW& folder, HWND owner) {
    (void)owner;
    UiQuestion q;
    q.kind = UiQuestionKind::PickFolder;
    q.flags = kPickFolders;
    const UiSelectAnswer a = UiAskChooser(q);
    if (a.kind != UiSelectAnswer::Path || a.path.empty()) return 0;
    folder = CMyStringW(a.path.c_str());
    return 1;
}

int CMyFileCopy::ShowOpenFileDlg(CMyStringW& path, CMyStringW& name, CMyStringW& extension,
                                 const CMyStringW& defaultExtension, const WCHAR* filter, HWND owner) {
    (void)defaultExtension, (void)owner;
    return FileDialog(UiQuestionKind::OpenFile, kOpenFlags, path, name, extension, filter);
}

// The save flags ask for an overwrite prompt and, unlike the open flags, do not require an
// existing file.
int CMyFileCopy::ShowSaveFileDlg(CMyStringW& path, CMyStringW& name, CMyStringW& extension,
                                 const CMyStringW& defaultExtension, const WCHAR* filter, HWND owner) {
    (void)defaultExtension, (void)owner;
    return FileDialog(UiQuestionKind::SaveFile, kSaveFlags, path, name, extension, filter);
}
