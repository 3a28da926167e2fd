// CMultiLanguage_Xls: the language text table. Translates the texts a
// program shows (its keys) into the language the user chose, from a
// workbook that translators edit (docs/arch/persist.md, "Language
// workbook"): worksheet 0, (0,0) the selected language, (0,j) language
// names, (r,0) keys, (r,j) texts. Every key the program asks for and the
// workbook lacks is appended as a new row, so running the program once
// collects the texts to translate.
//
// Without a usable workbook library every text is the prefix followed by the
// key. A workbook that exists but cannot be read is never overwritten: the
// table keeps what it had and saving refuses until a later load reads it.
//
// Thread safety: the text store is guarded by the object's lock; loading,
// saving, appending and selecting a language run on one thread at a time.
// The prefix is shared by all tables under its own lock.
#pragma once

#include <functional>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/sheet.h"
#include "basekit/hashstore/hashopt.h"
#include "basekit/locks/mycriticalsection.h"

class CMultiLanguage_Xls {
public:
    CMultiLanguage_Xls() = default;
    CMultiLanguage_Xls(CMultiLanguage_Xls& other);
    CMultiLanguage_Xls& operator=(CMultiLanguage_Xls& other);

    // Loads the workbook (path null: the stored one; create 1: a missing file
    // is made). 0 when the file cannot be read (the texts loaded before stay),
    // else 1; without a usable library or path nothing is read and 1 returned.
    int Load_Language_File(const WCHAR* path, int create);
    const WCHAR* Get_Language_File() const { return m_strPath.GetBuffer(); }
    CMyArray<CMyStringW> List_Language() const { return m_cLanguages; }
    int Get_Selected_Language() const { return m_nSelected; }
    // Selects a language by name and saves the choice; 1 saved (an unknown
    // name then leaves no language selected), 0 not saved.
    int Set_Language(const WCHAR* name);
    // The key's text in the selected language; the prefix followed by the key
    // when there is none. An unknown key is appended to the workbook.
    CMyStringW GetString(CMyStringW key);
    // Every element replaced by its GetString.
    void Conv_List(CMyArray<CMyStringW>& texts);
    // The prefix of untranslated texts, for all tables; returns 1.
    static int Set_Prefix(CMyStringW prefix);
    // Writes the sheet to the file; 1 saved or nothing to save, 0 failed.
    int Save();

protected:
    CMyStringW Get_Cell_Val(int row, int col) { return m_cSheet(row, col); }
    void Set_Cell_Val(int row, int col, CMyStringW text) { m_cSheet(row, col) = text; }
    int Clear();
    int Import(CMyStringW key, CMyStringW text);
    int Search(CMyStringW key, CMyStringW& text);
    int Append2File(const CMyStringW& key);
    void Compress();
    static int SaveData(CHashOpt& store, CMyStringW text);
    static int LoadData(CHashOpt& store, CMyStringW& text);
    // A placeholder nothing calls: raises the assertion report.
    static int test(int, int, int*);

private:
    static CMyStringW GetPrefix();
    // A text from the store only (no reload, no append): prefix + key when absent.
    CMyStringW Lookup(const WCHAR* key);
    // Applies change to the sheet as the file holds it now and saves it,
    // under the lock file beside it that every table of the file takes for
    // this ("<file>.lock"): another table (in this process or another) may
    // have appended keys since this one read the file, and the sheet read
    // before would drop them. A file that is there and does not read is not
    // saved over (0). Shows the failure message once when it fails; the
    // message box comes after the lock is released.
    int ChangeFileOrTell(const std::function<void(CSheet& sheet)>& change);
    void CopyFrom(CMultiLanguage_Xls& other);

    CMyCriticalSection m_cLock;      // guards the text store
    CHashOpt m_cStore;               // key -> text in the selected language
    int m_bLoaded = 0;               // a file was read or created
    CSheet m_cSheet;                 // worksheet 0
    CMyArray<CMyStringW> m_cLanguages;  // header names, in column order
    CMyArray<int> m_cLanguageColumns;   // the column of each name
    int m_nSelected = -1;
    CMyStringW m_strPath;
    int m_bReadFailed = 0;           // the file exists but could not be read: never overwrite it
    CMyArray<CMyStringW> m_cUnholdable;  // keys that did not read back from the workbook: never appended again
};
