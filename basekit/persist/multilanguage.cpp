#include "basekit/persist/multilanguage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "basekit/persist/persisttrace.h"
#include "basekit/persist/sheetwright.h"
#include "basekit/hashstore/hashobject.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

namespace {

const WCHAR* const kDuplicateRow = u"发现多语言文件内的第 %d 行 \" %s \" 重复加载 , 将删除此行 .";
const WCHAR* const kSaveFailed = u"保存语言文件失败 , 请检查是否已经被打开 , 且允许写入 .";

struct CPrefix {
    std::mutex lock;
    CMyStringW text;
};
CPrefix& Prefix() {
    static CPrefix* p = new CPrefix;  // shared by every table until the process ends
    return *p;
}

// The conversions (%d, %s ...) of a printf format, in order.
std::u16string Conversions(const WCHAR* f) {
    std::u16string out;
    for (const WCHAR* p = f; *p; ++p) {
        if (*p != u'%') continue;
        ++p;
        while (*p && !((*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z') || *p == u'%')) out += *p++;
        if (!*p) break;
        out += *p;
        out += u'|';
    }
    return out;
}

}  // namespace

CMyStringW CMultiLanguage_Xls::GetPrefix() {
    std::lock_guard<std::mutex> g(Prefix().lock);
    return Prefix().text;
}

int CMultiLanguage_Xls::Set_Prefix(CMyStringW prefix) {
    std::lock_guard<std::mutex> g(Prefix().lock);
    Prefix().text = prefix;
    return 1;
}

void CMultiLanguage_Xls::CopyFrom(CMultiLanguage_Xls& other) {
    // Both locks in one order (by address) whichever way a table is copied:
    // a onto b and b onto a at once would otherwise each hold the lock the
    // other waits for.
    const bool thisFirst = std::less<const CMultiLanguage_Xls*>()(this, &other);
    CAutoLock<CMyCriticalSection> first(thisFirst ? &m_cLock : &other.m_cLock);
    CAutoLock<CMyCriticalSection> second(thisFirst ? &other.m_cLock : &m_cLock);
    m_cStore = other.m_cStore;
    m_bLoaded = other.m_bLoaded;
    m_cSheet.Clear_Sheet();
    // A deep copy: sheets share rows when copied, and the two tables must not.
    for (int r = 0; r < other.m_cSheet.Get_Row_Count(); ++r)
        for (int c = 0; c < other.m_cSheet.Get_Cell_Count(r); ++c) m_cSheet(r, c) = other.m_cSheet(r, c);
    m_cLanguages = other.m_cLanguages;
    m_cLanguageColumns = other.m_cLanguageColumns;
    m_nSelected = other.m_nSelected;
    m_strPath = other.m_strPath;
    m_bReadFailed = other.m_bReadFailed;
    m_cUnholdable = other.m_cUnholdable;
}

CMultiLanguage_Xls::CMultiLanguage_Xls(CMultiLanguage_Xls& other) { CopyFrom(other); }

CMultiLanguage_Xls& CMultiLanguage_Xls::operator=(CMultiLanguage_Xls& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// ---- Text store ----

int CMultiLanguage_Xls::SaveData(CHashOpt& store, CMyStringW text) {
    CHashObject_Buffer* b = nullptr;
    store >= b;
    b->m_cBuffer.SetBuffer(text.GetBuffer(), 2 * (static_cast<ULONGLONG>(text.GetLength()) + 1));
    return 1;
}

int CMultiLanguage_Xls::LoadData(CHashOpt& store, CMyStringW& text) {
    int len = -1;
    store > len;
    if (len != 0) return 0;  // absent (-1), or data where an object belongs
    CHashObject_Buffer* b = nullptr;
    store >= b;
    const CBuffer& buf = b->m_cBuffer;
    text.SetString(reinterpret_cast<const WCHAR*>(buf.GetBuffer()), buf.GetLogicalBufferSize() / 2);
    return 1;
}

int CMultiLanguage_Xls::Clear() {
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    m_cStore.DeleteAllData();
    return 1;
}

int CMultiLanguage_Xls::Import(CMyStringW key, CMyStringW text) {
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    int len = -1;
    m_cStore.AddIndexKey(key.GetBuffer()) > len;
    if (len >= 0) return 0;
    return SaveData(m_cStore, text);
}

int CMultiLanguage_Xls::Search(CMyStringW key, CMyStringW& text) {
    if (key.GetLength() == 0) {
        text.Empty();
        return 1;
    }
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    m_cStore.AddIndexKey(key.GetBuffer());
    return LoadData(m_cStore, text);
}

CMyStringW CMultiLanguage_Xls::Lookup(const WCHAR* key) {
    CMyStringW text;
    if (Search(key, text) && text.GetLength() > 0) return text;
    return GetPrefix() + key;
}

int CMultiLanguage_Xls::test(int, int, int*) {
    MY_ASSERT(false, "CMultiLanguage_Xls::test is a placeholder");
    return 0;
}

// ---- Workbook ----

void CMultiLanguage_Xls::Compress() {
    m_cSheet.Compress();
    for (int r = m_cSheet.Get_Row_Count() - 1; r >= 1; --r) {
        if (m_cSheet.Get_Cell_Count(r) == 0) m_cSheet.Remove_Row(r, 1);
    }
}

int CMultiLanguage_Xls::Save() {
    if (m_bLoaded != 1) return 1;
    if (m_bReadFailed) {
        // The file at the path holds the translators' work that could not be
        // read: writing the table in memory over it would lose that work.
        ZR_PERSIST_TRACE("language file not saved: the file at its path could not be read");
        return 0;
    }
    Compress();
    return CSheetwright::Sheet2Xlsx(m_strPath, 0, m_cSheet, -1);
}

namespace {

// The corrections a load makes to a file it read, without its messages: a
// selected language the header row does not name is cleared, and a row whose
// key an earlier row holds is removed.
void CorrectSheet(CSheet& sheet) {
    if (sheet.Get_Row_Count() < 1) return;
    const CMyStringW selected = sheet(0, 0);
    bool named = false;
    for (int c = 1; c < sheet.Get_Cell_Count(0) && !named; ++c) named = sheet(0, c).GetLength() > 0 && sheet(0, c) == selected;
    if (selected.GetLength() > 0 && !named) sheet(0, 0).Empty();
    std::set<std::u16string> seen;
    for (int r = 1; r < sheet.Get_Row_Count(); ++r) {
        if (sheet.Get_Cell_Count(r) == 0) continue;
        const CMyStringW key = sheet(r, 0);
        if (key.GetLength() == 0) continue;
        if (!seen.insert(std::u16string(key.GetBuffer())).second) {
            sheet.Remove_Row(r, 1);
            --r;
        }
    }
}

// Whether a row of sheet holds key.
bool SheetHoldsKey(CSheet& sheet, const CMyStringW& key) {
    for (int r = 1; r < sheet.Get_Row_Count(); ++r)
        if (sheet.Get_Cell_Count(r) > 0 && sheet(r, 0) == key) return true;
    return false;
}

}  // namespace

int CMultiLanguage_Xls::ChangeFileOrTell(const std::function<void(CSheet& sheet)>& change) {
    int saved = 1;
    {
        // Without a lock file (a folder that takes no new file) the save goes
        // ahead alone; it fails there anyway.
        std::unique_ptr<zrfile::LockFileHold> hold;
        if (m_bLoaded == 1 && !m_bReadFailed) {
            hold = std::make_unique<zrfile::LockFileHold>(CString(m_strPath.GetBuffer()).ToUtf8() + ".lock");
            CSheet current;
            if (CSheetwright::Xlsx2Sheet(m_strPath, 0, current, -1) == 1) {
                m_cSheet = current;
            } else if (CMyFileCopy::FileExist(m_strPath)) {
                ZR_PERSIST_TRACE("language file exists but cannot be read; not saved over");
                m_bReadFailed = 1;
            }
        }
        change(m_cSheet);
        saved = Save();
    }
    if (saved != 1) AfxMessageBox(Lookup(kSaveFailed), MB_OK);
    return saved;
}

int CMultiLanguage_Xls::Load_Language_File(const WCHAR* path, int create) {
    int changed = 0;
    if (path != nullptr) m_strPath = path;
    if (m_strPath.GetLength() > 0 && CSheetwright::Check_Dll_Valid() == 1) {
        if (CSheetwright::SetExceptionMessageEnable(0) == -1) ZR_PERSIST_TRACE("the workbook library refused a setting");
        m_strPath = CMyFileCopy::GetAbsPath(m_strPath);
        // Read into a sheet of its own: a failed read keeps what was loaded.
        // After a failed read the folder is looked at once, and that one look
        // decides: a file there now may have been put in place by another
        // program since the read found none (its save renames a whole file
        // in), so it is read again, and only a file that fails that read too
        // is taken as one that cannot be read. No file: a new one is made,
        // under the lock that another program's save holds too.
        CSheet read;
        int readOk = CSheetwright::Xlsx2Sheet(m_strPath, 0, read, -1);
        bool there = false;
        if (readOk != 1) {
            there = CMyFileCopy::FileExist(m_strPath) != 0;
            if (there) readOk = CSheetwright::Xlsx2Sheet(m_strPath, 0, read, -1);
        }
        if (readOk == 1) {
            m_cSheet = read;
            m_bReadFailed = 0;
        } else if (there) {
            ZR_PERSIST_TRACE("language file exists but cannot be read; the texts loaded before stay");
            m_bReadFailed = 1;
            return 0;
        } else if (create != 1) {
            return 0;
        } else {
            m_cSheet.Clear_Sheet();
            m_bReadFailed = 0;
            changed = 1;  // the empty table becomes the new file
        }
        m_bLoaded = 1;
    }
    m_nSelected = -1;
    if (m_bLoaded == 1 && m_cSheet.Get_Row_Count() >= 1) {
        m_cLanguages.SetArraySize(0);
        m_cLanguageColumns.SetArraySize(0);
        for (int c = 1; c < m_cSheet.Get_Cell_Count(0); ++c) {
            if (m_cSheet(0, c).GetLength() == 0) continue;
            m_cLanguages.Add(m_cSheet(0, c));
            m_cLanguageColumns.Add(c);
        }
        const CMyStringW selected = m_cSheet(0, 0);
        if (selected.GetLength() > 0) {
            m_nSelected = m_cLanguages.Find(selected);
            if (m_nSelected < 0) {
                m_cSheet(0, 0).Empty();
                changed = 1;
            }
        }
        Clear();
        for (int r = 1; r < m_cSheet.Get_Row_Count(); ++r) {
            if (m_cSheet.Get_Cell_Count(r) == 0) continue;
            const CMyStringW key = m_cSheet(r, 0);
            if (key.GetLength() == 0) continue;
            CMyStringW text;
            if (m_nSelected >= 0) {
                const int col = m_cLanguageColumns[m_nSelected];
                if (col < m_cSheet.Get_Cell_Count(r)) text = m_cSheet(r, col);
            }
            if (!Import(key, text)) {
                CMyStringW format = path != nullptr ? Lookup(kDuplicateRow) : CMyStringW(kDuplicateRow);
                // The translation comes from the workbook: only one with the
                // same conversions may format the row number and the key.
                if (Conversions(format) != Conversions(kDuplicateRow)) format = kDuplicateRow;
                // Formatted without a size reserve: a key may be as long as a cell.
                const std::u16string message = WFormat(format.GetBuffer(), r, key.GetBuffer());
                AfxMessageBox(message.c_str(), MB_OK);
                m_cSheet.Remove_Row(r, 1);
                --r;
                changed = 1;
            }
        }
    }
    if (changed) {
        // The corrections are made again on the file as it is now.
        if (!ChangeFileOrTell(CorrectSheet)) return 1;  // the corrected table stays in memory
        Load_Language_File(nullptr, 1);
        if (path != nullptr) {
            GetString(kDuplicateRow);
            GetString(kSaveFailed);
        }
    }
    return 1;
}

int CMultiLanguage_Xls::Append2File(const CMyStringW& key) {
    if (m_bLoaded != 1) return 0;
    // Another table may have appended the key meanwhile: it is not added twice.
    if (!ChangeFileOrTell([&key](CSheet& sheet) {
            if (SheetHoldsKey(sheet, key)) return;
            sheet(sheet.Get_Row_Count() == 0 ? 1 : sheet.Get_Row_Count(), 0) = key;
        }))
        return 0;
    Load_Language_File(nullptr, 1);
    return 1;
}

int CMultiLanguage_Xls::Set_Language(const WCHAR* name) {
    const CMyStringW selected(name);
    if (!ChangeFileOrTell([&selected](CSheet& sheet) { sheet(0, 0) = selected; })) return 0;
    Load_Language_File(nullptr, 1);
    return 1;
}

CMyStringW CMultiLanguage_Xls::GetString(CMyStringW key) {
    CMyStringW text;
    if (!Search(key, text) && m_cUnholdable.Find(key) < 0) {
        // The file may have been edited meanwhile.
        Load_Language_File(nullptr, 1);
        if (!Search(key, text) && Append2File(key) == 1 && !Search(key, text)) {
            // Only a text the workbook cannot hold exactly ends here; appending
            // it again would only add rows that never match.
            ZR_PERSIST_TRACE("a language key did not read back from the workbook; shown untranslated");
            m_cUnholdable.Add(key);
        }
    }
    if (text.GetLength() == 0) return GetPrefix() + key;
    return text;
}

void CMultiLanguage_Xls::Conv_List(CMyArray<CMyStringW>& texts) {
    for (int i = 0; i < texts.GetSize(); ++i) texts[i] = GetString(texts[i]);
}
