/*
 * Puts a fixed list of file readers behind the single reader interface. The constructor fills the
 * list once, and its order decides who is asked first. A read stops at the first reader that
 * succeeds, while Clear has to succeed on each of them.
 */
#include "drawconv/my2dfiletranslate.h"

#include "drawconv/dxf/dxffile.h"
#include "drawconv/my2dfiletranslate_pltfile.h"

C_My2DFileTranslate::C_My2DFileTranslate() {
    CSmartPointer<IC_My2DFileTranslate, 0> plt;
    plt.LoadFromOutsidePointer(new C_My2DFileTranslate_PltFile, 1, 0);
    m_cTranslators.Add(plt);
    CSmartPointer<IC_My2DFileTranslate, 0> dxf;
    dxf.LoadFromOutsidePointer(new C_My2DFileTranslate_DxfFile2, 1, 0);
    m_cTranslators.Add(dxf);
    Clear();
}

IC_My2DFileTranslate* C_My2DFileTranslate::GetTranslator(int i) const {
    if (i < 0 || i >= m_cTranslators.GetSize()) return nullptr;
    return m_cTranslators[i].GetPointer();
}

int C_My2DFileTranslate::GetAllCurves(CMyStringW file, CMyArray<t2DCurve>& curves, int option) {
    for (int i = 0; i < m_cTranslators.GetSize(); ++i) {
        IC_My2DFileTranslate* t = m_cTranslators[i].GetPointer();
        // A reader that fails is passed over without a report, and the next one gets the same
        // curves array.
        if (t != nullptr && t->GetAllCurves(file, curves, option) == 1) return 1;
    }
    return 0;
}

int C_My2DFileTranslate::Clear() {
    for (int i = 0; i < m_cTranslators.GetSize(); ++i) {
        IC_My2DFileTranslate* t = m_cTranslators[i].GetPointer();
        MY_ASSERT(t != nullptr && t->Clear() == 1);
    }
    return 1;
}

int C_My2DFileTranslate::CheckCurve() {
    MY_ASSERT(false);
    return 0;
}
